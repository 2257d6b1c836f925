#pragma once
// The debugger's breakpoints in a main window: lines (from 1) of documents
// by path, kept on the window, and their marks in the views showing them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

using BreakpointLines = std::map<std::filesystem::path, std::vector<int32_t>>;

// The window's breakpoints.
BreakpointLines& breakpoints(TessarinMainWindow* window);

// Gives a view newly showing `path` a breakpoint mark at the start of each
// of the window's breakpoint lines of that file (component by component),
// replacing its breakpoint marks; lines outside the text are passed over.
void mark_breakpoints(TessarinMainWindow* window, TessarinEditorView* view,
                      const std::filesystem::path& path);

}  // namespace tessarin::ui
