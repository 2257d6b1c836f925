/*
 * Compiles patterns with PCRE2, runs bounded searches with them, and builds escaping and
 * replace-all on top. Compiling and sharing both end by giving the new Regex its own search state
 * around a reference-counted compiled pattern. Both kinds of search go through one function, which
 * turns PCRE2's codes into three outcomes and leaves the group offsets in the match data of that
 * Regex. Those offsets last until its next search, so a replacement must be expanded right after
 * the match it belongs to, with the same subject.
 */
#include "text/regex.h"

// Must come before pcre2.h: it maps the unsuffixed pcre2_ names to the 8-bit library, which makes
// every length and offset here a count of bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>

namespace tessarin::text {

namespace {

// The JIT's own stack grows up to this size; beyond it a search stops as if
// it hit the depth limit.
constexpr size_t JIT_STACK_START = 32 * 1024;
constexpr size_t JIT_STACK_MAX = 8 * 1024 * 1024;

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    // A negative length means PCRE2 has no text for the code or the buffer was too small; the bare
    // number is reported then.
    if (length < 0) return fmt::format("error {}", code);
    return std::string(reinterpret_cast<const char*>(buffer), size_t(length));
}

}  // namespace

struct Regex::Parts {
    // Shared by every Regex made with share().
    std::shared_ptr<pcre2_code> code;
    RegexOptions options;
    bool jit = false;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;
    pcre2_match_data* data = nullptr;

    // PCRE2's free functions accept null, so a Parts whose search state was only half made is
    // released correctly too. The compiled pattern goes with its last owner, after this body has
    // freed the match data made from it.
    ~Parts() {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
    }

    // The match context, its JIT stack and the match data for `code`.
    bool make_search_state() {
        // `code`, `options` and `jit` must be set before the call, as all three are read here.
        context = pcre2_match_context_create(nullptr);
        data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
        if (!context || !data) return false;
        pcre2_set_match_limit(context, options.match_limit);
        pcre2_set_depth_limit(context, options.depth_limit);
        pcre2_set_heap_limit(context, options.heap_limit_kib);
        if (jit) {
            jit_stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
            // With no callback, the last argument is the stack itself. If the stack could not be
            // made, none is assigned and JIT code falls back to its small default on the machine
            // stack, so a search may give up sooner but still works.
            if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
        }
        return true;
    }
};

base::Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
    // PCRE2_MATCH_INVALID_UTF covers subjects only; a pattern that is not valid UTF-8 still fails
    // to compile.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.case_insensitive) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto parts = std::make_unique<Parts>();
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                     &error, &offset, nullptr);
    if (!code)
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("{} at offset {}", error_text(error), offset));
    parts->code = std::shared_ptr<pcre2_code>(code, pcre2_code_free);
    parts->options = options;
    // Without JIT (a platform that lacks it, or memory refused) the
    // interpreter does the same work more slowly.
    parts->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    // Comes after the JIT step because it makes a JIT stack only when `jit` is set.
    if (!parts->make_search_state()) return base::fail("Out of memory for a regular expression");
    Regex regex;
    regex.parts_ = std::move(parts);
    return regex;
}

// Defined here, where Parts is complete, since unique_ptr must be able to delete it. A moved-from
// Regex has no parts: it may be destroyed or assigned to, but not searched.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Regex Regex::share() const {
    auto parts = std::make_unique<Parts>();
    parts->code = parts_->code;
    parts->options = parts_->options;
    // The machine code lives inside the shared compiled pattern, so copying the flag is enough and
    // nothing is compiled again. Groups of an earlier search are not carried over.
    parts->jit = parts_->jit;
    // Out of memory for a few small records is a broken assumption, not a
    // result.
    if (!parts->make_search_state()) g_error("Out of memory for a regular expression");
    Regex regex;
    regex.parts_ = std::move(parts);
    return regex;
}

MatchOutcome Regex::search(std::string_view subject, size_t from, MatchSpan* span) {
    return run(subject, from, 0, span);
}

MatchOutcome Regex::search_nonempty_at(std::string_view subject, size_t from, MatchSpan* span) {
    // An empty match at `from` makes the engine backtrack for a longer one: "a*?" on "aa" at 0
    // gives 0..1 here, where a plain search gives 0..0. PCRE2's JIT does not support anchoring at
    // match time, so this search runs in the interpreter, under its depth and heap limits, even
    // when `jit` is set.
    return run(subject, from, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, span);
}

