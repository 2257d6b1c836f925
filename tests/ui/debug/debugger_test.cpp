// The debugger in a window, against the scripted fake adapter: which
// commands can act in each state, Start in each state, building first with
// real /bin/sh builds, the adapter messages with stand-in programs on PATH,
// the Debug page (stack, frames, variables, console) and breakpoints sent
// to a running session.

#include "ui/debug/debugger.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "config/build_commands.h"
#include "debug/launch_settings.h"
#include "debug/records.h"
#include "editor/debug/breakpoints.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/child.h"
#include "support/home.h"
#include "support/manual_clock.h"
#include "ui/debug/breakpoints.h"
#include "text/paths.h"
#include "ui/build/build_panel.h"
#include "ui/build/build_setup.h"
#include "config/project.h"
#include "ui/documents/opening.h"
#include "ui/projects/projects.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/debug_settings.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "support/peer_log.h"

using namespace tessarin;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The order gives the digits of session_actions() their meaning: "10001" is Pause and Stop
// enabled, "01111" everything but Pause.
constexpr const char* SESSION_ACTIONS[] = {"debug-pause", "debug-step-over", "debug-step-in",
                                           "debug-step-out", "debug-stop"};

// Runs sessions against an adapter that plays a JSON script and logs the messages it receives. A
// test writes the script with started() and begin(), waits for a state, acts through the window's
// actions, and reads from the log what was really sent.
class DebuggerTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(home_.work());
        // The saved Build commands are found by this path's exact string, so it has to be the
        // resolved one.
        p_ = fs::canonical(home_.work());
        const char* path = g_getenv("PATH");
        saved_path_ = path ? path : "";
        // The Debian python3 runs the fake adapter and knows debugpy.
        g_setenv("PATH", ("/usr/bin:/bin:" + saved_path_).c_str(), TRUE);
        // Short waits, none above 1.5 seconds, so that a test whose adapter hangs runs through
        // them quickly. They are set on the window before a test begins its session.
        debug::SessionTiming timing;
        timing.initialized_wait = 300ms;
        timing.launch_wait = 1500ms;
        timing.disconnect_wait = 500ms;
        timing.terminated_delay = 50ms;
        timing.kill_grace = 500ms;
        ui::set_debug_session_timing(window_, timing);
    }
    // Puts PATH back even when a test returned early from a failed assertion while it was narrowed
    // to its own bin folder.
    void TearDown() override {
        g_setenv("PATH", saved_path_.c_str(), TRUE);
        WindowTest::TearDown();
    }

    // Each call writes a new script file, script1.json, then script2.json, but the log path stays
    // the same. A test with several sessions has to remove the log between them if it counts
    // requests. The adapter is declared as GDB, and that is the name the page shows.
    debug::Adapter fake(const json& script) {
        const auto path = p_ / ("script" + std::to_string(++scripts_) + ".json");
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete on disk before an adapter is started on it.
        std::ofstream(path) << script.dump();
        return debug::Adapter{
            {test::PYTHON, std::string(TESSARIN_SOURCE_DIR) + "/tests/fixtures/fake_dap_adapter.py",
             path.string(), log_path().string()},
            debug::AdapterKind::Gdb};
    }
    fs::path log_path() const { return p_ / "adapter.log"; }
    // Goes back to the log on each call, so it can be used inside a wait. The result keeps the
    // order of the log, and a message without a command counts as having an empty one.
    std::vector<json> requests(const std::string& command) const {
        std::vector<json> out;
        for (auto& message : test::logged_messages(log_path()))
            if (message.value("command", "") == command) out.push_back(message);
        return out;
    }

    // An adapter that starts at once and then does `rest`.
    json started(json rest) {
        json steps = json::array({{{"expect", "initialize"}},
                                  {{"reply", {{"supportsConfigurationDoneRequest", true}}}},
                                  {{"event", "initialized"}},
                                  {{"expect", "launch"}, {"answer_others", true}},
                                  {{"reply", nullptr}}});
        // The steps are appended one by one: pushing `rest` whole would make it a single nested
        // step.
        for (auto& step : rest) steps.push_back(step);
        return steps;
    }

    // Goes past the choice of adapter and the saved settings. The default launch names no program,
    // so the page shows the folder's name in its place.
    void begin(const json& script, const debug::Launch& launch = {}) {
        ui::begin_debug_session(window_, fake(script), launch, p_);
    }
    // A session that is gone does not match, so one that ends before reaching the state gives
    // false when the wait runs out. A state passed through between two looks can be missed, so
    // scripts have to hold the state a test waits for.
    bool wait_for_state(auto pred) {
        return test::run_until([&] {
            auto s = ui::window_debug_session(window_);
            return s && pred(s->state());
        });
    }
    bool running() {
        return wait_for_state(
            [](const debug::DebugState& s) { return std::holds_alternative<debug::Running>(s); });
    }
    bool paused() {
        return wait_for_state(
            [](const debug::DebugState& s) { return std::holds_alternative<debug::Paused>(s); });
    }

    // An action that does not exist counts as disabled, so a misspelt name gives a 0 rather than
    // an error.
    bool enabled(const char* name) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), name);
        return action && g_action_get_enabled(action);
    }
    // Which of the five session commands are enabled, as a string of 0/1.
    std::string session_actions() {
        std::string out;
        for (const char* name : SESSION_ACTIONS) out += enabled(name) ? '1' : '0';
        return out;
    }
    void activate(const char* name) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), name, nullptr);
    }
    // The message in the window's status bar, which is separate from the Debug page's own status
    // line that page_status() reads.
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar.get()));
    }
    ui::DebugPage& page() { return ui::get_debug_page(window_); }
    std::string page_status() { return ui::debug_status(page()); }

    // Writes a whole new settings file with this one entry, so entries saved earlier are gone;
    // set_build() below loads the file first and keeps the other folders. A failed ASSERT in
    // either leaves just the helper, not the test that called it.
    void save_launch(const debug::Launch& launch) {
        debug::LaunchSettings settings;
        settings.projects[debug::folder_key(p_)] = launch;
        ASSERT_TRUE(debug::write_launch_settings(settings));
    }
    void set_build(const std::string& command) {
        config::BuildCommands commands = config::load_build_commands();
        commands.projects[p_.string()] = config::Saved{command, ""};
        ASSERT_TRUE(config::write_build_commands(commands));
    }
    // Searches all top-level windows of the process, and gives null when none of them is a
    // settings dialog. The pointer is not owned and is of no use once the dialog closes, so tests
    // look it up again each time.
    ui::DebugSettingsDialog* settings_dialog() {
        GList* toplevels = gtk_window_list_toplevels();
        ui::DebugSettingsDialog* found = nullptr;
        for (GList* it = toplevels; it && !found; it = it->next)
            found = ui::debug_settings_dialog(GTK_WINDOW(it->data));
        // The caller owns the list but not the windows in it, so the list alone is freed.
        g_list_free(toplevels);
        return found;
    }
    bool wait_for_settings_dialog() {
        return test::run_until([&] { return settings_dialog() != nullptr; });
    }

    fs::path p_;
    std::string saved_path_;
    // Numbers the script files, so a second session in a test does not overwrite the script of the
    // first.
    int scripts_ = 0;
};

}  // namespace

