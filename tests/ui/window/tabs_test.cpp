/*
 * Drives the tab view through its free functions in `ui` and checks the result on the real GTK
 * widgets: notebooks, paned, labels and focus. Most tests share a fixture that puts a fresh tab
 * view in a presented window, adds editor views to it, then splits, moves, selects or closes them.
 * Page order in the notebooks and the order in which views were opened are checked apart, since
 * moving a page changes only the first. Work that GTK finishes later, such as layout, dialogs and
 * finalisation, is awaited by running the main loop until a condition holds. The last test uses a
 * full application window and real key presses instead.
 */
#include "ui/window/tabs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/gtk_warnings.h"
#include "support/home.h"
#include "support/keys.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Owns the window, which in turn keeps the tab view and its pages alive. `tabs_` and the view
// pointers the tests hold are plain borrowed pointers, so they are good only while the widget is
// still in the window.
class TabViewTest : public test::HomeTest {
protected:
    void SetUp() override {
        // This comes before any GTK call. Until the window is made, `window_` stays null, which is
        // why TearDown tests it.
        TESSARIN_REQUIRE_DISPLAY();
        window_ = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window_, 800, 600);
        tabs_ = ui::new_tab_view();
        gtk_window_set_child(window_, GTK_WIDGET(tabs_));
        // Presenting the window is what leads to a size being allocated and lets widgets take the
        // focus. The tests on divider positions and on focus depend on it.
        gtk_window_present(window_);
    }
    void TearDown() override {
        // Null when a test has destroyed the window itself and cleared the member, so the window
        // is not destroyed twice.
        if (window_) gtk_window_destroy(window_);
        // Runs what the destruction left queued on the main loop, so that it does not run in the
        // middle of the next test.
        test::drain_main_context();
    }

    // Adds a view with default settings and returns it borrowed. Without a path it stands for a
    // document that has no file yet. Each added page becomes the current one of the first
    // notebook, which many tests rely on when they then move or close "the current tab".
    TessarinEditorView* add(const std::string& title, std::optional<fs::path> path = std::nullopt) {
        TessarinEditorView* view = editor::new_editor_view(config::default_settings());
        ui::add_view(tabs_, title, view, std::move(path));
        return view;
    }

    static GtkTextBuffer* buffer_of(TessarinEditorView* view) {
        return gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view));
    }

    // Typing marks the buffer modified (gtk_text_buffer_set_text does not).
    static void type_into(TessarinEditorView* view, const char* text) {
        // The end is looked up on each call because an insertion makes iterators taken earlier
        // invalid.
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer_of(view), &end);
        gtk_text_buffer_insert(buffer_of(view), &end, text, -1);
    }

    static std::vector<GtkWidget*> pages(GtkNotebook* notebook) {
        std::vector<GtkWidget*> out;
        // A null notebook gives an empty list, so a comparison with the second pane's pages fails
        // plainly instead of crashing when there is no split.
        for (int i = 0; notebook && i < gtk_notebook_get_n_pages(notebook); ++i)
            out.push_back(gtk_notebook_get_nth_page(notebook, i));
        return out;
    }

    static GtkWidget* w(TessarinEditorView* view) { return GTK_WIDGET(view); }

    // The first widget of the view's tab that `is_it`, wherever the tab puts it.
    GtkWidget* tab_part(TessarinEditorView* view, bool (*is_it)(GtkWidget*)) {
        GtkNotebook* notebook = ui::notebook_of(tabs_, w(view));
        if (!notebook) return nullptr;
        // A depth-first walk with its own stack, starting at the tab's label widget. Nothing here
        // depends on how deep the tab nests its parts, only on their kind.
        std::vector<GtkWidget*> pending = {gtk_notebook_get_tab_label(notebook, w(view))};
        while (!pending.empty()) {
            GtkWidget* widget = pending.back();
            pending.pop_back();
            if (!widget) continue;
            if (is_it(widget)) return widget;
            // Children are pushed last to first, so the first child is on top of the stack and is
            // looked at next. With children A and B, B is pushed, then A, and A with all its
            // descendants is searched before B.
            for (GtkWidget* c = gtk_widget_get_last_child(widget); c; c = gtk_widget_get_prev_sibling(c))
                pending.push_back(c);
        }
        return nullptr;
    }
    GtkWidget* close_button(TessarinEditorView* view) {
        return tab_part(view, [](GtkWidget* widget) { return bool(GTK_IS_BUTTON(widget)); });
    }
    GtkWidget* unsaved_mark(TessarinEditorView* view) {
        return tab_part(view, [](GtkWidget* widget) {
            // The title is a label too, so the kind of widget is not enough: the mark is known by
            // its exact text, a space and a bullet. The walk ignores visibility, so it is found
            // while hidden as well.
            return GTK_IS_LABEL(widget) && std::string(gtk_label_get_text(GTK_LABEL(widget))) == " \u2022";
        });
    }

    GtkWindow* window_ = nullptr;
    ui::TabView* tabs_ = nullptr;
};

