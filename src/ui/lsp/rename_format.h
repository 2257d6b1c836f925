#pragma once
// Rename Symbol… and Format Document: the document's language server
// changes the text, across files for a rename. An answer computed for a
// text that changed meanwhile is thrown away, never applied at wrong
// places.

#include <cstddef>
#include <string>
#include <string_view>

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

// "Renamed {} occurrence{} in {} file{}", with "; {} file operation(s) were
// skipped" when some were.
std::string rename_report(size_t occurrences, size_t files, uint64_t skipped);
// "Formatted ({} change{})", or "Already formatted" for none.
std::string format_report(size_t changes);

Feature rename_format_feature();

}  // namespace tessarin::ui
