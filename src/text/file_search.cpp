#include "text/file_search.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "text/byte_scan.h"
#include "text/codec.h"

namespace tessarin::text {

namespace {

// Bytes asked of each read; the buffer grows beyond it only for a longer line.
constexpr size_t CHUNK = 256 * 1024;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Bytes from the commonest in source code and prose down; a needle is
// looked for by its two rarest bytes, those not listed being rarest.
constexpr std::string_view COMMON_BYTES =
    " etaoinsrlcdhupm\n_f(g),;b.=y\t*TSEwIvAk/RCNx0L-1>D\"POM<{}:F[]#2&B'+HUGqWVz|!jX";

size_t rarity(unsigned char c) {
    const size_t at = COMMON_BYTES.find(char(c));
    return at == std::string_view::npos ? COMMON_BYTES.size() : at;
}

bool is_ascii_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool is_option_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '^';
}

}  // namespace

std::string search_pattern_text(std::string_view typed, const SearchChoices& choices) {
    std::string pattern;
    if (choices.regex)
        pattern = std::string(typed);
    else if (choices.whole_word)
        pattern = "\\b" + escape_regex(typed) + "\\b";
    else
        pattern = escape_regex(typed);
    if (!choices.case_sensitive) pattern = "(?i)" + pattern;
    return pattern;
}

bool pattern_looks_beyond_line(std::string_view pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = pattern[i + 1];
        if (c == '\\') {
            if (next == 'A' || next == 'z' || next == 'Z' || next == 'G') return true;
            ++i;  // the escaped character means nothing more
            continue;
        }
        if (c != '(') continue;
        if (next == '*') return true;  // verbs, newline conventions, alpha assertions
        if (next != '?') continue;
        const std::string_view rest = pattern.substr(i + 2);
        if (rest.starts_with("=") || rest.starts_with("!") || rest.starts_with("<=") ||
            rest.starts_with("<!") || rest.starts_with("*") || rest.starts_with("<*"))
            return true;
        // Inline options that switch something off ("(?-m)", "(?^)").
        size_t k = 0;
        while (k < rest.size() && is_option_letter(rest[k])) {
            if (rest[k] == '-' || rest[k] == '^') return true;
            ++k;
        }
    }
    return false;
}

std::string required_literal(std::string_view pattern) {
    for (std::string_view hard : {"|", "(?", "(*", "\\Q", "[:"})
        if (pattern.find(hard) != std::string_view::npos) return {};
    std::string best;
    std::string run;
    auto end_run = [&]() {
        if (run.size() > best.size()) best = run;
        run.clear();
    };
    size_t i = 0;
    while (i < pattern.size()) {
        // One item: a literal character (`piece`, the bytes of one UTF-8
        // character) or anything else (`piece` empty).
        std::string piece;
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == '\\') {
            if (i + 1 >= pattern.size()) return {};
            const auto next = static_cast<unsigned char>(pattern[i + 1]);
            const bool word =
                (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9');
            // Escapes that take more characters after them (\x41, \p{L},
            // \g{1}, \12 …): not worth reading.
            if (std::string_view("xopPgkNcu0123456789").find(char(next)) != std::string_view::npos) return {};
            if (!word && next < 0x80) piece = std::string(1, char(next));
            i += 2;
        } else if (c == '[') {
            // A class: up to its closing bracket ("]" first is a member).
            size_t k = i + 1;
            if (k < pattern.size() && pattern[k] == '^') ++k;
            if (k < pattern.size() && pattern[k] == ']') ++k;
            while (k < pattern.size() && pattern[k] != ']') k += pattern[k] == '\\' ? 2 : 1;
            if (k >= pattern.size()) return {};
            i = k + 1;
        } else if (c == '(') {
            // A group is passed over whole: its content may be optional.
            int depth = 0;
            size_t k = i;
            for (; k < pattern.size(); ++k) {
                if (pattern[k] == '\\') {
                    ++k;
                    continue;
                }
                if (pattern[k] == '[') return {};  // a class inside a group: not worth reading
                if (pattern[k] == '(') ++depth;
                if (pattern[k] == ')' && --depth == 0) break;
            }
            if (k >= pattern.size()) return {};
            i = k + 1;
        } else if (c == '{') {
            // A quantifier, or braces taken literally: passed over whole.
            const size_t close = pattern.find('}', i);
            i = close == std::string_view::npos ? pattern.size() : close + 1;
        } else if (c == '.' || c == '^' || c == '$' || c == ')' || c == '*' || c == '+' || c == '?' ||
                   c == '{' || c == '#' || c == ' ') {
            ++i;
        } else if (c >= 0x80) {
            size_t k = i + 1;
            while (k < pattern.size() && (static_cast<unsigned char>(pattern[k]) & 0xC0) == 0x80) ++k;
            piece = std::string(pattern.substr(i, k - i));
            i = k;
        } else {
            piece = std::string(1, char(c));
            ++i;
        }
        // A quantifier after the item: one that allows none of it drops it,
        // one that repeats it keeps one copy and ends the run.
        bool optional = false;
        bool repeated = false;
        if (i < pattern.size()) {
            const char q = pattern[i];
            if (q == '?' || q == '*') optional = true;
            if (q == '+') repeated = true;
            if (q == '{') {
                const bool zero = i + 1 < pattern.size() && (pattern[i + 1] == '0' || pattern[i + 1] == ',');
                (zero ? optional : repeated) = true;
            }
        }
        if (piece.empty() || optional) {
            end_run();
            continue;
        }
        run += piece;
        if (repeated) end_run();
    }
    end_run();
    return best;
}

