/*
 * Drives a main window through its actions and checks that the status bar, and the window's
 * line-ending, encoding and indentation action states, report on the active view alone. The tests
 * add pages with new-file, spread them over two panes with split-horizontal and
 * move-to-other-pane, then edit or move the cursor in an active and an inactive view and compare
 * the labels. Where a test needs a particular view to be active, it calls on_view_activated
 * directly. Status messages are the exception: text from a background view is shown too.
 */
#include "ui/window/active_view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <atomic>
#include <memory>
#include <string>

#include "app/application.h"
#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/view_parts.h"
#include "editor/view/document.h"
#include "editor/git/git.h"
#include "editor/view/indent.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/apply_settings.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_builder.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// Opens a fresh window for each test. The helpers read the window at the moment of the call, so a
// test must act first and read afterwards.
class ActiveViewTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function only, so without this
        // check a window would be opened on an application that failed to start.
        if (HasFatalFailure()) return;
        window_ = base::adopt_ref(ui::open_new_window(gtk_app()));
    }

    ui::StatusBar* bar() { return ui::window_state(window_).status_bar; }
    std::string position() { return gtk_label_get_text(ui::position_label(bar())); }
    // Prints the state in GVariant text form without type annotations, so a string keeps its
    // single quotes: the state lf comes back as 'lf', and the expected values must carry the
    // quotes too.
    std::string state_of(const char* action) {
        base::GVariantPtr state(g_action_group_get_action_state(G_ACTION_GROUP(window_.get()), action));
        return base::take_string(g_variant_print(state.get(), FALSE));
    }

    // Keeps the window object alive during a test. The last test drops it on purpose so that the
    // window can be finalised.
    base::Ref<ui::MainWindow> window_;
};

// The offset counts characters from the start of the buffer, each newline being one. Placing the
// cursor moves the insertion point and the selection bound together, so an existing selection is
// lost.
void place_cursor(TessarinEditorView* view, int offset) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view));
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, offset);
    gtk_text_buffer_place_cursor(buffer, &at);
}

}  // namespace

TEST_F(ActiveViewTest, OnlyTheActiveViewMovesThePosition) {
    ui::TabView* tabs = ui::window_state(window_).tab_view;
    TessarinEditorView* first = ui::current_view(window_);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    TessarinEditorView* second = ui::current_view(window_);
    editor::set_text(first, "alpha\nbeta\ngamma\n");
    editor::set_text(second, "one\ntwo\nthree\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "split-horizontal", nullptr);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "move-to-other-pane", nullptr);
    ASSERT_EQ(gtk_notebook_get_n_pages(ui::second_notebook(tabs)), 1);
    // The first pane's page becomes the active view again.
    ui::on_view_activated(window_, first);
    place_cursor(first, 6);
    EXPECT_EQ(position(), "Ln 2, Col 1");

    // The second pane's view, even with the keyboard focus, leaves the bar alone.
    gtk_widget_grab_focus(GTK_WIDGET(second));
    place_cursor(second, 10);
    EXPECT_EQ(position(), "Ln 2, Col 1");
    // The edits above may have left a recount waiting. It has to finish first, or the check that
    // the second view's edit queues none would fail for the wrong reason.
    ASSERT_TRUE(test::run_until([&] { return !ui::counts_pending(bar()); }));
    editor::set_text(second, "changed");
    EXPECT_EQ(position(), "Ln 2, Col 1");
    EXPECT_FALSE(ui::counts_pending(bar()));
    // The counterpart to the check before it: the same kind of edit in the active view does queue
    // a recount, so the false result above means something.
    editor::set_text(first, "alpha\nbeta\ngamma\n");
    EXPECT_TRUE(ui::counts_pending(bar()));
    place_cursor(first, 6);

    // Once its page becomes current it is the active view and its moves count.
    ui::on_view_activated(window_, second);
    place_cursor(second, 3);
    EXPECT_EQ(position(), "Ln 1, Col 4");
    place_cursor(first, 12);
    EXPECT_EQ(position(), "Ln 1, Col 4");
}

TEST_F(ActiveViewTest, AfterAMoveAndAnUnsplitTheBarFollowsTheFirstPanesCurrentPage) {
    ui::TabView* tabs = ui::window_state(window_).tab_view;
    TessarinEditorView* first = ui::current_view(window_);
    editor::set_text(first, "alpha beta\ngamma\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    TessarinEditorView* moved = ui::current_view(window_);
    ASSERT_NE(moved, first);
    auto activate = [&](const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    };
    // Counts are updated later than the edit, so the label is read only after the pending recount
    // has run. The wait uses EXPECT because an ASSERT cannot be used in a lambda that returns a
    // value.
    auto counts = [&] {
        EXPECT_TRUE(test::run_until([&] { return !ui::counts_pending(bar()); }));
        return std::string(gtk_label_get_text(ui::counts_label(bar())));
    };

    activate("split-horizontal");
    activate("move-to-other-pane");
    ASSERT_EQ(ui::notebook_of(tabs, GTK_WIDGET(moved)), ui::second_notebook(tabs));
    EXPECT_EQ(ui::current_view(window_), first);
    EXPECT_TRUE(ui::is_active_view(window_, first));
    place_cursor(first, 12);
    EXPECT_EQ(position(), "Ln 2, Col 2");

    activate("unsplit");
    EXPECT_EQ(ui::current_view(window_), first);
    EXPECT_TRUE(ui::is_active_view(window_, first));
    // The moved page had the keyboard focus; it now sits behind the current one.
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_.get())), GTK_WIDGET(editor::view_state(first).text_view));
    place_cursor(first, 6);
    EXPECT_EQ(position(), "Ln 1, Col 7");
    test::type_at_end(first, "delta");
    // The text is now "alpha beta", "gamma" and "delta" on three lines: 10 + 5 + 5 = 20
    // characters, with the space counted and the two newlines left out.
    EXPECT_EQ(counts(), "4 words, 20 characters");
}

