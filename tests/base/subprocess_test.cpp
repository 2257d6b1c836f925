// A live child on the main loop: outputs as they come (raw and in lines
// with a cap), input queued, terminate then kill, and the hostile children:
// floods, endless lines, closed outputs, ignored SIGTERM, an early exit
// while input is written, a grandchild holding the pipes. Every case counts
// this process's descriptors before and after.

#include "base/subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_child.h"
#include "support/child.h"
#include "support/home.h"
#include "support/manual_clock.h"

using namespace tessarin;
using namespace std::chrono_literals;
using test::FakeChild;

namespace {

// What a run gave: the outputs as handed over, lines or raw pieces.
struct ChildRun {
    // Line mode and raw mode both append here, so in line mode the lines run together without
    // their line feeds.
    std::string output;
    std::string errors;
    std::vector<std::string> lines;
    // One flag for each entry of lines, at the same index; true means the line went past line_cap
    // and only its start was handed over.
    std::vector<bool> cut;
    // Counts everything the error hook is given, while errors stops growing once it holds 4096
    // bytes. With 4000 held, a large piece still adds 4096, which makes 8096; after that only the
    // count moves.
    size_t error_bytes = 0;
    std::optional<base::SubprocessExit> exit;
    // Declared last so that it is destroyed first: the strings and vectors that the hooks write to
    // must still exist while the child is being ended.
    std::unique_ptr<base::Subprocess> process;

    // The hooks hold a bare pointer to this object, so a ChildRun must stay where it is for as
    // long as its process lives; after a move they would still write to the old one.
    base::SubprocessHooks hooks() {
        base::SubprocessHooks h;
        h.on_output = [this](std::string_view data, bool was_cut) {
            output.append(data);
            lines.emplace_back(data);
            cut.push_back(was_cut);
        };
        h.on_errors = [this](std::string_view data, bool) {
            error_bytes += data.size();
            if (errors.size() < 4096) errors.append(data.substr(0, 4096));
        };
        h.on_exit = [this](const base::SubprocessExit& e) { exit = e; };
        return h;
    }

    // Records a test failure with the error's message before it returns false, so callers need
    // only assert the result. Tests that add a hook of their own call Subprocess::start directly
    // and fill process themselves.
    bool start(const base::ProcessCommand& command, base::SubprocessOptions options = {},
               base::Cancellable token = {}) {
        auto started = base::Subprocess::start(command, hooks(), options, std::move(token));
        if (!started) {
            ADD_FAILURE() << started.error().message;
            return false;
        }
        process = std::move(*started);
        return true;
    }

    bool wait() {
        return test::run_until([&] { return exit.has_value(); });
    }
};

// Each test runs between two counts: SetUp notes the open descriptors, and TearDown wants the same
// number and no live child. A ChildRun local to the test body is destroyed before TearDown, so its
// pipes and its child must be gone by then, not at some later turn of the loop.
class SubprocessTest : public test::HomeTest {
protected:
    void SetUp() override {
        // The loop's own descriptors exist before the count.
        g_main_context_iteration(nullptr, FALSE);
        descriptors_ = test::open_descriptors();
    }
    void TearDown() override {
        EXPECT_EQ(test::open_descriptors(), descriptors_) << "a descriptor leaked";
        EXPECT_EQ(base::live_children(), 0u) << "a child was left unreaped";
    }
    std::string pid_path() const { return (home_.work() / "pids").string(); }
    // The tests take the first number as the child itself and the second as its grandchild. The
    // list is empty when the file cannot be opened.
    std::vector<pid_t> pids() const {
        std::ifstream in(pid_path());
        std::vector<pid_t> all;
        for (long pid; in >> pid;) all.push_back(pid_t(pid));
        return all;
    }

    int descriptors_ = 0;
};

}  // namespace

// The last case closes standard output 0.3 s before it ends, so the end of that stream must not be
// taken for the exit: "after" on standard error and code 5 have yet to come.
TEST_F(SubprocessTest, OutputsArriveAsWrittenAndTheExitCarriesStatusAndErrorsTail) {
    struct Case {
        const char* name;
        FakeChild child;
        std::string output;
        std::string errors_tail;
        std::optional<int> code;
    } cases[] = {
        {"both streams", FakeChild().out("one\n").err("oops").out("two").exit(3), "one\ntwo", "oops", 3},
        {"nothing", FakeChild().exit(0), "", "", 0},
        {"stdout closed early, still running",
         FakeChild().out("before").close("out").sleep(0.3).err("after").exit(5), "before", "after", 5},
    };
    for (auto& c : cases) {
        ChildRun run;
        ASSERT_TRUE(run.start(c.child.command()));
        ASSERT_TRUE(run.wait()) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.exit->errors_tail, c.errors_tail) << c.name;
        EXPECT_EQ(run.exit->code(), c.code) << c.name;
        EXPECT_FALSE(run.exit->stopped) << c.name;
        EXPECT_FALSE(run.process->running());
    }
}

