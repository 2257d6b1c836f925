#include "editor/editing/word_index.h"

#include <utility>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/load_state.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// Lines the word provider reads for words in one step; it takes a step every
// 10 ms until every open document is read. Its own 50 kept a 1 MiB document
// busy for over ten seconds after opening and a 100 MB one for minutes.
constexpr guint WORD_SCAN_LINES = 1000;

struct WordIndex {
    base::WeakRef<GtkTextBuffer> buffer;
    bool indexed = false;
    // The view is going: the buffer never comes back into the index.
    bool closed = false;
    // Edits since the main loop last had a turn free of them.
    unsigned edits = 0;
    // The document's file is going in piecewise.
    bool loading = false;
    // Whether the shared provider is one of the view's completion providers.
    bool completion = false;
    // Takes the buffer out of the index when the document closes.
    base::Connection closing;
    base::Connection loading_changed;
    // Says when the document must stay out (keep_out_of_word_index_while).
    std::function<bool()> kept_out;
};

const base::ObjectSlot<WordIndex> WORD_INDEX{"tessarin-word-index"};

void set_indexed(TessarinEditorView* view, WordIndex& index, bool indexed) {
    auto buffer = index.buffer.lock();
    if (!buffer || index.indexed == indexed) return;
    GtkSourceCompletionWords* words = word_provider(GTK_WIDGET(view));
    if (indexed)
        gtk_source_completion_words_register(words, buffer.get());
    else
        gtk_source_completion_words_unregister(words, buffer.get());
    index.indexed = indexed;
}

bool too_large(const WordIndex& index) {
    auto buffer = index.buffer.lock();
    return buffer && gtk_text_buffer_get_char_count(buffer.get()) > WORD_INDEX_LIMIT_CHARS;
}

bool kept_out(const WordIndex& index) {
    return index.kept_out && index.kept_out();
}

// Puts the document in the index or takes it out, as its state asks now.
void settle(TessarinEditorView* view, WordIndex& index) {
    set_indexed(view, index,
                !index.closed && !index.loading && index.edits <= WORD_INDEX_BURST && !too_large(index) &&
                    !kept_out(index));
}

// The burst is over: the document comes back and is scanned afresh, unless
// the edits left it too large.
void end_of_turn(TessarinEditorView* view) {
    WordIndex& index = WORD_INDEX.get(view);
    index.edits = 0;
    settle(view, index);
}

// Runs before the provider's own handlers of the same edit, which taking the
// buffer out of the index disconnects.
void on_edit(TessarinEditorView* view) {
    WordIndex& index = WORD_INDEX.get(view);
    if (index.edits++ == 0) {
        base::queue_on_main([weak = base::WeakRef<TessarinEditorView>(view)] {
            if (auto v = weak.lock()) end_of_turn(v.get());
        });
    }
    if (index.edits > WORD_INDEX_BURST || kept_out(index)) set_indexed(view, index, false);
}

}  // namespace

GtkSourceCompletionWords* word_provider(GtkWidget* widget) {
    GObject* display = G_OBJECT(gtk_widget_get_display(widget));
    constexpr const char* KEY = "tessarin-word-provider";
    auto* words = static_cast<GtkSourceCompletionWords*>(g_object_get_data(display, KEY));
    if (!words) {
        words = gtk_source_completion_words_new("Words");
        g_object_set(words, "minimum-word-size", 3u, "scan-batch-size", WORD_SCAN_LINES, nullptr);
        g_object_set_data_full(display, KEY, words, g_object_unref);
    }
    return words;
}

void index_words(TessarinEditorView* view, GtkTextBuffer* buffer) {
    WordIndex& index = WORD_INDEX.get(view);
    index.buffer.set(buffer);
    const base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", [weak](GtkTextBuffer*, GtkTextIter*, char*, int) {
            if (auto v = weak.lock()) on_edit(v.get());
        });
    base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range", [weak](GtkTextBuffer*, GtkTextIter*, GtkTextIter*) {
            if (auto v = weak.lock()) on_edit(v.get());
        });
    if (!index.closing.connected()) {
        // The view itself: the document closes in the view's dispose, when
        // weak references give nothing, and the connection ends with it.
        index.closing = document(view).closing.connect([view] { unindex_words(view); });
        // The pieces of a file going in would each be added to what the
        // provider has still to read; it reads the whole text once instead.
        index.loading_changed = document(view).loading_changed.connect([view](bool loading) {
            WordIndex& i = WORD_INDEX.get(view);
            i.loading = loading;
            settle(view, i);
        });
    }
    index.loading = text_loading(view);
    settle(view, index);
}

void attach_word_index(TessarinEditorView* view, bool completion) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    index_words(view, buffer);
    set_word_completion(view, completion);
}

void set_word_completion(TessarinEditorView* view, bool on) {
    GtkSourceView* text = text_widget(view);
    WordIndex& index = WORD_INDEX.get(view);
    if (on == index.completion || !text) return;
    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    auto* provider = GTK_SOURCE_COMPLETION_PROVIDER(word_provider(GTK_WIDGET(view)));
    if (on)
        gtk_source_completion_add_provider(completion, provider);
    else
        gtk_source_completion_remove_provider(completion, provider);
    index.completion = on;
}

bool word_completion(TessarinEditorView* view) {
    const WordIndex* index = WORD_INDEX.find(view);
    return index && index->completion;
}

void unindex_words(TessarinEditorView* view) {
    WordIndex& index = WORD_INDEX.get(view);
    index.closed = true;
    set_indexed(view, index, false);
}

bool words_indexed(TessarinEditorView* view) {
    const WordIndex* index = WORD_INDEX.find(view);
    return index && index->indexed;
}

void keep_out_of_word_index_while(TessarinEditorView* view, std::function<bool()> out) {
    WORD_INDEX.get(view).kept_out = std::move(out);
}

}  // namespace tessarin::editor