TEST_F(TabViewTest, StartsWithOneNotebookInsideAPaned) {
    GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(tabs_));
    EXPECT_EQ(child, GTK_WIDGET(ui::paned(tabs_)));
    // No sibling after the paned means it is the tab view's only child.
    EXPECT_EQ(gtk_widget_get_next_sibling(child), nullptr);
    EXPECT_EQ(gtk_paned_get_start_child(ui::paned(tabs_)), GTK_WIDGET(ui::first_notebook(tabs_)));
    EXPECT_EQ(gtk_paned_get_end_child(ui::paned(tabs_)), nullptr);
    EXPECT_EQ(ui::second_notebook(tabs_), nullptr);
    EXPECT_EQ(ui::current_view(tabs_), nullptr);
    EXPECT_EQ(ui::current_path(tabs_), std::nullopt);
}

TEST_F(TabViewTest, AddViewBuildsTheTabAndRunsTheHookBeforeTheViewJoinsTheOpeningOrder) {
    std::vector<TessarinEditorView*> switched;
    // A start value that is neither 0 nor 1: if the hook never ran, or ran after the view was
    // counted, the check for 0 below fails.
    size_t known_when_switched = 99;
    ui::set_page_switched_hook(tabs_, [&](TessarinEditorView* v) {
        switched.push_back(v);
        known_when_switched = ui::views(tabs_).size();
    });

    TessarinEditorView* view = add("notes.txt", fs::path("/tmp/notes.txt"));

    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0], view);
    // The hook sees no views although the page is already switched to. Code in a hook must
    // therefore work from the view it is given and not expect to find it in `views()`.
    EXPECT_EQ(known_when_switched, 0u);
    EXPECT_EQ(ui::current_view(tabs_), view);
    EXPECT_EQ(ui::current_path(tabs_), fs::path("/tmp/notes.txt"));
    EXPECT_EQ(ui::views(tabs_).size(), 1u);

    GtkNotebook* notebook = ui::first_notebook(tabs_);
    EXPECT_TRUE(gtk_notebook_get_tab_reorderable(notebook, w(view)));
    EXPECT_STREQ(gtk_notebook_get_menu_label_text(notebook, w(view)), "notes.txt");

    GtkLabel* title = ui::tab_label_of(tabs_, w(view));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(gtk_label_get_text(title), "notes.txt");
    EXPECT_STREQ(gtk_widget_get_tooltip_text(GTK_WIDGET(title)), "notes.txt");
    EXPECT_EQ(gtk_label_get_ellipsize(title), PANGO_ELLIPSIZE_END);
    GtkWidget* mark = unsaved_mark(view);
    ASSERT_TRUE(mark);
    // The mark exists from the start and is only hidden, so a change of the modified flag has to
    // toggle its visibility and not build it.
    EXPECT_FALSE(gtk_widget_get_visible(mark));
    GtkWidget* close = close_button(view);
    ASSERT_TRUE(close);
    EXPECT_TRUE(gtk_widget_has_css_class(close, "flat"));
    EXPECT_TRUE(gtk_widget_has_css_class(close, "circular"));
}

