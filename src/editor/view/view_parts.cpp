#include "editor/view/view_parts.h"

#include "base/gobject.h"

namespace tessarin::editor {

namespace {

struct ViewParts {
    // Owned by the view's widget tree.
    GtkSourceView* text = nullptr;
    StatusHook status;
};

const base::ObjectSlot<ViewParts> PARTS{"tessarin-view-parts"};

}  // namespace

GtkSourceView* text_widget(TessarinEditorView* view) {
    const ViewParts* parts = view ? PARTS.find(view) : nullptr;
    return parts ? parts->text : nullptr;
}

void set_text_widget(TessarinEditorView* view, GtkSourceView* text) {
    PARTS.get(view).text = text;
}

void set_status_hook(TessarinEditorView* view, StatusHook hook) {
    PARTS.get(view).status = std::move(hook);
}

const StatusHook& status_hook(TessarinEditorView* view) {
    static const StatusHook none;
    const ViewParts* parts = view ? PARTS.find(view) : nullptr;
    return parts ? parts->status : none;
}

void report_status(TessarinEditorView* view, const std::string& message) {
    // A copy, so a hook that replaces itself while it runs stays alive.
    StatusHook hook = status_hook(view);
    if (hook) hook(message);
}

}  // namespace tessarin::editor
