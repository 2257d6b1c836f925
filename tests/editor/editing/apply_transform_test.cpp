// Carrying a transform into a document: which range it takes, what is
// selected afterwards, the one undo step, and bookmarks kept on their lines.

#include "editor/editing/apply_transform.h"

#include <gtest/gtest.h>

#include "editor/editing/bookmarks.h"
#include "editor/editing/folding.h"
#include "editor/editing/columns.h"
#include "editor/editing/text_factory.h"
#include "editor/editing/transforms.h"
#include "editor/view/buffer_fixture.h"

using namespace tessarin;
using test::TestBuffer;

namespace {

// Fixes the three switches of sort_lines at false so that the result fits the one-argument shape
// transform_buffer takes. A final line break stays last: "b\na\n" becomes "a\nb\n".
std::string sort(std::string_view text) {
    return editor::sort_lines(text, false, false, false);
}

using Range = std::pair<int, int>;

// Gives the line of each mark in list order, not in document order, so a test can also see which
// mark comes first. On the way it checks that every mark still sits at the start of its line.
std::vector<int> bookmark_lines(GtkTextBuffer* buffer, const editor::Bookmarks& marks) {
    std::vector<int> lines;
    for (auto& mark : marks) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(buffer, &at, GTK_TEXT_MARK(mark.get()));
        lines.push_back(gtk_text_iter_get_line(&at));
        EXPECT_EQ(gtk_text_iter_get_line_offset(&at), 0);
    }
    return lines;
}

}  // namespace

TEST(ApplyTransform, WithoutSelectionTheWholeDocumentChangesInOneUndoStep) {
    TestBuffer doc("b\na\n");
    editor::Bookmarks marks;
    // Offset 3 is at the end of the second line. The cursor is expected at 0 afterwards, so it
    // does not stay where it was.
    doc.place_cursor(3);
    EXPECT_TRUE(editor::transform_buffer(doc.get(), marks, true, sort));
    EXPECT_EQ(doc.text(), "a\nb\n");
    EXPECT_EQ(doc.selection(), Range(0, 0));
    ASSERT_TRUE(doc.can_undo());
    doc.undo();
    EXPECT_EQ(doc.text(), "b\na\n");
    // With one undo the old text is back and nothing more can be undone: the deletion and the
    // insertion belong to the same step.
    EXPECT_FALSE(doc.can_undo());
}

// With true as the third argument, a start inside a line moves back to that line's start and an
// end inside a line moves on to the line's end. An end at the very start of a line moves back
// before the preceding line break, so that line is not taken.
TEST(ApplyTransform, LineTransformsWidenTheSelectionToWholeLines) {
    // Brackets show which range the transform was given.
    const editor::TextTransform bracket = [](std::string_view text) { return "[" + std::string(text) + "]"; };
    struct Case {
        const char* what;
        editor::TextTransform transform;
        std::string text;
        // Character offsets. In the first case 5 is inside "zz3" and 12 is the start of line "5",
        // so the range becomes 4 to 11, "zz3\nbb4", and the sorted text is selected at the same
        // offsets.
        Range selected;
        std::string expected;
        // The selection covers the whole new text, including what the transform added: "c b a" at
        // 2 to 7 becomes "[c b a]" at 2 to 9.
        Range selected_after;
    };
    const Case cases[] = {
        // From the middle of line 3 to the start of line 5 (from 1).
        {"sorts lines 3 and 4", sort, "1\n2\nzz3\nbb4\n5\n6", {5, 12}, "1\n2\nbb4\nzz3\n5\n6", {4, 11}},
        {"select all leaves the empty last line out", sort, "b\na\n", {0, 4}, "a\nb\n", {0, 3}},
        {"inside one line", bracket, "x\nc b a\ny", {4, 5}, "x\n[c b a]\ny", {2, 9}},
        {"from inside a line to inside another", bracket, "ab\ncd\nef", {1, 4}, "[ab\ncd]\nef", {0, 7}},
        {"to the end of the document", bracket, "q\nb\na", {2, 5}, "q\n[b\na]", {2, 7}},
        {"ends at the start of the next line", bracket, "q\nb\na", {2, 4}, "q\n[b]\na", {2, 5}},
    };
    for (const Case& c : cases) {
        TestBuffer doc(c.text);
        editor::Bookmarks marks;
        doc.select(c.selected.first, c.selected.second);
        editor::transform_buffer(doc.get(), marks, true, c.transform);
        EXPECT_EQ(doc.text(), c.expected) << c.what;
        EXPECT_EQ(doc.selection(), c.selected_after) << c.what;
    }
}

