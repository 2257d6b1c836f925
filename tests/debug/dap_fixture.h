#pragma once
// Test support for the debugger: the scripted fake adapter of
// tests/fixtures, what it logged, and a window that records what a session
// tells it.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "debug/session.h"
#include "support/home.h"
#include "support/peer_log.h"

namespace tessarin::test {

struct RecordingWindow : debug::DebugWindow {
    std::vector<debug::SessionEvent> events;
    std::vector<std::string> status;
    std::string console;
    void on_session_event(debug::DebugSession&, const debug::SessionEvent& event) override {
        events.push_back(event);
        if (auto* output = std::get_if<debug::OutputEvent>(&event)) console += output->text;
    }
    void show_status_message(const std::string& text) override { status.push_back(text); }

    std::vector<debug::DebugState> states() const {
        std::vector<debug::DebugState> out;
        for (const auto& event : events)
            if (auto* changed = std::get_if<debug::StateChanged>(&event)) out.push_back(changed->state);
        return out;
    }
};

class FakeAdapterTest : public HomeTest {
protected:
    void SetUp() override { std::filesystem::create_directories(home_.work()); }

    // The fake adapter's command on `script`.
    debug::Adapter fake(const nlohmann::json& script, debug::AdapterKind kind = debug::AdapterKind::Gdb) {
        const auto path = home_.work() / ("script" + std::to_string(++scripts_) + ".json");
        std::ofstream(path) << script.dump();
        return debug::Adapter{
            {PYTHON, std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_dap_adapter.py", path.string(),
             log_path().string()},
            kind};
    }
    std::filesystem::path log_path() const { return home_.work() / "adapter.log"; }

    // What the adapter read, in order.
    std::vector<nlohmann::json> received() const { return logged_messages(log_path()); }
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& message : received())
            if (message.value("type", "") == "request") out.push_back(message.value("command", ""));
        return out;
    }
    nlohmann::json request(const std::string& command) const {
        for (const auto& message : received())
            if (message.value("command", "") == command && message.value("type", "") == "request")
                return message;
        return nullptr;
    }

    debug::SessionSetup setup() {
        debug::SessionSetup s;
        s.registry = registry_;
        if (real_timing_) {
            // The program's wait for getting ready after the launch, long
            // enough for a loaded machine, where debugpy takes many seconds.
            s.timing.launch_wait = HANG_GUARD;
            return s;
        }
        s.timing.initialized_wait = std::chrono::milliseconds(300);
        s.timing.launch_wait = std::chrono::milliseconds(1500);
        s.timing.disconnect_wait = std::chrono::milliseconds(500);
        s.timing.terminated_delay = std::chrono::milliseconds(50);
        s.timing.kill_grace = std::chrono::milliseconds(500);
        return s;
    }

    // Starts a session and waits for its result.
    debug::StartResult start(const debug::Adapter& adapter, const debug::Launch& launch = {},
                             const debug::BreakpointTable& breakpoints = {}) {
        std::optional<debug::StartResult> result;
        debug::start_debug_session(adapter, launch, home_.work(), breakpoints, window_, setup(),
                                   [&](debug::StartResult r) { result = std::move(r); });
        EXPECT_TRUE(run_until([&] { return result.has_value(); }));
        return result ? std::move(*result) : debug::StartResult(tl::unexpected(std::string("no result")));
    }

    std::shared_ptr<debug::DapClientRegistry> registry_ = std::make_shared<debug::DapClientRegistry>();
    std::shared_ptr<RecordingWindow> window_ = std::make_shared<RecordingWindow>();
    int scripts_ = 0;
    // Real adapters get the real waits but for getting ready: debugpy sends
    // "initialized" only about a second after the launch.
    bool real_timing_ = false;
};

// Replies of the fake adapter's usual opening.
inline nlohmann::json opening(bool initialized_early = true, bool configuration_done = true) {
    auto steps = nlohmann::json::array();
    steps.push_back({{"expect", "initialize"}});
    steps.push_back({{"reply", {{"supportsConfigurationDoneRequest", configuration_done}}}});
    if (initialized_early) steps.push_back({{"event", "initialized"}});
    return steps;
}

}  // namespace tessarin::test