// Takes one session through starting, running, paused and ended, and at each point compares the
// enabled commands with what Start does there. The script waits at "threads" and at "continue",
// which holds the running and the paused state until the test acts.
TEST_F(DebuggerTest, TheCommandsActOnlyInTheStatesWhereTheyCanAndStartDoesWhatTheStateAllows) {
    test::write_file(p_ / "main.c", "int main(void) {\n    return 0;\n}\n");
    // Before any session only Start, the breakpoint commands and the settings act.
    EXPECT_EQ(session_actions(), "00000");
    for (const char* name : {"debug-start", "toggle-breakpoint", "clear-breakpoints", "debug-settings"})
        EXPECT_TRUE(enabled(name)) << name;

    // Two threads are reported, 5 and 6, and no stop has named one yet, so Pause has to choose:
    // the test expects the first. After "continue" the program exits with code 3 and the session
    // ends by itself.
    begin(started(json::array({
        {{"expect", "threads"}},
        {{"reply", {{"threads", json::array({{{"id", 5}}, {{"id", 6}}})}}}},
        {{"expect", "pause"}},
        {{"reply", nullptr}},
        {{"event", "stopped"}, {"body", {{"reason", "pause"}, {"threadId", 5}}}},
        {{"expect", "stackTrace"}},
        {{"reply",
          {{"stackFrames", json::array({{{"id", 7},
                                         {"name", "main"},
                                         {"source", {{"path", (p_ / "main.c").string()}}},
                                         {"line", 2}}})}}}},
        {{"expect", "continue"}, {"answer_others", true}},
        {{"reply", nullptr}},
        {{"event", "exited"}, {"body", {{"exitCode", 3}}}},
        {{"event", "terminated"}},
    })));
    // Starting: only Stop, and Start explains.
    EXPECT_EQ(session_actions(), "00001");
    // The program is the folder itself (empty): shown by the folder's name.
    EXPECT_TRUE(page_status().starts_with("Starting " + debug::program_name_text(p_) + " with GDB"))
        << page_status();
    // No main loop turn has passed since begin(), so this still meets the starting state. Start
    // gives the same message here as it does while running.
    activate("debug-start");
    EXPECT_EQ(status(), "The program is running: Pause stops it where it is");

    ASSERT_TRUE(running());
    EXPECT_EQ(session_actions(), "10001");
    EXPECT_EQ(page_status(), "Running\u2026");
    // Empties the status bar first; otherwise the message of the earlier Start would satisfy the
    // next check.
    ui::show_status_message(window_, "");
    activate("debug-start");
    EXPECT_EQ(status(), "The program is running: Pause stops it where it is");
    // Steps while running send nothing.
    activate("debug-step-over");

    // The step activated just before had no effect, because activating a disabled action does
    // nothing. The last check of the test confirms it: no "next" request is in the log.
    activate("debug-pause");
    ASSERT_TRUE(paused());
    EXPECT_EQ(session_actions(), "01111");
    EXPECT_EQ(page_status(), "Paused in main (main.c:2)");
    // The test wrote main.c but did not open it, so the view found here was opened by the stop
    // itself.
    TessarinEditorView* view = ui::find_open_view(tabs_, p_ / "main.c");
    ASSERT_TRUE(view);
    EXPECT_EQ(editor::execution_line(view), 2u);
    EXPECT_EQ(requests("pause").at(0)["arguments"]["threadId"], 5);

    // Start while paused continues.
    activate("debug-start");
    // The program ends right after the reply to "continue", so the session may be gone before the
    // request is seen in the log. Either sign lets the wait end, and the next one waits for the
    // real end.
    ASSERT_TRUE(test::run_until(
        [&] { return !ui::window_debug_session(window_) || requests("continue").size() == 1; }));
    ASSERT_TRUE(test::run_until([&] { return !ui::window_debug_session(window_); }));
    EXPECT_EQ(session_actions(), "00000");
    // The code comes with the "exited" event and the end with "terminated", so the session has to
    // keep the code from the one to the other.
    EXPECT_EQ(page_status(), "The program ended (exit code 3).");
    EXPECT_FALSE(editor::execution_line(view));
    EXPECT_TRUE(requests("next").empty());
}

TEST_F(DebuggerTest, StopEndsAStartWhoseAdapterNeverAnswers) {
    begin(json::array({{{"expect", "initialize"}}, {{"hang", true}}}));
    EXPECT_EQ(session_actions(), "00001");
    // Stop should meet an adapter that is up and silent, not one still being started, so the test
    // waits until its first request is in the log.
    ASSERT_TRUE(test::run_until([&] { return requests("initialize").size() == 1; }));
    activate("debug-stop");
    // Read in the same turn as Stop: the session is already stopping and Stop itself is disabled,
    // so it cannot be asked for twice.
    EXPECT_EQ(page_status(), "Stopping\u2026");
    EXPECT_EQ(session_actions(), "00000");
    // The adapter's group is ended and the start is over, without an alert.
    ASSERT_TRUE(test::run_until([&] { return page_status() == "Debugging was stopped while it started."; }))
        << page_status();
    EXPECT_FALSE(ui::window_debug_session(window_));
    EXPECT_EQ(session_actions(), "00000");
    // A wait of zero looks for an alert that is up now. Ending a start on the user's own wish is
    // told on the page alone.
    EXPECT_FALSE(wait_for_alert(std::chrono::milliseconds(0)));
}

// Four Starts and one separate build. The count of finished builds tells them apart: 1 failed, 2
// succeeded, 3 is the user's own. The refused build adds nothing to it, and the Start with a blank
// command leaves it at 3.
TEST_F(DebuggerTest, BuildingFirstGoesOnOnlyAfterABuildItStartedSucceeded) {
    test::write_file(p_ / "Makefile", "all:\n");
    open_file(p_ / "main.c", "int main(void) { return 0; }\n");
    ui::BuildPanel* panel = ui::build_panel(window_);
    ASSERT_TRUE(panel);
    int endings = 0;
    auto counted = panel->finished.connect([&](bool) { ++endings; });
    // The program is not there: once the build succeeds, the dialog asks for it.
    save_launch(debug::Launch{"build/app", "", "", false, true});

    set_build("false");
    activate("debug-start");
    EXPECT_EQ(status(), "Building first; debugging starts if the build succeeds");
    // The flag says that debugging waits for the build now running. It must be cleared however the
    // wait ends, or a later build would start a session nobody asked for.
    EXPECT_TRUE(ui::debug_after_build(window_));
    ASSERT_TRUE(test::run_until([&] { return endings == 1; }));
    EXPECT_EQ(status(), "The build did not succeed, so debugging did not start");
    EXPECT_FALSE(ui::debug_after_build(window_));

    set_build("true");
    activate("debug-start");
    // The end of the build and the dialog are two waits, because the program is looked for after
    // the build has succeeded. build/app does not exist even then, so the dialog asks for one.
    ASSERT_TRUE(test::run_until([&] { return endings == 2; }));
    ASSERT_TRUE(wait_for_settings_dialog());
    EXPECT_EQ(gtk_label_get_text(settings_dialog()->heading),
              "There is no " + (p_ / "build/app").string() +
                  " to debug (has it been built?). Which program should be debugged?");
    EXPECT_EQ(gtk_button_get_label(settings_dialog()->main_button), std::string("Save and Debug"));
    gtk_window_destroy(settings_dialog()->window);

    // A build that never starts ends the wait at once; a later build of the
    // user's own starts no debugging.
    set_build("eval cat %f");
    // The name shows what eval does to a quoted word: it reads the text a second time, so the
    // shell would split a;b.c at the semicolon into two commands. The command is refused before a
    // shell is started.
    TessarinEditorView* odd = open_file(p_ / "a;b.c", "x\n");
    ASSERT_TRUE(odd);
    activate("debug-start");
    EXPECT_EQ(take_alert().first, "Cannot Build");
    // A refused build does not reach the panel's finished signal, so this path has to clear the
    // flag by itself.
    EXPECT_FALSE(ui::debug_after_build(window_));
    EXPECT_EQ(status(), "The build did not succeed, so debugging did not start");
    set_build("true");
    // The same Build command without Start. It succeeds like the second build, and the difference
    // is that no start waits for it.
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(test::run_until([&] { return endings == 3; }));
    // Nothing waited for it, so nothing was started.
    EXPECT_FALSE(ui::debug_after_build(window_));
    EXPECT_FALSE(settings_dialog());

    // A launch without build_first, or with an empty Build command, goes
    // straight to the adapter choice.
    set_build("  ");
    // The saved launch still has build_first set, but a blank command leaves nothing to build. The
    // count stays at 3, and the dialog comes because the program is still not there.
    activate("debug-start");
    ASSERT_TRUE(wait_for_settings_dialog());
    EXPECT_EQ(endings, 3);
}

