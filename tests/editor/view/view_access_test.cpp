/*
 * Exercises the helpers that read and change a view through its text buffer: cursor jumps,
 * conversion between iterators and protocol positions, line and selection text, language, undo
 * steps and indentation. The ViewAccess tests work on a real view from make_view, while the
 * ProtocolColumns tests call the conversion functions on plain strings. Protocol positions and GTK
 * iterators count from 0, cursor_line_column from 1. Disposing a view that is still referenced
 * gives the state in which its text widget is gone.
 */
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "editor/view/navigation.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/editing/word_index.h"
#include "support/home.h"

using namespace tessarin;
using editor::cursor_line_column;

namespace {

// A new widget carries a floating reference. Sinking it makes it an owned one, which adopt_ref
// takes over without adding another, so the view goes when the returned Ref does. The text must
// end in a NUL, since the length is passed as -1.
base::Ref<TessarinEditorView> make_view(const char* text = "") {
    auto* view = editor::new_editor_view(config::default_settings());
    g_object_ref_sink(view);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view)),
                             text, -1);
    return base::adopt_ref(view);
}

// The cursor ends at `from` and the other end of the selection at `to`, as
// gtk_text_buffer_select_range takes the insertion point first. Offsets count characters from the
// start of the buffer.
void select(TessarinEditorView* view, int from, int to) {
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view), &a, from);
    gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view), &b, to);
    gtk_text_buffer_select_range(editor::text_buffer(view), &a, &b);
}

// Gives -1 when the view has no cursor, which keeps that case apart from a cursor at offset 0.
int cursor_offset(TessarinEditorView* view) {
    auto iter = editor::cursor_iter(view);
    return iter ? gtk_text_iter_get_offset(&*iter) : -1;
}

class ViewAccess : public test::HomeTest {};

}  // namespace

TEST_F(ViewAccess, GoToLineClampsToTheFirstAndLastLine) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("one\ntwo\nthree\nfour");
    struct Case {
        int32_t line;
        uint32_t expected;
    };
    for (auto [line, expected] : {Case{0, 1}, Case{-7, 1}, Case{INT32_MIN, 1}, Case{1, 1}, Case{3, 3},
                                  Case{4, 4}, Case{99, 4}, Case{INT32_MAX, 4}}) {
        select(view.get(), 1, 2);
        editor::go_to_line(view.get(), line);
        EXPECT_EQ(cursor_line_column(view.get()), std::make_pair(expected, 1u)) << line;
        EXPECT_FALSE(gtk_text_buffer_get_has_selection(editor::text_buffer(view.get()))) << line;
    }
    editor::place_cursor_at_line(view.get(), 100);
    EXPECT_EQ(cursor_line_column(view.get()), std::make_pair(4u, 1u));
}

TEST_F(ViewAccess, GoToLineOnAnUnmappedViewScrollsOnceItHasItsSize) {
    TESSARIN_REQUIRE_DISPLAY();
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    auto view = make_view(text.c_str());
    auto* text_view = GTK_TEXT_VIEW(editor::view_state(view.get()).text_view);
    editor::go_to_line(view.get(), 1500);
    EXPECT_FALSE(editor::cursor_is_visible(text_view));

    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    gtk_window_present(GTK_WINDOW(window));
    // Layout and scrolling happen in the main loop, so the test lets it run until the cursor
    // shows. The line is checked afterwards to prove that the late scroll did not move the cursor.
    EXPECT_TRUE(test::run_until([&] { return editor::cursor_is_visible(text_view); }));
    EXPECT_EQ(cursor_line_column(view.get()).first, 1500u);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(ViewAccess, GoToLineColumnStopsAtTheLineEnd) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("first\nsecond\n0123456789\nlast");
    struct Case {
        std::optional<uint32_t> column;
        uint32_t expected;
    };
    for (auto [column, expected] :
         {Case{40, 11}, Case{4, 4}, Case{1, 1}, Case{0, 1}, Case{std::nullopt, 1}}) {
        editor::go_to_line_column(view.get(), 3, column);
        EXPECT_EQ(cursor_line_column(view.get()), std::make_pair(3u, expected)) << column.value_or(0);
    }
}

TEST_F(ViewAccess, CursorColumnCountsATabAsOneCharacter) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("x\n\tvalue");
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line_offset(editor::text_buffer(view.get()), &iter, 1, 1);
    gtk_text_buffer_place_cursor(editor::text_buffer(view.get()), &iter);
    EXPECT_EQ(cursor_line_column(view.get()), std::make_pair(2u, 2u));
}

