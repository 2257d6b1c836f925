#include "config/folder_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <new>
#include <utility>

#include "base/file_io.h"
#include "base/text.h"
#include "text/dir_walk.h"
#include "text/paths.h"

namespace tessarin::config {

namespace {

// The leave-out test of the walk, for paths below the searched folder.
class LeaveOutFilter {
public:
    LeaveOutFilter(std::optional<LeaveOut> rules, const std::filesystem::path& folder)
        : rules_(std::move(rules)), folder_(text::absolute_path(folder).string()) {
        if (rules_) {
            rules_folder_ = rules_->folder.string();
            if (!rules_folder_.ends_with('/')) rules_folder_ += '/';
        }
        if (!folder_.ends_with('/')) folder_ += '/';
    }

    bool left_out(std::string_view relative) {
        if (!rules_) return false;
        joined_.assign(folder_);
        joined_.append(relative);
        if (!std::string_view(joined_).starts_with(rules_folder_)) return false;
        return is_left_out(*rules_, std::string_view(joined_).substr(rules_folder_.size()));
    }

private:
    std::optional<LeaveOut> rules_;
    std::string folder_;
    std::string rules_folder_;
    std::string joined_;
};

}  // namespace

void folder_search_worker(FolderSearchJob job) {
    const base::Cancellable& cancel = job.cancel;
    uint64_t files_searched = 0;
    uint64_t costly = 0;
    uint64_t not_text = 0;
    uint64_t out_of_memory = 0;
    size_t total = 0;
    std::optional<text::DirWalker> walker;
    auto done = [&](FolderSearchOutcome outcome) {
        job.sender.send(FolderSearchDone{files_searched, outcome, costly, not_text,
                                         walker ? walker->unreached() : 0, out_of_memory});
    };

    text::FilePatterns patterns = text::file_pattern_regex(job.file_patterns);
    std::optional<LeaveOut> rules;
    if (job.leave_out) rules = job.leave_out->leave_out_rules_for(job.folder);
    LeaveOutFilter leave_out(std::move(rules), job.folder);

    auto filter = [&](const text::WalkEntry& entry) {
        const std::string_view name = entry.name();
        if (!name.empty() && name.front() == '.') return false;
        return !leave_out.left_out(entry.relative());
    };
    walker.emplace(job.folder, filter);
    text::FileSearcher searcher(std::move(job.pattern));
    std::vector<text::LineHit> hits;
    while (const text::WalkEntry* entry = walker->next()) {
        if (entry->kind != text::EntryKind::Regular) continue;
        if (cancel.is_cancelled()) return done(FolderSearchOutcome::Stopped);
        if (patterns.any_piece) {
            const std::string_view name = entry->name();
            const bool valid = g_utf8_validate(name.data(), gssize(name.size()), nullptr);
            if (!patterns.admits(valid ? name : std::string_view())) continue;
        }
        // Not following links and not waiting on a FIFO: an entry swapped
        // for either since the walk saw it is skipped.
        base::Fd file(open(entry->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file) continue;
        struct stat st {};
        if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        hits.clear();
        auto read_some = [fd = file.get()](char* data, size_t size) -> ssize_t {
            for (;;) {
                const ssize_t got = read(fd, data, size);
                if (got >= 0 || errno != EINTR) return got;
            }
        };
        // A long line grows the read buffer: running out of memory there
        // costs this file, not the search.
        text::FileScanResult scanned = text::FileScanResult::Text;
        const uint64_t costly_before = costly;
        try {
            scanned = searcher.scan(read_some, &cancel, MAX_FOLDER_MATCHES - total, hits, costly);
        } catch (const std::bad_alloc&) {
            hits.clear();
            costly = costly_before;
            ++out_of_memory;
            continue;
        }
        if (scanned == text::FileScanResult::Cancelled) return done(FolderSearchOutcome::Stopped);
        if (scanned == text::FileScanResult::NotText) {
            ++not_text;
            continue;
        }
        ++files_searched;
        FolderSearchBatch batch;
        batch.files_searched = files_searched;
        batch.costly_lines = costly;
        if (!hits.empty()) {
            const std::string label =
                base::make_valid_utf8(entry->relative().empty() ? entry->path : entry->relative());
            batch.matches.reserve(hits.size());
            for (text::LineHit& hit : hits)
                batch.matches.push_back(FileMatch{entry->path, label, std::move(hit.text), hit.line});
            total += hits.size();
        }
        if (total >= MAX_FOLDER_MATCHES) {
            job.sender.send(std::move(batch));
            return done(FolderSearchOutcome::Capped);
        }
        if (!batch.matches.empty() || files_searched % FILES_PER_COUNT == 0) {
            if (!job.sender.send(std::move(batch))) return done(FolderSearchOutcome::Stopped);
        }
    }
    done(FolderSearchOutcome::Finished);
}

}  // namespace tessarin::config
