// The client against the scripted fake server of tests/fixtures: the
// handshake and what is held back until it ends, reuse, the server's
// requests, replies and their ids, notifications, a server that dies, a
// reply that never comes, and the end of the program.

#include "lsp/client.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/protocol.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "support/peer_log.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The path is built from the source directory given at build time, so the tests find the script
// whatever directory they are run from.
const std::string FAKE_SERVER = std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_lsp_server.py";

// Where a reply ends up once it comes.
using Outcome = std::shared_ptr<std::optional<lsp::ReplyOutcome>>;

// The callback and the caller share one optional. It is empty while the request waits, and then
// holds either a result or an error. The callback owns its share, so a reply that comes after the
// test has dropped its own copy still has somewhere to go.
Outcome watch(const lsp::Reply& reply) {
    auto outcome = std::make_shared<std::optional<lsp::ReplyOutcome>>();
    lsp::await_response(reply, [outcome](lsp::ReplyOutcome value) { *outcome = std::move(value); });
    return outcome;
}

// There are two layers to look through: whether a reply has come at all, and whether it is an
// error. A waiting request and a successful one both give "(no error)", so a match with an error
// text also proves that the reply has come.
std::string error_of(const Outcome& outcome) {
    return *outcome && !**outcome ? (*outcome)->error() : "(no error)";
}

// A process that has ended but has not been waited for keeps its entry in /proc. True therefore
// means that it has ended and has also been reaped.
bool process_gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    return !in;
}

// One script step both waits for initialize and answers it. With no argument the server offers no
// capabilities, which is enough for tests that only need the client to run.
json init_reply(json capabilities = json::object()) {
    return json{{"expect", "initialize"}, {"reply", {{"capabilities", std::move(capabilities)}}}};
}

// Each test writes a script, starts a client on it and then reads back the log of what the server
// received. The launches, their logs and the numbers in their file names go together, so a test
// may run several servers at once.
class ClientTest : public test::HomeTest {
protected:
    void TearDown() override {
        // The list lets go of its clients first. The registry is then used to end what still runs,
        // with five seconds as the limit, so no server outlives its test.
        clients_.clear();
        lsp::shutdown_all_clients(*registry_, 5s);
    }

    fs::path root() {
        // This does nothing when the directory is there already, so root() can be called as often
        // as needed and gives the same path each time.
        fs::create_directories(home_.work() / "root");
        return home_.work() / "root";
    }

    // A launch of the fake server on `script`; what it reads goes to a log
    // of its own.
    lsp::ServerLaunch fake(const json& script, std::string name = "fake") {
        // The count goes up before it is used: the first launch gets script1.json and server1.log,
        // the second script2.json and server2.log.
        const auto n = std::to_string(++servers_);
        const fs::path script_path = home_.work() / ("script" + n + ".json");
        test::write_file(script_path, script.dump());
        // Logs are kept in the order of the calls to fake(), so server n has its log at index n -
        // 1. received() relies on this.
        logs_.push_back(home_.work() / ("server" + n + ".log"));
        return lsp::ServerLaunch{
            std::move(name), {test::PYTHON, FAKE_SERVER, script_path, logs_.back()}, "c", {}};
    }

    // A failed start is recorded as a test failure here, but the test runs on with a null pointer.
    // Callers must therefore assert the result before they use it.
    std::shared_ptr<lsp::LspClient> start(const lsp::ServerLaunch& launch, lsp::ClientHooks hooks = {}) {
        auto client = lsp::LspClient::start(clients_, launch, root(), {"9.9", std::move(hooks), registry_});
        EXPECT_TRUE(client) << (client ? "" : client.error().message);
        return client ? *client : nullptr;
    }

    // The messages the last (or given) server read, in order.
    std::vector<json> received(size_t server = 0) {
        // Servers are counted from 1, as 0 stands for the last one launched: received(1) reads
        // logs_[0]. A number past the last launch makes at() throw.
        return test::logged_messages(logs_.at(server ? server - 1 : logs_.size() - 1));
    }

    std::vector<std::string> methods_received(size_t server = 0) {
        std::vector<std::string> out;
        // A message without a method is the client's answer to a request of the server, and is
        // shown as "(answer)" so that the order stays visible.
        for (const auto& message : received(server)) out.push_back(message.value("method", "(answer)"));
        return out;
    }

