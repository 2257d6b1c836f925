/*
 * Accepts a view and a line and leaves both untouched.
 */
#include "editor/breakpoints.h"

namespace tessarin::editor {

void toggle_breakpoint(TessarinEditorView*, int32_t) {}

}  // namespace tessarin::editor
