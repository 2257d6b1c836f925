#pragma once
// Who last changed each line of a document: `git blame` run on the
// document's current text (fed through standard input, so unsaved edits
// count as not committed yet), its porcelain output read into one record
// per line. It runs through the hardened runner and blocks on git: call it
// from task threads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellable.h"
#include "text/codec.h"

namespace tessarin::git {

// Long histories are legitimately slow to blame; past this the run counts
// as failed.
inline constexpr std::chrono::milliseconds BLAME_TIME_LIMIT{120000};

// The blame of one document line. Lines of one commit carry equal copies.
struct BlameCommit {
    // 40 hexadecimal digits; all zeros for a line not committed yet.
    std::string id;
    std::string author;
    // The first line of the commit message.
    std::string summary;
    // Seconds since the Unix epoch.
    std::int64_t author_time = 0;

    bool operator==(const BlameCommit&) const = default;
};

// Whether the id is that of a line not committed yet (every character '0';
// an empty id too).
bool is_uncommitted(std::string_view id);

// Whether `text` is exactly 40 hexadecimal digits, in either case.
bool is_commit_id(std::string_view text);

// The records of `git blame --porcelain` output, one per line of the file
// (a line that begins with a tab) in output order. The output is read as
// UTF-8 with replacement characters; a line ends at LF, a CR before it is
// dropped. Tab lines before any commit header, and key lines before the
// first header, are skipped.
std::vector<BlameCommit> parse_blame_porcelain(std::string_view output);

// The bytes the document's file would hold when saved: its encoding, line
// ending and byte-order mark; UTF-8 (same line ending, no mark) when a
// character cannot be encoded.
std::string blame_input(std::string_view text, const text::TextFormat& format);

// Blames the file at `path` (links resolved) with `input` as its content:
// `git blame --no-textconv --porcelain --contents - -- name` in the file's
// folder. None when git cannot start, fails, runs past BLAME_TIME_LIMIT
// (`time_limit` when given) or `token` is cancelled meanwhile, which ends
// git's process group at once.
std::optional<std::vector<BlameCommit>> run_git_blame(
    const std::filesystem::path& path, std::string_view input, const base::Cancellable& token = {},
    std::chrono::milliseconds time_limit = BLAME_TIME_LIMIT);

}  // namespace tessarin::git
