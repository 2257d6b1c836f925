#pragma once
// Whether a main window shows its Markdown preview, the width the window
// gives it, and the two calls the window's own flows make (focus mode
// toggles it, closing keeps its width for the settings). The pane itself
// (ui/markup/preview_pane.h) installs what these do, so the window's flows need
// not reach the pane's module.

#include <cstdint>
#include <functional>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The window's preview width in pixels; 0 while none was chosen.
int32_t preview_width(TessarinMainWindow* window);
// Sets it; a negative width counts as none chosen.
void set_preview_width(TessarinMainWindow* window, int32_t width);

// Whether the window shows its preview pane.
bool preview_shown(TessarinMainWindow* window);
void set_preview_shown(TessarinMainWindow* window, bool shown);

// `win.toggle-preview`: shows the pane beside the current document, or
// hides it; without a pane only the flag changes.
void toggle_preview(TessarinMainWindow* window);
// Keeps the pane's present width while it is visible.
void remember_preview_width(TessarinMainWindow* window);

// What the pane installs for those two.
struct PreviewHooks {
    std::function<void(TessarinMainWindow*)> toggle;
    std::function<void(TessarinMainWindow*)> remember_width;
};
void set_preview_hooks(TessarinMainWindow* window, PreviewHooks hooks);

class WindowShell;
// A closing window keeps its preview's width (when above 0) in the settings
// it stores (a layout part, ui/window/session_parts.h).
void attach_preview_width_keeping(WindowShell& shell);

}  // namespace tessarin::ui
