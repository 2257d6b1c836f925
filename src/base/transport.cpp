#include "base/transport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/dial_back.h"
#include "base/thread.h"

namespace tessarin::base {

namespace {

using json = nlohmann::json;

// The input is non-blocking, for send_now: the writer thread waits for
// room in poll instead.
bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write_to_pipe(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A pipe end on its way to a thread; closed if the thread never starts.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int f) : fd(f) {}
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() {
        if (fd >= 0) ::close(fd);
    }
    int take() { return std::exchange(fd, -1); }
};

}  // namespace

struct TransportWriter::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<json> queue;
    // The end of a frame send_now began that the pipe did not take whole,
    // with its message: written before anything queued.
    std::string rest;
    std::optional<json> rest_message;
    // The thread writes with the mutex let go: send_now must not write
    // meanwhile, or frames would interleave.
    bool writing = false;
    // The owner holds the writer.
    bool open = true;
    // A write failed or the thread is gone: nothing more is written.
    bool ended = false;
    // The peer has yet to connect back (DialBack): messages wait, queued.
    bool connecting = false;
    int fd = -1;
    std::function<void(const json&)> on_written;

    ~State() {
        // A thread that never started leaves the input open.
        if (fd >= 0) ::close(fd);
    }
};

TransportWriter& TransportWriter::operator=(TransportWriter&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

TransportWriter::~TransportWriter() {
    close();
}

void TransportWriter::close() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->open = false;
    }
    state_->ready.notify_one();
    state_.reset();
}

bool TransportWriter::send(json message) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->ended) return false;
        state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
}

bool TransportWriter::send_now(const json& message) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.ended) return false;
    if (s.connecting || s.writing || !s.rest.empty() || !s.queue.empty()) {
        s.queue.push_back(message);
        lock.unlock();
        s.ready.notify_one();
        return true;
    }
    std::string frame = frame_message(message);
    std::size_t done = 0;
    bool failed = false;
    while (done < frame.size()) {
        const ssize_t n = write_to_pipe(s.fd, frame.data() + done, frame.size() - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        failed = true;
        break;
    }
    if (!failed && done < frame.size()) {
        s.rest = frame.substr(done);
        s.rest_message = message;
        lock.unlock();
        s.ready.notify_one();
        return true;
    }
    // The thread closes the input once it sees the failure.
    if (failed) s.ended = true;
    lock.unlock();
    if (failed) s.ready.notify_one();
    if (s.on_written) s.on_written(message);
    return true;
}

namespace {

// Writes what `state` is given, framed, in the order sent, until the owner
// lets go and all is written or a write fails; then closes the input,
// which the child sees as the end of its input. Framing happens here so
// that sending a large message costs the sender a move.
void run_writer_thread(const std::shared_ptr<TransportWriter::State>& state) {
    auto& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.ready.wait(lock, [&] {
            return s.ended || !s.open || (!s.connecting && (!s.rest.empty() || !s.queue.empty()));
        });
        if (s.ended) break;
        std::string bytes;
        std::optional<json> message;
        if (!s.rest.empty()) {
            bytes = std::exchange(s.rest, std::string());
            message = std::exchange(s.rest_message, std::nullopt);
        } else if (!s.queue.empty()) {
            message.emplace(std::move(s.queue.front()));
            s.queue.pop_front();
        } else {
            break;
        }
        s.writing = true;
        lock.unlock();
        if (bytes.empty()) bytes = frame_message(*message);
        const bool written = write_all(s.fd, bytes);
        if (s.on_written && message) s.on_written(*message);
        lock.lock();
        s.writing = false;
        if (!written) break;
    }
    // Closed with the mutex held, so that send_now never writes to a
    // descriptor that is gone. A socket's reader holds a descriptor of its
    // own: the end of input is said by shutting the socket's sending side.
    s.ended = true;
    std::deque<json> dropped;
    dropped.swap(s.queue);
    if (s.fd >= 0) {
        ::shutdown(s.fd, SHUT_WR);
        ::close(std::exchange(s.fd, -1));
    }
    lock.unlock();
}

