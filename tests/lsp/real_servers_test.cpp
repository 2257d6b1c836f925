// The client against the real servers the program is used with, each
// started in a temporary folder: the handshake and its capabilities,
// requests made while starting, shutdown, and a server killed under a
// waiting request.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "lsp/client.h"
#include "support/home.h"
#include "support/programs.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The name does more than label the row: it is the test's suffix and the start of the error text
// expected after a kill.
struct Server {
    const char* name;
    std::vector<std::string> command;
    std::vector<std::string> signature_triggers;  // empty: not checked
};

class RealServer : public test::HomeTest, public ::testing::WithParamInterface<Server> {
protected:
    // Debian's servers, the ones the set-up installs, not another build of
    // them earlier on this machine's PATH.
    void SetUp() override { test::use_only_programs(home_.work() / "bin", {"clangd", "pylsp"}); }
    // The fixture gives up its own clients first and then shuts down what the registry still
    // knows, with five seconds as the limit, so servers are dealt with even when a test stopped at
    // a failed assertion.
    void TearDown() override {
        clients_.clear();
        lsp::shutdown_all_clients(*registry_, 5s);
    }

    // Returns null after recording a failure, so callers must assert on the result before using
    // it. Both source files are written for either server, and the language is "c" for both, since
    // the tests ask about the workspace and open no document.
    std::shared_ptr<lsp::LspClient> start() {
        const fs::path root = home_.work() / "project";
        test::write_file(root / "main.c", "int main(void) { return 0; }\n");
        test::write_file(root / "main.py", "print('hello')\n");
        lsp::ClientHooks hooks;
        // The hook holds a bare pointer to the fixture and so must not be called after the fixture
        // is gone.
        hooks.on_client_state_changed = [this](lsp::LspClient&) { ++state_changes_; };
        const Server& server = GetParam();
        auto client = lsp::LspClient::start(clients_, {server.name, server.command, "c", {}}, root,
                                            {"0.0.1", std::move(hooks), registry_});
        EXPECT_TRUE(client) << (client ? "" : client.error().message);
        return client ? *client : nullptr;
    }

    std::shared_ptr<lsp::ClientRegistry> registry_ = std::make_shared<lsp::ClientRegistry>();
    lsp::LspClients clients_;
    int state_changes_ = 0;
};

using Outcome = std::shared_ptr<std::optional<lsp::ReplyOutcome>>;

// The callback shares ownership of the slot, so it can still write there after the test has
// returned. There are two layers to read: the optional is empty until an answer comes, and the
// outcome inside it is then a result or an error.
Outcome watch(const lsp::Reply& reply) {
    auto outcome = std::make_shared<std::optional<lsp::ReplyOutcome>>();
    lsp::await_response(reply, [outcome](lsp::ReplyOutcome value) { *outcome = std::move(value); });
    return outcome;
}

// A process that has exited but was not waited for keeps its /proc entry on Linux, so this is true
// only once it has also been reaped.
bool process_gone(pid_t pid) {
    return !std::ifstream("/proc/" + std::to_string(pid) + "/status");
}

TEST_P(RealServer, AnswersInitializeAndARequestMadeWhileStartingThenShutsDown) {
    auto client = start();
    ASSERT_TRUE(client);
    const std::string name = GetParam().name;
    // Sent straight after the start, without waiting for the handshake; the answer is checked
    // further down, once the server runs.
    auto symbols = watch(client->request("workspace/symbol", {{"query", "main"}}, test::HANG_GUARD));
    // Waits for the end of Starting and not for Running, so a failed start ends the wait at once
    // and shows up in the next assertion.
    ASSERT_TRUE(test::run_until([&] { return client->state() != lsp::ClientState::Starting; }));
    ASSERT_EQ(client->state(), lsp::ClientState::Running);

    const auto caps = client->capabilities();
    EXPECT_EQ(caps.position_encoding, lsp::PositionEncoding::Utf16);
    EXPECT_TRUE(caps.completion);
    EXPECT_TRUE(caps.hover);
    EXPECT_TRUE(caps.definition);
    if (!GetParam().signature_triggers.empty()) {
        EXPECT_EQ(caps.signature_trigger_characters, GetParam().signature_triggers);
    }

    // A reply, or the server's own error for a method it lacks: either way
    // an answer, not one of the client's.
    ASSERT_TRUE(test::run_until([&] { return symbols->has_value(); }));
    // The first star opens the shared slot and the second the optional, so this asks whether the
    // outcome is an error.
    if (!**symbols) {
        for (const char* own : {" stopped", " did not answer", " is not running", "no answer"})
            EXPECT_EQ((*symbols)->error().find(own), std::string::npos) << (*symbols)->error();
    }

    // A process group's id is the pid of its leader, which is why it can be looked up in /proc
    // afterwards.
    const pid_t pid = client->process_group();
    // The start has already moved the counter, so the wait below compares with this value and not
    // with zero.
    const int changes = state_changes_;
    client->shutdown();
    EXPECT_TRUE(test::run_until([&] { return state_changes_ > changes; })) << "the end of its output";
    EXPECT_TRUE(process_gone(pid));
}

TEST_P(RealServer, AKilledServerEndsItsWaitingRequestWithStopped) {
    auto client = start();
    ASSERT_TRUE(client);
    ASSERT_TRUE(test::run_until([&] { return client->state() != lsp::ClientState::Starting; }));
    ASSERT_EQ(client->state(), lsp::ClientState::Running);
    // The signal goes to the whole group, so child processes of the server die too. It is sent
    // before the request, which has no timeout: the stop has to end the wait, not a deadline.
    ASSERT_EQ(::killpg(client->process_group(), SIGKILL), 0);
    auto waiting = watch(client->request("workspace/symbol", {{"query", "x"}}, std::nullopt));
    ASSERT_TRUE(test::run_until([&] { return waiting->has_value(); }));
    ASSERT_FALSE(**waiting);
    EXPECT_EQ((*waiting)->error(), std::string(GetParam().name) + " stopped");
    EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
}

// The last argument names each instance after its server. GoogleTest allows only letters, digits
// and underscores there, so a new server's name must keep to them.
INSTANTIATE_TEST_SUITE_P(Servers, RealServer,
                         ::testing::Values(Server{"clangd", {"clangd"}, {}},
                                           Server{"pylsp", {"pylsp"}, {"(", ",", "="}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