    bool running(const std::shared_ptr<lsp::LspClient>& client) {
        // The wait is for any state other than Starting, not for Running itself. A failed
        // initialize thus gives false as soon as it is seen instead of using up the whole wait.
        return test::run_until([&] { return client->state() != lsp::ClientState::Starting; }) &&
               client->state() == lsp::ClientState::Running;
    }

    // Clients started by a test share this registry, which is how TearDown reaches servers whose
    // client is no longer in the list. Being declared before clients_, it is also destroyed after
    // it.
    std::shared_ptr<lsp::ClientRegistry> registry_ = std::make_shared<lsp::ClientRegistry>();
    lsp::LspClients clients_;
    std::vector<fs::path> logs_;
    int servers_ = 0;
};

TEST_F(ClientTest, InitializeComesFirstAndWhatIsSentWhileStartingFollowsInitializedInOrder) {
    // The server answers "a" with 42 once it has read it. The notification "b" has no step in the
    // script, yet it is still logged.
    auto client = start(fake(
        json::array({init_reply({{"hoverProvider", json::object()}}), {{"expect", "a"}}, {{"reply", 42}}})));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->state(), lsp::ClientState::Starting);
    // Both messages are handed over while initialize is unanswered. The log checked below shows
    // that they were held back, and that they then left in the order of these calls.
    auto a = watch(client->request("a", {{"x", 1}}, std::nullopt));
    client->notify("b", nullptr);

    ASSERT_TRUE(test::run_until([&] { return a->has_value(); }));
    ASSERT_TRUE(**a);
    EXPECT_EQ(***a, 42);
    EXPECT_EQ(client->state(), lsp::ClientState::Running);
    EXPECT_TRUE(client->capabilities().hover);
    EXPECT_FALSE(client->capabilities().definition);

    client->shutdown();
    EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
    // The server writes its log in its own time, so the test waits for the sixth message before it
    // compares the order.
    ASSERT_TRUE(test::run_until([&] { return methods_received().size() == 6; }));
    EXPECT_EQ(methods_received(),
              (std::vector<std::string>{"initialize", "initialized", "a", "b", "shutdown", "exit"}));
    const auto messages = received();
    // Ids are counted from 1 and only requests take one: initialize has 1, "a" has 2, the
    // notifications "initialized" and "b" have none, and shutdown has 3.
    EXPECT_EQ(messages[0]["id"], 1);
    EXPECT_EQ(messages[0]["params"]["rootUri"], lsp::path_to_uri(root()));
    EXPECT_EQ(messages[0]["params"]["clientInfo"]["version"], "9.9");
    EXPECT_EQ(messages[1]["params"], json::object());
    EXPECT_EQ(messages[2], json({{"id", 2}, {"jsonrpc", "2.0"}, {"method", "a"}, {"params", {{"x", 1}}}}));
    EXPECT_EQ(messages[3], json({{"jsonrpc", "2.0"}, {"method", "b"}, {"params", nullptr}}));
    EXPECT_EQ(messages[4], json({{"id", 3}, {"jsonrpc", "2.0"}, {"method", "shutdown"}}))
        << "shutdown uses an id";
    EXPECT_EQ(messages[5], json({{"jsonrpc", "2.0"}, {"method", "exit"}}));

    // The server exits on "exit"; its end is seen once it is gone.
    const pid_t pid = client->process_group();
    EXPECT_TRUE(test::run_until([&] { return process_gone(pid); }));
    // A request made after the end is answered with "is not running". One that was already waiting
    // when the server ended gets "stopped" instead, as other tests here show.
    auto late = watch(client->request("c", nullptr, 1s));
    ASSERT_TRUE(test::run_until([&] { return late->has_value(); }));
    EXPECT_EQ(error_of(late), "fake is not running");
}

