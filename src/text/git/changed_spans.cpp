#include "text/git/changed_spans.h"

#include <algorithm>
#include <limits>

namespace tessarin::text {

namespace {

using Span = ChangedSpans::Span;

// Appends `span`, joining it to the last one when both are changed or both
// are kept and follow each other in the copy.
void push(std::vector<Span>& spans, const Span& span) {
    if (span.length == 0) return;
    if (!spans.empty()) {
        Span& last = spans.back();
        if (!last.kept && !span.kept) {
            last.length += span.length;
            return;
        }
        if (last.kept && span.kept && last.copy_start + last.length == span.copy_start) {
            last.length += span.length;
            return;
        }
    }
    spans.push_back(span);
}

// The byte where the character `chars` characters after `from` begins, or
// npos when the text ends first.
std::size_t advance_chars(std::string_view text, std::size_t from, std::uint64_t chars) {
    std::size_t at = from;
    while (chars > 0) {
        if (at >= text.size()) return std::string_view::npos;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        --chars;
    }
    return at;
}

}  // namespace

ChangedSpans::ChangedSpans(std::uint64_t length) : length_(length) {
    if (length > 0) spans_.push_back(Span{true, length, 0});
}

ChangedSpans ChangedSpans::all_changed(std::uint64_t length) {
    ChangedSpans spans(0);
    spans.length_ = length;
    if (length > 0) spans.spans_.push_back(Span{false, length, 0});
    return spans;
}

std::size_t ChangedSpans::changed_count() const {
    return std::size_t(std::count_if(spans_.begin(), spans_.end(), [](const Span& s) { return !s.kept; }));
}

void ChangedSpans::note(std::uint64_t start, std::uint64_t removed, std::uint64_t inserted) {
    start = std::min(start, length_);
    removed = std::min(removed, length_ - start);
    const std::uint64_t end = start + removed;
    std::vector<Span> out;
    out.reserve(spans_.size() + 2);
    std::uint64_t at = 0;
    bool placed = false;
    auto place = [&] {
        if (placed) return;
        placed = true;
        push(out, Span{false, inserted, 0});
    };
    for (const Span& span : spans_) {
        const std::uint64_t span_end = at + span.length;
        // What lies before the edit, the edit, then what lies after it.
        if (at < start) push(out, Span{span.kept, std::min(span_end, start) - at, span.copy_start});
        if (span_end > end) {
            place();
            const std::uint64_t from = std::max(at, end);
            push(out, Span{span.kept, span_end - from, span.copy_start + (from - at)});
        }
        at = span_end;
    }
    place();
    spans_ = std::move(out);
    length_ = length_ - removed + inserted;
    while (changed_count() > CHANGED_SPAN_LIMIT) join_closest();
}

void ChangedSpans::join_closest() {
    // The shortest run of kept spans with changed ones on both sides is read
    // again rather than told apart. A run, not a single span: a deletion cuts
    // a kept span into two that do not follow each other in the copy, and a
    // join that looked only for single kept spans could find none.
    std::size_t best_first = 0, best_last = 0;
    std::uint64_t best_length = std::numeric_limits<std::uint64_t>::max();
    std::size_t i = 0;
    while (i < spans_.size()) {
        if (spans_[i].kept) {
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        std::uint64_t run = 0;
        while (next < spans_.size() && spans_[next].kept) run += spans_[next++].length;
        if (next < spans_.size() && next > i + 1 && run < best_length) {
            best_first = i;
            best_last = next;
            best_length = run;
        }
        i = next;
    }
    // Two changed spans are never neighbours, so more than one of them
    // always has a kept run between.
    if (best_last == 0) return;
    for (std::size_t k = best_first + 1; k <= best_last; ++k) spans_[best_first].length += spans_[k].length;
    spans_.erase(spans_.begin() + std::ptrdiff_t(best_first) + 1,
                 spans_.begin() + std::ptrdiff_t(best_last) + 1);
}

std::string patch_copy(std::string_view copy, const std::vector<ChangedSpans::Span>& spans,
                       const std::vector<std::string>& changed) {
    std::string out;
    out.reserve(copy.size());
    // Kept spans come in the copy's order, so one walk through it finds them.
    std::uint64_t walked_chars = 0;
    std::size_t walked_bytes = 0;
    std::size_t next_changed = 0;
    for (const Span& span : spans) {
        if (!span.kept) {
            if (next_changed >= changed.size()) return {};
            out += changed[next_changed++];
            continue;
        }
        if (span.copy_start < walked_chars) {
            walked_chars = 0;
            walked_bytes = 0;
        }
        const std::size_t from = advance_chars(copy, walked_bytes, span.copy_start - walked_chars);
        if (from == std::string_view::npos) return {};
        const std::size_t to = advance_chars(copy, from, span.length);
        if (to == std::string_view::npos) return {};
        out.append(copy.substr(from, to - from));
        walked_chars = span.copy_start + span.length;
        walked_bytes = to;
    }
    return out;
}

}  // namespace tessarin::text
