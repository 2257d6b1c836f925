#include "text/git/line_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace tessarin::text {

std::vector<std::string_view> split_lines(std::string_view text) {
    // Counted first: a long document then costs one allocation, not a chain
    // of growing copies.
    std::vector<std::string_view> lines;
    lines.reserve(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t from = 0;
    while (true) {
        const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
        if (!found) break;
        const std::size_t at = std::size_t(static_cast<const char*>(found) - text.data());
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    lines.push_back(text.substr(from));
    return lines;
}

std::vector<std::string_view> split_buffer_lines(std::string_view text) {
    // Most texts hold neither a carriage return nor U+2029 (whose UTF-8 form
    // starts with 0xE2): they are cut by the faster search for line feeds.
    if (text.empty() ||
        (!std::memchr(text.data(), '\r', text.size()) && !std::memchr(text.data(), 0xE2, text.size())))
        return split_lines(text);
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            lines.push_back(text.substr(from, at - from));
            from = ++at;
        } else if (c == '\r') {
            at += at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            lines.push_back(text.substr(from, at - from));
            from = at;
        } else if (c == '\xE2' && text.substr(at, 3) == "\u2029") {
            at += 3;
            lines.push_back(text.substr(from, at - from));
            from = at;
        } else {
            ++at;
        }
    }
    lines.push_back(text.substr(from));
    return lines;
}

std::uint32_t LineInterner::intern(std::string_view line) {
    auto [it, added] = numbers_.try_emplace(line, std::uint32_t(numbers_.size()));
    return it->second;
}

std::uint32_t intern_line(LineInterner& interner, std::string_view line) {
    return interner.intern(line);
}