TEST_F(ActiveViewTest, IndentationOfTheCurrentPageReachesTheBarAfterAMoveAndAnUnsplit) {
    ui::TabView* tabs = ui::window_state(window_).tab_view;
    TessarinEditorView* first = ui::current_view(window_);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    TessarinEditorView* moved = ui::current_view(window_);
    // Gives the page that will be moved a width of its own, 2, so that the bar's "Spaces: 4" below
    // can only come from the other page.
    editor::indentation_inputs(moved).own_indent = editor::OwnIndentation{2, true};
    editor::apply_indentation(moved);
    for (const char* action : {"split-horizontal", "move-to-other-pane", "unsplit"})
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    ASSERT_EQ(ui::current_view(window_), first);
    GtkLabel* indentation = ui::indentation_label(bar());
    EXPECT_STREQ(gtk_label_get_text(indentation), "Spaces: 4");

    // A tab width saved by Preferences, then applied to the views.
    config::Settings settings = config::load_settings();
    settings.tab_width = 8;
    // No cursor move or page switch follows, so the label has to be refreshed by applying the
    // settings itself.
    ui::apply_settings_to_view(tabs, settings);
    EXPECT_EQ(gtk_source_view_get_tab_width(editor::view_state(first).text_view), 8u);
    EXPECT_STREQ(gtk_label_get_text(indentation), "Spaces: 8");
}

TEST_F(ActiveViewTest, ClosingTheSecondPanesLastPageHandsTheBarToTheFirstPane) {
    ui::TabView* tabs = ui::window_state(window_).tab_view;
    TessarinEditorView* first = ui::current_view(window_);
    editor::set_text(first, "one\ntwo\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    TessarinEditorView* second = ui::current_view(window_);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "split-horizontal", nullptr);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "move-to-other-pane", nullptr);
    // Its tab chosen again, the second pane's page is the active view.
    ui::on_view_activated(window_, second);
    ASSERT_TRUE(ui::is_active_view(window_, second));

    ui::close_view(tabs, GTK_WIDGET(second));
    EXPECT_TRUE(ui::is_active_view(window_, first));
    place_cursor(first, 5);
    EXPECT_EQ(position(), "Ln 2, Col 2");
}

TEST_F(ActiveViewTest, SelectedLinesShowForTheActiveView) {
    TessarinEditorView* view = ui::current_view(window_);
    editor::set_text(view, "a\nb\nc\nd\ne\nf\n");
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view));
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, 0);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, 9);
    // The insertion point goes to the end and the bound to the start. Offset 9 lies just after "e"
    // on the fifth line, before its newline, hence five lines.
    gtk_text_buffer_select_range(buffer, &end, &start);
    EXPECT_STREQ(gtk_label_get_text(ui::selection_label(bar())), "5 lines selected");
}

