// Running a user command: outcomes and their texts, the input written while
// both outputs are read, the time limit, the environment and the folder.

#include "scripts/runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/home.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using scripts::ScriptContext;
using scripts::ScriptOutcome;

namespace {

// Runs the script through sh -c, so the cases can use redirections, background jobs and the
// shell's own variables. It blocks until the command has ended.
ScriptOutcome shell(const std::string& script, std::optional<std::string> input = std::nullopt,
                    ScriptContext context = {}, scripts::RunOptions options = {}) {
    return scripts::run_script({"sh", "-c", script}, context, std::move(input), options);
}

class ScriptRunnerTest : public test::HomeTest {};

}  // namespace

// The exit code is empty, not a number, when a signal ended the child, as in the last case, where
// the shell kills itself. What it printed before that is still handed back.
TEST_F(ScriptRunnerTest, GivesBothOutputsAndHowTheChildEnded) {
    struct Case {
        const char* script;
        std::string output;
        std::string errors;
        std::optional<int32_t> code;
    } cases[] = {
        {"exit 0", "", "", 0},
        {"printf out; printf err >&2; exit 3", "out", "err", 3},
        {"printf 'caf\\351'", "caf\xe9", "", 0},  // bytes as written; callers decide
        {"printf x; kill -TERM $$", "x", "", std::nullopt},
    };
    for (const Case& c : cases) {
        auto outcome = shell(c.script);
        // The text after an assertion is put together only when it fails, so error() is not called
        // on an outcome that holds a result.
        ASSERT_TRUE(outcome) << c.script << ": " << outcome.error();
        EXPECT_EQ(outcome->output, c.output) << c.script;
        EXPECT_EQ(outcome->errors, c.errors) << c.script;
        EXPECT_EQ(outcome->code, c.code) << c.script;
    }
}

TEST_F(ScriptRunnerTest, AProgramThatCannotStartIsAnErrorNamingIt) {
    // An empty command is turned down before anything is started, so there is no program to name.
    EXPECT_EQ(scripts::run_script({}, {}, std::nullopt).error(), "nothing to run");
    auto missing = scripts::run_script({"tessarin-no-such-program"}, {}, std::nullopt);
    ASSERT_FALSE(missing);
    // Only the start of the message is fixed; the reason after it comes from the system.
    EXPECT_TRUE(missing.error().starts_with("tessarin-no-such-program could not be run: "))
        << missing.error();
    // The file exists but is no program, so starting it fails with EACCES, which is 13 on Linux.
    const fs::path plain = home_.work() / "not-a-program";
    test::write_file(plain, "data");
    auto refused = scripts::run_script({plain.string()}, {}, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), plain.string() + " could not be run: Permission denied (os error 13)");
}

TEST_F(ScriptRunnerTest, ALargeInputGoesThroughWhileBothOutputsAreRead) {
    std::string input;
    // Numbering the lines makes a lost, doubled or swapped piece show up in the comparison, which
    // a run of equal bytes would hide. One mebibyte is well over what a pipe holds by default on
    // Linux, 64 KiB.
    for (int i = 0; input.size() < (1u << 20); ++i) input += "line " + std::to_string(i) + "\n";
    auto through = shell("cat", input);
    ASSERT_TRUE(through) << through.error();
    EXPECT_EQ(through->output, input);
    // The child writes both outputs while its input is still coming: a
    // runner that wrote all input first, or read one output to its end
    // first, would wait on the child for ever.
    auto both = shell("tee /dev/stderr", input);
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->output, input);
    EXPECT_EQ(both->errors, input);
}

TEST_F(ScriptRunnerTest, AChildThatIgnoresItsInputEndsTheWritingNotTheProgram) {
    // 64 MiB cannot fit in the pipe, so the writer is still at work when the child goes away and
    // its next write fails. That must not turn the child's clean exit into an error.
    auto outcome = shell("exit 0", std::string(64u << 20, 'x'));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->code, 0);
    // The writer's SIGPIPE was taken and the thread's mask is as it was.
    sigset_t pending, mask;
    // A write to a pipe without a reader raises SIGPIPE, whose default action ends the process. If
    // it were held back but left pending, it would strike as soon as it was unblocked.
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    // With a null set the call changes nothing and only reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
}

TEST_F(ScriptRunnerTest, AtTheTimeLimitTheWholeProcessGroupIsKilled) {
    const fs::path pid_file = home_.work() / "pid";
    // The shell writes the pid file itself and does not create folders, so the work folder has to
    // be there first.
    fs::create_directories(home_.work());
    scripts::RunOptions options;
    options.time_limit = 300ms;
    // The background sleep is a child of the shell, not of the runner, and wait keeps the shell
    // alive until the limit. Killing the shell alone would leave the sleep running for its 30
    // seconds.
    auto outcome = shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait", "input that is never read",
                         {}, options);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "it took longer than 0.3 seconds, so it was stopped");
    const pid_t background = pid_t(std::stol(test::read_file(pid_file)));
    // Polled, since the kill only sends the signal: the sleep may need a moment to be gone after
    // the runner has returned.
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(background); }));
    // Whole seconds are written without a decimal part, unlike the 0.3 above.
    EXPECT_EQ(scripts::time_limit_error(scripts::SCRIPT_TIME_LIMIT),
              "it took longer than 120 seconds, so it was stopped");
}