namespace {

struct EqualPair {
    std::uint32_t a;
    std::uint32_t b;
};

bool cancelled(const base::Cancellable* cancel) {
    return cancel && cancel->is_cancelled();
}

// What the search found: the equal pairs in ascending order; none of them
// with `found` false when no script of at most MYERS_PASS_LIMIT edits
// exists, or when the search was cancelled.
struct Search {
    std::vector<EqualPair> pairs;
    bool found = false;
    bool cancelled = false;
};

// Myers' search over the numbered middles. The values of V before pass d,
// for the diagonals -d..d only, are kept one pass after another in `trace`:
// the backtrack of pass d reads no other diagonal.
Search myers_equal_pairs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                         const base::Cancellable* cancel) {
    const std::int64_t n = std::int64_t(a.size());
    const std::int64_t m = std::int64_t(b.size());
    const std::int64_t d_max = std::min<std::int64_t>(n + m, MYERS_PASS_LIMIT);
    const std::int64_t offset = d_max + 1;
    std::vector<std::int64_t> v(std::size_t(2 * offset + 1), 0);
    // Line positions fit in 32 bits; the trace holds up to (d_max + 1)^2 of them.
    std::vector<std::int32_t> trace;
    trace.reserve(std::size_t((d_max + 1) * (d_max + 1)));
    std::vector<std::size_t> pass_start;
    pass_start.reserve(std::size_t(d_max + 1));

    std::int64_t found = -1;
    for (std::int64_t d = 0; d <= d_max && found < 0; ++d) {
        if (cancelled(cancel)) return Search{{}, false, true};
        pass_start.push_back(trace.size());
        for (std::int64_t k = -d; k <= d; ++k) trace.push_back(std::int32_t(v[offset + k]));
        for (std::int64_t k = -d; k <= d; k += 2) {
            std::int64_t x;
            if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                x = v[offset + k + 1];
            else
                x = v[offset + k - 1] + 1;
            std::int64_t y = x - k;
            while (x < n && y < m && a[std::size_t(x)] == b[std::size_t(y)]) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) return Search{};

    std::vector<EqualPair> pairs;
    std::int64_t x = n;
    std::int64_t y = m;
    for (std::int64_t d = found; d >= 0; --d) {
        const std::int32_t* before = trace.data() + pass_start[std::size_t(d)];
        // Diagonals beyond -d..d were never reached before pass d.
        auto value = [&](std::int64_t k) -> std::int64_t { return k < -d || k > d ? 0 : before[k + d]; };
        const std::int64_t k = x - y;
        const std::int64_t prev_k = (k == -d || (k != d && value(k - 1) < value(k + 1))) ? k + 1 : k - 1;
        const std::int64_t prev_x = value(prev_k);
        const std::int64_t prev_y = prev_x - prev_k;
        while (x > prev_x && y > prev_y) {
            --x;
            --y;
            pairs.push_back({std::uint32_t(x), std::uint32_t(y)});
        }
        x = prev_x;
        y = prev_y;
    }
    std::reverse(pairs.begin(), pairs.end());
    return Search{std::move(pairs), true, false};
}

// Lines are numbered in rounds of this many between two looks at the
// cancellation.
constexpr std::size_t LINES_PER_CHECK = 1 << 16;

std::optional<std::vector<ChangeHunk>> compare(std::string_view base, std::string_view text,
                                               const base::Cancellable* cancel) {
    const std::vector<std::string_view> old_lines = split_buffer_lines(base);
    if (cancelled(cancel)) return std::nullopt;
    const std::vector<std::string_view> new_lines = split_buffer_lines(text);
    if (cancelled(cancel)) return std::nullopt;
    const std::size_t n = old_lines.size();
    const std::size_t m = new_lines.size();

    // The head and tail are compared as texts: numbering only the middle
    // keeps one edit in a long document cheap, and equal numbers mean equal
    // texts either way.
    std::size_t head = 0;
    while (head < n && head < m && old_lines[head] == new_lines[head]) ++head;
    std::size_t tail = 0;
    while (head + tail < n && head + tail < m && old_lines[n - 1 - tail] == new_lines[m - 1 - tail]) ++tail;

    const std::size_t mid_n = n - head - tail;
    const std::size_t mid_m = m - head - tail;
    if (mid_n + mid_m == 0) return std::vector<ChangeHunk>{};

    LineInterner interner;
    std::vector<std::uint32_t> a(mid_n);
    std::vector<std::uint32_t> b(mid_m);
    for (std::size_t i = 0; i < mid_n; ++i) {
        if (i % LINES_PER_CHECK == 0 && cancelled(cancel)) return std::nullopt;
        a[i] = intern_line(interner, old_lines[head + i]);
    }
    for (std::size_t j = 0; j < mid_m; ++j) {
        if (j % LINES_PER_CHECK == 0 && cancelled(cancel)) return std::nullopt;
        b[j] = intern_line(interner, new_lines[head + j]);
    }

    Search search = myers_equal_pairs(a, b, cancel);
    if (search.cancelled) return std::nullopt;
    std::vector<EqualPair>& pairs = search.pairs;
    pairs.push_back({std::uint32_t(mid_n), std::uint32_t(mid_m)});

    std::vector<ChangeHunk> hunks;
    std::uint32_t w = 0;
    std::uint32_t v = 0;
    for (const EqualPair& pair : pairs) {
        if (pair.a > w || pair.b > v) {
            ChangeHunk hunk;
            for (std::uint32_t i = w; i < pair.a; ++i) hunk.old_lines.emplace_back(old_lines[head + i]);
            hunk.start = std::uint32_t(head + v);
            hunk.count = pair.b - v;
            hunks.push_back(std::move(hunk));
        }
        w = pair.a + 1;
        v = pair.b + 1;
    }
    return hunks;
}

}  // namespace

std::vector<ChangeHunk> change_hunks(std::string_view base, std::string_view text) {
    return *compare(base, text, nullptr);
}

std::optional<std::vector<ChangeHunk>> change_hunks(std::string_view base, std::string_view text,
                                                    const base::Cancellable& cancel) {
    return compare(base, text, &cancel);
}

