/*
 * Hands out the list in the view's slot by reference, so callers' edits persist.
 */
#include "editor/bookmarks.h"

namespace tessarin::editor {

namespace {
const base::ObjectSlot<Bookmarks> BOOKMARKS{"tessarin-bookmarks"};
}  // namespace

Bookmarks& bookmarks(TessarinEditorView* view) {
    return BOOKMARKS.get(view);
}

}  // namespace tessarin::editor