// The command passes the check here, but its working folder does not exist, so the build cannot be
// started. The alert has another title than for a refused command, and the wait for the build ends
// just the same.
TEST_F(DebuggerTest, ABuildInAFolderThatIsGoneEndsTheWaitAtOnce) {
    config::Project project;
    project.name = "Gone";
    // No folder of this name is created under the work folder.
    project.folder = "missing";
    project.build = "true";
    project.path = p_ / "gone.tessarin-project";
    ASSERT_TRUE(config::write_project_file(project));
    ui::set_project(window_, config::clone_project(project));
    // An untitled document has no folder of its own, so the commands are those of the active
    // folder, which the project decides.
    ui::new_document(window_);
    debug::LaunchSettings settings;
    // The key is made from the folder that the commands resolve to and not from p_, since the
    // project moves it. Under another key the launch would not be found, and no build would be
    // tried.
    settings.projects[debug::folder_key(ui::resolve_build_commands(window_).folder)] =
        debug::Launch{"app", "", "", false, true};
    ASSERT_TRUE(debug::write_launch_settings(settings));
    activate("debug-start");
    EXPECT_EQ(take_alert().first, "Could Not Start the Build");
    EXPECT_FALSE(ui::debug_after_build(window_));
    EXPECT_EQ(status(), "The build did not succeed, so debugging did not start");
}

// Start goes through its questions in order: is there a program, which adapter fits it, can that
// adapter be started. Each part of the test gets one question further than the part before.
TEST_F(DebuggerTest, NoProgramAsksWhichAndTheAdapterMessagesNameWhatIsMissing) {
    // Nothing to guess from: the dialog asks.
    activate("debug-start");
    ASSERT_TRUE(wait_for_settings_dialog());
    EXPECT_EQ(gtk_label_get_text(settings_dialog()->heading),
              std::string("Which program should be debugged?"));
    gtk_window_destroy(settings_dialog()->window);

    // The folder is the current document's.
    test::write_file(p_ / "Makefile", "all:\n");
    // With a document open in p_, beside the Makefile, the launch is looked up under p_, where
    // save_launch() puts it.
    open_file(p_ / "main.c", "int main(void) { return 0; }\n");
    const fs::path bin = p_ / "bin";
    fs::create_directories(bin);
    // An empty file is enough for the program to count as present, so Start goes on to choose an
    // adapter.
    test::write_file(p_ / "app", "");
    fs::create_directories(p_ / "cmd");
    // The folder cmd holds a Go file; as the program it leads to Delve and not to GDB.
    test::write_file(p_ / "cmd" / "main.go", "package main\n");
    struct Case {
        const char* what;
        std::string program;
        std::function<void()> prepare;
        std::string alert;
    };
    // The cases share one bin folder and run in order, so the gdb of the first is still on PATH in
    // the second. The Go program must ask for Delve all the same.
    const Case cases[] = {
        {"an old gdb", "app",
         [&] {
             // The script prints a version line of GDB 12. It runs with a PATH of bin alone
             // because /bin/sh is named in full and echo is built into the shell.
             test::write_file(bin / "gdb", "#!/bin/sh\necho 'GNU gdb (GDB) 12.1'\n");
             fs::permissions(bin / "gdb", fs::perms::owner_all);
         },
         "GDB 12 is too old to debug from Tessarin (14 or later is needed); install a newer GDB, or "
         "lldb-dap."},
        {"a folder called dlv", "cmd", [&] { fs::create_directories(bin / "dlv"); },
         "Debugging Go needs Delve: install it with \u201Cgo install "
         "github.com/go-delve/delve/cmd/dlv@latest\u201D."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        save_launch(debug::Launch{c.program, "", "", false, false});
        // With bin as the whole PATH the machine's own debuggers cannot be found. It stays like
        // this until the alert has come, so the whole search sees it.
        g_setenv("PATH", bin.c_str(), TRUE);
        activate("debug-start");
        const auto [message, detail] = take_alert();
        g_setenv("PATH", ("/usr/bin:/bin:" + saved_path_).c_str(), TRUE);
        EXPECT_EQ(message, "Start Debugging");
        EXPECT_EQ(detail, c.alert);
    }

    // A dlv file without the execute bit counts as found: the start then fails.
    fs::remove(bin / "dlv");
    // The name has to be freed first, as the second case left a folder there. The new file is
    // written without an execute bit: the search accepts it, and starting it is what fails.
    test::write_file(bin / "dlv", "");
    save_launch(debug::Launch{"cmd", "", "", false, false});
    g_setenv("PATH", bin.c_str(), TRUE);
    activate("debug-start");
    const auto [message, detail] = take_alert();
    g_setenv("PATH", ("/usr/bin:/bin:" + saved_path_).c_str(), TRUE);
    EXPECT_EQ(message, "Start Debugging");
    // The rest of the text gives the reason for the failure, so just the beginning is compared.
    // The page must then show the same text as the alert, behind its own opening words.
    EXPECT_TRUE(detail.starts_with("Delve could not be started: ")) << detail;
    EXPECT_EQ(page_status(), "Debugging did not start: " + detail);
    EXPECT_EQ(session_actions(), "00000");
}

TEST_F(DebuggerTest, DebiansOwnGdbIsTooOldWithoutAnLldbAdapter) {
    // A machine without gdb fails the test instead of skipping it, so a missing package is
    // noticed.
    if (!fs::exists("/usr/bin/gdb")) GTEST_FAIL() << "gdb is not installed";
    const fs::path bin = p_ / "bin";
    fs::create_directories(bin);
    // The link makes gdb the one program on the narrowed PATH. An lldb-dap in /usr/bin would
    // otherwise be found and no alert would come.
    fs::create_symlink("/usr/bin/gdb", bin / "gdb");
    test::write_file(p_ / "Makefile", "all:\n");
    open_file(p_ / "main.c", "int main(void) { return 0; }\n");
    test::write_file(p_ / "app", "");
    save_launch(debug::Launch{"app", "", "", false, false});
    g_setenv("PATH", bin.c_str(), TRUE);
    activate("debug-start");
    const auto [message, detail] = take_alert();
    g_setenv("PATH", ("/usr/bin:/bin:" + saved_path_).c_str(), TRUE);
    // The major version in the text is the one the real program reports, so the test holds while
    // /usr/bin/gdb is version 13.
    EXPECT_EQ(detail,
              "GDB 13 is too old to debug from Tessarin (14 or later is needed); install a newer GDB, or "
              "lldb-dap.");
}

// Drives the stack list without a session: frames go straight into the page and rows are selected
// as a click would. Picking a frame opens its file, moves the execution mark there and takes it
// from the file that had it.
TEST_F(DebuggerTest, PickedFramesMoveTheMarkOnlyToRegularFiles) {
    test::write_file(p_ / "a.c", "1\n2\n3\n");
    test::write_file(p_ / "b.c", "1\n2\n3\n4\n");
    // Opening a FIFO for reading blocks until something writes to it, so a page that opened this
    // path would freeze the window. The kind of file has to be looked at first.
    ASSERT_EQ(::mkfifo((p_ / "pipe.c").c_str(), 0600), 0);
    fs::create_directories(p_ / "dir.c");
    // The fields are id, name, path and line. Frame 3 has no path, as library code without sources
    // may have; 4 and 5 have paths that exist but are not regular files.
    const std::vector<debug::StackFrame> frames = {
        {1, "main", (p_ / "a.c").string(), 2},
        {2, "helper", (p_ / "b.c").string(), 4},
        {3, "libc", std::nullopt, 0},
        {4, "fifo", (p_ / "pipe.c").string(), 1},
        {5, "folder", (p_ / "dir.c").string(), 1},
    };
    ui::DebugPage& pg = page();
    ui::show_stack(pg, frames);
    // The top frame is selected without opening anything.
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(pg.stack_list)), 0);
    EXPECT_FALSE(ui::find_open_view(tabs_, p_ / "a.c"));

    auto select = [&](int index) {
        gtk_list_box_select_row(pg.stack_list, gtk_list_box_get_row_at_index(pg.stack_list, index));
    };
    select(1);
    TessarinEditorView* b = ui::find_open_view(tabs_, p_ / "b.c");
    ASSERT_TRUE(b);
    EXPECT_EQ(editor::execution_line(b), 4u);
    EXPECT_EQ(editor::cursor_line_column(b).first, 4u);
    select(0);
    TessarinEditorView* a = ui::find_open_view(tabs_, p_ / "a.c");
    ASSERT_TRUE(a);
    EXPECT_EQ(editor::execution_line(a), 2u);
    EXPECT_FALSE(editor::execution_line(b));
    // No path, a FIFO, a folder: nothing opens and the mark stays.
    for (int index : {2, 3, 4}) select(index);
    EXPECT_EQ(ui::views(tabs_).size(), 2u);
    EXPECT_EQ(editor::execution_line(a), 2u);
    // The frame without a path shows no place.
    GtkWidget* row = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(pg.stack_list, 2));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(row))), "");
}