TEST_F(ClientTest, OneServerPerCommandAndRootWhileItRuns) {
    // One launch is used for several starts below. Its command, with the same script and log
    // paths, is what makes the starts comparable.
    const auto launch = fake(json::array({init_reply()}));
    auto first = start(launch);
    ASSERT_TRUE(first);

    // Starting still, and the root spelled with a trailing separator.
    auto again = lsp::LspClient::start(clients_, launch, root().string() + "/", {"", {}, registry_});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, first);
    EXPECT_EQ(clients_.size(), 1u);

    // Only the arguments differ from the first launch, which shows that the whole command counts
    // for reuse and not just the program.
    auto other_args = launch;
    other_args.command.push_back("extra");
    auto second = start(other_args);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->id(), first->id() + 1);

    // A failed start uses up its id.
    auto missing = lsp::LspClient::start(clients_, {"ghost", {"/nonexistent/ghost-server"}, "c", {}}, root(),
                                         {"", {}, registry_});
    EXPECT_FALSE(missing);
    fs::create_directories(home_.work() / "elsewhere");
    auto third = lsp::LspClient::start(clients_, launch, home_.work() / "elsewhere", {"", {}, registry_});
    ASSERT_TRUE(third);
    // The ids run first, second, ghost, third. With 1 for the first, the second has 2, the failed
    // start used 3 and the third has 4, which is two more than the second.
    EXPECT_EQ((*third)->id(), second->id() + 2);
    // The failed start left no entry: the list holds first, second and third.
    EXPECT_EQ(clients_.size(), 3u);

    // A stopped client is never reused: a new server starts and the
    // stopped one leaves the list.
    first->shutdown();
    auto fresh = start(launch);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, first);
    // One client left the list and one joined it, so the size is still 3. The next check tells
    // this apart from a list that merely kept the old client.
    EXPECT_EQ(clients_.size(), 3u);
    EXPECT_EQ(std::count(clients_.begin(), clients_.end(), first), 0);
}

TEST_F(ClientTest, ServerRequestsAreAnsweredAtOnceEvenBeforeInitializeIsAnswered) {
    bool edit_applied = false;
    lsp::ClientHooks hooks;
    // The hook notes whether it was given the inner "edit" object and not the whole params. The
    // default result it returns reaches the server as "applied": true.
    hooks.on_apply_edit = [&](lsp::LspClient&, const json& edit) -> lsp::EditApplied {
        edit_applied = edit == json({{"changes", json::object()}});
        return {};
    };
    auto client = start(
        fake(json::array({
            {{"send", {{"jsonrpc", "2.0"}, {"id", "tok"}, {"method", "window/workDoneProgress/create"}}}},
            {{"send", {{"jsonrpc", "2.0"}, {"id", 5}, {"method", "made/up"}}}},
            {{"send",
              {{"jsonrpc", "2.0"},
               {"id", 6},
               {"method", "workspace/applyEdit"},
               {"params", {{"edit", {{"changes", json::object()}}}}}}}},
            {{"expect", "initialize"}},
        })),
        hooks);
    ASSERT_TRUE(client);
    // Four messages are expected: initialize and one answer to each of the three server requests.
    ASSERT_TRUE(test::run_until([&] { return received().size() == 4; }));
    // The script reads initialize but never replies to it, so the client is still starting when
    // the answers have gone out. Server requests are thus not held back with the client's own
    // messages.
    EXPECT_EQ(client->state(), lsp::ClientState::Starting);
    const auto messages = received();
    // The id goes back just as it came, a string here and a number in the next two answers.
    EXPECT_EQ(messages[1], json({{"id", "tok"}, {"jsonrpc", "2.0"}, {"result", nullptr}}));
    EXPECT_EQ(messages[2], json({{"error", {{"code", -32601}, {"message", "made/up is not supported"}}},
                                 {"id", 5},
                                 {"jsonrpc", "2.0"}}));
    EXPECT_EQ(messages[3], json({{"id", 6}, {"jsonrpc", "2.0"}, {"result", {{"applied", true}}}}));
    EXPECT_TRUE(edit_applied);
}

