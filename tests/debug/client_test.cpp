// The adapter client against the scripted fake adapter: numbering shared
// with refusals, replies that do not fit, the adapter's end with requests
// pending, a standard error that is not UTF-8, and bursts of events held
// within the queue's bound.

#include "debug/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "base/main_loop.h"
#include "debug/dap_fixture.h"
#include "support/child.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

class DapClientTest : public test::FakeAdapterTest {
protected:
    std::shared_ptr<debug::DapClient> client(const json& script,
                                             std::size_t max_queued = debug::MAX_QUEUED_BYTES) {
        debug::DapStartOptions options;
        options.registry = registry_;
        options.max_queued_bytes = max_queued;
        auto started = debug::DapClient::start(fake(script).command, home_.work(), std::move(options));
        EXPECT_TRUE(started) << (started ? "" : started.error().message);
        return started ? *started : nullptr;
    }
    // Sends a request and waits for its reply.
    debug::DapReply ask(debug::DapClient& c, const std::string& command) {
        std::optional<debug::DapReply> reply;
        c.send_request(command, json::object(), [&](debug::DapReply r) { reply = std::move(r); });
        EXPECT_TRUE(test::run_until([&] { return reply.has_value(); }));
        return reply ? *reply : tl::unexpected(std::string("no reply"));
    }
};

}  // namespace

TEST_F(DapClientTest, ReverseRequestsAreRefusedWithTheNextNumber) {
    auto c = client(json::array({{{"send", {{"seq", 7}, {"type", "request"}, {"command", "runInTerminal"}}}},
                                 {{"expect", "first"}},
                                 {{"reply", nullptr}},
                                 {{"answer_rest", true}}}));
    ASSERT_TRUE(c);
    EXPECT_EQ(ask(*c, "first"), debug::DapReply(json()));
    EXPECT_EQ(ask(*c, "second"), debug::DapReply(json()));
    const auto log = received();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["seq"], 1);
    EXPECT_EQ(log[1], json::parse(R"({"seq":2,"type":"response","request_seq":7,"command":"runInTerminal",
                                      "success":false,"message":"Tessarin does not support this request"})"));
    EXPECT_EQ(log[2]["seq"], 3);
    EXPECT_EQ(c->next_seq(), 4);
}

TEST_F(DapClientTest, RepliesThatDoNotFitChangeNothing) {
    auto c = client(json::array({{{"expect", "initialize"}},
                                 {{"respond", {{"request_seq", "1"}, {"success", true}}}},
                                 {{"respond", {{"request_seq", 1.0}, {"success", true}}}},
                                 {{"respond", {{"request_seq", 99}, {"success", true}}}},
                                 {{"send", json::array({1, 2})}},
                                 {{"send", {{"type", 3}}}},
                                 {{"respond", {{"success", "true"}, {"body", {{"x", 1}}}}}}}));
    ASSERT_TRUE(c);
    EXPECT_EQ(ask(*c, "initialize"), debug::DapReply(tl::unexpected(std::string("the debugger refused"))));
    EXPECT_EQ(c->pending(), 0u);
}

TEST_F(DapClientTest, AHugeVariablesReplyIsCutWhereItIsReadAndSaysHowManyMore) {
    const size_t more = 5000;
    auto c = client(json::array(
        {{{"expect", "variables"}},
         {{"variables_reply", debug::MAX_VARIABLE_ROWS + more}},
         {{"expect", "variables"}},
         {{"reply",
           {{"variables", json::array({{{"name", "a"}, {"value", "1"}}})}, {debug::PASSED_OVER_MEMBER, 99}}}},
         {{"answer_rest", true}}}));
    ASSERT_TRUE(c);
    const debug::DapReply reply = ask(*c, "variables");
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->contains("variables"));
    EXPECT_EQ((*reply)["variables"].size(), debug::MAX_VARIABLE_ROWS)
        << "no more rows than are shown are built, handed over or kept";
    const auto rows = debug::read_variables(*reply);
    ASSERT_EQ(rows.size(), debug::MAX_VARIABLE_ROWS + 1);
    EXPECT_EQ(rows[debug::MAX_VARIABLE_ROWS - 1].value, std::to_string(debug::MAX_VARIABLE_ROWS - 1));
    EXPECT_EQ(rows.back().value, std::to_string(more) + " more not shown");

    const debug::DapReply small = ask(*c, "variables");
    ASSERT_TRUE(small);
    EXPECT_EQ(debug::read_variables(*small), (std::vector<debug::DebugVariable>{{"a", "1", std::nullopt, 0}}))
        << "only the client says how many rows were passed over";
}

