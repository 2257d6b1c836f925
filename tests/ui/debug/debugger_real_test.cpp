// The debugger in a window with the real adapters of this machine
// (lldb-vscode-14 for a C program built by the Build command, debugpy for a
// script): a breakpoint set in the gutter, F6 to the stop, a step, the
// locals, an evaluation, Stop; and a window closed mid-session leaving no
// process behind.

#include <gtest/gtest.h>

#include <signal.h>

#include <fmt/format.h>


#include "config/build_commands.h"
#include "debug/launch_settings.h"
#include "editor/debug/breakpoints.h"
#include "support/app.h"
#include "support/child.h"
#include "support/home.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/debugger.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each test runs once per parameter: "debugpy" debugs a Python script, and the other value a C
// program that make builds first.
class RealDebugger : public test::WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(home_.work());
        // The Build command is saved under this path as a string and found by its exact key, so
        // symbolic links are resolved before the path is used.
        p_ = fs::canonical(home_.work());
        const char* path = g_getenv("PATH");
        saved_path_ = path ? path : "";
        // The Debian python3, which has debugpy.
        g_setenv("PATH", ("/usr/bin:/bin:" + saved_path_).c_str(), TRUE);
    }
    // PATH is process-wide, so it goes back before the base class takes the window down; otherwise
    // later tests would search the system folders first.
    void TearDown() override {
        g_setenv("PATH", saved_path_.c_str(), TRUE);
        WindowTest::TearDown();
    }
    // The parameter is a char pointer; without the std::string the comparison would be of
    // addresses, not of text.
    bool python() const { return std::string(GetParam()) == "debugpy"; }
    void activate(const char* name) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), name, nullptr);
    }
    ui::DebugPage& page() { return ui::get_debug_page(window_); }
    // Waits for the state and the mark together, since the line is known only once the stack has
    // come. Without a mark execution_line holds nothing, which equals no line, so the wait goes
    // on.
    bool paused_at(uint32_t line, TessarinEditorView* view) {
        return test::run_until(
            [&] {
                auto s = ui::window_debug_session(window_);
                return s && std::holds_alternative<debug::Paused>(s->state()) &&
                       editor::execution_line(view) == line;
            });
    }
    // Reads the flat model behind the tree, which holds the rows shown at the moment: a closed
    // row's children are not in it. Both getters hand over a reference, and adopt_ref takes each
    // one so that it is released at the end of the turn.
    std::vector<std::string> variable_rows() {
        std::vector<std::string> out;
        GListModel* model = G_LIST_MODEL(page().variables_model.get());
        for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
            auto row = base::adopt_ref(GTK_TREE_LIST_ROW(g_list_model_get_item(model, i)));
            auto item = base::adopt_ref(gtk_tree_list_row_get_item(row.get()));
            if (const debug::DebugVariable* v = ui::debug_variable(item.get()))
                out.push_back(v->name + "=" + v->value);
        }
        return out;
    }

    fs::path p_;
    std::string saved_path_;
};

}  // namespace