TEST_F(ClientTest, RepliesCompleteTheRequestOfTheirIntegerIdAndAnErrorWins) {
    // Initialize takes id 1, so r1, r2 and r3 have 2, 3 and 4. The script waits for r3 before it
    // replies, so that the three requests are waiting by then. Id 2 gets both a result and an
    // error, id 3 a null error, and the text "4" comes before the number 4.
    auto client = start(fake(json::array({
        init_reply(),
        {{"expect", "r3"}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 2}, {"result", 1}, {"error", {{"message", "boom"}}}}}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 3}, {"error", nullptr}}}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", "4"}, {"result", "text id"}}}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 4}}}},
    })));
    ASSERT_TRUE(client);
    auto r1 = watch(client->request("r1", nullptr, std::nullopt));
    auto r2 = watch(client->request("r2", nullptr, std::nullopt));
    auto r3 = watch(client->request("r3", nullptr, std::nullopt));
    ASSERT_TRUE(test::run_until([&] { return r3->has_value(); }));
    EXPECT_EQ(error_of(r1), "boom");
    // A null error is still an error because the key is present. As it carries no message, a
    // general text stands in.
    EXPECT_EQ(error_of(r2), "request failed");
    ASSERT_TRUE(**r3);
    EXPECT_EQ(***r3, nullptr) << "a reply without a result gives null, and a text id completes nothing";
}

TEST_F(ClientTest, NotificationsProgressAndLogLinesGoWhereTheyBelong) {
    // The server's log messages and its standard error are written at debug level, so the capture
    // has to be set to let that level through.
    test::LogCapture log("tessarin::lsp::client=debug");
    std::vector<std::string> notifications;
    int state_changes = 0;
    lsp::ClientHooks hooks;
    hooks.on_notification = [&](lsp::LspClient&, const lsp::ServerNotification& notification) {
        notifications.push_back(notification.method);
    };
    hooks.on_client_state_changed = [&](lsp::LspClient&) { ++state_changes; };
    // The token is passed as JSON because its type matters: 3 and "3" are two different tokens.
    auto progress = [](json token, json value) {
        return json{{"send",
                     {{"jsonrpc", "2.0"},
                      {"method", "$/progress"},
                      {"params", {{"token", token}, {"value", value}}}}}};
    };
    auto client = start(
        fake(json::array({
            {{"stderr", "warming up\n"}},
            init_reply(),
            progress(3, {{"kind", "begin"}, {"title", "Indexing"}}),
            progress("3", {{"kind", "report"}, {"message", "half"}, {"percentage", 50}}),
            progress("gone", {{"kind", "end"}}),
            {{"send",
              {{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"message", "hello"}}}}}},
            {{"send",
              {{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", json::object()}}}},
        })),
        hooks);
    ASSERT_TRUE(client);
    // The diagnostics are the script's last step. Once they arrive, the progress and log messages
    // sent before them on the same stream have been dealt with.
    ASSERT_TRUE(test::run_until([&] { return !notifications.empty(); }));
    EXPECT_EQ(notifications, std::vector<std::string>{"textDocument/publishDiagnostics"});
    // The three changes are the end of Starting, the "begin" for 3 and the "report" for "3". The
    // "end" for "gone" matches no entry.
    EXPECT_EQ(state_changes, 3) << "initialize and each progress notification that changes the list: an "
                                   "unknown token's end is dropped where it is read";
    // Tokens are kept as JSON text, so the string one has its quotes and the two cannot be
    // confused. A "report" without a "begin" still makes an entry, with an empty title.
    EXPECT_EQ(client->progress(), (std::vector<lsp::ProgressEntry>{{std::nullopt, "3", "Indexing", ""},
                                                                   {50, "\"3\"", "", "half"}}));
    const auto lines = log.messages(spdlog::level::debug, "tessarin::lsp::client");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "fake: hello"), lines.end());
    // Standard error comes through a pipe of its own, with no fixed order against the messages, so
    // this line needs a wait where "hello" did not.
    EXPECT_TRUE(test::run_until([&] {
        const auto now = log.messages(spdlog::level::debug, "tessarin::lsp::client");
        return std::find(now.begin(), now.end(), "fake: warming up") != now.end();
    })) << "the server's standard error is in the debug log";
}

