#pragma once
// Go to Symbol in Project (Code ▸ Go to Symbol in Project…): as the user
// types, the query goes to the running language servers that search their
// workspace; their answers are ranked against the query, capped at 300 and
// listed with the file and line. When no server can be asked, the status
// line says why.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "lsp/symbols.h"
#include "ui/window/main_window.h"
#include "ui/widgets/picker.h"

namespace tessarin::lsp {
class LspClient;
}

namespace tessarin::ui {

class WindowShell;

// The most rows Go to Symbol in Project shows.
inline constexpr size_t WORKSPACE_SYMBOL_ROWS = 300;

// A symbol with the workspace root of the server that found it.
struct FoundSymbol {
    lsp::WorkspaceSymbol symbol;
    std::optional<std::filesystem::path> root;
    // The server that found it, asked to resolve it.
    std::weak_ptr<lsp::LspClient> client;
};

// One open picker. The window's close-request slot holds it; every handler
// and pending search holds it weakly.
struct WorkspaceSymbolSearch {
    Picker picker;
    // The document that was current when the picker opened.
    base::WeakRef<TessarinEditorView> view;
    // Opens a file at a line and column (both from 1), remembering the place
    // left; holds the window weakly.
    std::function<void(const std::filesystem::path&, int32_t line, uint32_t column)> open;
    // What the rows show: row n is symbol n.
    std::vector<FoundSymbol> symbols;
    // Raised on every change of the query; only the latest query's outcome
    // is shown.
    uint64_t generation = 0;
};

// The handler of `win.workspace-symbols`. A one-line selection in the
// current document is the first query.
std::shared_ptr<WorkspaceSymbolSearch> show_workspace_symbols(MainWindow* window);

// The entry's "search-changed": a new generation, then an empty query
// clears the rows and anything else starts a search, whose rows are pending
// in the picker (Enter waits for them) until every server asked answered.
void on_workspace_symbol_query_changed(const std::weak_ptr<WorkspaceSymbolSearch>& state,
                                       std::string_view text);

// Sorted by workspace_symbol_tier of the name for the query (stable, so
// each tier keeps the order of arrival), then cut to WORKSPACE_SYMBOL_ROWS.
std::vector<FoundSymbol> rank_workspace_symbols(std::vector<FoundSymbol> symbols, std::string_view query);

// The status line for `shown` ranked rows of a query (trimmed).
std::string workspace_symbol_status(std::string_view query, size_t shown);

// Refills the picker with one row per symbol and makes them the state's.
void workspace_symbol_row(WorkspaceSymbolSearch& state, std::vector<FoundSymbol> symbols);

// The picker's choice: resolves a symbol sent without a range when its
// server can, then closes the picker and opens the symbol's file at its
// range's start (line 1, column 1 without a range). A failed resolve keeps
// the picker open with the error in its status line.
void on_workspace_symbol_chosen(const std::weak_ptr<WorkspaceSymbolSearch>& state, size_t index);

// Binds `win.workspace-symbols`.
void attach_workspace_symbol_actions(WindowShell& shell);

}  // namespace tessarin::ui