TEST(ApplyTransform, WholeLinesEndBeforeACrLfBreakNotAfterTheNextLine) {
    // Line 1 to the start of line 3: the range is lines 1 and 2 and leaves
    // line 3 alone whatever the command.
    const std::string text = "b\r\na\r\nz\r\n";
    // Offset 6 is the start of "z". Moving back over the whole "\r\n" ends the range at 4;
    // dropping just the "\n" would leave a stray "\r" in the text handed to the transform.
    const std::string range = "b\r\na";
    const std::string rest = "\r\nz\r\n";
    // The last case's lambda refers to this array instead of copying it, so it has to outlive the
    // loop below.
    const std::string chain[] = {"reverse", "uppercase"};
    struct Case {
        const char* what;
        editor::TextTransform transform;
    };
    const Case cases[] = {
        {"add line numbers", editor::add_line_numbers},
        {"sort lines", [](std::string_view t) { return editor::sort_lines(t, true, false, false); }},
        {"prefix and suffix", [](std::string_view t) { return editor::prefix_suffix_lines(t, "> ", ";"); }},
        {"columns", [](std::string_view t) { return editor::delete_column(t, ',', 1); }},
        {"upper case", editor::upper_case},
        {"text factory", [&](std::string_view t) { return editor::run_factory_chain(chain, t); }},
    };
    for (const Case& c : cases) {
        TestBuffer doc(text);
        editor::Bookmarks marks;
        doc.select(0, 6);
        // Asked for separately, so a wrong range shows up as such and not merely as a wrong
        // result.
        const editor::TransformRange taken = editor::transform_range(doc.get(), true);
        EXPECT_EQ(editor::range_text(doc.get(), taken), range) << c.what;
        editor::transform_buffer(doc.get(), marks, true, c.transform);
        // The expected text comes from running the same transform on the bare range. What each
        // command does to a line is therefore not tested here, just that it got this range and
        // that the rest was left alone.
        EXPECT_EQ(doc.text(), c.transform(range) + rest) << c.what;
    }
}

// With false the range is exactly the selection, and the transform knows nothing of the text
// around it. That is why "hello world" from offset 2 becomes "heLlo World": the first "l" counts
// as a word's start. Likewise the quote after "x" opens, although in the full text a letter stands
// before it.
TEST(ApplyTransform, SelectionTransformsTakeTheSelectionAsItIs) {
    struct Case {
        const char* what;
        editor::TextTransform transform;
        std::string text;
        Range selected;
        std::string expected;
        // Counted in characters of the new text. "ß" becomes "SS", so 1 to 2 grows to 1 to 3,
        // while a curly quote takes three bytes in UTF-8 but is still one character, which leaves
        // 1 to 5 as it was.
        Range selected_after;
    };
    const Case cases[] = {
        {"the new text is selected, longer", editor::upper_case, "aßc\nd", {1, 2}, "aSSc\nd", {1, 3}},
        {"the selection's start starts a word",
         editor::title_case,
         "hello world",
         {2, 11},
         "heLlo World",
         {2, 11}},
        {"a quote at the selection's start opens",
         editor::educate_quotes,
         "x'ab'",
         {1, 5},
         "x\u2018ab\u2019",
         {1, 5}},
    };
    for (const Case& c : cases) {
        TestBuffer doc(c.text);
        editor::Bookmarks marks;
        doc.select(c.selected.first, c.selected.second);
        editor::transform_buffer(doc.get(), marks, false, c.transform);
        EXPECT_EQ(doc.text(), c.expected) << c.what;
        EXPECT_EQ(doc.selection(), c.selected_after) << c.what;
        doc.undo();
        EXPECT_EQ(doc.text(), c.text) << c.what;
        EXPECT_FALSE(doc.can_undo()) << c.what;
    }
}

TEST(ApplyTransform, AnUnchangedResultMakesNoUndoStepAndKeepsTheSelection) {
    TestBuffer doc("a\nb\nc\n");
    editor::Bookmarks marks;
    // Widened to whole lines this is 0 to 3, "a\nb", which is in order already. The selection must
    // come back as 1 to 4, not as the widened range.
    doc.select(1, 4);
    EXPECT_FALSE(editor::transform_buffer(doc.get(), marks, true, sort));
    EXPECT_FALSE(doc.can_undo());
    EXPECT_EQ(doc.selection(), Range(1, 4));
    // Sorting twice: the second run adds nothing to undo.
    TestBuffer twice("b\na\n");
    editor::transform_buffer(twice.get(), marks, true, sort);
    editor::transform_buffer(twice.get(), marks, true, sort);
    // Had the second sort left an empty step, this undo would use it up and the text would still
    // be "a\nb\n".
    twice.undo();
    EXPECT_EQ(twice.text(), "b\na\n");
    EXPECT_FALSE(twice.can_undo());
}

TEST(ApplyTransform, FoldedTextIsTransformedToo) {
    TestBuffer doc("f {\nb\na\n}\n");
    editor::Bookmarks marks;
    // Folding hides characters by a tag but leaves them in the buffer. If the transform read just
    // the visible text, the lines inside the fold would be lost or left in lower case.
    editor::fold_current(doc.get());
    editor::transform_buffer(doc.get(), marks, true, editor::upper_case);
    EXPECT_EQ(doc.text(), "F {\nB\nA\n}\n");
}

