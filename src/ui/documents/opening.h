#pragma once
// How a local file becomes an open document: it is read, hashed, decoded
// and shown in a new tab. Other kinds of paths (project files, folders,
// copies of remote documents, GVfs paths) go to their owners' openers
// (ui/window/openers.h), which open_path asks first.
// Also untitled documents, the language picker's choice, the default file
// name for saving, drops on the window and the Open Recent submenu.
//
// Everything here runs on the GTK main thread; a large file is read and
// decoded on a worker, and its text goes into its view over several turns
// of the main loop (is_loading).

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "editor/view/large_text.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "ui/window/openers.h"
#include "ui/window/tabs.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// A file read whole, with the state of exactly those bytes: the metadata is
// taken from the open file before reading, the hash from the bytes.
struct FileContents {
    std::string bytes;
    text::DiskState state;
};

// Reads the file (links followed). A failure's text is the system's
// description followed by the error number: "No such file or directory (os error 2)".
base::Result<FileContents> read_file_with_state(const std::filesystem::path& path);

// The name a message gives a file: its file name with bytes that are not
// UTF-8 replaced by U+FFFD, or the whole path (likewise made valid) when it
// has no file name.
std::string display_name(const std::filesystem::path& path);

// A new untitled view built from the tab view's settings, in the language of
// `new_document_language`, added as the last and current tab of the first
// notebook, titled "Untitled" or "Untitled {n}" with the first free number.
TessarinEditorView* new_untitled_view(ui::TabView* tabs);

// A new untitled document in a new tab, focused once GTK is idle.
void new_document(TessarinMainWindow* window);

// What opening adds to each window: `win.new-file`, the drop targets
// (on_drop_file, on_drop_file_list), and the opener of plain local files
// (ui/window/openers.h), the one that takes what no other opener claims:
// open_file_in_new_tab, then the path goes first in the recent files. A path
// that cannot be read gives the open's failure alert.
void attach_opening(WindowShell& shell);

// open_path, then moves the cursor to `line` (from 1, counted at line feeds
// as Find in Files counts a file's lines) when the file ended up as the
// current tab.
void open_path_at_line(TessarinMainWindow* window, const std::filesystem::path& path, int32_t line);

// Makes the tab of a file open under the same recorded path current and
// focuses its text, or reads the file into a new tab (replacing an untouched
// untitled tab). A file that cannot be read, is binary or does not load whole
// gives the alert "Could not open “{}”" and no tab (for a file read in the
// background, the tab goes again).
void open_file_in_new_tab(ui::TabView* tabs, const std::filesystem::path& path);
// The same for a location looked at already: its size decides whether a
// worker reads it.
void open_file_in_new_tab(ui::TabView* tabs, const Location& location);

// A regular file larger than this is read and decoded on a worker: its tab
// is there at once, shows "Loading… NN %" in its tooltip, and closing it
// stops the reading. Smaller files are read before the call returns.
inline constexpr uint64_t BACKGROUND_LOAD_BYTES = 8 << 20;
// Sets the size for files the tab view opens from now on.
void set_background_load_bytes(ui::TabView* tabs, uint64_t bytes);

// A large file goes into its view a piece per turn of the main loop, so its
// first screen is drawn, and the window answers, while the rest follows:
// pieces of at most this many bytes, cut after a line end. A longer line is put in
// whole, since its layout is made again for every piece that lengthens it;
// only the first piece cuts a line, after this many bytes, so the first
// screen does not wait for the layout of a very long line.
inline constexpr size_t LOAD_PIECE_BYTES = 512 << 10;
inline constexpr size_t FIRST_LINE_BYTES = 64 << 10;
// The first piece is what a screen shows, whatever the file's size, so the
// first screen comes as soon for any file; it is never larger than a piece.
inline constexpr size_t FIRST_PIECE_BYTES = 64 << 10;
// Sets the sizes for files the tab view opens from now on.
void set_load_piece_bytes(ui::TabView* tabs, size_t piece, size_t first_line);

// Each later piece is sized so that putting it in takes about this long of
// the main thread's own time, going by the last one: how fast the buffer
// takes text depends on the machine and the features listening to the
// buffer (a wait for a core on a loaded machine is no reason to cut it). Never
// smaller than MIN_LOAD_PIECE_BYTES (unless the pieces are), nor larger
// than the pieces.
inline constexpr int64_t LOAD_PIECE_BUDGET_US = 4000;
inline constexpr size_t MIN_LOAD_PIECE_BYTES = 16 << 10;
// The size of the next piece after one of `inserted` bytes took `took_us`;
// at most twice the last, and at most `most`.
size_t next_piece_bytes(size_t inserted, int64_t took_us, size_t most);

// GTK takes the length of inserted text as an int: no piece is longer.
inline constexpr size_t MOST_PIECE_BYTES = INT_MAX;

// Where the piece of `text` starting at byte `from` ends: within `piece`
// bytes after the last line end (a line feed, or a carriage return not
// followed by one); without a line end there, after the end of that long
// line, or, for the `first` piece, after `first_line` bytes of it (never
// inside a character nor between a carriage return and its line feed). A
// piece never holds more than `most` bytes: a longer line is cut as the
// first piece cuts one.
size_t next_load_cut(std::string_view text, size_t from, size_t piece, size_t first_line, bool first,
                     size_t most = MOST_PIECE_BYTES);

