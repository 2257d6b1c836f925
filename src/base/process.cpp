/*
 * Starts child processes with posix_spawn, collects their output, and signals and reaps them by
 * process group. spawn_process resolves the program, lays out the child's streams and hands back a
 * Child; finish then drains the pipes and waits, and run_process chains the two. A child's pid is
 * kept in a locked, process-wide registry from its start until it is reaped, and stop_all_children
 * works from that. An unreaped pid cannot be reused, so groups are signalled before their leader
 * is reaped; ProcessGroup's lock and gone flag carry that rule to holders who signal later.
 */
#include "base/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

extern char** environ;

namespace tessarin::base {

namespace fs = std::filesystem;

namespace {

const char* const DEFAULT_SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";

// Resets the descriptor to -1 so that a second call does nothing; closing a number twice could hit
// a descriptor another thread has just been given.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because X_OK also holds for a folder that may be searched.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A descriptor that becomes readable when the child ends, or -1 where the
// kernel has none (finish then polls the child's state instead).
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

// Repeats waitpid when a signal handler interrupts it, so a negative result is a real failure such
// as ECHILD. With WNOHANG, 0 means the child still runs.
pid_t wait_for(pid_t pid, int* status, int flags) {
    for (;;) {
        pid_t r = ::waitpid(pid, status, flags);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Spawn attributes and file actions, released however spawning ends.
struct SpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Both ends of the pipes being set up, closed unless handed on.
struct Pipe {
    int read = -1;
    int write = -1;
    // spawn_process swaps the parent's end for -1 when it hands it on, so after a successful start
    // this closes the child's end alone. A write end left open in the parent would keep its own
    // reads from ever seeing end of file.
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
};

// The pids of the children not yet reaped: each leads its own process
// group, so the pid names the group too.
struct LiveChildren {
    std::mutex mutex;
    std::set<pid_t> pids;
    // A subset of `pids`: set_child_resting adds known pids only and remove_live erases from both.
    // live_children subtracts the sizes and would wrap around otherwise.
    std::set<pid_t> resting;
};

// Allocated once and never destroyed, so a thread or static destructor running late in the
// program's exit can still lock it.
LiveChildren& live() {
    static auto* registry = new LiveChildren();
    return *registry;
}

void add_live(pid_t pid) {
    std::lock_guard lock(live().mutex);
    live().pids.insert(pid);
}

void remove_live(pid_t pid) {
    std::lock_guard lock(live().mutex);
    live().pids.erase(pid);
    live().resting.erase(pid);
}

}  // namespace

// The lock spans both the test and killpg, so Child::reap cannot reap the leader between them and
// free the id for another group.
bool ProcessGroup::signal(int signal) {
    std::lock_guard lock(mutex_);
    if (gone_) return false;
    return ::killpg(id_, signal) == 0;
}

bool ProcessGroup::gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

// The predicate covers a group already gone on entry and spurious wake-ups; at the deadline it is
// tested once more and its value returned.
bool ProcessGroup::wait_gone(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [this] { return gone_; });
}

ssize_t write_to_pipe(int fd, const void* data, size_t size) {
    // The disposition is process-wide and may be shared with code we do not
    // own; blocking the signal on this thread for the one write is not.
    sigset_t pipe_signal;
    sigset_t old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // A SIGPIPE raised by write goes to the writing thread, so blocking it on this thread is
    // enough to hold it pending.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    ssize_t n = ::write(fd, data, size);
    const int saved = errno;
    // A reader that goes away while the write waits for room leaves a
    // SIGPIPE too, even though the write then reports the bytes it did get
    // through: any short write may have left one.
    const bool may_have_signalled = n < 0 ? saved == EPIPE : size_t(n) < size;
    // Where the caller had SIGPIPE blocked already, a pending one is left alone, since restoring
    // the old mask does not deliver it.
    if (may_have_signalled && !sigismember(&old, SIGPIPE)) {
        // Take the SIGPIPE this write left pending before unblocking it.
        sigset_t pending;
        sigemptyset(&pending);
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout takes the pending signal without blocking; the loop repeats only
            // after an interruption.
            const timespec now{0, 0};
            while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

// Asks first, then forces: SIGTERM to each group, a sweep about every 5 ms that reaps the leaders
// that ended, and SIGKILL with a blocking wait for those left after `grace`. A grace of zero still
// gets one sweep before SIGKILL.
void stop_all_children(std::chrono::milliseconds grace) {
    std::set<pid_t> pids;
    {
        std::lock_guard lock(live().mutex);
        // Works on a copy: remove_live takes this same non-recursive mutex, and other threads can
        // use the registry during the waits.
        pids = live().pids;
    }
    if (pids.empty()) return;
    for (pid_t pid : pids) ::killpg(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!pids.empty()) {
        for (auto it = pids.begin(); it != pids.end();) {
            int status = 0;
            pid_t r = wait_for(*it, &status, WNOHANG);
            // ECHILD means another wait has already reaped this child, so it counts as ended.
            if (r == *it || (r < 0 && errno == ECHILD)) {
                remove_live(*it);
                it = pids.erase(it);
            } else {
                ++it;
            }
        }
        if (pids.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (pid_t pid : pids) {
        ::killpg(pid, SIGKILL);
        wait_for(pid, nullptr, 0);
        remove_live(pid);
    }
}

size_t live_children() {
    std::lock_guard lock(live().mutex);
    return live().pids.size() - live().resting.size();
}

void set_child_resting(pid_t pid, bool resting) {
    std::lock_guard lock(live().mutex);
    if (!resting) {
        live().resting.erase(pid);
    } else if (live().pids.contains(pid)) {
        live().resting.insert(pid);
    }
}

// The views point into `search_path`, whose text must outlive them. "/usr/bin::bin:/opt/x" gives
// "/usr/bin" and "/opt/x"; an empty path takes one pass, whose empty entry is dropped.
std::vector<std::string_view> absolute_search_entries(std::string_view search_path) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string_view entry = search_path.substr(start, end - start);
        start = end + 1;
        if (!entry.empty() && entry.front() == '/') entries.push_back(entry);
    }
    return entries;
}

// A name with a slash is refused, as joining it to an entry could lead out of that folder. Entries
// are tried in order and the first match wins.
std::optional<fs::path> find_program(std::string_view name, std::string_view search_path) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    for (std::string_view entry : absolute_search_entries(search_path)) {
        std::string candidate(entry);
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (is_executable_file(candidate)) return fs::path(candidate);
    }
    return std::nullopt;
}

std::optional<fs::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program(name, path ? path : DEFAULT_SEARCH_PATH);
}

// The source is left with -1 in its pid and descriptors, so its destructor has no child to kill
// and nothing to close.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      errors_(std::exchange(other.errors_, -1)),
      group_(std::move(other.group_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far is killed and reaped before its fields are overwritten; otherwise
        // its pid and descriptors would be lost.
        kill_group();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        input_ = std::exchange(other.input_, -1);
        output_ = std::exchange(other.output_, -1);
        errors_ = std::exchange(other.errors_, -1);
        group_ = std::move(other.group_);
    }
    return *this;
}

Child::~Child() {
    kill_group();
}

void Child::close_input() {
    close_fd(input_);
}

void Child::close_output() {
    close_fd(output_);
}

void Child::close_errors() {
    close_fd(errors_);
}

// Reaps and marks the group gone under one hold of the lock, so no ProcessGroup::signal falls
// between the two. With `flags` 0 the lock is held for as long as waitpid blocks, and
// ProcessGroup::signal waits with it.
pid_t Child::reap(int* wait_status, int flags, int leftovers) {
    std::unique_lock<std::mutex> lock;
    if (group_) lock = std::unique_lock(group_->mutex_);
    // The unreaped leader keeps the group's id ours, so the signal reaches
    // only what the child left behind.
    if (leftovers != 0) ::killpg(pid_, leftovers);
    pid_t r = wait_for(pid_, wait_status, flags);
    const bool ended = r == pid_ || (r < 0 && errno == ECHILD);
    if (ended && group_) group_->gone_ = true;
    // Unlocked before the notify so that a woken waiter can take the mutex at once.
    if (lock.owns_lock()) lock.unlock();
    if (ended && group_) group_->ended_.notify_all();
    return r;
}

bool Child::reap_if_ended(int& wait_status) {
    if (pid_ <= 0) return false;
    pid_t r = reap(&wait_status, WNOHANG, 0);
    // Reaped by someone else (the end-of-program sweep): ended all the
    // same, with no status to give. Waiting on would never end.
    if (r < 0 && errno == ECHILD)
        wait_status = -1;
    else if (r != pid_)
        return false;
    remove_live(pid_);
    pid_ = -1;
    close_fd(pidfd_);
    return true;
}

bool Child::peek_ended(int& wait_status) {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    int r;
    do r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    while (r < 0 && errno == EINTR);
    // While the child runs, waitid succeeds under WNOHANG with si_pid at 0, so this test tells the
    // two cases apart.
    if (r < 0 || info.si_pid != pid_) return false;
    // waitid gives the status in parts, put together here in waitpid's form: exit code 3 becomes 3
    // << 8 = 768, death by signal 9 stays 9, and signal 11 with a core dump is 11 | 128 = 139.
    switch (info.si_code) {
        case CLD_EXITED: wait_status = W_EXITCODE(info.si_status, 0); break;
        case CLD_DUMPED: wait_status = info.si_status | WCOREFLAG; break;
        default: wait_status = info.si_status; break;
    }
    return true;
}

// Makes no wait call: the pid was reaped elsewhere and may already name another process, so only
// the records of it are cleared. The pipe ends stay open.
void Child::forget_reaped() {
    if (pid_ > 0) remove_live(pid_);
    pid_ = -1;
    close_fd(pidfd_);
    mark_gone();
}

void Child::mark_gone() {
    if (!group_) return;
    {
        std::lock_guard lock(group_->mutex_);
        group_->gone_ = true;
    }
    group_->ended_.notify_all();
}

int Child::take_input_fd() {
    return std::exchange(input_, -1);
}

int Child::take_errors_fd() {
    return std::exchange(errors_, -1);
}

Status Child::wait_exited() {
    if (pid_ <= 0) return fail("The process was not started");
    for (;;) {
        siginfo_t info{};
        // WNOWAIT keeps the ended child as a zombie, so a following reap_group can still signal
        // its group and collect the status.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0) return {};
        if (errno != EINTR) return fail(error_from_errno(errno));
    }
}

int Child::reap_group(int leftovers) {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r = reap(&status, 0, leftovers);
    remove_live(pid_);
    pid_ = -1;
    close_fd(pidfd_);
    return r > 0 ? status : -1;
}

void Child::signal_group(int signal) {
    if (pid_ > 0) ::killpg(pid_, signal);
}

void Child::close_fds() {
    close_fd(pidfd_);
    close_fd(input_);
    close_fd(output_);
    close_fd(errors_);
}

void Child::kill_group() {
    if (pid_ > 0) {
        // The child leads its group, and its pid cannot be reused before it
        // is reaped below, so the signal reaches its own group only.
        ::killpg(pid_, SIGKILL);
        reap(nullptr, 0, 0);
        remove_live(pid_);
        pid_ = -1;
    }
    // Needed without a running child too, since reap_if_ended and reap_group leave the pipe ends
    // open.
    close_fds();
}

// Works in two phases: poll the outputs and the pidfd until all are done, then collect the wait
// status. The child's end alone does not finish the first phase: a descendant that inherited an
// output keeps it open, and reading goes on until it closes or the deadline passes.
Result<Child::Finished> Child::finish(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (pid_ <= 0) return fail("The process was not started");
    Finished finished;
    bool ended = false;
    char buffer[65536];
    for (;;) {
        // Rebuilt on each pass because streams drop out as they close; `owners` points back at the
        // member, so closing through it resets that to -1.
        pollfd fds[3];
        std::string* sinks[3] = {};
        int* owners[3] = {};
        nfds_t count = 0;
        auto watch = [&](int& fd, std::string* sink) {
            if (fd < 0) return;
            fds[count] = pollfd{fd, POLLIN, 0};
            sinks[count] = sink;
            owners[count] = &fd;
            ++count;
        };
        watch(output_, &finished.output);
        watch(errors_, &finished.errors);
        // The pidfd of an ended child stays readable and would make poll return at once on each
        // pass, so it is watched only until its first report.
        if (!ended) watch(pidfd_, nullptr);
        if (count == 0) break;

        int timeout = -1;
        if (deadline) {
            // Rounded up, as 0.4 ms left must give 1: truncated to 0, it could report a time-out
            // before the deadline. Without a deadline, -1 makes poll wait without end.
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Error error = error_from_errno(errno);
            kill_group();
            return fail(error);
        }
        if (ready == 0) {
            kill_group();
            return fail(ErrorKind::Interrupted, "The process ran out of time and was stopped");
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (owners[i] == &pidfd_) {
                ended = true;
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // With 65000 bytes of errors kept and 1000 more read, 65536 - 65000 = 536 are
                // appended; from then on `keep` is 0, yet reading goes on so that the child does
                // not block on a full pipe.
                std::size_t keep = static_cast<std::size_t>(n);
                // A child that floods its errors costs bounded memory.
                if (sinks[i] == &finished.errors) keep = std::min(keep, MAX_ERRORS - finished.errors.size());
                sinks[i]->append(buffer, keep);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of file or a lasting error retires the stream; after EINTR or EAGAIN it is
                // polled again.
                close_fd(*owners[i]);
            }
        }
    }

    // Without a process descriptor the child's end is polled for.
    while (pidfd_ < 0) {
        int status = 0;
        pid_t r = wait_for(pid_, &status, WNOHANG);
        if (r == pid_) {
            finished.wait_status = status;
            remove_live(pid_);
            pid_ = -1;
            close_fds();
            mark_gone();
            return finished;
        }
        // A failed wait falls through to the reap below, which marks the group gone on ECHILD and
        // supplies the error.
        if (r < 0) break;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            kill_group();
            return fail(ErrorKind::Interrupted, "The process ran out of time and was stopped");
        }
        ::usleep(2000);
    }
    int status = 0;
    pid_t r = reap(&status, 0, 0);
    // Saved before the clean-up below, whose calls may change errno.
    int wait_error = errno;
    remove_live(pid_);
    pid_ = -1;
    close_fds();
    if (r < 0) return fail(error_from_errno(wait_error));
    finished.wait_status = status;
    return finished;
}

Result<Child> spawn_process(const ProcessCommand& command) {
    std::string program = command.program;
    if (program.find('/') == std::string::npos) {
        auto found = find_program(program);
        if (!found) return fail(ErrorKind::NotFound, "“" + program + "” was not found on PATH");
        program = found->string();
    }

    SpawnSetup setup;
    Pipe pipes[3];
    const Stream streams[3] = {command.input, command.output, command.errors};
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd] == Stream::Output) {
            // Standard output is in place already: the loop goes in order.
            if (fd == 2)
                posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
            else
                posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", O_RDWR, 0);
            continue;
        }
        if (streams[fd] == Stream::Null) {
            posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                             0);
            continue;
        }
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return fail(error_from_errno(errno));
        pipes[fd].read = ends[0];
        pipes[fd].write = ends[1];
        // The child's end becomes its stream; dup2 clears close-on-exec there.
        posix_spawn_file_actions_adddup2(&setup.actions, fd == 0 ? ends[0] : ends[1], fd);
    }
    // Descriptors the program opened without close-on-exec (a library's,
    // say) are no business of the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // File actions run in the order added and the exec follows them, so a relative program with a
    // slash in it is looked up from this folder.
    if (command.folder) posix_spawn_file_actions_addchdir_np(&setup.actions, command.folder->c_str());

    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the signal mask survive an exec, so without these flags the child would
    // inherit the parent's.
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Group 0 makes the child lead a new group whose id is its own pid, which the killpg calls on
    // a pid rely on.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setsigmask(&setup.attr, &none);

    std::vector<char*> argv;
    // The child sees the name as the command gave it, not the path found for it. The pointers
    // reach into `command`, which outlives the call.
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (command.environment) {
        for (const auto& entry : *command.environment) envp.push_back(const_cast<char*>(entry.c_str()));
        // An empty list therefore gives the child an empty environment, not the parent's.
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    int rc = 0;
    // "Text file busy" while a program file was just written: another
    // thread's child, between its fork and its exec, still holds the
    // writer's descriptor for a moment. Waiting briefly lets it go; a file
    // someone really keeps open for writing fails after about half a second.
    for (std::chrono::milliseconds pause{1};; pause *= 2) {
        rc = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(),
                           command.environment ? envp.data() : environ);
        // The pauses double from 1 to 256 ms, 511 ms in all, so there are at most ten attempts.
        if (rc != ETXTBSY || pause > std::chrono::milliseconds(256)) break;
        std::this_thread::sleep_for(pause);
    }
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) return fail(error_from_errno(rc));

    add_live(pid);
    Child child;
    child.pid_ = pid;
    // A child that has already ended stays a zombie until it is reaped, so its pid can still be
    // opened here.
    child.pidfd_ = open_pidfd(pid);
    child.group_ = std::make_shared<ProcessGroup>(pid);
    if (streams[0] == Stream::Pipe) child.input_ = std::exchange(pipes[0].write, -1);
    if (streams[1] == Stream::Pipe) child.output_ = std::exchange(pipes[1].read, -1);
    if (streams[2] == Stream::Pipe) child.errors_ = std::exchange(pipes[2].read, -1);
    return child;
}

Result<Child::Finished> run_process(const ProcessCommand& command) {
    auto child = spawn_process(command);
    if (!child) return fail(child.error());
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Counted from after the start, so the pauses for a busy program file do not use up the
    // child's time.
    if (command.time_limit.count() > 0) deadline = std::chrono::steady_clock::now() + command.time_limit;
    return child->finish(deadline);
}

}  // namespace tessarin::base
