/*
 * Switches a main window into and out of focus mode and checks what hides, what comes back and
 * what ends the mode. Three views of the state have to agree: the optional record read by on(),
 * the state of the window's "focus-mode" action, and the visibility of the widgets. Most tests set
 * the mode directly with ui::toggle_focus_mode. Full-screen changes are reported by hand through
 * ui::on_fullscreen_changed, so the order of the reports is the test's own. The last test closes
 * the window and reads the saved settings back.
 */
#include "ui/focus/focus_mode.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <string>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/markup/preview.h"
#include "ui/window/tabs.h"
#include "ui/updates/update_banner.h"
#include "ui/window/window_builder.h"

using namespace tessarin;

namespace {

class FocusModeTest : public test::WindowTest {
protected:
    // The six panels focus mode hides, by name.
    std::map<std::string, GtkWidget*> panels() {
        ui::MainWindowState& s = ui::window_state(window_);
        return {{"header", s.header_bar.get()},
                {"menu", s.menu_bar.get()},
                {"banner", ui::update_banner(GTK_WINDOW(window_.get()))->bar},
                {"sidebar", GTK_WIDGET(s.sidebar.get())},
                {"terminal", GTK_WIDGET(s.terminal_panel.get())},
                {"status", GTK_WIDGET(s.status_bar.get())}};
    }
    // Keyed by panel name, so two snapshots compare as a whole and a failure can name the panel.
    // The flag read is the widget's own: a panel inside a hidden parent would still count as
    // visible.
    std::map<std::string, bool> visibility() {
        std::map<std::string, bool> out;
        for (auto& [name, widget] : panels()) out[name] = gtk_widget_get_visible(widget);
        return out;
    }
    // Needs the window to have the action with a boolean state. g_action_get_state hands over a
    // reference, which the GVariantPtr releases.
    bool action_state() {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "focus-mode");
        base::GVariantPtr state(g_action_get_state(action));
        return g_variant_get_boolean(state.get());
    }
    bool on() { return ui::focus_mode_state(window_).has_value(); }
    // Goes through the action, so its state is exercised along with the mode itself.
    void toggle() { g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "focus-mode", nullptr); }
};

TEST_F(FocusModeTest, HidesEverythingButTheTextAndBringsItBack) {
    ui::MainWindowState& s = ui::window_state(window_);
    // Both panels are shown first, so that entering the mode has something to hide and leaving it
    // something to bring back.
    gtk_widget_set_visible(GTK_WIDGET(s.terminal_panel.get()), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(s.sidebar.get()), TRUE);
    // The banner is hidden until a version is offered.
    const auto before = visibility();
    // With the banner hidden beforehand, the comparison at the end also shows that leaving does
    // not reveal a panel that was hidden on entry.
    ASSERT_FALSE(before.at("banner"));

    toggle();
    ASSERT_TRUE(on());
    EXPECT_TRUE(action_state());
    for (auto& [name, shown] : visibility()) EXPECT_FALSE(shown) << name;
    EXPECT_TRUE(ui::focus_mode(s.tab_view));
    EXPECT_FALSE(gtk_notebook_get_show_tabs(ui::first_notebook(s.tab_view)));
    // The record keeps the visibility from before entry: both panels are hidden by now, yet it
    // says true for each.
    EXPECT_TRUE(ui::focus_mode_state(window_)->sidebar_visible);
    EXPECT_TRUE(ui::focus_mode_state(window_)->terminal_visible);
    // The text has the keyboard focus.
    GtkSourceView* text = editor::view_state(ui::current_view(window_)).text_view;
    // gtk_widget_has_focus also needs the window to be active, which a test window may not be. The
    // window's own focus widget is accepted instead.
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(text)) ||
                gtk_window_get_focus(GTK_WINDOW(window_.get())) == GTK_WIDGET(text));

    // Asking for the state it is in changes nothing.
    ui::toggle_focus_mode(window_, true);
    EXPECT_TRUE(on());

    toggle();
    EXPECT_FALSE(on());
    EXPECT_FALSE(action_state());
    EXPECT_EQ(visibility(), before);
    EXPECT_FALSE(ui::focus_mode(s.tab_view));
    EXPECT_TRUE(gtk_notebook_get_show_tabs(ui::first_notebook(s.tab_view)));
}

