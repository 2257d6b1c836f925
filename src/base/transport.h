#pragma once
// A child that speaks Content-Length framed JSON on its standard input and
// output, as language servers and debug adapters do, and the three threads
// that carry its bytes: the writer (frames and writes what the main thread
// sends, unless the sender wrote a small message itself), the reader
// (reads frames and hands them over, then sees the child end) and the
// standard-error reader (keeps the last lines). None of them
// touches the child's owner: they meet the main thread only through the
// hooks (which post to a channel), the standard-error tail and the process
// group.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/framing.h"
#include "base/process.h"
#include "base/result.h"
#include "base/stderr_tail.h"

namespace tessarin::base {

// The names of the three threads, for debuggers and `top` (cut to the 15
// bytes the system allows).
struct TransportThreads {
    std::string writer;
    std::string reader;
    std::string errors;
};

struct TransportHooks {
    // On the reader thread: each message as read, with the bytes read for
    // it and the elements of its capped array passed over (see
    // configure_reader). It may block, which holds the child at its full
    // pipe: the way an owner bounds what waits for the main thread.
    std::function<void(nlohmann::json message, std::size_t bytes, std::size_t passed_over)> on_message;
    // On the reader thread, once: after the end of the output (or the first
    // read failure) the child has ended and its group been reaped. Messages
    // read before the end always come before it.
    std::function<void()> on_end;
    // On the standard-error thread: each line as read (its bytes as the
    // child wrote them), before it joins the tail.
    std::function<void(std::string_view line)> on_error_line;
    // On the reader thread, before the first read: how the owner wants its
    // frames read (a cap on a huge array, say).
    std::function<void(FrameReader& reader)> configure_reader;
    // When set, a frame that cannot be used (a body that is not UTF-8 or
    // not JSON, a header line too long to be one) costs that message only:
    // it is told here and reading goes on. Unset, the first such frame ends
    // reading like the end of the stream.
    std::function<void(std::string reason)> on_skipped;
    // On the reader thread, with on_skipped set: the stream cannot be read
    // on (a read failure, a body cut short, or its end while the child is
    // still running OUTPUT_END_GRACE later: nothing it sends can arrive);
    // on_end follows once the child is gone.
    std::function<void(std::string reason)> on_lost;
    // After each message was written (or failed to be), on the writer
    // thread, or on the thread that sent it when send_now wrote it whole:
    // lets an owner count what still waits to be written.
    std::function<void(const nlohmann::json& message)> on_written;
};

// How long a child whose output ended may take to end itself before that
// counts as the stream lost: a child that exits closes its output a moment
// before it can be reaped, one that runs on without it would never be
// heard again.
inline constexpr int OUTPUT_END_GRACE_MS = 1000;
// on_lost's reason then.
inline constexpr std::string_view OUTPUT_CLOSED_TEXT = "it closed its output but kept running";

// The child's input: messages are written framed, in the order sent, by
// the writer thread or, for send_now, by the caller itself. Dropping it
// lets the writer write what is queued and then close the child's input,
// which the child sees as the end of its input.
class TransportWriter {
public:
    struct State;
    explicit TransportWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    TransportWriter(TransportWriter&&) noexcept = default;
    TransportWriter& operator=(TransportWriter&&) noexcept;
    TransportWriter(const TransportWriter&) = delete;
    TransportWriter& operator=(const TransportWriter&) = delete;
    ~TransportWriter();

    // Queues the message for the writer thread, which frames it: sending a
    // large message costs the caller a move. False once writing has ended
    // (a write failed); the message is dropped then.
    bool send(nlohmann::json message);
    // For small messages that someone waits on: when nothing waits for the
    // writer thread, frames the message and writes it at once on the
    // calling thread, saving the thread's wake-up. It never blocks: what
    // the pipe does not take at once (a child that stops reading) is left
    // to the writer thread, before anything sent later. False as send.
    bool send_now(const nlohmann::json& message);

private:
    void close();
    std::shared_ptr<State> state_;
};

struct Transport {
    TransportWriter writer;
    pid_t pid = -1;
    // The child's group, for whoever stops it; the reader marks it gone
    // once it has reaped the child.
    std::shared_ptr<ProcessGroup> group;
};

// For a peer that speaks only over TCP and dials its client itself: the
// editor listens on a loopback port of its own, the child gets
// `{flag}=127.0.0.1:{port}` after its arguments, and the frames travel over
// the one connection the child makes (base/dial_back.h). Its standard
// output (a debuggee's, often) joins its standard error, read as lines; its
// input is the null device. A child that ends before it connects, or does
// not connect within `wait`, is ended: on_lost says why (PEER_ENDED_TEXT or
// PEER_SILENT_TEXT), then on_end follows as ever.
struct DialBack {
    std::string flag;
    std::chrono::milliseconds wait{30'000};
};

// Starts the child the command describes with its three streams piped (the
// command's own choices of streams are overridden), and its threads: the
// writer, the standard-error reader (lines go to `tail`, which is closed at
// the end of the stream) and the reader. With `dial_back` the frames go over
// a loopback connection instead of the pipes; messages sent meanwhile wait
// for it. Fails when the port, the child or a thread cannot be made;
// nothing is left running then.
Result<Transport> start_transport(ProcessCommand command, TransportThreads threads, TransportHooks hooks,
                                  std::shared_ptr<StderrTail> tail,
                                  std::optional<DialBack> dial_back = std::nullopt);

// The reader's loop over the child's standard output; public for the
// fuzzer, which feeds it bytes: posts every message with the bytes read for
// it and the elements of its capped array passed over (`configure` sets
// the reader up first), and stops at the end of the stream or the first
// failure.
void read_framed_messages(
    ReadSome read,
    const std::function<void(nlohmann::json message, std::size_t bytes, std::size_t passed_over)>& post,
    const std::function<void(FrameReader& reader)>& configure = {});

// Sleeps half a second on the monotonic clock, then sends SIGTERM to the
// group unless it is gone by then. It blocks: run it on a thread of its
// own.
void kill_process_group_later(std::shared_ptr<ProcessGroup> group);

}  // namespace tessarin::base
