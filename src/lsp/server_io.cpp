#include "lsp/server_io.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "base/framing.h"
#include "base/log.h"
#include "base/text.h"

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

void run_writer_thread(base::Receiver<nlohmann::json> messages, int fd) {
    while (auto message = messages.receive()) {
        if (!write_all(fd, base::frame_message(*message))) break;
    }
    ::close(fd);
}

bool post_to_main_loop(base::Sender<IncomingItem>& inbox, IncomingItem item) {
    return inbox.send(std::move(item));
}

void run_reader_thread(base::Sender<IncomingItem> inbox, base::Child child) {
    auto reader = base::FrameReader::over_fd(child.output_fd());
    for (;;) {
        auto message = base::read_framed_message(reader);
        // A failure ends reading like the end of the stream: the client
        // learns of it once the process is gone.
        if (!message || !*message) break;
        post_to_main_loop(inbox, std::move(**message));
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
