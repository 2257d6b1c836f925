#pragma once
// The key handlers features add to an editor view, each in a stage of the
// view's key handling (editor/view/view_keys.h), which runs them around the
// view's own keys. Kept apart from that handling, so that a feature adding
// a handler reaches nothing of the view's editing.

#include <gtk/gtk.h>

#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// A key handler: true when it took the key.
using ViewKeyHandler = bool (*)(TessarinEditorView* view, guint keyval, GdkModifierType state);

enum class KeyStage {
    // On the view, before editing at every caret; may take the key from
    // everything after it.
    BeforeCarets,
    // On the view, next: sees every key the stage before left. What a
    // watcher answers is not asked: it never takes the key.
    Watch,
    // On the view, after editing at every caret.
    AfterCarets,
    // On the text widget, before the text menu's keys.
    Text,
};

// Adds a feature's handler to its stage, after any added there before it.
// A handler the stage has already is not added again, so a feature may add
// its handlers each time it attaches to the view.
void add_view_key_handler(TessarinEditorView* view, ViewKeyHandler handler,
                          KeyStage stage = KeyStage::AfterCarets);

// The stage's handlers in the order they were added, copied: a handler may
// add another while it runs.
std::vector<ViewKeyHandler> view_key_handlers(TessarinEditorView* view, KeyStage stage);

}  // namespace tessarin::editor
