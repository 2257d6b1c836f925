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

#include "base/channel.h"
#include "base/process.h"
#include "lsp/messages.h"
#include "lsp/stderr_tail.h"

namespace tessarin::lsp {

// Writes each message of `messages`, framed, to `fd` in the order sent,
// until the channel is closed and empty or a write fails; then closes `fd`,
// which the server sees as the end of its input. Framing happens here so
// that sending a large message costs the main thread a move.
void run_writer_thread(base::Receiver<nlohmann::json> messages, int fd);

// Reads frames from the child's standard output and posts each message to
// `inbox`; at the end of the stream or the first read failure waits for the
// child to end, ends what is left of its group, reaps it and posts the end
// of the stream. Messages read before the end always come before it.
void run_reader_thread(base::Sender<IncomingItem> inbox, base::Child child);

// Reads the server's standard error line by line into `tail` (and the
// debug log as "{name}: {line}") until its end.
void run_stderr_thread(std::string name, int fd, std::shared_ptr<StderrTail> tail);

// Sleeps half a second on the monotonic clock, then sends SIGTERM to the
// group unless it is gone by then.
void kill_process_group_later(std::shared_ptr<base::ProcessGroup> group);

// Hands one item to the main loop; false when nobody takes it any more.
bool post_to_main_loop(base::Sender<IncomingItem>& inbox, IncomingItem item);

}  // namespace tessarin::lsp
