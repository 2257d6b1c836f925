#pragma once
// Breakpoints and the execution mark inside one view. A breakpoint is a
// "breakpoint" source mark at the start of a line (there is no list of them
// apart from the marks); the "execution" mark shows the line where the
// debugged program is paused. Lines given or returned as lists count from 1.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

inline constexpr const char* BREAKPOINT_CATEGORY = "breakpoint";
inline constexpr const char* EXECUTION_CATEGORY = "execution";

// Gives the view's gutter the looks of breakpoints (a red disc) and of the
// execution mark. Once per view, as it joins a window, before any of them
// is made.
void install_breakpoint_categories(TessarinEditorView* view);

// Removes the breakpoint marks of line `line` (from 0), or adds one at its
// start when it has none, then calls the view's breakpoints-changed hook. A
// line past the end changes nothing and calls no hook.
void toggle_breakpoint(TessarinEditorView* view, int32_t line);

// Replaces every breakpoint mark of the view by one at the start of each
// listed line; lines past the end are passed over. Calls no hook.
void set_breakpoint_marks(TessarinEditorView* view, const std::vector<uint32_t>& lines);

// The lines holding a breakpoint mark, ascending; empty without a source
// buffer.
std::vector<uint32_t> breakpoint_lines(TessarinEditorView* view);

// The breakpoint marks on line `line` (from 0).
std::vector<GtkSourceMark*> breakpoint_marks_at_line(GtkSourceBuffer* buffer, int32_t line);

// Removes the view's execution mark, then places one at the start of `line`
// when it is given and exists.
void set_execution_mark(TessarinEditorView* view, std::optional<uint32_t> line);
// The line of the view's execution mark; none without one.
std::optional<uint32_t> execution_line(TessarinEditorView* view);

// Called after a toggle changed the view's breakpoints; the window installs
// it on every view it gets. An empty function removes it.
using BreakpointsChanged = std::function<void(TessarinEditorView* view)>;
void set_breakpoints_changed_hook(TessarinEditorView* view, BreakpointsChanged hook);

}  // namespace tessarin::editor