TEST_F(TabViewTest, UnsavedMarkFollowsTheModifiedFlag) {
    TessarinEditorView* view = add("a.txt");
    GtkWidget* mark = unsaved_mark(view);
    ASSERT_TRUE(mark);
    type_into(view, "changed");
    EXPECT_TRUE(gtk_widget_get_visible(mark));
    // Clears the flag without touching the text, which shows that the mark follows the flag and
    // not the content.
    gtk_text_buffer_set_modified(buffer_of(view), FALSE);
    EXPECT_FALSE(gtk_widget_get_visible(mark));
}

TEST_F(TabViewTest, TitlesAndPathsOfUntitledAndUnknownPages) {
    TessarinEditorView* untitled = add("Untitled");
    EXPECT_EQ(ui::path_of(tabs_, w(untitled)), std::nullopt);
    EXPECT_EQ(ui::current_path(tabs_), std::nullopt);
    EXPECT_EQ(ui::title_of(tabs_, w(untitled)), "Untitled");

    // A view that was never added to the tabs. Nothing else owns it, so the floating reference is
    // sunk into a real one and handed to the smart pointer, which releases it at the end of the
    // test.
    auto stranger = base::adopt_ref(g_object_ref_sink(editor::new_editor_view(config::default_settings())));
    EXPECT_EQ(ui::tab_label_of(tabs_, w(stranger.get())), nullptr);
    // An unknown page has no label to read a title from, yet asking for its title gives a usable
    // text instead of an empty one.
    EXPECT_EQ(ui::title_of(tabs_, w(stranger.get())), "Untitled");
    EXPECT_EQ(ui::notebook_of(tabs_, w(stranger.get())), nullptr);
}

TEST_F(TabViewTest, NextAndPreviousTabWrapAndDoNothingWhenEmpty) {
    GtkNotebook* notebook = ui::first_notebook(tabs_);
    ui::select_next_tab(tabs_);
    ui::select_previous_tab(tabs_);
    // GTK reports -1 as the current page of a notebook without pages, so both calls above must
    // have left it alone.
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), -1);

    add("one");
    add("two");
    add("three");
    // The newest tab is selected, at index 2 of three. Next then wraps to 0, previous wraps back
    // to 2, and a second previous takes the plain step to 1.
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 2);
    ui::select_next_tab(tabs_);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 0);
    ui::select_previous_tab(tabs_);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 2);
    ui::select_previous_tab(tabs_);
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 1);
}

