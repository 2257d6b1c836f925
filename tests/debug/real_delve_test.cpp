// Whole sessions with the real Delve of this machine, which speaks only over
// TCP and dials the editor's loopback port: a breakpoint in a main package,
// a map and a struct among the locals, step in, out and over, an
// evaluation, Stop and a second run to the end; a breakpoint in a test
// file of a package without main, reached through Delve's test mode, also
// in a module nested below the project's. Go
// builds with caches of the suite's own (GOCACHE, GOPATH, HOME) and nothing
// from the network, so nothing of the user's Go set-up counts.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>

#include "base/process.h"
#include "debug/adapters.h"
#include "debug/dap_fixture.h"
#include "debug/session.h"
#include "support/child.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

constexpr const char* MAIN_GO = R"(package main

import "fmt"

type Point struct {
	X, Y int
	Name string
}

func add(a, b int) int {
	s := a + b
	return s
}

func main() {
	m := map[string]int{"one": 1, "two": 2}
	p := Point{X: 3, Y: 4, Name: "pt"}
	total := add(p.X, p.Y)
	fmt.Println("total", total, len(m))
}
)";

// There is no main package here, so a launch on this folder has only its tests to run; both
// modules named lib use it.
constexpr const char* LIB_GO = R"(package lib

func Double(n int) int {
	return n * 2
}
)";

constexpr const char* LIB_TEST_GO = R"(package lib

import "testing"

func TestDouble(t *testing.T) {
	got := Double(21)
	if got != 42 {
		t.Fatalf("got %d", got)
	}
}
)";

// A test that reads a file beside it, as Go tests read their testdata.
constexpr const char* NESTED_TEST_GO = R"(package lib

import (
	"os"
	"testing"
)

func TestWord(t *testing.T) {
	data, err := os.ReadFile("testdata/word.txt")
	word := string(data)
	if err != nil || word != "nested" {
		t.Fatalf("read %q: %v", word, err)
	}
}
)";

using Rows = std::optional<std::vector<debug::DebugVariable>>;

// The inherited start() launches in the work folder with the plain setup(); these tests need a
// module's folder and Go's environment, so they go through choose() and a begin() of their own.
class RealDelve : public test::FakeAdapterTest {
protected:
    // With this flag setup() returns early with the long launch wait, which here also has to cover
    // Delve building the program.
    RealDelve() { real_timing_ = true; }

