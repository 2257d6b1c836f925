#pragma once
// An edit at many carets is one change for whoever listens through the
// accessibility bridge: the toolkit tells the bridge of every insertion
// and deletion as it happens, and at tens of thousands of carets telling
// of each costs far more than the edit itself. While a QuietAccessibleText
// lives, the bridge hears nothing of the buffer's edits; the caret's move
// at the end of the edit is heard again.

#include <gtk/gtk.h>

#include <functional>

#include "base/gobject.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

class QuietAccessibleText {
public:
    explicit QuietAccessibleText(GtkTextView* view);
    ~QuietAccessibleText();
    QuietAccessibleText(const QuietAccessibleText&) = delete;
    QuietAccessibleText& operator=(const QuietAccessibleText&) = delete;

private:
    base::Ref<GtkTextBuffer> buffer_;
    // What the toolkit's bridge handlers were connected with, if any.
    gpointer bridge_ = nullptr;
};

// While a HeldChanges lives, the edits of the view's document reach the
// document's `changed` listeners as one change when it ends (or the outer
// one does): the range spanning them all (editor/view/change_hold.h), with the
// version after the last edit. The version still counts every edit. It
// keeps the view, and so the document, alive until then.
class HeldChanges {
public:
    explicit HeldChanges(TessarinEditorView* view);
    ~HeldChanges();
    HeldChanges(const HeldChanges&) = delete;
    HeldChanges& operator=(const HeldChanges&) = delete;

private:
    base::Ref<TessarinEditorView> view_;
};

// Runs `step`, which may edit the buffer many times over (an undo or redo
// of an edit at every caret), as one change for its listeners: the bridge
// hears its first edit only, the listeners of the document of `owner` (the
// editor view `view` belongs to; may be null) one change spanning them all,
// and property notifications (the cursor's position) and the text view's
// own answers to the cursor's moves come once at the end.
void run_as_one_change(GtkTextView* view, TessarinEditorView* owner, const std::function<void()>& step);

}  // namespace tessarin::editor