base::Result<SearchPattern> SearchPattern::compile(std::string_view typed, const SearchChoices& choices) {
    // "(?i)" in front is the caseless option; given as one, the engine's
    // error offsets count in the text the user typed.
    SearchChoices case_kept = choices;
    case_kept.case_sensitive = true;
    const std::string text = search_pattern_text(typed, case_kept);
    RegexOptions options;
    options.case_insensitive = !choices.case_sensitive;
    // One search over many lines at once: "^" and "$" then keep their
    // meaning at each line's ends.
    options.multiline = true;
    auto regex = Regex::compile(text, options);
    if (!regex) return tl::unexpected(regex.error());
    std::optional<std::string> literal;
    if (!choices.regex && !choices.whole_word && choices.case_sensitive &&
        typed.find_first_of("\r\n") == std::string_view::npos)
        literal = std::string(typed);
    const bool by_line = choices.regex && pattern_looks_beyond_line(typed);
    std::string required = literal ? std::string() : required_literal(text);
    // Fewer bytes find too many candidate lines to pay for themselves.
    if (required.size() < 3) required.clear();
    std::optional<Regex> required_regex;
    if (!required.empty() && !choices.case_sensitive) {
        // The engine's own caseless rules (Unicode's, "k" also finding the
        // Kelvin sign), so that no candidate line is missed.
        RegexOptions caseless;
        caseless.case_insensitive = true;
        auto compiled = Regex::compile(escape_regex(required), caseless);
        if (compiled)
            required_regex = std::move(*compiled);
        else
            required.clear();
    }
    return SearchPattern(std::move(*regex), std::move(literal), by_line, std::move(required),
                         std::move(required_regex));
}

SearchPattern SearchPattern::clone() const {
    std::optional<Regex> required_regex;
    if (required_regex_) required_regex = required_regex_->share();
    return SearchPattern(regex_.share(), literal_, line_by_line_, required_, std::move(required_regex));
}

bool FilePatterns::admits(std::string_view name) {
    if (!any_piece) return true;
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](Regex& regex) { return regex.search(name) == MatchOutcome::Found; });
}

FilePatterns file_pattern_regex(std::string_view text) {
    FilePatterns result;
    for (const std::string& piece : base::split_comma_list(text)) {
        result.any_piece = true;
        std::string pattern = "^";
        for (char c : piece) {
            if (c == '*')
                pattern += ".*";
            else if (c == '?')
                pattern += ".";
            else
                pattern += escape_regex(std::string_view(&c, 1));
        }
        // "\z", not "$": a name that ends in a line feed has one character more.
        pattern += "\\z";
        if (auto regex = Regex::compile(pattern)) result.patterns.push_back(std::move(*regex));
    }
    return result;
}

