/*
 * Keeps one optional record on each window and turns a plain Escape into the window's "focus-mode"
 * action. Nothing here fills or empties the record; callers do that through the returned
 * reference.
 */
#include "ui/focus_mode.h"

#include "base/gobject.h"

namespace tessarin::ui {

namespace {
const base::ObjectSlot<std::optional<FocusModeState>> FOCUS_MODE{"tessarin-focus-mode"};
}  // namespace

std::optional<FocusModeState>& focus_mode_state(MainWindow* window) {
    return FOCUS_MODE.get(window);
}

bool escape_leaves_focus_mode(MainWindow* window, guint keyval, guint, GdkModifierType state) {
    if (keyval != GDK_KEY_Escape || !window) return false;
    // Caps Lock lies outside this mask, so Escape still counts as plain with it on.
    if (state & gtk_accelerator_get_default_mod_mask()) return false;
    if (!focus_mode_state(window)) return false;
    // A disabled command lets Escape go on to the focused widget.
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), "focus-mode");
    if (!action || !g_action_get_enabled(action)) return false;
    g_action_group_activate_action(G_ACTION_GROUP(window), "focus-mode", nullptr);
    return true;
}

}  // namespace tessarin::ui
