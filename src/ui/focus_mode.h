#pragma once
// Focus mode of a main window: what the window remembers while it is on
// (kept on the window by this module), and Escape leaving it.

#include <gtk/gtk.h>

#include <optional>

#include "ui/main_window.h"
#include "ui/window_geometry.h"

namespace tessarin::ui {

// What focus mode remembers while it is on.
struct FocusModeState {
    WindowGeometry geometry;
    bool sidebar_visible = false;
    bool terminal_visible = false;
    bool banner_visible = false;
    bool entered_by_fullscreen = false;
};

// The window's focus-mode record: set while focus mode is on, none otherwise.
std::optional<FocusModeState>& focus_mode_state(MainWindow* window);

// The bubble-phase "key-pressed" handler: Escape without modifiers leaves
// focus mode through `win.focus-mode` while that command is enabled.
// Returns whether the key was consumed.
bool escape_leaves_focus_mode(MainWindow* window, guint keyval, guint keycode, GdkModifierType state);

}  // namespace tessarin::ui