// Follows text into and out of the page: output with odd bytes and an unwanted category, the
// variables of a stop, and evaluations that succeed and fail. It begins without a session, where
// an expression is echoed but has nowhere to go.
TEST_F(DebuggerTest, ThePageShowsOutputLocalsAndEvaluations) {
    test::write_file(p_ / "main.c", "int main(void) {\n    return 0;\n}\n");
    ui::DebugPage& pg = page();
    // Without a session.
    gtk_editable_set_text(GTK_EDITABLE(pg.evaluate_entry), "   ");
    // A blank expression is ignored: the entry keeps its text and the console gets nothing. The
    // comparison after the next expression confirms that, since its echo comes first.
    ui::on_evaluate_activate(pg);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(pg.evaluate_entry)), "   ");
    gtk_editable_set_text(GTK_EDITABLE(pg.evaluate_entry), " x + 1 ");
    ui::on_evaluate_activate(pg);
    // The blanks around the expression are cut before it is shown; without a session the answer
    // line says so.
    EXPECT_EQ(ui::console_text(pg), "> x + 1\n(not debugging)\n");

    const std::string long_value(1500, 'v');
    // The first output needs its length given, as a plain literal would end at the NUL: "nul", the
    // NUL, "here" and the newline make 9 bytes. The stop then leads to one request each for the
    // stack, the scopes and the locals, and the two evaluate steps answer the expressions typed
    // below.
    begin(started(json::array({
        {{"event", "output"}, {"body", {{"category", "stdout"}, {"output", std::string("nul\0here\n", 9)}}}},
        {{"event", "output"}, {"body", {{"category", "telemetry"}, {"output", "secret\n"}}}},
        {{"burst", 500}},
        {{"event", "stopped"}, {"body", {{"reason", "breakpoint"}}}},
        {{"expect", "stackTrace"}},
        {{"reply",
          {{"stackFrames", json::array({{{"id", 7},
                                         {"name", "main"},
                                         {"source", {{"path", (p_ / "main.c").string()}}},
                                         {"line", 2}}})}}}},
        {{"expect", "scopes"}},
        {{"reply",
          {{"scopes", json::array({{{"name", "Locals"}, {"variablesReference", 10}},
                                   {{"name", "Registers"}, {"variablesReference", 20}}})}}}},
        {{"expect", "variables"}},
        {{"reply",
          {{"variables",
            json::array(
                {{{"name", "x"}, {"value", "41"}, {"type", "int"}},
                 {{"name", "s"}, {"value", long_value}, {"type", ""}, {"variablesReference", 11}}})}}}},
        {{"expect", "evaluate"}, {"answer_others", true}},
        {{"reply", {{"result", "42"}}}},
        {{"expect", "evaluate"}, {"answer_others", true}},
        {{"respond", {{"success", false}, {"message", "no such name"}}}},
        {{"answer_rest", true}},
    })));
    ASSERT_TRUE(paused());
    EXPECT_EQ(page_status(), "Paused at a breakpoint in main (main.c:2)");
    ASSERT_TRUE(
        test::run_until([&] { return ui::console_text(pg).find("line 499\n") != std::string::npos; }));
    const std::string console = ui::console_text(pg);
    // A new session starts with an empty console.
    EXPECT_TRUE(console.starts_with("nul\uFFFDhere\nline 0\nline 1\n")) << console.substr(0, 80);
    // Output of the telemetry category is meant for the client and is not shown.
    EXPECT_EQ(console.find("secret"), std::string::npos);

    // Locals open at once; Registers stay closed.
    auto rows = [&] {
        // Children are indented by the depth of their row, so " x" is a variable directly inside a
        // scope.
        std::vector<std::string> out;
        GListModel* model = G_LIST_MODEL(pg.variables_model.get());
        for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
            auto row = base::adopt_ref(GTK_TREE_LIST_ROW(g_list_model_get_item(model, i)));
            auto item = base::adopt_ref(gtk_tree_list_row_get_item(row.get()));
            const debug::DebugVariable* v = ui::debug_variable(item.get());
            out.push_back(std::string(gtk_tree_list_row_get_depth(row.get()), ' ') + (v ? v->name : "?"));
        }
        return out;
    };
    ASSERT_TRUE(test::run_until([&] { return rows().size() == 4; })) << testing::PrintToString(rows());
    // Adds 1 for each request with reference 10, the Locals. More than one would mean that showing
    // the rows asks again for what is already on its way.
    size_t locals_requests = 0;
    for (const auto& request : requests("variables"))
        locals_requests += request["arguments"]["variablesReference"] == 10;
    EXPECT_EQ(locals_requests, 1u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Locals", " x", " s", "Registers"}));
    // The frame id is that of the top frame in the stack reply, so the scopes belong to the frame
    // that is selected.
    EXPECT_EQ(requests("scopes").at(0)["arguments"]["frameId"], 7);
    // The value has 1500 characters; the first 1000 are shown, with an ellipsis to say that more
    // was there.
    EXPECT_EQ(ui::shown_value(long_value), std::string(1000, 'v') + "\u2026");

    gtk_editable_set_text(GTK_EDITABLE(pg.evaluate_entry), "x + 1");
    ui::on_evaluate_activate(pg);
    ASSERT_TRUE(test::run_until([&] { return ui::console_text(pg).ends_with("> x + 1\n42\n"); }));
    // The expression is evaluated in the selected frame, which is what gives x its meaning. "repl"
    // is the protocol's context for input typed into a console.
    EXPECT_EQ(requests("evaluate").at(0)["arguments"],
              (json{{"expression", "x + 1"}, {"context", "repl"}, {"frameId", 7}}));
    gtk_editable_set_text(GTK_EDITABLE(pg.evaluate_entry), "nope");
    ui::on_evaluate_activate(pg);
    // A failed evaluation shows the adapter's message where the result would be, and the session
    // goes on.
    ASSERT_TRUE(test::run_until([&] { return ui::console_text(pg).ends_with("> nope\nno such name\n"); }));

    activate("debug-stop");
    ASSERT_TRUE(test::run_until([&] { return !ui::window_debug_session(window_); }));
    // Said as the user's doing, not as the program's end.
    EXPECT_EQ(page_status(), "The program was stopped.");
    // One disconnect for the whole session: Stop sends it, and the end of the session does not
    // send another.
    EXPECT_EQ(requests("disconnect").size(), 1u);
}

// The rows of the variables tree, each indented by its depth.
std::vector<std::string> variable_rows(ui::DebugPage& pg) {
    // The model is flat and holds the children of opened rows alone, so the depth has to come from
    // the row. Scopes are at depth 0 and have no indent.
    std::vector<std::string> out;
    GListModel* model = G_LIST_MODEL(pg.variables_model.get());
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
        auto row = base::adopt_ref(GTK_TREE_LIST_ROW(g_list_model_get_item(model, i)));
        auto item = base::adopt_ref(gtk_tree_list_row_get_item(row.get()));
        const debug::DebugVariable* v = ui::debug_variable(item.get());
        out.push_back(std::string(gtk_tree_list_row_get_depth(row.get()), ' ') + (v ? v->name : "?"));
    }
    return out;
}

// Finds the first row with exactly this text, indent included, so " s" is not the "  s" of a
// deeper level. The result is empty when no row matches. It is an own reference to the row at this
// moment; rows may move once the main loop runs.
base::Ref<GtkTreeListRow> variable_row(ui::DebugPage& pg, const std::string& shown) {
    const auto rows = variable_rows(pg);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == shown)
            return base::adopt_ref(gtk_tree_list_model_get_row(pg.variables_model.get(), guint(i)));
    return {};
}

// Makes array elements from `from` up to but not including `to`: numbered(2000, 2500) is [2000] to
// [2499]. A variablesReference of 0 means in the protocol that there is nothing to open.
json numbered(int from, int to) {
    json out = json::array();
    for (int i = from; i < to; ++i)
        out.push_back(
            {{"name", fmt::format("[{}]", i)}, {"value", std::to_string(i)}, {"variablesReference", 0}});
    return out;
}