// Both programs do the same sums: x starts at 41, becomes 42, is printed, and is then doubled. The
// breakpoint is on the first print, so x is 42 there and still 42 after one step.
TEST_P(RealDebugger, FromF6ToTheStopAStepTheLocalsAnEvaluationAndStop) {
    fs::path source;
    std::string program;
    if (python()) {
        source = p_ / "script.py";
        program = "script.py";
        test::write_file(source, "x = 41\nx = x + 1\nprint(x)\nx = x * 2\nprint(x)\n");
        debug::LaunchSettings settings;
        // The last two fields are stop_at_start and build_first. A script needs no build, so both
        // are off here.
        settings.projects[debug::folder_key(p_)] = debug::Launch{program, "", "", false, false};
        ASSERT_TRUE(debug::write_launch_settings(settings));
    } else {
        source = p_ / "hello.c";
        program = "hello";
        test::write_file(
            source,
            "#include <stdio.h>\nint main(void) {\n    int x = 41;\n    x = x + 1;\n"
            "    printf(\"%d\\n\", x);\n    x = x * 2;\n    printf(\"%d\\n\", x);\n    return 0;\n}\n");
        test::write_file(p_ / "Makefile", "hello: hello.c\n\tcc -g -O0 -o hello hello.c\n");
        config::BuildCommands commands = config::load_build_commands();
        commands.projects[p_.string()] = config::Saved{"make", ""};
        ASSERT_TRUE(config::write_build_commands(commands));
        debug::LaunchSettings settings;
        // With build_first on, F6 runs make before the adapter starts; the hello program does not
        // exist until then.
        settings.projects[debug::folder_key(p_)] = debug::Launch{program, "", "", false, true};
        ASSERT_TRUE(debug::write_launch_settings(settings));
    }
    const uint32_t stop_line = python() ? 3 : 5;
    TessarinEditorView* view = open_file(source, test::read_file(source));
    ASSERT_TRUE(view);
    // The editor counts lines from 0 here, while the stop line and the execution mark count from
    // 1.
    editor::toggle_breakpoint(view, int32_t(stop_line) - 1);

    activate("debug-start");
    ASSERT_TRUE(paused_at(stop_line, view)) << ui::debug_status(page());
    EXPECT_EQ(ui::debug_status(page()),
              fmt::format("Paused at a breakpoint in {} ({}:{})", python() ? "<module>" : "main",
                          source.filename().string(), stop_line));
    // The variables are asked for after the stop and come in later replies, so being paused does
    // not yet mean that the rows are there.
    ASSERT_TRUE(test::run_until(
        [&] {
            for (const auto& row : variable_rows())
                if (row == "x=42") return true;
            return false;
        }));

    activate("debug-step-over");
    // The step runs the print and stops at the doubling, which has not run yet. That is why the
    // evaluation below gives 43 and not 85.
    ASSERT_TRUE(paused_at(stop_line + 1, view)) << ui::debug_status(page());
    EXPECT_TRUE(ui::debug_status(page()).starts_with("Paused after a step in ")) << ui::debug_status(page());

    gtk_editable_set_text(GTK_EDITABLE(page().evaluate_entry), "x + 1");
    ui::on_evaluate_activate(page());
    // The program's own output may arrive between the question and the answer.
    ASSERT_TRUE(test::run_until(
        [&] {
            const std::string console = ui::console_text(page());
            // The echoed question is eight characters long, and the search for the answer starts
            // at its newline, seven further on. An answer directly below the question is thus
            // found, and so is one that follows some program output.
            const size_t asked = console.find("> x + 1\n");
            return asked != std::string::npos && console.find("\n43\n", asked + 7) != std::string::npos;
        }))
        << ui::console_text(page());

    activate("debug-stop");
    // The window gives up its session only after the adapter has been dealt with, so the end is
    // waited for; the mark must be gone by then.
    ASSERT_TRUE(test::run_until([&] { return !ui::window_debug_session(window_); }));
    EXPECT_FALSE(editor::execution_line(view));
}

// Closes the window while the program loops without end. Both the adapter and the debugged program
// must go, so the one is followed by its process id and the other by its name.
TEST_P(RealDebugger, AWindowClosedMidSessionLeavesNoProcess) {
    fs::path source;
    std::string program;
    // A program that never ends; its name marks its processes.
    if (python()) {
        program = "forever_py.py";
        source = p_ / program;
        test::write_file(source, "import time\nwhile True:\n    time.sleep(0.05)\n");
    } else {
        program = "forever_c";
        source = p_ / "forever_c.c";
        test::write_file(source, "#include <unistd.h>\nint main(void) {\n    for (;;) usleep(50000);\n}\n");
        test::write_file(p_ / "Makefile", "forever_c: forever_c.c\n\tcc -g -O0 -o forever_c forever_c.c\n");
        config::BuildCommands commands = config::load_build_commands();
        commands.projects[p_.string()] = config::Saved{"make", ""};
        ASSERT_TRUE(config::write_build_commands(commands));
    }
    debug::LaunchSettings settings;
    // The C program has to be built first and the script does not, so build_first is the opposite
    // of python().
    settings.projects[debug::folder_key(p_)] = debug::Launch{program, "", "", false, !python()};
    ASSERT_TRUE(debug::write_launch_settings(settings));
    open_file(source, test::read_file(source));
    activate("debug-start");
    // Running alone could be reported before the program's process can be seen, so a process is
    // waited for too. It may appear under its full path or its bare name, and either one is
    // enough.
    ASSERT_TRUE(test::run_until(
        [&] {
            auto s = ui::window_debug_session(window_);
            return s && std::holds_alternative<debug::Running>(s->state()) &&
                   test::processes_mentioning((p_ / program).string()) + test::processes_mentioning(program) >
                       0;
        }));
    // Taken while the session still exists; once the window is destroyed there is nothing left to
    // ask for the process id.
    const pid_t adapter = ui::window_debug_session(window_)->client().pid();
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    // Drops the test's own reference, which would otherwise keep the window object alive after it
    // was destroyed.
    window_.reset();
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(adapter); }));
    EXPECT_TRUE(test::run_until([&] { return test::processes_mentioning(program) == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Adapters, RealDebugger, ::testing::Values("lldb", "debugpy"));
