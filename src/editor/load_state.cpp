#include "editor/load_state.h"

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/document.h"

namespace tessarin::editor {

namespace {

struct LoadState {
    bool loading = false;
    base::Connection following;
};
const base::ObjectSlot<LoadState> LOAD_STATE{"tessarin-load-state"};

}  // namespace

void follow_load_state(TessarinEditorView* view) {
    LoadState& state = LOAD_STATE.get(view);
    // The state lives as long as the view, and so does the connection.
    state.following =
        document(view).loading_changed.connect([&state](bool loading) { state.loading = loading; });
}

bool text_loading(TessarinEditorView* view) {
    const LoadState* state = view ? LOAD_STATE.find(view) : nullptr;
    return state && state->loading;
}

}  // namespace tessarin::editor
