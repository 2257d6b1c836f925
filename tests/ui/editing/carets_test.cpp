// Extra carets and pasting in a window: the clipboard commands with their
// caret paths and the paste clean-up, and keys typed through the X server,
// which pin the order in which the view's key handlers see a key. The suite
// runs on a display of its own, where no other test's window takes the
// keyboard focus.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/editing/auto_close.h"
#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "editor/view/paste_cleanup.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/gtk_warnings.h"
#include "support/keys.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

// The zero width space is one character but three bytes in UTF-8. Buffer offsets count characters,
// so it takes up a single offset.
const std::string ZWSP = "\u200b";

// Gives each test an active window and the means to place the main cursor and extra carets by
// character offset. Keys sent through the X server reach whichever window has the focus, so the
// window must be active and the text widget focused before a test presses any.
class Carets : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
    }
    // Gives null if the file cannot be opened. Both ends of the selection are put at the cursor
    // offset, so nothing is selected, and the wait makes sure that keys sent next arrive in this
    // view.
    TessarinEditorView* open_focused(const std::string& name, std::string_view content, int cursor = 0) {
        TessarinEditorView* view = open_file(home_.work() / name, content);
        if (!view) return nullptr;
        place(view, cursor, cursor);
        gtk_widget_grab_focus(GTK_WIDGET(view));
        EXPECT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text_widget(view)); }));
        return view;
    }
    static GtkWidget* text_widget(TessarinEditorView* view) {
        return GTK_WIDGET(editor::view_state(view).text_view);
    }
    static void place(TessarinEditorView* view, int insert, int bound) {
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, bound);
        // The first position becomes the cursor and the second the fixed end of the selection.
        // place(view, 3, 0) therefore selects the first three characters with the cursor after
        // them.
        gtk_text_buffer_select_range(buffer, &a, &b);
    }
    static void add_caret(TessarinEditorView* view, int insert, int bound) {
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, bound);
        editor::add_caret(editor::caret_view(view).get(), &a, &b);
        // Adding through the caret view alone does not put the set of carets in order, so it is
        // normalized after each addition.
        editor::normalize_carets(view);
    }
    // The main cursor is not counted: a result of 3 means four cursors in all.
    static size_t extra_count(TessarinEditorView* view) {
        return editor::extra_carets(editor::caret_view(view).get()).size();
    }
    void activate(const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    }
    GdkClipboard* clipboard(TessarinEditorView* view) { return gtk_widget_get_clipboard(text_widget(view)); }
    // Waits until every clipboard read started before has been answered:
    // reads of one clipboard are answered in turn.
    void wait_for_reads(GdkClipboard* clipboard) {
        // Clipboard reads are asynchronous. Since they are answered in turn, the answer to this
        // extra read means that the pastes started before it have had theirs.
        bool done = false;
        editor::read_clipboard_text(clipboard, [&done](std::optional<std::string>) { done = true; });
        ASSERT_TRUE(test::run_until([&] { return done; }));
    }
    std::string status_message() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
    std::string cursors_field() {
        return gtk_label_get_text(ui::selection_label(ui::window_state(window_.get()).status_bar.get()));
    }
};

}  // namespace

TEST_F(Carets, PasteLeavesOutInvisibleCharactersAtTheStartsOfPastedLines) {
    struct Case {
        const char* what;
        const char* content;
        int cursor;
        std::string pasted;
        std::string expected;
        const char* message;
    } cases[] = {
        {"a word at a line start", "", 0, ZWSP + "word", "word",
         "Left out an invisible character from the start of a pasted line"},
        {"two lines at a line start", "", 0, ZWSP + "one\n" + ZWSP + "two", "one\ntwo",
         "Left out 2 invisible characters from the starts of pasted lines"},
        {"in the middle of a line", "ab", 1, ZWSP + "one\n" + ZWSP + "two", "a" + ZWSP + "one\ntwob",
         "Left out an invisible character from the start of a pasted line"},
        {"inside a word", "", 0, "wo" + ZWSP + "rd", "wo" + ZWSP + "rd", ""},
    };
    int n = 0;
    // The third case shows the rule: with the cursor after "a" in "ab", the first pasted line
    // continues an existing line and keeps its invisible character. The second pasted line starts
    // a line of its own and loses it, so one removal is reported out of two.
    for (const auto& c : cases) {
        TessarinEditorView* view = open_focused("p" + std::to_string(n++) + ".txt", c.content, c.cursor);
        ASSERT_TRUE(view) << c.what;
        // The message is emptied first because the last case expects none, and a message left from
        // an earlier round would hide a mistake there.
        ui::show_status_message(window_.get(), "");
        gdk_clipboard_set_text(clipboard(view), c.pasted.c_str());
        activate("paste");
        EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == c.expected; }))
            << c.what << ": " << editor::document_text(view);
        EXPECT_EQ(status_message(), c.message) << c.what;
        // The paste has to clear this flag when it is done. Left set, it would make text typed
        // later count as pasted.
        EXPECT_FALSE(editor::pasting(view)) << c.what;
    }
}