TEST_F(TabViewTest, SplitTwiceOnlyChangesTheOrientationAndUnsplitKeepsPageOrder) {
    TessarinEditorView* a = add("A");
    TessarinEditorView* b = add("B");
    TessarinEditorView* c = add("C");
    TessarinEditorView* d = add("D");
    // The paned has width 0 until its first layout. Splitting earlier would make half the width 0
    // and the check of the divider meaningless.
    test::run_until([&] { return gtk_widget_get_width(GTK_WIDGET(ui::paned(tabs_))) > 0; });

    const int width = gtk_widget_get_width(GTK_WIDGET(ui::paned(tabs_)));
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    GtkNotebook* second = ui::second_notebook(tabs_);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gtk_paned_get_end_child(ui::paned(tabs_)), GTK_WIDGET(second));
    EXPECT_EQ(gtk_notebook_get_n_pages(second), 0);
    EXPECT_EQ(gtk_paned_get_position(ui::paned(tabs_)), width / 2);

    // Any position other than the middle would do. If the second split placed the divider anew,
    // 123 would be lost.
    gtk_paned_set_position(ui::paned(tabs_), 123);
    ui::split_tab_view(tabs_, GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(ui::second_notebook(tabs_), second);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(ui::paned(tabs_))), GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(gtk_paned_get_position(ui::paned(tabs_)), 123);

    // C then D to the second pane: each time the first pane's current page moves.
    gtk_notebook_set_current_page(ui::first_notebook(tabs_), 2);
    ui::move_to_other_pane(tabs_);
    // With C gone, D has slid from index 3 to index 2, so the same index now picks D. It is set
    // again so that the test does not depend on which page GTK selects after a removal.
    gtk_notebook_set_current_page(ui::first_notebook(tabs_), 2);
    ui::move_to_other_pane(tabs_);
    EXPECT_EQ(pages(ui::first_notebook(tabs_)), (std::vector<GtkWidget*>{w(a), w(b)}));
    EXPECT_EQ(pages(second), (std::vector<GtkWidget*>{w(c), w(d)}));
    // The page that was moved last is the current one of the pane it went to.
    EXPECT_EQ(gtk_notebook_get_current_page(second), 1);
    EXPECT_EQ(ui::title_of(tabs_, w(d)), "D");

    ui::unsplit_tab_view(tabs_);
    EXPECT_EQ(ui::second_notebook(tabs_), nullptr);
    EXPECT_EQ(gtk_paned_get_end_child(ui::paned(tabs_)), nullptr);
    EXPECT_EQ(pages(ui::first_notebook(tabs_)), (std::vector<GtkWidget*>{w(a), w(b), w(c), w(d)}));
    EXPECT_EQ(ui::title_of(tabs_, w(c)), "C");
    // Opening order is not page order's business.
    auto order = ui::views(tabs_);
    ASSERT_EQ(order.size(), 4u);
    // C is still third in opening order after going to the second pane and back. Here the pages
    // are in the same order again, so this checks that the moves neither dropped nor added an
    // entry.
    EXPECT_EQ(order[2].get(), c);
}

TEST_F(TabViewTest, StackedSplitPutsTheDividerHalfwayDown) {
    add("A");
    // As with the width, the height is 0 before the first layout and half of it would say nothing.
    test::run_until([&] { return gtk_widget_get_height(GTK_WIDGET(ui::paned(tabs_))) > 0; });
    const int height = gtk_widget_get_height(GTK_WIDGET(ui::paned(tabs_)));
    ui::split_tab_view(tabs_, GTK_ORIENTATION_VERTICAL);
    EXPECT_EQ(gtk_paned_get_position(ui::paned(tabs_)), height / 2);
}

TEST_F(TabViewTest, WithFocusInTheSecondPaneTheQueriesAndCommandsStillUseTheFirst) {
    TessarinEditorView* a = add("A");
    TessarinEditorView* b = add("B");
    add("C");
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    ui::move_to_other_pane(tabs_);  // C, focused in the second pane
    GtkNotebook* first = ui::first_notebook(tabs_);

    // C has left and B, the last page remaining in the first pane, is current there. Focus is in
    // the other pane, but the query does not follow it.
    EXPECT_EQ(ui::current_view(tabs_), b);
    // The first pane holds A and B only. Next wraps from B at index 1 to A at index 0, and
    // previous wraps back to B; counting C in would give another result.
    ui::select_next_tab(tabs_);
    EXPECT_EQ(ui::current_view(tabs_), a);
    ui::select_previous_tab(tabs_);
    EXPECT_EQ(ui::current_view(tabs_), b);
    // Closes B although C has the focus. B is unmodified, so the tab goes without a question and
    // can be checked on the next line.
    ui::close_current_tab(tabs_);
    EXPECT_EQ(pages(first), (std::vector<GtkWidget*>{w(a)}));
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::second_notebook(tabs_)), 1);
}

TEST_F(TabViewTest, FocusOtherPaneTwiceReturnsToWhereItStarted) {
    TessarinEditorView* a = add("A");
    TessarinEditorView* b = add("B");
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    ui::move_to_other_pane(tabs_);  // B into the second pane, with the focus
    GtkWidget* text_a = GTK_WIDGET(editor::view_state(a).text_view);
    GtkWidget* text_b = GTK_WIDGET(editor::view_state(b).text_view);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_)), text_b);

    ui::focus_other_pane(tabs_);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_)), text_a);
    ui::focus_other_pane(tabs_);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_)), text_b);
}

