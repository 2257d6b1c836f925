/*
 * Keeps a view's build marks in a named slot on the view and, on clearing, deletes them from their
 * buffer.
 */
#include "editor/build_marks.h"

namespace tessarin::editor {

namespace {
const base::ObjectSlot<std::vector<BuildMark>> BUILD_MARKS{"tessarin-build-marks"};
}  // namespace

std::vector<BuildMark>& build_marks(TessarinEditorView* view) {
    return BUILD_MARKS.get(view);
}

void clear_build_marks(TessarinEditorView* view) {
    auto* marks = BUILD_MARKS.find(view);
    if (!marks) return;
    for (auto& mark : *marks) {
        GtkTextMark* m = GTK_TEXT_MARK(mark.mark.get());
        // A mark already deleted has no buffer; only its reference is dropped.
        if (GtkTextBuffer* buffer = gtk_text_mark_get_buffer(m)) gtk_text_buffer_delete_mark(buffer, m);
    }
    marks->clear();
}

}  // namespace tessarin::editor
