/*
 * Each test builds real main windows on the fixture's GTK application, then compares the widgets
 * and models kept in the window's MainWindowState with what GTK itself reports. Settings written
 * to the test home shape a window only if they are there before open() runs, so the tests that
 * need them write the file first. Changes go in through GActions, through ui:: calls or by closing
 * windows. Results that depend on the main loop, such as focus, a new toplevel or finalization,
 * are polled with run_until; the others are checked straight after the call.
 */
#include "ui/window/main_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "config/settings.h"
#include "ui/git/git_status.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "support/manual_clock.h"
#include "ui/markup/preview.h"
#include "ui/search/document_search.h"
#include "ui/window/document_bars.h"
#include "ui/updates/update_banner.h"
#include "ui/window/services.h"
#include "ui/window/window_builder.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

using MainWindowTest = test::AppTest;

}  // namespace

TEST_F(MainWindowTest, BuildsTheWholeTreeWithOneUntitledDocument) {
    auto window = open();
    ui::MainWindowState& state = ui::window_state(window);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(window.get()), "TessarinMainWindow");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window.get())), "Tessarin");
    EXPECT_EQ(gtk_window_get_titlebar(GTK_WINDOW(window.get())), state.header_bar.get());
    EXPECT_EQ(gtk_window_get_application(GTK_WINDOW(window.get())), gtk_app());
    // The checks below dereference these widgets, so a missing one has to end the test here
    // instead of crashing it.
    ASSERT_TRUE(state.menu_bar && state.status_bar && state.sidebar && state.terminal_panel &&
                ui::search_bar_of(window.get()));
    // The find bar sits among the document bars, above the tabs.
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(ui::search_bar_of(window.get()))),
              GTK_WIDGET(ui::document_bars_of(window.get())));
    EXPECT_TRUE(gtk_widget_is_ancestor(state.menu_bar, GTK_WIDGET(window.get())));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(state.sidebar.get())));
    // The terminal panel, like the update banner below, is built with the window and starts
    // hidden, so showing it later is only a change of visibility.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(state.terminal_panel.get())));
    ASSERT_TRUE(ui::update_banner(GTK_WINDOW(window.get())));
    EXPECT_FALSE(gtk_widget_get_visible(ui::update_banner(GTK_WINDOW(window.get()))->bar));
    EXPECT_EQ(gtk_paned_get_start_child(state.main_paned), GTK_WIDGET(state.sidebar.get()));
    // Every command of the main menu reaches an action of the window or the
    // application.
    std::vector<ui::MenuCommand> commands;
    ui::collect_menu_commands(G_MENU_MODEL(state.main_menu.get()), "", commands);
    EXPECT_FALSE(commands.empty());
    for (const auto& command : commands) {
        const std::string& action = command.action;
        // The prefix picks the action map: "app." actions live on the application, "win." actions
        // on the window.
        GActionGroup* group =
            action.starts_with("app.") ? G_ACTION_GROUP(gtk_app()) : G_ACTION_GROUP(window.get());
        EXPECT_TRUE(action.starts_with("app.") || action.starts_with("win.")) << action;
        // Both prefixes are four characters long and the groups store bare names, so substr(4)
        // turns "win.new-file" into "new-file" before the lookup.
        EXPECT_TRUE(g_action_group_has_action(group, action.substr(4).c_str()))
            << command.name << ": " << action;
    }

    auto views = ui::views(state.tab_view);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(ui::current_view(window), views[0].get());
    EXPECT_EQ(ui::title_of(state.tab_view, GTK_WIDGET(views[0].get())), "Untitled");
    // The page-switched hook made it the active view.
    EXPECT_EQ(state.active_view.lock().get(), views[0].get());

    // win.new-file adds "Untitled 2".
    g_action_group_activate_action(G_ACTION_GROUP(window.get()), "new-file", nullptr);
    // The vector fetched earlier still holds one view, so the list is read again after the action.
    // There is no wait: the page has to exist once the activation returns.
    views = ui::views(state.tab_view);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(ui::title_of(state.tab_view, GTK_WIDGET(views[1].get())), "Untitled 2");
}

