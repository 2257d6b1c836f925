/*
 * Reads symbol answers of a language server into outline and workspace symbols, and makes outline
 * rows from the built-in patterns. read_document_symbols first decides which form an answer has,
 * then either reads one flat list or walks the tree level by level, sorting by position in both
 * cases. Elements lacking a needed part are skipped without failing the rest, and a nested element
 * skipped this way takes its children with it. The functions share no state, but the nested reader
 * hands out pointers into the JSON it was given, which must outlive them.
 */
#include "lsp/symbols.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

constexpr std::string_view CONTAINER_STEP = " \u203a ";

// The result points into the object and copies nothing. A null pointer means the key is absent or
// the value is no object; a key holding a JSON null still gives a valid pointer, so callers check
// the type as well.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A non-negative integer kind, its low 32 bits; 0 otherwise.
uint32_t read_kind(const json& object) {
    const json* kind = member(object, "kind");
    if (!kind || !kind->is_number_integer()) return 0;
    // The library keeps signed and unsigned integers apart, and only the signed ones need the test
    // for negative values. The cast keeps the low bits: 2^32 + 5 reads as 5.
    if (kind->is_number_unsigned()) return static_cast<uint32_t>(kind->get<uint64_t>());
    const auto value = kind->get<int64_t>();
    return value < 0 ? 0 : static_cast<uint32_t>(value);
}

// Only the start counts. Symbols starting at the same place compare as equal, so a stable sort
// leaves them in the server's order.
bool starts_before(const OutlineSymbol& a, const OutlineSymbol& b) {
    if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
    return a.range.start.character < b.range.start.character;
}

// {"Shape", "area"} becomes "Shape › area". The separator depends on the text so far, so an empty
// first name leaves no separator at the front.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += CONTAINER_STEP;
        out += name;
    }
    return out;
}

// The kind number is the index, so the order of the rows is fixed: 5 is "class", 12 is "function",
// 26 the last. Row 0 also serves numbers past the end. Inserting or moving a row would relabel the
// kinds after it.
constexpr std::array<SymbolKindLook, 27> KINDS = {{
    {"symbol", "", ""},
    {"file", "", ""},
    {"module", "", "n"},
    {"namespace", "", "n"},
    {"package", "", "n"},
    {"class", "", "c"},
    {"method", "", "m"},
    {"property", "lang-struct-field-symbolic", ""},
    {"field", "lang-struct-field-symbolic", ""},
    {"constructor", "", "\u0192"},
    {"enum", "lang-enum-symbolic", ""},
    {"interface", "", "c"},
    {"function", "", "\u0192"},
    {"variable", "lang-variable-symbolic", ""},
    {"constant", "lang-define-symbolic", ""},
    {"string", "", ""},
    {"number", "", ""},
    {"boolean", "", ""},
    {"array", "", ""},
    {"object", "lang-struct-symbolic", ""},
    {"key", "", ""},
    {"null", "", ""},
    {"enum member", "lang-enum-value-symbolic", ""},
    {"struct", "lang-struct-symbolic", ""},
    {"event", "", ""},
    {"operator", "", "\u0192"},
    {"type parameter", "lang-typedef-symbolic", ""},
}};

}  // namespace

SymbolKindLook symbol_kind_look(uint32_t kind) {
    return kind < KINDS.size() ? KINDS[kind] : KINDS[0];
}

std::vector<OutlineSymbol> symbols_from_information(const json& items) {
    std::vector<OutlineSymbol> out;
    if (!items.is_array()) return out;
    for (const json& item : items) {
        const json* location = member(item, "location");
        const json* name = member(item, "name");
        if (!location || !name || !name->is_string()) continue;
        const json* range_value = member(*location, "range");
        const auto range = range_value ? read_range(*range_value) : std::nullopt;
        if (!range) continue;
        OutlineSymbol symbol;
        symbol.name = name->get<std::string>();
        symbol.kind = read_kind(item);
        if (const json* container = member(item, "containerName");
            container && container->is_string() && !container->get_ref<const std::string&>().empty())
            symbol.container = container->get<std::string>();
        symbol.range = *range;
        // This form has no separate place for the name, so the cursor target is the start of the
        // whole range.
        symbol.selection_start = range->start;
        out.push_back(std::move(symbol));
    }
    return out;
}