TEST_F(Carets, APasteWithoutTextInsertsNothingAndLeavesTheFlagClear) {
    TessarinEditorView* view = open_focused("a.txt", "");
    ASSERT_TRUE(view);
    GdkClipboard* board = clipboard(view);
    // One pixel of four bytes, red with full opacity. A texture puts content on the clipboard that
    // offers no text.
    std::unique_ptr<GBytes, base::GBytesDeleter> pixels(g_bytes_new_static("\xff\x00\x00\xff", 4));
    auto image = base::adopt_ref(gdk_memory_texture_new(1, 1, GDK_MEMORY_R8G8B8A8, pixels.get(), 4));
    // The two rounds cover both ways to have no text: a clipboard holding an image, and one
    // holding nothing.
    for (bool with_image : {true, false}) {
        if (with_image)
            gdk_clipboard_set_texture(board, image.get());
        else
            gdk_clipboard_set_content(board, nullptr);
        activate("paste");
        // The text widget's own paste (its key binding and menu) takes the same road.
        g_signal_emit_by_name(text_widget(view), "paste-clipboard");
        wait_for_reads(board);
        EXPECT_EQ(editor::document_text(view), "");
        EXPECT_FALSE(editor::pasting(view));
    }
    // Typed, not pasted: an invisible character at a line start stays.
    gtk_text_buffer_insert_interactive_at_cursor(editor::text_buffer(view), ZWSP.c_str(), -1, TRUE);
    EXPECT_EQ(editor::document_text(view), ZWSP);
}

TEST_F(Carets, AViewClosedDuringTheClipboardReadIsSkipped) {
    TessarinEditorView* view = open_focused("a.txt", "");
    ASSERT_TRUE(view);
    GdkClipboard* board = clipboard(view);
    gdk_clipboard_set_text(board, "text");
    // The weak reference tells when the view is really gone. A strong one would keep it alive, and
    // the paste would then find a living view.
    auto weak = base::WeakRef<TessarinEditorView>(view);
    activate("paste");
    activate("close-tab");
    ASSERT_TRUE(test::run_until([&] { return !weak.lock(); }));
    // The clipboard belongs to the display and outlives the view. Waiting here makes sure that the
    // answer to the paste arrives after the view has gone, which must pass without harm.
    wait_for_reads(board);
}

TEST_F(Carets, UndoRedoAndSelectAllDropTheExtraCarets) {
    TessarinEditorView* view = open_focused("a.txt", "one two three");
    ASSERT_TRUE(view);
    for (const char* action : {"undo", "redo", "select-all"}) {
        add_caret(view, 5, 5);
        ASSERT_EQ(extra_count(view), 1u);
        activate(action);
        EXPECT_EQ(extra_count(view), 0u) << action;
    }
    GtkTextIter start, end;
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(editor::text_buffer(view), &start, &end));
    // The selection checked here is from the last round, select-all. "one two three" has 3 + 1 + 3
    // + 1 + 5 = 13 characters.
    EXPECT_EQ(gtk_text_iter_get_offset(&end) - gtk_text_iter_get_offset(&start), 13);
}

TEST_F(Carets, ThreeCopiedSelectionsPasteIntoThreeCaretsAndCutTakesThem) {
    TessarinEditorView* view = open_focused("a.txt", "red green blue\n\n\n");
    ASSERT_TRUE(view);
    // The three selections are "red" at 0 to 3, "green" at 4 to 9 and "blue" at 10 to 14.
    place(view, 3, 0);
    add_caret(view, 9, 4);
    add_caret(view, 14, 10);
    activate("copy");
    // The extra carets are dropped after the copy, so the three pieces have to come from what the
    // copy kept and not from the carets in the view.
    activate("single-cursor");
    // Offsets 15, 16 and 17 are the three empty lines at the end. With as many carets as copied
    // pieces, each caret receives one piece, in order.
    place(view, 15, 15);
    add_caret(view, 16, 16);
    add_caret(view, 17, 17);
    activate("paste");
    EXPECT_TRUE(test::run_until([&] {
        return editor::document_text(view) == "red green blue\nred\ngreen\nblue";
    })) << editor::document_text(view);

    editor::clear_extra_carets(view);
    place(view, 3, 0);
    add_caret(view, 9, 4);
    activate("cut");
    // The two spaces that stood after "red" and "green" are left over in front of "blue".
    EXPECT_EQ(editor::document_text(view), "  blue\nred\ngreen\nblue");
    GtkTextBuffer* buffer = editor::text_buffer(view);
    gtk_text_buffer_undo(buffer);
    EXPECT_EQ(editor::document_text(view), "red green blue\nred\ngreen\nblue") << "one undo step";
}

