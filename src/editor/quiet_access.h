#pragma once
// An edit at many carets is one change for whoever listens through the
// accessibility bridge: the toolkit tells the bridge of every insertion
// and deletion as it happens, and at tens of thousands of carets telling
// of each costs far more than the edit itself. While a QuietAccessibleText
// lives, the bridge hears nothing of the buffer's edits; the caret's move
// at the end of the edit is heard again.

#include <gtk/gtk.h>

#include "base/gobject.h"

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

}  // namespace tessarin::editor