// Whether the child ends within `ms` of now (its pidfd turns readable);
// without a pidfd it is taken to have ended, so that the end of its output
// is heard only once it is reaped, as before pidfds.
bool ends_within(const Child& child, int ms) {
    if (child.pidfd() < 0) return true;
    pollfd ended{child.pidfd(), POLLIN, 0};
    for (;;) {
        const int n = ::poll(&ended, 1, ms);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return true;
    }
}

// A peer that dials back: the connection it makes, or why there is none.
struct DialLink {
    LoopbackListener listener;
    std::chrono::milliseconds wait;
    std::shared_ptr<TransportWriter::State> writer;
};

// Waits for the child's connection and hands the writer a descriptor of its
// own for it (or tells it that nothing will be written); gives the reader's
// descriptor.
Result<int> connect_link(DialLink& link, Child& child) {
    auto socket = accept_from_process(link.listener, child.pid(), child.pidfd(), link.wait, [&child] {
        int status = 0;
        return child.peek_ended(status);
    });
    link.listener = LoopbackListener();
    int sending = -1;
    if (socket) {
        sending = ::fcntl(*socket, F_DUPFD_CLOEXEC, 0);
        const int flags = sending >= 0 ? ::fcntl(sending, F_GETFL) : -1;
        if (flags < 0 || ::fcntl(sending, F_SETFL, flags | O_NONBLOCK) < 0) {
            const int error = errno;
            if (sending >= 0) ::close(sending);
            ::close(*socket);
            socket = fail(error_from_errno(error));
            sending = -1;
        }
    }
    auto& s = *link.writer;
    {
        std::lock_guard lock(s.mutex);
        s.connecting = false;
        if (sending >= 0 && !s.ended) {
            s.fd = sending;
        } else {
            if (sending >= 0) ::close(sending);
            s.ended = true;
        }
    }
    s.ready.notify_one();
    // A child that never connected has nothing of the editor's to finish.
    if (!socket) child.signal_group(SIGKILL);
    return socket;
}

void run_reader_thread(TransportHooks hooks, Child child, std::optional<DialLink> link) {
    if (!hooks.on_message) hooks.on_message = [](json, std::size_t, std::size_t) {};
    int fd = child.output_fd();
    if (link) {
        auto socket = connect_link(*link, child);
        if (!socket) {
            if (hooks.on_lost) hooks.on_lost(std::move(socket.error().message));
            child.reap_group(child.wait_exited() ? SIGKILL : 0);
            if (hooks.on_end) hooks.on_end();
            return;
        }
        fd = *socket;
    }
    // A socket shares its open file, and with it the writer's O_NONBLOCK,
    // with the writer's descriptor: the reader waits for bytes in poll.
    const auto read_some = [fd](char* buffer, std::size_t size) -> Result<std::size_t> {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EAGAIN) {
                pollfd readable{fd, POLLIN, 0};
                ::poll(&readable, 1, -1);
                continue;
            }
            if (errno != EINTR) return fail(error_from_errno(errno));
        }
    };
    if (hooks.on_skipped) {
        FrameReader reader(read_some);
        if (hooks.configure_reader) hooks.configure_reader(reader);
        for (;;) {
            auto message = read_next_usable_message(reader, hooks.on_skipped);
            if (!message) {
                if (hooks.on_lost) hooks.on_lost(std::move(message.error().message));
                break;
            }
            if (!*message) {
                if (hooks.on_lost && !ends_within(child, OUTPUT_END_GRACE_MS))
                    hooks.on_lost(std::string(OUTPUT_CLOSED_TEXT));
                break;
            }
            hooks.on_message(std::move(**message), reader.last_body_size(), reader.last_passed_over());
        }
    } else
        read_framed_messages(read_some, hooks.on_message, hooks.configure_reader);
    // The leader is left unreaped until what it left of its group has been
    // signalled: till then its id cannot name anyone else's group.
    // A child that cannot be waited for was reaped elsewhere (at the end of
    // the program): its group is then only marked gone.
    child.reap_group(child.wait_exited() ? SIGTERM : 0);
    if (link) ::close(fd);
    child.close_output();
    if (hooks.on_end) hooks.on_end();
}

