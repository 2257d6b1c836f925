#pragma once
// Opening the bottom panel shortens the documents above it: the caret's
// line, on screen before, stays on screen, the text scrolled as little as
// needed.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Once per window, after its widgets are built.
void keep_caret_above_panel(TessarinMainWindow* window);

}  // namespace tessarin::ui
