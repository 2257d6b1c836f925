/*
 * Lists the classes, functions, headings and similar symbols of a text by running regular
 * expressions over it one line at a time. A language key selects one table of patterns, and an
 * unknown key selects the generic table. All tables are compiled together on first use and kept
 * for the process; a scan then takes its own shares of the one table it needs. Outside Markdown
 * the first pattern to match a line decides its symbol, so the order within a table matters.
 * Symbols come out in line order with line numbers counted from 1.
 */
#include "text/lsp/symbol_patterns.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <span>
#include <optional>

#include "base/text.h"
#include "text/regex.h"

namespace tessarin::text {

namespace {

// Capture group 1 must hold the symbol's name, since the scan reads no other group; only Markdown
// differs, with its marks in group 1 and the title in group 2.
struct SymbolPattern {
    std::string_view expression;
    PatternKind kind;
};

using K = PatternKind;

// The function pattern needs at least one word before the name and must reach the end of the line,
// so "int size() const {" gives "size" while a declaration ending in a semicolon gives nothing.
constexpr std::array C_FAMILY = {
    SymbolPattern{
        R"(^\s*(?:public\s+|private\s+|protected\s+|static\s+|final\s+|abstract\s+|virtual\s+|inline\s+)*class\s+([A-Za-z0-9_]+))",
        K::Class},
    SymbolPattern{R"(^\s*(?:typedef\s+)?struct\s+([A-Za-z0-9_]+))", K::Class},
    SymbolPattern{R"(^\s*(?:[A-Za-z_][\w:<>,\*&\s]+?\s+)+([A-Za-z_]\w*)\s*\([^;{]*\)\s*(?:const\s*)?\{?\s*$)",
                  K::Function},
};
// The optional parenthesis skips a method's receiver: "func (s *Server) Run() {" gives "Run".
constexpr std::array GO = {
    SymbolPattern{R"(^\s*func\s+(?:\([^)]*\)\s*)?([A-Za-z0-9_]+))", K::Function},
    SymbolPattern{R"(^\s*type\s+([A-Za-z0-9_]+))", K::Class},
};
constexpr std::array SCRIPT = {
    SymbolPattern{R"(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s*\*?\s+([A-Za-z0-9_]+))",
                  K::Function},
    SymbolPattern{R"(^\s*(?:export\s+)?(?:abstract\s+)?class\s+([A-Za-z0-9_]+))", K::Class},
    SymbolPattern{
        R"(^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z0-9_]+)\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z0-9_]+)\s*=>)",
        K::Function},
};
// The impl pattern needs its brace on the same line and captures all the text before it, so
// "impl<T> Display for Foo<T> {" gives "Display for Foo<T>".
constexpr std::array RUST = {
    SymbolPattern{
        R"(^\s*(?:pub\s+)?(?:pub\s*\([^)]*\)\s+)?(?:default\s+)?(?:async\s+)?(?:const\s+)?(?:unsafe\s+)?fn\s+([A-Za-z0-9_]+))",
        K::Function},
    SymbolPattern{R"(^\s*(?:pub\s+)?struct\s+([A-Za-z0-9_]+))", K::Class},
    SymbolPattern{R"(^\s*(?:pub\s+)?enum\s+([A-Za-z0-9_]+))", K::Class},
    SymbolPattern{R"(^\s*(?:pub\s+)?trait\s+([A-Za-z0-9_]+))", K::Class},
    SymbolPattern{R"(^\s*impl(?:\s*<[^>]*>)?\s+(.+?)\s*\{)", K::Symbol},
};
constexpr std::array RUBY = {
    SymbolPattern{R"(^\s*def\s+([A-Za-z0-9_?!.]+))", K::Function},
    SymbolPattern{R"(^\s*(?:class|module)\s+([A-Za-z0-9_:]+))", K::Class},
};
constexpr std::array PYTHON = {
    SymbolPattern{R"(^\s*def\s+([A-Za-z0-9_]+))", K::Function},
    SymbolPattern{R"(^\s*class\s+([A-Za-z0-9_]+))", K::Class},
};
// The title is matched lazily, which leaves closing marks out: "## Setup ##" gives "##" and
// "Setup". The marks must start the line.
constexpr std::array MARKDOWN = {
    SymbolPattern{R"(^(#{1,6})\s+(.+?)\s*#*\s*$)", K::Heading},
};
constexpr std::array GENERIC = {
    SymbolPattern{R"(^\s*(?:pub\s+)?(?:async\s+)?fn\s+([A-Za-z0-9_]+))", K::Function},
    SymbolPattern{R"(^\s*def\s+([A-Za-z0-9_]+))", K::Function},
    SymbolPattern{R"(^\s*(?:export\s+)?(?:async\s+)?function\s+([A-Za-z0-9_]+))", K::Function},
    SymbolPattern{R"(^\s*(?:class|struct)\s+([A-Za-z0-9_]+))", K::Class},
};

// The values index the compiled sets, and Count gives their number, so it must stay last.
enum class SetId : uint8_t { CFamily, Go, Script, Rust, Ruby, Python, Markdown, Generic, Count };

struct KeyedSet {
    std::string_view key;
    SetId set;
};

// Keys are compared exactly, case included.
constexpr std::array KEYS = {
    KeyedSet{"c", SetId::CFamily},
    KeyedSet{"c#", SetId::CFamily},
    KeyedSet{"c++", SetId::CFamily},
    KeyedSet{"cpp", SetId::CFamily},
    KeyedSet{"chdr", SetId::CFamily},
    KeyedSet{"objc", SetId::CFamily},
    KeyedSet{"java", SetId::CFamily},
    KeyedSet{"csharp", SetId::CFamily},
    KeyedSet{"go", SetId::Go},
    KeyedSet{"js", SetId::Script},
    KeyedSet{"ts", SetId::Script},
    KeyedSet{"jsx", SetId::Script},
    KeyedSet{"tsx", SetId::Script},
    KeyedSet{"javascript", SetId::Script},
    KeyedSet{"typescript", SetId::Script},
    KeyedSet{"rust", SetId::Rust},
    KeyedSet{"ruby", SetId::Ruby},
    KeyedSet{"python", SetId::Python},
    KeyedSet{"python 3", SetId::Python},
    KeyedSet{"markdown", SetId::Markdown},
};

// A new set needs its own case here, or it silently gets the generic patterns. The spans stay
// valid because the tables have static storage.
std::span<const SymbolPattern> patterns_of(SetId set) {
    switch (set) {
        case SetId::CFamily: return C_FAMILY;
        case SetId::Go: return GO;
        case SetId::Script: return SCRIPT;
        case SetId::Rust: return RUST;
        case SetId::Ruby: return RUBY;
        case SetId::Python: return PYTHON;
        case SetId::Markdown: return MARKDOWN;
        default: return GENERIC;
    }
}

// Far more than any ordinary source line needs, and small enough that a line
// which sends a pattern's nested repetition into exponential backtracking
// (many words and no parenthesis) gives up within a fraction of a
// millisecond.
constexpr RegexOptions PATTERN_LIMITS{
    .case_insensitive = false, .match_limit = 20'000, .depth_limit = 2'000, .heap_limit_kib = 1024};

struct CompiledPattern {
    Regex regex;
    PatternKind kind;
};

using CompiledSets = std::array<std::vector<CompiledPattern>, size_t(SetId::Count)>;

// Compiled once for the process; read-only afterwards, and every scan
// searches through copies with match data of their own.
const CompiledSets& compiled_sets() {
    // Initialization of a local static runs once even when several threads arrive together. A
    // pattern that fails to compile is left out and the rest keep their order.
    static const CompiledSets sets = [] {
        CompiledSets out;
        for (size_t id = 0; id < size_t(SetId::Count); ++id)
            for (const SymbolPattern& pattern : patterns_of(SetId(id)))
                if (auto regex = Regex::compile(pattern.expression, PATTERN_LIMITS))
                    out[id].push_back({std::move(*regex), pattern.kind});
        return out;
    }();
    return sets;
}

SetId set_for(std::string_view key) {
    for (const KeyedSet& keyed : KEYS)
        if (keyed.key == key) return keyed.set;
    return SetId::Generic;
}

// The result is a view into `line`, which must be the line `regex` last searched, as the offsets
// come from that search. A group that took no part gives an empty view.
std::string_view group_text(const Regex& regex, std::string_view line, size_t group) {
    const auto span = regex.group(group);
    if (!span) return {};
    return line.substr(span->start, span->end - span->start);
}

}  // namespace

PatternKindLook pattern_kind_look(PatternKind kind) {
    switch (kind) {
        // The toolkit's icons for these draw the letter over a pair of
        // braces, which reads as one glyph over another: the glyph alone.
        case PatternKind::Function: return {"function", "\u0192", ""};
        case PatternKind::Class: return {"class", "\u25c7", ""};
        case PatternKind::Heading: return {"heading", "\u00a7", ""};
        case PatternKind::Symbol: break;
    }
    return {"symbol", "\u2022", ""};
}

std::vector<PatternSymbol> find_pattern_symbols(std::string_view language_key, std::string_view text) {
    const SetId set = set_for(language_key);
    std::vector<CompiledPattern> patterns;
    for (const CompiledPattern& pattern : compiled_sets()[size_t(set)])
        patterns.push_back({pattern.regex.share(), pattern.kind});

    std::vector<PatternSymbol> symbols;
    uint32_t number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // On the last line find returns npos, which min turns into the text's size. An empty text
        // still counts as one empty line.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        ++number;
        if (set == SetId::Markdown) {
            for (CompiledPattern& pattern : patterns) {
                if (pattern.regex.search(line) != MatchOutcome::Found) continue;
                const std::string_view title = base::trim_space(group_text(pattern.regex, line, 2));
                // Marks followed only by several spaces do match, with a blank as the title.
                if (title.empty()) continue;
                const size_t level = group_text(pattern.regex, line, 1).size();
                std::string name;
                // Two spaces for each level below the first: "### Setup" becomes "Setup" after
                // four spaces.
                for (size_t i = 1; i < level; ++i) name += "  ";
                name += title;
                symbols.push_back({std::move(name), number, PatternKind::Heading});
            }
        } else {
            for (CompiledPattern& pattern : patterns) {
                // A search that gives up at its match limit is not Found either, so the line
                // simply goes on to the next pattern.
                if (pattern.regex.search(line) != MatchOutcome::Found || !pattern.regex.group(1)) continue;
                const std::string_view name = base::trim_space(group_text(pattern.regex, line, 1));
                if (!name.empty()) symbols.push_back({std::string(name), number, pattern.kind});
                // Ends the line even when the trimmed name was empty, so a line never yields two
                // symbols here.
                break;
            }
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return symbols;
}

}  // namespace tessarin::text
