#pragma once
// Rename Symbol… and Format Document: the document's language server
// changes the text, across files for a rename. An answer computed for a
// text that changed meanwhile is thrown away, never applied at wrong
// places.

#include <cstddef>
#include <string>
#include <string_view>

#include "editor/lsp/text_edits.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

// `win.rename-symbol`: asks for the new name of the word at the cursor.
void rename_symbol(MainWindow* window);
// Sends the rename for the view's cursor and applies the answer.
void rename_task(std::string new_name, TessarinEditorView* view, MainWindow* window);
// `win.format-document`.
void format_document(MainWindow* window);
void format_task(TessarinEditorView* view, MainWindow* window);

// "Renamed {} occurrence{} in {} file{}" for the edits that went in and
// their files, with "; {} file operation(s) were skipped" when some were.
// When none went in while `left_as_they_were` files were not changed (not
// opened, or their changes refused): "Nothing was renamed: the changes to
// {} file{} could not be made".
std::string rename_report(size_t occurrences, size_t files, uint64_t skipped, size_t left_as_they_were = 0);
// What the status says when the server's formatting was refused, naming
// the server and why.
std::string format_refusal(std::string_view server, editor::EditsRefused why);
// "Formatted ({} change{})", or "Already formatted" for none.
std::string format_report(size_t changes);

Feature rename_format_feature();

}  // namespace tessarin::ui
