/*
 * Filters the lines of a text by a plain or regular-expression pattern. LineMatcher::create
 * prepares the pattern once, select_lines runs test on each line in order, and keep_lines and
 * copy_matching_lines join what passed. A line on which the regular expression hits its limit ends
 * the whole operation, and its index is returned in place of a partial text.
 */
#include "editor/line_matcher.h"

#include <fmt/format.h>

#include <vector>

#include "editor/transforms.h"

namespace tessarin::editor {

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The lines that pass, or the first line the matcher gave up on.
template <typename Keep>
std::variant<std::vector<std::string_view>, LimitHitOnLine> select_lines(const Lines& split,
                                                                         LineMatcher& matcher, Keep keep) {
    // Views into the split text, not copies, so that text must outlive this result; the callers
    // join the lines before returning.
    std::vector<std::string_view> kept;
    kept.reserve(split.lines.size());
    for (size_t i = 0; i < split.lines.size(); ++i) {
        const text::MatchOutcome outcome = matcher.test(split.lines[i]);
        // The index counts from zero. Lines kept so far are discarded.
        if (outcome == text::MatchOutcome::LimitHit) return LimitHitOnLine{i};
        if (keep(outcome == text::MatchOutcome::Found)) kept.push_back(split.lines[i]);
    }
    return kept;
}

}  // namespace

// A pattern that does not compile gives the regex error. A plain pattern has no failure path here,
// and an empty one is found in every line.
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
    // Lowered once here, so test only has to lower the line; both sides must be in lower case for
    // the search to ignore case.
    plain.needle = case_insensitive ? lower_case(pattern) : std::string(pattern);
    return LineMatcher(std::move(plain));
}

// Not const, because it writes the lowered line into lowered_, whose memory is reused from line to
// line. One matcher must therefore not be used by two threads at once.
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
    const Lines split = split_lines(text);
    // With pattern "a" and lines a, b, ab, a true keep_matching keeps a and ab, and a false one
    // keeps b.
    auto kept = select_lines(split, matcher, [keep_matching](bool found) { return found == keep_matching; });
    if (auto* hit = std::get_if<LimitHitOnLine>(&kept)) return *hit;
    return join_lines(std::get<std::vector<std::string_view>>(kept), split.final_line_feed);
}

LinesOutcome copy_matching_lines(std::string_view text, LineMatcher& matcher) {
    const Lines split = split_lines(text);
    auto kept = select_lines(split, matcher, [](bool found) { return found; });
    if (auto* hit = std::get_if<LimitHitOnLine>(&kept)) return *hit;
    const auto& lines = std::get<std::vector<std::string_view>>(kept);
    // The result ends in a line feed whenever a line matched, even if the text's last line had
    // none, so the copy consists of whole lines. With no match no line feed is asked for.
    return join_lines(lines, !lines.empty());
}

// Prints the number exactly as given, whereas LimitHitOnLine holds an index counted from zero.
std::string too_costly_detail(size_t line_number) {
    return fmt::format("The pattern is too costly to match on line {}.", line_number);
}

}  // namespace tessarin::editor
