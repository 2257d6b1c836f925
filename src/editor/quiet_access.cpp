#include "editor/quiet_access.h"

namespace tessarin::editor {

// GTK 4.8 connects its accessibility bridge to a text view's buffer with the
// record it keeps on the view under this key: the handlers to hold are
// exactly those connected with it. Without a bridge there is no record and
// nothing to hold.
QuietAccessibleText::QuietAccessibleText(GtkTextView* view) {
    if (!view) return;
    bridge_ = g_object_get_data(G_OBJECT(view), "accessible-text-data");
    if (!bridge_) return;
    buffer_ = base::take_ref(gtk_text_view_get_buffer(view));
    g_signal_handlers_block_matched(buffer_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, bridge_);
}

QuietAccessibleText::~QuietAccessibleText() {
    if (bridge_ && buffer_)
        g_signal_handlers_unblock_matched(buffer_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                          bridge_);
}

}  // namespace tessarin::editor
