// Whole sessions with the real adapters of this machine, debugpy and
// lldb-vscode-14, on tiny programs built in the test's folder: a breakpoint
// stop, two steps, the locals, an evaluation, the exit code, and Stop on a
// program that never ends leaving no process behind.

#include <gtest/gtest.h>

#include "base/process.h"
#include "debug/adapters.h"
#include "debug/dap_fixture.h"
#include "debug/session.h"
#include "support/child.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

struct Program {
    const char* name;
    // The source file and the program to launch, made in `folder`.
    std::function<std::pair<fs::path, std::string>(const fs::path& folder)> make;
};

// Each test runs once per parameter string along one path: make() writes the program, begin()
// launches it through the inherited start(), and the other helpers read or poll the session's
// state.
class RealAdapter : public test::FakeAdapterTest, public ::testing::WithParamInterface<const char*> {
protected:
    // setup() reads the flag at the launch, so it must be set by then; the 300 ms that the fake
    // adapter gets for "initialized" would be too short for debugpy.
    RealAdapter() { real_timing_ = true; }
    bool python() const { return std::string(GetParam()) == "debugpy"; }

    debug::Adapter adapter() {
        if (python()) {
            // -P keeps Python from putting the current folder on sys.path, so a file lying there
            // can't be imported in place of the debugpy package.
            return {{test::PYTHON, "-P", "-m", "debugpy.adapter"}, debug::AdapterKind::Debugpy};
        }
        return {{"lldb-vscode-14"}, debug::AdapterKind::Lldb};
    }

    // Writes the program (built when it is C) and gives its source and the
    // launch's program.
    std::pair<fs::path, std::string> make(const std::string& stem, const std::string& c,
                                          const std::string& py) {
        const fs::path folder = home_.work();
        if (python()) {
            test::write_file(folder / (stem + ".py"), py);
            // The source comes back with its folder, as the breakpoint table needs it; the program
            // is relative and resolves against the work folder that start() passes along.
            return {folder / (stem + ".py"), stem + ".py"};
        }
        test::write_file(folder / (stem + ".c"), c);
        base::ProcessCommand cc;
        cc.program = "cc";
        // -g records lines and variable names, and -O0 keeps each statement and local in place,
        // which the line and value checks depend on.
        cc.args = {"-g", "-O0", "-o", (folder / stem).string(), (folder / (stem + ".c")).string()};
        cc.errors = base::Stream::Pipe;
        auto built = base::run_process(cc);
        // EXPECT, because ASSERT can't be used in a function that returns a value; after a failed
        // build the test still goes on to the launch.
        EXPECT_TRUE(built && built->wait_status == 0);
        return {folder / (stem + ".c"), stem};
    }

    // Gives null when the launch failed, so callers assert the pointer before they use it.
    std::shared_ptr<debug::DebugSession> begin(const std::string& program,
                                               const debug::BreakpointTable& breakpoints) {
        debug::Launch launch;
        launch.program = program;
        auto result = start(adapter(), launch, breakpoints);
        EXPECT_TRUE(result) << (result ? "" : result.error());
        return result ? *result : nullptr;
    }

    std::string paused_text(const std::shared_ptr<debug::DebugSession>& session) {
        const auto* paused = std::get_if<debug::Paused>(&session->state());
        return paused ? debug::pause_text(*paused, session->frames()).text : "not paused";
    }

    // A session that is already Paused passes at once. After a step this relies on
    // run_debug_command having taken the session out of Paused before it returned.
    bool wait_paused(const std::shared_ptr<debug::DebugSession>& session) {
        return test::run_until([&] { return std::holds_alternative<debug::Paused>(session->state()); });
    }
};

}  // namespace

