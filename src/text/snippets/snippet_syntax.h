#pragma once
// The snippet template syntax: numbered places to type ($1, ${1:default},
// ${1|one,two|}), the final cursor ($0), repeats of a place (a number used
// again) and variables ($NAME, ${NAME}) filled in before parsing. The syntax
// has no errors: whatever is malformed is literal text. Bodies come from
// files and from language servers, so the parser is total on any input.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessarin::text {

// Default texts and choices nest at most this deep; a "${" deeper than that
// is literal text, so no body can exhaust the stack.
inline constexpr int MAX_SNIPPET_NESTING = 64;

// One piece of a body as the grammar reads it.
struct SnippetText {
    std::string text;
    bool operator==(const SnippetText&) const = default;
};
struct SnippetTabStop {
    uint32_t number = 0;
    // None for $N and ${N}; present, maybe empty, for a default or a choice.
    std::optional<std::string> default_text;
    bool operator==(const SnippetTabStop&) const = default;
};
using SnippetPart = std::variant<SnippetText, SnippetTabStop>;

// One piece of a parsed body, ready to become a chunk of an inserted snippet.
struct SnippetPlace {
    std::string text;
    uint32_t focus = 1;
    bool operator==(const SnippetPlace&) const = default;
};
struct SnippetMirror {
    uint32_t focus = 1;
    bool operator==(const SnippetMirror&) const = default;
};
struct SnippetFinalCursor {
    bool operator==(const SnippetFinalCursor&) const = default;
};
using SnippetItem = std::variant<SnippetText, SnippetPlace, SnippetMirror, SnippetFinalCursor>;

enum class SnippetContext { TopLevel, DefaultText, Choice };

// The grammar's recursive core: reads `body` from `position` until its end
// or a stop character of `context` (left unread), advancing `position`.
// `depth` is the nesting level of `context`.
std::vector<SnippetPart> parse_snippet_body(std::string_view body, size_t& position, SnippetContext context,
                                            int depth = 0);

// The body as items: the principal occurrence of each number is a place,
// its other occurrences mirrors, focus numbers 1… in ascending order of the
// numbers (then the default of $0), and exactly one final cursor.
std::vector<SnippetItem> parse_snippet(std::string_view body);

// Where the first "${" that does not form a place, a choice or a variable
// stands (a byte offset): "${1:value" with no "}" is inserted as written.
// None when every one does; an escaped "\${" is text by intent.
std::optional<size_t> first_unclosed_construct(std::string_view body);

// The texts and the defaults of the tab stops, in order.
std::string snippet_parts_text(const std::vector<SnippetPart>& parts);

// What a parsed snippet shows before anything is typed.
std::string snippet_plain_text(const std::vector<SnippetItem>& items);

// `text` with a backslash before every "\", "$", "}" and "`", so that it is
// inserted as it is.
std::string escape_snippet_text(std::string_view text);

// The values a snippet's variables stand for, by name.
using SnippetVariables = std::map<std::string, std::string, std::less<>>;

// What the variables are made from at one insertion.
struct SnippetSources {
    std::string selection;
    // The document's file name (last component); empty without a file.
    std::string file_name;
    std::string line_comment;
    std::string user_name;
    // Local time of the insertion.
    std::tm now{};
};

// The table of variables; the texts that come from outside are escaped, the
// date and time values (English names) are not.
SnippetVariables snippet_variables(const SnippetSources& sources);

// The file name up to its last ".", unless that is its first character.
std::string snippet_file_base_name(std::string_view file_name);

// Puts the values of known $NAME and ${NAME} variables into `body`; escapes
// pass through untouched for the parser, unknown names stay as written.
std::string fill_snippet_variables(std::string_view body, const SnippetVariables& variables);

// Each line's leading tabs become `unit`s, and every non-empty line after
// the first gets `base` in front.
std::string indent_snippet_text(std::string_view text, std::string_view unit, std::string_view base);

}  // namespace tessarin::text
