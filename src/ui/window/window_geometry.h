#pragma once
// What a main window remembers of its place on screen. Size and maximized
// state come from GTK; GTK 4 cannot tell a toplevel's position, so under X11
// it is read with a few Xlib functions found at run time in the libraries
// already loaded (the program does not link them). Elsewhere there is no
// position.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

using MainWindow = TessarinMainWindow;

// What a window saves of itself when it closes.
struct WindowGeometry {
    bool has_position = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool maximized = false;
};

// The window's size (its current size while tiled, else its default size,
// which is its unmaximized size), maximized state and, when it is not
// maximized and runs under X11, its position on the root window, corrected
// for the window manager's and the client-side frame.
WindowGeometry window_geometry(MainWindow* window);

// What a closing window stores of its size and panels. A feature that
// changes them for a while (focus mode goes full screen and hides the
// panels) gives what the user had instead, through the window's source.
struct LayoutToSave {
    WindowGeometry geometry;
    bool sidebar_visible = false;
    bool terminal_visible = false;
};
using LayoutToSaveSource = std::function<std::optional<LayoutToSave>()>;
// One source per window; a later one replaces it, an empty one removes it.
void set_layout_to_save(MainWindow* window, LayoutToSaveSource source);
// What the window's source gives; none when it has none or gives none.
std::optional<LayoutToSave> layout_to_save(MainWindow* window);

// Whether a window placed at (x, y) with the given width could not be
// reached on a screen of that size: less than 64 pixels of it inside the
// left or right edge, its top above −32 or less than 64 pixels above the
// bottom. Computed in 64 bits, so any saved position is safe to test.
bool position_out_of_reach(int64_t x, int64_t y, int64_t width, int64_t screen_width, int64_t screen_height);

// For the first window of the application: when it is not maximized and the
// settings hold both `window_x` and `window_y`, moves it there on its first
// map (under X11, corrected for the client-side frame), unless that position
// is out of reach on the screen. Other windows are left where the window
// manager puts them.
void restore_window_position_on_map(MainWindow* window, const config::Settings& settings);

// Keeps `window_maximized` in settings.toml in step with the window while it
// is on screen: a run that ends without closing its windows (a crash, a
// kill) still brings the window back maximized or not, as the user left it.
void remember_maximized_state(MainWindow* window);

}  // namespace tessarin::ui