TEST_F(TabViewTest, PaneCommandsNeedASplitAndNoFocusMode) {
    TessarinEditorView* a = add("A");
    // There is no second pane yet, so both commands have nowhere to go and A must stay where it
    // is.
    ui::move_to_other_pane(tabs_);
    ui::focus_other_pane(tabs_);
    EXPECT_EQ(ui::notebook_of(tabs_, w(a)), ui::first_notebook(tabs_));

    // Focus mode is turned on before the split on purpose: the second pane is created at once but
    // must start hidden, and a move into a pane nobody can see is refused.
    ui::set_focus_mode(tabs_, true);
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    GtkNotebook* second = ui::second_notebook(tabs_);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(second)));
    EXPECT_FALSE(gtk_notebook_get_show_tabs(ui::first_notebook(tabs_)));
    EXPECT_FALSE(gtk_notebook_get_show_tabs(second));
    ui::move_to_other_pane(tabs_);
    EXPECT_EQ(ui::notebook_of(tabs_, w(a)), ui::first_notebook(tabs_));

    ui::set_focus_mode(tabs_, false);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(second)));
    EXPECT_TRUE(gtk_notebook_get_show_tabs(ui::first_notebook(tabs_)));
    EXPECT_FALSE(gtk_notebook_get_show_tabs(second)) << "an empty pane has no tab strip";
}

TEST_F(TabViewTest, DocumentsListFilesOfTheFirstPaneFirstAndSkipUntitledViews) {
    // Opened first but moved to the second pane below, so opening order and pane order disagree:
    // by opening order b.txt would lead, by pane a.txt does. The untitled view must appear in
    // neither place.
    TessarinEditorView* in_second = add("b.txt", fs::path("/w/b.txt"));
    add("Untitled");
    TessarinEditorView* in_first = add("a.txt", fs::path("/w/a.txt"));
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    gtk_notebook_set_current_page(ui::first_notebook(tabs_), 0);
    ui::move_to_other_pane(tabs_);

    auto docs = ui::documents(tabs_);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].path, fs::path("/w/a.txt"));
    EXPECT_EQ(docs[0].view.get(), in_first);
    EXPECT_EQ(docs[1].path, fs::path("/w/b.txt"));
    EXPECT_EQ(docs[1].view.get(), in_second);
}

TEST_F(TabViewTest, ViewForPathAndFindOpenViewFindAFileByItsIdentityWhateverThePath) {
    const fs::path folder = home_.work();
    fs::create_directories(folder);
    test::write_file(folder / "real.txt", "x");
    fs::create_symlink(folder / "real.txt", folder / "link.txt");
    TessarinEditorView* view = add("real.txt", folder / "real.txt");

    const std::string base = folder.string();
    // Three spellings of one file: a doubled slash, a dot component and a trailing slash. The last
    // is the odd one, since the system itself refuses a regular file named with a slash at its
    // end.
    for (const std::string& form : {base + "//real.txt", base + "/./real.txt", base + "/real.txt/"}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(ui::view_for_path(tabs_, form), view);
        EXPECT_EQ(ui::find_open_view(tabs_, form), view);
    }
    // A link names the same file: one tab, never a second buffer of it.
    EXPECT_EQ(ui::view_for_path(tabs_, folder / "link.txt"), view);
    EXPECT_EQ(ui::find_open_view(tabs_, folder / "link.txt"), view);
    EXPECT_EQ(ui::find_open_view(tabs_, folder / "other.txt"), nullptr);
}

