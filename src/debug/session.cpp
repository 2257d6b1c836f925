/*
 * Drives one debugging session as a chain of asynchronous requests on a DapClient, whose replies
 * and events come back as callbacks. start_debug_session sends "initialize", and a StartTask then
 * follows one of two orders: configure and launch when "initialized" comes early, or launch, wait
 * and configure when it comes late. Later events move the session's state, and a stop is announced
 * only once its stack has arrived. A count of moves shows whether that stack is still current, and
 * requests sent ahead at a stop are shared with the window's own loads. Waits that may never be
 * answered are raced against a timer. Pending requests mostly hold the session strongly, while the
 * client's handlers hold it weakly.
 */
#include "debug/session.h"

#include <fmt/format.h>

#include <utility>

#include "base/main_loop.h"
#include "base/text.h"

namespace tessarin::debug {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A negative duration becomes 0, since the cast to an unsigned type would turn it into a very long
// wait.
guint milliseconds(std::chrono::milliseconds ms) {
    return static_cast<guint>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
}

// Runs the steps one after the other, each handed the continuation that
// starts the next; `done` after the last.
using Step = std::function<void(std::function<void()> next)>;
// Each continuation holds the shared list, so the steps outlive the caller. A step must call
// `next` exactly once: without it `done` never runs, and a second call would run the rest again.
// An empty list goes straight to `done`.
void run_steps(std::shared_ptr<std::vector<Step>> steps, std::size_t at, std::function<void()> done) {
    if (at >= steps->size()) {
        if (done) done();
        return;
    }
    (*steps)[at](
        [steps, at, done = std::move(done)]() mutable { run_steps(steps, at + 1, std::move(done)); });
}

// One wait that either of two things may end; the first one counts.
struct Race {
    // Set before anything else is done at the finish, so the loser of the race returns without
    // effect.
    bool over = false;
    base::Timeout timer;
};

}  // namespace

DebugSession::DebugSession(Adapter adapter, std::shared_ptr<DapClient> client, SessionTiming timing)
    : adapter_(std::move(adapter)), client_(std::move(client)), timing_(timing) {}

// The handlers are cleared before the client is released, so nothing that happens during the
// release can come back through them.
DebugSession::~DebugSession() {
    if (client_) {
        // Releasing the client signals the adapter's group unless it exited.
        client_->event_handler = nullptr;
        client_->exit_handler = nullptr;
        client_.reset();
    }
    // Anyone still waiting for "initialized" is woken from the main loop, after this destructor is
    // done. By then their weak pointer is empty, so wait_for_initialized reports false at once and
    // need not run to its timeout.
    auto waiters = std::move(initialized_waiters_);
    for (auto& wake : waiters) base::queue_on_main(std::move(wake));
    event_callback = nullptr;
}

// Each state but Paused makes what was known about the last stop worthless, so early requests are
// dropped and the move count goes up, which turns away a stack still on its way. Paused must not
// do this: load_stack_trace has counted that stop already and has just sent requests ahead for it.
void DebugSession::set_state(DebugState state) {
    if (!std::holds_alternative<Paused>(state)) {
        forget_ahead();
        count_move();
    }
    // Stored before the event goes out, so a callback that asks the session sees the new state.
    state_ = std::move(state);
    emit(StateChanged{state_});
}

// Sends a request before anyone has asked for its answer and keeps the reply under `key`. At most
// one request per key is out or stored at a time. `send` is called at once and is not kept.
void DebugSession::ask_ahead(const std::string& key,
                             std::function<void(std::function<void(DapReply)>)> send) {
    if (ahead_.contains(key)) return;
    auto ahead = std::make_shared<Ahead>();
    // Entered before sending, so the map holds the owning reference by the time a reply can come.
    ahead_[key] = ahead;
    // Held weakly: a step forgets the request, and its late reply with it.
    send([weak = std::weak_ptr<Ahead>(ahead)](DapReply reply) {
        auto held = weak.lock();
        if (!held) return;
        held->reply = reply;
        // The list is moved out and the reply stored first, because a callback may ask for the
        // same key again. It then finds the reply and does not grow the list being walked.
        auto waiting = std::move(held->waiting);
        held->waiting.clear();
        for (auto& done : waiting) done(reply);
    });
}

