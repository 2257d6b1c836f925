#include "config/folder_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "base/executor.h"
#include "base/file_io.h"
#include "base/parallel.h"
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

// Files waiting untaken before an idle helper is woken.
constexpr size_t WAKING_BATCH = 32;

// What searching one file came to.
enum class FileOutcome {
    // Gone, or no longer a regular file, by the time it was opened.
    Unopened,
    Text,
    NotText,
    OutOfMemory,
    Cancelled,
};

struct FileResult {
    FileOutcome outcome = FileOutcome::Unopened;
    std::vector<text::LineHit> hits;
    uint64_t costly = 0;
};

FileResult search_file(text::FileSearcher& searcher, const std::string& path, const base::Cancellable& cancel,
                       size_t max_hits) {
    FileResult result;
    // Not following links and not waiting on a FIFO: an entry swapped for
    // either since the walk saw it is skipped.
    base::Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return result;
    struct stat st {};
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return result;
    // Having read as many bytes as the file had when opened, the search
    // takes that for its end rather than asking once more. A size of 0
    // says nothing: such files (in /proc) are read to their end.
    const uint64_t size = uint64_t(st.st_size);
    uint64_t total = 0;
    auto read_some = [fd = file.get(), size, &total](char* data, size_t room) -> ssize_t {
        if (size > 0 && total == size) return 0;
        for (;;) {
            const ssize_t got = read(fd, data, room);
            if (got > 0) total += uint64_t(got);
            if (got >= 0 || errno != EINTR) return got;
        }
    };
    // A long line grows the read buffer: running out of memory there costs
    // this file, not the search.
    try {
        switch (searcher.scan(read_some, &cancel, max_hits, result.hits, result.costly)) {
            case text::FileScanResult::Text: result.outcome = FileOutcome::Text; break;
            case text::FileScanResult::NotText: result.outcome = FileOutcome::NotText; break;
            case text::FileScanResult::Cancelled: result.outcome = FileOutcome::Cancelled; break;
        }
    } catch (const std::bad_alloc&) {
        result = FileResult{FileOutcome::OutOfMemory, {}, 0};
    }
    return result;
}

// One file of the walk, from the moment the walk hands it over until its
// result is sent.
struct Slot {
    std::string path;
    // Where the path below the searched folder starts in `path`.
    size_t root_length = 0;
    // Taken by a searcher once set.
    bool done = false;
    FileResult result;
};

// The files between the walk and the sender, shared by the walking thread
// and its helpers. Slots sit in walk order; searchers take them in that
// order and the walking thread sends the results from the front as they
// complete. A deque never moves its elements when growing at the back or
// shrinking at the front, so a searcher works on its slot unlocked.
struct FileQueue {
    std::mutex mutex;
    // Slots wait to be taken, or the search closed. Waking a thread costs
    // more than searching a small file, so helpers are woken for a few
    // files at a time and only when one is idle.
    std::condition_variable queued;
    size_t idle_helpers = 0;
    // The front slot was done while the walking thread waited for it, or a
    // helper stopped.
    std::condition_variable progressed;
    bool front_awaited = false;
    std::deque<Slot> slots;
    // Slots before this index were taken by a searcher.
    size_t next_to_take = 0;
    // No more slots come; helpers stop.
    bool closed = false;
    size_t helpers_running = 0;
    // Patterns for helpers yet to start: each thread needs its own.
    std::vector<text::SearchPattern> patterns;
    // Cancelled with the job, and by the walking thread when it ends early,
    // so that helpers stop in the middle of a file.
    base::Cancellable stop;
    // Rows sent so far: no file needs more than the rest.
    size_t rows_sent = 0;

