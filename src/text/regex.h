#pragma once
// The one regular-expression engine of the program: PCRE2 in UTF mode with
// Unicode character properties, JIT-compiled where the platform allows.
// Patterns come from users, so every match is bounded: a match that would
// run too long or too deep stops with its own outcome instead of hanging or
// passing for "no match".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessarin::text {

struct RegexOptions {
    bool case_insensitive = false;
    // "^" and "$" also match at every line break inside the subject.
    bool multiline = false;
    // How much backtracking one search may do (PCRE2's match limit).
    uint32_t match_limit = 10'000'000;
    // How deep the interpreter's backtracking may nest.
    uint32_t depth_limit = 1'000'000;
    // How much heap the interpreter may take for one search, in KiB.
    uint32_t heap_limit_kib = 64 * 1024;
};

enum class MatchOutcome {
    Found,
    NotFound,
    // A limit stopped the search before it could decide.
    LimitHit,
};

struct MatchSpan {
    size_t start = 0;
    size_t end = 0;
};

// A compiled pattern with its own match data: one Regex serves one thread at
// a time. Text that is not valid UTF-8 is searched too; its ill-formed bytes
// never match anything.
class Regex {
public:
    // The engine's description of the fault ("missing closing parenthesis
    // at offset 1") when the pattern does not compile.
    static base::Result<Regex> compile(std::string_view pattern, const RegexOptions& options = {});

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // Searches `subject` from byte `from`; on Found, `span` (when given)
    // receives the match's byte range.
    MatchOutcome search(std::string_view subject, size_t from = 0, MatchSpan* span = nullptr);

    // The same, but only a match that starts exactly at `from` and is not
    // empty counts: the step after an empty match in a replace-all scan.
    MatchOutcome search_nonempty_at(std::string_view subject, size_t from, MatchSpan* span = nullptr);

    // The number of capture groups of the pattern.
    size_t group_count() const;
    // The number of the group called `name`; none when there is none.
    std::optional<size_t> group_number(std::string_view name) const;
    // After a Found search: the bytes group `index` took (0 is the whole
    // match); none for a group that does not exist or took no part.
    std::optional<MatchSpan> group(size_t index) const;

    // A Regex over the same compiled pattern with match data and limits of
    // its own: the compiled pattern is read-only and may be shared between
    // threads, each searching through its own copy.
    Regex share() const;

private:
    Regex() = default;
    MatchOutcome run(std::string_view subject, size_t from, uint32_t flags, MatchSpan* span);
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// `text` with a backslash before every ASCII character other than letters,
// digits and "_", so that the engine takes it literally.
std::string escape_regex(std::string_view text);

// The replacement for one match of `regex` in `subject` (the regex's last
// search): "$1" and "${1}" give a group by number, "$name" and "${name}" by
// name (an unbraced name is the longest run of ASCII letters, digits and
// "_"), "$$" gives "$"; a group that does not exist or took no part gives
// nothing, and a "$" that starts none of these stays as it is.
std::string expand_replacement(std::string_view replacement, const Regex& regex, std::string_view subject);

struct ReplaceResult {
    std::string text;
    size_t count = 0;
    // A limit stopped the scan: `text` holds the matches replaced before it
    // and the rest of the subject unchanged.
    bool limit_hit = false;
};

// Replaces every match of `regex` in `subject`, from the start, as Perl does
// ("a*" on "baaac" with "-" gives "-b--c-": an empty match right after a
// match counts, two at one place do not). With `expand` the replacement is
// passed through expand_replacement, else inserted as it is.
ReplaceResult replace_all(Regex& regex, std::string_view subject, std::string_view replacement, bool expand);

}  // namespace tessarin::text
