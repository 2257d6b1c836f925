#pragma once
// The key handling of an editor view: one capture-phase key controller on
// the view and one on its text widget, each calling its handlers in a fixed
// order until one takes the key. GTK runs the controllers of one widget
// newest first, so the order lives here rather than in the order of adding.
//
// On the view (an ancestor, so before the text widget's): Escape hiding the
// completion list, the macro recorder (which takes no key), then editing at
// every caret, then the handlers features added to the view (snippet Tab
// expansion), in the order they were added. On the text widget: typed
// brackets and quotes, then the text menu keys; the vim input method's
// controller, when vim mode is on, comes after both.

#include <gtk/gtk.h>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// A key handler: true when it took the key.
using ViewKeyHandler = bool (*)(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Adds a feature's handler to the view's controller, after those above and
// any added before it.
void add_view_key_handler(TessarinEditorView* view, ViewKeyHandler handler);

// The view's handlers in order; true when one took the key.
bool dispatch_view_key(TessarinEditorView* view, guint keyval, GdkModifierType state);
// The text widget's handlers in order; true when one took the key.
bool dispatch_text_key(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Adds the two controllers, each holding the view weakly. Called once by
// the view's constructor.
void install_view_keys(TessarinEditorView* view);

// Adds the text widget's controller again, so that it runs before any key
// controller added since (the vim input method's).
void put_text_keys_first(TessarinEditorView* view);

}  // namespace tessarin::editor