// Counts the requests that opening a large array costs. The script lists its replies in the order
// the requests must come, and the log is then compared with exactly that list.
TEST_F(DebuggerTest, OnlyOpenedRowsAskForChildrenAndLongArraysComeByPage) {
    test::write_file(p_ / "main.c", "int main(void) {\n    return 0;\n}\n");
    ui::DebugPage& pg = page();
    struct Case {
        const char* name;
        // The replies to the requests for the elements, in order.
        std::vector<json> pages;
        // The "start"/"count" of those requests.
        std::vector<std::pair<int, int>> asked;
    };
    // An array of 2500 is asked for as 0 to 999, 1000 to 1999 and the remaining 500. In the second
    // case the first reply already holds all 2500, so asking for further pages would show elements
    // twice.
    const Case cases[] = {
        {"paged",
         {numbered(0, 1000), numbered(1000, 2000), numbered(2000, 2500)},
         {{0, 1000}, {1000, 1000}, {2000, 500}}},
        // An adapter that ignores the page gives every element at once.
        {"whole", {numbered(0, 2500)}, {{0, 1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The adapters of both cases log to the same path. Without this the second case would
        // count the requests of the first as well.
        fs::remove(log_path());
        json steps = json::array({
            {{"event", "stopped"}, {"body", {{"reason", "breakpoint"}}}},
            {{"expect", "stackTrace"}},
            {{"reply",
              {{"stackFrames", json::array({{{"id", 7},
                                             {"name", "main"},
                                             {"source", {{"path", (p_ / "main.c").string()}}},
                                             {"line", 2}}})}}}},
            {{"expect", "scopes"}},
            {{"reply",
              {{"scopes", json::array({{{"name", "Locals"}, {"variablesReference", 10}},
                                       {{"name", "Registers"}, {"variablesReference", 20}}})}}}},
            {{"expect", "variables"}},
            {{"reply",
              {{"variables", json::array({{{"name", "s"}, {"value", "{...}"}, {"variablesReference", 11}},
                                          {{"name", "big"},
                                           {"value", "int[2500]"},
                                           {"variablesReference", 12},
                                           {"indexedVariables", 2500}}})}}}},
        });
        // One pair of steps for each page. The "answer_rest" step after them deals with whatever
        // follows, such as the disconnect.
        for (const json& reply : c.pages) {
            steps.push_back({{"expect", "variables"}});
            steps.push_back({{"reply", {{"variables", reply}}}});
        }
        steps.push_back({{"answer_rest", true}});
        begin(started(steps));
        ASSERT_TRUE(paused());
        // The locals come with a reply, so the rows are waited for. Locals is open by itself, and
        // "s" and "big" can be opened but are still closed.
        ASSERT_TRUE(test::run_until([&] { return variable_rows(pg).size() == 4; }))
            << testing::PrintToString(variable_rows(pg));
        EXPECT_EQ(variable_rows(pg), (std::vector<std::string>{"Locals", " s", " big", "Registers"}));
        // What the row widgets ask of each row: whether it opens. That alone
        // asks the adapter nothing.
        for (const char* shown : {"Locals", " s", " big", "Registers"}) {
            auto row = variable_row(pg, shown);
            ASSERT_TRUE(row) << shown;
            EXPECT_TRUE(gtk_tree_list_row_is_expandable(row.get())) << shown;
        }
        // Opening the row is what sends the first request for its elements; the pages after it
        // need no further action.
        gtk_tree_list_row_set_expanded(variable_row(pg, " big").get(), TRUE);
        ASSERT_TRUE(test::run_until([&] { return variable_rows(pg).size() == 4 + 2500; }))
            << variable_rows(pg).size();
        const auto rows = variable_rows(pg);
        // Locals, s and big take the places 0 to 2, so element 0 is at 3 and element 2499 at 3 +
        // 2499. Registers, which comes after the whole array, is last.
        EXPECT_EQ(rows[3], "  [0]");
        EXPECT_EQ(rows[3 + 2499], "  [2499]");
        EXPECT_EQ(rows.back(), "Registers");

        std::vector<json> asked;
        for (const auto& request : requests("variables")) asked.push_back(request["arguments"]);
        // The first request is for the locals. References 11 and 20, of "s" and Registers, are not
        // in the list, which shows that closed rows asked for nothing.
        std::vector<json> expected{{{"variablesReference", 10}}};
        for (auto [start, count] : c.asked)
            expected.push_back(
                {{"variablesReference", 12}, {"filter", "indexed"}, {"start", start}, {"count", count}});
        EXPECT_EQ(asked, expected);

        // The next case begins a session of its own, so this one has to be over first.
        activate("debug-stop");
        ASSERT_TRUE(test::run_until([&] { return !ui::window_debug_session(window_); }));
    }
}

TEST_F(DebuggerTest, TheConsoleKeepsUpWithAFloodAndHoldsOnlyItsLastMebibytes) {
    ui::DebugPage& pg = page();
    // A flood of events at their own priority: the console still gets its
    // turns while it lasts.
    size_t sent = 0;
    GSource* flood = g_idle_source_new();
    // While a source of one priority is ready, GLib does not run those of a lower one, and this
    // source is ready all the time. A console that wrote its text at a lower priority than this
    // would stay empty for as long as the flood lasts.
    g_source_set_priority(flood, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(
        flood,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<std::pair<ui::DebugPage*, size_t*>*>(data);
            ui::append_console(*self->first, "line " + std::to_string((*self->second)++) + "\n");
            return G_SOURCE_CONTINUE;
        },
        new std::pair<ui::DebugPage*, size_t*>(&pg, &sent),
        [](gpointer data) { delete static_cast<std::pair<ui::DebugPage*, size_t*>*>(data); });
    g_source_attach(flood, nullptr);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(pg.console);
    EXPECT_TRUE(test::run_until([&] { return gtk_text_buffer_get_char_count(buffer) > 0; }));
    // Destroying the source also frees the pair it was given, through the destroy function. It has
    // to happen before the second half, which counts its own bytes from an empty console.
    g_source_destroy(flood);
    g_source_unref(flood);
    ui::clear_console(pg);

    // Far more than the console keeps, appended in one turn: what waits is
    // cut at once, and the first line says how much went.
    const std::string line(1023, 'x');
    // A line is 1023 characters and a newline, 1024 bytes. This many lines make three times what
    // the console keeps, so about two thirds have to go.
    const size_t lines = 3 * ui::ConsoleFeed::KEEP_BYTES / 1024;
    for (size_t i = 0; i < lines; ++i) {
        ui::append_console(pg, line + "\n");
        // The loop does not run the main loop, so nothing is shown meanwhile and all the text
        // waits here. The bound shows that the waiting text is cut while it grows, at about twice
        // what is kept.
        ASSERT_LE(pg.pending.size(), 2 * ui::ConsoleFeed::KEEP_BYTES + 1024);
    }
    ui::append_console(pg, "last\n");
    ASSERT_TRUE(test::run_until([&] { return pg.pending.empty(); }));
    const std::string text = ui::console_text(pg);
    // The room above the kept bytes is for the notice in the first line. The newest text must be
    // there whole, so the end is compared exactly.
    EXPECT_LE(text.size(), ui::ConsoleFeed::KEEP_BYTES + 1024);
    EXPECT_TRUE(text.ends_with(line + "\nlast\n"));
    const std::string head = text.substr(0, 100);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(head, said,
                                  std::regex(R"(^\[(\d+\.\d) MiB of earlier output are not kept here\]\n)")))
        << text.substr(0, 100);
    // Everything sent is the lines and the 5 bytes of "last" with its newline. Taking away what is
    // still shown, without the notice itself, leaves what was dropped. Divided by 1024 times 1024
    // and rounded to one decimal it must be the number in the notice.
    const double dropped_mib = double(lines * 1024 + 5 - (text.size() - said[0].length())) / (1 << 20);
    EXPECT_EQ(said[1].str(), fmt::format("{:.1f}", dropped_mib));
}

// Works on the store behind the variables tree without a session. A long reply is put in one slice
// at a time so that the window stays responsive, and the test checks order and cancelling across
// those slices.
TEST_F(DebuggerTest, ALongReplyGoesInBySlicesInOrderAndEmptyingDropsTheRest) {
    GListStore* store = page().variables_root.get();
    auto names = [&] {
        std::vector<std::string> out;
        for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(store)); ++i) {
            auto item = base::adopt_ref(g_list_model_get_item(G_LIST_MODEL(store), i));
            out.push_back(ui::debug_variable(item.get())->name);
        }
        return out;
    };
    auto rows = [](int n, const std::string& prefix) {
        std::vector<debug::DebugVariable> out;
        for (int i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), "", std::nullopt, 0});
        return out;
    };
    ui::fill_variables(store, rows(2500, "r"));
    // The first slice goes in during the call itself; the others need turns of the main loop, and
    // none has run yet.
    EXPECT_EQ(names().size(), ui::FILL_SLICE);
    // A later reply waits behind what is still to come.
    ui::fill_variables(store, rows(1, "after"));
    // There would be room for the one new row at once, but it would then stand before the rest of
    // the first reply.
    EXPECT_EQ(names().size(), ui::FILL_SLICE);
    // 2500 rows of the first reply and 1 of the second. The checks below look at both ends of the
    // first reply and at the row after it.
    ASSERT_TRUE(test::run_until([&] { return names().size() == 2501; }));
    EXPECT_EQ(names()[0], "r0");
    EXPECT_EQ(names()[2499], "r2499");
    EXPECT_EQ(names()[2500], "after0");

    ui::fill_variables(store, rows(2500, "old"));
    // Emptying removes the rows shown and also the slices of "old" that still wait. If they
    // stayed, variables of an earlier stop would appear among the new ones.
    ui::clear_variables(store);
    EXPECT_TRUE(names().empty());
    ui::fill_variables(store, rows(1, "new"));
    // Nothing signals that no more rows are coming, so the main loop gets 50 turns that do not
    // block. A slice left over would have gone in by then.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(names(), (std::vector<std::string>{"new0"}));
}

