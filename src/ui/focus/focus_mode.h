#pragma once
// Focus mode of a main window: the window goes full screen with nothing but
// the document text, and everything comes back as it was when focus mode
// ends (by its command, Escape, or leaving full screen by other means). The
// module keeps what the window looked like before on the window itself; the
// pieces features add to the window's chrome (the preview, the update
// banner) it stows and brings back through ui/window/chrome_pieces.h.

#include <gtk/gtk.h>

#include <optional>

#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/window_geometry.h"

namespace tessarin::ui {

// What focus mode remembers while it is on: the window as it was before.
struct FocusModeState {
    // What closing the window saves instead of the full-screen geometry.
    WindowGeometry geometry;
    bool header_bar_visible = false;
    bool menu_bar_visible = false;
    bool sidebar_visible = false;
    bool terminal_visible = false;
    bool status_bar_visible = false;
    // Already full screen: ending focus mode leaves it so, and leaving full
    // screen does not end focus mode.
    bool was_fullscreen = false;
};

// The window's focus-mode record: set while focus mode is on, none otherwise.
std::optional<FocusModeState>& focus_mode_state(MainWindow* window);

// Switches focus mode on or off; asking for the current state does nothing.
// On: records and hides the header bar, menu bar, sidebar, terminal panel
// and status bar, stows the chrome pieces (the update banner, the preview),
// puts the tabs in their focus layout and goes full screen. Off: restores
// them; the sidebar, the terminal panel and the preview come back when they
// were visible before, and otherwise keep whatever the user did with them
// meanwhile. Either way the text takes the
// keyboard focus and its cursor is scrolled into view.
void toggle_focus_mode(MainWindow* window, bool on);

// The tabs and every view of the window in the focus layout or out of it;
// views added while it is on get it too, settings applied meanwhile keep it
// and zooming lays the views out again at the new size.
void set_tabs_focus_layout(MainWindow* window, bool on);

// The window's full-screen state changed to `fullscreen`: once the window
// has been seen full screen in focus mode, leaving full screen ends focus
// mode (unless the window was full screen before focus mode began).
void on_fullscreen_changed(MainWindow* window, bool fullscreen);

// The bubble-phase "key-pressed" handler: Escape without modifiers leaves
// focus mode while it is on. Returns whether the key was consumed.
bool escape_leaves_focus_mode(MainWindow* window, guint keyval, guint keycode, GdkModifierType state);

// Binds `win.focus-mode` and follows the window's full-screen state.
void bind_focus_mode_actions(MainWindow* window);

// The feature: bind_focus_mode_actions, the focus layout of the window's
// views, and Escape reaching the window after the focused widget leaves
// focus mode.
Feature focus_mode_feature();

}  // namespace tessarin::ui
