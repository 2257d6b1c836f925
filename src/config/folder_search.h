#pragma once
// The Find in Files worker: walks a folder, searches its text files on
// several threads of the long-job pool and sends their matching lines to
// the main thread in walk order (the matching itself is text::FileSearcher).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/types.h>

#include "base/cancellable.h"
#include "base/channel.h"
#include "base/result.h"
#include "config/leave_out.h"
#include "text/file_search.h"

namespace tessarin::config {

// One matching line: a result row.
struct FileMatch {
    // The searched folder joined with the names below it.
    std::filesystem::path path;
    // The File column: the path below the searched folder.
    std::string label;
    // The Content column: text::row_text of the line.
    std::string text;
    // Counted from 1.
    uint32_t line = 0;

    bool operator==(const FileMatch&) const = default;
};

// A search ends after this many rows.
inline constexpr size_t MAX_FOLDER_MATCHES = 10'000;
// The worker sends its count of files at least this often.
inline constexpr uint64_t FILES_PER_COUNT = 100;

enum class FolderSearchOutcome {
    Finished,
    // The cancel flag was seen, or the window stopped listening.
    Stopped,
    // MAX_FOLDER_MATCHES rows were found.
    Capped,
};

struct FolderSearchBatch {
    std::vector<FileMatch> matches;
    uint64_t files_searched = 0;
    // Lines so far that the engine gave up on at its match limit.
    uint64_t costly_lines = 0;
};

// Always the worker's last message.
struct FolderSearchDone {
    uint64_t files_searched = 0;
    FolderSearchOutcome outcome = FolderSearchOutcome::Finished;
    uint64_t costly_lines = 0;
    // Files passed over as binary or not UTF-8 (or unreadable part-way):
    // matches in them may be missing.
    uint64_t not_text = 0;
    // Entries the walk could not reach (text::DirWalker::unreached).
    uint64_t unreached = 0;
    // Files left unsearched because memory ran out while reading them.
    uint64_t out_of_memory = 0;
};

using FolderSearchMessage = std::variant<FolderSearchBatch, FolderSearchDone>;

struct FolderSearchJob {
    base::Sender<FolderSearchMessage> sender;
    // As the window's search_folder callback gave it.
    std::filesystem::path folder;
    // The File pattern text as typed.
    std::string file_patterns;
    text::SearchPattern pattern;
    base::Cancellable cancel;
    // Read once at the start for the folder's leave-out rules; may be null.
    std::shared_ptr<const LeaveOutRegistry> leave_out;
    // How many files are searched at once; 0 for as many as the machine has
    // cores (at most MAX_FOLDER_SEARCHERS).
    size_t searchers = 0;
};

inline constexpr size_t MAX_FOLDER_SEARCHERS = 8;

// The body of the "find-in-files" job: walks the folder (links never
// followed, names in byte order, dot entries and left-out entries pruned)
// and searches every regular file the File pattern admits, the files on
// up to `searchers` threads at once: its own and helpers it queues on the
// long-job pool (a helper that never gets a thread costs nothing but
// speed). The threads share the walk and the sending, each taking a short
// turn at either when it falls due. Whatever the number of threads, the
// messages are the same: a batch after every file with matches and every
// FILES_PER_COUNT files searched, in walk order, and FolderSearchDone last,
// sent from the calling thread once every helper has stopped.
void folder_search_worker(FolderSearchJob job);

}  // namespace tessarin::config