size_t Regex::group_count() const {
    uint32_t count = 0;
    pcre2_pattern_info(parts_->code.get(), PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

std::optional<size_t> Regex::group_number(std::string_view name) const {
    const std::string zero_ended(name);
    const int number = pcre2_substring_number_from_name(parts_->code.get(),
                                                        reinterpret_cast<PCRE2_SPTR>(zero_ended.c_str()));
    // Negative also for a name that several groups bear, which a pattern can allow with (?J).
    if (number < 0) return std::nullopt;
    return size_t(number);
}

std::optional<MatchSpan> Regex::group(size_t index) const {
    // The match data was sized from the pattern, so it holds one pair more than there are groups:
    // two groups give pairs 0 to 2, and group 2 lies at offsets 4 and 5.
    if (index >= pcre2_get_ovector_count(parts_->data)) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(parts_->data);
    if (ovector[2 * index] == PCRE2_UNSET) return std::nullopt;
    return MatchSpan{ovector[2 * index], ovector[2 * index + 1]};
}

MatchOutcome Regex::run(std::string_view subject, size_t from, uint32_t flags, MatchSpan* span) {
    // PCRE2 reports a start past the end as an error, which would come out below as LimitHit. A
    // start exactly at the end is allowed, as an empty match can lie there.
    if (from > subject.size()) return MatchOutcome::NotFound;
    // The whole subject is passed with an offset, not cut at `from`, so lookbehinds and "^" see
    // what comes before: without multiline, "^b" does not match "ab" from 1.
    const int rc = pcre2_match(parts_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), from, flags, parts_->data, parts_->context);
    if (rc >= 0) {
        if (span) {
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(parts_->data);
            span->start = ovector[0];
            span->end = ovector[1];
        }
        return MatchOutcome::Found;
    }
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return MatchOutcome::NotFound;
    // The limits, the JIT stack, memory: every other failure is one where
    // the engine gave up without an answer.
    return MatchOutcome::LimitHit;
}

std::string escape_regex(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multi-byte characters, which a backslash would split.
        // Letters and digits stay bare because a backslash can give them a special meaning, as in
        // "\d". So "a.b" becomes "a\.b".
        const bool plain = byte >= 0x80 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '_';
        if (!plain) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

namespace {

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The group a reference names: a run of digits is a number, anything else a
// name. None for a group the pattern lacks.
std::optional<size_t> referenced_group(const Regex& regex, std::string_view name) {
    // Without this, an empty name would pass the all-digits test below and come out as group 0,
    // the whole match.
    if (name.empty()) return std::nullopt;
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        size_t number = 0;
        for (char c : name) {
            // Checked before each multiplication, so a long run of digits stops early instead of
            // overflowing. With two groups, "12" passes here at 1 and is refused after the loop at
            // 12.
            if (number > regex.group_count()) return std::nullopt;
            number = number * 10 + size_t(c - '0');
        }
        if (number > regex.group_count()) return std::nullopt;
        return number;
    }
    return regex.group_number(name);
}

}  // namespace

std::string expand_replacement(std::string_view replacement, const Regex& regex, std::string_view subject) {
    std::string out;
    size_t i = 0;
    while (i < replacement.size()) {
        const char c = replacement[i];
        if (c != '$' || i + 1 == replacement.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::string_view name;
        // Stays 0 until a well-formed reference is found, then holds the index just past it.
        size_t after = 0;
        if (replacement[i + 1] == '$') {
            out.push_back('$');
            i += 2;
            continue;
        }
        if (replacement[i + 1] == '{') {
            const size_t close = replacement.find('}', i + 2);
            if (close != std::string_view::npos) {
                name = replacement.substr(i + 2, close - i - 2);
                if (std::all_of(name.begin(), name.end(), is_name_byte)) after = close + 1;
            }
        } else {
            // The longest run is taken even after a digit: "$1st" asks for a group named "1st" and
            // gives nothing, while "${1}st" gives group 1 followed by "st".
            size_t end = i + 1;
            while (end < replacement.size() && is_name_byte(replacement[end])) ++end;
            name = replacement.substr(i + 1, end - i - 1);
            after = end;
        }
        // Only the "$" is consumed, so what follows is scanned afresh: "${a-b}$1" gives "${a-b}"
        // and then group 1. An empty "${}" ends here too.
        if (after == 0 || name.empty()) {
            out.push_back('$');
            ++i;
            continue;
        }
        if (const auto group = referenced_group(regex, name)) {
            if (const auto span = regex.group(*group))
                out.append(subject.substr(span->start, span->end - span->start));
        }
        i = after;
    }
    return out;
}

ReplaceResult replace_all(Regex& regex, std::string_view subject, std::string_view replacement, bool expand) {
    ReplaceResult result;
    size_t copied = 0;  // subject[0..copied) is in result.text
    size_t from = 0;
    bool after_empty = false;
    // The end itself is included, so that an empty match there is found.
    while (from <= subject.size()) {
        MatchSpan span;
        MatchOutcome outcome;
        if (after_empty) {
            // Two matches never share a place: at the place of an empty one,
            // only a non-empty match may follow, else the scan moves on one
            // character.
            outcome = regex.search_nonempty_at(subject, from, &span);
            if (outcome == MatchOutcome::NotFound) {
                if (from == subject.size()) break;
                size_t next = from + 1;
                while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
                    ++next;
                // `copied` stays behind, so the skipped character is copied with the gap before
                // the next match or with the tail. Stepping over continuation bytes keeps `from`
                // on a character boundary: a two-byte character at 0 leads to 2.
                from = next;
                after_empty = false;
                continue;
            }
        } else {
            outcome = regex.search(subject, from, &span);
        }
        if (outcome == MatchOutcome::LimitHit) {
            result.limit_hit = true;
            break;
        }
        if (outcome == MatchOutcome::NotFound) break;
        result.text.append(subject.substr(copied, span.start - copied));
        if (expand)
            result.text += expand_replacement(replacement, regex, subject);
        else
            result.text.append(replacement);
        ++result.count;
        copied = span.end;
        from = span.end;
        // This keeps the scan moving: after an empty match the next step must find a non-empty one
        // or advance. For "a*" on "baaac" the matches are 0..0, 1..4, 4..4 and 5..5, so the count
        // is 4.
        after_empty = span.start == span.end;
    }
    // Reached from every exit: with no match it copies the whole subject, and after a limit all
    // that follows the last replaced match.
    result.text.append(subject.substr(copied));
    return result;
}

}  // namespace tessarin::text