// The view's key handlers in their order, with keys as a user types them.
TEST_F(Carets, AddNextOccurrenceThreeTimesThenTypingChangesEveryOccurrence) {
    TessarinEditorView* view = open_focused("a.txt", "cat dog cat bird cat fish cat", 1);
    ASSERT_TRUE(view);
    // With the cursor inside the first "cat", the first press selects that word and the next three
    // each add the following occurrence. Four presses therefore give three extra carets.
    ASSERT_TRUE(test::press_keys({"alt+j", "alt+j", "alt+j", "alt+j"}));
    ASSERT_TRUE(test::run_until([&] { return extra_count(view) == 3; }));
    EXPECT_TRUE(test::run_until([&] { return cursors_field() == "4 cursors"; })) << cursors_field();
    ASSERT_TRUE(test::type_keys("z"));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "z dog z bird z fish z"; }))
        << editor::document_text(view);
    // One undo restores all four words, and it also drops the extra carets, as the undo command
    // does.
    ASSERT_TRUE(test::press_keys({"ctrl+z"}));
    EXPECT_TRUE(test::run_until([&] {
        return editor::document_text(view) == "cat dog cat bird cat fish cat";
    })) << editor::document_text(view);
    EXPECT_EQ(extra_count(view), 0u);
}

TEST_F(Carets, TypedBracketsGoToEveryCaretBeforeAutoClosingSeesThem) {
    TessarinEditorView* view = open_focused("a.c", "a\nb\nc", 1);
    ASSERT_TRUE(view);
    // The offsets 1, 3 and 5 are the ends of the three lines. The bracket must reach all three
    // carets and be closed at each, not just at the main cursor.
    add_caret(view, 3, 3);
    add_caret(view, 5, 5);
    ASSERT_TRUE(test::press_keys({"parenleft"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "a()\nb()\nc()"; }))
        << editor::document_text(view);
    ASSERT_TRUE(test::press_keys({"Escape"}));
    EXPECT_TRUE(test::run_until([&] { return extra_count(view) == 0; }));
    // The letter lands between the brackets of the first line, which shows that the main cursor
    // stayed inside its pair and that Escape left no caret on the other lines.
    ASSERT_TRUE(test::press_keys({"x"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "a(x)\nb()\nc()"; }))
        << "one cursor again: " << editor::document_text(view);
}

// Typing at carets on many lines of a document taller than its view redraws
// it without a fault.
TEST_F(Carets, TypingAtManyCaretsDrawsTheViewCleanly) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "ab cd\n";
    TessarinEditorView* view = open_focused("many.txt", lines);
    ASSERT_TRUE(view);
    // The first drawing is over before the keys are pressed, so what follows is a redraw of a view
    // that is already laid out.
    ASSERT_TRUE(test::wait_for_paint(text_widget(view)));
    ASSERT_TRUE(test::press_keys(std::vector<std::string>(20, "shift+alt+Down")));
    ASSERT_TRUE(test::run_until([&] { return extra_count(view) == 20; }));
    ASSERT_TRUE(test::type_keys("hello"));
    ASSERT_TRUE(test::run_until([&] {
        const std::string text = editor::document_text(view);
        size_t count = 0;
        // Each caret stands before "ab" at the start of its line, so a typed "hello" shows as
        // "helloab". With 20 extra carets and the main cursor, 21 are expected.
        for (size_t at = text.find("helloab"); at != std::string::npos; at = text.find("helloab", at + 1))
            ++count;
        return count == 21;
    }));
    ASSERT_TRUE(test::wait_for_paint(text_widget(view)));
    EXPECT_EQ(test::take_gtk_warnings(), std::vector<std::string>{});
}

TEST_F(Carets, ShiftAltDownThroughAShortLineKeepsTheColumn) {
    // The cursor starts at column 5. The second line has just two characters, so its caret stops
    // at the end, but the third goes back to column 5 because the wanted column is remembered.
    TessarinEditorView* view = open_focused("a.txt", "abcdef\nab\nabcdef", 5);
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::press_keys({"shift+alt+Down", "shift+alt+Down"}));
    ASSERT_TRUE(test::run_until([&] { return extra_count(view) == 2; }));
    ASSERT_TRUE(test::type_keys("Z"));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "abcdeZf\nabZ\nabcdeZf"; }))
        << editor::document_text(view);
}

