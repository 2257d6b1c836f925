// The debug session against the scripted fake adapter: the three orders of
// the start, the launch keys of each adapter kind, the start's messages,
// the events and the commands by state.

#include "debug/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <signal.h>

#include "debug/dap_fixture.h"
#include "base/text.h"
#include "support/child.h"

using namespace tessarin;
using json = nlohmann::json;
using debug::AdapterKind;

namespace {

// Fixture for the tests below. A test writes the adapter's side as a list of JSON steps, runs the
// start against it, then compares what the fake adapter logged, what the window was told and the
// session's state. The log outlives a session, so a test that starts several sessions and reads
// the log removes log_path() between them.
class Session : public test::FakeAdapterTest {
protected:
    json script(json steps) { return steps; }
    // Takes the list by value and appends each step as one element. A step is an object written as
    // key and value pairs, so {{{"answer_rest", true}}} at a call is a list of one step,
    // {"answer_rest": true}.
    static json add(json steps, std::initializer_list<json> more) {
        for (const auto& step : more) steps.push_back(step);
        return steps;
    }
    // Runs the whole start and hands back the session, or null with a recorded failure. ASSERT
    // macros need a void function, so a failed start can't end the test from here; callers assert
    // the pointer before they use it.
    std::shared_ptr<debug::DebugSession> started(const json& steps, AdapterKind kind = AdapterKind::Gdb,
                                                 const debug::Launch& launch = {},
                                                 const debug::BreakpointTable& breakpoints = {}) {
        auto result = start(fake(steps, kind), launch, breakpoints);
        EXPECT_TRUE(result) << (result ? "" : result.error());
        return result ? *result : nullptr;
    }
    // Waits until the adapter has read a request of that command.
    bool adapter_read(const std::string& command) {
        // request() gives null for a command that is not in the log yet, so this polls until it is
        // there. It is for requests that go out some time after the call that causes them.
        return test::run_until([&] { return !request(command).is_null(); });
    }
};

}  // namespace

TEST_F(Session, InitializedBeforeLaunchIsConfiguredFirstInPathOrder) {
    const debug::BreakpointTable breakpoints{{"/p/b.c", {3}}, {"/p/a.c", {10, 2}}};
    auto session =
        started(add(test::opening(true), {{{"answer_rest", true}}}), AdapterKind::Gdb, {}, breakpoints);
    ASSERT_TRUE(session);
    // One setBreakpoints goes out per file, so two files make two requests. The indexes into the
    // log below rely on this order: 1 is a.c, 2 is b.c, 3 the exception filters and 4
    // configurationDone.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"initialize", "setBreakpoints", "setBreakpoints",
                                        "setExceptionBreakpoints", "configurationDone", "launch"}));
    const auto log = received();
    // Each line is sent twice, as an object in "breakpoints" and as a plain number in "lines", and
    // both lists have to agree in order.
    EXPECT_EQ(log[1]["arguments"],
              json::parse(R"({"source":{"name":"a.c","path":"/p/a.c"},"breakpoints":[{"line":10},{"line":2}],
                             "lines":[10,2]})"));
    EXPECT_EQ(log[2]["arguments"]["source"]["path"], "/p/b.c");
    // With no filters the request still goes out with an empty array, whereas configurationDone
    // has no "arguments" member at all, not even a null one.
    EXPECT_EQ(log[3]["arguments"], json::parse(R"({"filters":[]})"));
    EXPECT_FALSE(log[4].contains("arguments"));
    // Numbering starts at 1 and goes up by one per request.
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i]["seq"], i + 1);
    EXPECT_EQ(session->state(), debug::DebugState(debug::Running{}));
    // The whole object is compared, so a key added or dropped shows up here. Lines and columns are
    // announced as counted from 1, and the false for supportsRunInTerminalRequest tells the
    // adapter not to ask for a terminal to run the program in.
    EXPECT_EQ(
        request("initialize")["arguments"],
        json::parse(R"({"clientID":"tessarin","clientName":"Tessarin","adapterID":"gdb","linesStartAt1":true,
                             "columnsStartAt1":true,"pathFormat":"path","supportsVariableType":true,
                             "supportsRunInTerminalRequest":false,"locale":"en"})"));
}

