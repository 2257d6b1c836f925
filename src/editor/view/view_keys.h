#pragma once
// The key handling of an editor view: one capture-phase key controller on
// the view and one on its text widget, each calling its handlers in a fixed
// order until one takes the key. GTK runs the controllers of one widget
// newest first, so the order lives here rather than in the order of adding.
//
// On the view (an ancestor, so before the text widget's): the handlers
// features put before the carets (Escape hiding the completion list), the
// watchers, which see every key those leave and take none (the macro
// recorder), then editing at every caret, then the handlers features put
// after the carets (snippet Tab expansion). On the text widget: the
// features' handlers there (typed brackets and quotes), then the text menu
// keys; the vim input method's controller, when vim mode is on, comes after
// both. Features add their handlers by stage (editor/view/key_handlers.h);
// within a stage they run in the order they were added.

#include <gtk/gtk.h>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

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