TEST_F(ActiveViewTest, StatusTextFromABackgroundViewIsShown) {
    TessarinEditorView* background = ui::current_view(window_);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    ASSERT_NE(ui::current_view(window_), background);
    // Calls the view's own hook, the path its status text takes to the window, while another page
    // is current.
    const editor::StatusHook& hook = editor::status_hook(background);
    ASSERT_TRUE(hook);
    hook("from the background");
    EXPECT_STREQ(gtk_label_get_text(ui::message_label(bar())), "from the background");
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(ui::message_label(bar()))));
}

TEST_F(ActiveViewTest, FormatStatesFollowTheActiveViewWithoutRunningHandlers) {
    TessarinEditorView* view = ui::current_view(window_);
    GtkSourceView* text = editor::text_widget(view);
    // One document format and the two action states it must produce, quoted as state_of returns
    // them.
    struct Case {
        text::TextFormat format;
        const char* line_ending;
        const char* encoding;
    };
    const Case cases[] = {
        {{text::Encoding::Utf8, text::LineEnding::Lf, false}, "'lf'", "'utf-8'"},
        {{text::Encoding::Utf8, text::LineEnding::Crlf, true}, "'crlf'", "'utf-8-bom'"},
        {{text::Encoding::Windows1252, text::LineEnding::Cr, false}, "'cr'", "'windows-1252'"},
        // No row of the table: the encoding's own name, lower-cased.
        {{text::Encoding::Utf16Le, text::LineEnding::Lf, false}, "'lf'", "'utf-16le'"},
        {{text::Encoding::ShiftJis, text::LineEnding::Lf, true}, "'lf'", "'shift_jis'"},
    };
    for (const Case& c : cases) {
        editor::document(view).text_format = c.format;
        // Writing the format field notifies nobody; the window learns of the change from this
        // signal.
        editor::document(view).settings_changed.emit();
        EXPECT_EQ(state_of("line-ending"), c.line_ending);
        EXPECT_EQ(state_of("encoding"), c.encoding);
    }
    // The status bar follows as well.
    EXPECT_STREQ(gtk_label_get_text(ui::line_ending_label(bar())), "LF");
    // The last case set the third format value to true, yet neither the name nor the state gains a
    // suffix, unlike UTF-8, which turns into utf-8-bom.
    EXPECT_STREQ(gtk_label_get_text(ui::encoding_field(bar())), "Shift_JIS");
    gtk_source_view_set_insert_spaces_instead_of_tabs(text, FALSE);
    gtk_source_view_set_tab_width(text, 8);
    // An indent width of -1 tells GtkSourceView to use the tab width, so the state must show the
    // resulting 8 and not -1.
    gtk_source_view_set_indent_width(text, -1);
    editor::document(view).settings_changed.emit();
    EXPECT_EQ(state_of("indent-style"), "'tabs'");
    EXPECT_EQ(state_of("indent-width"), "'8'");
    gtk_source_view_set_insert_spaces_instead_of_tabs(text, TRUE);
    gtk_source_view_set_indent_width(text, 2);

    // A view that is not the active one does not move the states.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    ASSERT_NE(ui::current_view(window_), view);
    // Taken from the new page, now active, so the comparison does not depend on what the default
    // width is.
    std::string before = state_of("indent-width");
    editor::document(view).settings_changed.emit();
    EXPECT_EQ(state_of("indent-width"), before);
    // Activation alone must read the view's indentation again; no settings_changed is emitted
    // after it.
    ui::on_view_activated(window_, view);
    EXPECT_EQ(state_of("indent-style"), "'spaces'");
    EXPECT_EQ(state_of("indent-width"), "'2'");
}

TEST_F(ActiveViewTest, HooksOutlivingTheirWindowDoNothing) {
    // The view and the tab view are held separately so that they outlive the window and their
    // signals can still be emitted.
    base::Ref<TessarinEditorView> view = base::take_ref(ui::current_view(window_));
    ui::TabView* tabs = ui::window_state(window_).tab_view;
    auto keep_tabs = base::take_ref(tabs);
    base::WeakRef<ui::MainWindow> weak(window_.get());
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    window_.reset();
    // Destroying the window and dropping the fixture's reference may not release it at once, so
    // the loop runs until the weak reference is empty. Emitting earlier would still find a living
    // window.
    ASSERT_TRUE(test::run_until([&] { return !weak.lock(); }));
    // Nothing is asserted from here on: the test passes if the emissions return without touching
    // the destroyed window.
    editor::document(view).cursor_moved.emit(1, 1);
    editor::report_status(view, "nobody listens");
    editor::document(view).settings_changed.emit();
}
