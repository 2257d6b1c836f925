#pragma once
// The document a view shows: one per open file or untitled text, made with
// the view and its buffer and held by the view. Features hear what happens to the text through its events
// (base::Signal, so each listener's connection ends with the listener)
// instead of installing hooks on the view.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/gobject.h"
#include "base/signal.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One buffer edit: the character range that was replaced and the version
// the document has after it. An insertion removes nothing; a deletion
// inserts nothing.
struct TextChange {
    uint32_t start = 0;
    uint32_t removed = 0;
    uint32_t inserted = 0;
    uint64_t version = 0;
};

class Document {
public:
    // The whole text is present: a load (piecewise or not) has finished.
    base::Signal<> loaded;
    // The text was written to the document's path.
    base::Signal<> saved;
    // The document leaves its window; heard once.
    base::Signal<> closing;
    // One event per buffer edit, in the order the edits were made, after the
    // buffer holds the new text.
    base::Signal<const TextChange&> changed;
    base::Signal<> language_changed;
    base::Signal<bool> read_only_changed;

    // Counts the edits since the document was made, from 0.
    uint64_t version() const { return version_; }
    // The view showing the document; null once it is gone.
    base::Ref<TessarinEditorView> view() const { return view_.lock(); }
    // The id of the buffer's language; none without one.
    std::optional<std::string> language_id() const;
    bool read_only() const;
    bool closed() const { return closed_; }
    // Emits `closing` unless it was emitted before.
    void close();

private:
    friend Document& attach_document(TessarinEditorView* view, GtkTextView* text);
    static void connect_buffer(TessarinEditorView* view, GtkTextBuffer* buffer);
    void emit_change(uint32_t start, uint32_t removed, uint32_t inserted);

    base::WeakRef<TessarinEditorView> view_;
    base::WeakRef<GtkTextView> text_;
    uint64_t version_ = 0;
    // The range a deletion takes, noted before the buffer removes it.
    uint32_t pending_start_ = 0;
    uint32_t pending_removed_ = 0;
    bool closed_ = false;
};

// Makes the document of a new view for the text widget's buffer. The view's
// constructor calls it once.
Document& attach_document(TessarinEditorView* view, GtkTextView* text);

// The view's document; null for a view without one.
Document* document_of(TessarinEditorView* view);

}  // namespace tessarin::editor