    // One Go build cache for the suite: the standard library is built once
    // per test process, never taken from the user's cache.
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/tessarin-go-XXXXXX";
        ASSERT_TRUE(::mkdtemp(name));
        go_root_ = name;
    }
    static void TearDownTestSuite() {
        // The module cache is written read-only.
        base::ProcessCommand chmod;
        // Entries can't be removed from a folder without write permission, so the permissions are
        // restored before remove_all.
        chmod.program = "chmod";
        chmod.args = {"-R", "u+w", go_root_.string()};
        (void)base::run_process(chmod);
        // With an error code remove_all doesn't throw, so a leftover cache doesn't fail the suite.
        std::error_code ignored;
        fs::remove_all(go_root_, ignored);
    }

    void module(const fs::path& folder, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& files) {
        // The module path comes back in the names of paused functions: the module "lib" gives
        // example.com/lib.TestDouble.
        test::write_file(folder / "go.mod", "module example.com/" + name + "\n\ngo 1.19\n");
        for (const auto& [file, text] : files) test::write_file(folder / file, text);
    }

    debug::SessionSetup go_setup() {
        auto s = setup();
        const std::string work = go_root_.string();
        // HOME belongs to the single test, while the two caches lie in the suite's folder, so
        // later tests reuse what earlier ones built. GOPROXY=off makes Go fail on a missing module
        // instead of downloading it.
        s.environment = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                                 "HOME=" + home_.home().string(),
                                                 "GOCACHE=" + work + "/cache",
                                                 "GOPATH=" + work + "/path",
                                                 "GOFLAGS=-mod=mod",
                                                 "GOPROXY=off",
                                                 "GOTMPDIR=",
                                                 "TMPDIR=/tmp",
                                                 "LANG=C.UTF-8"};
        return s;
    }

    // The adapter as the editor chooses it, with dlv found on PATH.
    debug::Adapter choose(const fs::path& folder, const std::string& program) {
        // This changes the environment of the whole test process and stays in force for later
        // tests. The value equals the PATH in go_setup(), so the choice and the launch look for
        // programs in the same folders.
        g_setenv("PATH", "/usr/bin:/bin", TRUE);
        debug::Launch launch;
        launch.program = program;
        auto choice = debug::decide_debug_adapter(folder, launch);
        EXPECT_TRUE(std::holds_alternative<debug::Adapter>(choice))
            << (std::holds_alternative<debug::CannotDebug>(choice) ? std::get<debug::CannotDebug>(choice).text
                : std::holds_alternative<debug::AskForProgram>(choice)
                    ? std::get<debug::AskForProgram>(choice).message
                    : "");
        // A default adapter stands in for another outcome, as std::get would throw; the
        // expectation above has already failed the test by then.
        return std::holds_alternative<debug::Adapter>(choice) ? std::get<debug::Adapter>(choice)
                                                              : debug::Adapter{};
    }

    std::shared_ptr<debug::DebugSession> begin(const fs::path& folder, const debug::Adapter& adapter,
                                               const std::string& program,
                                               const debug::BreakpointTable& breakpoints) {
        debug::Launch launch;
        launch.program = program;
        // Two layers: the optional is filled when the callback runs, and the StartResult inside
        // holds a session or an error text. Hence the two stars on return, and null if either
        // layer is missing.
        std::optional<debug::StartResult> result;
        debug::start_debug_session(adapter, launch, folder, breakpoints, window_, go_setup(),
                                   [&](debug::StartResult r) { result = std::move(r); });
        EXPECT_TRUE(test::run_until([&] { return result.has_value(); }));
        EXPECT_TRUE(result && *result) << (result && !*result ? result->error() : "");
        return result && *result ? **result : nullptr;
    }

    std::string paused_text(const std::shared_ptr<debug::DebugSession>& session) {
        const auto* paused = std::get_if<debug::Paused>(&session->state());
        return paused ? debug::pause_text(*paused, session->frames()).text : "not paused";
    }

    // Looks at the present state, so it passes at once for a session that is still Paused; step()
    // counts on the command having left that state.
    bool wait_paused(const std::shared_ptr<debug::DebugSession>& session) {
        return test::run_until([&] { return std::holds_alternative<debug::Paused>(session->state()); });
    }

    bool step(const std::shared_ptr<debug::DebugSession>& session, const std::string& command) {
        debug::run_debug_command(session, command, window_);
        return wait_paused(session);
    }

    // An answer without rows and no answer at all both give empty Rows, but only the missing
    // answer fails the test here.
    Rows rows(const std::shared_ptr<debug::DebugSession>& session, int64_t reference) {
        std::optional<Rows> got;
        debug::load_variables(session, reference, [&](Rows r) { got = std::move(r); });
        EXPECT_TRUE(test::run_until([&] { return got.has_value(); }));
        return got ? *got : Rows{};
    }

    // The locals of the top frame by name.
    std::map<std::string, debug::DebugVariable> locals(const std::shared_ptr<debug::DebugSession>& session) {
        // Each early return hands back an empty map, so callers check that a name is there before
        // they rely on its value. When two rows share a name, the later one stays.
        std::map<std::string, debug::DebugVariable> out;
        if (session->frames().empty()) return out;
        std::optional<Rows> scopes;
        debug::load_scopes(session, session->frames()[0].id, [&](Rows r) { scopes = std::move(r); });
        EXPECT_TRUE(test::run_until([&] { return scopes.has_value(); }));
        if (!scopes || !*scopes) return out;
        const auto scope = std::find_if((*scopes)->begin(), (*scopes)->end(), debug::expands_at_once);
        if (scope == (*scopes)->end()) return out;
        if (auto variables = rows(session, scope->variables_reference))
            for (auto& v : *variables) out[v.name] = v;
        return out;
    }

    std::optional<std::string> evaluate(const std::shared_ptr<debug::DebugSession>& session,
                                        const std::string& expression) {
        std::optional<std::optional<std::string>> evaluated;
        // at(0) throws when there are no frames, so this is for a paused session only.
        debug::evaluate_expression(session, expression, session->frames().at(0).id,
                                   [&](auto line) { evaluated = std::move(line); });
        EXPECT_TRUE(test::run_until([&] { return evaluated.has_value(); }));
        return evaluated ? *evaluated : std::nullopt;
    }

    // Static, since SetUpTestSuite runs before any fixture object exists; inline lets it be
    // defined inside the class.
    static inline fs::path go_root_;
};

}  // namespace

