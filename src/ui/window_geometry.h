#pragma once
// What a main window remembers of its place on screen. Size and maximized
// state come from GTK; GTK 4 cannot tell a toplevel's position, so under X11
// it is read with a few Xlib functions found at run time in the libraries
// already loaded (the program does not link them). Elsewhere there is no
// position.

#include "ui/main_window.h"

namespace tessarin::ui {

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

}  // namespace tessarin::ui