TEST_F(ViewAccess, IterAtPositionConvertsProtocolColumns) {
    TESSARIN_REQUIRE_DISPLAY();
    // a, é, U+1F600, b on the second line.
    auto view = make_view("top\na\u00e9\U0001F600b\nend");
    struct Case {
        int32_t line;
        uint32_t column;
        lsp::PositionEncoding encoding;
        int line_out;
        int offset_out;
    };
    const Case cases[] = {
        {1, 3, lsp::PositionEncoding::Utf16, 1, 2},    // inside the surrogate pair: before the emoji
        {1, 4, lsp::PositionEncoding::Utf16, 1, 3},    // after it
        {1, 4, lsp::PositionEncoding::Utf8, 1, 2},     // inside its UTF-8 bytes
        {1, 100, lsp::PositionEncoding::Utf32, 1, 4},  // past the line's end: the line's end
        {9, 0, lsp::PositionEncoding::Utf16, 2, 3},    // past the last line: the buffer's end
    };
    for (const auto& c : cases) {
        auto iter = editor::iter_at_position(view.get(), c.line, c.column, c.encoding);
        ASSERT_TRUE(iter) << c.line << ":" << c.column;
        EXPECT_EQ(gtk_text_iter_get_line(&*iter), c.line_out) << c.line << ":" << c.column;
        EXPECT_EQ(gtk_text_iter_get_line_offset(&*iter), c.offset_out) << c.line << ":" << c.column;
    }
    // A line past the end is clamped, but a negative one is refused with an empty result.
    EXPECT_FALSE(editor::iter_at_position(view.get(), -1, 0, lsp::PositionEncoding::Utf16));
}

TEST_F(ViewAccess, LspPositionOfIterCountsTheLinesCodeUnits) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("top\r\na\u00e9\U0001F600b\r\nend");
    using E = lsp::PositionEncoding;
    // The CRLF endings are there to show that neither character counts. On the middle line U+1F600
    // ends at character 3, which is 1 + 1 + 2 = 4 units in UTF-16 and 1 + 2 + 4 = 7 bytes in
    // UTF-8.
    struct Case {
        int line;
        int offset;
        E encoding;
        lsp::LspPosition expected;
    };
    const Case cases[] = {
        {1, 3, E::Utf16, {1, 4}},  // just after U+1F600
        {1, 3, E::Utf8, {1, 7}},  {1, 3, E::Utf32, {1, 3}},
        {1, 4, E::Utf16, {1, 5}}, {0, 3, E::Utf8, {0, 3}},  // before the line break, which never counts
        {2, 0, E::Utf16, {2, 0}},
    };
    for (const auto& c : cases) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line_offset(editor::text_buffer(view.get()), &iter, c.line, c.offset);
        EXPECT_EQ(editor::lsp_position_of_iter(view.get(), &iter, c.encoding), c.expected)
            << c.line << ":" << c.offset << " in " << int(c.encoding);
        // iter_at_position takes the position back to the same place.
        auto back =
            editor::iter_at_position(view.get(), int32_t(c.expected.line), c.expected.character, c.encoding);
        ASSERT_TRUE(back);
        EXPECT_TRUE(gtk_text_iter_equal(&*back, &iter));
    }

    // Without its text widget the view has no line text: the column is 0.
    auto other = base::adopt_ref(gtk_text_buffer_new(nullptr));
    gtk_text_buffer_set_text(other.get(), "1\n2\n3\n4\n5\nsixth line", -1);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line_offset(other.get(), &iter, 5, 3);
    // Disposing takes the text widget away while the reference keeps the view object itself alive.
    // The iterator comes from a separate buffer, so its line, 5, can still be reported.
    g_object_run_dispose(G_OBJECT(view.get()));
    EXPECT_EQ(editor::lsp_position_of_iter(view.get(), &iter, E::Utf16), (lsp::LspPosition{5, 0}));
}

TEST(ProtocolColumns, CharactersToColumnsInEachEncoding) {
    const std::string line = "a\u00e9\U0001F600b";
    using E = lsp::PositionEncoding;
    struct Case {
        E encoding;
        std::vector<uint32_t> columns;  // for 0 … 5 characters
    };
    // The line has four characters, so the entry for 5 repeats the one for 4. In UTF-8 the steps
    // are 1, 2, 4 and 1 bytes, which makes the end of the line column 8.
    const Case cases[] = {
        {E::Utf8, {0, 1, 3, 7, 8, 8}},
        {E::Utf16, {0, 1, 2, 4, 5, 5}},
        {E::Utf32, {0, 1, 2, 3, 4, 4}},
    };
    for (const auto& c : cases) {
        for (uint64_t chars = 0; chars < c.columns.size(); ++chars) {
            EXPECT_EQ(lsp::chars_to_protocol_column(line, chars, c.encoding), c.columns[chars])
                << int(c.encoding) << " after " << chars;
        }
    }
    EXPECT_EQ(lsp::chars_to_protocol_column("", 3, E::Utf8), 0u);
}