ChangeMarks change_marks(const std::vector<ChangeHunk>& hunks, std::int64_t line_count) {
    const std::uint32_t c =
        line_count < 1 ? 0 : std::uint32_t(std::min<std::int64_t>(line_count, UINT32_MAX));
    ChangeMarks marks;
    marks.kinds.assign(c, LineChange::Unchanged);
    for (const ChangeHunk& hunk : hunks) {
        if (!hunk.old_lines.empty() && hunk.count == 0) {
            marks.ticks.insert(c == 0 ? 0 : std::min(hunk.start, c - 1));
            continue;
        }
        const LineChange kind = hunk.old_lines.empty() ? LineChange::Added : LineChange::Modified;
        const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(hunk.start) + hunk.count, c);
        for (std::uint64_t line = hunk.start; line < end; ++line) marks.kinds[line] = kind;
    }
    return marks;
}

namespace {

// Whether a line from split_buffer_lines holds its own end.
bool ends_itself(std::string_view line) {
    return (!line.empty() && (line.back() == '\r' || line.back() == '\n')) ||
           (line.size() >= 3 && line.substr(line.size() - 3) == "\u2029");
}

}  // namespace

std::string revert_hunk(std::string_view text, const ChangeHunk& hunk) {
    const std::vector<std::string_view> lines = split_buffer_lines(text);
    const std::size_t start = std::min<std::size_t>(hunk.start, lines.size());
    const std::size_t end = std::min<std::size_t>(std::size_t(hunk.start) + hunk.count, lines.size());
    std::string result;
    result.reserve(text.size());
    // A line feed goes between two lines unless the first kept its end.
    bool needs_feed = false;
    auto append = [&](std::string_view line) {
        if (needs_feed) result += '\n';
        needs_feed = !ends_itself(line);
        result += line;
    };
    for (std::size_t i = 0; i < start; ++i) append(lines[i]);
    for (const std::string& line : hunk.old_lines) append(line);
    for (std::size_t i = std::max(start, end); i < lines.size(); ++i) append(lines[i]);
    return result;
}

namespace {

enum class Op : std::uint8_t { Equal, Delete, Insert };

struct Step {
    Op op;
    std::uint32_t old_index;  // the line of the old text, for Equal and Delete
    std::uint32_t new_index;  // the line of the new text, for Equal and Insert
};

// A shortest edit script of two numbered line sequences, found by Myers'
// linear-space search: the middle snake of each stretch splits it in two,
// and each half is searched again. Memory stays in proportion to the lines
// and time to the lines times the edits, so every diff is minimal however
// long the texts are. The search marks the lines that are not kept.
class ShortestEdit {
public:
    ShortestEdit(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                 std::vector<bool>& a_changed, std::vector<bool>& b_changed)
        : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed) {
        const std::size_t diagonals = 2 * (a.size() + b.size()) + 3;
        forward_.assign(diagonals, UNREACHED);
        backward_.assign(diagonals, UNREACHED);
        origin_ = std::int64_t(a.size() + b.size()) + 1;
    }

    void run() { compare(0, std::int64_t(a_.size()), 0, std::int64_t(b_.size())); }

private:
    static constexpr std::int64_t UNREACHED = std::numeric_limits<std::int64_t>::min() / 4;

    struct Point {
        std::int64_t x;
        std::int64_t y;
    };

    // Marks what differs between a[x0, x1) and b[y0, y1).
    void compare(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
        while (x0 < x1 && y0 < y1 && a_[std::size_t(x0)] == b_[std::size_t(y0)]) ++x0, ++y0;
        while (x0 < x1 && y0 < y1 && a_[std::size_t(x1 - 1)] == b_[std::size_t(y1 - 1)]) --x1, --y1;
        if (x0 == x1) {
            for (std::int64_t y = y0; y < y1; ++y) b_changed_[std::size_t(y)] = true;
            return;
        }
        if (y0 == y1) {
            for (std::int64_t x = x0; x < x1; ++x) a_changed_[std::size_t(x)] = true;
            return;
        }
        // Both halves need fewer edits than the whole, so this ends.
        const Point split = middle_snake(x0, x1, y0, y1);
        compare(x0, split.x, y0, split.y);
        compare(split.x, x1, split.y, y1);
    }

