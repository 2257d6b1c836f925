#pragma once
// The text widget of every editor view: a GtkSourceView that also keeps a
// list of extra carets beside GTK's one cursor.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/gobject.h"

G_DECLARE_FINAL_TYPE(TessarinCaretView, tessarin_caret_view, TESSARIN, CARET_VIEW, GtkSourceView)

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One caret besides the main cursor. Both marks are anonymous and of right
// gravity; the list holds a reference to each.
struct ExtraCaret {
    base::Ref<GtkTextMark> insert;
    base::Ref<GtkTextMark> bound;
    // The x position (buffer pixels) vertical movement keeps aiming for.
    std::optional<int32_t> preferred_x;
};

GType caret_view_type();

// A new (floating) caret view showing `buffer`.
GtkWidget* new_caret_view(GtkSourceBuffer* buffer);

// The extra carets in the order they were added (not document order).
std::vector<ExtraCaret>& extra_carets(TessarinCaretView* widget);

// The remembered x position of the main cursor for vertical movement.
std::optional<int32_t>& main_preferred_x(TessarinCaretView* widget);

// The view's text widget when it has one and it is a caret view.
base::Ref<TessarinCaretView> caret_view(TessarinEditorView* view);

}  // namespace tessarin::editor