TEST_F(SubprocessTest, LinesAreWholeAndAnEndlessLineIsCutOnceWithoutBeingHeld) {
    base::SubprocessOptions options;
    options.lines = true;
    options.line_cap = 1 << 20;
    ChildRun run;
    // 64 MiB without a line feed, then ordinary lines; the last one has no
    // line feed of its own.
    ASSERT_TRUE(run.start(FakeChild()
                              .out("first\n\nsecond")
                              .out(" half\n")
                              .flood("out", 64ll << 20)
                              .out("\nafter\nlast")
                              .exit(0)
                              .command(),
                          options));
    ASSERT_TRUE(run.wait());
    // "first", the empty line, "second half" joined from two writes, the flood cut to 1 MiB,
    // "after" and "last". The rest of the flood up to its line feed is dropped; were it handed on
    // in further pieces, there would be some 64 entries in place of one.
    ASSERT_EQ(run.lines.size(), 6u);
    EXPECT_EQ(run.lines[0], "first");
    EXPECT_EQ(run.lines[1], "");
    EXPECT_EQ(run.lines[2], "second half");
    EXPECT_EQ(run.lines[3], std::string(1 << 20, 'x'));
    EXPECT_EQ(run.cut, (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(run.lines[4], "after");
    EXPECT_EQ(run.lines[5], "last");
}

TEST_F(SubprocessTest, AFloodOnStandardErrorKeepsOnlyItsTailAndNeverStallsStandardOutput) {
    base::SubprocessOptions options;
    options.errors_tail = 1000;
    ChildRun run;
    ASSERT_TRUE(
        run.start(FakeChild().flood("err", 32ll << 20).err("END").out("done").exit(0).command(), options));
    ASSERT_TRUE(run.wait());
    // The hook sees all 32 MiB and the three bytes of "END", although the tail keeps just the last
    // 1000 bytes: 997 of the flood and "END".
    EXPECT_EQ(run.error_bytes, (32u << 20) + 3);
    EXPECT_EQ(run.exit->errors_tail.size(), 1000u);
    EXPECT_TRUE(run.exit->errors_tail.ends_with("xxEND"));
    EXPECT_EQ(run.output, "done");
}

TEST_F(SubprocessTest, AChildIgnoringSigtermIsKilledAfterTheGracePeriod) {
    base::SubprocessOptions options;
    options.grace = 100ms;
    test::ManualClock clock;
    ChildRun run;
    ASSERT_TRUE(run.start(FakeChild().ignore_term().out("ready\n").sleep(60).command(), options));
    // The child ignores SIGTERM before it prints, so "ready" proves that the signal sent next will
    // be ignored. Without this wait it could die of SIGTERM and the grace period would go
    // untested.
    ASSERT_TRUE(test::run_until([&] { return run.output == "ready\n"; }));
    run.process->terminate();
    // Time moves only by hand here: at 99 ms of the 100 ms grace period the child must still run,
    // and the one further millisecond brings SIGKILL.
    clock.advance(99ms);
    EXPECT_TRUE(run.process->running());
    EXPECT_FALSE(run.exit);
    clock.advance(1ms);
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.exit->stopped);
    EXPECT_TRUE(WIFSIGNALED(run.exit->wait_status));
    EXPECT_EQ(WTERMSIG(run.exit->wait_status), SIGKILL);
    EXPECT_EQ(run.exit->code(), std::nullopt);
}

TEST_F(SubprocessTest, AChildThatExitsWhileItsInputIsWrittenEndsTheWritingQuietly) {
    ChildRun run;
    bool drained = false;
    auto hooks = run.hooks();
    hooks.on_input_drained = [&] { drained = true; };
    auto started = base::Subprocess::start(FakeChild().read_line().exit(4).command(), hooks);
    ASSERT_TRUE(started);
    run.process = std::move(*started);
    // Far more than a pipe holds: most of it can never be taken.
    run.process->write("line\n" + std::string(32 << 20, 'y'));
    run.process->close_input();
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.exit->code(), 4);
    // What the child never took is dropped at its end, so a caller watching the queue does not
    // wait for input that can no longer be written.
    EXPECT_EQ(run.process->queued_input(), 0u);
    // The writes after the child went raised no SIGPIPE (the test would have
    // died) and left none pending.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    (void)drained;
}

