#pragma once
// Where a line of code holds prose and where it holds names, beyond what the
// highlighting's classes tell: a string that names a module or file to load
// is not prose, and a comment the highlighting leaves among the code is.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// A run of a line counted in Unicode scalar values (`end` exclusive).
struct CharSpan {
    int start = 0;
    int end = 0;

    bool operator==(const CharSpan&) const = default;
};

// The `n`th line above the one asked about (1 is the line just above), or
// nothing above the first line.
using LineAbove = std::function<std::optional<std::string>(int n)>;

// Whether a language (by its highlighting id) has strings that name modules
// or files in its import statements.
bool imports_by_string(std::string_view language_id);

// The string literals of `line`, quotes included, that name what an import,
// `require` or `include` statement loads. Go's import specs inside a
// parenthesised `import (` block are found through the lines above.
std::vector<CharSpan> module_name_spans(std::string_view language_id, std::string_view line,
                                        const LineAbove& above);

// The places of `line` where a comment of a language may start though the
// highlighting gives the comment no class of its own: each a candidate the
// caller confirms against the highlighting (a mark inside a value is not a
// comment). Empty for a language whose comments the highlighting names.
std::vector<int> unnamed_comment_starts(std::string_view language_id, std::string_view line);

}  // namespace tessarin::text
