// The framed-message reader and the standard-error lines against a real
// child process: the scripted fake server of tests/fixtures writes banners,
// broken headers, split and joined frames and a Latin-1 flood through real
// pipes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/framing.h"
#include "base/process.h"
#include "lsp/messages.h"
#include "base/stderr_tail.h"
#include "support/home.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// Gives a test a child process that plays a JSON script. The script lies in the test's temporary
// home, so tests do not share files.
class FakeServer : public test::HomeTest {
protected:
    // Starts the fake server on `script`, with its three streams piped.
    base::Child start(const json& script) {
        const auto path = home_.work() / "script.json";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << script.dump();
        base::ProcessCommand command;
        command.program = test::PYTHON;
        command.args = {std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_lsp_server.py",
                        path.string()};
        command.input = base::Stream::Pipe;
        command.output = base::Stream::Pipe;
        command.errors = base::Stream::Pipe;
        auto child = base::spawn_process(command);
        EXPECT_TRUE(child) << (child ? "" : child.error().message);
        // A failed start is recorded above and gives an empty Child, so callers check that pid()
        // is above 0 before using the streams.
        return child ? std::move(*child) : base::Child();
    }

    static void send(base::Child& child, const json& message) {
        const std::string frame = base::frame_message(message);
        // The frame goes out in one write, which suffices for the short requests sent here. A
        // failed ASSERT leaves just this function, not the calling test.
        ASSERT_EQ(write(child.input_fd(), frame.data(), frame.size()), ssize_t(frame.size()));
    }
};

// Reads a stream's lines into a tail on a thread of its own, as a client
// reads a server's standard error.
struct StderrReader {
    base::StderrTail tail;
    std::size_t lines = 0;
    // Declared last because members are built in order: the thread uses tail and lines as soon as
    // it starts, so both must already exist.
    std::thread thread;

    explicit StderrReader(int fd)
        : thread([this, fd] {
              base::StderrLineSplitter splitter;
              const auto on_line = [this](std::string_view line) {
                  tail.push(line);
                  ++lines;
              };
              char buffer[8192];
              ssize_t n;
              // Ends at the end of the stream or on an error. That comes when the child's side of
              // the pipe is closed, so a join waits for the child to finish.
              while ((n = read(fd, buffer, sizeof buffer)) > 0)
                  splitter.feed(std::string_view(buffer, n), on_line);
              // Hands over a last line that has no line break.
              splitter.finish(on_line);
          }) {}
    ~StderrReader() {
        // A test that leaves early through an ASSERT has not joined yet, and destroying a joinable
        // thread would end the whole program.
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

TEST_F(FakeServer, JunkBetweenFramesIsSkippedAndMessagesArriveInOrder) {
    const json script = json::array({
        {{"expect", "initialize"}},
        {{"raw", "fake server 1.0 ready\nlog: starting\n\n"}},
        {{"raw", "Content-Length: 5x\r\n\r\n"}},
        {{"send_split",
          {{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"message", "caf\u00e9"}}}}},
         {"at", 7}},
        {{"raw", "content-length: 2\nContent-Type: x\n\n[]"}},
        {{"raw",
          "Content-Length: 48\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":\"t1\",\"method\":\"x/unknown\"}"
          "Content-Length: "
          "71\r\n\r\n{\"jsonrpc\":\"2.0\",\"method\":\"$/progress\",\"params\":{\"token\":3,\"value\":{}}}"}},
        {{"send", lsp::notification_message("$/progress", {{"token", "3"}, {"value", {{"kind", "begin"}}}})}},
        {{"stderr", "Fehler: \u00fcberlauf\n"}, {"times", 5000}},
        {{"reply", {{"capabilities", {{"hoverProvider", true}}}}}},
    });
    auto child = start(script);
    ASSERT_GT(child.pid(), 0);
    // Standard error has to be drained while the replies are read. The 5000 lines of 17 bytes make
    // 85,000 bytes, more than a pipe usually holds, and the script writes them before its reply,
    // so an unread pipe would block the child.
    StderrReader errors(child.errors_fd());
    send(child, lsp::request_message(1, "initialize", json::object()));
    // No more requests follow, so the server sees the end of its input.
    child.close_input();

    auto reader = base::FrameReader::over_fd(child.output_fd());
    std::vector<std::string> seen;
    while (true) {
        auto got = base::read_framed_message(reader);
        ASSERT_TRUE(got) << got.error().message;
        // A result without a message is the orderly end of the stream, unlike the failure checked
        // above.
        if (!*got) break;
        auto message = lsp::classify_server_message(std::move(**got));
        if (auto* n = std::get_if<lsp::ServerNotification>(&message))
            seen.push_back("notification " + n->method);
        if (auto* r = std::get_if<lsp::ServerRequest>(&message)) seen.push_back("request " + r->id.dump());
        if (auto* r = std::get_if<lsp::ServerReply>(&message))
            seen.push_back("reply " + std::to_string(r->id));
        if (std::holds_alternative<lsp::IgnoredMessage>(message)) seen.push_back("ignored");
    }
    // The banner and the header with length 5x leave no entry. The body [] is framed properly but
    // is no message object, hence "ignored". The request id is dumped as JSON, which keeps the
    // quotes around t1, and the reply written last arrives last.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"notification window/logMessage", "ignored", "request \"t1\"",
                                        "notification $/progress", "notification $/progress", "reply 1"}));
    // The counters belong to the reader thread until it ends; after the join they can be read
    // without a lock.
    errors.thread.join();
    EXPECT_EQ(errors.lines, 5000u);
    EXPECT_EQ(errors.tail.lines().size(), base::StderrTail::MAX_LINES);
    // The byte 0xFC is not valid UTF-8 on its own and comes out as the replacement character.
    EXPECT_EQ(errors.tail.newest(), "Fehler: \uFFFDberlauf");
}

TEST_F(FakeServer, AbsurdLengthsAndHeaderLinesEndTheReader) {
    // A length of 2^64 - 1, a header line of 1 MiB (1 << 20 bytes) before its colon, and a body of
    // length 0. All three must give a failure rather than a huge allocation or an endless read.
    const std::vector<json> scripts = {
        json::array({{{"raw", "Content-Length: 18446744073709551615\r\n\r\n{}"}}}),
        json::array({{{"raw_repeat", "X"}, {"times", 1 << 20}}, {{"raw", ": 1\r\n\r\n"}}}),
        json::array({{{"raw", "Content-Length: 0\r\n\r\n"}}, {{"send", json::object()}}}),
    };
    for (const json& script : scripts) {
        auto child = start(script);
        ASSERT_GT(child.pid(), 0);
        child.close_input();
        auto reader = base::FrameReader::over_fd(child.output_fd());
        auto got = reader.read_message();
        EXPECT_FALSE(got) << script.dump().substr(0, 80);
    }
}

TEST_F(FakeServer, AServerThatDiesMidBodyEndsWithAFailure) {
    // The header promises 100 bytes but 11 are written before the child is killed.
    auto child =
        start(json::array({{{"raw", "Content-Length: 100\r\n\r\n{\"partial\":"}}, {{"kill", true}}}));
    ASSERT_GT(child.pid(), 0);
    auto reader = base::FrameReader::over_fd(child.output_fd());
    auto got = reader.read_message();
    ASSERT_FALSE(got);
    // A stream cut off inside a body must not look like the orderly end that the first test loops
    // to.
    EXPECT_EQ(got.error().kind, base::ErrorKind::InvalidData);
}