// True means `done` has been taken and is served by the early request; false means nothing was
// asked under this key and the caller must send its own. The entry stays after use, so a second
// load at the same stop gets the same reply.
bool DebugSession::take_ahead(const std::string& key, std::function<void(DapReply)> done) {
    auto it = ahead_.find(key);
    if (it == ahead_.end()) return false;
    if (!it->second->reply) {
        it->second->waiting.push_back(std::move(done));
        return true;
    }
    // As a reply comes: never inside the caller.
    base::queue_on_main(
        [reply = *it->second->reply, done = std::move(done)]() mutable { done(std::move(reply)); });
    return true;
}

void DebugSession::emit(const SessionEvent& event) {
    // A copy, so the callback may replace the session's own.
    if (auto callback = event_callback) callback(*this, event);
}

// The flag goes up before the waiters run, because they read it to tell success from a timeout.
// Moving the list out lets a waiter add another without disturbing the loop, and a repeated event
// finds nobody to wake.
void DebugSession::mark_initialized() {
    initialized_ = true;
    auto waiters = std::move(initialized_waiters_);
    initialized_waiters_.clear();
    for (auto& wake : waiters) wake();
}

// Calls `done` before returning when the session is already initialized. Otherwise it is called
// later with true, or with false when time runs out or the session is gone.
void wait_for_initialized(const std::shared_ptr<DebugSession>& session, std::chrono::milliseconds timeout,
                          std::function<void(bool)> done) {
    if (session->initialized()) {
        done(true);
        return;
    }
    auto race = std::make_shared<Race>();
    // Owns the race and through it the timer. The session's waiter list keeps this alive, while
    // the timer gets only a weak pointer, since a strong one would form a cycle. After a timeout
    // the waiter stays in the list, but `over` makes its later wake-up do nothing, so a second
    // wait on the same session is not disturbed.
    auto finish = std::make_shared<std::function<void()>>(
        [race, weak = std::weak_ptr<DebugSession>(session), done = std::move(done)]() {
            if (race->over) return;
            race->over = true;
            race->timer.stop();
            auto held = weak.lock();
            done(held && held->initialized());
        });
    session->add_initialized_waiter([finish]() { (*finish)(); });
    race->timer.start(milliseconds(timeout), [weak_finish = std::weak_ptr<std::function<void()>>(finish)]() {
        if (auto f = weak_finish.lock()) (*f)();
    });
}

void send_breakpoints(const std::shared_ptr<DebugSession>& session, const fs::path& path,
                      const std::vector<uint32_t>& lines, std::function<void()> done) {
    json breakpoints = json::array();
    for (uint32_t line : lines) breakpoints.push_back({{"line", line}});
    json arguments{
        {"source", {{"name", file_name_text(path)}, {"path", base::make_valid_utf8(path.native())}}},
        {"breakpoints", std::move(breakpoints)},
        {"lines", lines}};
    session->client().send_request("setBreakpoints", std::move(arguments),
                                   [done = std::move(done)](DapReply) {
                                       if (done) done();
                                   });
}

// Sends breakpoints file by file, each request after the reply to the one before. Every step
// copies its path and lines, so the table may change or go away meanwhile. Failed replies also
// lead on, so a bad breakpoint does not hold up the start.
void configure_debug_session(const std::shared_ptr<DebugSession>& session, const BreakpointTable& breakpoints,
                             std::function<void()> done) {
    auto steps = std::make_shared<std::vector<Step>>();
    for (const auto& entry : breakpoints)
        steps->push_back([session, path = entry.first, lines = entry.second](std::function<void()> next) {
            send_breakpoints(session, path, lines, std::move(next));
        });
    // An empty filter list asks for no stops on exceptions by filter.
    steps->push_back([session](std::function<void()> next) {
        session->client().send_request("setExceptionBreakpoints", json{{"filters", json::array()}},
                                       [next = std::move(next)](DapReply) { next(); });
    });
    // Must stay last, as it tells the adapter that configuration is over. It is sent only to
    // adapters that announced support for it.
    if (session->supports_configuration_done()) {
        steps->push_back([session](std::function<void()> next) {
            session->client().send_request("configurationDone", std::nullopt,
                                           [next = std::move(next)](DapReply) { next(); });
        });
    }
    run_steps(std::move(steps), 0, std::move(done));
}