TEST_F(SubprocessTest, InputIsQueuedAndEchoedBackLineByLine) {
    base::SubprocessOptions options;
    options.lines = true;
    ChildRun run;
    bool drained = false;
    auto hooks = run.hooks();
    hooks.on_input_drained = [&] { drained = true; };
    auto started = base::Subprocess::start(FakeChild().echo_lines().exit(0).command(), hooks, options);
    ASSERT_TRUE(started);
    run.process = std::move(*started);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        run.process->write("line " + std::to_string(i) + "\n");
        // No line feed is added, because line mode hands lines over without theirs.
        expected += "line " + std::to_string(i);
    }
    // The 2000 lines come to 18890 bytes, which a Linux pipe of the default 64 KiB would hold.
    // Something must still be queued all the same, left for a later turn of the loop.
    EXPECT_GT(run.process->queued_input(), 0u);
    ASSERT_TRUE(test::run_until([&] { return drained; }));
    run.process->close_input();
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.lines.size(), 2000u);
    EXPECT_EQ(run.output, expected);
}

// What a child leaves in its pipe when it ends is read a share per turn of
// the loop, as while it runs, and its exit comes after all of it.
TEST_F(SubprocessTest, WhatAnEndedChildLeftInItsPipeIsReadAShareAtATurn) {
    base::SubprocessOptions options;
    options.read_chunk = 4096;
    ChildRun run;
    // Less than the 64 KiB a Linux pipe holds by default, so the child can write it all and exit
    // with no one reading; a larger text would block it for good while output is paused.
    const std::string written(60000, 'x');
    ASSERT_TRUE(run.start(FakeChild().out(written).exit(0).command(), options));
    // Nothing is read before it ends.
    run.process->pause_output(true);
    // The largest growth of the output in a single turn. At 4096 bytes a turn, 60000 bytes need at
    // least 15 turns. The pause is never lifted, so it is the child's end that lets the bytes
    // through.
    size_t most = 0;
    while (!run.exit) {
        const size_t before = run.output.size();
        g_main_context_iteration(nullptr, TRUE);
        most = std::max(most, run.output.size() - before);
    }
    EXPECT_EQ(run.output, written);
    EXPECT_LE(most, options.read_chunk);
    EXPECT_EQ(run.exit->code(), 0);
}

TEST_F(SubprocessTest, AGrandchildHoldingThePipesDoesNotHoldUpTheExit) {
    ChildRun run;
    ASSERT_TRUE(run.start(FakeChild().grandchild(60).pid_file(pid_path()).out("bye").exit(0).command()));
    // The grandchild keeps the write ends of the pipes open, so waiting for end of file would last
    // as long as it sleeps. The exit has to follow from the child's own end.
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.output, "bye");
    EXPECT_EQ(run.exit->code(), 0);
    const auto all = pids();
    // The child left on its own, with no stop that would end its group, so the test kills the
    // grandchild itself.
    ASSERT_EQ(all.size(), 2u);
    ::kill(all[1], SIGKILL);
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(all[1]); }));
}

TEST_F(SubprocessTest, StoppingEndsTheWholeGroupWhateverStopsIt) {
    struct Case {
        const char* name;
        std::function<void(ChildRun&, base::Cancellable&)> stop;
    } cases[] = {
        {"terminate", [](ChildRun& run, base::Cancellable&) { run.process->terminate(); }},
        {"kill", [](ChildRun& run, base::Cancellable&) { run.process->kill(); }},
        {"token cancelled on another thread",
         [](ChildRun&, base::Cancellable& token) { std::thread([token] { token.cancel(); }).join(); }},
    };
    for (auto& c : cases) {
        base::SubprocessOptions options;
        options.grace = 100ms;
        base::Cancellable token;
        ChildRun run;
        ASSERT_TRUE(
            run.start(FakeChild().grandchild(60).pid_file(pid_path()).out("ready").sleep(60).command(),
                      options, token));
        ASSERT_TRUE(test::run_until([&] { return run.output == "ready"; })) << c.name;
        const auto all = pids();
        // Exactly two in every round although the path stays the same, so each child has to start
        // the file anew.
        ASSERT_EQ(all.size(), 2u) << c.name;
        c.stop(run, token);
        ASSERT_TRUE(run.wait()) << c.name;
        EXPECT_TRUE(run.exit->stopped) << c.name;
        // The grandchild ignored SIGTERM; the group's SIGKILL ended it.
        EXPECT_TRUE(test::run_until([&] { return test::process_ended(all[1]); })) << c.name;
    }
    // The time limit stops a child that runs on, once it is reached.
    base::SubprocessOptions limited;
    limited.grace = 100ms;
    limited.time_limit = 30s;
    base::ProcessCommand sleeper;
    sleeper.program = "sleep";
    sleeper.args = {"60"};
    test::ManualClock clock;
    ChildRun run;
    ASSERT_TRUE(run.start(sleeper, limited));
    // At 29.999 s nothing may happen yet; the next millisecond reaches the limit.
    clock.advance(30s - 1ms);
    EXPECT_TRUE(run.process->running());
    clock.advance(1ms);
    // The clock is not moved again, so this child must end without the grace period running out.
    ASSERT_TRUE(run.wait());
    EXPECT_TRUE(run.exit->stopped);
}

