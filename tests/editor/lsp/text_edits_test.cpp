// Server edits in a buffer: where each range lands, the order of edits at
// one place, overlapping lists refused whole, one undo step.

#include "editor/lsp/text_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/view/buffer_fixture.h"

using namespace tessarin;
using lsp::PositionEncoding;
using lsp::TextEdit;

namespace {

TextEdit edit(uint32_t line, uint32_t from, uint32_t end_line, uint32_t to, std::string text) {
    return {{{line, from}, {end_line, to}}, std::move(text)};
}
TextEdit edit(uint32_t line, uint32_t from, uint32_t to, std::string text) {
    return edit(line, from, line, to, std::move(text));
}

}  // namespace

TEST(TextEdits, PlacesEveryEditInTheTextAsItWasBeforeTheCall) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<TextEdit> edits;
        std::string expected;
        PositionEncoding encoding = PositionEncoding::Utf16;
    };
    const std::vector<Case> cases = {
        {"two edits on one line", "0123456789", {edit(0, 2, 5, "ab"), edit(0, 8, 9, "Z")}, "01ab567Z9"},
        {"the same two, sent the other way",
         "0123456789",
         {edit(0, 8, 9, "Z"), edit(0, 2, 5, "ab")},
         "01ab567Z9"},
        {"inserts at one place keep the server's order",
         "x",
         {edit(0, 0, 0, "A"), edit(0, 0, 0, "B")},
         "ABx"},
        {"an insert before a replacement that starts there",
         "abc",
         {edit(0, 0, 2, "R"), edit(0, 0, 0, "I")},
         "IRc"},
        {"adjacent replacements", "abcd", {edit(0, 2, 4, "Y"), edit(0, 0, 2, "X")}, "XY"},
        {"an end line past the last reaches the buffer's end",
         "one\ntwo\n",
         {edit(1, 0, 99, 0, "2")},
         "one\n2"},
        {"a start line past the last appends", "one", {edit(7, 3, 7, 3, "!")}, "one!"},
        {"a column past the line's end is the line's end", "ab\ncd", {edit(0, 50, 0, 60, "+")}, "ab+\ncd"},
        {"edits across lines", "a\nb\nc\n", {edit(0, 1, 2, 0, " ")}, "a c\n"},
        {"UTF-16 columns count a surrogate pair as two", "😀ab", {edit(0, 2, 3, "X")}, "😀Xb"},
        {"UTF-8 columns count bytes", "éab", {edit(0, 2, 3, "X")}, "éXb", PositionEncoding::Utf8},
        {"UTF-32 columns count characters", "😀ab", {edit(0, 1, 2, "X")}, "😀Xb", PositionEncoding::Utf32},
        {"no edits", "same", {}, "same"},
    };
    for (const auto& c : cases) {
        test::TestBuffer buffer(c.text);
        EXPECT_TRUE(editor::apply_text_edits(buffer.get(), c.edits, c.encoding)) << c.name;
        EXPECT_EQ(buffer.text(), c.expected) << c.name;
    }
}

TEST(TextEdits, RefusesAListItCannotApplyFaithfullyAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<TextEdit> edits;
    };
    const std::vector<Case> cases = {
        {"overlapping ranges", {edit(0, 0, 3, "x"), edit(0, 2, 5, "y")}},
        {"one range inside another", {edit(0, 1, 2, "x"), edit(0, 0, 5, "y")}},
        {"the same range twice", {edit(0, 1, 3, "x"), edit(0, 1, 3, "y")}},
        {"an insert inside a replaced range", {edit(0, 0, 4, "x"), edit(0, 2, 2, "y")}},
        {"a text holding NUL", {edit(0, 0, 0, std::string("a\0b", 3))}},
        // Taken as the text between its ends, the first would replace
        // everything.
        {"a range ending lines before it starts", {edit(999999, 0, 0, 0, "x")}},
        {"a range written backwards on one line", {edit(0, 4, 0, 1, "-")}},
        {"one backwards range among good ones", {edit(0, 0, 1, "x"), edit(0, 5, 0, 4, "y")}},
    };
    for (const auto& c : cases) {
        test::TestBuffer buffer("abcdef");
        EXPECT_FALSE(editor::apply_text_edits(buffer.get(), c.edits, PositionEncoding::Utf16)) << c.name;
        EXPECT_EQ(buffer.text(), "abcdef") << c.name;
        EXPECT_FALSE(buffer.can_undo()) << c.name;
    }
    EXPECT_FALSE(editor::apply_text_edits(static_cast<TessarinEditorView*>(nullptr), {edit(0, 0, 0, "x")},
                                          PositionEncoding::Utf16));
}

TEST(TextEdits, OneUndoTakesBackEveryEditOfACall) {
    test::TestBuffer buffer("int  main(){return 0;}\n");
    ASSERT_TRUE(editor::apply_text_edits(
        buffer.get(),
        {edit(0, 3, 5, " "), edit(0, 11, 11, " "), edit(0, 12, 12, "\n  "), edit(0, 21, 21, "\n")},
        PositionEncoding::Utf16));
    EXPECT_EQ(buffer.text(), "int main() {\n  return 0;\n}\n");
    buffer.undo();
    EXPECT_EQ(buffer.text(), "int  main(){return 0;}\n");
    EXPECT_FALSE(buffer.can_undo());
}
