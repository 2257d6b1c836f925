#pragma once
// The Markdown preview beside a view: whether a main window shows it, and the
// width the window gives it, kept on the window and written back to the
// settings when the window closes.

#include <cstdint>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The window's preview width in pixels; 0 while none was chosen.
int32_t preview_width(TessarinMainWindow* window);
// Sets it; a negative width counts as none chosen.
void set_preview_width(TessarinMainWindow* window, int32_t width);

// Whether the window shows its preview pane.
bool preview_shown(TessarinMainWindow* window);
// Stub: will show the preview pane when it is hidden and hide it when it is
// shown; keeps the window's `preview_shown` flag.
void toggle_preview(TessarinMainWindow* window);

}  // namespace tessarin::ui
