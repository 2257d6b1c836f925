#pragma once
// The one way the program starts a child process: posix_spawn in a process
// group of its own, with close-on-exec pipes and no descriptor above 2,
// every signal back to its default (SIGPIPE included) and none blocked, and a program name resolved
// against the absolute entries of PATH only. Waiting is on the child's own
// pid, never on any child: GLib and VTE own other children of the process.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::base {

// Where one standard stream of the child goes.
enum class Stream {
    Null,  // the null device
    Pipe,  // a pipe whose other end the parent holds
    // For standard error only: wherever standard output goes, so that the
    // two streams reach a reader in the order they were written.
    Output,
};

struct ProcessCommand {
    // A name without "/" is looked up in PATH (find_program); a name with
    // one is used as it is.
    std::string program;
    // The arguments after the program's own name.
    std::vector<std::string> args;
    // The working folder; none keeps the parent's.
    std::optional<std::filesystem::path> folder;
    // The whole environment as "NAME=value" entries; none inherits the
    // parent's.
    std::optional<std::vector<std::string>> environment;
    Stream input = Stream::Null;
    Stream output = Stream::Pipe;
    Stream errors = Stream::Null;
    // How long run_process lets the child run before it kills the child's
    // process group; zero waits without end.
    std::chrono::milliseconds time_limit{0};
};

// The absolute path of an executable file named `name` in the first of the
// absolute entries of `search_path` (a PATH value) that holds one. Empty and
// relative entries are skipped: they name folders relative to wherever the
// child happens to run, such as a repository that ships its own programs.
// The entries of a PATH-like list that are absolute: a relative or empty
// one would name a folder that depends on where a child happens to start.
std::vector<std::string_view> absolute_search_entries(std::string_view search_path);
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);
// The same with the PATH of the environment ("/usr/local/bin:/usr/bin:/bin"
// when unset).
std::optional<std::filesystem::path> find_program(std::string_view name);

// The process group a child leads, for those who signal it later than its
// owner may reap it (a delayed kill). Once the leader is reaped and the last
// member gone, the group's id may name someone else's group: the owner marks
// it gone under the same lock that signals go through, and signals to a
// gone group are skipped.
class ProcessGroup {
public:
    explicit ProcessGroup(pid_t id) : id_(id) {}
    pid_t id() const { return id_; }
    // killpg while the group is not gone; false when it is gone or the
    // signal failed.
    bool signal(int signal);
    bool gone() const;
    // Waits until the group is gone or `deadline` passes; true when gone.
    bool wait_gone(std::chrono::steady_clock::time_point deadline);

private:
    friend class Child;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    pid_t id_;
    bool gone_ = false;
};

// A started child. It owns the parent's ends of its pipes; destroying it
// while the child still runs kills the child's process group and reaps it,
// so no child outlives its owner unnoticed.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    pid_t pid() const { return pid_; }
    // The parent's ends of the piped streams, -1 for a stream not piped.
    int input_fd() const { return input_; }
    int output_fd() const { return output_; }
    int errors_fd() const { return errors_; }
    // A descriptor that becomes readable when the child ends; -1 where the
    // kernel gives none.
    int pidfd() const { return pidfd_; }
    // Closes the parent's end of the child's standard input (end of input).
    void close_input();
    // Closes the parent's end of one of the child's outputs.
    void close_output();
    void close_errors();

    // Reaps the child when it has ended, without waiting: true and the wait
    // status then (the child is gone and its group is no longer signalled);
    // a child someone else reaped counts as ended, with the status -1.
    bool reap_if_ended(int& wait_status);
    // The wait status of a child that has ended, leaving it unreaped (its
    // pid still names its group); false while it runs.
    bool peek_ended(int& wait_status);
    // Forgets the child after someone else reaped it.
    void forget_reaped();
    // Sends `signal` to the child's process group while the child is not
    // yet reaped.
    void signal_group(int signal);

    // Reads standard output to its end (standard error, when piped, too:
    // its first MAX_ERRORS bytes are kept, the rest read and dropped) and
    // waits for the child until `deadline` (none waits without end). Gives
    // the output and the wait status; a child still running at the deadline
    // has its process group killed and gives a failure
    // (ErrorKind::Interrupted). A piped standard input is left to its
    // writer, who closes it when done.
    static constexpr std::size_t MAX_ERRORS = std::size_t(64) << 10;
    struct Finished {
        std::string output;
        // The start of standard error, when it was piped.
        std::string errors;
        int wait_status = 0;
    };
    Result<Finished> finish(std::optional<std::chrono::steady_clock::time_point> deadline);

    // Kills the child's process group and reaps the child.
    void kill_group();

    // The child's group, shared with whoever signals it after the owner.
    std::shared_ptr<ProcessGroup> group() const { return group_; }
    // Hands a pipe end over to a new owner, who closes it; -1 when the
    // stream is not piped or was handed over already.
    int take_input_fd();
    int take_errors_fd();
    // Blocks until the child has ended, leaving it unreaped, so that its
    // pid still names its group. Fails when the child is not waitable.
    Status wait_exited();
    // For a child that has ended: under the group's lock, sends `leftovers`
    // to what is left of its group (members the leader left behind), reaps
    // the leader and marks the group gone. Gives the wait status, -1 when
    // the child could not be reaped.
    int reap_group(int leftovers);

private:
    friend Result<Child> spawn_process(const ProcessCommand& command);
    void close_fds();
    // Waits for the child under the group's lock (sending `leftovers` to
    // the group first unless 0) and marks the group gone once reaped.
    pid_t reap(int* wait_status, int flags, int leftovers);
    void mark_gone();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::shared_ptr<ProcessGroup> group_;
};

// Starts the child the command describes. Fails when the program cannot be
// found or started, or the working folder cannot be entered.
Result<Child> spawn_process(const ProcessCommand& command);

// Writes to a pipe without SIGPIPE: a reader that went away gives -1 with
// errno EPIPE instead of ending the program. Otherwise as write(2).
ssize_t write_to_pipe(int fd, const void* data, size_t size);

// Every child group still running gets SIGTERM, and SIGKILL once `grace`
// has passed; the children are reaped. For the end of the program: nothing
// it started outlives it. Blocks for at most `grace` and the reaping.
void stop_all_children(std::chrono::milliseconds grace);

// The children started and not yet reaped (for tests), but those resting.
size_t live_children();
// Marks a child as resting, or no longer: alive with nothing asked of it,
// so that it can report nothing until it is asked again (a standing helper
// between requests). A resting child still ends with stop_all_children.
void set_child_resting(pid_t pid, bool resting);

// Starts the child, reads its standard output to the end and waits for it,
// within the command's time limit. Gives the output and the wait status.
Result<Child::Finished> run_process(const ProcessCommand& command);

}  // namespace tessarin::base
