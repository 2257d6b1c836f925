#pragma once
// A live child the main loop talks to: its outputs arrive on the loop as
// they are written (raw bytes, or complete lines with a cap on each), its
// input is queued and written as the child takes it, and it is stopped by
// SIGTERM to its group and SIGKILL after a grace period. Nothing here
// blocks the loop: every descriptor is non-blocking and watched by a
// source of the thread-default main context of the thread that starts it.

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancellable.h"
#include "base/process.h"
#include "base/result.h"

namespace tessarin::base {

// Cuts a stream of bytes into lines (without their line feed) of at most
// `cap` bytes: a longer line is handed over cut to the cap, once, and the
// rest of it up to its line feed is skipped, so no more than `cap` bytes are
// ever held.
class LineSplitter {
public:
    // Gets each line; returning false stops the splitting.
    using Emit = std::function<bool(std::string_view line, bool cut)>;

    explicit LineSplitter(size_t cap) : cap_(cap == 0 ? 1 : cap) {}
    // False when `emit` stopped it.
    bool feed(std::string_view data, const Emit& emit);
    // Hands over the last line when the stream ended without a line feed.
    bool finish(const Emit& emit);
    size_t held() const { return held_.size(); }

private:
    size_t cap_;
    std::string held_;
    bool skipping_ = false;
};

// How a child ended.
struct SubprocessExit {
    // The wait status (WIFEXITED …); -1 when the child could not be reaped.
    int wait_status = -1;
    // The last bytes the child wrote to standard error (at most
    // SubprocessOptions::errors_tail of them).
    std::string errors_tail;
    // Whether terminate() or kill() or the token stopped it.
    bool stopped = false;

    // The exit code when the child exited; none when a signal ended it.
    std::optional<int> code() const;
};

struct SubprocessOptions {
    // Outputs are handed over as complete lines (without their line feed)
    // instead of as raw bytes. A line longer than `line_cap` is handed over
    // cut to that length, once, and the rest of it up to its line feed is
    // skipped: no more than `line_cap` bytes are ever held.
    bool lines = false;
    size_t line_cap = 1 << 20;
    // How much of standard error's end is kept for SubprocessExit.
    size_t errors_tail = 64 * 1024;
    // Between SIGTERM and SIGKILL.
    std::chrono::milliseconds grace{500};
    // After this long the child is stopped (terminate); zero: no limit.
    std::chrono::milliseconds time_limit{0};
    // Bytes read from one output in one turn of the loop, at most.
    size_t read_chunk = 256 * 1024;
    // Standard input is the null device instead of a pipe (write() then
    // drops what it is given).
    bool null_input = false;
    // Standard error goes into standard output's pipe, so that on_output
    // gets both in the order the child wrote them; on_errors gets nothing.
    bool merge_errors = false;
    // Pipes of 1 MiB, for fewer turns of the loop per megabyte; without,
    // the system's size, so that less waits in a paused output's pipe.
    bool large_pipes = true;
    // The outputs are read on after the child ended, until every process
    // that holds them (a program it left running in the background) closes
    // them: on_exit comes once the child ended and what its pipes held then
    // was read, and on_outputs_closed once they are closed. Without, what
    // comes after that is not read.
    bool read_until_closed = false;
    // When the child ends, what is left of its process group (programs it
    // left running in the background) gets SIGTERM, and SIGKILL once
    // `grace` has passed, so that nothing the child started outlives it.
    // The child's exit is told as usual; the child itself is reaped only
    // once its outputs are closed or the grace has passed: until then it
    // keeps the group's id from naming anyone else's group. A member that
    // left the outputs and takes SIGTERM without ending is beyond reach once
    // the outputs close. An owner that destroys the Subprocess sooner kills
    // the group at once.
    bool end_group_with_child = false;
    // The priority at which the outputs are read: below the window's
    // redraw, a flood waits while the window has work, and the child
    // blocks on its pipe meanwhile instead of the window on the child.
    int priority = G_PRIORITY_DEFAULT;
};

struct SubprocessHooks {
    // Bytes (or, in line mode, one line) from standard output; `cut` says a
    // line was longer than the cap.
    std::function<void(std::string_view data, bool cut)> on_output;
    // The same from standard error.
    std::function<void(std::string_view data, bool cut)> on_errors;
    // Once every queued input byte has been taken by the child.
    std::function<void()> on_input_drained;
    // Once, when the child has ended and its outputs are read. The
    // Subprocess may be destroyed inside it.
    std::function<void(const SubprocessExit&)> on_exit;
    // With read_until_closed: once both outputs are closed after on_exit
    // (at once after it when nothing else held them).
    std::function<void()> on_outputs_closed;
};

class Subprocess {
public:
    // Starts the command; its three streams are piped (`command.input`,
    // `output` and `errors` are overridden). The hooks may destroy the
    // Subprocess. Cancelling `token` terminates the child.
    static Result<std::unique_ptr<Subprocess>> start(ProcessCommand command, SubprocessHooks hooks,
                                                     SubprocessOptions options = {}, Cancellable token = {});

    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    // A child still running has its group killed and is reaped.
    ~Subprocess();

    // Queues bytes for standard input; dropped once input is closed or the
    // child stopped reading.
    void write(std::string bytes);
    // Input queued and not yet taken by the child: the back-pressure a
    // writer waits on (on_input_drained).
    size_t queued_input() const;
    // Closes standard input once the queue is written.
    void close_input();

    // SIGTERM to the group, SIGKILL after the grace period.
    void terminate();
    // SIGKILL to the group now.
    void kill();
    // Sends `signal` to the group while the child runs, and nothing more:
    // for an owner that leaves the rest to the child.
    void signal(int signal);

    // While paused the outputs are not read, so a child that writes faster
    // than its owner takes the output blocks on its full pipe instead of
    // filling memory. What is left is still read when the child ends.
    void pause_output(bool paused);
    // Stops reading the outputs and closes them: a process still writing
    // to them gets SIGPIPE. on_outputs_closed follows when on_exit came.
    void close_outputs();
    // Whether an output is still read (after the end: held open by another
    // process).
    bool outputs_open() const;

    bool running() const;
    pid_t pid() const;

    struct Impl;

private:
    Subprocess() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tessarin::base
