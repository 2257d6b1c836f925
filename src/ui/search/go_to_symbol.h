#pragma once
// Go to Symbol (Search ▸ Go to Symbol…): the outline of the current
// document in a picker. The symbols come from the document's language
// server when one can outline it, else from the built-in patterns, scanned
// on a task thread over a copy of the text; the status line says where they
// came from. Choosing a symbol moves the cursor there.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/symbols.h"
#include "ui/window/main_window.h"
#include "ui/widgets/picker.h"

namespace tessarin::ui {

class WindowShell;

// One open Go to Symbol picker. The window's close-request slot holds it;
// the search handler, the choice and the loading hold it weakly.
struct OutlineState {
    Picker picker;
    // Moves to a 0-based line and character column of the document.
    std::function<void(uint32_t line, uint32_t column)> on_activate;
    std::vector<lsp::OutlineEntry> entries;
    // For each row shown, the index of its entry.
    std::vector<size_t> shown_order;
    // Appended to every status line.
    std::string source_note;
    // The cursor's 0-based line when the picker opened.
    uint32_t cursor_line = 0;
};

// The handler of `win.goto-symbol`; nothing without a current document. The
// rows are pending in the picker (Enter waits for them) until the symbols
// came.
std::shared_ptr<OutlineState> show_go_to_symbol(MainWindow* window);

// Filters and orders the entries for a query, fills the picker, selects the
// symbol at the cursor (empty query) or the first row, and writes the
// status line.
void show_outline_results(OutlineState& state, std::string_view text);

// The picker's choice: closes the picker and moves to the entry.
void on_outline_chosen(const std::weak_ptr<OutlineState>& state, size_t index);

// Moves to a symbol: a document with a file through jump_to_location (the
// place left is remembered for Go Back), an untitled one by moving its
// cursor. Nothing once the window or the view is gone.
void go_to_outline_entry(MainWindow* window, TessarinEditorView* view, uint32_t line, uint32_t column);

// Binds `win.goto-symbol`.
void attach_go_to_symbol_actions(WindowShell& shell);

}  // namespace tessarin::ui