// A panel is visible afterwards if it was visible before or is visible at the moment of leaving.
// In the first case the sidebar goes true, false and ends true; the terminal goes false, true and
// ends true.
TEST_F(FocusModeTest, PanelsOpenedDuringFocusModeStayAndPanelsShownBeforeComeBack) {
    ui::MainWindowState& s = ui::window_state(window_);
    GtkWidget* sidebar = GTK_WIDGET(s.sidebar.get());
    GtkWidget* terminal = GTK_WIDGET(s.terminal_panel.get());
    struct Case {
        bool sidebar_before, terminal_before;
        bool sidebar_during, terminal_during;
        bool sidebar_after, terminal_after;
    };
    const Case cases[] = {
        {true, false, false, true, true, true},
        {false, false, false, false, false, false},
        {true, true, false, false, true, true},
        {false, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sidebar_before << c.terminal_before << c.sidebar_during << c.terminal_during);
        // Both panels are set outright, so a case does not depend on what the one before left
        // behind.
        gtk_widget_set_visible(sidebar, c.sidebar_before);
        gtk_widget_set_visible(terminal, c.terminal_before);
        ui::toggle_focus_mode(window_, true);
        // Entering has just hidden both panels; these calls stand for the user opening or closing
        // them while the mode is on.
        gtk_widget_set_visible(sidebar, c.sidebar_during);
        gtk_widget_set_visible(terminal, c.terminal_during);
        ui::toggle_focus_mode(window_, false);
        EXPECT_EQ(gtk_widget_get_visible(sidebar), c.sidebar_after);
        EXPECT_EQ(gtk_widget_get_visible(terminal), c.terminal_after);
    }
}

TEST_F(FocusModeTest, ThePreviewIsHiddenAndShownAgainOnlyWhenItWasShown) {
    struct Case {
        bool before;
        bool open_during;
        bool after;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{false, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.before << c.open_during);
        // toggle_preview flips the preview, so it is called only when the state differs from the
        // wanted one. The first case ends with the preview shown, so the second has to hide it;
        // the third finds it hidden already.
        if (ui::preview_shown(window_) != c.before) ui::toggle_preview(window_);
        ui::toggle_focus_mode(window_, true);
        EXPECT_FALSE(ui::preview_shown(window_));
        // The preview was just found hidden, so one flip shows it.
        if (c.open_during) ui::toggle_preview(window_);
        ui::toggle_focus_mode(window_, false);
        EXPECT_EQ(ui::preview_shown(window_), c.after);
    }
}

TEST_F(FocusModeTest, LeavingFullScreenEndsFocusModeOnceItWasReached) {
    ui::toggle_focus_mode(window_, true);
    // Not yet full screen: the report of the old state changes nothing.
    ui::on_fullscreen_changed(window_, false);
    EXPECT_TRUE(on());
    // From this report on, the mode counts as having reached full screen, and the next report of
    // false ends it.
    ui::on_fullscreen_changed(window_, true);
    EXPECT_TRUE(on());
    // The window manager takes the window out of full screen.
    ui::on_fullscreen_changed(window_, false);
    EXPECT_FALSE(on());
    EXPECT_FALSE(action_state());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(ui::window_state(window_).status_bar.get())));
    // Reaching full screen once in an earlier focus mode does not count.
    ui::toggle_focus_mode(window_, true);
    ui::on_fullscreen_changed(window_, true);
    ui::toggle_focus_mode(window_, false);
    // This mode has had no report of true of its own, so the false that follows is taken as an old
    // state and the mode stays on.
    ui::toggle_focus_mode(window_, true);
    ui::on_fullscreen_changed(window_, false);
    EXPECT_TRUE(on());
}

