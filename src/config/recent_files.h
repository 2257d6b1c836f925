#pragma once
// The files the user worked with last, most recent first, kept in
// recent_files.json in the configuration folder. Nothing is cached: every
// operation reads the file again, so windows always see each other's changes.
// An application changes the list through one RecentFilesWriter, which does
// the reading and writing on a worker.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

struct RecentFiles {
    // As the callers gave them (absolute in practice), most recent first.
    std::vector<std::filesystem::path> files;

    bool operator==(const RecentFiles&) const = default;
};

// `recent_files.json` inside `config_dir`; its error without one.
base::Result<std::filesystem::path> recent_files_path();

// The list in the file. Never fails: a missing file gives an empty list
// silently, an unreadable or invalid one an empty list and a warning.
RecentFiles load_recent_files();

// load_recent_files on a short-job worker: `done` hears the list on the
// calling thread's main loop, so a window or picker never reads the file on
// the main thread.
void load_recent_files_later(std::function<void(RecentFiles)> done);

// Reads the file's text: an object whose member "files" is an array of
// strings, given once; other members are skipped.
base::Result<RecentFiles> parse_recent_files(std::string_view text);

// The file's text, pretty-printed. A path that is not valid UTF-8 cannot be
// stored and is left out with a warning in the log.
base::Result<std::string> render_recent_files(const std::vector<std::filesystem::path>& files);

// Creates the configuration folder when missing and writes the list.
base::Status save_recent_files(const std::vector<std::filesystem::path>& files);

// `files` with `path` put first, every other entry with the same components
// removed (links and ".." are not resolved), cut to `limit` entries.
std::vector<std::filesystem::path> with_recent_file(std::vector<std::filesystem::path> files,
                                                    const std::filesystem::path& path, uint64_t limit);

// Puts `path` first in the file's list, keeping `recent_files_limit` (read
// from settings.toml now) entries. The caller logs a failed save and
// refreshes its menus either way.
base::Status add_recent_file(const std::filesystem::path& path);

// Writes an empty list.
base::Status clear_recent_files();

// Changes the list on a long-job worker, so that opening a file neither
// reads nor writes one on the main thread. Changes asked for while a batch
// is written wait and go in the next one, in the order asked: the file is
// read, changed and replaced atomically once per batch, and one batch is
// written at a time, so the file ends with every change in order.
class RecentFilesWriter : public std::enable_shared_from_this<RecentFilesWriter> {
public:
    // Heard on the main thread after each batch, with the list as written
    // (none when the batch failed before it had one) and the outcome.
    std::function<void(const RecentFiles*, const base::Status&)> on_written;

    // Puts `path` first, keeping `recent_files_limit` entries (read from
    // settings.toml by the worker).
    void add(const std::filesystem::path& path);
    // Empties the list.
    void clear();
    // Whether changes are being written or wait to be.
    bool busy() const { return writing_ || !waiting_.empty(); }
    // The batches handed to on_written so far: a list read before the count
    // moved may be older than the one on_written gave.
    uint64_t batches_written() const { return batches_written_; }

private:
    void start();
    // A path to put first, or none to empty the list.
    std::vector<std::optional<std::filesystem::path>> waiting_;
    bool writing_ = false;
    uint64_t batches_written_ = 0;
};

}  // namespace tessarin::config