    // A point on a shortest path through the stretch, found by searching
    // from both of its ends at once until the two searches meet. Positions
    // are relative to the stretch; diagonal k holds the points with x - y = k.
    Point middle_snake(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
        const std::int64_t n = x1 - x0;
        const std::int64_t m = y1 - y0;
        const std::int64_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        auto f = [&](std::int64_t k) -> std::int64_t& { return forward_[std::size_t(origin_ + k)]; };
        auto r = [&](std::int64_t k) -> std::int64_t& { return backward_[std::size_t(origin_ + k)]; };
        // Only diagonals that cross the stretch are searched.
        const std::int64_t low = -m;
        const std::int64_t high = n;
        for (std::int64_t k = low - 1; k <= high + 1; ++k) f(k) = r(k) = UNREACHED;

        for (std::int64_t d = 0;; ++d) {
            // Forward: furthest x on each diagonal with d edits from the start.
            for (std::int64_t k = std::max(-d, low + ((d + low) & 1)); k <= std::min(d, high); k += 2) {
                std::int64_t x;
                if (d == 0) {
                    x = 0;
                } else {
                    // A step right deletes a line of a, a step down inserts one
                    // of b; the step right wins when both reach as far.
                    const std::int64_t right =
                        f(k - 1) != UNREACHED && f(k - 1) < n ? f(k - 1) + 1 : UNREACHED;
                    const std::int64_t down =
                        f(k + 1) != UNREACHED && f(k + 1) - (k + 1) < m ? f(k + 1) : UNREACHED;
                    x = std::max(right, down);
                    if (x == UNREACHED) {
                        f(k) = UNREACHED;
                        continue;
                    }
                }
                std::int64_t y = x - k;
                while (x < n && y < m && a_[std::size_t(x0 + x)] == b_[std::size_t(y0 + y)]) ++x, ++y;
                f(k) = x;
                const std::int64_t back_k = delta - k;
                if (odd && back_k >= -(d - 1) && back_k <= d - 1 && r(back_k) != UNREACHED &&
                    x + r(back_k) >= n)
                    return {x0 + x, y0 + y};
            }
            // Backward: the same from the end, over the reversed stretch.
            for (std::int64_t k = std::max(-d, low + ((d + low) & 1)); k <= std::min(d, high); k += 2) {
                std::int64_t x;
                if (d == 0) {
                    x = 0;
                } else {
                    const std::int64_t right =
                        r(k - 1) != UNREACHED && r(k - 1) < n ? r(k - 1) + 1 : UNREACHED;
                    const std::int64_t down =
                        r(k + 1) != UNREACHED && r(k + 1) - (k + 1) < m ? r(k + 1) : UNREACHED;
                    x = std::max(right, down);
                    if (x == UNREACHED) {
                        r(k) = UNREACHED;
                        continue;
                    }
                }
                std::int64_t y = x - k;
                while (x < n && y < m && a_[std::size_t(x1 - 1 - x)] == b_[std::size_t(y1 - 1 - y)]) ++x, ++y;
                r(k) = x;
                const std::int64_t forward_k = delta - k;
                if (!odd && forward_k >= -d && forward_k <= d && f(forward_k) != UNREACHED &&
                    f(forward_k) + x >= n)
                    return {x1 - x, y1 - y};
            }
        }
    }

    const std::vector<std::uint32_t>& a_;
    const std::vector<std::uint32_t>& b_;
    std::vector<bool>& a_changed_;
    std::vector<bool>& b_changed_;
    std::vector<std::int64_t> forward_;
    std::vector<std::int64_t> backward_;
    std::int64_t origin_ = 0;
};

