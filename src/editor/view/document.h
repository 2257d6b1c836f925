#pragma once
// The document a view shows: one per open file or untitled text, made with
// the view and its buffer and held by the view. Features hear what happens to the text through its events
// (base::Signal, so each listener's connection ends with the listener)
// instead of installing hooks on the view.

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "text/encodings.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// How long after the first edit since the last draft the next one is
// written, unless the view is told otherwise (set_draft_delay in
// editor/documents/drafts.h).
inline constexpr guint DRAFT_DELAY_MS = 2000;

// One buffer edit: the character range that was replaced and the version
// the document has after it. An insertion removes nothing; a deletion
// inserts nothing.
struct TextChange {
    uint32_t start = 0;
    uint32_t removed = 0;
    uint32_t inserted = 0;
    uint64_t version = 0;
};

// Set when the file was found missing: whether the buffer was modified then,
// and the document's version at that moment.
struct MissingFile {
    bool was_modified = false;
    uint64_t version = 0;
};

class Document {
public:
    // Where the document lives on disk; none while untitled.
    std::optional<std::filesystem::path> file_path;
    // The name of its draft of unsaved changes, once one was written.
    std::optional<std::string> draft_id;
    std::string language_name = "Plain Text";
    // Whether the user picked the language, so a save under a new name
    // does not guess it again.
    bool language_chosen = false;
    // The encoding and line-ending format the file is written back in.
    text::TextFormat text_format;
    // Chosen with Reopen with Encoding; reloads decode with it.
    std::optional<text::Encoding> forced_encoding;
    std::optional<text::LoadWarning> load_warning;
    // The file as last read or written; none until then.
    std::optional<text::DiskState> disk_state;
    std::optional<MissingFile> missing_file;
    // Writes the draft of unsaved changes, started by the first edit after one.
    base::Timeout draft_timer;
    // How long after the first edit since the last draft the next one is
    // written (drafts.h).
    guint draft_delay_ms = DRAFT_DELAY_MS;

    // A load that puts the text in over several turns of the main loop
    // began (true) or ended (false), whole or not; while it goes on the
    // buffer holds only part of the file.
    base::Signal<bool> loading_changed;
    // The whole text is present: a load (piecewise or not) has finished.
    base::Signal<> loaded;
    // The file's text went into the buffer in place of what was there (an
    // open, a reload, a draft put in for a file still being read; a text put
    // in piecewise has its first piece in): what was marked on the former
    // text no longer points at the right lines.
    base::Signal<> file_read;
    // A reload is about to put the file's text in place of the buffer's,
    // keeping the reader's place: a feature takes out by line what it keeps
    // across it (bookmarks), under the reload's number (begin_reload).
    base::Signal<uint64_t> reloading;
    // The reload of that number is over: its text is whole, or it was given
    // up and the former text is back. What was taken out goes back by line.
    base::Signal<uint64_t> reloaded;
    // The text was written to the document's path.
    base::Signal<> saved;
    // The document leaves its window; heard once.
    base::Signal<> closing;
    // One event per buffer edit, in the order the edits were made, after the
    // buffer holds the new text.
    base::Signal<const TextChange&> changed;
    // The main caret moved, or the carets around it changed: its line and
    // column, from 1.
    base::Signal<uint32_t, uint32_t> cursor_moved;
    base::Signal<> language_changed;
    base::Signal<bool> read_only_changed;
    // The buffer's modified flag changed to the value given.
    base::Signal<bool> modified_changed;
    // A setting the document is written or indented with changed: its
    // encoding, line ending or indentation.
    base::Signal<> settings_changed;
    // A Paste command is over: its text was inserted (at one caret or at
    // several), or the clipboard had none. GTK's "paste-done" misses the
    // latter two.
    base::Signal<> paste_finished;

    // Counts the edits since the document was made, from 0.
    uint64_t version() const { return version_; }
    // The view showing the document; null once it is gone.
    base::Ref<TessarinEditorView> view() const { return view_.lock(); }
    // The id of the buffer's language; none without one.
    std::optional<std::string> language_id() const;
    bool read_only() const;
    bool closed() const { return closed_; }
    // Whether a load that puts the text in piecewise is under way.
    bool loading() const { return loading_; }
    // Emits `closing` unless it was emitted before.
    void close();
    // Tells `reloading` with a new reload's number, which it gives for the
    // end_reload that ends it: reloads may overlap.
    uint64_t begin_reload();
    void end_reload(uint64_t reload) { reloaded.emit(reload); }
    // Tells `modified_changed` the buffer's modified flag. While a load puts
    // the text in piecewise each piece sets the flag and the loader clears it
    // again, so the flag heard then is no change of the document: what it is
    // when the load ends is told then, if it differs from the last told.
    void report_modified(bool modified);
    // The characters of the text an "insert-text" emission of the buffer
    // inserts (`text` and `bytes` as the emission gives them), counted once
    // per edit whichever listener asks first: a large piece costs a pass
    // over its bytes, and several listeners need its length.
    uint32_t inserted_chars(const char* text, int bytes);

private:
    friend Document& attach_document(TessarinEditorView* view, GtkTextView* text);
    static void connect_buffer(TessarinEditorView* view, GtkTextBuffer* buffer);
    void emit_change(uint32_t start, uint32_t removed, uint32_t inserted);

    base::WeakRef<TessarinEditorView> view_;
    base::WeakRef<GtkTextView> text_;
    uint64_t version_ = 0;
    uint64_t reloads_ = 0;
    // The range a deletion takes, noted before the buffer removes it.
    uint32_t pending_start_ = 0;
    uint32_t pending_removed_ = 0;
    // The text last counted, known by its address and length, which are
    // the same for every handler of one emission.
    const char* counted_text_ = nullptr;
    int counted_bytes_ = -1;
    uint32_t counted_chars_ = 0;
    bool closed_ = false;
    bool loading_ = false;
    bool modified_told_ = false;
    base::Connection following_load_;
};

// Makes the document of a new view for the text widget's buffer. The view's
// constructor calls it once.
Document& attach_document(TessarinEditorView* view, GtkTextView* text);

// The view's document; null for a view without one.
Document* document_of(TessarinEditorView* view);
// The view's document, made empty for a view built without its text.
Document& document(TessarinEditorView* view);

}  // namespace tessarin::editor
