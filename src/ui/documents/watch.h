#pragma once
// Keeping a document's knowledge of its file honest: file monitors with a
// debounce, the check against the file on disk and what follows from it
// (silent reload, the changed and deleted banners), Reload from Disk, Reopen
// with Encoding, and the window's document-format actions with their states.
//
// Main thread only. Reloads never lose text: a failed one leaves the
// document's text and modified flag as they were.

#include <tl/expected.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "editor/view/view.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

class WindowShell;

// How long the monitor waits after the last event before checking.
inline constexpr guint MONITOR_DEBOUNCE_MS = 150;

// Makes the view's monitor watch `path`; a monitor already on the same path
// (component by component) is kept.
void watch_file(TessarinEditorView* view, const std::filesystem::path& path);
// The path the view's monitor watches, if any.
std::optional<std::filesystem::path> watched_path(TessarinEditorView* view);
// Ends the view's monitor and any check it has pending; later changes of the
// file reach the view only through the checks on activation and saving.
void stop_watching(TessarinEditorView* view);

// Compares the file with the view's `disk_state` on a worker and acts on
// the answer on the main thread: refreshed state, the deleted-or-moved
// banner, a silent reload or the changed-by-another-program banner. One
// check runs at a time; asked again meanwhile, it runs once more after.
// An answer about a state the document no longer has (it was saved or
// reloaded meanwhile) is dropped and the check begins again; the document
// closing cancels it.
void check_file_on_disk(TessarinEditorView* view);
// Whether a check of the view's file is under way.
bool disk_check_pending(TessarinEditorView* view);

// Takes the missing-file record away; true when the document was clean
// before its file vanished, nobody has typed since, and it is clean again.
bool clear_missing_file(TessarinEditorView* view);

// Reads the view's file again and replaces the text as one step Undo takes
// back, keeping the cursor line, scroll value and bookmarks; then after_load.
// A large file is read on a worker and its text put in over several turns,
// as an open does (read_file_again, put_text_again): the result tells what
// failed before the call returned, `failed` what fails after. A failure
// changes nothing.
base::Status reload_from_disk(TessarinEditorView* view,
                              std::function<void(TessarinEditorView*, const std::string&)> failed = nullptr);

// Replaces the buffer's whole text in one user action (delete all, insert at
// the start), so Undo brings the previous text back.
void replace_buffer_text(TessarinEditorView* view, std::string_view text);

// The "notify::is-active" handler of a main window: once the window is
// active, checks every open view in opening order.
void recheck_files_on_activate(TessarinMainWindow* window);

// Reload from Disk (no encoding) and Reopen with Encoding for the current
// view: asks first when it has unsaved changes.
void reopen_document(TessarinMainWindow* window, std::optional<text::Encoding> encoding);
// The same without the question.
void reopen_with_encoding(TessarinEditorView* view, TessarinMainWindow* window,
                          std::optional<text::Encoding> encoding);

// Brings the status bar and the states of `win.line-ending`, `win.encoding`,
// `win.indent-style` and `win.indent-width` in step with the view.
void sync_document_action_states(TessarinMainWindow* window, TessarinEditorView* view);

// The state of `win.encoding` for a format: the id of the table row with the
// same encoding and byte-order mark, else the encoding's name in lower case.
std::string encoding_action_state(const text::TextFormat& format);

// Handlers of `win.line-ending` ("lf", "crlf", "cr"), `win.encoding` and
// `win.reopen-with-encoding` (encodings-table ids) and `win.reload-file`.
void on_line_ending_action(TessarinMainWindow* window, std::string_view value);
void on_encoding_action(TessarinMainWindow* window, std::string_view id);
void on_reopen_with_encoding_action(TessarinMainWindow* window, std::string_view id);
void on_reload_file_action(TessarinMainWindow* window);
// Binds those four, and rechecks the window's files each time it becomes
// active.
void attach_document_format_actions(WindowShell& shell);

}  // namespace tessarin::ui