TEST_F(ScriptRunnerTest, TheEnvironmentCarriesTheContextInPlaceOfInheritedValues) {
    ScriptContext context;
    context.word = "word";
    context.selection = "sel";
    context.file = "/tmp/dir/file.txt";
    context.language = "cpp";
    context.project = "/proj";
    context.line = 3;
    context.column = 7;
    // The PATH holds an empty entry, "." and "bin", which all depend on the current folder, and
    // only the two absolute entries survive. TESSARIN_FILE is replaced, while TESSARIN_SELECTIONS
    // stays although it begins like TESSARIN_SELECTION: names are compared whole.
    const std::vector<std::string> inherited = {"PATH=/bin::.:bin:/usr/bin", "TESSARIN_FILE=stale",
                                                "TESSARIN_SELECTIONS=kept", "HOME=/h"};
    // The inherited values keep their order and the command's own follow them. Each name appears
    // once, so a program cannot pick up the stale one.
    EXPECT_EQ(scripts::script_environment(context, inherited),
              (std::vector<std::string>{"PATH=/bin:/usr/bin", "TESSARIN_SELECTIONS=kept", "HOME=/h",
                                        "TESSARIN_FILE=/tmp/dir/file.txt", "TESSARIN_FILE_NAME=file.txt",
                                        "TESSARIN_FILE_DIR=/tmp/dir", "TESSARIN_LANGUAGE=cpp",
                                        "TESSARIN_LINE=3", "TESSARIN_COLUMN=7", "TESSARIN_WORD=word",
                                        "TESSARIN_SELECTION=sel", "TESSARIN_PROJECT=/proj"}));
    // An untitled document gives empty file variables; all nine are there.
    EXPECT_EQ(scripts::script_environment(ScriptContext{}, {"TESSARIN_SELECTION=stale"}),
              (std::vector<std::string>{"TESSARIN_FILE=", "TESSARIN_FILE_NAME=", "TESSARIN_FILE_DIR=",
                                        "TESSARIN_LANGUAGE=", "TESSARIN_LINE=1", "TESSARIN_COLUMN=1",
                                        "TESSARIN_WORD=", "TESSARIN_SELECTION=", "TESSARIN_PROJECT="}));
}

TEST_F(ScriptRunnerTest, AWordOrSelectionLongerThanTheCapIsGivenEmpty) {
    ScriptContext context;
    // A selection exactly at the cap, a word one byte over it: a caret in a
    // huge token must not make every command fail to start.
    context.selection = std::string(scripts::CONTEXT_VALUE_MAX, 's');
    // In the script, ${TESSARIN_WORD-unset} prints "unset" only when the variable is missing. The
    // bare "|" in the output therefore shows that the word is there but empty, while the selection
    // arrives with all 65536 bytes.
    context.word = std::string(scripts::CONTEXT_VALUE_MAX + 1, 'w');
    auto outcome =
        shell("printf '%s %s' \"${#TESSARIN_SELECTION}\" \"${TESSARIN_WORD-unset}|\"", std::nullopt, context);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "65536 |");
    context.selection += "s";
    context.word = std::string(1 << 20, 'w');
    // The cap is for the environment only. The same selection of 65537 bytes goes in whole as
    // input, where wc counts it, while its variable has length 0. Linux refuses to start a program
    // with a single environment string of 1 MiB, so the word must have been emptied for this to
    // run at all.
    outcome = shell("cat | wc -c; printf '%s' \"${#TESSARIN_SELECTION}\"", context.selection, context);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "65537\n0");
}

