#pragma once
// The marks a build puts in a view: one per reported problem, with its
// message, kept on the view.

#include <gtksourceview/gtksource.h>

#include <string>
#include <vector>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

struct BuildMark {
    base::Ref<GtkSourceMark> mark;
    std::string message;
};

// The view's build marks.
std::vector<BuildMark>& build_marks(TessarinEditorView* view);

// Deletes the view's build marks from its buffer (a reloaded file's old
// problems no longer point at the right lines).
void clear_build_marks(TessarinEditorView* view);

}  // namespace tessarin::editor