TEST_F(RealDelve, MainPackageStopsShowsAMapAndAStructStepsEvaluatesStopsAndRunsAgain) {
    const fs::path app = home_.work() / "app";
    module(app, "app", {{"main.go", MAIN_GO}});
    const fs::path source = app / "main.go";
    // The Go package of the project's own folder: an empty program.
    const auto adapter = choose(app, "");
    // The command holds no address; the third field names the option for it, "--client-addr",
    // because Delve dials the editor and not the other way round.
    EXPECT_EQ(adapter, (debug::Adapter{{"dlv", "dap"}, debug::AdapterKind::Delve, "--client-addr"}));

    auto session = begin(app, adapter, "", {{source, {18}}});
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_paused(session));
    EXPECT_EQ(paused_text(session), "Paused at a breakpoint in main.main (main.go:18)");

    auto vars = locals(session);
    ASSERT_TRUE(vars.contains("m") && vars.contains("p"));
    // Each entry is looked for on its own, since Go promises no order for the entries of a map.
    EXPECT_NE(vars["m"].value.find("\"one\": 1"), std::string::npos) << vars["m"].value;
    EXPECT_NE(vars["m"].value.find("\"two\": 2"), std::string::npos) << vars["m"].value;
    EXPECT_NE(vars["p"].value.find("Name: \"pt\""), std::string::npos) << vars["p"].value;
    // A reference above 0 means that the value has children to load; rows() needs it to fetch the
    // struct's fields.
    ASSERT_GT(vars["p"].variables_reference, 0);
    std::map<std::string, std::string> fields;
    if (auto children = rows(session, vars["p"].variables_reference))
        for (const auto& v : *children) fields[v.name] = v.value;
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"X", "3"}, {"Y", "4"}, {"Name", "\"pt\""}}));
    // 3 * 4 = 12, worked out in the top frame, where p is a local.
    EXPECT_EQ(evaluate(session, "p.X * p.Y"), std::optional<std::string>("12\n"));

    ASSERT_TRUE(step(session, "in"));
    EXPECT_EQ(paused_text(session), "Paused after a step in main.add (main.go:10)");
    ASSERT_TRUE(step(session, "out"));
    EXPECT_EQ(session->frames().at(0).name, "main.main");
    ASSERT_TRUE(step(session, "next"));
    EXPECT_EQ(paused_text(session), "Paused after a step in main.main (main.go:19)");
    EXPECT_EQ(evaluate(session, "total"), std::optional<std::string>("7\n"));

    // Stop while paused ends Delve and the program.
    bool stopped = false;
    debug::run_debug_command(session, "stop", window_, [&] { stopped = true; });
    ASSERT_TRUE(test::run_until([&] { return stopped; }));
    EXPECT_TRUE(session->ended());
    // The test gives up its own pointer before it waits for the children to be gone, and the
    // variable is free for the second run.
    session.reset();
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));

    // A second run stops at the same place and runs to the end; the
    // program's own output reaches the console.
    session = begin(app, adapter, "", {{source, {18}}});
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_paused(session));
    EXPECT_EQ(paused_text(session), "Paused at a breakpoint in main.main (main.go:18)");
    debug::run_debug_command(session, "continue", window_);
    ASSERT_TRUE(test::run_until([&] { return session->ended(); }));
    EXPECT_TRUE(test::run_until([&] { return window_->console.find("total 7 2\n") != std::string::npos; }))
        << window_->console;
    session.reset();
    EXPECT_TRUE(test::run_until(
        [&] { return base::live_children() == 0 && test::processes_mentioning(app.string()) == 0; }));
}