// The rows of the variables tree as "name=value", each indented by its depth.
std::vector<std::string> variable_values(ui::DebugPage& pg) {
    std::vector<std::string> out;
    GListModel* model = G_LIST_MODEL(pg.variables_model.get());
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
        auto row = base::adopt_ref(GTK_TREE_LIST_ROW(g_list_model_get_item(model, i)));
        auto item = base::adopt_ref(gtk_tree_list_row_get_item(row.get()));
        const debug::DebugVariable* v = ui::debug_variable(item.get());
        // A scope has no value, so its row reads "Locals=" with nothing after the sign.
        out.push_back(std::string(gtk_tree_list_row_get_depth(row.get()), ' ') +
                      (v ? v->name + "=" + v->value : "?"));
    }
    return out;
}

// The stack rows as "name place".
std::vector<std::string> stack_rows(ui::DebugPage& pg) {
    std::vector<std::string> out;
    // The loop ends by itself: beyond the last row the list box gives null.
    for (int i = 0; GtkListBoxRow* row = gtk_list_box_get_row_at_index(pg.stack_list, i); ++i) {
        GtkWidget* box = gtk_list_box_row_get_child(row);
        // The first label of a row is the function's name and the last is its place, such as
        // "main" and "main.c:2".
        out.push_back(std::string(gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(box)))) + " " +
                      gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(box))));
    }
    return out;
}

// Goes through four ways the shown stack can change after the program runs on: a stop within the
// grace rewrites the rows in place, the grace running out empties them, a stop after that fills
// them anew, and Stop empties them at once. The rows stay during a short step so that the page
// does not flicker.
TEST_F(DebuggerTest, AStepShowsTheOldStackInsensitiveUntilItsStopUpdatesItInPlaceOrTheGraceEmptiesIt) {
    // Set up before the session, so that the grace is measured by this clock and runs out when the
    // test says so, not on a slow machine.
    test::ManualClock clock;
    test::write_file(p_ / "main.c",
                     "int main(void) {\n    int x = 0;\n    x++;\n    x++;\n    return x;\n}\n");
    const std::string main_c = (p_ / "main.c").string();
    auto frame = [&](int id, const char* name, int line) {
        return json{{"id", id}, {"name", name}, {"source", {{"path", main_c}}}, {"line", line}};
    };
    auto scopes = [](int locals, int registers) {
        return json{{"scopes", json::array({{{"name", "Locals"}, {"variablesReference", locals}},
                                            {{"name", "Registers"}, {"variablesReference", registers}}})}};
    };
    auto locals = [](const char* x, int s) {
        return json{
            {"variables", json::array({{{"name", "x"}, {"value", x}},
                                       {{"name", "s"}, {"value", "{...}"}, {"variablesReference", s}}})}};
    };
    auto member = [](const char* a) {
        return json{{"variables", json::array({{{"name", "a"}, {"value", a}}})}};
    };
    // Each stop hands out new references, 10 and 20, then 30 and 40, then 50 and 60, because in
    // the protocol they hold only while the program is stopped. The page therefore cannot use an
    // old one again and has to match rows by name.
    begin(started(json::array({
        {{"event", "stopped"}, {"body", {{"reason", "breakpoint"}, {"threadId", 1}}}},
        {{"expect", "stackTrace"}},
        {{"reply",
          {{"stackFrames",
            json::array({frame(3, "helper", 5), frame(1, "main", 2), frame(2, "start", 9)})}}}},
        {{"expect", "scopes"}},
        {{"reply", scopes(10, 20)}},
        {{"expect", "variables"}},
        {{"reply", locals("1", 11)}},
        {{"expect", "variables"}},
        {{"reply", member("4")}},
        // Step Out: the stop comes at once.
        {{"expect", "stepOut"}},
        {{"reply", nullptr}},
        {{"event", "stopped"}, {"body", {{"reason", "step"}, {"threadId", 1}}}},
        {{"expect", "stackTrace"}},
        {{"reply", {{"stackFrames", json::array({frame(1, "main", 3), frame(2, "start", 9)})}}}},
        {{"expect", "scopes"}},
        {{"reply", scopes(30, 40)}},
        {{"expect", "variables"}},
        {{"reply", locals("2", 31)}},
        {{"expect", "variables"}},
        {{"reply", member("5")}},
        // Step Over: no stop until Pause.
        {{"expect", "next"}},
        {{"reply", nullptr}},
        {{"expect", "threads"}},
        {{"reply", {{"threads", json::array({{{"id", 1}}})}}}},
        {{"expect", "pause"}},
        {{"reply", nullptr}},
        {{"event", "stopped"}, {"body", {{"reason", "pause"}, {"threadId", 1}}}},
        {{"expect", "stackTrace"}},
        {{"reply", {{"stackFrames", json::array({frame(1, "main", 4)})}}}},
        {{"expect", "scopes"}},
        {{"reply", scopes(50, 60)}},
        {{"expect", "variables"}},
        {{"reply", locals("3", 51)}},
        {{"answer_rest", true}},
    })));
    ui::DebugPage& pg = page();
    ASSERT_TRUE(paused());
    ASSERT_TRUE(test::run_until([&] { return variable_values(pg).size() == 4; }));
    EXPECT_EQ(stack_rows(pg),
              (std::vector<std::string>{"helper main.c:5", "main main.c:2", "start main.c:9"}));
    // Opening "s" asks for reference 11 and shows its member. The row is left open so that the
    // next stop can show whether that is kept.
    gtk_tree_list_row_set_expanded(variable_row(pg, " s").get(), TRUE);
    const std::vector<std::string> first = {"Locals=", " x=1", " s={...}", "  a=4", "Registers="};
    ASSERT_TRUE(test::run_until([&] { return variable_values(pg) == first; }))
        << testing::PrintToString(variable_values(pg));
    // The row and the item are remembered to tell an update in place from a new row with the same
    // text. The reference held on the item keeps its address from being used again, so equal
    // pointers mean the same object.
    GtkListBoxRow* top = gtk_list_box_get_row_at_index(pg.stack_list, 0);
    auto locals_item = base::adopt_ref(gtk_tree_list_row_get_item(variable_row(pg, "Locals").get()));

    // While it runs the old stack stays, insensitive; the quick stop
    // rewrites it in place, without a row left over.
    activate("debug-step-out");
    // Checked in the same turn as the step: the rows of the last stop are still there, but they
    // can no longer be picked, as their frames are out of date.
    EXPECT_TRUE(ui::stack_stale(pg));
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(pg.stack_list)));
    EXPECT_EQ(stack_rows(pg).size(), 3u);
    EXPECT_EQ(variable_values(pg), first);
    // The new values of the second stop, with "a" showing although nobody opened the row again.
    const std::vector<std::string> second = {"Locals=", " x=2", " s={...}", "  a=5", "Registers="};
    ASSERT_TRUE(test::run_until([&] { return variable_values(pg) == second; }))
        << testing::PrintToString(variable_values(pg));
    // The stack went from three frames to two, and the row left over was removed. The first row is
    // the same widget as before, now with main in place of helper, and is still selected.
    EXPECT_EQ(stack_rows(pg), (std::vector<std::string>{"main main.c:3", "start main.c:9"}));
    EXPECT_EQ(gtk_list_box_get_row_at_index(pg.stack_list, 0), top);
    EXPECT_EQ(gtk_list_box_get_selected_row(pg.stack_list), top);
    EXPECT_FALSE(ui::stack_stale(pg));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(pg.stack_list)));
    EXPECT_TRUE(gtk_widget_get_sensitive(pg.variables_view));
    // The scope kept its row, and the opened member stayed open.
    auto kept = base::adopt_ref(gtk_tree_list_row_get_item(variable_row(pg, "Locals").get()));
    EXPECT_EQ(kept.get(), locals_item.get());
    EXPECT_EQ(editor::execution_line(ui::find_open_view(tabs_, p_ / "main.c")), 3u);
    EXPECT_EQ(page_status(), "Paused after a step in main (main.c:3)");

    // A program still running after the grace loses its stack and variables.
    activate("debug-step-over");
    EXPECT_TRUE(ui::stack_stale(pg));
    // Makes sure the step has been sent and is under way before the clock is moved.
    ASSERT_TRUE(test::run_until([&] { return requests("next").size() == 1; }));
    // One millisecond before the end of the grace everything is still shown. The next millisecond
    // completes it, and the lists are emptied and can be used again.
    clock.advance(std::chrono::milliseconds(ui::STALE_GRACE_MS - 1));
    EXPECT_EQ(stack_rows(pg).size(), 2u);
    EXPECT_EQ(variable_values(pg), second);
    clock.advance(1ms);
    EXPECT_TRUE(stack_rows(pg).empty());
    EXPECT_TRUE(variable_values(pg).empty());
    EXPECT_FALSE(ui::stack_stale(pg));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(pg.stack_list)));
    EXPECT_EQ(page_status(), "Running\u2026");

    // A stop after the grace fills them anew: the member is closed again.
    activate("debug-pause");
    ASSERT_TRUE(paused());
    // There is no row for "a" here. The rows were removed when the grace ran out, and the
    // knowledge that "s" was open went with them.
    const std::vector<std::string> third = {"Locals=", " x=3", " s={...}", "Registers="};
    ASSERT_TRUE(test::run_until([&] { return variable_values(pg) == third; }))
        << testing::PrintToString(variable_values(pg));
    EXPECT_EQ(stack_rows(pg), (std::vector<std::string>{"main main.c:4"}));
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(pg.stack_list)), 0);

    std::vector<int64_t> asked;
    for (const auto& request : requests("variables"))
        asked.push_back(request["arguments"]["variablesReference"].get<int64_t>());
    // 10 and 11 are from the first stop, 30 and 31 from the second, where the open member was
    // asked for again, and 50 from the third. 51 is absent because "s" was closed, and the
    // references of the Registers are absent throughout.
    EXPECT_EQ(asked, (std::vector<int64_t>{10, 11, 30, 31, 50}));

    // Stop empties them at once.
    activate("debug-step-over");
    // The clock is not moved after this step, so the grace cannot be what empties the rows: the
    // end of the session does it.
    activate("debug-stop");
    ASSERT_TRUE(test::run_until([&] { return !ui::window_debug_session(window_); }));
    EXPECT_TRUE(stack_rows(pg).empty());
    EXPECT_FALSE(ui::stack_stale(pg));
}