TEST_F(SubprocessTest, DestroyingARunningSubprocessKillsAndReapsIt) {
    ChildRun run;
    ASSERT_TRUE(run.start(FakeChild().pid_file(pid_path()).out("ready").sleep(60).command()));
    ASSERT_TRUE(test::run_until([&] { return run.output == "ready"; }));
    const pid_t pid = pids().at(0);
    // Destruction does its work before it returns: the loop gets no turn between here and the
    // checks below. The exit hook stays silent, since its owner is letting go.
    run.process.reset();
    EXPECT_TRUE(test::process_ended(pid));
    EXPECT_FALSE(run.exit.has_value());
    // A wait on the pid finds nothing left to reap.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST_F(SubprocessTest, AProgramThatCannotStartFailsAtOnce) {
    base::ProcessCommand command;
    command.program = "tessarin-no-such-program";
    auto started = base::Subprocess::start(command, {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, base::ErrorKind::NotFound);
}

TEST_F(SubprocessTest, AtQuitEveryLiveGroupIsStoppedEvenOneIgnoringSigterm) {
    ChildRun run;
    ASSERT_TRUE(run.start(FakeChild().ignore_term().out("ready").sleep(60).command()));
    ASSERT_TRUE(test::run_until([&] { return run.output == "ready"; }));
    const pid_t pid = run.process->pid();
    EXPECT_EQ(base::live_children(), 1u);
    // Returns only when the groups are dealt with, as the count is checked next without a turn of
    // the loop.
    base::stop_all_children(100ms);
    EXPECT_EQ(base::live_children(), 0u);
    EXPECT_TRUE(test::process_ended(pid));
    // The owner hears the end too, without a status, instead of waiting on.
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.exit->code(), std::nullopt);
    run.process.reset();
}

TEST_F(SubprocessTest, MergedErrorsKeepTheirOrderAndTheChildSeesOnlyItsThreeStreams) {
    // A descriptor of ours without close-on-exec is no business of the child.
    const int stray = ::dup(0);
    // dup clears close-on-exec on the copy, so a plain exec would pass it on. At 3 or above it
    // cannot be mistaken for a standard stream.
    ASSERT_GE(stray, 3);
    ChildRun run;
    base::SubprocessOptions options;
    options.merge_errors = true;
    // Lets the script's cat meet end of file at once; with a pipe left open it would wait for
    // input.
    options.null_input = true;
    base::ProcessCommand command{"/bin/sh",
                                 {"-c",
                                  "echo 1; echo 2 >&2; echo 3; cat; for n in 0 1 2 3 4 5 6 7 8 9 10 11 12; "
                                  "do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; true"},
                                 std::nullopt,
                                 std::nullopt};
    ASSERT_TRUE(run.start(command, options));
    ASSERT_TRUE(run.wait());
    ::close(stray);
    // Besides the echoes in the order written, the shell finds only 0, 1 and 2 among the
    // descriptors 0 to 12 it looks for.
    EXPECT_EQ(run.output, "1\n2\n3\n0 1 2 ");
    EXPECT_EQ(run.error_bytes, 0u);
    EXPECT_EQ(run.exit->code(), 0);
}

TEST_F(SubprocessTest, PausedOutputIsLeftInThePipeUntilResumed) {
    namespace fs = std::filesystem;
    const fs::path marker = home_.work() / "written";
    fs::create_directories(home_.work());
    ChildRun run;
    base::ProcessCommand command{"/bin/sh",
                                 {"-c", "printf one; read x; printf two; touch written; read y; true"},
                                 home_.work(),
                                 std::nullopt};
    ASSERT_TRUE(run.start(command));
    ASSERT_TRUE(test::run_until([&] { return run.output == "one"; }));
    run.process->pause_output(true);
    run.process->write("go\n");
    // The script touches the file after printing "two", so once it exists those bytes are already
    // in the pipe. Draining the loop then gives a faulty pause every chance to show them.
    ASSERT_TRUE(test::run_until([&] { return fs::exists(marker); }));
    test::drain_main_context();
    EXPECT_EQ(run.output, "one");
    run.process->pause_output(false);
    EXPECT_TRUE(test::run_until([&] { return run.output == "onetwo"; }));
    // End of input makes the script's second read fail, and the closing true still turns that into
    // code 0.
    run.process->close_input();
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.exit->code(), 0);
}