std::string row_text(std::string_view line) {
    const std::string_view trimmed = base::trim_space(line);
    size_t chars = 0;
    size_t i = 0;
    while (i < trimmed.size() && chars < MAX_ROW_CHARS) {
        ++i;
        while (i < trimmed.size() && (static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(trimmed.substr(0, i));
}

// A needle found sixteen positions at a time by two of its bytes, each
// place where both are confirmed against the whole needle. Caseless needles
// are ASCII only and fold letters by their 0x20 bit.
struct FileSearcher::Needle {
    std::string want;  // letters lower-cased when caseless
    std::string fold;  // 0x20 at each letter when caseless, else 0
    size_t first = 0;  // offsets of the two bytes tested first
    size_t second = 0;

    // A caseless needle is the longest part of `text` without non-ASCII
    // bytes and without "k" and "s", whose caseless forms include non-ASCII
    // letters (the Kelvin sign, the long s): every match holds that part in
    // ASCII. None when the needle would be shorter than `shortest`.
    static std::unique_ptr<Needle> make(std::string_view text, bool caseless, size_t shortest) {
        if (caseless) {
            auto unsafe = [](char ch) {
                const auto c = static_cast<unsigned char>(ch);
                return c >= 0x80 || (c | 0x20) == 'k' || (c | 0x20) == 's';
            };
            std::string_view best;
            for (size_t at = 0; at < text.size();) {
                size_t end = at;
                while (end < text.size() && !unsafe(text[end])) ++end;
                if (end - at > best.size()) best = text.substr(at, end - at);
                at = end + 1;
            }
            text = best;
        }
        if (text.empty() || text.size() < shortest) return nullptr;
        auto needle = std::make_unique<Needle>();
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            const bool letter = caseless && is_ascii_letter(c);
            needle->want += char(letter ? c | 0x20 : c);
            needle->fold += char(letter ? 0x20 : 0);
        }
        auto rank = [&](size_t k) { return rarity(static_cast<unsigned char>(needle->want[k])); };
        for (size_t k = 1; k < text.size(); ++k)
            if (rank(k) > rank(needle->first)) needle->first = k;
        // The second byte differs from the first where it can: the same
        // byte twice narrows the candidates less.
        bool second_set = false;
        for (size_t k = 0; k < text.size(); ++k) {
            if (k == needle->first) continue;
            const bool differs = needle->want[k] != needle->want[needle->first];
            const bool best_differs =
                second_set && needle->want[needle->second] != needle->want[needle->first];
            if (!second_set || (differs && !best_differs) ||
                (differs == best_differs && rank(k) > rank(needle->second))) {
                needle->second = k;
                second_set = true;
            }
        }
        if (!second_set) needle->second = needle->first;
        return needle;
    }

    size_t reach() const { return std::max(first, second); }

    bool at(const unsigned char* p) const {
        for (size_t k = 0; k < want.size(); ++k)
            if ((p[k] | static_cast<unsigned char>(fold[k])) != static_cast<unsigned char>(want[k]))
                return false;
        return true;
    }
};

FileSearcher::FileSearcher(SearchPattern pattern) : pattern_(std::move(pattern)) {
    if (pattern_.literal())
        needle_ = Needle::make(*pattern_.literal(), false, 1);
    else if (!pattern_.required().empty())
        needle_ = Needle::make(pattern_.required(), pattern_.required_regex() != nullptr, 3);
}

FileSearcher::~FileSearcher() = default;
FileSearcher::FileSearcher(FileSearcher&&) noexcept = default;
FileSearcher& FileSearcher::operator=(FileSearcher&&) noexcept = default;

void FileSearcher::add_hit(std::string_view line, uint32_t number, std::vector<LineHit>& hits) {
    hits.push_back(LineHit{number, row_text(line)});
}

// Tests each line of `region` (whole lines, the last one possibly without
// its LF) alone. Line numbers continue from line_base_.
void FileSearcher::test_lines(std::string_view region, size_t max_hits, std::vector<LineHit>& hits,
                              uint64_t& costly) {
    size_t pos = 0;
    while (pos < region.size() && hits.size() < max_hits) {
        const char* nl = static_cast<const char*>(memchr(region.data() + pos, '\n', region.size() - pos));
        const size_t end = nl ? size_t(nl - region.data()) : region.size();
        std::string_view line = region.substr(pos, end - pos);
        if (nl && line.ends_with('\r')) line.remove_suffix(1);
        ++line_base_;
        bool found = false;
        if (pattern_.literal()) {
            found = line.find(*pattern_.literal()) != std::string_view::npos;
        } else {
            const MatchOutcome outcome = pattern_.regex().search(line);
            found = outcome == MatchOutcome::Found;
            if (outcome == MatchOutcome::LimitHit) ++costly;
        }
        if (found) add_hit(line, line_base_, hits);
        pos = end + 1;
    }
}

// Finds the candidate lines of `region` with one search over all of it and
// confirms each alone; a line matches exactly when it would alone.
void FileSearcher::search_lines(std::string_view region, bool has_cr, size_t max_hits,
                                std::vector<LineHit>& hits, uint64_t& costly) {
    // A CR is part of a line unless it comes before the LF, and a pattern
    // may look past the line's ends: then only a line at a time is exact.
    if (has_cr || pattern_.line_by_line()) {
        test_lines(region, max_hits, hits, costly);
        return;
    }
    const uint32_t base = line_base_;
    const char* data = region.data();
    size_t counted = 0;  // newlines of region[0..counted) are in line_base_
    size_t pos = 0;      // always the start of a line
    while (pos < region.size() && hits.size() < max_hits) {
        size_t hit = 0;
        const std::string* bytes_to_find = pattern_.literal() ? &*pattern_.literal() : nullptr;
        if (!bytes_to_find && !pattern_.required().empty() && !pattern_.required_regex())
            bytes_to_find = &pattern_.required();
        if (bytes_to_find) {
            const void* at =
                memmem(data + pos, region.size() - pos, bytes_to_find->data(), bytes_to_find->size());
            if (!at) break;
            hit = size_t(static_cast<const char*>(at) - data);
        } else {
            // The text every match holds when the pattern has one, else the
            // pattern itself.
            Regex& finder = pattern_.required_regex() ? *pattern_.required_regex() : pattern_.regex();
            MatchSpan span;
            const MatchOutcome outcome = finder.search(region, pos, &span);
            if (outcome == MatchOutcome::NotFound) break;
            if (outcome == MatchOutcome::LimitHit) {
                // The rest a line at a time, where each costly line counts.
                line_base_ += uint32_t(bytes::count_byte(region.substr(counted, pos - counted), '\n'));
                test_lines(region.substr(pos), max_hits, hits, costly);
                line_base_ = base + uint32_t(bytes::count_byte(region, '\n'));
                return;
            }
            hit = span.start;
            // An empty match after the last line's LF belongs to no line.
            if (hit == region.size() && region.ends_with('\n')) break;
        }
        const char* start =
            hit > pos ? static_cast<const char*>(memrchr(data + pos, '\n', hit - pos)) : nullptr;
        const size_t line_start = start ? size_t(start - data) + 1 : pos;
        const char* nl = static_cast<const char*>(memchr(data + hit, '\n', region.size() - hit));
        const size_t line_end = nl ? size_t(nl - data) : region.size();
        const std::string_view line = region.substr(line_start, line_end - line_start);
        bool confirmed = pattern_.literal().has_value();
        if (!confirmed) {
            const MatchOutcome outcome = pattern_.regex().search(line);
            confirmed = outcome == MatchOutcome::Found;
            if (outcome == MatchOutcome::LimitHit) ++costly;
        }
        if (confirmed) {
            line_base_ += uint32_t(bytes::count_byte(region.substr(counted, line_start - counted), '\n'));
            counted = line_start;
            add_hit(line, line_base_ + 1, hits);
        }
        pos = line_end + 1;
    }
    line_base_ = base + uint32_t(bytes::count_byte(region, '\n'));
}

// The line of region[at] when it matches: its row is added as line
// `number`. Gives where the search goes on, the start of the next line, or
// npos once `max_hits` rows are there. `floor` is a line start at or before
// `at`.
size_t FileSearcher::confirm_line(std::string_view region, size_t at, size_t floor, uint32_t number,
                                  size_t max_hits, std::vector<LineHit>& hits, uint64_t& costly) {
    const char* data = region.data();
    const char* start =
        at > floor ? static_cast<const char*>(memrchr(data + floor, '\n', at - floor)) : nullptr;
    const size_t line_start = start ? size_t(start - data) + 1 : floor;
    const char* nl = static_cast<const char*>(memchr(data + at, '\n', region.size() - at));
    const size_t line_end = nl ? size_t(nl - data) : region.size();
    std::string_view line = region.substr(line_start, line_end - line_start);
    // As test_lines: a CR before the LF is not part of the line.
    if (nl && line.ends_with('\r')) line.remove_suffix(1);
    bool confirmed = pattern_.literal().has_value();
    if (!confirmed) {
        const MatchOutcome outcome = pattern_.regex().search(line);
        confirmed = outcome == MatchOutcome::Found;
        if (outcome == MatchOutcome::LimitHit) ++costly;
    }
    if (confirmed) {
        add_hit(line, number, hits);
        if (hits.size() >= max_hits) return std::string_view::npos;
    }
    return line_end + 1;
}

// One pass over `region` (whole lines) that checks it is UTF-8 without NUL,
// counts its line breaks and finds the needle's candidate lines on the way,
// so that each byte is read from memory once. After the last row wanted,
// the rest of the region is still checked, as a file that is not text gives
// no rows at all.
FileSearcher::Pass FileSearcher::find_in_region(std::string_view region, size_t max_hits,
                                                std::vector<LineHit>& hits, uint64_t& costly) {
    const Needle& needle = *needle_;
    const auto* s = reinterpret_cast<const unsigned char*>(region.data());
    const size_t n = region.size();
    size_t valid_to = 0;   // the multi-byte runs before it are checked
    size_t look_from = 0;  // a line start; candidates before it are passed over
    bool looking = hits.size() < max_hits;
    bool nul = false;
    size_t breaks = 0;  // line breaks counted, all those before the bytes being looked at

    // Checks the run of multi-byte sequences at p, a byte at or above 0x80.
    auto check_run = [&](size_t p) {
        const std::optional<size_t> end = utf8_run_end(region, p);
        if (end) valid_to = *end;
        return end.has_value();
    };
    // `before()`: the line breaks before p, asked only for a whole match.
    auto candidate = [&](size_t p, auto before) {
        if (p < look_from || p + needle.want.size() > n || !needle.at(s + p)) return;
        look_from =
            confirm_line(region, p, look_from, line_base_ + uint32_t(before()) + 1, max_hits, hits, costly);
        if (look_from == std::string_view::npos) looking = false;
    };

    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i first_want = _mm_set1_epi8(needle.want[needle.first]);
    const __m128i first_fold = _mm_set1_epi8(needle.fold[needle.first]);
    const __m128i second_want = _mm_set1_epi8(needle.want[needle.second]);
    const __m128i second_fold = _mm_set1_epi8(needle.fold[needle.second]);
    __m128i nuls = zero;
    // Line breaks of up to 255 blocks, one count per byte lane, added to
    // `breaks` before a lane could overflow.
    __m128i lanes = zero;
    unsigned lane_blocks = 0;
    auto lane_sum = [&] {
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        return size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    };
    for (; i + 16 + needle.reach() <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(v, zero));
        const __m128i breaks_here = _mm_cmpeq_epi8(v, lf);
        auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0 && i + 16 > valid_to) {
            if (valid_to > i) high &= ~0u << (valid_to - i);
            while (high != 0) {
                if (!check_run(i + size_t(std::countr_zero(high)))) return Pass::NotText;
                high = valid_to - i >= 16 ? 0 : high & (~0u << (valid_to - i));
            }
        }
        if (looking && i + 16 > look_from) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + needle.first));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + needle.second));
            auto both = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_fold), first_want),
                                                _mm_cmpeq_epi8(_mm_or_si128(b, second_fold), second_want))));
            while (both != 0 && looking) {
                const unsigned k = unsigned(std::countr_zero(both));
                const auto in_block = static_cast<unsigned>(_mm_movemask_epi8(breaks_here)) & ((1u << k) - 1);
                candidate(i + k, [&] { return breaks + lane_sum() + size_t(std::popcount(in_block)); });
                both &= both - 1;
            }
        }
        lanes = _mm_sub_epi8(lanes, breaks_here);
        if (++lane_blocks == 255) {
            breaks += lane_sum();
            lanes = zero;
            lane_blocks = 0;
        }
    }
    breaks += lane_sum();
    nul = _mm_movemask_epi8(nuls) != 0;