// Tests the cutting without a window. The arguments are the bytes kept of one line, the bytes kept
// in all and, where given, the number of lines.
TEST(ConsoleFeed, LongLinesAreCutAndOnlyTheLastBytesAreKept) {
    ui::ConsoleFeed feed(8, 20);
    // Three of the line's 8 bytes are used now. Of the next piece "defgh" fills the other five and
    // "ij" is cut, hence "2 more bytes".
    EXPECT_EQ(feed.feed("abc"), "abc");
    // The line goes on in the next piece; its cut is told when it ends.
    EXPECT_EQ(feed.feed("defghij\nk"), "defgh \u2026 [2 more bytes]\nk");
    // The cut line is 28 bytes with its notice and newline, and "k" makes 29, over the limit of
    // 20. The first line has to go, and the unfinished one stays.
    EXPECT_EQ(feed.lines_to_drop(), 1u);
    EXPECT_EQ(feed.feed("\n"), "\n");
    // A character is never split: é is two bytes.
    ui::ConsoleFeed narrow(4, 100);
    // "abc" takes 3 of the 4 bytes and é needs 2. It is left out whole and counted as 2 bytes, so
    // the text stays valid UTF-8. In the next line "a" and one U+FFFD fill the 4 bytes; "b" and
    // the second U+FFFD are the 4 cut.
    EXPECT_EQ(narrow.feed("abc\u00e9\n"), "abc \u2026 [2 more bytes]\n");
    // NUL and invalid bytes show as U+FFFD, which counts three bytes.
    EXPECT_EQ(narrow.feed(std::string("a\0b\xff\n", 5)), "a\uFFFD \u2026 [4 more bytes]\n");
    // Short lines are bounded by their count as well: three lines shown,
    // the unfinished one among them.
    ui::ConsoleFeed few(100, 1000, 3);
    few.feed("1\n2\n3\n4\n");
    EXPECT_EQ(few.lines_to_drop(), 1u);
    few.feed("5");
    EXPECT_EQ(few.lines_to_drop(), 1u);
    // "3", "4" and "5" with the two newlines between them: dropped lines are taken off the byte
    // count too.
    EXPECT_EQ(few.bytes(), 5u);
}

