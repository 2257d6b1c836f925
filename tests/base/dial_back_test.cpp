// A peer that speaks only over TCP and dials the editor's loopback port: the
// transport carries frames over that one connection as over pipes, the
// peer's output arrives as lines, a peer that ends or never dials ends the
// wait with the reason, and a connection from anyone but the child is
// refused.

#include "base/dial_back.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/transport.h"
#include "support/home.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// A peer in Python: "echo" dials the address of its last argument, prints a
// line and sends back every frame it reads until the end of its input;
// "exit" says why on standard error and ends; "silent" never dials.
constexpr const char* PEER = R"(
import socket, sys
what, address = sys.argv[1], sys.argv[-1].split("=", 1)[1]
if what == "exit":
    sys.stderr.write("cannot start: no such thing\n"); sys.exit(3)
if what == "silent":
    import time; time.sleep(60)
host, port = address.rsplit(":", 1)
s = socket.create_connection((host, int(port)))
print("output of the program", flush=True)
f = s.makefile("rb")
while True:
    length = None
    while True:
        line = f.readline()
        if not line: sys.exit(0)
        if line == b"\r\n": break
        length = int(line.split(b":")[1])
    body = f.read(length)
    s.sendall(b"Content-Length: %d\r\n\r\n" % len(body) + body)
)";

base::ProcessCommand peer(const std::string& what) {
    base::ProcessCommand command;
    command.program = test::PYTHON;
    command.args = {"-c", PEER, what};
    return command;
}

// What the hooks heard, from their threads.
struct Heard {
    std::mutex mutex;
    std::vector<json> messages;
    std::vector<std::string> lines;
    std::vector<std::string> lost;
    bool ended = false;

    base::TransportHooks hooks() {
        base::TransportHooks hooks;
        hooks.on_message = [this](json message, std::size_t, std::size_t) {
            std::lock_guard lock(mutex);
            messages.push_back(std::move(message));
        };
        hooks.on_error_line = [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        hooks.on_skipped = [](std::string) {};
        hooks.on_lost = [this](std::string reason) {
            std::lock_guard lock(mutex);
            lost.push_back(std::move(reason));
        };
        hooks.on_end = [this]() {
            std::lock_guard lock(mutex);
            ended = true;
        };
        return hooks;
    }
    template <typename F>
    auto read(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

int dial(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

}  // namespace

TEST(DialBack, FramesTravelOverTheConnectionAndTheOutputAsLines) {
    Heard heard;
    auto tail = std::make_shared<base::StderrTail>();
    auto transport = base::start_transport(peer("echo"), {"d-write", "d-read", "d-err"}, heard.hooks(), tail,
                                           base::DialBack{"--address", test::HANG_GUARD});
    ASSERT_TRUE(transport) << transport.error().message;
    // Sent before the peer has dialled: they wait for the connection.
    for (int i = 0; i < 50; ++i) {
        json message{{"seq", i}, {"text", std::string(std::size_t(i) * 1000, 'x')}};
        if (i % 2)
            transport->writer.send(std::move(message));
        else
            transport->writer.send_now(message);
    }
    ASSERT_TRUE(test::run_until([&] { return heard.read([&] { return heard.messages.size() == 50; }); }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(heard.messages[std::size_t(i)]["seq"], i);
    // The end of input reaches the peer through the socket, which ends it.
    { auto drop = std::move(transport->writer); }
    ASSERT_TRUE(test::run_until([&] { return heard.read([&] { return heard.ended; }); }));
    EXPECT_EQ(heard.lines, std::vector<std::string>{"output of the program"});
    EXPECT_TRUE(heard.lost.empty());
    EXPECT_TRUE(transport->group->gone());
}

// Neither waits for the hang guard: a peer that ends is heard at once, a
// silent one after the wait it was given.
TEST(DialBack, APeerThatEndsOrNeverDialsEndsTheWaitWithWhy) {
    struct Case {
        const char* what;
        std::string reason;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"exit", std::string(base::PEER_ENDED_TEXT), {"cannot start: no such thing"}},
        {"silent", std::string(base::PEER_SILENT_TEXT) + " within 1 s", {}},
    };
    for (const auto& c : cases) {
        Heard heard;
        auto tail = std::make_shared<base::StderrTail>();
        auto transport =
            base::start_transport(peer(c.what), {"d-write", "d-read", "d-err"}, heard.hooks(), tail,
                                  base::DialBack{"--address", std::chrono::milliseconds(1000)});
        ASSERT_TRUE(transport) << transport.error().message;
        transport->writer.send_now(json{{"seq", 1}});
        ASSERT_TRUE(test::run_until([&] { return heard.read([&] { return heard.ended; }); })) << c.what;
        EXPECT_EQ(heard.lost, std::vector<std::string>{c.reason}) << c.what;
        EXPECT_TRUE(heard.messages.empty()) << c.what;
        EXPECT_TRUE(transport->group->gone()) << c.what;
        auto closed = std::make_shared<std::atomic<bool>>(false);
        tail->when_closed([closed] { *closed = true; });
        ASSERT_TRUE(test::run_until([&] { return closed->load(); })) << c.what;
        EXPECT_EQ(tail->lines(), c.lines) << c.what;
        // Nothing more can be written once the peer is known not to come.
        EXPECT_TRUE(test::run_until([&] { return !transport->writer.send(json{{"seq", 2}}); })) << c.what;
    }
}

// Any process on the machine can dial a loopback port: only a socket the
// child itself holds is taken.
TEST(DialBack, AConnectionFromAnotherProcessIsRefused) {
    auto listener = base::LoopbackListener::open();
    ASSERT_TRUE(listener) << listener.error().message;
    base::ProcessCommand sleeper;
    sleeper.program = "sleep";
    sleeper.args = {"30"};
    sleeper.output = base::Stream::Null;
    auto child = base::spawn_process(sleeper);
    ASSERT_TRUE(child);

    // This test's process dials, not the child: refused, the wait goes on.
    const int stranger = dial(listener->port());
    auto taken = base::accept_from_process(*listener, child->pid(), child->pidfd(),
                                           std::chrono::milliseconds(1000), {});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, std::string(base::PEER_SILENT_TEXT) + " within 1 s");
    char byte = 0;
    EXPECT_LE(::read(stranger, &byte, 1), 0);  // closed on the stranger
    ::close(stranger);

    // The same dial is taken for the process that holds the socket.
    const int own = dial(listener->port());
    taken = base::accept_from_process(*listener, ::getpid(), -1, test::HANG_GUARD, {});
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_TRUE(base::peer_held_by(*taken, ::getpid()));
    EXPECT_FALSE(base::peer_held_by(*taken, child->pid()));
    ::close(*taken);
    ::close(own);
    child->kill_group();
}
