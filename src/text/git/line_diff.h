#pragma once
// Line comparisons of two texts: the change hunks of a document against the
// text its file had in the last commit (a bounded shortest-edit search), and
// the unified diff text that Find Differences and Compare with Last Commit
// show (a shortest edit script found in linear space, minimal at any size). The change hunks count lines as a
// text buffer does, since the gutter marks and the change commands address the buffer's lines; the unified
// diff cuts only at line feeds and keeps a carriage return as part of its line.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cancellable.h"

namespace tessarin::text {

// The lines of a text cut at every line feed, without it. A text with n line
// feeds has n + 1 lines, as many as a text buffer counts.
std::vector<std::string_view> split_lines(std::string_view text);

// The lines of a text as a text buffer counts them: a line ends at a line
// feed, a carriage return alone or before a line feed, or U+2029 (U+2028
// ends none). Each line keeps its end, except an end that is a line feed
// alone: so a line ending in a line feed equals the same last line without
// one, while a line ending otherwise differs from both. A text with n line
// ends has n + 1 lines.
std::vector<std::string_view> split_buffer_lines(std::string_view text);

// The kind of one document line against the last commit.
enum class LineChange : std::uint8_t { Unchanged = 0, Added = 1, Modified = 2 };

// One change since the last commit: the committed lines it replaced (empty
// for a pure insertion; each as split_buffer_lines gives it) and the
// document lines it covers (none for a pure deletion).
struct ChangeHunk {
    std::vector<std::string> old_lines;
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    bool operator==(const ChangeHunk&) const = default;
};

// The most passes the shortest-edit search makes before it takes the whole
// changed middle as one hunk.
inline constexpr std::uint32_t MYERS_PASS_LIMIT = 4000;

// Gives each distinct line text of one comparison its number, in the order
// the texts are first met. The texts must outlive the interner.
class LineInterner {
public:
    std::uint32_t intern(std::string_view line);
    // How many distinct texts have numbers.
    std::size_t size() const { return numbers_.size(); }

private:
    std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

std::uint32_t intern_line(LineInterner& interner, std::string_view line);

// The hunks of `text` against `base`, in document order, never overlapping,
// with at least one equal line between two of them.
std::vector<ChangeHunk> change_hunks(std::string_view base, std::string_view text);
// The same, or none once `cancel` is cancelled: a comparison that a newer
// one replaces stops within one pass of its search.
std::optional<std::vector<ChangeHunk>> change_hunks(std::string_view base, std::string_view text,
                                                    const base::Cancellable& cancel);

// The marks a gutter draws: one kind per buffer line and the lines before
// which committed lines were deleted.
struct ChangeMarks {
    std::vector<LineChange> kinds;
    std::set<std::uint32_t> ticks;
};

// The marks of `hunks` over a buffer of `line_count` lines; a tick past the
// last line is drawn on the last line.
ChangeMarks change_marks(const std::vector<ChangeHunk>& hunks, std::int64_t line_count);

// `text` with the lines the hunk covers replaced by its committed lines;
// a line that kept no end of its own is followed by a line feed.
std::string revert_hunk(std::string_view text, const ChangeHunk& hunk);

// The unified diff of two texts with three lines of context, changes at
// most six equal lines apart sharing a hunk; empty when they are equal.
// The edits are as few as any diff of the two texts has; between two kept
// lines the deletions come first. Its time grows with the lines times the
// edits: callers on the main thread run it as a job.
std::string line_diff(std::string_view old_text, std::string_view new_text, std::string_view old_label,
                      std::string_view new_label);

}  // namespace tessarin::text
