/*
 * Keeps one on/off flag for each view in an object slot; reading uses find, so a view without a
 * record counts as on.
 */
#include "editor/snippets.h"

#include "base/gobject.h"

namespace tessarin::editor {

namespace {
struct Snippets {
    bool enabled = true;
};
const base::ObjectSlot<Snippets> SNIPPETS{"tessarin-snippets"};
}  // namespace

bool snippets_enabled(TessarinEditorView* view) {
    const Snippets* snippets = SNIPPETS.find(view);
    return !snippets || snippets->enabled;
}

void set_snippets_enabled(TessarinEditorView* view, bool on) {
    SNIPPETS.get(view).enabled = on;
}

}  // namespace tessarin::editor