// Here the adapter holds back its launch answer until configuration is done. A start that waited
// for that answer before configuring would wait for an adapter that is itself waiting.
TEST_F(Session, InitializedAfterLaunchIsConfiguredThenTheLaunchAnswerAwaited) {
    // Launch is read but not answered, then "initialized" goes out. While the script waits for
    // configurationDone, answer_others answers the exception filters on the way; reply answers
    // configurationDone, and reply_to goes back to the launch request read earlier.
    auto steps = add(test::opening(false), {{{"expect", "launch"}},
                                            {{"event", "initialized"}},
                                            {{"expect", "configurationDone"}, {"answer_others", true}},
                                            {{"reply", nullptr}},
                                            {{"reply_to", "launch"}},
                                            {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);
    // With no breakpoints in the table no setBreakpoints is sent, but the exception filters still
    // are. Launch now comes second, ahead of the configuration.
    EXPECT_EQ(commands(), (std::vector<std::string>{"initialize", "launch", "setExceptionBreakpoints",
                                                    "configurationDone"}));
    EXPECT_TRUE(std::holds_alternative<debug::Running>(session->state()));
}

TEST_F(Session, NoInitializedEndsTheStartAfterDisconnectAndSignal) {
    // The script reads launch and has no further step, so neither "initialized" nor a launch
    // answer comes and the start has to give up by itself.
    auto result = start(fake(add(test::opening(false), {{{"expect", "launch"}}})));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "GDB did not get ready to debug");
    // Read without polling: the disconnect must have reached the adapter by the time the error is
    // handed over. The end of the process may come later, so that is waited for below.
    EXPECT_EQ(request("disconnect")["arguments"], json::parse(R"({"terminateDebuggee":true})"));
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

TEST_F(Session, ConfigurationDoneOnlyWhenTheAnswerSaysTrue) {
    // Only the boolean true counts as support. False and the string "true" are sent as they are,
    // while null stands for an answer that leaves the key out, which the script below turns into
    // an empty object.
    for (const json& support : {json(false), json("true"), json(nullptr)}) {
        // Without this, commands() would also list the requests of the previous round.
        std::filesystem::remove(log_path());
        // The answer to initialize is what varies here, so the opening is written out instead of
        // taken from test::opening.
        json steps =
            json::array({{{"expect", "initialize"}},
                         {{"reply", support.is_null() ? json::object()
                                                      : json{{"supportsConfigurationDoneRequest", support}}}},
                         {{"event", "initialized"}},
                         {{"answer_rest", true}}});
        auto session = started(steps);
        ASSERT_TRUE(session);
        // Without configurationDone the launch follows straight after the exception filters.
        EXPECT_EQ(commands(), (std::vector<std::string>{"initialize", "setExceptionBreakpoints", "launch"}))
            << support.dump();
    }
}

TEST_F(Session, LaunchKeysFollowTheAdapterKind) {
    debug::Launch launch;
    // The blanks around the path have to be trimmed, and the rest is relative to the work folder,
    // not to launch.folder: the expected program is work/build/app while cwd is /tmp.
    launch.program = "  build/app ";
    // The quotes keep "a b" together and are themselves removed, so this makes two arguments, not
    // three.
    launch.arguments = R"(--fast "a b")";
    launch.folder = "/tmp";
    // One setting with two spellings: GDB gets stopAtBeginningOfMainSubprogram, the other three
    // kinds get stopOnEntry.
    launch.stop_at_start = true;
    const std::string folder = home_.work().string();
    struct Case {
        AdapterKind kind;
        json expected;
    };
    // Holds just what differs between the kinds. The program, folder and arguments are the same
    // for all four and are added in the loop.
    const Case cases[] = {
        {AdapterKind::Gdb, {{"stopAtBeginningOfMainSubprogram", true}}},
        {AdapterKind::Lldb, {{"stopOnEntry", true}}},
        {AdapterKind::Debugpy,
         {{"request", "launch"},
          {"console", "internalConsole"},
          {"justMyCode", true},
          {"stopOnEntry", true}}},
        {AdapterKind::Delve, {{"request", "launch"}, {"mode", "debug"}, {"stopOnEntry", true}}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log_path());
        auto session = started(add(test::opening(true), {{{"answer_rest", true}}}), c.kind, launch);
        ASSERT_TRUE(session);
        // A copy, because the cases are const and the shared keys still have to be added.
        json expected = c.expected;
        expected["program"] = folder + "/build/app";
        expected["cwd"] = "/tmp";
        expected["args"] = {"--fast", "a b"};
        // Compares the whole object, so a key meant for one kind of adapter that slips into
        // another's launch fails the test.
        EXPECT_EQ(request("launch")["arguments"], expected) << debug::display_name(c.kind);
        // The id is the display name in lower case, for example "gdb" for GDB.
        EXPECT_EQ(request("initialize")["arguments"]["adapterID"],
                  base::lower_case(debug::display_name(c.kind)));
    }
}

// Each case breaks the start at a different point and checks the one message the user gets, built
// from the adapter's answer, its standard error or a fixed text.
TEST_F(Session, StartFailuresGiveTheirMessages) {
    struct Case {
        const char* name;
        json steps;
        std::string message;
    };
    // In the first case the last line of standard error is blank, so the one before it, "no python
    // here", is put in brackets after the refusal. In the third the refusal already contains "bad
    // arch" and nothing is added. The text comes from "message" or from the "format" of the body's
    // error. An answer without "success" counts as a refusal, and with no text of its own it gets
    // the fixed one.
    const Case cases[] = {
        {"initialize refused, stderr adds its last line",
         json::array({{{"stderr", "starting\nno python here\n  \n"}},
                      {{"expect", "initialize"}},
                      {{"respond", {{"success", false}, {"message", "cannot start"}}}}}),
         "cannot start (no python here)"},
        // Standard error is read by a thread of its own: the line may come
        // after the refusal and is still waited for.
        {"the explaining line comes after the refusal",
         json::array({{{"ignore_term", true}},
                      {{"expect", "initialize"}},
                      {{"respond", {{"success", false}, {"message", "cannot start"}}}},
                      {{"sleep", 0.3}},
                      {{"stderr", "no python here\n"}},
                      {{"exit", 1}}}),
         "cannot start (no python here)"},
        {"the error already holds the line",
         json::array(
             {{{"stderr", "bad arch\n"}},
              {{"expect", "initialize"}},
              {{"respond", {{"success", false}, {"body", {{"error", {{"format", "fatal: bad arch"}}}}}}}}}),
         "fatal: bad arch"},
        // A launch refused while "initialized" is awaited ends the start at
        // once, not when the wait runs out.
        {"launch refused before initialized",
         add(test::opening(false),
             {{{"expect", "launch"}}, {{"respond", {{"success", false}, {"message", "no such program"}}}}}),
         "no such program"},
        {"adapter gone before initialized",
         add(test::opening(false), {{{"expect", "launch"}}, {{"exit", 1}}}), "the debugger has stopped"},
        {"initialize without success",
         json::array({{{"expect", "initialize"}}, {{"respond", json::object()}}}), "the debugger refused"},
    };
    for (const auto& c : cases) {
        auto s = setup();
        // Two questions in one value: the outer optional is filled once the callback has run, the
        // inner result says whether the start succeeded.
        std::optional<debug::StartResult> result;
        // With five minutes to wait for the launch, an error that arrives promptly can't come from
        // that wait running out.
        s.timing.launch_wait = std::chrono::minutes(5);
        // Called directly instead of through the fixture's start(), so that the changed timing is
        // the one used.
        debug::start_debug_session(fake(c.steps), {}, home_.work(), {}, window_, s,
                                   [&](debug::StartResult r) { result = std::move(r); });
        ASSERT_TRUE(test::run_until([&] { return result.has_value(); })) << c.name;
        ASSERT_FALSE(*result) << c.name;
        EXPECT_EQ(result->error(), c.message) << c.name;
    }
    // Checked once after the loop, which covers all the cases: no failed start may leave its
    // adapter process behind.
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

TEST_F(Session, AnAdapterThatCannotStartSaysSo) {
    debug::Adapter missing{{"/nonexistent/adapter"}, AdapterKind::Lldb};
    auto result = start(missing);
    ASSERT_FALSE(result);
    // Only the beginning is fixed; the reason after the colon is left open, and is printed if the
    // check fails.
    EXPECT_TRUE(result.error().starts_with("LLDB could not be started: ")) << result.error();
    // With an empty command there is nothing to run, so the reason is a fixed text and the whole
    // message can be compared.
    auto empty = start(debug::Adapter{{}, AdapterKind::Delve});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Delve could not be started: no adapter command");
}

// An adapter that dials back and ends before it dials: the start ends at
// once with why and its last words, not after the wait for the launch.
TEST_F(Session, ADialBackAdapterThatEndsBeforeDiallingSaysSo) {
    // The third member makes this an adapter that connects back to the session. The shell writes
    // one line to standard error and exits with 1, so no connection is ever made.
    debug::Adapter gone{
        {"sh", "-c", "echo 'could not dial: refused' >&2; exit 1"}, AdapterKind::Delve, "--client-addr"};
    auto s = setup();
    // Both waits are stretched to the hang guard, so the error has to come from noticing the end
    // of the process and not from a wait running out.
    s.timing.launch_wait = test::HANG_GUARD;
    s.timing.initialized_wait = test::HANG_GUARD;
    std::optional<debug::StartResult> result;
    debug::start_debug_session(gone, {}, home_.work(), {}, window_, s,
                               [&](debug::StartResult r) { result = std::move(r); });
    ASSERT_TRUE(test::run_until([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    // Three parts: the adapter's name, the fixed reason, and the last line of standard error in
    // brackets.
    EXPECT_EQ(result->error(),
              "Delve could not be started: it ended without connecting (could not dial: refused)");
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

// The stop and its stack arrive while the launch is still unanswered. When the answer does come,
// finishing the start must not overwrite Paused with Running.
TEST_F(Session, AStopBeforeTheLaunchAnswerLeavesItPaused) {
    // Launch is read and kept open, the stop is sent and its stack answered, and only then does
    // reply_to answer the launch. The stop names no thread and the frame has neither name nor
    // source, so the defaults are tested too.
    auto steps =
        add(test::opening(true), {{{"expect", "launch"}, {"answer_others", true}},
                                  {{"event", "stopped"}, {"body", {{"reason", "entry"}}}},
                                  {{"expect", "stackTrace"}},
                                  {{"reply", {{"stackFrames", json::array({{{"id", 4}, {"line", 1}}})}}}},
                                  {{"reply_to", "launch"}},
                                  {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);
    // The 1 is the thread that stands in for the missing threadId, and the stackTrace request
    // below asks about the same one.
    EXPECT_EQ(session->state(), debug::DebugState(debug::Paused{"entry", std::nullopt, 1}));
    // The stack is asked for from the top frame down, with at most 200 frames in one request.
    EXPECT_EQ(request("stackTrace")["arguments"],
              json::parse(R"({"threadId":1,"startFrame":0,"levels":200})"));
    ASSERT_EQ(session->frames().size(), 1u);
    // A frame without a name is shown as "?", and the missing source stays empty instead of
    // failing the whole stack.
    EXPECT_EQ(session->frames()[0], (debug::StackFrame{4, "?", std::nullopt, 1}));
}

TEST_F(Session, EventsMoveTheState) {
    // Three outputs are sent and one may be shown: the telemetry one is dropped, the one without a
    // category is printed, and the one without a body is passed over. The "continued" arrives
    // while the program is already running.
    auto steps = add(test::opening(true),
                     {{{"expect", "launch"}, {"answer_others", true}},
                      {{"reply", nullptr}},
                      {{"event", "output"}, {"body", {{"category", "telemetry"}, {"output", "x"}}}},
                      {{"event", "output"}, {"body", {{"output", "hello\n"}}}},
                      {{"event", "output"}},
                      {{"event", "continued"}},
                      {{"event", "exited"}, {"body", {{"exitCode", 3}}}},
                      {{"event", "terminated"}},
                      {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);
    // Waits for the adapter process as well as the state. "exited" already ends the session's
    // state, but the disconnect checked at the end goes out later.
    ASSERT_TRUE(test::run_until([&] { return session->ended() && session->client().exited(); }));
    EXPECT_EQ(window_->console, "hello\n");
    const auto states = window_->states();
    // states[2] is read below, so the count is asserted first. More entries than three are
    // allowed.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], debug::DebugState(debug::Running{}));
    // The exit code comes with "exited". The "terminated" after it carries none and must not wipe
    // the 3, which the text below still shows.
    EXPECT_EQ(states[2], debug::DebugState(debug::Ended{3}));
    EXPECT_EQ(debug::ended_text(std::get<debug::Ended>(session->state())),
              "The program ended (exit code 3).");
    // "terminated" leads to a disconnect once its delay has passed.
    EXPECT_FALSE(request("disconnect").is_null());
}

// The stack of a stop comes back after the program moved on: it must not
// make a running or ended program look paused, nor show an older stop.
TEST_F(Session, AStacksReplyAfterTheProgramMovedOnIsDropped) {
    // The two stacks differ in frame id, name and line, so a frame taken from the wrong answer is
    // noticed.
    const json stack_a = {{"stackFrames", json::array({{{"id", 4}, {"name", "a"}, {"line", 1}}})}};
    const json stack_b = {{"stackFrames", json::array({{{"id", 9}, {"name", "b"}, {"line", 7}}})}};
    struct Case {
        const char* name;
        // Between the stop's stackTrace being read and its answer.
        json meanwhile;
        // What follows the answer.
        json after;
        debug::DebugState expected;
        std::vector<std::string> frames;
    };
    const json stop_b =
        json::array({{{"event", "stopped"}, {"body", {{"reason", "step"}, {"threadId", 2}}}}});
    // In "a newer stop" the script has read just the first stackTrace when it replies, so stack_a
    // answers that one although the second stop is already out. Then the second request is read
    // and gets stack_b, which leaves thread 2 paused in frame "b". The other two cases have no
    // second stop and end without frames.
    const Case cases[] = {
        {"continued", json::array({{{"event", "continued"}}}), json::array(), debug::Running{}, {}},
        {"exited",
         json::array({{{"event", "exited"}, {"body", {{"exitCode", 0}}}}}),
         json::array(),
         debug::Ended{0},
         {}},
        {"a newer stop",
         json::array({{{"event", "continued"}},
                      {{"event", "stopped"}, {"body", {{"reason", "step"}, {"threadId", 2}}}}}),
         json::array({{{"expect", "stackTrace"}}, {{"reply", stack_b}}}),
         debug::Paused{"step", std::nullopt, 2},
         {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stackTrace requests are counted below, so those of the previous case must be gone
        // from the log.
        std::filesystem::remove(log_path());
        json steps = add(test::opening(true),
                         {{{"expect", "launch"}, {"answer_others", true}},
                          {{"reply", nullptr}},
                          {{"event", "stopped"}, {"body", {{"reason", "breakpoint"}, {"threadId", 1}}}},
                          {{"expect", "stackTrace"}}});
        // These steps go between reading the stackTrace and answering it, which is what makes the
        // answer late.
        for (const auto& step : c.meanwhile) steps.push_back(step);
        steps.push_back({{"reply", stack_a}});
        for (const auto& step : c.after) steps.push_back(step);
        // Answers what is still to come, such as the scopes of the newer stop; without it
        // pending() might not get back to 0.
        steps.push_back({{"answer_rest", true}});
        auto session = started(steps);
        ASSERT_TRUE(session);
        // One request for the first stop, and a second one where the case has a newer stop.
        const size_t stacks = c.after.empty() ? 1 : 2;
        // Both conditions are needed. Nothing may be pending simply because the stop has not been
        // handled yet, so the count shows that the requests went out and pending() that their
        // answers are in.
        ASSERT_TRUE(test::run_until([&] {
            auto sent = commands();
            return size_t(std::count(sent.begin(), sent.end(), "stackTrace")) == stacks &&
                   session->client().pending() == 0;
        }));
        // The answer for the older stop is in and was passed over.
        EXPECT_EQ(session->state(), c.expected);
        std::vector<std::string> names;
        for (const auto& frame : session->frames()) names.push_back(frame.name);
        EXPECT_EQ(names, c.frames);
        // Nothing was asked about the older stop's frame.
        for (const auto& sent : received()) {
            // Scopes may be asked for frame 9 of the newer stop, but not for frame 4, which
            // belongs to the dropped stack.
            if (sent.value("command", "") == "scopes") {
                EXPECT_NE(sent["arguments"]["frameId"], 4);
            }
        }
        // The window never saw the older stop after the program moved on.
        const auto states = window_->states();
        // This is the state the first stop would have set. The final state checked above can't
        // show it, because a later state would have covered it; the window's record keeps each one
        // it was told.
        EXPECT_EQ(std::count(states.begin(), states.end(),
                             debug::DebugState(debug::Paused{"breakpoint", std::nullopt, 1})),
                  0);
        // Clears up for the next case: the window's record starts empty again, and the old adapter
        // has ended before its log is removed, so it can't write into the new one.
        session.reset();
        window_->events.clear();
        ASSERT_TRUE(test::run_until([] { return base::live_children() == 0; }));
    }
}

TEST_F(Session, CommandsActOnlyInTheirStates) {
    // Answers one pause and one step. The pause first asks for the threads, gets 5 and 6, and the
    // stop then names 5. Both the stack and the step are refused, which must leave a usable
    // session.
    auto steps =
        add(test::opening(true), {{{"expect", "launch"}, {"answer_others", true}},
                                  {{"reply", nullptr}},
                                  {{"expect", "threads"}},
                                  {{"reply", {{"threads", json::array({{{"id", 5}}, {{"id", 6}}})}}}},
                                  {{"expect", "pause"}},
                                  {{"reply", nullptr}},
                                  {{"event", "stopped"}, {"body", {{"reason", "pause"}, {"threadId", 5}}}},
                                  {{"expect", "stackTrace"}},
                                  {{"respond", {{"success", false}, {"message", "no stack"}}}},
                                  {{"expect", "next"}},
                                  {{"respond", {{"success", false}, {"message", "cannot step"}}}},
                                  {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);
    // The commands take the window as a weak pointer, so a late answer does not keep it alive.
    std::weak_ptr<debug::DebugWindow> window = window_;
    // Steps while running send nothing.
    debug::run_debug_command(session, "next", window);
    debug::run_debug_command(session, "pause", window);
    // The pause is complete when the stop arrives, not when the request is answered. Paused is
    // reached although the stack is refused.
    ASSERT_TRUE(test::run_until([&] { return std::holds_alternative<debug::Paused>(session->state()); }));
    // A pause needs a thread id and none is known while the program runs, so the first one listed
    // is used: 5 of 5 and 6.
    EXPECT_EQ(request("pause")["arguments"], json::parse(R"({"threadId":5})"));
    EXPECT_TRUE(session->frames().empty());
    // With no frame there is no place to name, so the text ends after the first word and its
    // blank.
    EXPECT_EQ(debug::pause_text(std::get<debug::Paused>(session->state()), session->frames()).text,
              "Paused ");
    // Pause while paused sends nothing; a refused step is reported and the
    // state it set stays.
    debug::run_debug_command(session, "pause", window);
    debug::run_debug_command(session, "next", window);
    // Checked with no wait in between: the step sets Running when it is sent, before the adapter
    // has answered.
    EXPECT_TRUE(std::holds_alternative<debug::Running>(session->state()));
    ASSERT_TRUE(test::run_until([&] { return !window_->status.empty(); }));
    // The whole list is compared, so it also shows that the two ignored commands reported nothing.
    EXPECT_EQ(window_->status, std::vector<std::string>{"The debugger refused: cannot step"});
    EXPECT_EQ(request("next")["arguments"], json::parse(R"({"threadId":5})"));
    auto sent = commands();
    // Each command was called twice but sent once: the first "next" came while running and the
    // second "pause" while paused.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "pause"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "next"), 1);

    bool stopped = false;
    // The callback runs when the stop is finished, and by then the state has to be an ended one.
    // The adapter's process may take a little longer, so that is polled.
    debug::run_debug_command(session, "stop", window, [&] { stopped = true; });
    ASSERT_TRUE(test::run_until([&] { return stopped; }));
    EXPECT_TRUE(session->ended());
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

// A pause must go out even if the adapter lists no threads; it then falls back to thread 1.
TEST_F(Session, PauseWithoutThreadsUsesThreadOne) {
    auto steps = add(test::opening(true), {{{"expect", "launch"}, {"answer_others", true}},
                                           {{"reply", nullptr}},
                                           {{"expect", "threads"}},
                                           {{"reply", {{"threads", json::array()}}}},
                                           {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);
    debug::run_debug_command(session, "pause", window_);
    // The pause is sent after the answer about the threads, so it is not in the log yet when the
    // command returns.
    ASSERT_TRUE(adapter_read("pause"));
    EXPECT_EQ(request("pause")["arguments"], json::parse(R"({"threadId":1})"));
}

TEST_F(Session, ScopesVariablesAndEvaluation) {
    // The answers hold values of the wrong kind on purpose: a reference written as 9.0, one as the
    // string "12", a count of -1, an empty type and a missing name. The requests below have to
    // follow the order of these steps.
    auto steps = add(
        test::opening(true),
        {{{"expect", "launch"}, {"answer_others", true}},
         {{"reply", nullptr}},
         {{"expect", "scopes"}},
         {{"reply", json::parse(R"({"scopes":[{"name":"Locals","variablesReference":7},
                          {"name":"Arguments","variablesReference":8},{"name":"Registers","variablesReference":9.0}]})")}},
         {{"expect", "variables"}},
         {{"reply",
           json::parse(
               R"({"variables":[{"name":"x","value":"3","type":"int","variablesReference":0,"indexedVariables":100000},
                          {"value":"v","type":"","variablesReference":"12","namedVariables":-1}]})")}},
         {{"expect", "evaluate"}},
         {{"reply", {{"result", "42"}}}},
         {{"expect", "evaluate"}},
         {{"reply", nullptr}},
         {{"expect", "evaluate"}},
         {{"respond", {{"success", false}, {"message", "name 'y' is not defined"}}}},
         {{"expect", "variables"}},
         {{"respond", {{"success", false}}}},
         {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);

    // Two levels again: the outer optional is filled when the callback has run, the inner one is
    // empty when the adapter refused. A refusal thus differs from an empty list.
    std::optional<std::optional<std::vector<debug::DebugVariable>>> scopes, variables, refused;
    // There was no stop in this session, so nothing was asked ahead and each load here goes to the
    // adapter.
    debug::load_scopes(session, 4, [&](auto rows) { scopes = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return scopes.has_value(); }));
    ASSERT_TRUE(*scopes);
    ASSERT_EQ((*scopes)->size(), 3u);
    // 9.0 is not an integer in the JSON, so the reference reads as 0, which in the protocol means
    // there is nothing to expand.
    EXPECT_EQ((**scopes)[2], (debug::DebugVariable{"Registers", "", std::nullopt, 0}));
    std::vector<bool> expands;
    for (const auto& row : **scopes) expands.push_back(debug::expands_at_once(row));
    EXPECT_EQ(expands, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(request("scopes")["arguments"], json::parse(R"({"frameId":4})"));

    debug::load_variables(session, 7, [&](auto rows) { variables = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return variables.has_value(); }));
    ASSERT_TRUE(*variables);
    // The first row keeps its count of 100000. In the second the missing name becomes "?", the
    // empty type becomes none, and both the string "12" and the count of -1 read as 0.
    EXPECT_EQ(**variables, (std::vector<debug::DebugVariable>{{"x", "3", "int", 0, 100000, 0},
                                                              {"?", "v", std::nullopt, 0}}));

    std::vector<std::optional<std::string>> console;
    // The three are sent without waiting in between, and the list is filled in the order of the
    // answers. The frame id is given for the first one only.
    debug::evaluate_expression(session, "6*7", 4, [&](auto line) { console.push_back(line); });
    debug::evaluate_expression(session, "pass", std::nullopt, [&](auto line) { console.push_back(line); });
    debug::evaluate_expression(session, "y", std::nullopt, [&](auto line) { console.push_back(line); });
    ASSERT_TRUE(test::run_until([&] { return console.size() == 3; }));
    // A result and a refusal both become a line with a line feed added. A success without a
    // result, as for "pass", gives no line at all.
    EXPECT_EQ(console,
              (std::vector<std::optional<std::string>>{"42\n", std::nullopt, "name 'y' is not defined\n"}));
    // request() gives the first one logged, so this is the evaluation in frame 4.
    EXPECT_EQ(request("evaluate")["arguments"],
              json::parse(R"({"expression":"6*7","context":"repl","frameId":4})"));

    debug::load_variables(session, 8, [&](auto rows) { refused = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return refused.has_value(); }));
    // The callback did run, but with an empty optional: this refusal had no message, and the
    // caller still gets an answer.
    EXPECT_FALSE(*refused);
}

TEST_F(Session, AStopAsksForTheTopFramesScopesAndOpenVariablesAtOnceAndTheWindowTakesThem) {
    // The stack has two frames and three scopes follow, so the test can tell what is asked ahead:
    // scopes for frame 4 but not 5, variables for 7 and 9 but not 8. The script answers the
    // variables of 7 itself and leaves those of 9 to answer_rest.
    auto steps = add(
        test::opening(true),
        {{{"expect", "launch"}, {"answer_others", true}},
         {{"reply", nullptr}},
         {{"event", "stopped"}, {"body", {{"reason", "step"}, {"threadId", 1}}}},
         {{"expect", "stackTrace"}},
         {{"reply", {{"stackFrames", json::array({{{"id", 4}, {"line", 2}}, {{"id", 5}, {"line", 9}}})}}}},
         {{"expect", "scopes"}},
         {{"reply", json::parse(R"({"scopes":[{"name":"Locals","variablesReference":7},
                          {"name":"Globals","variablesReference":8},{"name":"Arguments","variablesReference":9,"indexedVariables":5}]})")}},
         {{"expect", "variables"}},
         {{"reply", json::parse(R"({"variables":[{"name":"x","value":"3","variablesReference":0}]})")}},
         {{"answer_rest", true}}});
    auto session = started(steps);
    ASSERT_TRUE(session);
    // Nobody asked yet: the stop itself sent them, the variables of the
    // locals and arguments right after the scopes (not the globals, which
    // stay closed).
    ASSERT_TRUE(adapter_read("variables"));
    EXPECT_EQ(request("scopes")["arguments"], json::parse(R"({"frameId":4})"));
    EXPECT_EQ(request("variables")["arguments"], json::parse(R"({"variablesReference":7})"));
    // The second request is the one for the arguments, reference 9. It may be read a moment after
    // the first, so the count is polled.
    ASSERT_TRUE(test::run_until([&] {
        const auto sent = commands();
        return std::count(sent.begin(), sent.end(), "variables") == 2;
    }));

    std::optional<std::optional<std::vector<debug::DebugVariable>>> scopes, locals, globals;
    // These ask for what the stop has already fetched. That they are not sent again shows in the
    // counts below, not here.
    debug::load_scopes(session, 4, [&](auto rows) { scopes = std::move(rows); });
    debug::load_variables(session, 7, [&](auto rows) { locals = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return scopes && locals; }));
    ASSERT_TRUE(*scopes && *locals);
    EXPECT_EQ((*scopes)->size(), 3u);
    EXPECT_EQ(**locals, (std::vector<debug::DebugVariable>{{"x", "3", std::nullopt, 0}}));
    // What was not asked ahead goes to the adapter as before.
    debug::load_variables(session, 8, [&](auto rows) { globals = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return globals.has_value(); }));
    const auto sent = commands();
    // One request for scopes in all, from the stop itself. The three for variables are 7 and 9
    // asked ahead and 8 asked just now; loading 7 added none.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "scopes"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "variables"), 3);

    // A step forgets them: the same references are asked for anew.
    debug::run_debug_command(session, "next", window_);
    ASSERT_TRUE(adapter_read("next"));
    std::optional<std::optional<std::vector<debug::DebugVariable>>> again;
    // In the protocol a variables reference is valid only while the program stays stopped, so
    // after a step the rows kept for 7 may no longer be true.
    debug::load_variables(session, 7, [&](auto rows) { again = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return again.has_value(); }));
    const auto after_step = commands();
    // The three from before plus the new one for 7. Rows served from the old stop would leave the
    // count at 3.
    EXPECT_EQ(std::count(after_step.begin(), after_step.end(), "variables"), 4);
}

TEST_F(Session, DroppingTheSessionEndsTheAdapter) {
    auto session = started(add(test::opening(true), {{{"answer_rest", true}}}));
    ASSERT_TRUE(session);
    // Taken before the reset, because the client can't be reached once the session is gone.
    const pid_t pid = session->client().pid();
    session.reset();
    // Asks about this very process and also that no other child is left. Nobody sent a stop:
    // letting go of the last pointer has to be enough.
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(pid) && base::live_children() == 0; }));
}
