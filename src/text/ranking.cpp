#include "text/ranking.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/parallel.h"
#include "base/text.h"

namespace tessarin::text {

namespace {

// A position no placement reaches; far enough below any real score that
// adding bonuses to it never looks like one.
constexpr int64_t UNREACHED = -(int64_t{1} << 61);
constexpr int64_t ADJACENT = 5;
constexpr int64_t NAME_MATCH = 20;
constexpr int64_t NAME_PREFIX = 25;
constexpr int64_t NAME_CONTAINS = 12;

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char32_t ascii_lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Appends the full lower-case mapping of `c` (the same in every locale).
void append_lower(char32_t c, std::u32string& out) {
    if (c < 0x80) {
        out.push_back(ascii_lower(c));
        return;
    }
    UChar source[2] = {};
    int32_t length = 0;
    UBool error = false;
    U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = u_strToLower(lowered, 8, source, length, "", &status);
    if (U_FAILURE(status) || error) {
        out.push_back(c);
        return;
    }
    for (int32_t at = 0; at < size;) {
        UChar32 l;
        U16_NEXT(lowered, at, size, l);
        out.push_back(static_cast<char32_t>(l));
    }
}

// The first character of the full lower-case mapping.
char32_t first_lower(char32_t c) {
    if (c < 0x80) return ascii_lower(c);
    std::u32string lowered;
    append_lower(c, lowered);
    return lowered.empty() ? c : lowered.front();
}

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lower(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

int64_t position_bonus(std::span<const char32_t> t, size_t p, size_t name_start) {
    if (p == 0) return name_start == 0 ? 13 : 9;
    if (p == name_start) return 13;
    const char32_t before = t[p - 1];
    if (before == U' ' || before == U'-' || before == U'.' || before == U'_') return 7;
    if (is_upper(t[p]) && is_lower(before)) return 7;
    if (before == U'/') return 9;
    return 1;
}

// The scoring of fuzzy_score on targets already lowered, with the bonus of
// each position given; `row` and `next` are scratch rows of the target's
// size, `low` and `high` scratch bounds.
//
// Query character j can only stand between the earliest position a placement
// of the characters before it allows (`low`) and the latest one that leaves
// room for those after it (`high`); each row is computed over that range
// alone, which on long paths is a small part of it.
template <typename Bonus>
std::optional<int64_t> best_placement(std::span<const char32_t> q, std::span<const char32_t> lowered,
                                      std::span<const Bonus> bonus, std::vector<int64_t>& row,
                                      std::vector<int64_t>& next, std::vector<size_t>& low,
                                      std::vector<size_t>& high, int64_t first_bonus = -1) {
    // The bonus of position 0 may be given apart: a file name scored on its
    // own starts a target, where in its path it does not.
    auto bonus_at = [&](size_t p) -> int64_t { return p == 0 && first_bonus >= 0 ? first_bonus : bonus[p]; };
    const size_t n = lowered.size();
    const size_t m = q.size();
    if (m == 0 || n == 0) return std::nullopt;
    low.resize(m);
    high.resize(m);
    size_t p = 0;
    for (size_t j = 0; j < m; ++j, ++p) {
        while (p < n && lowered[p] != q[j]) ++p;
        if (p >= n) return std::nullopt;
        low[j] = p;
    }
    p = n;
    for (size_t j = m; j-- > 0;) {
        do --p;
        while (lowered[p] != q[j]);
        high[j] = p;
    }
    row.resize(n);
    next.resize(n);
    for (p = low[0]; p <= high[0]; ++p) row[p] = lowered[p] == q[0] ? bonus_at(p) : UNREACHED;
    for (size_t j = 1; j < m; ++j) {
        const size_t prev_low = low[j - 1];
        const size_t prev_high = high[j - 1];
        int64_t best_before = UNREACHED;
        size_t absorbed = prev_low;
        for (p = low[j]; p <= high[j]; ++p) {
            while (absorbed < p && absorbed <= prev_high)
                best_before = std::max(best_before, row[absorbed++]);
            int64_t value = UNREACHED;
            if (lowered[p] == q[j]) {
                int64_t from = best_before;
                if (p - 1 <= prev_high && row[p - 1] > UNREACHED)
                    from = std::max(from, row[p - 1] + ADJACENT);
                if (from > UNREACHED) value = bonus_at(p) + from;
            }
            next[p] = value;
        }
        row.swap(next);
    }
    int64_t best = UNREACHED;
    for (p = low[m - 1]; p <= high[m - 1]; ++p) best = std::max(best, row[p]);
    if (best <= UNREACHED) return std::nullopt;
    return best;
}

// Whether `q` occurs in order in `lowered`.
bool holds_in_order(std::u32string_view q, std::u32string_view lowered) {
    size_t k = 0;
    for (size_t p = 0; p < lowered.size() && k < q.size(); ++p)
        if (lowered[p] == q[k]) ++k;
    return k == q.size();
}

// The same on ASCII bytes lowered as they are read.
bool in_order_ascii(std::span<const char32_t> q, std::string_view path) {
    size_t k = 0;
    for (size_t p = 0; p < path.size() && k < q.size(); ++p)
        if (ascii_lower(static_cast<unsigned char>(path[p])) == q[k]) ++k;
    return k == q.size();
}

// Reused buffers of one ranking run.
struct RankScratch {
    std::u32string chars;
    std::u32string lowered;
    std::vector<int64_t> bonus;
    std::vector<int64_t> row;
    std::vector<int64_t> next;
    std::vector<size_t> low;
    std::vector<size_t> high;
    std::u32string name;
};

// The score of a target of `length` characters from the best placement of
// the query in its whole path and in its file name alone; `name` is the file
// name lowered in full. A name match earns more the closer the query is to
// the name's start.
std::optional<int64_t> combined_score(std::u32string_view q, std::optional<int64_t> path_score,
                                      std::optional<int64_t> name_score, std::u32string_view name,
                                      size_t length) {
    if (name_score) {
        int64_t extra = 0;
        if (name.starts_with(q))
            extra = NAME_PREFIX;
        else if (name.find(q) != std::u32string_view::npos)
            extra = NAME_CONTAINS;
        *name_score += NAME_MATCH + extra;
    }
    std::optional<int64_t> best;
    if (name_score && (!path_score || *path_score < *name_score))
        best = name_score;
    else
        best = path_score;
    if (!best) return std::nullopt;
    return *best - static_cast<int64_t>(length / 10);
}

void decode(std::string_view path, std::u32string& out) {
    out.clear();
    if (is_ascii(path)) {
        out.resize(path.size());
        for (size_t i = 0; i < path.size(); ++i) out[i] = static_cast<unsigned char>(path[i]);
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
    const auto length = static_cast<int32_t>(path.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
}

std::optional<int64_t> score_prepared(const std::u32string& q, std::string_view path, RankScratch& s) {
    if (q.empty()) return 0;
    const bool ascii = is_ascii(path);
    // Most paths of a listing fail here, before any decoding.
    if (ascii && !in_order_ascii(q, path)) return std::nullopt;
    decode(path, s.chars);
    const std::u32string& t = s.chars;
    const size_t n = t.size();
    size_t name_start = 0;
    for (size_t p = n; p > 0; --p)
        if (t[p - 1] == U'/') {
            name_start = p;
            break;
        }
    s.lowered.resize(n);
    s.bonus.resize(n);
    if (ascii) {
        // The same as below without the Unicode look-ups: this runs for
        // every path the query's characters appear in.
        for (size_t p = 0; p < n; ++p) {
            const char32_t c = t[p];
            s.lowered[p] = ascii_lower(c);
            int64_t bonus = 1;
            if (p == 0) {
                bonus = name_start == 0 ? 13 : 9;
            } else if (p == name_start) {
                bonus = 13;
            } else {
                const char32_t before = t[p - 1];
                if (before == U' ' || before == U'-' || before == U'.' || before == U'_')
                    bonus = 7;
                else if (c >= U'A' && c <= U'Z' && before >= U'a' && before <= U'z')
                    bonus = 7;
                else if (before == U'/')
                    bonus = 9;
            }
            s.bonus[p] = bonus;
        }
    } else {
        for (size_t p = 0; p < n; ++p) {
            s.lowered[p] = first_lower(t[p]);
            s.bonus[p] = position_bonus(t, p, name_start);
        }
    }

    const std::span<const char32_t> lowered(s.lowered);
    const std::span<const int64_t> bonus(s.bonus);
    std::optional<int64_t> path_score =
        best_placement<int64_t>(q, lowered, bonus, s.row, s.next, s.low, s.high);

    // The name on its own: the same bonuses, but its first character is the
    // start of the target.
    std::optional<int64_t> name_score;
    if (name_start < n)
        name_score = best_placement<int64_t>(q, lowered.subspan(name_start), bonus.subspan(name_start), s.row,
                                             s.next, s.low, s.high, 13);
    if (name_score) {
        // ASCII lowers one character to one.
        s.name.clear();
        if (ascii)
            s.name.assign(s.lowered, name_start);
        else
            for (size_t p = name_start; p < n; ++p) append_lower(t[p], s.name);
    }
    return combined_score(q, path_score, name_score, s.name, n);
}

}  // namespace

std::u32string query_chars(std::string_view query) {
    std::u32string out;
    std::u32string chars;
    decode(query, chars);
    for (char32_t c : chars) {
        if (c == U'/' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) continue;
        append_lower(c, out);
    }
    return out;
}

std::optional<int64_t> fuzzy_score(std::span<const char32_t> query, std::span<const char32_t> target,
                                   size_t name_start) {
    if (query.empty() || target.empty()) return std::nullopt;
    std::vector<char32_t> lowered(target.size());
    std::vector<int64_t> bonus(target.size());
    for (size_t p = 0; p < target.size(); ++p) {
        lowered[p] = first_lower(target[p]);
        bonus[p] = position_bonus(target, p, name_start);
    }
    std::vector<int64_t> row;
    std::vector<int64_t> next;
    std::vector<size_t> low;
    std::vector<size_t> high;
    return best_placement<int64_t>(query, lowered, bonus, row, next, low, high);
}

std::optional<int64_t> score_path(std::string_view query, std::string_view path) {
    RankScratch scratch;
    return score_prepared(query_chars(query), path, scratch);
}

namespace {

// The best MAX_RANKED of `scored`, best first; equal scores by the paths'
// bytes, then by index.
std::vector<size_t> best_ranked(std::vector<std::pair<int64_t, size_t>>& scored,
                                std::span<const std::string> paths) {
    auto better = [&](const std::pair<int64_t, size_t>& a, const std::pair<int64_t, size_t>& b) {
        if (a.first != b.first) return a.first > b.first;
        if (int order = paths[a.second].compare(paths[b.second]); order != 0) return order < 0;
        return a.second < b.second;
    };
    const size_t kept = std::min(scored.size(), MAX_RANKED);
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept), scored.end(),
                      better);
    std::vector<size_t> out;
    out.reserve(kept);
    for (size_t i = 0; i < kept; ++i) out.push_back(scored[i].second);
    return out;
}

}  // namespace

std::vector<size_t> rank_paths(std::string_view query, std::span<const std::string> paths) {
    const std::u32string q = query_chars(query);
    RankScratch scratch;
    std::vector<std::pair<int64_t, size_t>> scored;
    for (size_t i = 0; i < paths.size(); ++i)
        if (auto score = score_prepared(q, paths[i], scratch)) scored.emplace_back(*score, i);
    return best_ranked(scored, paths);
}

std::optional<int> subsequence_match(std::string_view name, std::string_view lowered_query) {
    if (lowered_query.empty()) return 0;
    return lowered_subsequence_match(base::lower_case(name), lowered_query);
}

std::optional<int> lowered_subsequence_match(std::string_view lowered_name, std::string_view lowered_query) {
    if (lowered_name.starts_with(lowered_query)) return 0;
    // Character by character without a decoded copy; a malformed byte is
    // one character of its own on both sides.
    const auto* q = reinterpret_cast<const uint8_t*>(lowered_query.data());
    const auto* n = reinterpret_cast<const uint8_t*>(lowered_name.data());
    const auto q_length = static_cast<int32_t>(lowered_query.size());
    const auto n_length = static_cast<int32_t>(lowered_name.size());
    int32_t qi = 0;
    int32_t ni = 0;
    UChar32 wanted;
    U8_NEXT(q, qi, q_length, wanted);
    while (ni < n_length) {
        UChar32 c;
        U8_NEXT(n, ni, n_length, c);
        if (c != wanted) continue;
        if (qi >= q_length) return 1;
        U8_NEXT(q, qi, q_length, wanted);
    }
    return std::nullopt;
}

int outline_match_tier(std::string_view name, std::string_view lowered_query) {
    const std::string lowered = base::lower_case(name);
    if (lowered == lowered_query) return 0;
    if (std::string_view(lowered).starts_with(lowered_query)) return 1;
    if (subsequence_match(name, lowered_query)) return 2;
    return 3;
}

int workspace_symbol_tier(std::string_view name, std::string_view lowered_query) {
    return outline_match_tier(name, lowered_query);
}

PathRanker::PathRanker(std::span<const std::string> paths) : paths_(paths.begin(), paths.end()) {
    prepared_.reserve(paths_.size());
    std::u32string chars;
    std::u32string full;
    for (const std::string& path : paths_) {
        decode(path, chars);
        const size_t n = chars.size();
        Prepared prepared;
        prepared.offset = static_cast<uint32_t>(chars_.size());
        prepared.length = static_cast<uint32_t>(n);
        for (size_t p = n; p > 0; --p)
            if (chars[p - 1] == U'/') {
                prepared.name_start = static_cast<uint32_t>(p);
                break;
            }
        const bool ascii = is_ascii(path);
        for (size_t p = 0; p < n; ++p) {
            chars_.push_back(ascii ? ascii_lower(chars[p]) : first_lower(chars[p]));
            bonus_.push_back(static_cast<int8_t>(position_bonus(chars, p, prepared.name_start)));
        }
        if (!ascii) {
            full.clear();
            for (size_t p = prepared.name_start; p < n; ++p) append_lower(chars[p], full);
            if (std::u32string_view(full) !=
                std::u32string_view(chars_).substr(prepared.offset + prepared.name_start,
                                                   n - prepared.name_start)) {
                prepared.full_name = static_cast<uint32_t>(full_names_.size());
                full_names_.push_back(full);
            }
        }
        prepared_.push_back(prepared);
    }
}

struct PathRanker::Scratch : RankScratch {};

std::optional<int64_t> PathRanker::score(uint32_t index, const std::u32string& q, Scratch& s) const {
    const Prepared& p = prepared_[index];
    const std::span<const char32_t> lowered(chars_.data() + p.offset, p.length);
    const std::span<const int8_t> bonus(bonus_.data() + p.offset, p.length);
    // A name that is the whole path scores as the path does, plus its name
    // bonus: the path's own score never wins then.
    std::optional<int64_t> path_score;
    if (p.name_start > 0)
        path_score = best_placement<int8_t>(q, lowered, bonus, s.row, s.next, s.low, s.high);
    std::optional<int64_t> name_score;
    if (p.name_start < p.length)
        name_score = best_placement<int8_t>(q, lowered.subspan(p.name_start), bonus.subspan(p.name_start),
                                            s.row, s.next, s.low, s.high, 13);
    const std::u32string_view name =
        p.full_name == UINT32_MAX
            ? std::u32string_view(lowered.data() + p.name_start, p.length - p.name_start)
            : std::u32string_view(full_names_[p.full_name]);
    return combined_score(q, path_score, name_score, name, p.length);
}

std::vector<size_t> PathRanker::rank(std::string_view query) {
    const std::u32string q = query_chars(query);
    std::vector<std::pair<int64_t, size_t>> scored;
    if (q.empty()) {
        // Every path with 0: the first ones in byte order.
        for (size_t i = 0; i < paths_.size(); ++i) scored.emplace_back(0, i);
        last_query_.reset();
        return best_ranked(scored, paths_);
    }
    // A path that holds the longer query in order holds its start too.
    const bool narrowing = last_query_ && q.starts_with(*last_query_);
    const size_t candidates = narrowing ? last_holding_.size() : prepared_.size();
    auto candidate = [&](size_t k) { return narrowing ? last_holding_[k] : static_cast<uint32_t>(k); };

    // Large listings are scored in slices on several cores and joined; the
    // slices keep the candidates' order, so the result is the same.
    const size_t slices = candidates >= SLICED_FROM ? base::useful_slices(MAX_SLICES) : 1;
    std::vector<std::vector<uint32_t>> holding(slices);
    std::vector<std::vector<std::pair<int64_t, size_t>>> found(slices);
    const std::u32string_view all(chars_);
    base::run_in_slices(candidates, slices, [&](size_t slice, size_t begin, size_t end) {
        Scratch s;
        for (size_t k = begin; k < end; ++k) {
            const uint32_t i = candidate(k);
            const Prepared& p = prepared_[i];
            if (!holds_in_order(q, all.substr(p.offset, p.length))) continue;
            holding[slice].push_back(i);
            if (auto score_of = score(i, q, s)) found[slice].emplace_back(*score_of, i);
        }
    });
    std::vector<uint32_t> held;
    for (size_t slice = 0; slice < slices; ++slice) {
        held.insert(held.end(), holding[slice].begin(), holding[slice].end());
        scored.insert(scored.end(), found[slice].begin(), found[slice].end());
    }
    last_query_ = q;
    last_holding_ = std::move(held);
    return best_ranked(scored, paths_);
}

}  // namespace tessarin::text