// Reads the child's standard error line by line into `tail` to its end,
// whatever the bytes: a child that writes something not UTF-8 and is no
// longer read would block on a full pipe.
void run_stderr_thread(const std::function<void(std::string_view)>& on_line, int fd,
                       const std::shared_ptr<StderrTail>& tail) {
    StderrLineSplitter splitter;
    const auto take_line = [&](std::string_view line) {
        if (on_line) on_line(line);
        tail->push(line);
    };
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), take_line);
    }
    splitter.finish(take_line);
    ::close(fd);
    tail->close();
}

}  // namespace

void read_framed_messages(ReadSome read, const std::function<void(json, std::size_t, std::size_t)>& post,
                          const std::function<void(FrameReader&)>& configure) {
    std::size_t consumed = 0;
    FrameReader reader(
        [&read, &consumed](char* buffer, std::size_t size) -> Result<std::size_t> {
            auto n = read(buffer, size);
            if (n) consumed += *n;
            return n;
        },
        8192);
    if (configure) configure(reader);
    std::size_t counted = 0;
    for (;;) {
        auto message = read_framed_message(reader);
        // A failure ends reading like the end of the stream: the owner
        // learns of it once the child is gone.
        if (!message || !*message) break;
        post(std::move(**message), consumed - counted, reader.last_passed_over());
        counted = consumed;
    }
}

Result<Transport> start_transport(ProcessCommand command, TransportThreads threads, TransportHooks hooks,
                                  std::shared_ptr<StderrTail> tail, std::optional<DialBack> dial_back) {
    std::optional<DialLink> link;
    if (dial_back) {
        auto listener = LoopbackListener::open();
        if (!listener) return fail(listener.error());
        command.args.push_back(fmt::format("{}={}", dial_back->flag, listener->address()));
        command.input = Stream::Null;
        command.output = Stream::Pipe;
        command.errors = Stream::Output;
        link.emplace(DialLink{std::move(*listener), dial_back->wait, nullptr});
    } else {
        command.input = Stream::Pipe;
        command.output = Stream::Pipe;
        command.errors = Stream::Pipe;
    }
    auto child = spawn_process(command);
    if (!child) return fail(child.error());

    auto group = child->group();
    const pid_t pid = child->pid();
    // With a dial-back peer the one pipe carries standard output and error
    // both; the child keeps its end for the reader, which closes it.
    auto stderr_fd = std::make_shared<OwnedFd>(link ? ::fcntl(child->output_fd(), F_DUPFD_CLOEXEC, 0)
                                                    : child->take_errors_fd());
    if (stderr_fd->fd < 0) return fail(error_from_errno(errno));

    // A failure below drops the child, whose destructor ends its group and
    // reaps it, and the writer, which ends the writer thread.
    auto state = std::make_shared<TransportWriter::State>();
    state->on_written = std::move(hooks.on_written);
    if (link) {
        state->connecting = true;
        link->writer = state;
    } else {
        state->fd = child->take_input_fd();
        if (const int flags = ::fcntl(state->fd, F_GETFL);
            flags < 0 || ::fcntl(state->fd, F_SETFL, flags | O_NONBLOCK) < 0)
            return fail(error_from_errno(errno));
    }
    if (auto started = start_detached_thread(threads.writer, [state]() { run_writer_thread(state); });
        !started) {
        return fail(started.error());
    }
    TransportWriter writer(state);

    if (auto started = start_detached_thread(threads.errors,
                                             [on_line = std::move(hooks.on_error_line), stderr_fd, tail]() {
                                                 run_stderr_thread(on_line, stderr_fd->take(), tail);
                                             });
        !started) {
        return fail(started.error());
    }

    struct ReaderArgs {
        TransportHooks hooks;
        Child child;
        std::optional<DialLink> link;
    };
    auto reader_box =
        std::make_shared<ReaderArgs>(ReaderArgs{std::move(hooks), std::move(*child), std::move(link)});
    if (auto started = start_detached_thread(threads.reader,
                                             [reader_box]() {
                                                 run_reader_thread(std::move(reader_box->hooks),
                                                                   std::move(reader_box->child),
                                                                   std::move(reader_box->link));
                                             });
        !started) {
        reader_box->child.kill_group();
        return fail(started.error());
    }
    return Transport{std::move(writer), pid, std::move(group)};
}

void kill_process_group_later(std::shared_ptr<ProcessGroup> group) {
    timespec left{0, 500'000'000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
    group->signal(SIGTERM);
}

}  // namespace tessarin::base
