#include "lsp/server_io.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "base/framing.h"
#include "base/log.h"
#include "base/text.h"
#include "lsp/diagnostics.h"

namespace tessarin::lsp {

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::lsp::client");
    return l;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = base::write_to_pipe(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void run_writer_thread(base::Receiver<nlohmann::json> messages, int fd,
                       std::shared_ptr<base::ByteBudget> queued) {
    while (auto message = messages.receive()) {
        const bool written = write_all(fd, base::frame_message(*message));
        if (queued) queued->release(queued_size(*message));
        if (!written) break;
    }
    ::close(fd);
}

std::size_t queued_size(const nlohmann::json& message) {
    std::size_t size = 0;
    std::vector<const nlohmann::json*> pending{&message};
    while (!pending.empty()) {
        const nlohmann::json* value = pending.back();
        pending.pop_back();
        size += 8;
        if (value->is_string()) {
            size += value->get_ref<const std::string&>().size();
        } else if (value->is_object()) {
            for (const auto& [key, member] : value->items()) {
                size += key.size();
                pending.push_back(&member);
            }
        } else if (value->is_array()) {
            for (const auto& element : *value) pending.push_back(&element);
        }
    }
    return size;
}

base::FrameReader server_output_reader(int fd) {
    auto reader = base::FrameReader::over_fd(fd);
    reader.cap_array({{"params", "diagnostics"}, MAX_KEPT_DIAGNOSTICS});
    return reader;
}

bool post_to_main_loop(base::Sender<IncomingItem>& inbox, IncomingItem item) {
    return inbox.send(std::move(item));
}

void run_reader_thread(base::Sender<IncomingItem> inbox, std::shared_ptr<base::ByteBudget> inbox_bytes,
                       base::Child child) {
    auto reader = server_output_reader(child.output_fd());
    for (;;) {
        // One bad frame costs that message only; the client counts it.
        auto message = base::read_next_usable_message(
            reader, [&](std::string reason) { post_to_main_loop(inbox, SkippedMessage{std::move(reason)}); });
        if (!message) {
            // The server may run on without being heard: the client stops
            // it, and learns of its end once the process is gone.
            post_to_main_loop(inbox, StreamLost{std::move(message.error().message)});
            break;
        }
        if (!*message) break;
        const std::size_t bytes = reader.last_body_size();
        inbox_bytes->acquire(bytes);
        if (!post_to_main_loop(inbox, IncomingMessage{std::move(**message), bytes}))
            inbox_bytes->release(bytes);
    }
    // The leader is left unreaped until what it left of its group has been
    // signalled: till then its id cannot name anyone else's group.
    // A child that cannot be waited for was reaped elsewhere (at the end of
    // the program): its group is then only marked gone.
    child.reap_group(child.wait_exited() ? SIGTERM : 0);
    child.close_output();
    post_to_main_loop(inbox, EndOfStream{});
}

void run_stderr_thread(std::string name, int fd, std::shared_ptr<StderrTail> tail) {
    LineSplitter splitter;
    const auto on_line = [&](std::string_view line) {
        tail->push(line);
        if (log().should_log(spdlog::level::debug)) log().debug("{}: {}", name, base::make_valid_utf8(line));
    };
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
    }
    splitter.finish(on_line);
    ::close(fd);
}

void kill_process_group_later(std::shared_ptr<base::ProcessGroup> group) {
    timespec left{0, 500'000'000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
    group->signal(SIGTERM);
}

}  // namespace tessarin::lsp
