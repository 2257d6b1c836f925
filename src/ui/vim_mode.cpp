/*
 * Switches vim mode from the "vim-mode" action: the new value is saved, applied to the window,
 * then set as the action's state.
 */
#include "ui/vim_mode.h"

#include "base/log.h"
#include "config/settings.h"
#include "ui/actions.h"
#include "ui/apply_settings.h"

namespace tessarin::ui {

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::ui::main_window");
    return l;
}

}  // namespace

void toggle_vim_mode(MainWindow* window, GSimpleAction* action, GVariant* requested) {
    if (!window || !requested || !g_variant_is_of_type(requested, G_VARIANT_TYPE_BOOLEAN)) return;
    const bool on = g_variant_get_boolean(requested);
    // Loaded afresh so that saving changes only this one setting.
    config::Settings settings = config::load_settings();
    settings.vim_mode = on;
    if (auto saved = config::save_settings(settings); !saved)
        log().warn("Failed to save settings: {}", saved.error().message);
    apply_settings_to_window(window, settings);
    // With a change-state handler connected, GLib leaves the state alone until the handler sets
    // it.
    if (action) g_simple_action_set_state(action, g_variant_new_boolean(on));
}

void bind_vim_mode_action(MainWindow* window) {
    bind_state_change(window, "vim-mode", toggle_vim_mode);
}

}  // namespace tessarin::ui