TEST_F(RealDelve, ABreakpointInATestFileIsHitThroughTestMode) {
    const fs::path lib = home_.work() / "lib";
    module(lib, "lib", {{"lib.go", LIB_GO}, {"lib_test.go", LIB_TEST_GO}});
    const auto adapter = choose(lib, "");
    // The folder holds a package without main and a test file, which is what makes the choice fall
    // on test mode.
    EXPECT_EQ(adapter.mode, debug::LaunchMode::Tests);

    auto session = begin(lib, adapter, "", {{lib / "lib_test.go", {6}}});
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_paused(session));
    EXPECT_EQ(paused_text(session), "Paused at a breakpoint in example.com/lib.TestDouble (lib_test.go:6)");
    ASSERT_TRUE(step(session, "next"));
    EXPECT_EQ(evaluate(session, "got"), std::optional<std::string>("42\n"));
    debug::run_debug_command(session, "continue", window_);
    ASSERT_TRUE(test::run_until([&] { return session->ended(); }));
    // PASS is printed by Go's test runner, so the test ran on to its end after the pause and
    // succeeded.
    EXPECT_TRUE(test::run_until([&] { return window_->console.find("PASS\n") != std::string::npos; }))
        << window_->console;
    session.reset();
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}

// A module nested below the project's own builds as its own module, and its
// tests run in their package's folder, where their testdata lies.
TEST_F(RealDelve, ATestInAModuleNestedBelowTheProjectIsHit) {
    const fs::path project = home_.work() / "project";
    // The outer module has a main package of its own, so a choice made from the project's folder
    // instead of the program's would not give test mode.
    module(project, "project", {{"main.go", MAIN_GO}});
    const fs::path lib = project / "sub" / "lib";
    module(lib, "lib",
           {{"lib.go", LIB_GO}, {"word_test.go", NESTED_TEST_GO}, {"testdata/word.txt", "nested"}});
    const auto adapter = choose(project, "sub/lib");
    EXPECT_EQ(adapter.mode, debug::LaunchMode::Tests);

    // The launch's folder stays the project and the program is relative to it, while the
    // breakpoint is keyed by the file's full path.
    auto session = begin(project, adapter, "sub/lib", {{lib / "word_test.go", {11}}});
    ASSERT_TRUE(session);
    ASSERT_TRUE(wait_paused(session));
    // The name starts with example.com/lib and not example.com/project/sub/lib, which shows that
    // the nested go.mod was the one in force.
    EXPECT_EQ(paused_text(session), "Paused at a breakpoint in example.com/lib.TestWord (word_test.go:11)");
    EXPECT_EQ(evaluate(session, "word"), std::optional<std::string>("\"nested\"\n"));
    debug::run_debug_command(session, "continue", window_);
    ASSERT_TRUE(test::run_until([&] { return session->ended(); }));
    EXPECT_TRUE(test::run_until([&] { return window_->console.find("PASS\n") != std::string::npos; }))
        << window_->console;
    session.reset();
    EXPECT_TRUE(test::run_until([] { return base::live_children() == 0; }));
}