// Asks the adapter to end the program and itself, then terminates it if it is still there. `done`
// runs before this returns when the adapter has already exited, and otherwise after its reply or
// the wait.
void stop_debug_session(const std::shared_ptr<DebugSession>& session, std::function<void()> done) {
    // An Ended state already set is left alone, since it may carry the exit code from an "exited"
    // event.
    auto last = [session, done = std::move(done)]() {
        if (!session->ended()) session->set_state(Ended{});
        if (done) done();
    };
    if (session->client().exited()) {
        last();
        return;
    }
    auto race = std::make_shared<Race>();
    auto after = std::make_shared<std::function<void()>>([race, session, last = std::move(last)]() {
        if (race->over) return;
        race->over = true;
        race->timer.stop();
        // Reached after a reply as well as after a timeout: answering "disconnect" does not prove
        // that the adapter process is gone.
        if (!session->client().exited() && session->client().pid() > 0) session->client().terminate();
        last();
    });
    session->client().send_request("disconnect", json{{"terminateDebuggee", true}},
                                   [after](DapReply) { (*after)(); });
    // Held weakly because the closure owns the race that owns this timer; the pending request
    // keeps the closure alive.
    race->timer.start(milliseconds(session->timing().disconnect_wait),
                      [weak = std::weak_ptr<std::function<void()>>(after)]() {
                          if (auto f = weak.lock()) (*f)();
                      });
}

namespace {

// The state of one start while it runs.
struct StartTask : std::enable_shared_from_this<StartTask> {
    // Given to the caller on success and released on failure, so it is null once `over` is set.
    // Callbacks must check `over` before they use it.
    std::shared_ptr<DebugSession> session;
    // Called at most once, because both endings set `over` first and then move it out.
    std::function<void(StartResult)> done;
    json launch_arguments;
    bool over = false;
    // Set once the configuration after a late "initialized" is sent and the
    // launch answer is all that is missing.
    bool awaiting_launch = false;
    // Set once the wait after the launch ran out: the adapter is being
    // stopped, and whatever it answers now is not the start's result.
    bool gave_up = false;
    // A successful launch answer that came before the configuration was finished, kept until then.
    std::optional<DapReply> launch_reply;
    // Set while a refusal waits for the adapter's last words: nothing the
    // adapter answers meanwhile is the start's result.
    bool failing = false;

