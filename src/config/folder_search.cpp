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

// Where a file of the walk is: its path, and when the walk's descriptor of
// its folder is at hand, that folder and the name in it.
struct FilePlace {
    const std::string& path;
    const text::OpenFolder* folder = nullptr;
    // Where the name starts in `path`.
    size_t name_start = 0;
};

FileResult search_file(text::FileSearcher& searcher, const FilePlace& place, const base::Cancellable& cancel,
                       size_t max_hits) {
    FileResult result;
    // Not following links and not waiting on a FIFO: an entry swapped for
    // either since the walk saw it is skipped. Relative to its folder, the
    // path is not looked up again from the root for every file.
    constexpr int FLAGS = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    base::Fd file(place.folder ? openat(place.folder->fd(), place.path.c_str() + place.name_start, FLAGS)
                               : open(place.path.c_str(), FLAGS));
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
        switch (searcher.scan(read_some, &cancel, max_hits, result.hits, result.costly, size)) {
            case text::FileScanResult::Text: result.outcome = FileOutcome::Text; break;
            case text::FileScanResult::NotText: result.outcome = FileOutcome::NotText; break;
            case text::FileScanResult::Cancelled: result.outcome = FileOutcome::Cancelled; break;
        }
    } catch (const std::bad_alloc&) {
        result = FileResult{FileOutcome::OutOfMemory, {}, 0};
    }
    return result;
}

// Files one turn of the walk hands over at most, and entries it looks at
// at most: a turn is short, so whoever walks is soon back to searching, and
// one lock hands over many paths.
constexpr size_t WALK_TURN_FILES = 64;
constexpr size_t WALK_TURN_ENTRIES = 1024;
// A searcher takes a turn of the walk when fewer files than this wait
// untaken, so that paths are there before the others run out.
constexpr size_t WALK_AHEAD = 2 * WALK_TURN_FILES;
// Files between the oldest one not yet sent and the newest one walked, per
// searcher: enough that a large file does not idle the others, few enough
// to bound the memory their rows take.
constexpr size_t WINDOW_PER_SEARCHER = 128;

// One file of the walk, from the moment the walk hands it over until its
// result is sent.
struct Slot {
    std::string path;
    // Where the path below the searched folder starts in `path`.
    size_t root_length = 0;
    // The walk's open folder holding the file, and where its name starts in
    // `path`; none when the file is opened by its path.
    std::shared_ptr<const text::OpenFolder> folder;
    size_t name_start = 0;
    bool done = false;
    FileResult result;

    FilePlace place() const { return FilePlace{path, folder.get(), name_start}; }
};

// Runs of slots in a row that share one open folder, at most: past it, a
// file is opened by its path, so that what waits to be searched does not
// hold many descriptors.
constexpr size_t MAX_FOLDERS_HELD = 64;

// Everything the searchers share. Every searcher, the job's own thread and
// helpers alike, runs the same loop: send the results at the front that are
// done, take a turn of the walk when few files wait, else search the next
// waiting file. Walking and sending are each one searcher's at a time (the
// `walking` and `sending` marks), so the walk never waits on a search and
// no searcher waits on the walk or on another's sending for longer than a
// turn. Slots sit in walk order; a deque never moves its elements when
// growing at the back or shrinking at the front, so a searcher works on its
// slot unlocked.
struct SharedSearch {
    std::mutex mutex;
    // Something a waiting searcher may act on: paths walked, the walk
    // ended, results sent (room for more), the search ended, a helper
    // stopped.
    std::condition_variable changed;
    size_t waiting = 0;

    std::deque<Slot> slots;
    // Runs of slots sharing a folder (see MAX_FOLDERS_HELD).
    size_t folder_runs = 0;
    // Slots before this index were taken by a searcher.
    size_t next_to_take = 0;
    size_t window = 0;

    bool walking = false;
    bool walk_ended = false;
    std::optional<text::DirWalker> walker;
    text::FilePatterns file_patterns;
    std::optional<LeaveOutFilter> leave_out;

    // Held by the searcher that sends; the counts are its own meanwhile.
    bool sending = false;
    std::optional<base::Sender<FolderSearchMessage>> sender;
    uint64_t files_searched = 0;
    uint64_t costly = 0;
    uint64_t not_text = 0;
    uint64_t out_of_memory = 0;
    // Rows sent so far: no file needs more than the rest.
    size_t rows_sent = 0;
    // Rows of the files searched but not yet sent. Once they fill the rest,
    // the search ends with them, and no file walked after them is sent.
    size_t rows_waiting = 0;

    base::Cancellable cancel;
    // Cancelled with the job and when the search ends early, so that
    // searchers stop in the middle of a file.
    base::Cancellable stop;
    std::optional<FolderSearchOutcome> ended;
    // No helper starts searching any more.
    bool closed = false;
    size_t helpers_running = 0;
    // Patterns for helpers yet to start: each thread needs its own.
    std::vector<text::SearchPattern> patterns;

