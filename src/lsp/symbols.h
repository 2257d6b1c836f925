#pragma once
// Document symbols as the outline (Go to Symbol) shows them: the rows read
// from a server's "textDocument/documentSymbol" answer in either of its two
// forms, or made by the built-in patterns, and the table of symbol kinds
// with their labels and icons.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/protocol.h"
#include "text/lsp/symbol_patterns.h"

namespace tessarin::lsp {

// How a protocol symbol kind (SymbolKind 1 … 26) is shown: its label, its
// icon name, empty for a kind without one, and the letter shown instead of
// an icon, empty for none. The toolkit's icons for functions, methods,
// classes and modules draw their letter over a pair of braces, which at a
// row's size read as one glyph over another: those kinds show the letter
// alone, as completion rows do. Any other number, 0 included, is "symbol"
// with neither.
struct SymbolKindLook {
    std::string_view label;
    std::string_view icon;
    std::string_view letter;
};
SymbolKindLook symbol_kind_look(uint32_t kind);

// One symbol of a server's answer, before it becomes a row.
struct OutlineSymbol {
    std::string name;
    // Trimmed, none when empty; never set in the flat form.
    std::optional<std::string> detail;
    // The flat form's containerName; in the nested form the enclosing names,
    // outermost first, joined with " › ".
    std::optional<std::string> container;
    uint32_t depth = 0;
    LspRange range;
    // selectionRange's start when it reads, else the range's start.
    LspPosition selection_start;
    uint32_t kind = 0;
    bool operator==(const OutlineSymbol&) const = default;
};

// The flat form (SymbolInformation): the usable elements in array order, an
// element being usable when it is an object with a string "name" and a
// "location" whose "range" reads.
std::vector<OutlineSymbol> symbols_from_information(const nlohmann::json& items);

// One level of the nested form (DocumentSymbol): its usable elements (an
// object with a string "name" and a "range" that reads) with their
// "children" arrays (pointing into `items`; null when there is none), in
// array order.
std::vector<std::pair<OutlineSymbol, const nlohmann::json*>> symbols_from_document_symbols(
    const nlohmann::json& items, uint32_t depth, const std::vector<std::string>& enclosing);

// The whole nested tree in pre-order, siblings sorted by the start of their
// range (stable), appended to `out`.
void collect_document_symbols(const nlohmann::json& items, uint32_t depth,
                              const std::vector<std::string>& enclosing, std::vector<OutlineSymbol>& out);

// A whole answer of "textDocument/documentSymbol": the flat form (sorted by
// range start, stable) when any element is an object with "location", else
// the nested form; anything but an array gives no symbols.
std::vector<OutlineSymbol> read_document_symbols(const nlohmann::json& result);

// One symbol of a "workspace/symbol" answer.
struct WorkspaceSymbol {
    std::string name;
    // The protocol's symbol kind; 0 when not given.
    uint32_t kind = 0;
    std::optional<std::string> container_name;
    std::filesystem::path path;
    // Absent until the symbol is resolved when the server sent a location
    // without a range.
    std::optional<LspRange> range;
    // The symbol's object exactly as the server sent it, for
    // "workspaceSymbol/resolve".
    nlohmann::json raw;
    bool operator==(const WorkspaceSymbol&) const = default;
};

// A string "name" and a "location" whose "uri" names a local file are
// needed; "containerName" counts when it is a non-empty string.
std::optional<WorkspaceSymbol> read_workspace_symbol(const nlohmann::json& value);
// The readable symbols of an array, in order; anything else gives none.
std::vector<WorkspaceSymbol> workspace_symbols_from_reply(const nlohmann::json& result);

// One row of Go to Symbol, made from a server's symbol or by a pattern.
struct OutlineEntry {
    std::string name;
    std::string kind_label;
    std::optional<std::string> detail;
    std::optional<std::string> container;
    // Shown in place of an icon when there is none.
    std::string glyph;
    std::optional<std::string> icon;
    uint32_t depth = 0;
    // Where the cursor goes: 0-based line and character column.
    uint32_t line = 0;
    uint32_t column = 0;
    // The symbol's extent, 0-based lines.
    uint32_t first_line = 0;
    uint32_t last_line = 0;
    bool operator==(const OutlineEntry&) const = default;
};

// The rows of the built-in patterns: no detail or container, depth 0,
// column 0, reaching to the end of the document.
std::vector<OutlineEntry> entries_from_patterns(const std::vector<text::PatternSymbol>& symbols);

// The symbols of `text` found by the built-in patterns for the language
// (its display name; see text::find_pattern_symbols), as rows.
std::vector<OutlineEntry> symbol_outline_regexes(std::string_view language_name, std::string_view text);

}  // namespace tessarin::lsp