    void fail(std::string text) {
        if (over) return;
        over = true;
        // Released before `done` runs, so the adapter is signalled first.
        session.reset();
        auto finish = std::move(done);
        finish(tl::unexpected(std::move(text)));
    }
    // The adapter's standard error is read by a thread of its own, so the
    // line that explains a refusal may still be on its way when the refusal
    // arrives: the message waits for that stream to end.
    void refused(const DapReply& reply) {
        // A second refusal while the first is being explained would otherwise report the start
        // twice.
        if (over || failing) return;
        failing = true;
        // An adapter that was never heard (it did not connect) could not be
        // started; its own last words follow.
        std::string error = reply.error();
        if (const auto& lost = session->client().lost_reason())
            error = fmt::format("{} could not be started: {}", display_name(session->adapter().kind), *lost);
        session->client().explain_start_failure(
            std::move(error), [self = shared_from_this()](std::string text) { self->fail(std::move(text)); });
    }
    void launched(const DapReply& reply) {
        if (over || failing) return;
        if (!reply) {
            refused(reply);
            return;
        }
        over = true;
        // The program may have stopped or ended before the launch answer arrived. Only Starting
        // becomes Running, so a Paused or Ended state is not overwritten.
        if (std::holds_alternative<Starting>(session->state())) session->set_state(Running{});
        auto result = std::move(session);
        auto finish = std::move(done);
        finish(std::move(result));
    }
};

// For an adapter that was ready before the launch: its breakpoints are already sent, so the launch
// answer alone decides the start.
void launch_now(const std::shared_ptr<StartTask>& task) {
    task->session->client().send_request("launch", task->launch_arguments,
                                         [task](DapReply reply) { task->launched(reply); });
}

// For an adapter that reports "initialized" only after it has the launch. Two things must both
// happen, in either order: the launch answer and the end of the configuration. If the answer comes
// first it waits in launch_reply; if the configuration ends first, awaiting_launch lets the answer
// finish the start directly.
void launch_then_wait(const std::shared_ptr<StartTask>& task, const BreakpointTable& breakpoints) {
    task->session->client().send_request("launch", task->launch_arguments, [task](DapReply reply) {
        if (task->over || task->gave_up || task->failing) return;
        if (task->awaiting_launch) {
            task->launched(reply);
            return;
        }
        // An error while "initialized" is still awaited ends the start now:
        // the adapter will not get ready after refusing the launch, and an
        // adapter that exited fails its pending launch the same way.
        if (!reply) {
            task->refused(reply);
            return;
        }
        task->launch_reply = std::move(reply);
    });
    wait_for_initialized(task->session, task->session->timing().launch_wait, [task, breakpoints](bool seen) {
        if (task->over) return;
        if (!seen) {
            // Set before stopping, because the stop may itself make the pending launch fail, and
            // that error must not replace the message below.
            task->gave_up = true;
            auto session = task->session;
            const std::string text =
                fmt::format("{} did not get ready to debug", display_name(session->adapter().kind));
            // The failure is reported only after the adapter has been told to stop, with text made
            // while the session was still at hand.
            stop_debug_session(session, [task, text]() { task->fail(text); });
            return;
        }
        configure_debug_session(task->session, breakpoints, [task]() {
            if (task->over) return;
            if (task->launch_reply) {
                task->launched(*task->launch_reply);
                return;
            }
            task->awaiting_launch = true;
        });
    });
}

}  // namespace