// Typing right after the window opens, or after New, must reach the text.
TEST_F(MainWindowTest, KeyboardFocusGoesToTheNewDocumentsText) {
    auto window = open();
    // Looks up the current view on every poll, so the same check follows the focus from one
    // document to the next. It is false while there is no current view.
    auto focused_text = [&] {
        TessarinEditorView* view = ui::current_view(window.get());
        return view &&
               gtk_root_get_focus(GTK_ROOT(window.get())) == GTK_WIDGET(editor::view_state(view).text_view);
    };
    EXPECT_TRUE(test::run_until(focused_text));
    ui::new_document(window.get());
    // The first document already has the focus, so focused_text alone could pass before the new
    // page arrives; the count of 2 rules that out.
    EXPECT_TRUE(test::run_until(
        [&] { return ui::views(ui::window_state(window).tab_view.get()).size() == 2 && focused_text(); }));
    const auto file = home_.home() / "typed.txt";
    test::write_file(file, "text\n");
    ui::open_path(window.get(), file);
    // Opening a file adds a page beside the two untitled documents, giving 3, and does not take
    // the place of an empty one.
    ASSERT_EQ(ui::views(ui::window_state(window).tab_view.get()).size(), 3u);
    EXPECT_TRUE(test::run_until(focused_text));
}

TEST_F(MainWindowTest, PreferencesOpensForTheActiveWindow) {
    auto window = open();
    // The action carries no window, so the application needs an active one before it is activated;
    // the dialog is later expected to be transient for it.
    ASSERT_TRUE(test::run_until([&] { return gtk_application_get_active_window(gtk_app()) != nullptr; }));
    g_action_group_activate_action(G_ACTION_GROUP(gtk_app()), "preferences", nullptr);
    GtkWindow* preferences = nullptr;
    ASSERT_TRUE(test::run_until([&] {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // g_list_model_get_item returns a new reference, which adopt_ref releases on each
            // pass. The raw pointer kept in preferences stays valid because GTK holds a toplevel
            // until it is destroyed.
            auto w = base::adopt_ref(GTK_WINDOW(g_list_model_get_item(toplevels, i)));
            // g_strcmp0 accepts a null title, which an untitled toplevel can have.
            if (g_strcmp0(gtk_window_get_title(w.get()), "Preferences") == 0) preferences = w.get();
        }
        return preferences != nullptr;
    }));
    EXPECT_EQ(gtk_window_get_transient_for(preferences), GTK_WINDOW(window.get()));
    gtk_window_destroy(preferences);
}

TEST_F(MainWindowTest, SettingsShapeTheWindow) {
    test::write_file(home_.config_dir() / "settings.toml",
                     "show_header_bar = false\nsidebar_visible = false\nsidebar_on_right = true\n"
                     "terminal_visible = true\npreview_width = -5\n");
    auto window = open();
    ui::MainWindowState& state = ui::window_state(window);
    EXPECT_EQ(gtk_window_get_titlebar(GTK_WINDOW(window.get())), nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(state.sidebar.get())));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(state.terminal_panel.get())));
    EXPECT_EQ(gtk_paned_get_end_child(state.main_paned), GTK_WIDGET(state.sidebar.get()));
    // Of the two sidebar toggles only the one for the sidebar's side shows: first for the left,
    // second for the right.
    EXPECT_FALSE(gtk_widget_get_visible(state.sidebar_toggles.first));
    EXPECT_TRUE(gtk_widget_get_visible(state.sidebar_toggles.second));
    // The negative width in the settings, -5, comes out as 0.
    EXPECT_EQ(ui::preview_width(window), 0);

    ui::set_header_bar_visible(window, true);
    EXPECT_EQ(gtk_window_get_titlebar(GTK_WINDOW(window.get())), state.header_bar.get());
}

