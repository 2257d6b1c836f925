#pragma once
// Breakpoints as the gutter of a view sets them.

#include <cstdint>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Stub: will remove the breakpoint marks of line `line` (from 0), or add one
// at its start, then call the view's breakpoints-changed hook.
void toggle_breakpoint(TessarinEditorView* view, int32_t line);

}  // namespace tessarin::editor