std::vector<Step> diff_steps(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<bool> a_changed(n, false);
    std::vector<bool> b_changed(m, false);

    // The common head and tail are set aside before anything is numbered.
    std::size_t head = 0;
    while (head < n && head < m && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) ++tail;

    if (head + tail < n || head + tail < m) {
        LineInterner interner;
        std::vector<std::uint32_t> x(n - head - tail);
        std::vector<std::uint32_t> y(m - head - tail);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = interner.intern(a[head + i]);
        for (std::size_t j = 0; j < y.size(); ++j) y[j] = interner.intern(b[head + j]);

        // A line with no equal in the other text is in no common
        // subsequence: it is changed whatever the search finds, and leaving
        // it out keeps the search short when most lines differ.
        std::vector<std::uint8_t> in_a(interner.size(), 0);
        std::vector<std::uint8_t> in_b(interner.size(), 0);
        for (std::uint32_t line : x) in_a[line] = 1;
        for (std::uint32_t line : y) in_b[line] = 1;
        std::vector<std::uint32_t> kept_x;
        std::vector<std::uint32_t> kept_y;
        std::vector<std::size_t> x_index;
        std::vector<std::size_t> y_index;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (in_b[x[i]]) {
                kept_x.push_back(x[i]);
                x_index.push_back(head + i);
            } else {
                a_changed[head + i] = true;
            }
        }
        for (std::size_t j = 0; j < y.size(); ++j) {
            if (in_a[y[j]]) {
                kept_y.push_back(y[j]);
                y_index.push_back(head + j);
            } else {
                b_changed[head + j] = true;
            }
        }
        std::vector<bool> kept_x_changed(kept_x.size(), false);
        std::vector<bool> kept_y_changed(kept_y.size(), false);
        ShortestEdit(kept_x, kept_y, kept_x_changed, kept_y_changed).run();
        for (std::size_t i = 0; i < kept_x.size(); ++i)
            if (kept_x_changed[i]) a_changed[x_index[i]] = true;
        for (std::size_t j = 0; j < kept_y.size(); ++j)
            if (kept_y_changed[j]) b_changed[y_index[j]] = true;
    }

    // Between two kept lines, the deletions come before the insertions.
    std::vector<Step> steps;
    steps.reserve(n + m);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && !a_changed[i] && !b_changed[j]) {
            steps.push_back({Op::Equal, std::uint32_t(i++), std::uint32_t(j++)});
            continue;
        }
        while (i < n && a_changed[i]) steps.push_back({Op::Delete, std::uint32_t(i++), 0});
        while (j < m && b_changed[j]) steps.push_back({Op::Insert, 0, std::uint32_t(j++)});
    }
    return steps;
}

}  // namespace

std::string line_diff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                      std::string_view new_label) {
    const std::vector<std::string_view> a = split_lines(old_text);
    const std::vector<std::string_view> b = split_lines(new_text);
    const std::vector<Step> steps = diff_steps(a, b);

    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].op != Op::Equal) changes.push_back(i);
    if (changes.empty()) return {};

    std::string out = fmt::format("--- {}\n+++ {}\n", old_label, new_label);
    constexpr std::size_t CONTEXT = 3;
    constexpr std::size_t JOIN_DISTANCE = 7;
    std::size_t first = 0;
    while (first < changes.size()) {
        std::size_t last = first;
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= JOIN_DISTANCE) ++last;
        const std::size_t from = changes[first] >= CONTEXT ? changes[first] - CONTEXT : 0;
        const std::size_t to = std::min(changes[last] + CONTEXT, steps.size() - 1);

        std::size_t old_count = 0;
        std::size_t new_count = 0;
        std::optional<std::size_t> old_start;
        std::optional<std::size_t> new_start;
        for (std::size_t i = from; i <= to; ++i) {
            const Step& step = steps[i];
            if (step.op != Op::Insert) {
                ++old_count;
                if (!old_start) old_start = std::size_t(step.old_index) + 1;
            }
            if (step.op != Op::Delete) {
                ++new_count;
                if (!new_start) new_start = std::size_t(step.new_index) + 1;
            }
        }
        out += fmt::format("@@ -{},{} +{},{} @@\n", old_start.value_or(0), old_count, new_start.value_or(0),
                           new_count);
        for (std::size_t i = from; i <= to; ++i) {
            const Step& step = steps[i];
            switch (step.op) {
                case Op::Equal:
                    out += ' ';
                    out += a[step.old_index];
                    break;
                case Op::Delete:
                    out += '-';
                    out += a[step.old_index];
                    break;
                case Op::Insert:
                    out += '+';
                    out += b[step.new_index];
                    break;
            }
            out += '\n';
        }
        first = last + 1;
    }
    return out;
}

}  // namespace tessarin::text