TEST_F(TabViewTest, ReplaceableBlankViewOnlyWhileTheOneViewIsUntouched) {
    EXPECT_EQ(ui::replaceable_blank_view(tabs_), nullptr);
    TessarinEditorView* blank = add("Untitled");
    EXPECT_EQ(ui::replaceable_blank_view(tabs_), blank);

    // Each case changes one thing about a blank view that has just been accepted, so a failure
    // names the condition that was missed.
    struct Case {
        const char* name;
        std::function<void(TessarinEditorView*)> touch;
    };
    const std::vector<Case> cases = {
        {"modified", [](TessarinEditorView* v) { gtk_text_buffer_set_modified(buffer_of(v), TRUE); }},
        {"has text",
         [](TessarinEditorView* v) {
             gtk_text_buffer_set_text(buffer_of(v), "x", -1);
             // With the flag cleared, the text is the only thing that tells this view from a blank
             // one.
             gtk_text_buffer_set_modified(buffer_of(v), FALSE);
         }},
        {"has a path", [this](TessarinEditorView* v) { ui::set_path_of(tabs_, v, "/w/x.txt"); }},
        {"second view", [this](TessarinEditorView*) { add("Untitled 2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tab view for each case.
        gtk_window_set_child(window_, nullptr);
        // The touches above read `tabs_` through the fixture when they are called, so they act on
        // the new tab view and not on the one current when the list was made.
        tabs_ = ui::new_tab_view();
        gtk_window_set_child(window_, GTK_WIDGET(tabs_));
        TessarinEditorView* view = add("Untitled");
        ASSERT_EQ(ui::replaceable_blank_view(tabs_), view);
        c.touch(view);
        EXPECT_EQ(ui::replaceable_blank_view(tabs_), nullptr);
    }
}

TEST_F(TabViewTest, RemoveViewFromTheSecondPaneForgetsItAndDeletesItsDraft) {
    TessarinEditorView* a = add("a.txt", fs::path("/w/a.txt"));
    TessarinEditorView* b = add("b.txt", fs::path("/w/b.txt"));
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    ui::move_to_other_pane(tabs_);
    ASSERT_EQ(ui::notebook_of(tabs_, w(b)), ui::second_notebook(tabs_));

    // As every view gets them in a window: its draft goes as its document closes.
    editor::attach_drafts(b);
    // Gives the view a draft under a known id, and a file is written for it by hand, so that
    // closing has something to delete without waiting for a draft to be saved.
    editor::document(b).draft_id = "draft-b";
    const fs::path draft = *editor::draft_path("draft-b");
    test::write_file(draft, "{}");

    // Taken while the view is surely alive. Once it is removed, `b` may point to freed memory and
    // only the weak reference may be asked about it.
    base::WeakRef<TessarinEditorView> gone(b);
    ui::remove_view(tabs_, w(b));
    EXPECT_FALSE(fs::exists(draft));
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::second_notebook(tabs_)), 0);
    EXPECT_EQ(ui::view_for_path(tabs_, "/w/b.txt"), nullptr);
    auto left = ui::views(tabs_);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].get(), a);
    left.clear();
    // Pending idle work may hold the view briefly; on a loaded machine that
    // takes longer than one frame.
    EXPECT_TRUE(test::run_until([&] { return !gone.lock(); })) << "a closed view is finalised";
}

TEST_F(TabViewTest, ModifiedViewsInOpeningOrder) {
    TessarinEditorView* a = add("a");
    add("b");
    TessarinEditorView* c = add("c");
    // C is changed before A, so a list ordered by time of change would come out the other way
    // round.
    type_into(c, "c");
    type_into(a, "a");
    auto modified = ui::modified_views(tabs_);
    ASSERT_EQ(modified.size(), 2u);
    EXPECT_EQ(modified[0].get(), a);
    EXPECT_EQ(modified[1].get(), c);
}

