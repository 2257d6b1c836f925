#pragma once
// What Process Lines Containing matches lines against: a regular expression
// or a plain text, and the keeping, removing and copying of the lines of a
// text that match.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "text/regex.h"

namespace tessarin::editor {

class LineMatcher {
public:
    // A regular expression (case-insensitive when asked) or a plain text;
    // the engine's description of the fault when the expression does not
    // compile.
    static base::Result<LineMatcher> create(std::string_view pattern, bool regular_expression,
                                            bool case_insensitive);

    // Whether one line (without its line feed) matches: the expression is
    // found anywhere in it, so "^" and "$" anchor at the line's ends; a plain
    // text is contained in it, after full Unicode lower-casing of both when
    // case-insensitive. LimitHit when the expression gave up on the line.
    text::MatchOutcome test(std::string_view line);
    // Only a found match counts.
    bool matches(std::string_view line) { return test(line) == text::MatchOutcome::Found; }

private:
    struct Plain {
        std::string needle;
        bool case_insensitive = false;
    };
    explicit LineMatcher(std::variant<text::Regex, Plain> how) : how_(std::move(how)) {}
    std::variant<text::Regex, Plain> how_;
    std::string lowered_;
};

// The lines of a text that match (or, with `keep_matching` false, that do
// not), in their order, the final line feed kept as it was. Or the index
// (from 0) of the first line the pattern gave up on, where nothing can be
// decided without changing lines silently.
struct LimitHitOnLine {
    size_t line = 0;
};
using LinesOutcome = std::variant<std::string, LimitHitOnLine>;
LinesOutcome keep_lines(std::string_view text, LineMatcher& matcher, bool keep_matching);

// The matching lines joined with line feeds, and one line feed after them
// unless none matched (the final line feed of the source plays no part).
LinesOutcome copy_matching_lines(std::string_view text, LineMatcher& matcher);

// The detail shown when the pattern gave up on a line counted from 1.
std::string too_costly_detail(size_t line_number);

}  // namespace tessarin::editor
