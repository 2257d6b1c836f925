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

    // After a search that found a match: the byte range of capture group
    // `group` (0 is the whole match); none when that group took no part in
    // the match or the pattern has no such group.
    std::optional<MatchSpan> group(size_t group) const;

    // A Regex over the same compiled pattern with match data and limits of
    // its own: the compiled pattern is read-only and may be shared between
    // threads, each searching through its own copy.
    Regex share() const;

private:
    Regex() = default;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace tessarin::text