// Whether the view's file is still being read into it. Meanwhile the text
// cannot be edited nor saved, and no draft is kept: it is not whole yet.
bool is_loading(TessarinEditorView* view);
// Stops reading the rest of the file into the view, for a caller that
// replaces the whole text.
void stop_loading(TessarinEditorView* view);
// go_to_line_column once the view's file is read whole; at once when it is.
void go_to_line_when_loaded(TessarinEditorView* view, int32_t line, std::optional<uint32_t> column);
// While the view's file is read or put in, gives the text that goes in
// place of the file's (a draft of it): it goes in as the file's own would, a
// piece per turn with the large-file behaviour its size calls for, and the
// file's bytes still give its state on disk. False (and `text` left as it
// was) when the file's text is whole already.
bool put_text_when_read(TessarinEditorView* view, std::string&& text);
// Runs `then` once the view's file is read whole, after what was waiting
// for that already and before the document reports it loaded (so what
// `then` puts in is what the document's followers first see); at once when
// the text is whole.
void when_text_whole(TessarinEditorView* view, std::function<void(TessarinEditorView*)> then);

// Replaces the text as a step that cannot be undone (ending a load under
// way). When the buffer does not end up holding every character, it is
// emptied and the load fails. A whole string: the word-completion provider
// of the buffer reads the inserted text up to its terminating NUL.
base::Status set_loaded_text(TessarinEditorView* view, const std::string& text);

// A file's text read again for a reload, with the state of the bytes read.
struct ReadAgain {
    text::DecodedText decoded;
    text::DiskState state;
    // Found by the reader, on the worker for a large file; none for a text
    // that did not come from the file (a draft).
    std::optional<editor::TextShape> shape;
    // Where an earlier load that this one ends was to put the cursor.
    std::function<void(TessarinEditorView*)> pending_move;
};
using ReadAgainDone = std::function<void(TessarinEditorView*, base::Result<ReadAgain>)>;
using ReloadFailed = std::function<void(TessarinEditorView*, const std::string&)>;

// Reads and decodes the view's file again (with `encoding` when given) as
// an open does: a regular file larger than the background size of the view's tab
// view on a worker, while the tab shows "Loading… NN %" and the text, still
// the old one, cannot be changed nor saved (`done` hears it later, or never
// when the tab is closed or the text replaced meanwhile); any other before
// the call returns. A failure's text is the one an open gives.
void read_file_again(TessarinEditorView* view, const std::filesystem::path& path,
                     std::optional<text::Encoding> encoding, ReadAgainDone done);

// Puts a text read again in place of the view's, as an open puts a text
// in: more than one piece goes in over several turns of the main loop, the
// view read-only meanwhile (is_loading). `undoable`: the whole replacement is
// one step that Undo takes back; otherwise none, as for an open. after_load
// follows the first piece; `when_whole`, then `loaded`, once the text is
// whole. When the buffer does not take the text, the old text and modified
// flag come back and `failed` hears why.
void put_text_again(TessarinEditorView* view, const std::filesystem::path& path, ReadAgain read,
                    bool undoable, std::function<void(TessarinEditorView*)> when_whole, ReloadFailed failed);

// The steps after a file's text is in a view (open, reload, reopen): not
// modified; path, format, warning and disk state recorded; the file watched;
// the document's `file_read` told; indentation detected; EditorConfig resolved through
// the services of the window of `shown_in` (the view itself when null; a new
// view is not in its window yet); the load-warning banner shown or hidden;
// the owners told.
// A `shape` found by the worker that read the file spares reading the
// whole text again here.
void after_load(TessarinEditorView* view, const std::filesystem::path& path, const text::DecodedText& decoded,
                const text::DiskState& state, GtkWidget* shown_in = nullptr,
                std::optional<editor::TextShape> shape = std::nullopt);

// The language picker's choice: an id, or none for plain text.
void set_view_language(TessarinMainWindow* window, TessarinEditorView* view, std::optional<std::string> id);

// The file name offered when the view is saved under a new name.
std::string suggested_file_name(ui::TabView* tabs, TessarinEditorView* view);

// The view's file, or the error "This document has not been saved to a file yet."
base::Result<std::filesystem::path> document_path(TessarinEditorView* view);

// The "drop" handlers of the window's two drop targets. Only regular files
// (links followed) with a local path are opened. A single file is accepted
// only when it was opened; a list whenever it holds at least one file.
bool on_drop_file(TessarinMainWindow* window, GFile* file);
bool on_drop_file_list(TessarinMainWindow* window, GdkFileList* files);

// --- Recent files --------------------------------------------------------------

// Puts the path first in recent_files.json and rebuilds the Open Recent
// submenu of every main window of the window's application: through the
// application's writer on a worker, the submenus once the file is written.
void add_recent_file(TessarinMainWindow* window, const std::filesystem::path& path);

// Refills the window's Open Recent submenu and its "recent-file-{i}" actions
// from the file, read on a worker: the submenu is filled when the list
// arrives. Nothing while the window has no such submenu.
void rebuild_recent_files_menu(TessarinMainWindow* window);

// `win.clear-recent-files`: empties the list and rebuilds the submenus, as
// add_recent_file does.
void clear_recent_files(TessarinMainWindow* window);
// Binds `win.clear-recent-files` to clear_recent_files, fills the window's
// Open Recent submenu, and puts each file the window saves first in the
// recent files.
void attach_recent_files_actions(WindowShell& shell);

// A recent-file action: opens the path when it still exists.
void on_recent_file_activated(TessarinMainWindow* window, const std::filesystem::path& path);

}  // namespace tessarin::ui