// `done` gets the running session or an error text, once. The returned handle stops a start still
// in progress; it is empty when the adapter could not be started at all.
DebugStart start_debug_session(const Adapter& adapter, const Launch& launch, const fs::path& folder,
                               const BreakpointTable& breakpoints, std::weak_ptr<DebugWindow> window,
                               SessionSetup setup, std::function<void(StartResult)> done) {
    const std::string_view name = display_name(adapter.kind);
    DapStartOptions options;
    options.registry = setup.registry;
    options.environment = std::move(setup.environment);
    options.max_queued_bytes = setup.max_queued_bytes;
    options.kill_grace = setup.timing.kill_grace;
    if (!adapter.dial_back_flag.empty())
        options.dial_back = base::DialBack{adapter.dial_back_flag, setup.timing.connect_wait};
    auto client =
        DapClient::start(adapter.command, adapter_folder(adapter.kind, launch, folder), std::move(options));
    if (!client) {
        auto text = fmt::format("{} could not be started: {}", name, client.error().message);
        // Queued so that `done` never runs inside this call, where the caller does not have the
        // returned handle yet.
        base::queue_on_main([done = std::move(done), text]() { done(tl::unexpected(text)); });
        return {};
    }
    auto session = std::make_shared<DebugSession>(adapter, *client, setup.timing);
    // The window is held weakly, so events that come after it has closed are dropped and the
    // session does not keep it alive.
    session->event_callback = [window](DebugSession& s, const SessionEvent& event) {
        if (auto w = window.lock()) w->on_session_event(s, event);
    };
    // The session owns the client and the client owns these handlers, so a strong pointer here
    // would keep all of them alive for good. They are set before the first request, so no event
    // can slip by unseen.
    std::weak_ptr<DebugSession> weak = session;
    (*client)->event_handler = [weak](const std::string& event, const json& body) {
        on_adapter_event(weak, event, body);
    };
    (*client)->exit_handler = [weak]() { on_adapter_exit(weak); };

    auto task = std::make_shared<StartTask>();
    task->session = session;
    task->done = std::move(done);
    task->launch_arguments = launch_arguments(adapter.kind, launch, folder, adapter.mode);
    session->client().send_request(
        "initialize", initialize_arguments(adapter.kind), [task, breakpoints](DapReply reply) {
            if (task->over || task->failing) return;
            if (!reply) {
                task->refused(reply);
                return;
            }
            // Only a real true counts; a missing member or the string "true" leaves the support
            // off.
            if (reply->is_object()) {
                auto it = reply->find("supportsConfigurationDoneRequest");
                task->session->set_supports_configuration_done(it != reply->end() && it->is_boolean() &&
                                                               it->get<bool>());
            }
            // This first wait only finds out which order the adapter follows. Running out of time
            // is no failure here but leads to launching first, with a second wait of its own.
            wait_for_initialized(
                task->session, task->session->timing().initialized_wait, [task, breakpoints](bool seen) {
                    if (task->over) return;
                    if (seen)
                        configure_debug_session(task->session, breakpoints, [task]() { launch_now(task); });
                    else
                        launch_then_wait(task, breakpoints);
                });
        });
    // The handle holds the start weakly, so keeping it after the start has finished costs nothing
    // and calling it then does nothing.
    return DebugStart([weak_task = std::weak_ptr<StartTask>(task)] {
        auto task = weak_task.lock();
        if (!task || task->over || task->gave_up || !task->session) return;
        // Whatever the adapter answers now is not the start's result.
        task->gave_up = true;
        // Both flags are needed, as the callbacks do not all check the same ones: launched() and
        // the "initialize" reply look at `failing`, the start's own timeout sets `gave_up`. `done`
        // is still called, with START_STOPPED as its text.
        task->failing = true;
        auto session = task->session;
        stop_debug_session(session, [task] { task->fail(std::string(START_STOPPED)); });
    });
}

// The session is locked for the whole call, so a callback that lets go of it cannot destroy it
// halfway through. Events of other names are ignored.
void on_adapter_event(const std::weak_ptr<DebugSession>& weak, const std::string& name, const json& body) {
    auto session = weak.lock();
    if (!session) return;
    if (name == "output") {
        if (auto output = read_output_event(body)) session->emit(*output);
    } else if (name == "stopped") {
        StopInfo stop = read_stopped_event(body);
        // The state stays as it was until the stack arrives, so the window is never told of a
        // pause without its frames having been asked for.
        load_stack_trace(session, stop.thread_id, std::move(stop.reason), std::move(stop.description), {});
    } else if (name == "continued") {
        // Frames are cleared before the state changes, because the event goes out inside set_state
        // and its receiver must not find the old stack.
        session->set_frames({});
        session->set_state(Running{});
    } else if (name == "exited") {
        session->set_frames({});
        // Set even when the session has ended already, so an exit code that comes after
        // "terminated" is still recorded.
        session->set_state(Ended{integer_member(body, "exitCode")});
    } else if (name == "terminated") {
        // The reverse order: "terminated" after "exited" must not wipe out the exit code.
        if (!session->ended()) {
            session->set_frames({});
            session->set_state(Ended{});
        }
        // The timer holds the session until the delay is over, and an "exited" event in that time
        // can still add its code before the adapter is stopped.
        base::run_after(milliseconds(session->timing().terminated_delay),
                        [session]() { stop_debug_session(session, {}); });
    } else if (name == "initialized") {
        session->mark_initialized();
    }
}

// Covers an adapter that dies without a word; an end already recorded keeps its exit code.
void on_adapter_exit(const std::weak_ptr<DebugSession>& weak) {
    auto session = weak.lock();
    if (session && !session->ended()) session->set_state(Ended{});
}

