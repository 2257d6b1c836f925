/*
 * Tests the window's vim-mode action and what follows from it: the mode and command bar of the
 * views, the saved setting and the application's shortcuts. The tests change the mode by
 * activating the action, by asking for a state, or by calling the handler itself, then compare the
 * action's state with what the views report. The state, the views and the settings file are
 * checked separately because they can disagree when a save fails.
 */
#include "ui/vim/vim_mode.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/vim/vim_settings.h"
#include "editor/view/view.h"
#include "editor/vim/vim.h"
#include "support/app.h"
#include "support/log_capture.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class VimModeTest : public test::WindowTest {
protected:
    // Asks for a given state, whereas activating the action flips it. GLib takes over the floating
    // variant, so there is nothing to free.
    void change(ui::MainWindow* window, bool on) {
        g_action_group_change_action_state(G_ACTION_GROUP(window), "vim-mode", g_variant_new_boolean(on));
    }
    bool state(ui::MainWindow* window) {
        // The returned variant is a new reference that must be released. It is null when the
        // window has no such action or the action has no state, which reads as off here.
        GVariant* value = g_action_group_get_action_state(G_ACTION_GROUP(window), "vim-mode");
        const bool on = value && g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        return on;
    }
    std::vector<std::string> accels(const char* action) {
        std::vector<std::string> out;
        char** list = gtk_application_get_accels_for_action(gtk_app(), action);
        for (char** it = list; it && *it; ++it) out.emplace_back(*it);
        g_strfreev(list);
        return out;
    }
    // Whether every view of the window is in that vim mode, its bar showing
    // exactly when it is on.
    bool every_view(bool on) {
        for (const auto& view : ui::views(tabs_)) {
            if (editor::vim_mode(view.get()) != on) return false;
            // A view that was never in vim mode has no bar.
            const editor::CommandBar* bar = editor::vim_command_bar(view.get());
            // A missing bar counts as hidden, so a view without one passes when on is false and
            // fails when on is true.
            if ((bar && gtk_widget_get_visible(GTK_WIDGET(bar->box))) != on) return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(VimModeTest, TheMenuSwitchesEveryViewKeepsTheSettingAndWithholdsControlKeys) {
    ASSERT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(window_.get()), "vim-mode"));
    open_file(home_.work() / "a.txt", "a");
    open_file(home_.work() / "b.txt", "b");
    ASSERT_GE(ui::views(tabs_).size(), 2u);
    EXPECT_EQ(accels("win.select-all"), std::vector<std::string>{"<Control>a"});

    // The menu item activates the action, which asks for the other state.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "vim-mode", nullptr);
    EXPECT_TRUE(state(window_));
    EXPECT_TRUE(every_view(true));
    EXPECT_TRUE(config::load_settings()[config::VIM_MODE]);
    // Ctrl+A is a key vim uses itself. While the application holds it as a shortcut, it could
    // select all instead of reaching vim.
    EXPECT_TRUE(accels("win.select-all").empty());
    EXPECT_EQ(accels("win.save-file"), std::vector<std::string>{"<Control>s"})
        << "only vim's keys are withheld";

    // A document opened now, and a new window, start in vim mode.
    open_file(home_.work() / "c.txt", "c");
    EXPECT_TRUE(every_view(true));
    auto second = open();
    EXPECT_TRUE(state(second));
    TessarinEditorView* first_of_second = ui::current_view(ui::window_state(second).tab_view.get());
    ASSERT_TRUE(first_of_second);
    EXPECT_TRUE(editor::vim_mode(first_of_second));

    change(window_, false);
    EXPECT_FALSE(state(window_));
    EXPECT_TRUE(every_view(false));
    EXPECT_FALSE(config::load_settings()[config::VIM_MODE]);
    // The withheld shortcut has to come back, not just the views' old mode.
    EXPECT_EQ(accels("win.select-all"), std::vector<std::string>{"<Control>a"});
}

TEST_F(VimModeTest, AFailedSaveIsLoggedAndTheModeChangesAllTheSame) {
    open_file(home_.work() / "a.txt", "a");
    test::LogCapture logs;
    // A folder now stands where the settings file belongs, so writing the file fails whatever the
    // permissions are.
    fs::create_directories(home_.config_dir() / "settings.toml");
    change(window_, true);
    EXPECT_TRUE(state(window_));
    EXPECT_TRUE(every_view(true));
    auto warnings = logs.at_least(spdlog::level::warn, "tessarin::ui::main_window");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].message.starts_with("Failed to save settings: ")) << warnings[0].message;
}

TEST_F(VimModeTest, AStateThatIsNotABooleanIsIgnored) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), "vim-mode");
    // The handler is called directly because GLib turns away a state of the wrong type before a
    // handler would see it.
    ui::toggle_vim_mode(window_, G_SIMPLE_ACTION(action), g_variant_new_string("on"));
    ui::toggle_vim_mode(window_, G_SIMPLE_ACTION(action), nullptr);
    EXPECT_FALSE(state(window_));
    EXPECT_TRUE(every_view(false));
    // The file must not exist at all: writing out the unchanged setting would count as a failure
    // too.
    EXPECT_FALSE(fs::exists(home_.config_dir() / "settings.toml"));
}