TEST_F(Carets, ShiftF10OpensTheTextMenuAndVimKeepsItsKeys) {
    TessarinEditorView* view = open_focused("a.txt", "alpha", 2);
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::press_keys({"shift+F10"}));
    // The menu is looked for among the text widget's direct children, and it must be visible,
    // since a menu that has been closed may remain there as a hidden child.
    auto menu_shown = [&] {
        for (GtkWidget* child = gtk_widget_get_first_child(text_widget(view)); child;
             child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child)) return true;
        return false;
    };
    EXPECT_TRUE(test::run_until(menu_shown));
    ASSERT_TRUE(test::press_keys({"Escape"}));
    ASSERT_TRUE(test::run_until([&] { return !menu_shown(); }));

    // In vim mode the carets' handler lets every key pass to vim.
    gtk_widget_grab_focus(GTK_WIDGET(view));
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text_widget(view)); }));
    g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                       g_variant_new_boolean(TRUE));
    add_caret(view, 4, 4);
    // The main cursor is at offset 2 and the extra caret at 4. In vim the key deletes the "p" at
    // the main cursor, giving "alha". Handled by the carets, it would have typed an "x" at both
    // places.
    ASSERT_TRUE(test::press_keys({"x"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "alha"; }))
        << "vim deleted at the main cursor: " << editor::document_text(view);
    g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                       g_variant_new_boolean(FALSE));
}

// An edit at many carets is handled while a frame is under way, as keys
// are, with the main cursor scrolled out of sight: the view's drawing in
// that frame must find its scrollbars laid out (a scroll or relayout left
// for the drawing moved them after layout, and GTK warned that it drew the
// scrollbar's trough without an allocation).
TEST_F(Carets, AnEditAtCaretsDuringAFrameLeavesTheScrollbarsLaidOut) {
    using Edit = void (*)(TessarinEditorView*);
    // The edits are plain function pointers, so they capture nothing and are handed the view when
    // the frame calls them.
    const struct {
        const char* name;
        Edit edit;
    } edits[] = {
        {"line break",
         [](TessarinEditorView* v) { editor::newline_at_carets(v, editor::caret_view(v).get()); }},
        {"typed character",
         [](TessarinEditorView* v) { editor::type_at_carets(v, editor::caret_view(v).get(), U'h'); }},
        {"deleted line break",
         [](TessarinEditorView* v) {
             editor::delete_at_carets(v, editor::caret_view(v).get(), false, false);
         }},
        {"pasted lines", [](TessarinEditorView* v) { editor::paste_text_at_carets(v, "one\ntwo\nthree"); }},
    };
    int opened = 0;
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        std::string lines;
        for (int i = 0; i < 200; ++i) lines += "ab cd\n";
        TessarinEditorView* view = open_focused("many" + std::to_string(opened++) + ".txt", lines);
        ASSERT_TRUE(view);
        for (int i = 1; i <= 20; ++i) add_caret(view, i * 6, i * 6);
        GtkAdjustment* vertical = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text_widget(view)));
        ASSERT_TRUE(test::wait_for_paint(text_widget(view)));
        // The adjustment limits the value to the upper bound less one page, so this scrolls to the
        // very end and leaves the cursors at the top out of sight.
        gtk_adjustment_set_value(vertical, gtk_adjustment_get_upper(vertical));
        ASSERT_TRUE(test::wait_for_paint(text_widget(view)));
        ASSERT_TRUE(test::wait_for_paint(text_widget(view)));
        // Warnings collected so far are thrown away, so the check at the end covers the edit and
        // the drawing after it.
        test::take_gtk_warnings();

        GdkFrameClock* clock = gtk_widget_get_frame_clock(text_widget(view));
        bool edited = false;
        bool painted = false;
        // A frame emits update before its layout and paint phases, so the edit happens while that
        // same frame still has to lay out and draw the view.
        const gulong update = base::connect<void(GdkFrameClock*)>(clock, "update", [&](GdkFrameClock*) {
            // The exchange lets the edit run once, even if more frames begin before the handler is
            // disconnected.
            if (std::exchange(edited, true)) return;
            e.edit(view);
        });
        const gulong after = base::connect<void(GdkFrameClock*)>(clock, "after-paint", [&](GdkFrameClock*) {
            // A frame that finishes before the edit does not count. The wait ends with a paint
            // that came after it.
            if (edited) painted = true;
        });
        // An idle frame clock emits nothing, so the update phase is requested explicitly, and the
        // queued draw makes sure that there is something to paint.
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
        gtk_widget_queue_draw(text_widget(view));
        const bool done = test::run_until([&] { return painted; });
        // Both handlers refer to local variables. They are disconnected before the assertion
        // below, which returns from the test on failure and would leave them with dangling
        // references.
        g_signal_handler_disconnect(clock, update);
        g_signal_handler_disconnect(clock, after);
        ASSERT_TRUE(done);
        ASSERT_TRUE(test::wait_for_paint(text_widget(view)));
        EXPECT_EQ(test::take_gtk_warnings(), std::vector<std::string>{});
    }
}