TEST_F(ClientTest, AServerThatDiesEndsEveryWaitingRequestWithStopped) {
    std::vector<size_t> answered_at_change;
    std::vector<Outcome> replies;
    lsp::ClientHooks hooks;
    // At each change the hook counts the replies that have come by then. The last count shows
    // whether the requests were completed before the stop was announced.
    hooks.on_client_state_changed = [&](lsp::LspClient&) {
        answered_at_change.push_back(
            std::count_if(replies.begin(), replies.end(), [](auto& r) { return r->has_value(); }));
    };
    auto client = start(fake(json::array({
                            init_reply(),
                            {{"send",
                              {{"jsonrpc", "2.0"},
                               {"method", "$/progress"},
                               {"params", {{"token", 1}, {"value", {{"kind", "begin"}}}}}}}},
                            {{"expect", "c"}},
                            {{"kill", true}},
                        })),
                        hooks);
    ASSERT_TRUE(client);
    // The limit of 60 seconds is far longer than the test should take, so the replies come from
    // the server's death and not from the limit. The kill waits for "c", the last of the three.
    for (const char* method : {"a", "b", "c"})
        replies.push_back(watch(client->request(method, nullptr, 60s)));
    ASSERT_TRUE(test::run_until([&] { return client->state() == lsp::ClientState::Stopped; }));
    for (const auto& reply : replies) EXPECT_EQ(error_of(reply), "fake stopped");
    EXPECT_TRUE(client->progress().empty());
    ASSERT_FALSE(answered_at_change.empty());
    EXPECT_EQ(answered_at_change.back(), 3u) << "the status hears of the end after the replies";
    // No wait is needed here: when the server itself dies, the client turns to Stopped after the
    // process has been reaped.
    EXPECT_TRUE(process_gone(client->process_group()));
}

TEST_F(ClientTest, AFrameThatCannotBeReadIsSkippedLoggedAndCountedAndReadingGoesOn) {
    test::LogCapture log;
    // The banner has 70000 characters against a limit of 65536, and the newline after it ends the
    // line. The first body is two quotes and one byte, hence 3. The second is two quotes and the
    // six characters of the escape, hence 8.
    auto client = start(fake(json::array({
        // A banner longer than any header line, printed before the first
        // reply: the initialize reply after it must still be read.
        {{"raw_repeat", "x"}, {"times", 70000}},
        {{"raw", "\n"}},
        init_reply(),
        {{"expect", "a"}},
        // A body that is not UTF-8, then one with a lone surrogate escape.
        {{"raw", "Content-Length: 3\r\n\r\n\"\u00ff\""}},
        {{"raw", "Content-Length: 8\r\n\r\n\"\\ud83d\""}},
        {{"reply", 42}},
    })));
    ASSERT_TRUE(client);
    ASSERT_TRUE(running(client)) << "the long line before the initialize reply is passed over";
    auto a = watch(client->request("a", nullptr, std::nullopt));
    ASSERT_TRUE(test::run_until([&] { return a->has_value(); }));
    ASSERT_TRUE(**a) << error_of(a);
    EXPECT_EQ(***a, 42);
    // One for the banner and one for each of the two bad bodies. That "a" was answered with 42
    // shows that reading found the next frame after each of them.
    EXPECT_EQ(client->skipped_messages(), 3u);
    EXPECT_EQ(client->state(), lsp::ClientState::Running);
    const auto warnings = log.messages(spdlog::level::warn, "tessarin::lsp::client");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "fake: a message was skipped: a header line is longer than 65536 bytes");
    EXPECT_TRUE(warnings[1].starts_with("fake: a message was skipped: a message of 3 bytes is not usable"))
        << warnings[1];
}

TEST_F(ClientTest, AStreamThatCannotBeReadOnStopsTheServerWithTheReason) {
    // The announced length is far past the limit of 268435456 bytes, which is 256 MiB. Unlike a
    // bad body of a known, acceptable size, it cannot be read past, so the client gives up on the
    // stream.
    auto client = start(fake(json::array({
        init_reply(),
        {{"expect", "a"}},
        // Past this no frame can be found; the server itself runs on.
        {{"raw", "Content-Length: 99999999999\r\n\r\n{}"}},
    })));
    ASSERT_TRUE(client);
    auto a = watch(client->request("a", nullptr, std::nullopt));
    ASSERT_TRUE(test::run_until([&] { return client->state() == lsp::ClientState::Stopped; }));
    EXPECT_EQ(client->stop_reason(), "a message of 99999999999 bytes is larger than 268435456 bytes");
    ASSERT_TRUE(test::run_until([&] { return a->has_value(); }));
    // The waiting request gets the same general text as for any stop. The precise cause is found
    // in stop_reason().
    EXPECT_EQ(error_of(a), "fake stopped");
    const pid_t pid = client->process_group();
    // The client turns to Stopped before the process has gone, as the server is still running when
    // the stream is given up. The end of the process must be waited for.
    EXPECT_TRUE(test::run_until([&] { return process_gone(pid); })) << "the server is told to go";
}

