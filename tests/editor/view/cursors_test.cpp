/*
 * Drives the commands that work on several carets at once: typing, deleting, moving, indenting,
 * copying and pasting, adding carets by keyboard or mouse, and the text menu. A test lays out text
 * and carets with start(), or with set_text, select and add when it needs selections, and then
 * calls a command directly or sends a key through the handler. The outcome is read back as text,
 * caret offsets, undo steps, status messages or clipboard content. Expected caret lists put the
 * main cursor first and the extras in the order they were added, so they are often not in document
 * order. One edit at many carets has to be one undo step.
 */
#include "editor/view/cursors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/editing/auto_close.h"
#include "editor/view/caret_view_fixture.h"
#include "editor/view/text_menu.h"
#include "editor/vim/vim.h"

using namespace tessarin;
using Carets = std::vector<std::pair<int, int>>;

namespace {

class Cursors : public test::ShownView {
protected:
    void SetUp() override {
        ShownView::SetUp();
        // An ASSERT that fails in ShownView::SetUp returns from that function alone, so without
        // this check the next line could run with carets_ still null.
        if (HasFatalFailure()) return;
        // The key handler refuses keys while the text widget lacks the focus, as the key table
        // test shows.
        gtk_widget_grab_focus(text_widget());
    }
    // The text, the main cursor at `main` and empty extra carets at `extras`.
    void start(std::string_view content, int main, std::vector<int> extras) {
        // Extras go before the text is replaced, or their marks would live on in the new text. The
        // remembered x is cleared as well, so that a vertical move starts from the column given
        // here and not from one kept from an earlier layout in the same test.
        editor::clear_extra_carets(view_.get());
        set_text(content);
        editor::main_preferred_x(carets_).reset();
        select(main, main);
        for (int at : extras) add(at);
        editor::normalize_carets(view_.get());
    }
    // Calls the handler without a GDK event. False means the key is left for others to handle;
    // nothing then acts on it here.
    bool key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
        return editor::on_multi_caret_key_pressed(view_.get(), keyval, state);
    }
    void undo() {
        ASSERT_TRUE(gtk_text_buffer_get_can_undo(buffer()));
        gtk_text_buffer_undo(buffer());
    }
    std::optional<std::string> clipboard_text(GdkClipboard* clipboard) {
        std::optional<std::string> result;
        bool done = false;
        gdk_clipboard_read_text_async(
            clipboard, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                auto* out = static_cast<std::pair<std::optional<std::string>*, bool*>*>(data);
                // A failed read, or a clipboard without text, gives null and leaves the result
                // empty, which differs from an empty string.
                char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), res, nullptr);
                if (t) *out->first = base::take_string(t);
                *out->second = true;
                // The pair was allocated for this one read, so the callback that ends the read
                // frees it.
                delete out;
            },
            new std::pair<std::optional<std::string>*, bool*>(&result, &done));
        EXPECT_TRUE(test::run_until([&] { return done; }));
        return result;
    }
    GdkClipboard* clipboard() { return gtk_widget_get_clipboard(text_widget()); }
    // Widget coordinates of the middle of the character at `offset`.
    std::pair<double, double> point_at(int offset) {
        // location() gives buffer coordinates, while the mouse handlers take widget ones. Two
        // pixels in from the left edge keeps the point nearest to this offset and not to the next
        // one.
        GdkRectangle r = location(offset);
        int x = 0, y = 0;
        gtk_text_view_buffer_to_window_coords(text_view(), GTK_TEXT_WINDOW_WIDGET, r.x + 2,
                                              r.y + r.height / 2, &x, &y);
        return {x, y};
    }
};

}  // namespace

TEST_F(Cursors, TypingAtThreeCaretsIsOneUndoStep) {
    start("ab\nab\nab", 2, {5, 8});
    editor::type_at_carets(view_.get(), carets_, U'x');
    EXPECT_EQ(text(), "abx\nabx\nabx");
    // Each caret moves by the "x" typed at it and by those typed before it: 5 becomes 5 + 1 + 1 =
    // 7, and 8 becomes 8 + 2 + 1 = 11.
    EXPECT_EQ(carets(), (Carets{{3, 3}, {7, 7}, {11, 11}}));
    undo();
    EXPECT_EQ(text(), "ab\nab\nab");
}