    // Stops the helpers and waits for those running to let go of their
    // slots; helpers that start later find the queue closed.
    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        queued.notify_all();
        progressed.wait(lock, [&] { return helpers_running == 0; });
    }

    // The next slot to search, under the lock; null when none waits.
    Slot* take() {
        if (next_to_take == slots.size()) return nullptr;
        return &slots[next_to_take++];
    }

    void search(text::FileSearcher& searcher, Slot& slot, size_t max_hits) {
        FileResult result = search_file(searcher, slot.path, stop, max_hits);
        std::lock_guard lock(mutex);
        slot.result = std::move(result);
        slot.done = true;
        if (front_awaited && &slot == &slots.front()) progressed.notify_all();
    }
};

void help_search(const std::shared_ptr<FileQueue>& queue) {
    std::unique_lock lock(queue->mutex);
    if (queue->closed || queue->patterns.empty()) return;
    text::FileSearcher searcher(std::move(queue->patterns.back()));
    queue->patterns.pop_back();
    ++queue->helpers_running;
    for (;;) {
        if (!queue->closed && queue->next_to_take == queue->slots.size()) {
            ++queue->idle_helpers;
            queue->queued.wait(lock,
                               [&] { return queue->closed || queue->next_to_take < queue->slots.size(); });
            --queue->idle_helpers;
        }
        Slot* slot = queue->take();
        if (!slot) break;
        const size_t max_hits = MAX_FOLDER_MATCHES - queue->rows_sent;
        lock.unlock();
        queue->search(searcher, *slot, max_hits);
        lock.lock();
    }
    --queue->helpers_running;
    queue->progressed.notify_all();
}

}  // namespace