// Comparing bytes from both ends can stop in the middle of a character: "€" and "₤" share their
// first two bytes, so the cut has to move back to a character boundary. The common start and end
// must not overlap either: in "aa" to "aaaa" both letters already belong to the start, and none
// are left for the end.
TEST(ApplyTransform, OnlyTheChangedPartIsReplaced) {
    // Common starts and ends that stop inside a character (é and è share
    // their first byte) and texts that grow or shrink.
    const std::pair<std::string, std::string> cases[] = {
        {"aéb", "aèb"}, {"abc", "abXc"}, {"abc", "c"},   {"abc", ""}, {"", "xyz"},
        {"ééé", "éé"},  {"x€y", "x₤y"},  {"aa", "aaaa"}, {"éa", "a"},
    };
    for (const auto& [old_text, new_text] : cases) {
        // The angle brackets stand for text outside the replaced part. An offset that is wrong by
        // one would damage them.
        TestBuffer doc("<" + old_text + ">");
        // Where old_text begins in the buffer, as a character offset: right after "<".
        const auto start_chars = 1;
        editor::replace_changed_part(doc.get(), start_chars, old_text, new_text);
        EXPECT_EQ(doc.text(), "<" + new_text + ">") << old_text << " -> " << new_text;
        doc.undo();
        EXPECT_EQ(doc.text(), "<" + old_text + ">") << old_text << " -> " << new_text;
        EXPECT_FALSE(doc.can_undo());
    }
}

TEST(ApplyTransform, WholeDocumentBookmarksStayOnTheirLineNumbers) {
    TestBuffer doc("j\ni\nh\ng\nf\ne\nd\nc\nb\na");
    editor::Bookmarks marks;
    // Lines 2 and 9 counted from 1.
    editor::toggle_bookmark_at_line(doc.get(), marks, 1);
    editor::toggle_bookmark_at_line(doc.get(), marks, 8);
    editor::transform_buffer(doc.get(), marks, true,
                             [](std::string_view) { return std::string("1\n2\n3\n4\n5"); });
    EXPECT_EQ(bookmark_lines(doc.get(), marks), (std::vector<int>{1, 4}));
}

TEST(ApplyTransform, TwoBookmarksOnOneLineBecomeOne) {
    TestBuffer doc("a\nb\nc\n");
    editor::Bookmarks marks;
    editor::toggle_bookmark_at_line(doc.get(), marks, 2);
    editor::toggle_bookmark_at_line(doc.get(), marks, 1);
    // Deleting line 1's text and break brings its mark to line 1, where the
    // other one now stands.
    GtkTextIter from = doc.at(2), to = doc.at(4);
    gtk_text_buffer_delete(doc.get(), &from, &to);
    ASSERT_EQ(bookmark_lines(doc.get(), marks), (std::vector<int>{1, 1}));
    // A copy of the list entry, kept so that the mark can still be queried once it has left the
    // list.
    auto second = marks[1];
    // Nothing is selected, so the whole document is the range, with false as well as with true.
    editor::transform_buffer(doc.get(), marks, false, editor::upper_case);
    EXPECT_EQ(doc.text(), "A\nC\n");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(bookmark_lines(doc.get(), marks), (std::vector<int>{1}));
    // The first in list order stays; the other is gone from the buffer.
    EXPECT_TRUE(gtk_text_mark_get_deleted(GTK_TEXT_MARK(second.get())));
    EXPECT_FALSE(gtk_text_mark_get_deleted(GTK_TEXT_MARK(marks[0].get())));
}

TEST(ApplyTransform, ZapGremlinsSaysHowManyWentOrThatNoneWere) {
    // No bookmark is ever set here, so one empty list can serve all the buffers.
    editor::Bookmarks marks;
    TestBuffer clean("plain text\n");
    EXPECT_EQ(editor::zap_gremlins_in_buffer(clean.get(), marks),
              "No invisible or control characters to remove");
    EXPECT_FALSE(clean.can_undo());
    TestBuffer empty("");
    EXPECT_EQ(editor::zap_gremlins_in_buffer(empty.get(), marks),
              "No invisible or control characters to remove");

    TestBuffer one("a\u200bb \u200bc");
    // Takes in the first zero-width space but not the second, at offset 4. The count is therefore
    // 1, with the singular wording, and the selection shrinks from 3 characters to 2.
    one.select(0, 3);
    EXPECT_EQ(editor::zap_gremlins_in_buffer(one.get(), marks), "Removed 1 invisible or control character");
    EXPECT_EQ(one.text(), "ab \u200bc");
    EXPECT_EQ(one.selection(), Range(0, 2));

    // The "\r" before the line break counts as a control character too, which makes three with the
    // marks at both ends; the "\n" stays.
    TestBuffer three("\u200ba\r\nb\ufeff");
    EXPECT_EQ(editor::zap_gremlins_in_buffer(three.get(), marks),
              "Removed 3 invisible or control characters");
    EXPECT_EQ(three.text(), "a\nb");

    TestBuffer thousands(std::string(1200, '\x01'));
    EXPECT_EQ(editor::zap_gremlins_in_buffer(thousands.get(), marks),
              "Removed 1,200 invisible or control characters");
}