#endif
    for (; i < n; ++i) {
        if (s[i] == 0) nul = true;
        if (s[i] >= 0x80 && i >= valid_to && !check_run(i)) return Pass::NotText;
        if (looking) candidate(i, [&] { return breaks; });
        breaks += s[i] == '\n';
    }
    if (nul) return Pass::NotText;
    if (!looking) return Pass::Stopped;
    line_base_ += uint32_t(breaks);
    return Pass::Searched;
}

FileScanResult FileSearcher::scan(const std::function<ssize_t(char*, size_t)>& read,
                                  const base::Cancellable* cancel, size_t max_hits,
                                  std::vector<LineHit>& hits, uint64_t& costly, uint64_t expected_size) {
    const size_t hits_before = hits.size();
    const uint64_t costly_before = costly;
    auto fail = [&](FileScanResult result) {
        hits.resize(hits_before);
        costly = costly_before;
        return result;
    };
    // A long line of the last file made the buffer big: give that back.
    if (buffer_.size() > 2 * WHOLE_READ) std::vector<char>().swap(buffer_);
    // Reads of at most `ask` bytes: only the line carried over from the
    // last read can grow long, and its length is checked after each. A
    // known size is asked for whole, with a byte to spare so that the
    // answer saying the end does not find the buffer full.
    const size_t ask =
        std::clamp<size_t>(size_t(std::min<uint64_t>(expected_size, WHOLE_READ)), CHUNK, WHOLE_READ);
    if (buffer_.size() < ask + 1) buffer_.resize(ask + 1);
    line_base_ = 0;
    size_t filled = 0;
    size_t begin = 0;  // where the unsearched bytes start
    bool first = true;
    bool end = false;
    while (!end) {
        // One line fills the buffer: make room for more of it.
        if (filled == buffer_.size()) buffer_.resize(buffer_.size() * 2);
        const size_t before = filled;
        const ssize_t got = read(buffer_.data() + filled, std::min(ask, buffer_.size() - filled));
        if (got < 0) return fail(FileScanResult::NotText);
        if (got == 0) end = true;
        filled += size_t(got);
        if (cancel && cancel->is_cancelled()) return fail(FileScanResult::Cancelled);
        if (first && (filled >= UTF8_BOM.size() || end)) {
            first = false;
            if (std::string_view(buffer_.data(), filled).starts_with(UTF8_BOM)) begin = UTF8_BOM.size();
        }
        // A NUL ends the file at once, even inside a line not yet whole (a
        // sparse file of zeros is not read on to the line limit); bytes that
        // end up in a region are checked by the pass over it.
        auto nul_in_read = [&] { return memchr(buffer_.data() + before, 0, filled - before) != nullptr; };
        if (first) {
            if (nul_in_read()) return fail(FileScanResult::NotText);
            continue;
        }
        const size_t scan_from = std::max(before, begin);
        const char* first_nl =
            static_cast<const char*>(memchr(buffer_.data() + scan_from, '\n', filled - scan_from));
        const size_t carried_end = first_nl ? size_t(first_nl - buffer_.data()) : filled;
        if (carried_end - begin > MAX_LINE_BYTES) return fail(FileScanResult::NotText);
        size_t region_end = filled;
        if (!end) {
            if (!first_nl) {
                if (nul_in_read()) return fail(FileScanResult::NotText);
                continue;
            }
            region_end =
                size_t(static_cast<const char*>(memrchr(buffer_.data() + begin, '\n', filled - begin)) -
                       buffer_.data()) +
                1;
        }
        const std::string_view region(buffer_.data() + begin, region_end - begin);
        // A line never splits a UTF-8 sequence, so whole lines check alone.
        if (needle_) {
            const Pass pass = find_in_region(region, max_hits, hits, costly);
            if (pass == Pass::NotText) return fail(FileScanResult::NotText);
            if (pass == Pass::Stopped) {
                // The rest of this read is not searched, but a NUL in it
                // still makes the file binary.
                if (memchr(buffer_.data() + region_end, 0, filled - region_end))
                    return fail(FileScanResult::NotText);
                return FileScanResult::Text;
            }
        } else {
            const Utf8Scan check = scan_utf8(region);
            if (!check.valid || check.nul) return fail(FileScanResult::NotText);
            search_lines(region, check.cr, max_hits, hits, costly);
            if (hits.size() >= max_hits) return FileScanResult::Text;
        }
        // Keep the unfinished line at the front for the next read.
        std::memmove(buffer_.data(), buffer_.data() + region_end, filled - region_end);
        filled -= region_end;
        begin = 0;
    }
    return FileScanResult::Text;
}

}  // namespace tessarin::text