// Reads one level without descending, which lets the caller sort the siblings before their
// children are visited. All of them get the same depth and the same container text, made from the
// names passed in.
std::vector<std::pair<OutlineSymbol, const json*>> symbols_from_document_symbols(
    const json& items, uint32_t depth, const std::vector<std::string>& enclosing) {
    std::vector<std::pair<OutlineSymbol, const json*>> out;
    if (!items.is_array()) return out;
    for (const json& item : items) {
        const json* name = member(item, "name");
        const json* range_value = member(item, "range");
        if (!name || !name->is_string() || !range_value) continue;
        const auto range = read_range(*range_value);
        if (!range) continue;
        OutlineSymbol symbol;
        symbol.name = name->get<std::string>();
        symbol.range = *range;
        symbol.selection_start = range->start;
        if (const json* selection = member(item, "selectionRange"))
            if (auto selected = read_range(*selection)) symbol.selection_start = selected->start;
        if (const json* detail = member(item, "detail"); detail && detail->is_string()) {
            // The trimmed view still points into the JSON, so the symbol takes its own copy. A
            // detail of nothing but spaces counts as none.
            const std::string_view trimmed = base::trim_space(detail->get_ref<const std::string&>());
            if (!trimmed.empty()) symbol.detail = std::string(trimmed);
        }
        symbol.kind = read_kind(item);
        symbol.depth = depth;
        if (!enclosing.empty()) symbol.container = joined(enclosing);
        const json* children = member(item, "children");
        // Children that are missing or not an array both become null, which the walk treats as a
        // leaf.
        out.emplace_back(std::move(symbol), children && children->is_array() ? children : nullptr);
    }
    return out;
}

void collect_document_symbols(const json& items, uint32_t depth, const std::vector<std::string>& enclosing,
                              std::vector<OutlineSymbol>& out) {
    auto siblings = symbols_from_document_symbols(items, depth, enclosing);
    // Sorting has to happen before the descent: each symbol is then followed directly by its whole
    // subtree, as an indented outline needs.
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const auto& a, const auto& b) { return starts_before(a.first, b.first); });
    for (auto& [symbol, children] : siblings) {
        std::vector<std::string> inner = enclosing;
        // The name is copied before the next line moves the symbol away. For a class A holding b,
        // which holds c, the containers are none, "A" and "A › b", at depths 0, 1 and 2.
        inner.push_back(symbol.name);
        out.push_back(std::move(symbol));
        if (children) collect_document_symbols(*children, depth + 1, inner, out);
    }
}

std::vector<OutlineSymbol> read_document_symbols(const json& result) {
    std::vector<OutlineSymbol> out;
    if (!result.is_array()) return out;
    // One element with a "location" decides for the whole answer. In a mixed array the elements
    // without one are then skipped by the flat reader.
    const bool flat = std::any_of(result.begin(), result.end(), [](const json& item) {
        return item.is_object() && item.contains("location");
    });
    if (flat) {
        out = symbols_from_information(result);
        std::stable_sort(out.begin(), out.end(), starts_before);
    } else {
        collect_document_symbols(result, 0, {}, out);
    }
    return out;
}

std::optional<WorkspaceSymbol> read_workspace_symbol(const json& value) {
    const json* name = member(value, "name");
    const json* location = member(value, "location");
    // The location must be an object, but its range is not required here: a server may send only
    // the document and supply the range on resolving.
    if (!name || !name->is_string() || !location || !location->is_object()) return std::nullopt;
    const json* uri = member(*location, "uri");
    if (!uri || !uri->is_string()) return std::nullopt;
    auto path = uri_to_path(uri->get_ref<const std::string&>());
    if (!path) return std::nullopt;
    WorkspaceSymbol symbol;
    symbol.name = name->get<std::string>();
    symbol.kind = read_kind(value);
    if (const json* container = member(value, "containerName");
        container && container->is_string() && !container->get_ref<const std::string&>().empty())
        symbol.container_name = container->get<std::string>();
    symbol.path = std::move(*path);
    // A range that is present but malformed ends up the same as a missing one, and the symbol is
    // kept.
    if (const json* range = member(*location, "range")) symbol.range = read_range(*range);
    symbol.raw = value;
    return symbol;
}

std::vector<WorkspaceSymbol> workspace_symbols_from_reply(const json& result) {
    std::vector<WorkspaceSymbol> out;
    if (!result.is_array()) return out;
    for (const json& item : result)
        if (auto symbol = read_workspace_symbol(item)) out.push_back(std::move(*symbol));
    return out;
}

std::vector<OutlineEntry> entries_from_patterns(const std::vector<text::PatternSymbol>& symbols) {
    std::vector<OutlineEntry> out;
    out.reserve(symbols.size());
    for (const text::PatternSymbol& symbol : symbols) {
        const text::PatternKindLook look = text::pattern_kind_look(symbol.kind);
        OutlineEntry entry;
        entry.name = symbol.name;
        entry.kind_label = look.label;
        entry.glyph = look.glyph;
        if (!look.icon.empty()) entry.icon = std::string(look.icon);
        entry.line = symbol.line > 0 ? symbol.line - 1 : 0;
        entry.first_line = entry.line;
        // Every symbol reaches to the end of the document, so the symbol at
        // the cursor is the last one that starts at or above it.
        entry.last_line = std::numeric_limits<uint32_t>::max();
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<OutlineEntry> symbol_outline_regexes(std::string_view language_name, std::string_view text) {
    // The language name is lowered first, so the lookup does not depend on how the display name is
    // capitalised.
    return entries_from_patterns(text::find_pattern_symbols(base::lower_case(language_name), text));
}

}  // namespace tessarin::lsp