TEST_F(ClientTest, AServerThatClosesItsOutputButRunsOnIsStoppedWithTheReason) {
    auto client = start(fake(json::array({init_reply(), {{"expect", "a"}}, {{"close_output", true}}})));
    ASSERT_TRUE(client);
    ASSERT_TRUE(running(client));
    const pid_t pid = client->process_group();
    // The script closes its output once it has read this request, so the request is certain to be
    // waiting when the stream ends.
    auto a = watch(client->request("a", nullptr, std::nullopt));
    ASSERT_TRUE(test::run_until([&] { return client->state() == lsp::ClientState::Stopped; }))
        << "nothing it might still send can arrive";
    EXPECT_EQ(client->stop_reason(), "it closed its output but kept running");
    ASSERT_TRUE(test::run_until([&] { return a->has_value(); }));
    EXPECT_EQ(error_of(a), "fake stopped");
    EXPECT_TRUE(test::run_until([&] { return process_gone(pid); })) << "its group is ended";
}

TEST_F(ClientTest, ProgressOfTokensPastTheLiveOnesNeverReachesTheMainThread) {
    const auto progress = [](const std::string& token, const char* kind) {
        return json{{"send",
                     {{"jsonrpc", "2.0"},
                      {"method", "$/progress"},
                      {"params", {{"token", token}, {"value", {{"kind", kind}, {"title", token}}}}}}}};
    };
    // The server waits for "go" before it sends any progress. The count of changes can thus be
    // read first, with the change to Running already in it.
    json script = json::array({init_reply(), {{"expect", "go"}}});
    // None of these thousand tokens ends here, so the places fill up with the first ones. The test
    // needs MAX_PROGRESS_ENTRIES to be no more than 1000.
    for (int i = 0; i < 1000; ++i) script.push_back(progress("t" + std::to_string(i), "begin"));
    // An end frees a place, which the next new token takes.
    script.push_back(progress("t0", "end"));
    script.push_back(progress("t2000", "begin"));
    script.push_back(progress("t2001", "begin"));
    // As the last message it marks the point where the progress before it has been read.
    script.push_back({{"send", {{"jsonrpc", "2.0"}, {"method", "done"}}}});
    size_t changes = 0;
    bool done = false;
    lsp::ClientHooks hooks;
    hooks.on_client_state_changed = [&](lsp::LspClient&) { ++changes; };
    hooks.on_notification = [&](lsp::LspClient&, const lsp::ServerNotification& n) {
        done = n.method == "done";
    };
    auto client = start(fake(script), hooks);
    ASSERT_TRUE(client);
    ASSERT_TRUE(running(client));
    const size_t before = changes;
    client->notify("go", nullptr);
    ASSERT_TRUE(test::run_until([&] { return done; }));
    // The first MAX_PROGRESS_ENTRIES begins make one change each, and the end of t0 and the begin
    // of t2000 make the other two. The remaining begins, t2001 among them, must add nothing.
    EXPECT_LE(changes - before, lsp::MAX_PROGRESS_ENTRIES + 2)
        << "only progress the client keeps is handed to the main thread";
    const auto& live = client->progress();
    ASSERT_EQ(live.size(), lsp::MAX_PROGRESS_ENTRIES);
    // t0 has ended, so t1 is now the oldest. The freed place went to t2000, which joined at the
    // end, and t2001 found none left.
    EXPECT_EQ(live.front().token, "\"t1\"");
    EXPECT_EQ(live.back().token, "\"t2000\"");
}

