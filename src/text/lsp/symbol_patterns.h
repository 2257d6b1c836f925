#pragma once
// The built-in symbol patterns: functions, types and Markdown headings found
// line by line with a few regular expressions chosen by the document's
// language, for an outline when no language server gives one. Nothing is
// parsed: every line is matched on its own, comments and strings included.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

enum class PatternKind : uint8_t { Function, Class, Heading, Symbol };

struct PatternSymbol {
    std::string name;
    // Counted from 1.
    uint32_t line = 0;
    PatternKind kind = PatternKind::Symbol;

    bool operator==(const PatternSymbol&) const = default;
};

// How a kind is shown: its label ("function"), the glyph shown without an
// icon ("ƒ") and the icon name, empty for none.
struct PatternKindLook {
    std::string_view label;
    std::string_view glyph;
    std::string_view icon;
};
PatternKindLook pattern_kind_look(PatternKind kind);

// The symbols of `text` for a language, in document order. `language_key` is
// the language's display name lower-cased ("python 3", "c++", "markdown");
// a key of no set of its own, the empty key included, uses the generic set.
// Lines end at line feeds (a carriage return stays part of its line). A line
// on which a pattern runs into the engine's match limit counts as matching
// nothing, so no line can stall the scan.
std::vector<PatternSymbol> find_pattern_symbols(std::string_view language_key, std::string_view text);

}  // namespace tessarin::text