TEST_F(TabViewTest, FocusTabForPathSelectsThePageInItsOwnNotebook) {
    add("a.txt", fs::path("/w/a.txt"));
    TessarinEditorView* b = add("b.txt", fs::path("/w/b.txt"));
    add("c.txt", fs::path("/w/c.txt"));
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    gtk_notebook_set_current_page(ui::first_notebook(tabs_), 1);
    ui::move_to_other_pane(tabs_);  // b
    ui::move_to_other_pane(tabs_);  // the first pane's current page after b left
    GtkNotebook* second = ui::second_notebook(tabs_);
    // Selects the page beside b, which arrived first and sits at index 0. Otherwise b might be
    // current already and the call under test would have nothing to change.
    gtk_notebook_set_current_page(second, 1);
    const int first_current = gtk_notebook_get_current_page(ui::first_notebook(tabs_));

    ui::focus_tab_for_path(tabs_, "/w/b.txt");
    EXPECT_EQ(gtk_notebook_get_nth_page(second, gtk_notebook_get_current_page(second)), w(b));
    // The first pane keeps its own current page: selecting a tab in one notebook must not disturb
    // the other.
    EXPECT_EQ(gtk_notebook_get_current_page(ui::first_notebook(tabs_)), first_current);
    ui::focus_tab_for_path(tabs_, "/w/none.txt");
}

TEST_F(TabViewTest, CloseViewClosesAnUnmodifiedTabAtOnceAndAsksForAModifiedOne) {
    TessarinEditorView* clean = add("clean");
    TessarinEditorView* dirty = add("dirty");
    ui::close_view(tabs_, w(clean));
    EXPECT_EQ(ui::notebook_of(tabs_, w(dirty)), ui::first_notebook(tabs_));
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::first_notebook(tabs_)), 1);

    type_into(dirty, "keep me");
    // The alert is not handed back by the close calls, so it is looked for among all toplevel
    // windows. Hidden dialogs are passed over, as an earlier alert may still be listed after it
    // was answered.
    auto find_alert = [] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // The list model gives a new reference for each item, and it is released at the end of
            // each round. The returned dialog is therefore borrowed and must be looked up again
            // after it has been answered.
            auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
            if (GTK_IS_MESSAGE_DIALOG(item.get()) && gtk_widget_get_visible(GTK_WIDGET(item.get())))
                return GTK_DIALOG(item.get());
        }
        return static_cast<GtkDialog*>(nullptr);
    };

    // Cancel keeps the tab.
    ui::close_current_tab(tabs_);
    GtkDialog* alert = find_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(alert)), window_);
    gchar* text = nullptr;
    // Reading a string property gives a copy that the caller must free, so it is passed on to be
    // taken over.
    g_object_get(alert, "text", &text, nullptr);
    EXPECT_EQ(base::take_string(text), "Save changes to \u201cdirty\u201d before closing?");
    // Response 0 is Cancel and 1, used further down, is Close Without Saving. The numbers must
    // match the buttons of the alert.
    gtk_dialog_response(alert, 0);
    test::drain_main_context();
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::first_notebook(tabs_)), 1);

    // Closing the alert counts as Cancel too.
    ui::close_current_tab(tabs_);
    ASSERT_TRUE(test::run_until([&] { return find_alert() != nullptr; }));
    gtk_window_close(GTK_WINDOW(find_alert()));
    test::drain_main_context();
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::first_notebook(tabs_)), 1);

    // Close Without Saving drops it.
    ui::close_current_tab(tabs_);
    ASSERT_TRUE(test::run_until([&] { return find_alert() != nullptr; }));
    gtk_dialog_response(find_alert(), 1);
    EXPECT_TRUE(test::run_until([&] { return gtk_notebook_get_n_pages(ui::first_notebook(tabs_)) == 0; }));
}

TEST_F(TabViewTest, TabCloseButtonClosesItsOwnTab) {
    TessarinEditorView* a = add("a");
    add("b");
    GtkWidget* close = close_button(a);
    ASSERT_TRUE(close);
    base::WeakRef<TessarinEditorView> weak(a);
    // The button belongs to a, while b, added later, is the current tab. Closing the current tab
    // instead would leave the weak reference alive.
    g_signal_emit_by_name(close, "clicked");
    // Checked without running the main loop: no reference to the view may outlast the click.
    // Neither `a` nor `close` may be used from here on.
    EXPECT_FALSE(weak.lock());
    EXPECT_EQ(gtk_notebook_get_n_pages(ui::first_notebook(tabs_)), 1);
    EXPECT_EQ(ui::views(tabs_).size(), 1u);
}

