#pragma once
// Which parts of a text changed since a copy of it was taken, counted in
// characters, so that the copy can be brought up to date by reading only
// those parts again. Reading a whole large document out of a text widget
// costs tens of milliseconds; reading what a few edits touched costs
// almost nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::text {

// At most this many changed spans are told apart; past it the two closest
// are joined, so noting an edit costs the same however many came before.
inline constexpr std::size_t CHANGED_SPAN_LIMIT = 256;

class ChangedSpans {
public:
    // One stretch of the text as it is now: kept from the copy (starting at
    // `copy_start` there) or changed since.
    struct Span {
        bool kept = false;
        std::uint64_t length = 0;
        std::uint64_t copy_start = 0;
        bool operator==(const Span&) const = default;
    };

    // A copy of `length` characters that is up to date.
    explicit ChangedSpans(std::uint64_t length = 0);
    // No usable copy: the whole text of `length` characters has to be read.
    static ChangedSpans all_changed(std::uint64_t length);

    // `removed` characters at `start` were replaced by `inserted` ones.
    void note(std::uint64_t start, std::uint64_t removed, std::uint64_t inserted);

    // The text's length now.
    std::uint64_t length() const { return length_; }
    // The spans covering the text now, in order; no two neighbours of one kind
    // that could be one.
    const std::vector<Span>& spans() const { return spans_; }
    std::size_t changed_count() const;

private:
    void join_closest();

    std::vector<Span> spans_;
    std::uint64_t length_ = 0;
};

// The text now: the copy's characters for the kept spans and `changed`'s
// texts, one per changed span in order, for the others. Empty when the
// pieces do not fit the copy (a kept span past its end, too few texts).
std::string patch_copy(std::string_view copy, const std::vector<ChangedSpans::Span>& spans,
                       const std::vector<std::string>& changed);

}  // namespace tessarin::text