TEST_F(DapClientTest, AnAdapterThatEndsFailsWhatIsPendingThenCallsTheExitHandlerOnce) {
    auto c = client(json::array({{{"expect", "a"}}, {{"expect", "b"}}, {{"exit", 0}}}));
    ASSERT_TRUE(c);
    int exits = 0;
    std::vector<debug::DapReply> replies;
    c->exit_handler = [&] {
        ++exits;
        EXPECT_EQ(replies.size(), 2u);
    };
    for (const char* command : {"a", "b"})
        c->send_request(command, std::nullopt, [&](debug::DapReply r) { replies.push_back(std::move(r)); });
    ASSERT_TRUE(test::run_until([&] { return exits == 1 && c->exited(); }));
    const debug::DapReply stopped = tl::unexpected(std::string("the debugger has stopped"));
    EXPECT_EQ(replies, (std::vector<debug::DapReply>{stopped, stopped}));
    EXPECT_EQ(ask(*c, "c"), stopped);
    EXPECT_EQ(commands(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c->next_seq(), 4);
    test::drain_main_context();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(base::live_children(), 0u);
}

TEST_F(DapClientTest, StandardErrorIsReadToItsEndWhateverItsBytes) {
    // Two megabytes after a line that is not UTF-8: a reader that stopped
    // there would leave the adapter blocked on a full pipe.
    auto c = client(json::array({{{"stderr", "\u00ff\u00fe bad\n"}},
                                 {{"stderr_flood", 20000}},
                                 {{"stderr", "last words\n\n"}},
                                 {{"expect", "initialize"}},
                                 {{"respond", {{"success", false}, {"message", "initialize failed"}}}}}));
    ASSERT_TRUE(c);
    auto reply = ask(*c, "initialize");
    ASSERT_FALSE(reply);
    ASSERT_TRUE(test::run_until(
        [&] { return c->stderr_tail().lines().size() == 20 && c->stderr_tail().lines().back().empty(); }));
    EXPECT_EQ(c->start_failure_text(reply.error()), "initialize failed (last words)");
    EXPECT_EQ(c->start_failure_text("initialize failed: last words"), "initialize failed: last words");
    EXPECT_TRUE(test::run_until([&] { return c->exited(); }));
}

TEST_F(DapClientTest, BurstsArriveInOrderWithinTheQueueBound) {
    constexpr int COUNT = 5000;
    constexpr std::size_t LIMIT = 4096;
    auto c = client(json::array({{{"burst", COUNT}}, {{"answer_rest", true}}}), LIMIT);
    ASSERT_TRUE(c);
    std::vector<std::string> outputs;
    std::size_t most_queued = 0;
    c->event_handler = [&](const std::string& name, const json& body) {
        EXPECT_EQ(name, "output");
        outputs.push_back(body.value("output", ""));
        most_queued = std::max(most_queued, c->queued_bytes());
    };
    ASSERT_TRUE(test::run_until([&] { return outputs.size() == COUNT; }));
    for (int i = 0; i < COUNT; i += 997) EXPECT_EQ(outputs[i], "line " + std::to_string(i) + "\n");
    // The reader waits at the bound. A message is charged the bytes read
    // for it, a whole 8 KiB read at most for small ones, so the queue runs
    // past the bound by one such charge at most; without the bound it
    // would hold the whole half megabyte.
    EXPECT_LE(most_queued, LIMIT + 8192 + 200);
}

TEST_F(DapClientTest, AFloodOfEventsLetsTheWindowBeDrawnBeforeItEnds) {
    constexpr std::size_t COUNT = 20000;
    auto c = client(json::array({{{"burst", COUNT}}, {{"answer_rest", true}}}));
    ASSERT_TRUE(c);
    std::size_t outputs = 0;
    // A source at the priority of drawing, queued when the flood begins.
    std::optional<std::size_t> drawn_after;
    c->event_handler = [&](const std::string&, const json&) {
        if (++outputs == 1) base::queue_on_main([&] { drawn_after = outputs; }, G_PRIORITY_HIGH_IDLE + 20);
    };
    // The flood is large on purpose, so the bound only stops a hang: a
    // sanitizer build on a loaded machine takes well over the usual ten
    // seconds to parse it all.
    ASSERT_TRUE(test::run_until([&] { return outputs == COUNT; }));
    ASSERT_TRUE(drawn_after);
    EXPECT_LT(*drawn_after, COUNT);
}

TEST_F(DapClientTest, AReplyAndTheEventAfterItAreHandledBeforeDrawing) {
    // A step's answer, then its stop a moment later (a read of its own), both
    // waiting when the main loop turns: the stop leads to the next request,
    // which must not wait for a frame to be drawn.
    auto c = client(json::array({{{"expect", "next"}},
                                 {{"reply", nullptr}},
                                 {{"sleep", 0.05}},
                                 {{"event", "stopped"}, {"body", {{"threadId", 1}}}},
                                 {{"answer_rest", true}}}));
    ASSERT_TRUE(c);
    auto priority_now = [] {
        GSource* source = g_main_current_source();
        return source ? g_source_get_priority(source) : G_PRIORITY_DEFAULT;
    };
    std::optional<int> reply_priority, event_priority;
    c->send_request("next", json::object(), [&](debug::DapReply) { reply_priority = priority_now(); });
    c->event_handler = [&](const std::string&, const json&) { event_priority = priority_now(); };
    // Both are read before the main loop takes either.
    const auto give_up = std::chrono::steady_clock::now() + test::HANG_GUARD;
    std::size_t first = 0;
    while ((first = c->queued_bytes()) == 0 && std::chrono::steady_clock::now() < give_up) g_thread_yield();
    while (c->queued_bytes() == first && std::chrono::steady_clock::now() < give_up) g_thread_yield();
    ASSERT_GT(c->queued_bytes(), first);
    ASSERT_TRUE(test::run_until([&] { return event_priority.has_value(); }));
    // Ahead of drawing, which GDK does at G_PRIORITY_HIGH_IDLE + 20.
    ASSERT_TRUE(reply_priority);
    EXPECT_LT(*reply_priority, G_PRIORITY_HIGH_IDLE + 20);
    EXPECT_LT(*event_priority, G_PRIORITY_HIGH_IDLE + 20);
}

TEST_F(DapClientTest, ReleasingTheClientEndsTheAdapterAndFailsItsReplies) {
    auto c = client(json::array({{{"expect", "a"}}}));
    ASSERT_TRUE(c);
    ASSERT_TRUE(test::run_until([&] { return true; }));
    std::optional<debug::DapReply> reply;
    c->send_request("a", std::nullopt, [&](debug::DapReply r) { reply = std::move(r); });
    const uint64_t id = c->id();
    EXPECT_EQ(registry_->find(id), c);
    c.reset();
    EXPECT_EQ(registry_->find(id), nullptr);
    EXPECT_FALSE(reply);
    ASSERT_TRUE(test::run_until([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, debug::DapReply(tl::unexpected(std::string("the debugger has stopped"))));
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

TEST_F(DapClientTest, AnAdapterThatIgnoresSigtermIsKilledAfterTheGrace) {
    auto c = client(json::array(
        {{{"ignore_term", true}}, {{"expect", "ready"}}, {{"reply", nullptr}}, {{"hang", true}}}));
    ASSERT_TRUE(c);
    ask(*c, "ready");
    const pid_t pid = c->pid();
    c.reset();
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(pid) && base::live_children() == 0; }));
}

// An adapter whose output cannot be read on is never heard again: the
// session must not wait for it. One that only sent a frame it cannot use
// is still heard after it.
TEST_F(DapClientTest, AnUnreadableOutputEndsTheAdapterAndABadFrameCostsOnlyItself) {
    auto c = client(json::array({{{"expect", "first"}},
                                 {{"raw", "Content-Length: 3\r\n\r\n{x}"}},
                                 {{"reply", {{"n", 1}}}},
                                 {{"expect", "second"}},
                                 {{"close_output", true}}}));
    ASSERT_TRUE(c);
    EXPECT_EQ(ask(*c, "first"), debug::DapReply(json{{"n", 1}}));
    int exits = 0;
    c->exit_handler = [&] { ++exits; };
    const pid_t pid = c->pid();
    EXPECT_EQ(ask(*c, "second"), debug::DapReply(tl::unexpected(std::string("the debugger has stopped"))));
    ASSERT_TRUE(test::run_until([&] { return exits == 1 && c->exited(); }));
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(pid) && base::live_children() == 0; }));
}