TEST_F(TabViewTest, ClosedWindowFinalisesTheTabViewAndItsViews) {
    add("a");
    add("b");
    ui::split_tab_view(tabs_, GTK_ORIENTATION_HORIZONTAL);
    ui::move_to_other_pane(tabs_);
    // An installed hook is part of the case: keeping it must not keep the tab view alive.
    ui::set_page_switched_hook(tabs_, [](TessarinEditorView*) {});
    base::WeakRef<ui::TabView> tabs(tabs_);
    base::WeakRef<TessarinEditorView> view(ui::current_view(tabs_));
    // The member is cleared as the window is destroyed, so TearDown leaves it alone. From here
    // `tabs_` dangles and only the weak references are used.
    gtk_window_destroy(std::exchange(window_, nullptr));
    EXPECT_TRUE(test::run_until([&] { return !tabs.lock() && !view.lock(); }));
}

// Titles measured as their first 50 characters (not bytes) and an ellipsis.
TEST_F(TabViewTest, FitTabLabelMeasuresAtMostFiftyCharacters) {
    // Measures with a layout made from the label itself, so font and scale are the same as on
    // screen and the widths can be compared to the pixel.
    auto expected_width = [](GtkWidget* label, const std::string& text) {
        auto layout = base::adopt_ref(gtk_widget_create_pango_layout(label, text.c_str()));
        int width = 0;
        pango_layout_get_pixel_size(layout.get(), &width, nullptr);
        return width;
    };
    std::string fifty;
    // Fifty characters are 100 bytes here. A cut at 50 bytes would keep only 25 of them and give a
    // clearly smaller width.
    for (int i = 0; i < 50; ++i) fifty += "\u00e9";  // two bytes each
    struct Case {
        std::string title;
        std::string measured;
    };
    const std::vector<Case> cases = {
        {fifty, fifty},
        {fifty + "x", fifty + "\u2026"},
        {"short.txt", "short.txt"},
    };
    TessarinEditorView* view = add("first");
    GtkLabel* label = ui::tab_label_of(tabs_, w(view));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Changing the text re-fits through "notify::label".
        gtk_label_set_text(label, c.title.c_str());
        int width = 0;
        // The fitted width is read from the size request, which holds at once and needs no layout
        // pass.
        gtk_widget_get_size_request(GTK_WIDGET(label), &width, nullptr);
        EXPECT_EQ(width, expected_width(GTK_WIDGET(label), c.measured));
    }
}

// Closing the last tab leaves an empty notebook on screen: it is drawn
// without a fault, and the next document brings the tab strip back.
class LastTabTest : public test::WindowTest {};

TEST_F(LastTabTest, ClosingTheLastTabDrawsAnEmptyNotebookCleanly) {
    // Key presses go to the active window, so without this Ctrl+W below might reach nothing.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    GtkNotebook* notebook = ui::first_notebook(tabs_);
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 1);
    // Waits until the notebook has been drawn with its tab, so that the paint awaited after
    // closing is the one of the empty notebook.
    ASSERT_TRUE(test::wait_for_paint(GTK_WIDGET(notebook)));
    ASSERT_TRUE(test::press_keys({"ctrl+w"}));
    ASSERT_TRUE(test::run_until([&] { return gtk_notebook_get_n_pages(notebook) == 0; }));
    ASSERT_TRUE(test::wait_for_paint(GTK_WIDGET(notebook)));
    // Read only after the empty notebook was painted, since a complaint from GTK about drawing it
    // would appear no earlier.
    EXPECT_EQ(test::take_gtk_warnings(), std::vector<std::string>{});

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    ASSERT_TRUE(test::run_until([&] { return gtk_notebook_get_n_pages(notebook) == 1; }));
    EXPECT_TRUE(gtk_notebook_get_show_tabs(notebook));
}

}  // namespace
