/*
 * Keeps a separate ordered list of key handlers per stage on each view, filled by
 * add_view_key_handler and handed out as copies by view_key_handlers.
 */
#include "editor/view/key_handlers.h"

#include <algorithm>
#include <array>

#include "base/gobject.h"

namespace tessarin::editor {

namespace {

// Text has to stay the last stage: a stage placed after it would index past the array.
constexpr size_t STAGES = size_t(KeyStage::Text) + 1;

struct ViewKeyHandlers {
    std::array<std::vector<ViewKeyHandler>, STAGES> stages;
};
const base::ObjectSlot<ViewKeyHandlers> VIEW_KEY_HANDLERS{"tessarin-view-key-handlers"};

}  // namespace

void add_view_key_handler(TessarinEditorView* view, ViewKeyHandler handler, KeyStage stage) {
    if (!view || !handler) return;
    auto& handlers = VIEW_KEY_HANDLERS.get(view).stages[size_t(stage)];
    // Duplicates are looked for within this stage only, so one handler can sit in two stages.
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
}

std::vector<ViewKeyHandler> view_key_handlers(TessarinEditorView* view, KeyStage stage) {
    const ViewKeyHandlers* added = view ? VIEW_KEY_HANDLERS.find(view) : nullptr;
    return added ? added->stages[size_t(stage)] : std::vector<ViewKeyHandler>{};
}

}  // namespace tessarin::editor
