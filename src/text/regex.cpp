#include "text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>
#include <glib.h>

namespace tessarin::text {

namespace {

// The JIT's own stack grows up to this size; beyond it a search stops as if
// it hit the depth limit.
constexpr size_t JIT_STACK_START = 32 * 1024;
constexpr size_t JIT_STACK_MAX = 8 * 1024 * 1024;

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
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

    ~Parts() {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
    }

    // The match context, its JIT stack and the match data for `code`.
    bool make_search_state() {
        context = pcre2_match_context_create(nullptr);
        data = pcre2_match_data_create_from_pattern(code.get(), nullptr);
        if (!context || !data) return false;
        pcre2_set_match_limit(context, options.match_limit);
        pcre2_set_depth_limit(context, options.depth_limit);
        pcre2_set_heap_limit(context, options.heap_limit_kib);
        if (jit) {
            jit_stack = pcre2_jit_stack_create(JIT_STACK_START, JIT_STACK_MAX, nullptr);
            if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
        }
        return true;
    }
};

base::Result<Regex> Regex::compile(std::string_view pattern, const RegexOptions& options) {
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.case_insensitive) flags |= PCRE2_CASELESS;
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
    if (!parts->make_search_state()) return base::fail("Out of memory for a regular expression");
    Regex regex;
    regex.parts_ = std::move(parts);
    return regex;
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

MatchOutcome Regex::search(std::string_view subject, size_t from, MatchSpan* span) {
    if (from > subject.size()) return MatchOutcome::NotFound;
    const int rc = pcre2_match(parts_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), from, 0, parts_->data, parts_->context);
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

std::optional<MatchSpan> Regex::group(size_t group) const {
    if (group >= pcre2_get_ovector_count(parts_->data)) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(parts_->data);
    if (ovector[2 * group] == PCRE2_UNSET) return std::nullopt;
    return MatchSpan{ovector[2 * group], ovector[2 * group + 1]};
}

Regex Regex::share() const {
    auto parts = std::make_unique<Parts>();
    parts->code = parts_->code;
    parts->options = parts_->options;
    parts->jit = parts_->jit;
    // Out of memory for a few small records is a broken assumption, not a
    // result.
    if (!parts->make_search_state()) g_error("Out of memory for a regular expression");
    Regex regex;
    regex.parts_ = std::move(parts);
    return regex;
}

}  // namespace tessarin::text
