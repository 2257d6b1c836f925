#include "editor/view/document.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "editor/view/change_hold.h"

namespace tessarin::editor {

namespace {

const base::ObjectSlot<Document> DOCUMENT{"tessarin-document"};

}  // namespace

std::optional<std::string> Document::language_id() const {
    auto text = text_.lock();
    GtkTextBuffer* buffer = text ? gtk_text_view_get_buffer(text.get()) : nullptr;
    if (!buffer || !GTK_SOURCE_IS_BUFFER(buffer)) return std::nullopt;
    GtkSourceLanguage* language = gtk_source_buffer_get_language(GTK_SOURCE_BUFFER(buffer));
    if (!language) return std::nullopt;
    return std::string(gtk_source_language_get_id(language));
}

bool Document::read_only() const {
    auto text = text_.lock();
    return text && !gtk_text_view_get_editable(text.get());
}

void Document::close() {
    if (closed_) return;
    closed_ = true;
    closing.emit();
}

uint64_t Document::begin_reload() {
    const uint64_t reload = ++reloads_;
    reloading.emit(reload);
    return reload;
}

uint32_t Document::inserted_chars(const char* text, int bytes) {
    if (text != counted_text_ || bytes != counted_bytes_) {
        counted_text_ = text;
        counted_bytes_ = bytes;
        counted_chars_ = static_cast<uint32_t>(g_utf8_strlen(text, bytes));
    }
    return counted_chars_;
}

void Document::emit_change(uint32_t start, uint32_t removed, uint32_t inserted) {
    ++version_;
    // During a hold the edit is told later, in one change with the others.
    if (auto v = view_.lock(); v && hold_change(G_OBJECT(v.get()), start, removed, inserted)) return;
    changed.emit(TextChange{start, removed, inserted, version_});
}

void Document::connect_buffer(TessarinEditorView* view, GtkTextBuffer* buffer) {
    // The handlers hold the view weakly and find its document at each
    // event, so a buffer that outlives the view reports to no one.
    base::WeakRef<TessarinEditorView> weak(view);
    auto with = [weak](auto body) {
        if (auto v = weak.lock())
            if (Document* d = DOCUMENT.find(v.get())) body(*d);
    };
    // An edit is noted before the buffer's own handler makes it and told
    // from inside that handler, when the buffer says its text changed: by
    // the edit's after-handlers another after-handler may have edited the
    // text again (a snippet rewrites its mirrored places there), leaving the
    // edit's iterators stale and its change told after the ones it caused.
    // The length the text will have once the edit is made tells the edit
    // apart from one a handler stopped before it was made.
    auto chars_after = std::make_shared<int>(-1);
    auto pending_inserted = std::make_shared<uint32_t>(0);
    // The first handler of every insertion counts it, so that the count
    // listeners find is never one of an earlier text that had the same
    // address and length.
    base::connect<void(GtkTextBuffer*, GtkTextIter*, const char*, int)>(
        buffer, "insert-text",
        [with, chars_after, pending_inserted](GtkTextBuffer* b, GtkTextIter* at, const char* text,
                                              int bytes) {
            with([&](Document& d) {
                d.counted_text_ = nullptr;
                const uint32_t inserted = d.inserted_chars(text, bytes);
                d.pending_start_ = static_cast<uint32_t>(gtk_text_iter_get_offset(at));
                d.pending_removed_ = 0;
                *pending_inserted = inserted;
                *chars_after = gtk_text_buffer_get_char_count(b) + static_cast<int>(inserted);
            });
        });
    base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range",
        [with, chars_after, pending_inserted](GtkTextBuffer* b, GtkTextIter* start, GtkTextIter* end) {
            with([&](Document& d) {
                const int a = gtk_text_iter_get_offset(start);
                const int z = gtk_text_iter_get_offset(end);
                d.pending_start_ = static_cast<uint32_t>(std::min(a, z));
                d.pending_removed_ = static_cast<uint32_t>(std::abs(z - a));
                *pending_inserted = 0;
                *chars_after = gtk_text_buffer_get_char_count(b) - std::abs(z - a);
            });
        });
    base::connect<void(GtkTextBuffer*)>(
        buffer, "changed", [with, chars_after, pending_inserted](GtkTextBuffer* b) {
            const bool made = *chars_after >= 0 && gtk_text_buffer_get_char_count(b) == *chars_after;
            *chars_after = -1;
            if (made)
                with([&](Document& d) {
                    d.emit_change(d.pending_start_, d.pending_removed_, *pending_inserted);
                });
        });
    if (GTK_SOURCE_IS_BUFFER(buffer)) {
        base::connect<void(GObject*, GParamSpec*)>(buffer, "notify::language", [with](GObject*, GParamSpec*) {
            with([](Document& d) { d.language_changed.emit(); });
        });
    }
}

void Document::report_modified(bool modified) {
    if (loading_ || modified == modified_told_) return;
    modified_told_ = modified;
    modified_changed.emit(modified);
}

Document& attach_document(TessarinEditorView* view, GtkTextView* text) {
    Document& document = DOCUMENT.get(view);
    document.view_.set(view);
    document.text_.set(text);
    // The first listener, so every later one finds the state already new.
    document.following_load_ = document.loading_changed.connect([&document](bool loading) {
        document.loading_ = loading;
        if (loading) return;
        if (auto text = document.text_.lock())
            document.report_modified(gtk_text_buffer_get_modified(gtk_text_view_get_buffer(text.get())));
    });
    Document::connect_buffer(view, gtk_text_view_get_buffer(text));
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GObject*, GParamSpec*)>(
        text, "notify::editable", [weak](GObject* object, GParamSpec*) {
            auto v = weak.lock();
            if (Document* d = v ? DOCUMENT.find(v.get()) : nullptr)
                d->read_only_changed.emit(!gtk_text_view_get_editable(GTK_TEXT_VIEW(object)));
        });
    return document;
}

Document* document_of(TessarinEditorView* view) {
    return view ? DOCUMENT.find(view) : nullptr;
}

}  // namespace tessarin::editor

namespace tessarin::editor {

Document& document(TessarinEditorView* view) {
    return DOCUMENT.get(view);
}

}  // namespace tessarin::editor
