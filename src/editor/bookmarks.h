#pragma once
// A view's bookmarks: marks of the "bookmark" category in its buffer, kept
// on the view in the order they were made.

#include <gtksourceview/gtksource.h>

#include <vector>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

using Bookmarks = std::vector<base::Ref<GtkSourceMark>>;

// The view's bookmarks, for reading and replacing.
Bookmarks& bookmarks(TessarinEditorView* view);

}  // namespace tessarin::editor
