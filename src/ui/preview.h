#pragma once
// The Markdown preview beside a view: the width a main window gives it, kept
// on the window and written back to the settings when the window closes.

#include <cstdint>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The window's preview width in pixels; 0 while none was chosen.
int32_t preview_width(TessarinMainWindow* window);
// Sets it; a negative width counts as none chosen.
void set_preview_width(TessarinMainWindow* window, int32_t width);

}  // namespace tessarin::ui