namespace {

// Frame ids and variable references are separate numberings in one map, so the prefix keeps
// "scopes 3" apart from "variables 3".
std::string scopes_key(int64_t frame_id) {
    return fmt::format("scopes {}", frame_id);
}

std::string variables_key(int64_t reference) {
    return fmt::format("variables {}", reference);
}

// Asks for a frame's scopes and, once they are known, for the variables of those that open at
// once. load_scopes and load_variables later pick up these replies by the same keys.
void ask_stop_ahead(const std::shared_ptr<DebugSession>& session, int64_t frame_id) {
    std::weak_ptr<DebugSession> weak = session;
    session->ask_ahead(scopes_key(frame_id), [session, weak,
                                              frame_id](std::function<void(DapReply)> reply_to) {
        session->client().send_request(
            "scopes", json{{"frameId", frame_id}}, [weak, reply_to = std::move(reply_to)](DapReply reply) {
                if (auto held = weak.lock(); held && reply) {
                    for (const DebugVariable& scope : read_scopes(*reply)) {
                        // As the window asks for a scope that opens at once:
                        // whole, unless it is a large array asked by pages.
                        if (!expands_at_once(scope) || scope.variables_reference == 0 ||
                            (scope.indexed_variables > 0 && scope.named_variables == 0))
                            continue;
                        const int64_t reference = scope.variables_reference;
                        held->ask_ahead(variables_key(reference),
                                        [held, reference](std::function<void(DapReply)> variables_to) {
                                            held->client().send_request(
                                                "variables", json{{"variablesReference", reference}},
                                                std::move(variables_to));
                                        });
                    }
                }
                // Passed on after the variables were asked for, so whoever then loads one of these
                // scopes finds its request under way and does not send another. A failed reply
                // goes on as well.
                reply_to(std::move(reply));
            });
    });
}

}  // namespace

void load_stack_trace(const std::shared_ptr<DebugSession>& session, int64_t thread_id, std::string reason,
                      std::optional<std::string> description, std::function<void()> done) {
    session->count_move();
    // Remembered to recognize this stop later. If it is move 5 and the user steps before the stack
    // comes, Running makes it 6, and the reply for 5 is dropped.
    const uint64_t stop = session->moves();
    session->client().send_request(
        "stackTrace", json{{"threadId", thread_id}, {"startFrame", 0}, {"levels", MAX_STACK_FRAMES}},
        [session, stop, thread_id, reason = std::move(reason), description = std::move(description),
         done = std::move(done)](DapReply reply) {
            // A stack for a stop the program has left would show it paused
            // where it no longer is: a running or ended program, or an
            // older stop over a newer one whose own stack comes next.
            if (session->moves() != stop) {
                // Told even for a stack that is thrown away, so a caller waiting on the load is
                // not left hanging.
                if (done) done();
                return;
            }
            // A refused stack still leads to Paused, only with no frames.
            session->set_frames(reply ? read_stack_trace(*reply) : std::vector<StackFrame>{});
            // The top frame's scopes and the variables that open at once are
            // asked for now, before the window shows the stop: each request
            // goes the moment what it needs is known, not after a redraw.
            session->forget_ahead();
            // Sits between forgetting the old requests and announcing the pause: earlier, these
            // would be forgotten too; later, the window would send its own first.
            if (!session->frames().empty()) ask_stop_ahead(session, session->frames().front().id);
            session->set_state(Paused{reason, description, thread_id});
            if (done) done();
        });
}