TEST(ProtocolColumns, ConvertToCharactersInEachEncoding) {
    const std::string line = "a\u00e9\U0001F600b";
    using E = lsp::PositionEncoding;
    struct Case {
        E encoding;
        uint32_t column;
        uint32_t chars;
    };
    // A column inside a character goes back to that character's start: UTF-8 columns 4 and 6 lie
    // within the emoji's bytes 3 to 6 and both give 2. Columns past the end give 4. The value 7 is
    // treated like Utf32, as Utf8 and Utf16 would give 2 for column 3.
    const Case cases[] = {
        {E::Utf8, 0, 0},    {E::Utf8, 1, 1},  {E::Utf8, 2, 1},  {E::Utf8, 3, 2},  {E::Utf8, 4, 2},
        {E::Utf8, 6, 2},    {E::Utf8, 7, 3},  {E::Utf8, 8, 4},  {E::Utf8, 9, 4},  {E::Utf16, 2, 2},
        {E::Utf16, 3, 2},   {E::Utf16, 4, 3}, {E::Utf16, 5, 4}, {E::Utf32, 3, 3}, {E::Utf32, 4, 4},
        {E::Utf32, 100, 4}, {E(7), 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lsp::protocol_column_to_chars(line, c.column, c.encoding), c.chars)
            << int(c.encoding) << " column " << c.column;
    }
    EXPECT_EQ(lsp::protocol_column_to_chars("", 0, E::Utf16), 0u);
    EXPECT_EQ(lsp::protocol_column_to_chars("", 5, E::Utf8), 0u);
}

TEST_F(ViewAccess, SelectedLineCountCountsALineTheSelectionEndsAt) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("l1\nl2\nl3\nline4\nline5\n");
    EXPECT_EQ(editor::selected_line_count(view.get()), 0u);
    // From the middle of line 4 to the very start of line 5.
    select(view.get(), 9 + 2, 15);
    EXPECT_EQ(editor::selected_line_count(view.get()), 2u);
    EXPECT_EQ(editor::selected_or_all_text(view.get()), "ne4\n");
    // An empty selection counts as none, so the whole text comes back.
    select(view.get(), 3, 3);
    EXPECT_EQ(editor::selected_or_all_text(view.get()), "l1\nl2\nl3\nline4\nline5\n");
}

TEST_F(ViewAccess, LineTextHandlesTheLastAndMissingLines) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("alpha\r\nbeta\ngamma");
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    EXPECT_EQ(editor::line_text(buffer, 0), "alpha");
    EXPECT_EQ(editor::line_text(buffer, 2), "gamma");
    // A line number outside the text, 3 of three lines or -1, gives an empty string instead of the
    // text of a neighbouring line.
    EXPECT_EQ(editor::line_text(buffer, 3), "");
    EXPECT_EQ(editor::line_text(buffer, -1), "");
    EXPECT_EQ(editor::view_line_text(view.get(), 1), "beta");
}

TEST_F(ViewAccess, HiddenTextIsPartOfTheDocument) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("shown hidden");
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    // GTK can leave invisible text out when it hands over a buffer's content. The word tagged
    // here, from offset 6 on, must still be returned, or whatever works on the document text would
    // lose it.
    GtkTextTag* tag = gtk_text_buffer_create_tag(buffer, nullptr, "invisible", TRUE, nullptr);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 6);
    gtk_text_buffer_get_end_iter(buffer, &b);
    gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
    EXPECT_EQ(editor::document_text(view.get()), "shown hidden");
    EXPECT_EQ(editor::line_text(buffer, 0), "shown hidden");
}

TEST_F(ViewAccess, SetLanguageKeepsTheOldOneForAnUnknownId) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    EXPECT_FALSE(editor::language_id(view.get()));
    editor::set_language(view.get(), "python3");
    EXPECT_EQ(editor::language_id(view.get()), "python3");
    const std::string name = editor::document(view.get()).language_name;
    EXPECT_NE(name, "Plain Text");
    EXPECT_TRUE(gtk_source_buffer_get_highlight_syntax(editor::source_buffer(view.get()).get()));

    // An unknown id leaves the id and the displayed name as they were, so the two keep matching
    // each other.
    editor::set_language(view.get(), "no-such-language");
    EXPECT_EQ(editor::language_id(view.get()), "python3");
    EXPECT_EQ(editor::document(view.get()).language_name, name);
}