void folder_search_worker(FolderSearchJob job) {
    const base::Cancellable& cancel = job.cancel;
    uint64_t files_searched = 0;
    uint64_t costly = 0;
    uint64_t not_text = 0;
    uint64_t out_of_memory = 0;
    std::optional<text::DirWalker> walker;

    const size_t searchers = std::clamp<size_t>(
        job.searchers ? job.searchers : base::useful_slices(MAX_FOLDER_SEARCHERS), 1, MAX_FOLDER_SEARCHERS);
    auto queue = std::make_shared<FileQueue>();
    queue->stop = cancel.child();
    for (size_t i = 1; i < searchers; ++i) queue->patterns.push_back(job.pattern.clone());
    text::FileSearcher searcher(std::move(job.pattern));
    // Enough files ahead of the one the sender waits for that a large file
    // does not idle the other searchers, few enough to bound the memory
    // their rows take.
    const size_t window = 32 * searchers;

    // However this function ends, no helper is left waiting for files.
    struct CloseOnExit {
        FileQueue& queue;
        ~CloseOnExit() {
            queue.stop.cancel();
            queue.close();
        }
    } close_on_exit{*queue};
    auto done = [&](FolderSearchOutcome outcome) {
        if (outcome != FolderSearchOutcome::Finished) queue->stop.cancel();
        queue->close();
        job.sender.send(FolderSearchDone{files_searched, outcome, costly, not_text,
                                         walker ? walker->unreached() : 0, out_of_memory});
    };
    // A helper that the pool runs on this very thread (it could start no
    // thread) would wait for files only this thread hands out.
    const std::thread::id own_thread = std::this_thread::get_id();
    for (size_t i = 1; i < searchers; ++i)
        base::submit_job(base::Pool::Long, [queue, own_thread] {
            if (std::this_thread::get_id() != own_thread) help_search(queue);
        });

    // Sends the results at the front that are done, in walk order; the
    // outcome that ends the search, if one does.
    auto send_done_files = [&]() -> std::optional<FolderSearchOutcome> {
        for (;;) {
            Slot slot;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->slots.empty() || !queue->slots.front().done) return std::nullopt;
                slot = std::move(queue->slots.front());
                queue->slots.pop_front();
                --queue->next_to_take;
            }
            FileResult& result = slot.result;
            switch (result.outcome) {
                case FileOutcome::Unopened: continue;
                case FileOutcome::Cancelled: return FolderSearchOutcome::Stopped;
                case FileOutcome::NotText: ++not_text; continue;
                case FileOutcome::OutOfMemory: ++out_of_memory; continue;
                case FileOutcome::Text: break;
            }
            const size_t room = MAX_FOLDER_MATCHES - queue->rows_sent;
            if (result.hits.size() > room) {
                // Searched while fewer rows were sent: its lines past the
                // last row would add to the count of costly lines.
                if (result.costly) {
                    FileResult again = search_file(searcher, slot.path, queue->stop, room);
                    if (again.outcome == FileOutcome::Text) result = std::move(again);
                }
                result.hits.resize(std::min(result.hits.size(), room));
            }
            ++files_searched;
            costly += result.costly;
            FolderSearchBatch batch;
            batch.files_searched = files_searched;
            batch.costly_lines = costly;
            if (!result.hits.empty()) {
                const std::string_view relative = std::string_view(slot.path).substr(slot.root_length);
                const std::string label = base::make_valid_utf8(relative.empty() ? slot.path : relative);
                const std::filesystem::path path(slot.path);
                batch.matches.reserve(result.hits.size());
                for (text::LineHit& hit : result.hits)
                    batch.matches.push_back(FileMatch{path, label, std::move(hit.text), hit.line});
                std::lock_guard lock(queue->mutex);
                queue->rows_sent += result.hits.size();
            }
            if (queue->rows_sent >= MAX_FOLDER_MATCHES) {
                job.sender.send(std::move(batch));
                return FolderSearchOutcome::Capped;
            }
            if (!batch.matches.empty() || files_searched % FILES_PER_COUNT == 0) {
                if (!job.sender.send(std::move(batch))) return FolderSearchOutcome::Stopped;
            }
        }
    };
    // Searches the next waiting file on this thread, or waits for a helper
    // to finish the front one; then sends what is done.
    auto work_or_wait = [&]() -> std::optional<FolderSearchOutcome> {
        {
            std::unique_lock lock(queue->mutex);
            if (Slot* slot = queue->take()) {
                const size_t max_hits = MAX_FOLDER_MATCHES - queue->rows_sent;
                lock.unlock();
                queue->search(searcher, *slot, max_hits);
            } else {
                queue->front_awaited = true;
                // The last files of the walk may sit below the waking batch.
                if (queue->idle_helpers) queue->queued.notify_all();
                queue->progressed.wait(lock, [&] { return queue->slots.front().done; });
                queue->front_awaited = false;
            }
        }
        return send_done_files();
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
    while (const text::WalkEntry* entry = walker->next()) {
        if (entry->kind != text::EntryKind::Regular) continue;
        if (cancel.is_cancelled()) return done(FolderSearchOutcome::Stopped);
        if (patterns.any_piece) {
            const std::string_view name = entry->name();
            const bool valid = g_utf8_validate(name.data(), gssize(name.size()), nullptr);
            if (!patterns.admits(valid ? name : std::string_view())) continue;
        }
        size_t waiting = 0;
        bool wake = false;
        {
            std::lock_guard lock(queue->mutex);
            Slot& slot = queue->slots.emplace_back();
            slot.path = entry->path;
            slot.root_length = entry->depth == 0 ? entry->path.size() : entry->root_length;
            waiting = queue->slots.size();
            wake = queue->idle_helpers && waiting - queue->next_to_take >= WAKING_BATCH;
        }
        if (wake) queue->queued.notify_one();
        if (auto ended = send_done_files()) return done(*ended);
        while (waiting >= window) {
            if (auto ended = work_or_wait()) return done(*ended);
            std::lock_guard lock(queue->mutex);
            waiting = queue->slots.size();
        }
    }
    queue->queued.notify_all();
    for (;;) {
        {
            std::lock_guard lock(queue->mutex);
            if (queue->slots.empty()) break;
        }
        if (auto ended = work_or_wait()) return done(*ended);
    }
    done(FolderSearchOutcome::Finished);
}

}  // namespace tessarin::config
