#pragma once
// One launch of one program under one debug adapter: from spawning the
// adapter through initialize, the wait for "initialized", the breakpoints
// and the launch, to what the adapter reports afterwards (stops, output,
// exit) and what the user asks (resume, step, pause, stop, the stack, the
// variables, an evaluation). Everything runs on the main thread as chains
// of replies; nothing blocks.

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debug/client.h"
#include "debug/launch_settings.h"
#include "debug/records.h"

namespace tessarin::debug {

class DebugSession;

// What a session needs of the window that started it; the session holds it
// weakly, so a window that went away hears nothing more.
class DebugWindow {
public:
    virtual ~DebugWindow() = default;
    virtual void on_session_event(DebugSession& session, const SessionEvent& event) = 0;
    virtual void show_status_message(const std::string& text) = 0;
};

// The session's waits; tests shorten them.
struct SessionTiming {
    // For "initialized" after the initialize answer.
    std::chrono::milliseconds initialized_wait{300};
    // For "initialized" after the launch request, when it did not come.
    std::chrono::milliseconds launch_wait{20'000};
    // For the answer to "disconnect".
    std::chrono::milliseconds disconnect_wait{2'000};
    // After "terminated", before the adapter is stopped.
    std::chrono::milliseconds terminated_delay{300};
    // Between SIGTERM to the adapter's group and SIGKILL.
    std::chrono::milliseconds kill_grace{2'000};
    // For an adapter that dials back to connect (Delve), a hang guard: it
    // dials at once, before it builds anything.
    std::chrono::milliseconds connect_wait{30'000};
};

struct SessionSetup {
    std::shared_ptr<DapClientRegistry> registry;
    // The adapter's whole environment; none inherits the program's.
    std::optional<std::vector<std::string>> environment;
    SessionTiming timing;
    std::size_t max_queued_bytes = MAX_QUEUED_BYTES;
};

// Breakpoint lines (from 1) by file, in ascending order of path.
using BreakpointTable = std::map<std::filesystem::path, std::vector<uint32_t>>;

class DebugSession : public std::enable_shared_from_this<DebugSession> {
public:
    DebugSession(Adapter adapter, std::shared_ptr<DapClient> client, SessionTiming timing);
    DebugSession(const DebugSession&) = delete;
    DebugSession& operator=(const DebugSession&) = delete;
    // Signals the adapter's group unless it exited, releases the client
    // (its replies fail), and wakes the waits for "initialized".
    ~DebugSession();

    const Adapter& adapter() const { return adapter_; }
    DapClient& client() { return *client_; }
    const DebugState& state() const { return state_; }
    bool ended() const { return std::holds_alternative<Ended>(state_); }
    const std::vector<StackFrame>& frames() const { return frames_; }
    bool supports_configuration_done() const { return supports_configuration_done_; }
    bool initialized() const { return initialized_; }
    const SessionTiming& timing() const { return timing_; }

    // Replaces the state and tells `event_callback`, on every call.
    void set_state(DebugState state);
    // Counts the program's moves: each stop, and each time it runs again or
    // ends. What is asked about a stop applies only while it is the last.
    uint64_t moves() const { return moves_; }
    void count_move() { ++moves_; }

    // Bound to the window weakly by start_debug_session.
    std::function<void(DebugSession& session, const SessionEvent& event)> event_callback;

    // For the session's own steps (the functions below).
    void set_frames(std::vector<StackFrame> frames) { frames_ = std::move(frames); }
    void set_supports_configuration_done(bool on) { supports_configuration_done_ = on; }
    // Sets `initialized` and wakes every wait for it.
    void mark_initialized();
    void add_initialized_waiter(std::function<void()> wake) {
        initialized_waiters_.push_back(std::move(wake));
    }
    void emit(const SessionEvent& event);

    // Requests of a stop asked for ahead of the window, by a key naming the
    // request and its argument ("scopes 3", "variables 7"). `ask` sends the
    // request once; every `take` of the key gets its reply, at once when it
    // came (on the next turn of the main loop), else when it comes. A step,
    // a continue or the end forget them: references hold for one stop only.
    void ask_ahead(const std::string& key, std::function<void(std::function<void(DapReply)>)> send);
    // False when the key was not asked for ahead; `done` is then not called.
    bool take_ahead(const std::string& key, std::function<void(DapReply)> done);
    void forget_ahead() { ahead_.clear(); }

private:
    struct Ahead {
        std::optional<DapReply> reply;
        std::vector<std::function<void(DapReply)>> waiting;
    };
    std::map<std::string, std::shared_ptr<Ahead>> ahead_;
    Adapter adapter_;
    std::shared_ptr<DapClient> client_;
    DebugState state_ = Starting{};
    std::vector<StackFrame> frames_;
    std::vector<std::function<void()>> initialized_waiters_;
    bool supports_configuration_done_ = false;
    bool initialized_ = false;
    uint64_t moves_ = 0;
    SessionTiming timing_;
};

using StartResult = tl::expected<std::shared_ptr<DebugSession>, std::string>;

// What a start that was stopped gives `done`.
inline constexpr std::string_view START_STOPPED = "the start was stopped";

// A start under way, for stopping it: the adapter is asked to disconnect
// (with the bounded wait), then its group is ended, and `done` gets
// START_STOPPED. Nothing once the start is over.
class DebugStart {
public:
    DebugStart() = default;
    explicit DebugStart(std::function<void()> stop) : stop_(std::move(stop)) {}
    void stop() {
        if (auto stop = std::move(stop_)) stop();
    }

private:
    std::function<void()> stop_;
};

// Starts the adapter in `folder`, initializes it, sends the breakpoints and
// launches the program; `done` gets the session, or the message to show:
// "{} could not be started: {}", the adapter's own error (with its last
// standard-error line when that adds something) or "{} did not get ready to
// debug". While "initialized" is awaited after the launch, a launch that
// fails or an adapter that exits ends the start at once with its error.
DebugStart start_debug_session(const Adapter& adapter, const Launch& launch,
                               const std::filesystem::path& folder, const BreakpointTable& breakpoints,
                               std::weak_ptr<DebugWindow> window, SessionSetup setup,
                               std::function<void(StartResult)> done);

// Whether "initialized" was seen, at once when it was, else when it comes
// or `timeout` passes.
void wait_for_initialized(const std::shared_ptr<DebugSession>& session, std::chrono::milliseconds timeout,
                          std::function<void(bool)> done);
// setBreakpoints per file in path order, setExceptionBreakpoints, and
// configurationDone when the adapter supports it; each answer awaited,
// failures ignored.
void configure_debug_session(const std::shared_ptr<DebugSession>& session, const BreakpointTable& breakpoints,
                             std::function<void()> done);
void send_breakpoints(const std::shared_ptr<DebugSession>& session, const std::filesystem::path& path,
                      const std::vector<uint32_t>& lines, std::function<void()> done);
// "disconnect" (terminating the program) with a bounded wait for its
// answer, then the adapter's group ended; the state becomes Ended.
void stop_debug_session(const std::shared_ptr<DebugSession>& session, std::function<void()> done);

// The client's event and exit handlers.
void on_adapter_event(const std::weak_ptr<DebugSession>& session, const std::string& name,
                      const nlohmann::json& body);
void on_adapter_exit(const std::weak_ptr<DebugSession>& session);

// Loads the stack of a stop, then sets the state Paused, unless the
// program moved on (ran, ended or stopped again) before the stack came.
void load_stack_trace(const std::shared_ptr<DebugSession>& session, int64_t thread_id, std::string reason,
                      std::optional<std::string> description, std::function<void()> done);
// "continue", "next", "in", "out" (while paused), "pause" (while running),
// anything else stops the session. A refusal shows "The debugger refused:
// {}" in the window.
void run_debug_command(const std::shared_ptr<DebugSession>& session, const std::string& command,
                       std::weak_ptr<DebugWindow> window, std::function<void()> done = {});
// The scopes of a frame; none when the adapter refused.
void load_scopes(const std::shared_ptr<DebugSession>& session, int64_t frame_id,
                 std::function<void(std::optional<std::vector<DebugVariable>>)> done);
// Whether a scope row opens at once (locals and arguments).
bool expands_at_once(const DebugVariable& scope);
// Which children of a row to ask for: "indexed" or "named" ones, and for
// indexed ones a page of `count` from `start`.
struct VariablesFilter {
    std::string filter;
    std::optional<int64_t> start;
    std::optional<int64_t> count;
};
// The children of a variables row (all, or those the filter names); none
// when the adapter refused.
void load_variables(const std::shared_ptr<DebugSession>& session, int64_t variables_reference,
                    std::function<void(std::optional<std::vector<DebugVariable>>)> done,
                    std::optional<VariablesFilter> filter = std::nullopt);
// What the console gets for an evaluation ("{}\n" of the result or the
// error), or none.
void evaluate_expression(const std::shared_ptr<DebugSession>& session, const std::string& expression,
                         std::optional<int64_t> frame_id,
                         std::function<void(std::optional<std::string>)> done);

}  // namespace tessarin::debug