    void wake_waiting() {
        if (waiting) changed.notify_all();
    }

    // Under the lock.
    void end(FolderSearchOutcome outcome) {
        if (ended) return;
        ended = outcome;
        if (outcome != FolderSearchOutcome::Finished) stop.cancel();
        changed.notify_all();
    }

    // Sends one file's result; the outcome that ends the search, if it does.
    // Runs unlocked, by the searcher holding `sending`.
    std::optional<FolderSearchOutcome> send_result(Slot& slot, text::FileSearcher& searcher, size_t rows) {
        FileResult& result = slot.result;
        switch (result.outcome) {
            case FileOutcome::Unopened: return std::nullopt;
            case FileOutcome::Cancelled: return FolderSearchOutcome::Stopped;
            case FileOutcome::NotText: ++not_text; return std::nullopt;
            case FileOutcome::OutOfMemory: ++out_of_memory; return std::nullopt;
            case FileOutcome::Text: break;
        }
        const size_t room = MAX_FOLDER_MATCHES - rows;
        if (result.hits.size() > room) {
            // Searched while fewer rows were sent: its lines past the last
            // row would add to the count of costly lines.
            if (result.costly) {
                FileResult again = search_file(searcher, slot.place(), stop, room);
                if (again.outcome == FileOutcome::Text) result = std::move(again);
            }
            result.hits.resize(std::min(result.hits.size(), room));
        }
        ++files_searched;
        costly += result.costly;
        FolderSearchBatch batch;
        batch.files_searched = files_searched;
        batch.costly_lines = costly;
        rows += result.hits.size();
        if (!result.hits.empty()) {
            const std::string_view relative = std::string_view(slot.path).substr(slot.root_length);
            const std::string label = base::make_valid_utf8(relative.empty() ? slot.path : relative);
            const std::filesystem::path path(slot.path);
            batch.matches.reserve(result.hits.size());
            for (text::LineHit& hit : result.hits)
                batch.matches.push_back(FileMatch{path, label, std::move(hit.text), hit.line});
            std::lock_guard lock(mutex);
            rows_sent = rows;
        }
        if (rows >= MAX_FOLDER_MATCHES) {
            sender->send(std::move(batch));
            return FolderSearchOutcome::Capped;
        }
        if (!batch.matches.empty() || files_searched % FILES_PER_COUNT == 0) {
            if (!sender->send(std::move(batch))) return FolderSearchOutcome::Stopped;
        }
        return std::nullopt;
    }

    // Sends the results at the front that are done, in walk order.
    void send_done(std::unique_lock<std::mutex>& lock, text::FileSearcher& searcher) {
        sending = true;
        while (!ended && !slots.empty() && slots.front().done) {
            Slot slot = std::move(slots.front());
            slots.pop_front();
            if (slot.folder && (slots.empty() || slots.front().folder != slot.folder)) --folder_runs;
            --next_to_take;
            rows_waiting -= slot.result.hits.size();
            const size_t rows = rows_sent;
            lock.unlock();
            const std::optional<FolderSearchOutcome> outcome = send_result(slot, searcher, rows);
            lock.lock();
            if (outcome) end(*outcome);
        }
        sending = false;
        wake_waiting();
    }

    // One turn of the walk: hands over the next files the File pattern
    // admits.
    void walk_turn(std::unique_lock<std::mutex>& lock) {
        walking = true;
        lock.unlock();
        std::vector<Slot> found;
        found.reserve(WALK_TURN_FILES);
        std::shared_ptr<const text::OpenFolder> found_folder;
        bool at_end = false;
        bool cancelled = false;
        for (size_t seen = 0; seen < WALK_TURN_ENTRIES && found.size() < WALK_TURN_FILES; ++seen) {
            const text::WalkEntry* entry = walker->next();
            if (!entry) {
                at_end = true;
                break;
            }
            if (entry->kind != text::EntryKind::Regular) continue;
            if (cancel.is_cancelled()) {
                cancelled = true;
                break;
            }
            if (file_patterns.any_piece) {
                const std::string_view name = entry->name();
                const bool valid = g_utf8_validate(name.data(), gssize(name.size()), nullptr);
                if (!file_patterns.admits(valid ? name : std::string_view())) continue;
            }
            Slot& slot = found.emplace_back();
            slot.path = entry->path;
            slot.root_length = entry->depth == 0 ? entry->path.size() : entry->root_length;
            if (entry->folder_fd >= 0) {
                if (!found_folder || found_folder->fd() != entry->folder_fd) found_folder = walker->folder();
                slot.folder = found_folder;
                slot.name_start = entry->path.size() - entry->name().size();
            }
        }
        lock.lock();
        for (Slot& slot : found) {
            if (slot.folder && (slots.empty() || slots.back().folder != slot.folder)) {
                if (folder_runs < MAX_FOLDERS_HELD)
                    ++folder_runs;
                else
                    slot.folder.reset();
            }
            slots.push_back(std::move(slot));
        }
        walking = false;
        if (at_end) walk_ended = true;
        if (cancelled) end(FolderSearchOutcome::Stopped);
        wake_waiting();
    }