TEST_F(ClientTest, AServerThatStopsReadingIsStoppedOnceItsUnreadMessagesPassTheBound) {
    const auto launch = fake(json::array({init_reply(), {{"expect", "first"}}, {{"stall", true}}}));
    lsp::LspClients clients;
    // The client is started directly because start() has no way to pass the bound on unread
    // messages, set here to 1 MiB.
    auto started = lsp::LspClient::start(clients, launch, root(), {"9.9", {}, registry_, size_t(1) << 20});
    ASSERT_TRUE(started);
    auto client = *started;
    ASSERT_TRUE(running(client));
    auto waiting = watch(client->request("first", nullptr, std::nullopt));
    const std::string text(100'000, 'x');
    // The pipe holds some; the rest waits in the editor up to the bound.
    for (int i = 0; i < 200 && client->state() == lsp::ClientState::Running; ++i)
        client->notify("textDocument/didChange", {{"text", text}});
    EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
    EXPECT_EQ(client->stop_reason(), "it left more than 1 MiB of messages unread");
    // There is no wait between the loop and these checks: the stop and the answer to the waiting
    // request are complete once the loop has ended.
    ASSERT_TRUE(waiting->has_value());
    EXPECT_EQ(error_of(waiting), "fake stopped");
}

TEST_F(ClientTest, ARequestPastItsLimitDoesNotAnswerAndItsLateReplyIsIgnored) {
    std::vector<std::string> notifications;
    lsp::ClientHooks hooks;
    hooks.on_notification = [&](lsp::LspClient&, const lsp::ServerNotification& notification) {
        notifications.push_back(notification.method);
    };
    auto client = start(fake(json::array({
                            init_reply(),
                            {{"expect", "go"}},
                            {{"send", {{"jsonrpc", "2.0"}, {"id", 2}, {"result", "late"}}}},
                            {{"send", {{"jsonrpc", "2.0"}, {"method", "after"}}}},
                        })),
                        hooks);
    ASSERT_TRUE(client);
    // This request has id 2, the id that the script's late reply names. The server sends that
    // reply after "go", which the test holds back until the limit has passed.
    auto slow = watch(client->request("slow", nullptr, 20ms));
    ASSERT_TRUE(test::run_until([&] { return slow->has_value(); }));
    EXPECT_EQ(error_of(slow), "fake did not answer");
    auto waiting = watch(client->request("waiting", nullptr, std::nullopt));
    client->notify("go", nullptr);
    // "after" is sent behind the late reply, so once it is seen the late reply has been read too
    // and the checks below mean something.
    ASSERT_TRUE(test::run_until([&] { return !notifications.empty(); }));
    EXPECT_EQ(error_of(slow), "fake did not answer");
    EXPECT_FALSE(waiting->has_value()) << "the late reply completes no other request";
    EXPECT_EQ(client->state(), lsp::ClientState::Running);
}

TEST_F(ClientTest, AFailedInitializeStopsTheServerAndSendsNothingHeldBack) {
    struct Case {
        json script;
        std::string warning;
    };
    // The two ways to fail are an error reply, whose message goes into the warning, and an exit
    // with no reply at all, where the general text for a stop takes its place.
    const Case cases[] = {
        {json::array({{{"expect", "initialize"}}, {{"reply_error", {{"code", -1}, {"message", "nope"}}}}}),
         "fake did not initialize: nope"},
        {json::array({{{"expect", "initialize"}}, {{"exit", 3}}}), "fake did not initialize: fake stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        test::LogCapture log;
        auto client = start(fake(c.script));
        ASSERT_TRUE(client);
        auto held = watch(client->request("held", nullptr, std::nullopt));
        client->notify("held/too", nullptr);
        ASSERT_TRUE(test::run_until([&] { return held->has_value(); }));
        EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
        EXPECT_EQ(error_of(held), "fake stopped");
        EXPECT_EQ(log.messages(spdlog::level::warn, "tessarin::lsp::client"),
                  std::vector<std::string>{c.warning});
        // Neither the held request nor the notification was ever written. Each round launches its
        // own server, so the log read here is that of this round.
        EXPECT_EQ(methods_received(), std::vector<std::string>{"initialize"});
    }
}

// A client shut down while starting stays down when the server's reply to
// initialize comes in the half second before its group is signalled.
TEST_F(ClientTest, AnInitializeReplyAfterShutdownRevivesNothing) {
    int state_changes = 0;
    lsp::ClientHooks hooks;
    hooks.on_client_state_changed = [&](lsp::LspClient&) { ++state_changes; };
    // The reply offers hover on purpose: had it been taken after the shutdown, the capability
    // checked below would be set.
    auto client = start(fake(json::array({init_reply({{"hoverProvider", true}})})), hooks);
    ASSERT_TRUE(client);
    client->notify("held", nullptr);
    client->shutdown();
    // Its end comes from the SIGTERM: nothing asked it to exit.
    ASSERT_TRUE(test::run_until([&] { return state_changes > 0; }));
    EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
    EXPECT_FALSE(client->capabilities().hover);
    // A slow start may see the signal before it reads anything.
    for (const auto& method : methods_received()) EXPECT_EQ(method, "initialize");
}

TEST_F(ClientTest, AReleasedClientLeavesItsRequestsWithNoAnswerAndItsServerEnds) {
    auto client = start(fake(json::array({{{"expect", "initialize"}}})));
    ASSERT_TRUE(client);
    auto waiting = watch(client->request("x", nullptr, std::nullopt));
    // The id must be taken now, as there is no client left to ask once both references are gone.
    const pid_t pid = client->process_group();
    // The list and the local pointer are the two owners the test knows of, and both must let go.
    // That the request then ends shows that the registry does not keep the client alive.
    clients_.clear();
    client.reset();
    ASSERT_TRUE(test::run_until([&] { return waiting->has_value(); }));
    EXPECT_EQ(error_of(waiting), "no answer");
    EXPECT_TRUE(test::run_until([&] { return process_gone(pid); }));
}

TEST_F(ClientTest, StandardErrorIsReadToTheEndAndItsLast20LinesKept) {
    std::string numbered;
    for (int i = 1; i <= 21; ++i) numbered += "line " + std::to_string(i) + "\n";
    // Far more Latin-1 than a pipe holds: a reader that stopped at it would
    // leave the server blocked before it answers.
    auto client = start(fake(json::array({
        {{"stderr", "caf\u00e9 au lait\n"}, {"times", 50000}},
        {{"stderr", numbered}},
        init_reply(),
    })));
    ASSERT_TRUE(client);
    ASSERT_TRUE(running(client));
    // The reply to initialize and standard error travel through separate pipes, so Running does
    // not mean that the last line has been read.
    ASSERT_TRUE(test::run_until([&] {
        const auto lines = client->stderr_tail().lines();
        return !lines.empty() && lines.back() == "line 21";
    }));
    const auto lines = client->stderr_tail().lines();
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front(), "line 2");
}

TEST_F(ClientTest, AtTheEndOfTheProgramServersAreAskedToExitAndWaitedFor) {
    auto a = start(fake(json::array({init_reply()}), "a"));
    auto b = start(fake(json::array({init_reply()}), "b"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(running(a) && running(b));
    lsp::shutdown_all_clients(*registry_, 10s);
    EXPECT_EQ(a->state(), lsp::ClientState::Stopped);
    // Both processes are checked without a wait, since the call returns only after they have ended
    // or its ten seconds are over.
    EXPECT_TRUE(process_gone(a->process_group()));
    EXPECT_TRUE(process_gone(b->process_group()));
    // The first server's log ends with "exit", so it was asked to leave through the protocol and
    // not merely signalled.
    EXPECT_EQ(methods_received(1).back(), "exit");
}

TEST(ServerEnvironment, PathKeepsOnlyAbsoluteEntries) {
    struct Case {
        const char* entry;
        const char* kept;
    };
    // An empty entry, as between two colons, means the current directory and is dropped like "."
    // and "bin". A variable left with nothing stays as "PATH=". MYPATH is untouched because the
    // whole name must match, and the trailing slash of /opt/x/ is kept.
    const Case cases[] = {
        {"PATH=/usr/bin:.:bin::/opt/x/", "PATH=/usr/bin:/opt/x/"},
        {"PATH=node_modules/.bin", "PATH="},
        {"PATH=", "PATH="},
        {"MYPATH=.:bin", "MYPATH=.:bin"},
        {"HOME=/home/u", "HOME=/home/u"},
    };
    for (const auto& c : cases) {
        // The null pointer marks the end of the list, as in the environment of a process.
        const char* environment[] = {c.entry, nullptr};
        EXPECT_EQ(lsp::server_environment(environment), std::vector<std::string>{c.kept}) << c.entry;
    }
}

}  // namespace