// Follows breakpoints between three places: the marks in an open view, the window's record by
// path, and the running session. The record keeps them while a file is closed, and the open view
// decides while it is open.
TEST_F(DebuggerTest, BreakpointsOutliveTheirDocumentAndReachTheSession) {
    const fs::path a = p_ / "a.c";
    std::string twelve;
    for (int i = 1; i <= 12; ++i) twelve += std::to_string(i) + "\n";
    TessarinEditorView* view = open_file(a, twelve);
    ASSERT_TRUE(view);
    // Toggling counts lines from 0 and the record from 1, so 2 and 9 are recorded as 3 and 10.
    editor::toggle_breakpoint(view, 2);
    editor::toggle_breakpoint(view, 9);
    EXPECT_EQ(ui::breakpoints(window_)[a], (std::vector<uint32_t>{3, 10}));

    // An untitled document keeps its mark but the window does not record it.
    ui::new_document(window_);
    TessarinEditorView* untitled = ui::current_view(tabs_);
    editor::set_text(untitled, "x\ny\n");
    activate("toggle-breakpoint");
    EXPECT_EQ(status(), "Save the document first: a breakpoint needs its file");
    EXPECT_EQ(editor::breakpoint_lines(untitled), (std::vector<uint32_t>{3}));

    // Closed and reopened: the marks come back; a file that shrank loses
    // the lines it no longer has.
    ui::close_view(tabs_, GTK_WIDGET(view));
    // No view of a.c is open any more, so these lines can come from the record alone.
    EXPECT_EQ(ui::all_breakpoints(window_, ui::open_files(window_)), (ui::BreakpointLines{{a, {3, 10}}}));
    view = nullptr;
    ui::open_path(window_, a);
    ASSERT_TRUE(test::run_until([&] { return ui::find_open_view(tabs_, a) != nullptr; }));
    EXPECT_EQ(editor::breakpoint_lines(ui::find_open_view(tabs_, a)), (std::vector<uint32_t>{3, 10}));
    ui::close_view(tabs_, GTK_WIDGET(ui::find_open_view(tabs_, a)));
    test::write_file(a, "1\n2\n3\n4\n5\n");
    ui::open_path(window_, a);
    ASSERT_TRUE(test::run_until([&] { return ui::find_open_view(tabs_, a) != nullptr; }));
    view = ui::find_open_view(tabs_, a);
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{3}));

    // A file read piece by piece gets back the lines past its first piece.
    const fs::path c = p_ / "c.c";
    // Written straight into the record, as if it came from an earlier time the file was open.
    ui::breakpoints(window_)[c] = {2, 190};
    std::string long_file;
    for (int i = 1; i <= 200; ++i) long_file += std::to_string(i) + "\n";
    test::write_file(c, long_file);
    ui::set_background_load_bytes(tabs_, 64);
    ui::set_load_piece_bytes(tabs_, 64, 64);
    ui::open_path(window_, c);
    ASSERT_TRUE(test::run_until([&] {
        TessarinEditorView* v = ui::find_open_view(tabs_, c);
        // The view exists as soon as the first piece is shown, so the end of the loading has to be
        // waited for as well.
        return v && !ui::is_loading(v);
    }));
    EXPECT_EQ(editor::breakpoint_lines(ui::find_open_view(tabs_, c)), (std::vector<uint32_t>{2, 190}));
    ui::close_view(tabs_, GTK_WIDGET(ui::find_open_view(tabs_, c)));
    // Takes c.c out of the record again; otherwise the session below would be sent a third file.
    ui::breakpoints(window_).erase(c);
    ui::set_background_load_bytes(tabs_, ui::BACKGROUND_LOAD_BYTES);
    ui::set_load_piece_bytes(tabs_, ui::LOAD_PIECE_BYTES, ui::FIRST_LINE_BYTES);

    // A closed file with a breakpoint.
    const fs::path b = p_ / "b.c";
    TessarinEditorView* bv = open_file(b, "1\n2\n");
    editor::toggle_breakpoint(bv, 1);
    ui::close_view(tabs_, GTK_WIDGET(bv));

    begin(started(json::array({{{"answer_rest", true}}})));
    ASSERT_TRUE(running());
    // The open document's own lines, not the record's, and never the untitled one.
    auto sent = requests("setBreakpoints");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["arguments"]["source"]["path"], a.string());
    EXPECT_EQ(sent[0]["arguments"]["lines"], json::array({3}));
    EXPECT_EQ(sent[1]["arguments"]["lines"], json::array({2}));

    editor::toggle_breakpoint(view, 0);
    ASSERT_TRUE(test::run_until([&] { return requests("setBreakpoints").size() == 3; }));
    // A setBreakpoints request replaces all breakpoints of its file, so the old line has to be
    // sent along with the new one.
    EXPECT_EQ(requests("setBreakpoints")[2]["arguments"]["lines"], json::array({1, 3}));

    // Remove All: every file that had any, the closed one too, in path order.
    activate("clear-breakpoints");
    // Two more requests, one for each file. Their lists are empty, which is how the protocol
    // removes the breakpoints of a file.
    ASSERT_TRUE(test::run_until([&] { return requests("setBreakpoints").size() == 5; }));
    sent = requests("setBreakpoints");
    EXPECT_EQ(sent[3]["arguments"]["source"]["path"], a.string());
    EXPECT_EQ(sent[4]["arguments"]["source"]["path"], b.string());
    EXPECT_EQ(sent[3]["arguments"]["lines"], json::array());
    EXPECT_EQ(sent[4]["arguments"]["lines"], json::array());
    EXPECT_TRUE(editor::breakpoint_lines(view).empty());
    // The untitled document is not in the window's record, so its mark is untouched by Remove All.
    EXPECT_EQ(editor::breakpoint_lines(untitled), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(ui::breakpoints(window_).empty());

    // Closing the window ends the adapter.
    const pid_t pid = ui::window_debug_session(window_)->client().pid();
    // The process id is read while the window still has its session. The adapter must end after
    // the window is gone, and it must have been sent its disconnect before that.
    ASSERT_GT(pid, 0);
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    window_.reset();
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(pid); }));
    EXPECT_EQ(requests("disconnect").size(), 1u);
}

// Goes through the dialog's fields and saves them. The file holds the launches of all folders, so
// saving one must read and keep the others.
TEST_F(DebuggerTest, TheSettingsDialogSavesTheFoldersEntryAndKeepsTheOthers) {
    open_file(p_ / "main.c", "int main(void) { return 0; }\n");
    test::write_file(p_ / "Makefile", "all:\n");
    debug::LaunchSettings before;
    // An entry for another folder, there to be compared after the save.
    before.projects["/b"] = debug::Launch{"other", "-x", "", true, false};
    ASSERT_TRUE(debug::write_launch_settings(before));

    activate("debug-settings");
    ASSERT_TRUE(wait_for_settings_dialog());
    ui::DebugSettingsDialog* d = settings_dialog();
    EXPECT_EQ(gtk_label_get_text(d->heading), std::string("How to run the program under the debugger"));
    EXPECT_EQ(gtk_button_get_label(d->main_button), std::string("Save"));
    // This folder has no entry yet, so these are the dialog's defaults: building first is ticked,
    // and the empty folder field shows which folder is meant.
    EXPECT_TRUE(gtk_check_button_get_active(d->build_first));
    EXPECT_EQ(gtk_entry_get_placeholder_text(d->folder_entry), p_.string());

    // Choose…: inside the folder relative, outside whole; nothing for a cancel.
    ui::on_debug_program_chosen(*d, p_ / "target" / "debug" / "app");
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(d->program)), "target/debug/app");
    ui::on_debug_program_chosen(*d, fs::path("/usr/bin/env"));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(d->program)), "/usr/bin/env");
    ui::on_debug_program_chosen(*d, std::nullopt);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(d->program)), "/usr/bin/env");

    // Blanks around the program and the folder are cut, but the arguments are saved exactly as
    // typed, as the comparison below shows.
    gtk_editable_set_text(GTK_EDITABLE(d->program), "  build/app \t");
    gtk_editable_set_text(GTK_EDITABLE(d->arguments), " --fast  ");
    gtk_editable_set_text(GTK_EDITABLE(d->folder_entry), " run ");
    gtk_check_button_set_active(d->stop_at_start, TRUE);
    g_signal_emit_by_name(d->main_button, "clicked");
    // The dialog closes during the click itself, so `d` must not be used from here on.
    EXPECT_FALSE(settings_dialog());
    const auto after = debug::read_launch_settings();
    EXPECT_EQ(after.projects.at("/b"), before.projects.at("/b"));
    EXPECT_EQ(after.projects.at(debug::folder_key(p_)),
              (debug::Launch{"build/app", " --fast  ", "run", true, true}));
    // Saving starts nothing.
    EXPECT_FALSE(ui::find_debug_page(window_) && ui::debug_status(page()).starts_with("Starting"));
}

TEST_F(DebuggerTest, SaveAndDebugWithoutAProgramSavesAndStartsNothingAndAFailedWriteIsTold) {
    activate("debug-start");
    ASSERT_TRUE(wait_for_settings_dialog());
    ui::DebugSettingsDialog* d = settings_dialog();
    EXPECT_EQ(gtk_button_get_label(d->main_button), std::string("Save and Debug"));
    gtk_editable_set_text(GTK_EDITABLE(d->program), "   ");
    // Copied before the click, because the dialog and its fields are gone after it.
    const fs::path folder = d->folder;
    g_signal_emit_by_name(d->main_button, "clicked");
    EXPECT_FALSE(settings_dialog());
    // The entry is written even though its program is empty. Start is not tried again with it, or
    // the dialog would come straight back.
    EXPECT_EQ(debug::read_launch_settings().projects.at(debug::folder_key(folder)).program, "");
    EXPECT_FALSE(settings_dialog());
    // The Debug page is made when it is first needed, so its absence shows that no start got as
    // far as a session.
    EXPECT_FALSE(ui::find_debug_page(window_));

    // debug.toml cannot be written: the status bar says so, the dialog closes.
    activate("debug-settings");
    ASSERT_TRUE(wait_for_settings_dialog());
    // The configuration folder is a file now.
    const fs::path dir = *text::config_dir();
    // With a plain file in place of the folder, debug.toml cannot be created in it whatever the
    // user's rights are; taking away write permission would not stop root.
    fs::rename(dir, dir.string() + ".away");
    test::write_file(dir, "");
    g_signal_emit_by_name(settings_dialog()->main_button, "clicked");
    EXPECT_FALSE(settings_dialog());
    EXPECT_TRUE(status().starts_with("Failed to save debug settings: ")) << status();
    // Puts the real folder back, so the rest of the run finds the configuration where it was.
    fs::remove(dir);
    fs::rename(dir.string() + ".away", dir);
}