    // The loop every searcher runs, under the lock; returns when the search
    // has ended, or (for a helper) when nothing is left to search.
    void work(std::unique_lock<std::mutex>& lock, text::FileSearcher& searcher, bool helper) {
        for (;;) {
            if (ended || (helper && closed)) return;
            if (!sending && !slots.empty() && slots.front().done) {
                send_done(lock, searcher);
                continue;
            }
            const size_t untaken = slots.size() - next_to_take;
            // The files waiting to be sent end the search: none taken or
            // walked after them would be.
            const bool rows_suffice = rows_waiting >= MAX_FOLDER_MATCHES - rows_sent;
            if (!rows_suffice && !walking && !walk_ended && untaken < WALK_AHEAD && slots.size() < window) {
                walk_turn(lock);
                continue;
            }
            if (!rows_suffice && untaken > 0) {
                Slot& slot = slots[next_to_take++];
                const size_t max_hits = MAX_FOLDER_MATCHES - rows_sent;
                lock.unlock();
                FileResult result = search_file(searcher, slot.place(), stop, max_hits);
                lock.lock();
                rows_waiting += result.hits.size();
                slot.result = std::move(result);
                slot.done = true;
                continue;
            }
            if (walk_ended) {
                // Whoever searches the files still out sends them.
                if (helper) return;
                if (slots.empty() && !sending) return end(FolderSearchOutcome::Finished);
            }
            ++waiting;
            changed.wait(lock);
            --waiting;
        }
    }
};

void help_search(const std::shared_ptr<SharedSearch>& search) {
    std::unique_lock lock(search->mutex);
    if (search->closed || search->ended || search->patterns.empty()) return;
    ++search->helpers_running;
    std::optional<text::FileSearcher> searcher(std::in_place, std::move(search->patterns.back()));
    search->patterns.pop_back();
    search->work(lock, *searcher, true);
    // The pattern goes before the job can end: nothing of the search is
    // left running on the pool once the worker has returned.
    lock.unlock();
    searcher.reset();
    lock.lock();
    --search->helpers_running;
    search->changed.notify_all();
}

}  // namespace

void folder_search_worker(FolderSearchJob job) {
    const size_t searchers = std::clamp<size_t>(
        job.searchers ? job.searchers : base::useful_slices(MAX_FOLDER_SEARCHERS), 1, MAX_FOLDER_SEARCHERS);
    auto search = std::make_shared<SharedSearch>();
    search->cancel = job.cancel;
    search->stop = job.cancel.child();
    search->sender.emplace(std::move(job.sender));
    search->window = WINDOW_PER_SEARCHER * searchers;
    for (size_t i = 1; i < searchers; ++i) search->patterns.push_back(job.pattern.clone());
    std::optional<text::FileSearcher> searcher(std::in_place, std::move(job.pattern));

    search->file_patterns = text::file_pattern_regex(job.file_patterns);
    std::optional<LeaveOut> rules;
    if (job.leave_out) rules = job.leave_out->leave_out_rules_for(job.folder);
    search->leave_out.emplace(std::move(rules), job.folder);
    // Only the searcher holding the walk runs the filter.
    auto filter = [leave_out = &*search->leave_out](const text::WalkEntry& entry) {
        const std::string_view name = entry.name();
        if (!name.empty() && name.front() == '.') return false;
        return !leave_out->left_out(entry.relative());
    };
    search->walker.emplace(job.folder, filter);

    // A helper that the pool runs at once on this very thread (it could
    // start no thread) would add nothing: this thread searches anyway.
    const std::thread::id own_thread = std::this_thread::get_id();
    for (size_t i = 1; i < searchers; ++i)
        base::submit_job(base::Pool::Long, [search, own_thread] {
            if (std::this_thread::get_id() != own_thread) help_search(search);
        });

    std::unique_lock lock(search->mutex);
    search->work(lock, *searcher, false);
    // No helper is left searching or sending, and those yet to start find
    // the search closed.
    search->closed = true;
    search->stop.cancel();
    search->changed.notify_all();
    search->changed.wait(lock, [&] { return search->helpers_running == 0; });
    const FolderSearchDone done{
        search->files_searched,      *search->ended,       search->costly, search->not_text,
        search->walker->unreached(), search->out_of_memory};
    // What holds descriptors or compiled patterns goes now, not whenever a
    // helper that never started lets go of the search.
    search->walker.reset();
    search->slots.clear();
    search->patterns.clear();
    std::optional<base::Sender<FolderSearchMessage>> sender = std::move(search->sender);
    search->sender.reset();
    lock.unlock();
    searcher.reset();
    sender->send(done);
}

}  // namespace tessarin::config