TEST_P(RealAdapter, StopsStepsShowsLocalsEvaluatesAndExits) {
    const auto [source, program] =
        make("hello",
             "#include <stdio.h>\nint main(void) {\n    int x = 1;\n    int y = x + 1;\n    "
             "printf(\"%d\\n\", y);\n"
             "    x = y * 2;\n    return 3;\n}\n",
             "import sys\nx = 1\ny = x + 1\nz = 0\nprint(y)\nx = y * 2\nsys.exit(3)\n");
    auto session = begin(program, {{source, {5}}});
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_paused(session));
    const std::string file = source.filename().string();
    EXPECT_EQ(paused_text(session), "Paused at a breakpoint in " +
                                        std::string(python() ? "<module>" : "main") + " (" + file + ":5)");

    // The locals of the top frame, and an evaluation in it.
    ASSERT_FALSE(session->frames().empty());
    const int64_t frame = session->frames()[0].id;
    // The outer optional tells whether the callback has run, the inner one whether it brought any
    // rows; the waits test the first and the asserts after them the second.
    std::optional<std::optional<std::vector<debug::DebugVariable>>> scopes;
    debug::load_scopes(session, frame, [&](auto rows) { scopes = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return scopes.has_value(); }));
    ASSERT_TRUE(*scopes && !(*scopes)->empty());
    const auto locals = std::find_if((*scopes)->begin(), (*scopes)->end(), debug::expands_at_once);
    ASSERT_NE(locals, (*scopes)->end());
    std::optional<std::optional<std::vector<debug::DebugVariable>>> variables;
    debug::load_variables(session, locals->variables_reference,
                          [&](auto rows) { variables = std::move(rows); });
    ASSERT_TRUE(test::run_until([&] { return variables.has_value(); }));
    ASSERT_TRUE(*variables);
    std::map<std::string, std::string> values;
    for (const auto& v : **variables) values[v.name] = v.value;
    EXPECT_EQ(values["y"], "2");
    std::optional<std::optional<std::string>> evaluated;
    debug::evaluate_expression(session, "y * 21", frame, [&](auto line) { evaluated = std::move(line); });
    ASSERT_TRUE(test::run_until([&] { return evaluated.has_value(); }));
    EXPECT_EQ(*evaluated, std::optional<std::string>("42\n"));

    for (int step = 0; step < 2; ++step) {
        debug::run_debug_command(session, "next", window_);
        ASSERT_TRUE(wait_paused(session)) << step;
    }
    EXPECT_EQ(paused_text(session),
              "Paused after a step in " + std::string(python() ? "<module>" : "main") + " (" + file + ":7)");

    debug::run_debug_command(session, "continue", window_);
    ASSERT_TRUE(test::run_until([&] { return session->ended(); }));
    // std::get throws unless the state is Ended, hence the wait for ended() first.
    EXPECT_EQ(std::get<debug::Ended>(session->state()).exit_code, 3);
    EXPECT_NE(window_->console.find("2"), std::string::npos);
    session.reset();
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

TEST_P(RealAdapter, StopEndsALoopingProgramAndLeavesNoProcess) {
    const auto [source, program] =
        make("looping", "int main(void) {\n    volatile long i = 0;\n    for (;;) i++;\n}\n",
             "while True:\n    pass\n");
    auto session = begin(program, {});
    ASSERT_TRUE(session);
    // Stop is sent once some process mentions "looping", a stem that fits both looping.py and the
    // C binary, so that it meets a program already launched.
    EXPECT_TRUE(test::run_until([&] { return test::processes_mentioning(source.stem().string()) > 0; }));
    bool stopped = false;
    debug::run_debug_command(session, "stop", window_, [&] { stopped = true; });
    ASSERT_TRUE(test::run_until([&] { return stopped; }));
    EXPECT_TRUE(session->ended());
    session.reset();
    // The program may be the adapter's child and not the test's, so processes that mention the
    // work folder are counted besides the test's own children.
    EXPECT_TRUE(test::run_until([&] {
        return base::live_children() == 0 && test::processes_mentioning(home_.work().string()) == 0;
    }));
}

INSTANTIATE_TEST_SUITE_P(Adapters, RealAdapter, ::testing::Values("debugpy", "lldb"),
                         [](const auto& info) { return std::string(info.param); });