TEST_F(FocusModeTest, AWindowFullScreenBeforeStaysSoAndIgnoresLeavingFullScreen) {
    // Asked before it is shown, a window is full screen without a window manager too.
    auto window = base::adopt_ref(ui::new_main_window(gtk_app(), config::load_settings()));
    gtk_window_fullscreen(GTK_WINDOW(window.get()));
    gtk_window_present(GTK_WINDOW(window.get()));
    // The full-screen state arrives through the main loop. It must be there before the mode is
    // entered, because entry records it in was_fullscreen.
    ASSERT_TRUE(test::run_until([&] { return gtk_window_is_fullscreen(GTK_WINDOW(window.get())); }));
    ui::toggle_focus_mode(window, true);
    EXPECT_TRUE(ui::focus_mode_state(window)->was_fullscreen);
    ui::on_fullscreen_changed(window, true);
    ui::on_fullscreen_changed(window, false);
    // The same two reports, true and then false, end the mode in the test above. Here
    // was_fullscreen is set, so they do not.
    EXPECT_TRUE(ui::focus_mode_state(window));
    ui::toggle_focus_mode(window, false);
    EXPECT_FALSE(ui::focus_mode_state(window));
    // Leaving the mode gives the window back as it was found, which here means still full screen.
    EXPECT_TRUE(gtk_window_is_fullscreen(GTK_WINDOW(window.get())));
}

TEST_F(FocusModeTest, PlainEscapeLeavesFocusModeOnlyWhileItIsOn) {
    const auto none = GdkModifierType(0);
    // Off: Escape goes on to the focused widget.
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window_, GDK_KEY_Escape, 0, none));
    ui::toggle_focus_mode(window_, true);
    // The return value says whether the key was used up. Escape with Shift held, and a different
    // key without modifiers, both leave the mode alone.
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window_, GDK_KEY_Escape, 0, GDK_SHIFT_MASK));
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window_, GDK_KEY_a, 0, none));
    EXPECT_TRUE(on());
    EXPECT_TRUE(ui::escape_leaves_focus_mode(window_, GDK_KEY_Escape, 0, none));
    EXPECT_FALSE(on());
    EXPECT_FALSE(action_state());
    // The key that ended the mode does not linger: a second Escape is passed on again.
    EXPECT_FALSE(ui::escape_leaves_focus_mode(window_, GDK_KEY_Escape, 0, none));
}

TEST_F(FocusModeTest, ClosingInFocusModeSavesTheWindowAsItWasBefore) {
    ui::MainWindowState& s = ui::window_state(window_);
    gtk_widget_set_visible(GTK_WIDGET(s.sidebar.get()), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(s.terminal_panel.get()), FALSE);
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window_.get()), &width, &height);
    ui::toggle_focus_mode(window_, true);
    // The size and the terminal are changed while the mode is on. Neither change may reach the
    // saved settings, which are to hold the values from before entry.
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), width + 300, height + 200);
    gtk_widget_set_visible(GTK_WIDGET(s.terminal_panel.get()), TRUE);
    gtk_window_close(GTK_WINDOW(window_.get()));
    // Closing is finished by the main loop, and the settings are read once the window has gone.
    ASSERT_TRUE(test::run_until([&] { return !window_open(); }));
    config::Settings saved = config::load_settings();
    EXPECT_EQ(saved.window_width, width);
    EXPECT_EQ(saved.window_height, height);
    // The sidebar was hidden by the mode when the window closed, but it is saved as shown.
    EXPECT_TRUE(saved.sidebar_visible);
    // Closing differs from leaving with the toggle: a terminal opened during the mode would stay
    // open after a toggle, but it is not saved as visible.
    EXPECT_FALSE(saved.terminal_visible);
}

}  // namespace