TEST_F(ViewAccess, ReplacementsAreOneUndoStep) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("keep this text");
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 5);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 9);
    // Offsets 5 to 9 hold "this". A replacement removes and inserts, yet one undo must bring back
    // the old text; two steps would leave a state with the word missing.
    editor::replace_range(buffer, &a, &b, 5, "that");
    EXPECT_EQ(editor::document_text(view.get()), "keep that text");
    gtk_text_buffer_undo(buffer);
    EXPECT_EQ(editor::document_text(view.get()), "keep this text");

    editor::set_text(view.get(), "all new\nlines");
    EXPECT_EQ(editor::document_text(view.get()), "all new\nlines");
    gtk_text_buffer_undo(buffer);
    EXPECT_EQ(editor::document_text(view.get()), "keep this text");

    editor::set_text(view.get(), "");
    EXPECT_EQ(editor::document_text(view.get()), "");
}

TEST_F(ViewAccess, InsertAtCursorKeepsTheSelectedText) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("abcdef");
    select(view.get(), 1, 4);  // the cursor at 1, the selection to 4
    // The text goes in at offset 1 and "bcd" stays, unlike typing, which would replace the
    // selection.
    editor::insert_at_cursor(view.get(), "XY");
    EXPECT_EQ(editor::document_text(view.get()), "aXYbcdef");
    gtk_text_buffer_undo(editor::text_buffer(view.get()));
    EXPECT_EQ(editor::document_text(view.get()), "abcdef");
    EXPECT_GE(cursor_offset(view.get()), 0);
}

TEST_F(ViewAccess, IndentSettingsFollowTheTextWidget) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto* text = editor::view_state(view.get()).text_view;
    gtk_source_view_set_tab_width(text, 8);
    // An indent width of -1 tells GtkSourceView to follow the tab width, so the helper must report
    // 8 here and not the raw -1. A width set explicitly, 2 below, wins over the tab width.
    gtk_source_view_set_indent_width(text, -1);
    gtk_source_view_set_insert_spaces_instead_of_tabs(text, FALSE);
    auto tabs = editor::indent_settings(view.get());
    EXPECT_TRUE(tabs.uses_tabs);
    EXPECT_EQ(tabs.width, 8);
    gtk_source_view_set_indent_width(text, 2);
    gtk_source_view_set_insert_spaces_instead_of_tabs(text, TRUE);
    auto spaces = editor::indent_settings(view.get());
    EXPECT_FALSE(spaces.uses_tabs);
    EXPECT_EQ(spaces.width, 2);
}

TEST_F(ViewAccess, AViewWithoutItsTextWidgetGivesNeutralResults) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view("text");
    // Word completion is turned on while the text widget still exists, which gives the last check
    // of this test a value to find.
    editor::attach_word_index(view.get(), true);
    g_object_run_dispose(G_OBJECT(view.get()));
    auto* v = view.get();
    ASSERT_EQ(editor::view_state(v).text_view, nullptr);
    ASSERT_EQ(editor::text_widget(v), nullptr);
    EXPECT_FALSE(editor::language_id(v));
    EXPECT_EQ(editor::document_text(v), "");
    EXPECT_EQ(cursor_line_column(v), std::make_pair(1u, 1u));
    EXPECT_FALSE(editor::iter_at_position(v, 0, 0, lsp::PositionEncoding::Utf16));
    EXPECT_FALSE(editor::source_buffer(v));
    EXPECT_FALSE(editor::cursor_iter(v));
    EXPECT_FALSE(editor::caret_view(v));
    auto indent = editor::indent_settings(v);
    EXPECT_FALSE(indent.uses_tabs);
    EXPECT_EQ(indent.width, 4);
    EXPECT_EQ(editor::view_line_text(v, 0), "");
    EXPECT_EQ(editor::selected_or_all_text(v), "");
    EXPECT_EQ(editor::selected_line_count(v), 0u);
    // Commands do nothing rather than fail.
    editor::set_language(v, "c");
    editor::go_to_line(v, 3);
    editor::go_to_line_column(v, 3, 2);
    editor::place_cursor_at_line(v, 2);
    editor::set_text(v, "x");
    editor::insert_at_cursor(v, "x");
    editor::set_word_completion(v, false);
    editor::show_banner(v, "gone", {{"B", nullptr}});
    editor::hide_banner(v);
    EXPECT_EQ(editor::document(v).language_name, "Plain Text");
    // Still true although set_word_completion was called with false above: without the text widget
    // the setter changes nothing, and the language stayed "Plain Text" for the same reason.
    EXPECT_TRUE(editor::word_completion(v));
}