TEST_F(MainWindowTest, SidebarMovesSidesAndTwiceChangesNothing) {
    // Not yet shown, so not allocated: the children swap without a position.
    auto window = base::take_ref(ui::new_main_window(gtk_app(), config::default_settings()));
    g_object_unref(window.get());
    ui::MainWindowState& state = ui::window_state(window);
    GtkWidget* sidebar = GTK_WIDGET(state.sidebar.get());
    // With default settings the sidebar is the start child, so the end child is the column that
    // has to change places with it.
    GtkWidget* column = gtk_paned_get_end_child(state.main_paned);
    ui::set_sidebar_on_right(window, true);
    EXPECT_EQ(gtk_paned_get_end_child(state.main_paned), sidebar);
    EXPECT_EQ(gtk_paned_get_start_child(state.main_paned), column);
    // The resize flags move with the children: the column still takes up changes in window width
    // on its new side, and the sidebar keeps its size.
    EXPECT_TRUE(gtk_paned_get_resize_start_child(state.main_paned));
    EXPECT_FALSE(gtk_paned_get_resize_end_child(state.main_paned));
    // Repeating the same side must not swap again, which would put the sidebar back at the start.
    ui::set_sidebar_on_right(window, true);
    EXPECT_EQ(gtk_paned_get_end_child(state.main_paned), sidebar);
    ui::set_sidebar_on_right(window, false);
    EXPECT_EQ(gtk_paned_get_start_child(state.main_paned), sidebar);
    gtk_window_destroy(GTK_WINDOW(window.get()));
}

TEST_F(MainWindowTest, AClosedWindowAndEveryWidgetItBuiltAreFinalized) {
    // With the header bar hidden it is never put in the window, so only the
    // window's own reference can free it.
    for (const char* header : {"true", "false"}) {
        SCOPED_TRACE(std::string("show_header_bar = ") + header);
        test::ManualClock clock;
        test::write_file(home_.config_dir() / "settings.toml",
                         std::string("show_header_bar = ") + header + "\n");
        // The unique_ptr keeps each weak reference at a fixed address while the vector grows,
        // since GObject tracks weak references by their location.
        std::vector<std::pair<std::string, std::unique_ptr<base::WeakRef<GObject>>>> watched;
        auto watch = [&](const char* name, gpointer object) {
            ASSERT_TRUE(object) << name;
            watched.emplace_back(name, std::make_unique<base::WeakRef<GObject>>(G_OBJECT(object)));
        };
        {
            // The inner block drops the test's own reference to the window before anything is
            // counted as alive; held any longer, it would keep the window from being finalized.
            auto window = open();
            ui::MainWindowState& state = ui::window_state(window);
            watch("window", window.get());
            watch("view", ui::current_view(window));
            watch("header bar", state.header_bar.get());
            watch("sidebar toggle", state.sidebar_toggles.first.get());
            watch("menu bar", state.menu_bar.get());
            watch("sidebar", state.sidebar.get());
            watch("terminal panel", state.terminal_panel.get());
            watch("status bar", state.status_bar.get());
            // Leaves a git refresh and a status message outstanding when the window closes, so the
            // test also shows that neither keeps the window alive.
            ui::schedule_git_refresh(window);
            ui::show_status_message(window, "pending message");
            gtk_window_close(GTK_WINDOW(window.get()));
        }
        auto alive = [&] {
            std::vector<std::string> names;
            for (auto& [name, weak] : watched)
                if (weak->lock()) names.push_back(name);
            return names;
        };
        // The result is ignored on purpose: if the wait runs out, the comparison below fails and
        // prints the names of the objects still alive.
        test::run_until([&] { return alive().empty(); });
        EXPECT_EQ(alive(), std::vector<std::string>{});
        // The timers it left behind fire and find nothing to do.
        clock.advance(1h);
    }
}

TEST_F(MainWindowTest, WindowlessStatusMessagesGoToTheMostRecentlyFocusedWindow) {
    auto first = open();
    auto second = open();
    auto message = [](ui::MainWindow* w) {
        return std::string(gtk_label_get_text(ui::message_label(ui::window_state(w).status_bar)));
    };
    // The application keeps its windows in focus order.
    GtkWindow* focused = gtk_application_get_active_window(gtk_app());
    // Either window may have ended up with the focus, so the test takes the roles from GTK and not
    // from the order of opening.
    ASSERT_TRUE(focused == GTK_WINDOW(first.get()) || focused == GTK_WINDOW(second.get()));
    ui::MainWindow* other = focused == GTK_WINDOW(first.get()) ? second.get() : first.get();
    ui::post_status_message(gtk_app(), "hello");
    EXPECT_EQ(message(TESSARIN_MAIN_WINDOW(focused)), "hello");
    EXPECT_NE(message(other), "hello");

    // With the focused window gone, the remaining one becomes the most recent and has to receive
    // the next message without being focused again.
    gtk_window_destroy(focused);
    ui::post_status_message(gtk_app(), "again");
    EXPECT_EQ(message(other), "again");
}
