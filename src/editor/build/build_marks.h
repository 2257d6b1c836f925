#pragma once
// The marks a build puts in a view's gutter: one per problem in the view's
// file, with the problem's message as the mark's tooltip, kept on the view
// with the number of the build they came from.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/build/build_output.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One mark to show.
struct BuildMark {
    uint32_t line = 0;  // as printed, from 1
    BuildSeverity severity = BuildSeverity::Error;
    std::string message;
};

// A mark the view shows, with its message.
struct ShownBuildMark {
    base::Ref<GtkSourceMark> mark;
    std::string message;
};

// The view's build marks.
std::vector<ShownBuildMark>& build_marks(TessarinEditorView* view);
// The window's build counter of the build whose marks the view shows; 0
// for a new view.
uint64_t& build_marks_generation(TessarinEditorView* view);

// The mark category for a severity: "build-error", "build-warning" or
// "build-note".
const char* build_mark_category(BuildSeverity severity);

// Gives the view's text widget the looks of the three build categories and
// their tooltips. Once per view.
void install_build_mark_categories(TessarinEditorView* view);

// Replaces the view's build marks: each at the start of its line, a line 0
// on the first line and a line past the end on the last.
void set_build_marks(TessarinEditorView* view, const std::vector<BuildMark>& marks);

// Deletes the view's build marks from its buffer (a reloaded file's old
// problems no longer point at the right lines); the stamp stays.
void clear_build_marks(TessarinEditorView* view);

// The message of the view's build mark `mark`; empty for another mark.
std::string build_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark);

}  // namespace tessarin::editor
