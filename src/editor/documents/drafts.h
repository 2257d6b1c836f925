#pragma once
// Drafts of unsaved changes: a copy of a modified document's text kept in
// `drafts/<id>.json` inside the configuration folder, so that the changes
// survive an abnormal end of the program. This module decides when to write and
// discard them for a view, and owns the record and its file.

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancellable.h"
#include "base/result.h"
#include "editor/view/document.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

struct Draft {
    std::string id;                             // the file's name without ".json"
    std::optional<std::filesystem::path> path;  // none for an untitled document
    std::optional<std::string> language;        // GtkSourceLanguage id
    std::string text;
    int32_t cursor = 0;    // character offset of the insertion point
    uint64_t written = 0;  // Unix seconds
    // Content hash of the file version the edits started from.
    std::optional<uint64_t> base;

    bool operator==(const Draft&) const = default;
};

// `drafts` inside `config_dir`; its error without one.
base::Result<std::filesystem::path> drafts_dir();

// A listing of the drafts folder for next_draft: empty when there is no
// folder yet. When the folder is not a private folder of this user (owned
// by someone else, open to others, a link) it is an error and nothing is
// listed: whoever can write there could hand the user text as their own
// unsaved changes.
base::Result<std::filesystem::directory_iterator> list_drafts_dir();

// A new id "<unix seconds>-<pid>-<counter>"; the counter starts at 0 in each
// process and is taken atomically.
std::string new_draft_id();

// Compact JSON with the keys in their fixed order. A path that is not valid
// UTF-8 is an error.
base::Result<std::string> render_draft(const Draft& draft);

// Reads a draft's text strictly: a key given twice, a missing `id`, `text`,
// `cursor` or `written`, a value of the wrong type, a NUL character in
// `text`, `path` or `language` or anything but white space after the object
// rejects it. Unknown keys are ignored.
base::Result<Draft> parse_draft(std::string_view text);

// Writes the draft to `draft_path(draft.id)` through `<id>.json.part` (a new
// file of mode 0600, flushed to the disk, then renamed over it), so an older
// draft of the same id is replaced whole or not at all. Creates the drafts
// folder with mode 0700, and refuses one that is not a private folder of
// this user (see list_drafts_dir). With a token cancelled before the rename,
// nothing is put in place and the part file is removed; once cancel() has
// returned, the draft is not put in place (or already was, and whoever
// cancelled may delete the file).
base::Status write_draft(const Draft& draft, const base::Cancellable& token = {});

// Deletes the draft file of `id`; a file that is not there is no error.
void delete_draft(const std::string& id);

// Removes the part files that writes cut short (the program was killed
// while writing) left in a private drafts folder; a part file that a write
// under way holds locked stays. Gives how many were removed.
size_t remove_leftover_part_files();

// The next readable draft of a drafts-folder listing, or none at its end.
// Entries not named "*.json" are skipped silently; a "<id>.json" entry that
// is not a regular file holding a valid draft of that id is skipped with a
// warning in the log. Nothing is deleted.
std::optional<Draft> next_draft(std::filesystem::directory_iterator& listing);

// Keeps the view's drafts following its document: each edit schedules a
// draft (on_changed_schedule_draft), none is kept while a load puts the text
// in piecewise (hold_drafts), and the draft is deleted once the buffer is
// unmodified (saved or reloaded) or the document closes. Called once per
// view, when it joins a window.
void attach_drafts(TessarinEditorView* view);

// Where the draft of a document with this id lives; the error of
// `drafts_dir` without a configuration folder.
base::Result<std::filesystem::path> draft_path(const std::string& draft_id);
// Stops the pending draft timeout and deletes the view's draft file.
void discard_draft(TessarinEditorView* view);

// The buffer's "changed" handler: starts the draft timeout unless one is
// already pending. Later edits neither restart nor delay it, so a draft is
// written at most once per draft delay while the user keeps typing, whatever
// the document's size.
void on_changed_schedule_draft(TessarinEditorView* view);

// Sets the view's draft delay; the next draft timeout uses it.
void set_draft_delay(TessarinEditorView* view, guint ms);

// How many characters of a document one turn of the main loop copies into
// its draft, unless the view is told otherwise (set_draft_slice).
inline constexpr int DRAFT_SLICE_CHARS = 1 << 18;
void set_draft_slice(TessarinEditorView* view, int chars);

// The body of the draft timeout: writes the view's draft when its buffer is
// modified, making the view's draft id on the first draft. A failure is
// logged, and told once through the view's status hook until a draft of the
// view is written again; the next edit tries again.
//
// A document that fits in one slice is written at once. A larger one is
// written by a worker thread from a copy of its text that follows its
// edits, so the draft holds the whole text of the moment it fell due while
// typing goes on. The copy is taken as the text goes into an empty buffer
// (an opened file of up to 64 Mi characters), or else when the first draft
// falls due, a slice per turn of the main loop, the edits made meanwhile
// patched into it. A draft due while another is under way follows one draft
// delay after that one is done, so a very large document's drafts take at
// most their share of the machine.
void keep_draft(TessarinEditorView* view);

// While held, no draft of the view is kept: its text is still being read
// from its file, and a draft of part of it would be offered back as the
// document. On release a modified buffer starts the draft timeout.
void hold_drafts(TessarinEditorView* view, bool held);

// Whether a draft of the view is being copied or written; a write called
// off counts until its worker thread is done with it.
bool draft_under_way(TessarinEditorView* view);

// Stops copying the view's draft and calls off a write under way (the
// view's draft is being discarded). A whole copy that follows the edits
// stays for later drafts.
void stop_draft_work(TessarinEditorView* view);

}  // namespace tessarin::editor
