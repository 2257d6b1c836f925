/*
 * Filters the lines of a text by a matcher that holds either a compiled regular expression or a
 * plain needle. Both public filters run one loop that tests a line, asks a predicate whether that
 * outcome keeps it, and appends it to the result. They differ in the predicate and in when a final
 * line feed is put back. Testing may overwrite the matcher's lowering buffer, so one matcher must
 * not be used from two threads at once.
 */
#include "editor/editing/line_matcher.h"

#include <fmt/format.h>

#include <algorithm>

#include "editor/editing/transforms.h"

namespace tessarin::editor {

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Joins the lines of `text` (its final line feed set aside) that `keep`
// wants for their outcome, straight into the result: a million lines need
// no list of pieces. Or the first line the matcher gave up on.
template <typename Keep>
std::variant<std::string, LimitHitOnLine> select_lines(std::string_view text, LineMatcher& matcher, Keep keep,
                                                       bool& any_kept) {
    std::string out;
    any_kept = false;
    if (text.empty()) return out;
    // Otherwise "a\n" would count as two lines, and the empty second one would be tested too.
    if (text.back() == '\n') text.remove_suffix(1);
    out.reserve(text.size() + 1);
    size_t index = 0;
    for (size_t start = 0;; ++index) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const text::MatchOutcome outcome = matcher.test(line);
        // What was joined so far is dropped. The index counts from 0, while `too_costly_detail`
        // takes a number counted from 1.
        if (outcome == text::MatchOutcome::LimitHit) return LimitHitOnLine{index};
        if (keep(outcome == text::MatchOutcome::Found)) {
            // `any_kept` decides, not `out.empty()`: a kept first line may itself be empty, and ""
            // followed by "a" must give "\na".
            if (any_kept) out += '\n';
            out += line;
            any_kept = true;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

base::Result<LineMatcher> LineMatcher::create(std::string_view pattern, bool regular_expression,
                                              bool case_insensitive) {
    if (regular_expression) {
        text::RegexOptions options;
        options.case_insensitive = case_insensitive;
        auto regex = text::Regex::compile(pattern, options);
        if (!regex) return base::fail(regex.error());
        return LineMatcher(std::move(*regex));
    }
    Plain plain;
    plain.case_insensitive = case_insensitive;
    // The needle is lowered once here; `test` then lowers only the line. An empty needle is found
    // in every line.
    plain.needle = case_insensitive ? lower_case(pattern) : std::string(pattern);
    return LineMatcher(std::move(plain));
}

text::MatchOutcome LineMatcher::test(std::string_view line) {
    if (auto* regex = std::get_if<text::Regex>(&how_)) return regex->search(line);
    const Plain& plain = std::get<Plain>(how_);
    std::string_view haystack = line;
    if (plain.case_insensitive) {
        // ASCII lines, the common case, are lowered here without a copy
        // through ICU; the result is the same.
        if (is_ascii(line)) {
            lowered_.assign(line);
            for (char& c : lowered_)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        } else {
            lowered_ = lower_case(line);
        }
        haystack = lowered_;
    }
    return haystack.find(plain.needle) != std::string_view::npos ? text::MatchOutcome::Found
                                                                 : text::MatchOutcome::NotFound;
}

LinesOutcome keep_lines(std::string_view text, LineMatcher& matcher, bool keep_matching) {
    bool any_kept = false;
    auto kept = select_lines(
        text, matcher, [keep_matching](bool found) { return found == keep_matching; }, any_kept);
    // The source alone decides about the final line feed here, not `any_kept`.
    if (auto* joined = std::get_if<std::string>(&kept); joined && !text.empty() && text.back() == '\n')
        *joined += '\n';
    return kept;
}

LinesOutcome copy_matching_lines(std::string_view text, LineMatcher& matcher) {
    bool any_kept = false;
    auto kept = select_lines(
        text, matcher, [](bool found) { return found; }, any_kept);
    // `any_kept` tells a single empty matching line, which gives "\n", from no match at all, which
    // gives "".
    if (auto* joined = std::get_if<std::string>(&kept); joined && any_kept) *joined += '\n';
    return kept;
}

std::string too_costly_detail(size_t line_number) {
    return fmt::format("The pattern is too costly to match on line {}.", line_number);
}

}  // namespace tessarin::editor
