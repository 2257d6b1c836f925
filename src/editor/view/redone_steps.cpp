#include "editor/view/redone_steps.h"

#include "base/gobject.h"
#include "base/signal.h"

namespace tessarin::editor {

namespace {

struct RedoneSteps {
    // Set while the handler's own redo and undo run.
    bool closing = false;
};

const base::ObjectSlot<RedoneSteps> REDONE_STEPS{"tessarin-redone-steps"};

void close_redone_step(GtkTextBuffer* buffer) {
    RedoneSteps& state = REDONE_STEPS.get(buffer);
    if (state.closing) return;
    state.closing = true;
    if (!gtk_text_buffer_get_can_redo(buffer)) {
        // The mark left on the Redo side goes with it: no step is lost.
        gtk_text_buffer_begin_user_action(buffer);
        gtk_text_buffer_end_user_action(buffer);
    } else {
        GtkTextIter insert, bound;
        gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
        gtk_text_buffer_get_iter_at_mark(buffer, &bound, gtk_text_buffer_get_selection_bound(buffer));
        const int insert_at = gtk_text_iter_get_offset(&insert);
        const int bound_at = gtk_text_iter_get_offset(&bound);
        // Redoing the next step moves the mark in front of it to the Undo
        // side; taking that step back again leaves the mark there.
        gtk_text_buffer_redo(buffer);
        gtk_text_buffer_undo(buffer);
        gtk_text_buffer_get_iter_at_offset(buffer, &insert, insert_at);
        gtk_text_buffer_get_iter_at_offset(buffer, &bound, bound_at);
        gtk_text_buffer_select_range(buffer, &insert, &bound);
    }
    state.closing = false;
}

}  // namespace

void keep_redone_steps_apart(GtkTextBuffer* buffer) {
    if (!buffer) return;
    // After the toolkit's own handler: a redo that another handler refused
    // (a load or a playback under way) never comes here.
    base::connect<void(GtkTextBuffer*)>(
        buffer, "redo", [](GtkTextBuffer* b) { close_redone_step(b); }, true);
}

}  // namespace tessarin::editor