// Every edit at carets over layouts where carets touch: each caret keeps
// its own text and its own place, whichever caret is the main cursor.
TEST_F(Cursors, EditsAtTouchingCaretsKeepEveryCaretsText) {
    struct Layout {
        const char* text;
        std::pair<int, int> main;  // (insert, bound)
        Carets extras;
    };
    // Two selections that touch at offset 2. This layout and the next swap which of them is the
    // main cursor, so an edit that relies on the main cursor coming first or last in the document
    // fails in one of them.
    const Layout main_last{"abcd", {4, 2}, {{2, 0}}};
    const Layout main_first{"abcd", {2, 0}, {{4, 2}}};
    // The main cursor is empty and sits where the extra selection ends. Both survive normalizing,
    // because the extra is the later of the two and the empty caret lies at its edge, not inside
    // it.
    const Layout caret_at_a_selections_end{"abcd", {2, 2}, {{2, 0}}};
    const Layout overlapping{"abcd", {3, 0}, {{4, 1}}};
    const Layout line_ends{"ab\ncd", {2, 2}, {{5, 5}}};
    // Offsets count \r and \n as one character each: the first break takes 2 and 3, the second 6
    // and 7. Carets at 2 and 6 stand before a break, those at 4 and 8 after one.
    const Layout crlf_line_ends{"ab\r\ncd\r\n", {2, 2}, {{6, 6}}};
    const Layout after_crlf{"ab\r\ncd\r\n", {4, 4}, {{8, 8}}};
    // An edit that reaches before the place the previous caret's edit left
    // it: stepping over a closer into the next caret's selection, and two
    // carets taking indentation from one line.
    const Layout closer_then_selection{"x)y", {1, 1}, {{3, 1}}};
    // Each caret removes 4 of the 8 blanks, so the second starts from a line that the first has
    // already shortened. Offsets 8 and 9 end as 0 and 1.
    const Layout one_indented_line{"        ab", {8, 8}, {{9, 9}}};

    using Edit = void (*)(TessarinEditorView*, TessarinCaretView*);
    const Edit type_x = [](TessarinEditorView* v, TessarinCaretView* c) {
        editor::type_at_carets(v, c, U'x');
    };
    const Edit type_paren = [](TessarinEditorView* v, TessarinCaretView* c) {
        editor::type_at_carets(v, c, U'(');
    };
    const Edit newline = editor::newline_at_carets;
    const Edit tab = editor::tab_at_carets;
    // The first flag of delete_at_carets gives the direction: false deletes before the caret, true
    // after it.
    const Edit backspace = [](TessarinEditorView* v, TessarinCaretView* c) {
        editor::delete_at_carets(v, c, false, false);
    };
    const Edit del = [](TessarinEditorView* v, TessarinCaretView* c) {
        editor::delete_at_carets(v, c, true, false);
    };
    // Two lines for two carets, so each caret gets one line without its break. The single "Z"
    // below goes to each caret instead.
    const Edit paste_lines = [](TessarinEditorView* v, TessarinCaretView*) {
        editor::paste_text_at_carets(v, "X\nY\n");
    };
    const Edit paste_z = [](TessarinEditorView* v, TessarinCaretView*) {
        editor::paste_text_at_carets(v, "Z");
    };
    const Edit cut = [](TessarinEditorView* v, TessarinCaretView*) { editor::cut_at_carets(v); };
    const Edit type_closer = [](TessarinEditorView* v, TessarinCaretView* c) {
        editor::type_at_carets(v, c, U')');
    };
    const Edit unindent = editor::unindent_at_carets;

    struct Case {
        const char* what;
        const Layout& layout;
        Edit edit;
        const char* expected;
        Carets carets;  // the main cursor first
    };
    // Two selections deleted next to each other leave both carets at one place, where they merge;
    // those rows expect a single caret. With the empty caret at the selection's end, BackSpace
    // removes "ab" and nothing more, because the character before the caret belongs to the
    // selection, while Delete also takes the "c" after it. Tab fills to a multiple of 4, so a
    // caret in column 2 gets two blanks and one in column 0 gets four. At a CRLF, typed text goes
    // before the \r, and a deletion takes both characters of the break.
    const Case cases[] = {
        {"main last: type", main_last, type_x, "xx", {{2, 2}, {1, 1}}},
        {"main last: surround", main_last, type_paren, "(ab)(cd)", {{7, 5}, {3, 1}}},
        {"main last: Return", main_last, newline, "\n\n", {{2, 2}, {1, 1}}},
        {"main last: Tab", main_last, tab, "        ", {{8, 8}, {4, 4}}},
        {"main last: BackSpace", main_last, backspace, "", {{0, 0}}},
        {"main last: Delete", main_last, del, "", {{0, 0}}},
        {"main last: a line each", main_last, paste_lines, "XY", {{2, 2}, {1, 1}}},
        {"main last: paste", main_last, paste_z, "ZZ", {{2, 2}, {1, 1}}},
        {"main last: cut", main_last, cut, "", {{0, 0}}},
        {"main first: type", main_first, type_x, "xx", {{1, 1}, {2, 2}}},
        {"main first: surround", main_first, type_paren, "(ab)(cd)", {{3, 1}, {7, 5}}},
        {"main first: Return", main_first, newline, "\n\n", {{1, 1}, {2, 2}}},
        {"main first: Tab", main_first, tab, "        ", {{4, 4}, {8, 8}}},
        {"main first: a line each", main_first, paste_lines, "XY", {{1, 1}, {2, 2}}},
        {"main first: paste", main_first, paste_z, "ZZ", {{1, 1}, {2, 2}}},
        {"caret at a selection's end: type", caret_at_a_selections_end, type_x, "xxcd", {{2, 2}, {1, 1}}},
        {"caret at a selection's end: Return",
         caret_at_a_selections_end,
         newline,
         "\n\ncd",
         {{2, 2}, {1, 1}}},
        {"caret at a selection's end: Tab", caret_at_a_selections_end, tab, "        cd", {{8, 8}, {4, 4}}},
        {"caret at a selection's end: BackSpace stays out of the selection",
         caret_at_a_selections_end,
         backspace,
         "cd",
         {{0, 0}}},
        {"caret at a selection's end: Delete", caret_at_a_selections_end, del, "d", {{0, 0}}},
        {"caret at a selection's end: a line each",
         caret_at_a_selections_end,
         paste_lines,
         "XYcd",
         {{2, 2}, {1, 1}}},
        {"overlapping: the later caret goes", overlapping, type_x, "xd", {{1, 1}}},
        {"line ends: type", line_ends, type_x, "abx\ncdx", {{3, 3}, {7, 7}}},
        {"line ends: pair", line_ends, type_paren, "ab()\ncd()", {{3, 3}, {8, 8}}},
        {"line ends: Return", line_ends, newline, "ab\n\ncd\n", {{3, 3}, {7, 7}}},
        {"line ends: Tab", line_ends, tab, "ab  \ncd  ", {{4, 4}, {9, 9}}},
        {"line ends: Delete joins", line_ends, del, "abcd", {{2, 2}, {4, 4}}},
        {"line ends: a line each", line_ends, paste_lines, "abX\ncdY", {{3, 3}, {7, 7}}},
        {"CRLF line ends: type", crlf_line_ends, type_x, "abx\r\ncdx\r\n", {{3, 3}, {8, 8}}},
        {"CRLF line ends: Tab", crlf_line_ends, tab, "ab  \r\ncd  \r\n", {{4, 4}, {10, 10}}},
        {"CRLF line ends: BackSpace", crlf_line_ends, backspace, "a\r\nc\r\n", {{1, 1}, {4, 4}}},
        {"CRLF line ends: Delete takes the whole break", crlf_line_ends, del, "abcd", {{2, 2}, {4, 4}}},
        {"after CRLF: BackSpace takes the whole break", after_crlf, backspace, "abcd", {{2, 2}, {4, 4}}},
        {"CRLF line ends: a line each", crlf_line_ends, paste_lines, "abX\r\ncdY\r\n", {{3, 3}, {8, 8}}},
        {"a step over the closer, then the selection after it replaced",
         closer_then_selection,
         type_closer,
         "x)",
         {{1, 1}, {2, 2}}},
        {"Shift+Tab twice on one line", one_indented_line, unindent, "ab", {{0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        editor::clear_extra_carets(view_.get());
        set_text(c.layout.text);
        select(c.layout.main.first, c.layout.main.second);
        for (auto [insert, bound] : c.layout.extras) add(insert, bound);
        // Removes the later caret of the overlapping layout before the edit runs, which is why
        // that case expects one "x".
        editor::normalize_carets(view_.get());
        c.edit(view_.get(), carets_);
        EXPECT_EQ(text(), c.expected) << c.what;
        EXPECT_EQ(carets(), c.carets) << c.what;
        // An edit that left the text as it was would have no step to undo.
        if (text() == c.layout.text) continue;
        // A single Undo has to restore the text at every caret, however many changes the edit made
        // to the buffer.
        gtk_text_buffer_undo(buffer());
        EXPECT_EQ(text(), c.layout.text) << c.what << ": one undo step";
    }
}

TEST_F(Cursors, TypingAWordAtSeveralCaretsIsOneUndoStepAsAtOneCaret) {
    auto type = [&](const char* keys) {
        // Sends one key per byte, so the strings given here must be ASCII. Going through the key
        // handler covers the path of real typing, one call for each character.
        for (const char* k = keys; *k; ++k) ASSERT_TRUE(key(gdk_unicode_to_keyval(guint32(*k))));
    };
    start("ab\nab", 2, {5});
    type("foo bar");
    EXPECT_EQ(text(), "abfoo bar\nabfoo bar");
    // "foo" is one step and " bar" the next: the blank begins a new step and the letters after it
    // join that step.
    undo();
    EXPECT_EQ(text(), "abfoo\nabfoo") << "a blank starts the next step";
    EXPECT_EQ(carets(), (Carets{{5, 5}, {11, 11}}));
    undo();
    EXPECT_EQ(text(), "ab\nab");
    // set_text is irreversible, so once the typing is undone no step is left.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer()));

    // Moving the carets, an edit elsewhere or an Undo ends the run.
    start("ab\nab", 2, {5});
    type("x");
    // Left takes the carets from behind the "x" to before it, so "y" lands in front, and a single
    // Undo then removes the "y" alone.
    ASSERT_TRUE(key(GDK_KEY_Left));
    type("y");
    EXPECT_EQ(text(), "abyx\nabyx");
    undo();
    EXPECT_EQ(text(), "abx\nabx");

    start("ab\nab", 2, {5});
    type("x");
    GtkTextIter first;
    gtk_text_buffer_get_start_iter(buffer(), &first);
    // A user action of its own makes this insertion a separate undo step. The carets shift by one
    // with their text, yet the "y" must not join the step that holds the "x".
    gtk_text_buffer_begin_user_action(buffer());
    gtk_text_buffer_insert(buffer(), &first, "!", 1);
    gtk_text_buffer_end_user_action(buffer());
    type("y");
    EXPECT_EQ(text(), "!abxy\nabxy");
    undo();
    EXPECT_EQ(text(), "!abx\nabx") << "only the typing after the other edit";

    start("ab\nab", 2, {5});
    type("xy");
    undo();
    EXPECT_EQ(text(), "ab\nab");
    // Typing after an Undo begins a fresh run; the next Undo removes "z" and brings nothing of
    // "xy" back.
    type("z");
    EXPECT_EQ(text(), "abz\nabz");
    undo();
    EXPECT_EQ(text(), "ab\nab");
}

TEST_F(Cursors, BracketsCloseAndStepOverAtEveryCaret) {
    start("a\nb\nc", 1, {3, 5});
    editor::type_at_carets(view_.get(), carets_, U'(');
    EXPECT_EQ(text(), "a()\nb()\nc()");
    // Each caret ends between its new brackets. The second starts at 3, moves by the two
    // characters added on the first line and by its own "(", and reaches 6.
    EXPECT_EQ(carets(), (Carets{{2, 2}, {6, 6}, {10, 10}}));
    editor::type_at_carets(view_.get(), carets_, U')');
    // The closers are already there, so typing ")" changes no text and moves each caret one place
    // on.
    EXPECT_EQ(text(), "a()\nb()\nc()");
    EXPECT_EQ(carets(), (Carets{{3, 3}, {7, 7}, {11, 11}}));
}

TEST_F(Cursors, AnOpenerSurroundsEverySelectionOrReplacesItWithSurroundingOff) {
    set_text("one two");
    select(0, 3);
    add(4, 7);
    editor::normalize_carets(view_.get());
    editor::type_at_carets(view_.get(), carets_, U'[');
    EXPECT_EQ(text(), "[one] [two]");
    // select(0, 3) and add(4, 7) had the insert mark at the start of each selection. Surrounding
    // leaves the words selected but turns both around: "one" now covers 1 to 4 with its insert
    // mark at 4.
    EXPECT_EQ(carets(), (Carets{{4, 1}, {10, 7}})) << "insert marks at the ends";

    config::Settings settings = config::default_settings();
    settings.auto_close_surround = false;
    editor::set_auto_close_options(view_.get(), settings);
    editor::clear_extra_carets(view_.get());
    set_text("one two");
    select(0, 3);
    add(4, 7);
    editor::type_at_carets(view_.get(), carets_, U'[');
    // With surrounding off, each word is replaced by the opener alone, with no closer added.
    EXPECT_EQ(text(), "[ [");
}

TEST_F(Cursors, DeletingAtCarets) {
    struct Case {
        const char* what;
        guint keyval;
        GdkModifierType state;
        const char* expected;
    } cases[] = {
        {"BackSpace", GDK_KEY_BackSpace, GdkModifierType(0), "one tw\nthree fou"},
        {"Control+BackSpace", GDK_KEY_BackSpace, GDK_CONTROL_MASK, "one \nthree "},
        {"Delete", GDK_KEY_Delete, GdkModifierType(0), "ne twothree four"},
        {"Control+Delete", GDK_KEY_Delete, GDK_CONTROL_MASK, " two four"},
    };
    // A caret with nothing to delete on its side does nothing: BackSpace at offset 0, or Delete at
    // the end of the text. Delete at offset 7 takes the line break and joins the lines, and
    // Control+Delete there takes the break together with "three".
    for (const auto& c : cases) {
        // The main cursor at the buffer's start, carets at both lines' ends.
        start("one two\nthree four", 0, {7, 18});
        EXPECT_TRUE(key(c.keyval, c.state)) << c.what;
        EXPECT_EQ(text(), c.expected) << c.what;
    }
    start("one two", 0, {4});
    // Turns the main cursor into the selection of "one" while the extra stays empty at 4, behind
    // the blank. Removing the word and that one blank leaves "two".
    select(3, 0);
    editor::delete_at_carets(view_.get(), carets_, false, false);
    EXPECT_EQ(text(), "two") << "a selection deletes just itself, an empty caret one character";
}

// BackSpace and Left at each caret go back one whole character as the
// user sees it, whatever comes before it.
TEST_F(Cursors, BackSpaceAndLeftGoBackOneWholeCharacterAtEveryCaret) {
    struct Case {
        const char* what;
        const char* line;  // each caret at the end of a copy of it
        const char* after;
    } cases[] = {
        {"ASCII", "ab", "a"},
        {"a combining accent", "xe\u0301", "x"},
        {"ASCII after a combining accent", "a\u0301b", "a\u0301"},
        {"a Prepend character joined to the ASCII after it", "x\u0600b", "x"},
        {"an emoji joined by ZWJ", "x\U0001F469\u200D\U0001F4BB", "x"},
        {"a flag", "x\U0001F1EB\U0001F1F7", "x"},
        {"a tab", "x\t", "x"},
    };
    for (const Case& c : cases) {
        const std::string line = c.line;
        const std::string twice = line + "\n" + line;
        // Caret offsets count code points, not bytes or visible characters. The line with the
        // joined emoji has 4, so the carets go to 4 and 2 * 4 + 1 = 9; one BackSpace then has to
        // remove three code points at each.
        const int length = int(g_utf8_strlen(c.line, -1));
        start(twice, length, {2 * length + 1});
        EXPECT_TRUE(key(GDK_KEY_BackSpace)) << c.what;
        EXPECT_EQ(text(), std::string(c.after) + "\n" + c.after) << c.what;

        start(twice, length, {2 * length + 1});
        EXPECT_TRUE(key(GDK_KEY_Left)) << c.what;
        const int back = int(g_utf8_strlen(c.after, -1));
        // Left must land where BackSpace would have cut. For the emoji line that is offset 1 on
        // the first line and 4 + 1 + 1 = 6 on the second.
        EXPECT_EQ(carets(), (Carets{{back, back}, {length + 1 + back, length + 1 + back}})) << c.what;
    }
}

TEST_F(Cursors, VerticalMovesKeepTheirColumnAcrossShortLines) {
    // The lines start at 0, 7 and 10. The main cursor leaves column 5, is held at offset 9 by the
    // two-letter line, and then reaches 10 + 5 = 15, so the column is remembered and not taken
    // from where the caret last stood.
    start("abcdef\nab\nabcdef", 5, {16});
    ASSERT_TRUE(key(GDK_KEY_Down));
    EXPECT_EQ(carets(), (Carets{{9, 9}, {16, 16}}))
        << "the short line's end; the last line's caret to the end";
    ASSERT_TRUE(key(GDK_KEY_Down));
    EXPECT_EQ(carets()[0], std::make_pair(15, 15)) << "back at the remembered column";

    start("abcdef\nabcdef", 10, {4});
    ASSERT_TRUE(key(GDK_KEY_Up));
    EXPECT_EQ(carets()[0], std::make_pair(3, 3));
    // The check is on the line alone; where on that line the caret stands after Up is left open.
    GtkTextIter first_line_caret = at(carets()[1].first);
    EXPECT_EQ(gtk_text_iter_get_line(&first_line_caret), 0) << "a caret on the first line stays on it";
}

TEST_F(Cursors, HomeGoesToTheIndentThenToTheLineStart) {
    start("    abc\nxyz", 6, {9});
    ASSERT_TRUE(key(GDK_KEY_Home));
    // The first line's text begins at 4, after its indent. The second line has no indent, so its
    // caret goes straight to the line start at 8.
    EXPECT_EQ(carets(), (Carets{{4, 4}, {8, 8}}));
    ASSERT_TRUE(key(GDK_KEY_Home));
    EXPECT_EQ(carets()[0], std::make_pair(0, 0));
    ASSERT_TRUE(key(GDK_KEY_End, GDK_SHIFT_MASK));
    // The insert ends move to the line ends at 7 and 11, while the bounds stay where Home left the
    // carets.
    EXPECT_EQ(carets(), (Carets{{7, 0}, {11, 8}})) << "Shift extends";
    ASSERT_TRUE(key(GDK_KEY_Left));
    EXPECT_EQ(carets(), (Carets{{0, 0}, {8, 8}})) << "Left collapses to the lower end";
}

TEST_F(Cursors, TabFillsToTheNextMultipleOfTheWidth) {
    // Offsets 1 and 6 of their lines, width 4: 3 and 2 spaces.
    start("a\nabcdefg", 1, {8});
    editor::tab_at_carets(view_.get(), carets_);
    EXPECT_EQ(text(), "a   \nabcdef  g");
    undo();
    // Undo took the blanks out again, which puts the carets back at 1 and 8. With this option off,
    // each caret gets one tab character whatever its column.
    gtk_source_view_set_insert_spaces_instead_of_tabs(GTK_SOURCE_VIEW(carets_), FALSE);
    editor::tab_at_carets(view_.get(), carets_);
    EXPECT_EQ(text(), "a\t\nabcdef\tg");
}

TEST_F(Cursors, ShiftTabRemovesOneIndentFromEachCaretsLine) {
    start("      a\n\t  b\nc", 7, {12, 14});
    // Each line loses one indent, either 4 blanks or a single tab. The two blanks behind the tab
    // stay, and "c" has nothing to lose.
    ASSERT_TRUE(key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK));
    EXPECT_EQ(text(), "  a\n  b\nc");
}

TEST_F(Cursors, ReturnKeepsTheLeadingBlanksWithAutoIndent) {
    start("\t  x\ny", 4, {6});
    editor::newline_at_carets(view_.get(), carets_);
    // The blanks are copied as they are, tab included and not turned into spaces. The line "y" has
    // none, so its new line is empty.
    EXPECT_EQ(text(), "\t  x\n\t  \ny\n");
    undo();
    gtk_source_view_set_auto_indent(GTK_SOURCE_VIEW(carets_), FALSE);
    editor::newline_at_carets(view_.get(), carets_);
    EXPECT_EQ(text(), "\t  x\n\ny\n");
}

TEST_F(Cursors, PastedLinesGoOnePerCaretInDocumentOrderWhenTheyMatch) {
    start("a\nb\nc", 5, {1, 3});
    editor::paste_text_at_carets(view_.get(), "X\nY\nZ\n");
    // Lines are handed out by place in the document: the main cursor is last there and gets "Z",
    // although carets() lists it first. The break that ends the pasted text doesn't count as a
    // fourth line.
    EXPECT_EQ(text(), "aX\nbY\ncZ");
    EXPECT_EQ(carets(), (Carets{{8, 8}, {2, 2}, {5, 5}}));
    undo();
    EXPECT_EQ(text(), "a\nb\nc");

    start("a\nb", 1, {3});
    editor::paste_text_at_carets(view_.get(), "X\nY\nZ\n");
    // Three lines don't match two carets, so each caret gets the whole text with its last break.
    EXPECT_EQ(text(), "aX\nY\nZ\n\nbX\nY\nZ\n");
}

TEST_F(Cursors, CopyJoinsTheCaretsTextsInDocumentOrder) {
    struct Case {
        const char* what;
        std::pair<int, int> main;
        std::pair<int, int> extra;
        const char* expected;
    } cases[] = {
        {"selection at the extra caret", {6, 6}, {3, 0}, "one\n"},
        {"selection at the main cursor", {4, 7}, {1, 1}, "\ntwo"},
        {"both selected", {4, 7}, {0, 3}, "one\ntwo"},
    };
    // An empty caret adds an empty piece, which is still joined with a line break: "one" and
    // nothing give "one\n", and nothing and "two" give "\ntwo".
    for (const auto& c : cases) {
        start("one two", 0, {});
        select(c.main.first, c.main.second);
        add(c.extra.first, c.extra.second);
        EXPECT_TRUE(editor::copy_carets_text(view_.get())) << c.what;
        EXPECT_EQ(clipboard_text(clipboard()), c.expected) << c.what;
    }
    // Known content shows that a copy without any selection returns false and leaves the clipboard
    // untouched.
    gdk_clipboard_set_text(clipboard(), "before");
    start("one two", 1, {5});
    EXPECT_FALSE(editor::copy_carets_text(view_.get()));
    EXPECT_EQ(clipboard_text(clipboard()), "before");
    editor::cut_at_carets(view_.get());
    EXPECT_EQ(text(), "one two") << "a cut without selections deletes nothing";
}

TEST_F(Cursors, TheKeyTableHandlesOrPassesKeys) {
    const auto none = GdkModifierType(0);
    const auto ctrl = GDK_CONTROL_MASK;
    const auto shift = GDK_SHIFT_MASK;
    struct Case {
        const char* what;
        guint keyval;
        GdkModifierType state;
        bool handled;
        // Together with `handled` this tells the outcomes apart. A key can be handled with the
        // carets kept, handled while dropping them (Escape), passed on with them kept
        // (Control+Up), or passed on after dropping them (Control+Home, Page Down).
        bool carets_kept;
    } cases[] = {
        {"Left", GDK_KEY_Left, none, true, true},
        {"Control+Left", GDK_KEY_Left, ctrl, true, true},
        {"keypad Right", GDK_KEY_KP_Right, shift, true, true},
        {"Down", GDK_KEY_Down, none, true, true},
        {"Control+Up", GDK_KEY_Up, ctrl, false, true},
        {"End", GDK_KEY_End, none, true, true},
        {"Control+Home", GDK_KEY_Home, ctrl, false, false},
        {"Page Down", GDK_KEY_Page_Down, none, false, false},
        {"Control+Page Up", GDK_KEY_Page_Up, ctrl, false, false},
        {"Return", GDK_KEY_Return, none, true, true},
        {"keypad Enter", GDK_KEY_KP_Enter, none, true, true},
        {"Control+Return", GDK_KEY_Return, ctrl, false, true},
        {"Tab", GDK_KEY_Tab, none, true, true},
        {"Shift+Tab as Tab", GDK_KEY_Tab, shift, false, true},
        {"Shift+Tab", GDK_KEY_ISO_Left_Tab, shift, true, true},
        {"Control+Shift+Tab", GDK_KEY_ISO_Left_Tab, GdkModifierType(ctrl | shift), false, true},
        {"BackSpace", GDK_KEY_BackSpace, none, true, true},
        {"Control+Delete", GDK_KEY_Delete, ctrl, true, true},
        {"Escape", GDK_KEY_Escape, none, true, false},
        {"Control+Escape", GDK_KEY_Escape, ctrl, true, false},
        {"a letter", GDK_KEY_q, none, true, true},
        {"a letter with Caps Lock", GDK_KEY_Q, GDK_LOCK_MASK, true, true},
        {"Control and a letter", GDK_KEY_q, ctrl, false, true},
        {"Alt and a letter", GDK_KEY_j, GDK_ALT_MASK, false, true},
        {"Alt and an arrow", GDK_KEY_Down, GdkModifierType(GDK_ALT_MASK | shift), false, true},
        {"Super and a letter", GDK_KEY_q, GDK_SUPER_MASK, false, true},
        {"a function key", GDK_KEY_F5, none, false, true},
        {"a control character", GDK_KEY_Clear, none, false, true},
    };
    for (const auto& c : cases) {
        // Laid out anew for each row, since the previous key may have changed the text or removed
        // the extra. The two carets stand on different lines, far enough apart that no key in the
        // table makes them merge and upset the count.
        start("alpha beta\ngamma delta\n", 2, {14});
        EXPECT_EQ(key(c.keyval, c.state), c.handled) << c.what;
        EXPECT_EQ(extra_count() == 1, c.carets_kept) << c.what;
    }

    start("alpha", 1, {3});
    gtk_widget_grab_focus(GTK_WIDGET(gtk_widget_get_parent(text_widget())));
    gtk_window_set_focus(window_, nullptr);
    EXPECT_FALSE(key(GDK_KEY_q)) << "without the focus";
    // The focus comes back before vim mode is switched on, and vim mode goes off before the carets
    // are cleared, so each refusal has just one cause.
    gtk_widget_grab_focus(text_widget());
    editor::set_vim_mode(view_.get(), true);
    EXPECT_FALSE(key(GDK_KEY_q)) << "in vim mode";
    editor::set_vim_mode(view_.get(), false);
    editor::clear_extra_carets(view_.get());
    EXPECT_FALSE(key(GDK_KEY_q)) << "without extra carets";
}

TEST_F(Cursors, NextOccurrenceSelectsTheWordThenAddsAndWrapsAround) {
    start("foo bar foo baz foo", 9, {});
    editor::add_next_occurrence(view_.get());
    EXPECT_EQ(carets(), (Carets{{11, 8}})) << "first only selects the word";
    // The matches are at 0, 8 and 16, and the search starts from the word at 8. It adds 16 first
    // and then goes round to 0, so the extras are listed as found and not in document order.
    editor::add_next_occurrence(view_.get());
    editor::add_next_occurrence(view_.get());
    EXPECT_EQ(carets(), (Carets{{11, 8}, {19, 16}, {3, 0}})) << "wrapped to the top";
    EXPECT_TRUE(messages_.empty());
    // Each match now has a caret, so this call adds none and reports a message instead.
    editor::add_next_occurrence(view_.get());
    EXPECT_EQ(extra_count(), 2u);
    EXPECT_EQ(messages_, std::vector<std::string>{"No more places to add"});

    // Offset 4 lies between the two blanks and touches no word, so there is nothing to search for.
    start("foo  bar", 4, {});
    editor::add_next_occurrence(view_.get());
    EXPECT_EQ(carets(), (Carets{{4, 4}}));
    EXPECT_EQ(messages_.back(), "Put the cursor in a word, or select text, first");
}

TEST_F(Cursors, SelectAllOccurrencesMatchesCaseExactly) {
    start("Foo foo foo fOO foo", 0, {});
    // Selects the second word, "foo" at 4 to 7. "Foo" at 0 and "fOO" at 12 differ in case and get
    // no caret.
    select(7, 4);
    editor::select_all_occurrences(view_.get());
    EXPECT_EQ(carets(), (Carets{{7, 4}, {11, 8}, {19, 16}}));

    start("foo foo", 0, {6});
    editor::select_all_occurrences(view_.get());
    EXPECT_EQ(extra_count(), 1u) << "extra carets and no main selection: nothing";
}

TEST_F(Cursors, SplitSelectionIntoLines) {
    const char* lines = "l1\nl2\nl3\nl4\nl5";
    start(lines, 0, {});
    select(12, 3);  // line 2 to the start of line 5
    editor::split_selection_into_lines(view_.get());
    EXPECT_EQ(carets(), (Carets{{5, 5}, {8, 8}, {11, 11}}));

    start(lines, 0, {});
    select(4, 3);
    editor::split_selection_into_lines(view_.get());
    EXPECT_EQ(carets(), (Carets{{4, 3}})) << "within one line: nothing";

    editor::split_selection_into_lines(view_.get());
    // Without a selection the command changes no caret and asks for one with a message.
    start(lines, 0, {});
    editor::split_selection_into_lines(view_.get());
    EXPECT_EQ(messages_.back(), "Select some lines first");
}

TEST_F(Cursors, AddCursorBelowKeepsItsColumnPastAShortLine) {
    start("abcdef\nab\nabcdef\nabc", 5, {});
    editor::add_caret_vertically(view_.get(), true);
    editor::add_caret_vertically(view_.get(), true);
    // The second call goes on from the caret at 9, the short line's end, yet lands at 10 + 5 = 15,
    // so the column comes from the first caret and not from the short line.
    EXPECT_EQ(carets(), (Carets{{5, 5}, {9, 9}, {15, 15}}));
    editor::add_caret_vertically(view_.get(), false);
    EXPECT_EQ(extra_count(), 2u) << "above the first line: nothing";
}

TEST_F(Cursors, ControlShiftClickTogglesCarets) {
    const auto both = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    start("alpha beta gamma", 0, {});
    // Offset 6 is the "b" of "beta"; the click takes the position nearest to the point.
    auto [x, y] = point_at(6);
    EXPECT_TRUE(editor::on_caret_click(view_.get(), x, y, both));
    EXPECT_EQ(carets(), (Carets{{0, 0}, {6, 6}}));
    std::tie(x, y) = point_at(0);
    EXPECT_TRUE(editor::on_caret_click(view_.get(), x, y, both));
    EXPECT_EQ(extra_count(), 1u) << "the main cursor stays as it is";
    std::tie(x, y) = point_at(6);
    EXPECT_TRUE(editor::on_caret_click(view_.get(), x, y, both));
    EXPECT_EQ(extra_count(), 0u) << "a click on an extra caret removes it";

    EXPECT_FALSE(editor::on_caret_click(view_.get(), x, 10000, both)) << "beyond the text";
    EXPECT_EQ(extra_count(), 0u);

    add(11);
    std::tie(x, y) = point_at(6);
    // The handler returns false but still changes something: it removes the extras before the
    // click goes on to GTK.
    EXPECT_FALSE(editor::on_caret_click(view_.get(), x, y, GDK_CONTROL_MASK)) << "left to GTK";
    EXPECT_EQ(extra_count(), 0u) << "Control alone drops the carets";
}

TEST_F(Cursors, AMiddleDragSelectsAColumnAndAShortOnePastesThePrimarySelection) {
    start("abcdef\nabcdef\nabcdef\nabcdef\nabcdef\nabcdef", 0, {});
    auto [x0, y0] = point_at(1);
    // Each line takes 7 characters with its break, so this is column 3 of the fifth line. The
    // handlers take the starting point and then the distance from it, not a second point.
    auto [x1, y1] = point_at(4 * 7 + 3);
    editor::on_middle_drag_begin(view_.get(), x0, y0);
    editor::on_middle_drag_update(view_.get(), x0, y0, 3, 3);
    EXPECT_EQ(carets(), (Carets{{0, 0}})) << "under the threshold nothing happens";
    editor::on_middle_drag_update(view_.get(), x0, y0, x1 - x0, y1 - y0);
    // Line n gets the range from 7n + 1 to 7n + 3 with the insert mark on the side of the pointer.
    // The main cursor has the first line, and the sixth line, below the pointer, gets no caret.
    EXPECT_EQ(carets(), (Carets{{3, 1}, {10, 8}, {17, 15}, {24, 22}, {31, 29}}));
    editor::on_middle_drag_end(view_.get(), x1 - x0, y1 - y0);
    EXPECT_EQ(extra_count(), 4u) << "the column stays";
    EXPECT_EQ(text(), "abcdef\nabcdef\nabcdef\nabcdef\nabcdef\nabcdef");

    GtkSettings* settings = gtk_settings_get_default();
    gdk_clipboard_set_text(gtk_widget_get_primary_clipboard(text_widget()), "P");
    for (bool primary_paste : {false, true}) {
        // The setting belongs to the display's GtkSettings and not to this view, so it outlasts
        // the test; the loop ends with it switched on.
        g_object_set(settings, "gtk-enable-primary-paste", primary_paste, nullptr);
        start("abc", 0, {});
        auto [x, y] = point_at(2);
        editor::on_middle_drag_begin(view_.get(), x, y);
        // A movement of (1, 3) is under the drag threshold, so the press counts as a click and
        // pastes at offset 2, between "b" and "c". The paste arrives through the main loop, which
        // is why its result is waited for.
        editor::on_middle_drag_end(view_.get(), 1, 3);
        if (primary_paste)
            EXPECT_TRUE(test::run_until([&] { return text() == "abPc"; })) << text();
        else
            EXPECT_EQ(text(), "abc");
    }
    start("", 0, {});
    editor::on_middle_drag_begin(view_.get(), 5, 5);
    editor::on_middle_drag_update(view_.get(), 5, 5, 40, 40);
    EXPECT_EQ(carets(), (Carets{{0, 0}})) << "an empty document changes nothing";
}

TEST_F(Cursors, TheMenuKeyAndShiftF10OpenTheTextMenu) {
    start("alpha", 2, {});
    struct Case {
        const char* what;
        guint keyval;
        GdkModifierType state;
        bool opens;
    } cases[] = {
        {"Menu", GDK_KEY_Menu, GdkModifierType(0), true},
        {"Menu with Caps Lock", GDK_KEY_Menu, GDK_LOCK_MASK, true},
        {"Shift+F10", GDK_KEY_F10, GDK_SHIFT_MASK, true},
        {"F10", GDK_KEY_F10, GdkModifierType(0), false},
        {"Control+Shift+F10", GDK_KEY_F10, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), false},
        {"Control+Menu", GDK_KEY_Menu, GDK_CONTROL_MASK, false},
    };
    // Caps Lock is ignored, but Control must be absent for either key, and F10 needs Shift.
    for (const auto& c : cases)
        EXPECT_EQ(editor::on_text_menu_key(view_.get(), c.keyval, c.state), c.opens) << c.what;
    GtkWidget* popover = nullptr;
    // The menu is attached to the text widget as a child, so it is looked for there among the
    // others.
    for (GtkWidget* child = gtk_widget_get_first_child(text_widget()); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER_MENU(child)) popover = child;
    ASSERT_TRUE(popover);
    EXPECT_TRUE(test::run_until([&] { return gtk_widget_get_visible(popover); }));
    GdkRectangle pointing;
    // The popover points at a rectangle in widget coordinates, so the cursor's buffer position has
    // to be converted before the two are compared.
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(popover), &pointing));
    GdkRectangle cursor = location(2);
    int wx = 0, wy = 0;
    // The cursor line's last pixel row: on the cursor's word, just above the line below.
    gtk_text_view_buffer_to_window_coords(text_view(), GTK_TEXT_WINDOW_WIDGET, cursor.x,
                                          cursor.y + cursor.height - 1, &wx, &wy);
    EXPECT_EQ(pointing.x, wx);
    EXPECT_EQ(pointing.y, wy) << "under the cursor";
    // Closed here so that no open menu is left when TearDown destroys the window.
    gtk_popover_popdown(GTK_POPOVER(popover));
}

TEST_F(Cursors, ARightClickKeepsASelectionItLandsInAndMovesTheCursorOtherwise) {
    start("alpha beta", 0, {});
    select(0, 5);
    auto [x, y] = point_at(2);
    editor::on_secondary_click(view_.get(), x, y);
    // The click at 2 is inside 0 to 5, so the selection keeps its direction too, with the insert
    // mark still at 0. The click at 8 falls outside and leaves an empty cursor there.
    EXPECT_EQ(carets(), (Carets{{0, 5}}));
    std::tie(x, y) = point_at(8);
    editor::on_secondary_click(view_.get(), x, y);
    EXPECT_EQ(carets(), (Carets{{8, 8}}));
}
