#pragma once
// The threads that carry a language server's bytes: the writer (frames and
// writes what the main thread sends), the reader (reads frames and hands
// them to the main loop, then sees the process end) and the standard-error
// reader (keeps the last lines). None of them touches a client: they meet
// the main thread only through channels, the standard-error tail and the
// process group.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_budget.h"
#include "base/channel.h"
#include "base/framing.h"
#include "base/process.h"
#include "lsp/messages.h"
#include "lsp/stderr_tail.h"

namespace tessarin::lsp {

// Writes each message of `messages`, framed, to `fd` in the order sent,
// until the channel is closed and empty or a write fails; then closes `fd`,
// which the server sees as the end of its input. Framing happens here so
// that sending a large message costs the main thread a move.
// Each message written gives its bytes (queued_size) back to `queued` when
// there is one.
void run_writer_thread(base::Receiver<nlohmann::json> messages, int fd,
                       std::shared_ptr<base::ByteBudget> queued = nullptr);

// Reads frames from the child's standard output and posts each message to
// `inbox`, and a SkippedMessage for each frame it cannot use. At the end of
// the stream, or after posting StreamLost when the stream cannot be read
// on, waits for the child to end, ends what is left of its group, reaps it
// and posts the end of the stream. Messages read before the end always
// come before it.
// The bodies handed over and not yet handled are held in `inbox_bytes`: past
// its limit the reader waits, and so does a server that floods the editor.
// The diagnostics of one publication past MAX_KEPT_DIAGNOSTICS are read as
// nulls.
void run_reader_thread(base::Sender<IncomingItem> inbox, std::shared_ptr<base::ByteBudget> inbox_bytes,
                       base::Child child);

// The frame reader over the server's output as the reader thread uses it.
base::FrameReader server_output_reader(int fd);

// Roughly what a message costs queued: its texts and a few bytes per value.
std::size_t queued_size(const nlohmann::json& message);

// Reads the server's standard error line by line into `tail` (and the
// debug log as "{name}: {line}") until its end.
void run_stderr_thread(std::string name, int fd, std::shared_ptr<StderrTail> tail);

// Sleeps half a second on the monotonic clock, then sends SIGTERM to the
// group unless it is gone by then.
void kill_process_group_later(std::shared_ptr<base::ProcessGroup> group);

// Hands one item to the main loop; false when nobody takes it any more.
bool post_to_main_loop(base::Sender<IncomingItem>& inbox, IncomingItem item);

}  // namespace tessarin::lsp
