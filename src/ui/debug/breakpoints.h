#pragma once
// The debugger's breakpoints in a main window: the window's record of
// breakpoint lines (from 1) by file, which keeps them while their document
// is closed and gives them back when it opens again, the table a session
// starts with, Remove All Breakpoints, and the execution mark across the
// window's documents. The session to tell of a change is handed in by the
// debugger, which owns it.

#include <filesystem>
#include <functional>
#include <string_view>
#include <memory>
#include <vector>

#include "debug/session.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

using BreakpointLines = debug::BreakpointTable;

// An open document with a file, in tab order.
struct OpenFile {
    std::filesystem::path path;
    TessarinEditorView* view = nullptr;
};

// The window's record: an entry for every file that had breakpoints in this
// window and still has them, open or closed.
BreakpointLines& breakpoints(TessarinMainWindow* window);

// Gives a view newly showing `path` a breakpoint mark at the start of each
// of the window's breakpoint lines of that file (component by component),
// replacing its breakpoint marks; lines outside the text are passed over.
void mark_breakpoints(TessarinMainWindow* window, TessarinEditorView* view,
                      const std::filesystem::path& path);

// After a toggle in `view`: an untitled view only gets "Save the document
// first: a breakpoint needs its file"; otherwise the record takes the
// view's lines, and `session`, when given, gets them in a setBreakpoints.
void on_breakpoints_changed(TessarinMainWindow* window, TessarinEditorView* view,
                            const std::shared_ptr<debug::DebugSession>& session,
                            const std::function<void(std::string_view)>& show_status);

// The record with every open document's own lines in place of its entry;
// untitled documents never appear.
BreakpointLines all_breakpoints(TessarinMainWindow* window, const std::vector<OpenFile>& open);

// Remove All Breakpoints: empties the record and the marks of every open
// document with a file, and tells `session`, when given, of every file that
// had any (open or closed), in path order.
void clear_breakpoints(TessarinMainWindow* window, const std::vector<OpenFile>& open,
                       const std::shared_ptr<debug::DebugSession>& session);

// Removes the execution mark from every open document with a file.
void clear_execution_marks(const std::vector<OpenFile>& open);

}  // namespace tessarin::ui
