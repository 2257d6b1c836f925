/*
 * Takes over the text view's paste: the toolkit's signal is stopped, the clipboard is read
 * asynchronously, and the text goes in at the cursor, or at several carets when there are extra
 * ones. A flag kept per view marks insertions that belong to a paste; while it is on, the
 * insert-text handler swaps text for its cleaned form and reports how much was left out. Since the
 * read may outlast the view, callbacks hold it weakly and give up once it is gone.
 */
#include "editor/view/paste_cleanup.h"

#include <gtksourceview/gtksource.h>

#include <fmt/format.h>

#include <cstring>
#include <memory>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/caret_view.h"
#include "editor/view/cursors.h"
#include "editor/view/document.h"
#include "editor/view/typed_text.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// Set around the insertions of a paste, which the typed-text stages clean
// (of invisible characters at line starts).
struct Pasting {
    bool on = false;
};
const base::ObjectSlot<Pasting> PASTING{"tessarin-pasting"};

using ReadDone = std::function<void(std::optional<std::string>)>;

void on_text_read(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the callback allocated in read_clipboard_text, so it is freed on every way out, a
    // throwing callback included.
    std::unique_ptr<ReadDone> done(static_cast<ReadDone*>(data));
    GError* error = nullptr;
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
    if (error) g_error_free(error);
    std::optional<std::string> got;
    // A read that gives no text leaves `got` empty, while an empty string still counts as text.
    if (text) got = base::take_string(text);
    // GLib calls this from C code, which an exception must not unwind through.
    try {
        (*done)(std::move(got));
    } catch (...) {
        base::report_callback_exception("clipboard read");
    }
}

GtkTextBuffer* buffer_of(TessarinEditorView* view) {
    GtkSourceView* text = text_widget(view);
    return text ? gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)) : nullptr;
}

}  // namespace

void read_clipboard_text(GdkClipboard* clipboard, std::function<void(std::optional<std::string>)> done) {
    gdk_clipboard_read_text_async(clipboard, nullptr, on_text_read, new ReadDone(std::move(done)));
}

bool pasting(TessarinEditorView* view) {
    // Looks the flag up without creating it: a view that has none yet is not pasting.
    const Pasting* p = view ? PASTING.find(view) : nullptr;
    return p && p->on;
}

void with_pasting(TessarinEditorView* view, const std::function<void()>& insert) {
    bool& flag = PASTING.get(view).on;
    // The earlier value is put back, not plain false, so a nested call ends with the flag still on
    // for the outer paste.
    const bool before = std::exchange(flag, true);
    insert();
    flag = before;
}

void paste_text_at_cursor(TessarinEditorView* view, std::string_view text) {
    GtkSourceView* widget = text_widget(view);
    if (!widget) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    with_pasting(view, [&] {
        // One user action around both steps, so a single undo takes out the pasted text and brings
        // back the selection it replaced.
        gtk_text_buffer_begin_user_action(buffer);
        gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
        gtk_text_buffer_insert_interactive_at_cursor(buffer, text.data(), int(text.size()), TRUE);
        gtk_text_buffer_end_user_action(buffer);
    });
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(widget), gtk_text_buffer_get_insert(buffer));
}

void paste_clipboard(TessarinEditorView* view) {
    GtkSourceView* widget = view ? text_widget(view) : nullptr;
    if (!widget) return;
    base::WeakRef<TessarinEditorView> weak(view);
    read_clipboard_text(gtk_widget_get_clipboard(GTK_WIDGET(widget)),
                        [weak](std::optional<std::string> text) {
                            auto v = weak.lock();
                            if (!v) return;
                            if (text) {
                                auto carets = caret_view(v.get());
                                if (carets && !extra_carets(carets.get()).empty())
                                    paste_text_at_carets(v.get(), *text);
                                else
                                    paste_text_at_cursor(v.get(), *text);
                            }
                            // Emitted even when the clipboard gave no text, so listeners learn
                            // that the paste is over; only a view already gone skips it.
                            if (Document* document = document_of(v.get())) document->paste_finished.emit();
                        });
}

std::string clean_paste_message(size_t removed) {
    if (removed == 1) return "Left out an invisible character from the start of a pasted line";
    return fmt::format("Left out {} invisible characters from the starts of pasted lines", removed);
}

void on_insert_text_clean_paste(TessarinEditorView* view, GtkTextBuffer* buffer, GtkTextIter* location,
                                const char* text, int length) {
    if (!pasting(view)) return;
    // A negative length means the text ends at its NUL, as GTK's insert functions allow.
    const std::string_view inserted(text, length < 0 ? std::strlen(text) : size_t(length));
    const PastedText cleaned = clean_pasted_text(view, inserted, gtk_text_iter_starts_line(location));
    // Nothing to remove: the emission runs on and the default handler inserts the text as it came.
    if (cleaned.removed == 0) return;
    // Keeps the default handler from inserting the uncleaned text as well.
    g_signal_stop_emission_by_name(buffer, "insert-text");
    // The inner insertion comes through here again with nothing left to
    // remove, and its default handler leaves `location` valid at its end,
    // as the outer emission's caller expects.
    gtk_text_buffer_insert(buffer, location, cleaned.text.data(), int(cleaned.text.size()));
    // Reached by the outer pass only, as the inner one returns early, so a piece is reported once.
    report_status(view, clean_paste_message(cleaned.removed));
}

void on_paste_done(TessarinEditorView* view) {
    PASTING.get(view).on = false;
    GtkTextBuffer* buffer = buffer_of(view);
    if (!buffer) return;
    GtkTextIter insert, bound;
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_get_iter_at_mark(buffer, &bound, gtk_text_buffer_get_selection_bound(buffer));
    // Insert and bound keep their own places, so the caret stays on the same side of a selection.
    gtk_text_buffer_select_range(buffer, &insert, &bound);
}

void connect_paste_cleanup(TessarinEditorView* view, GtkTextView* widget) {
    // The handlers below go to the buffer the widget has now; one set later would not be cleaned.
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(widget);
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GtkTextView*)>(widget, "paste-clipboard", [weak](GtkTextView* text) {
        auto v = weak.lock();
        if (!v) return;
        // GTK's own paste sets no flag we could clear when the clipboard
        // holds no text; the view reads the text itself instead.
        g_signal_stop_emission_by_name(text, "paste-clipboard");
        paste_clipboard(v.get());
    });
    // Has to run ahead of the default handler, which does the inserting: stopping the emission
    // after it would come too late.
    base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", [weak](GtkTextBuffer* b, GtkTextIter* location, char* text, int length) {
            if (auto v = weak.lock()) on_insert_text_clean_paste(v.get(), b, location, text, length);
        });
    base::connect<void(GtkTextBuffer*, GdkClipboard*)>(buffer, "paste-done",
                                                       [weak](GtkTextBuffer*, GdkClipboard*) {
                                                           if (auto v = weak.lock()) on_paste_done(v.get());
                                                       });
}

}  // namespace tessarin::editor