// Takes the words "continue", "next", "in", "out" and "pause"; any other word stops the session.
// `done` also runs when a command does not fit the current state and nothing is sent.
void run_debug_command(const std::shared_ptr<DebugSession>& session, const std::string& command,
                       std::weak_ptr<DebugWindow> window, std::function<void()> done) {
    auto refused = [window, done](DapReply reply) {
        if (!reply) {
            if (auto w = window.lock())
                w->show_status_message(fmt::format("The debugger refused: {}", reply.error()));
        }
        if (done) done();
    };
    // The words used here beside the request names of the debug adapter protocol, which differ for
    // "in" and "out".
    static constexpr std::pair<std::string_view, std::string_view> RESUME[] = {
        {"continue", "continue"}, {"next", "next"}, {"in", "stepIn"}, {"out", "stepOut"}};
    for (const auto& [word, request] : RESUME) {
        if (command != word) continue;
        const auto* paused = std::get_if<Paused>(&session->state());
        if (!paused) {
            if (done) done();
            return;
        }
        // Copied out because set_state below replaces the Paused value that `paused` points into.
        const int64_t thread_id = paused->thread_id;
        // Sent before the window shows the program running, so the adapter
        // starts on the step while the window redraws.
        session->client().send_request(request, json{{"threadId", thread_id}}, std::move(refused));
        session->set_frames({});
        session->set_state(Running{});
        return;
    }
    if (command == "pause") {
        if (!std::holds_alternative<Running>(session->state())) {
            if (done) done();
            return;
        }
        // Pausing needs a thread id, and a running program has no current stop to take one from,
        // so the list of threads is fetched first. Without a usable id the request names thread 1.
        session->client().send_request("threads", std::nullopt, [session, refused](DapReply reply) {
            if (!reply) {
                refused(std::move(reply));
                return;
            }
            session->client().send_request("pause", json{{"threadId", read_first_thread(*reply)}}, refused);
        });
        return;
    }
    stop_debug_session(session, std::move(done));
}

void load_scopes(const std::shared_ptr<DebugSession>& session, int64_t frame_id,
                 std::function<void(std::optional<std::vector<DebugVariable>>)> done) {
    auto read = [done = std::move(done)](DapReply reply) {
        // No value means the request failed, which differs from an empty list for a frame without
        // scopes.
        if (!reply) return done(std::nullopt);
        done(read_scopes(*reply));
    };
    // Passed as a copy, since `read` is needed again below when nothing was asked ahead.
    if (session->take_ahead(scopes_key(frame_id), read)) return;
    session->client().send_request("scopes", json{{"frameId", frame_id}}, std::move(read));
}

bool expands_at_once(const DebugVariable& scope) {
    const std::string name = base::lower_case(scope.name);
    // "Locals" and "Function Arguments" match; "Registers" does not, and neither does "Globals",
    // which has no "local" in it.
    return name.find("local") != std::string::npos || name.find("argument") != std::string::npos;
}

void load_variables(const std::shared_ptr<DebugSession>& session, int64_t variables_reference,
                    std::function<void(std::optional<std::vector<DebugVariable>>)> done,
                    std::optional<VariablesFilter> filter) {
    auto read = [done = std::move(done)](DapReply reply) {
        if (!reply) return done(std::nullopt);
        done(read_variables(*reply));
    };
    // Only whole loads may use an early reply. The key holds just the reference, so a request for
    // one page would be answered with all the rows.
    if (!filter && session->take_ahead(variables_key(variables_reference), read)) return;
    json arguments{{"variablesReference", variables_reference}};
    if (filter) {
        arguments["filter"] = filter->filter;
        // Each bound is left out when unset, so the adapter's own default applies.
        if (filter->start) arguments["start"] = *filter->start;
        if (filter->count) arguments["count"] = *filter->count;
    }
    session->client().send_request("variables", std::move(arguments), std::move(read));
}

// Gives text ready to print, with a line end added: the result, or the adapter's error when it
// refuses. No value means there is nothing to print, as for an empty result.
void evaluate_expression(const std::shared_ptr<DebugSession>& session, const std::string& expression,
                         std::optional<int64_t> frame_id,
                         std::function<void(std::optional<std::string>)> done) {
    json arguments{{"expression", expression}, {"context", "repl"}};
    // Names the frame whose variables the expression may use; without it the protocol has the
    // expression evaluated in the global scope.
    if (frame_id) arguments["frameId"] = *frame_id;
    session->client().send_request("evaluate", std::move(arguments),
                                   [done = std::move(done)](DapReply reply) {
                                       if (!reply) return done(reply.error() + "\n");
                                       auto result = string_member(*reply, "result");
                                       if (result && !result->empty()) return done(*result + "\n");
                                       done(std::nullopt);
                                   });
}

}  // namespace tessarin::debug
