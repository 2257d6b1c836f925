#include "editor/view/quiet_access.h"

#include <optional>

#include "base/signal.h"
#include "editor/view/change_hold.h"
#include "editor/view/document.h"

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

HeldChanges::HeldChanges(TessarinEditorView* view) : view_(base::take_ref(view)) {
    if (view_) begin_change_hold(G_OBJECT(view_.get()));
}

HeldChanges::~HeldChanges() {
    if (!view_) return;
    const std::optional<HeldRange> range = end_change_hold(G_OBJECT(view_.get()));
    Document* document = document_of(view_.get());
    if (range && document)
        document->changed.emit(
            TextChange{range->start, range->removed, range->inserted, document->version()});
}

namespace {

// GTK's history puts the cursor at each edit it takes back, and the text
// view answers each move of the cursor by laying out its line, which the
// edit left unlaid: at tens of thousands of edits that is most of an undo.
// While a step runs, the view's own handlers of the buffer's mark moves
// wait, and a move of the cursor or the selection bound goes no further
// than this handler (the buffer's own answer, the source buffer's "cursor
// moved", later handlers); if the step moved them, all hear of their last
// places once. Other marks are told as ever.
class HeldCursorMoves {
public:
    HeldCursorMoves(GtkTextView* view, GtkTextBuffer* buffer)
        : view_(view), buffer_(buffer), signal_(g_signal_lookup("mark-set", GTK_TYPE_TEXT_BUFFER)) {
        moved_ = base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextMark*)>(
            buffer_, "mark-set", [this](GtkTextBuffer* b, GtkTextIter*, GtkTextMark* mark) {
                if (mark != gtk_text_buffer_get_insert(b) && mark != gtk_text_buffer_get_selection_bound(b))
                    return;
                cursor_moved_ = true;
                g_signal_stop_emission_by_name(b, "mark-set");
            });
        g_signal_handlers_block_matched(buffer_, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                        signal_, 0, nullptr, nullptr, view_);
    }
    ~HeldCursorMoves() {
        g_signal_handler_disconnect(buffer_, moved_);
        g_signal_handlers_unblock_matched(buffer_, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                          signal_, 0, nullptr, nullptr, view_);
        if (!cursor_moved_) return;
        GtkTextIter insert, bound;
        gtk_text_buffer_get_iter_at_mark(buffer_, &insert, gtk_text_buffer_get_insert(buffer_));
        gtk_text_buffer_get_iter_at_mark(buffer_, &bound, gtk_text_buffer_get_selection_bound(buffer_));
        gtk_text_buffer_select_range(buffer_, &insert, &bound);
    }
    HeldCursorMoves(const HeldCursorMoves&) = delete;
    HeldCursorMoves& operator=(const HeldCursorMoves&) = delete;

private:
    GtkTextView* view_;
    GtkTextBuffer* buffer_;
    guint signal_;
    gulong moved_ = 0;
    bool cursor_moved_ = false;
};

}  // namespace

void run_as_one_change(GtkTextView* view, TessarinEditorView* owner, const std::function<void()>& step) {
    GtkTextBuffer* buffer = view ? gtk_text_view_get_buffer(view) : nullptr;
    if (!buffer) return step();
    const auto keep = base::take_ref(buffer);
    const HeldChanges held(owner);
    std::optional<QuietAccessibleText> quiet;
    // Connected after the bridge's own handlers, so these run once it has
    // heard the first edit.
    auto hush = [&quiet, view] {
        if (!quiet) quiet.emplace(view);
    };
    const gulong inserted = base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", [&hush](GtkTextBuffer*, GtkTextIter*, char*, int) { hush(); }, true);
    const gulong deleted = base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range", [&hush](GtkTextBuffer*, GtkTextIter*, GtkTextIter*) { hush(); }, true);
    g_object_freeze_notify(G_OBJECT(buffer));
    {
        const HeldCursorMoves moves(view, buffer);
        step();
        g_signal_handler_disconnect(buffer, inserted);
        g_signal_handler_disconnect(buffer, deleted);
        // The bridge hears the cursor's last place with the view.
        quiet.reset();
    }
    g_object_thaw_notify(G_OBJECT(buffer));
}

}  // namespace tessarin::editor