// PYTHONSAFEPATH keeps Python from putting the current folder, or the folder of the program file,
// at the front of its module path. A program in a file may need the modules next to it, so the
// variable is set only when the code comes from -c, -m, standard input or a prompt.
TEST_F(ScriptRunnerTest, PythonGetsASafePathOnlyForAProgramThatIsNotAFile) {
    // Options are read as Python reads them. -W takes the next word as its value, so in "-W error
    // tool.py" the program is tool.py, while "-Wignore" carries its value along and leaves no
    // file. In "-Im" the m ends the options. An env in front is looked through along with its
    // options and assignments, but the text given to sh -c is not.
    const struct {
        std::vector<std::string> words;
        bool wanted;
    } cases[] = {
        {{"python3", "-c", "print(1)"}, true},
        {{"python3", "-m", "json.tool"}, true},
        {{"/usr/bin/python3.11", "-Im", "x"}, true},
        {{"env", "A=1", "python3", "-"}, true},
        {{"/usr/bin/env", "-i", "python3"}, true},
        {{"python3"}, true},
        {{"python3", "-Wignore"}, true},
        {{"python3", "-W"}, true},
        {{"python3", "--verbose", "-c", "x"}, true},
        {{"python3", "tool.py"}, false},
        {{"python3", "-u", "tool.py"}, false},
        {{"python3", "-W", "error", "tool.py"}, false},
        {{"python3", "-Xdev", "tool.py"}, false},
        {{"python3", "", "-c"}, false},
        {{"/usr/bin/env", "-i", "A=1"}, false},
        {{"env", "", "python3", "-c"}, false},
        {{"sh", "-c", "python3 -c x"}, false},
        {{"./python3-tool", "-c"}, true},
        {{"Python3", "-c"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.words) shown += "[" + word + "]";
        EXPECT_EQ(scripts::python_safe_path_wanted(c.words), c.wanted) << shown;
        // The inherited variable is empty, which Python treats as unset. Counting finds a missing
        // entry as well as a doubled one.
        const auto environment = scripts::script_environment({}, {"PYTHONSAFEPATH="}, c.words);
        EXPECT_EQ(std::count(environment.begin(), environment.end(), "PYTHONSAFEPATH=1"), c.wanted ? 1 : 0)
            << shown;
    }
    // The interpreter itself agrees.
    auto outcome =
        scripts::run_script({"python3", "-c", "import sys; print(sys.flags.safe_path)"}, {}, std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "True\n");
}

// A folder counts only if it exists, which is why the case with "gone" moves on to the project and
// the one with "no-project" to home.
TEST_F(ScriptRunnerTest, RunsInTheFilesFolderElseTheProjectElseHome) {
    const fs::path docs = home_.work() / "docs";
    const fs::path project = home_.work() / "project";
    fs::create_directories(docs);
    fs::create_directories(project);
    // Home is a real working folder for the last case, so it has to exist or the child could not
    // start there.
    fs::create_directories(home_.home());
    struct Case {
        std::optional<fs::path> file;
        std::optional<fs::path> project;
        fs::path folder;
    } cases[] = {
        {docs / "a.txt", project, docs},
        {home_.work() / "gone" / "a.txt", project, project},
        {std::nullopt, project, project},
        {std::nullopt, home_.work() / "no-project", home_.home()},
    };
    for (const Case& c : cases) {
        ScriptContext context;
        context.file = c.file;
        context.project = c.project;
        EXPECT_EQ(scripts::script_working_folder(context), c.folder);
        auto outcome = shell("pwd -P", std::nullopt, context);
        ASSERT_TRUE(outcome) << outcome.error();
        // pwd -P prints the path with links resolved, so the expected folder is resolved the same
        // way; a work folder reached through a link would differ otherwise.
        EXPECT_EQ(outcome->output, fs::canonical(c.folder).string() + "\n");
    }
}

TEST_F(ScriptRunnerTest, TheTaskHandsTheOutcomeBackOnTheCallingThread) {
    const auto main_thread = std::this_thread::get_id();
    std::optional<ScriptOutcome> outcome;
    std::thread::id delivered_on;
    // The lambda writes to locals by reference, so the test has to stay in this scope until the
    // callback has run.
    scripts::run_script_task({"sh", "-c", "tr a-z A-Z"}, {}, std::string("abc"), {}, [&](ScriptOutcome o) {
        delivered_on = std::this_thread::get_id();
        outcome = std::move(o);
    });
    // The callback runs on this same thread, so a plain blocking wait here would hold it up;
    // run_until checks again and again until the outcome is there.
    ASSERT_TRUE(test::run_until([&] { return outcome.has_value(); }));
    EXPECT_EQ(delivered_on, main_thread);
    ASSERT_TRUE(*outcome);
    EXPECT_EQ((*outcome)->output, "ABC");
}

TEST_F(ScriptRunnerTest, OutputPastTheCapOrAStopEndsTheCommandAndSaysSo) {
    scripts::RunOptions capped;
    capped.output_cap = 1 << 20;
    // An endless printer: without the cap it would take all memory.
    auto outcome = shell("yes", std::nullopt, {}, capped);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "it printed more than 1 MiB, so it was stopped");
    // Exactly at the cap is still whole.
    auto exact = shell("head -c 1048576 /dev/zero", std::nullopt, {}, capped);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->output.size(), 1u << 20);

    // Declared before the run, so it is destroyed after it and the callback's target outlives the
    // handle.
    std::optional<ScriptOutcome> stopped;
    auto run = scripts::start_script({"sh", "-c", "echo started; exec sleep 60"}, {}, std::nullopt, {},
                                     [&](ScriptOutcome o) { stopped = std::move(o); });
    // May come before the shell has printed or even started; either way the outcome has to be the
    // stop. The result still arrives through the callback, so it is waited for and not read at
    // once.
    run->stop();
    ASSERT_TRUE(test::run_until([&] { return stopped.has_value(); }));
    ASSERT_FALSE(*stopped);
    EXPECT_EQ(stopped->error(), "it was stopped");
}
