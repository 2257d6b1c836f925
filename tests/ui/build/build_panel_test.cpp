// Builds from a window, with real shells, make, gcc and python3 in
// temporary folders: the Build page's run states and end texts, the
// finished signal, Stop and a second Build, what the child gets, the output
// as the build wrote it, problems with their colours, clicks and pointer
// shapes, the gutter marks of the views, and closing the window mid-build.

#include "ui/build/build_panel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/process.h"
#include "config/build_commands.h"
#include "config/project.h"
#include "editor/build/build_marks.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/child.h"
#include "support/home.h"
#include "support/manual_clock.h"
#include "support/text_layout.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/lsp/lsp_service.h"
#include "ui/projects/projects.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"
#include "ui/documents/watch.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using editor::BuildSeverity;

namespace {

class BuildPanelTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(home_.work());
        p_ = fs::canonical(home_.work());
        test::write_file(p_ / "Makefile", "all:\n\t@true\n");
        panel_ = ui::build_panel(window_);
        ASSERT_NE(panel_, nullptr);
        finished_ = panel_->finished.connect([this](bool succeeded) { endings_.push_back(succeeded); });
    }

    // The Build command of the work folder, as saved in Build ▸ Configure
    // Build Commands.
    void set_build(const std::string& command, const fs::path& folder = {}) {
        config::BuildCommands commands = config::load_build_commands();
        commands.projects[(folder.empty() ? p_ : folder).string()] = config::Saved{command, ""};
        ASSERT_TRUE(config::write_build_commands(commands));
    }

    // Builds the current document (a.c in the work folder unless another
    // is current) and waits for the end.
    bool build_and_wait(const std::string& command) {
        set_build(command);
        if (!ui::current_path(tabs_)) open_file(p_ / "a.c", "one\ntwo\nthree\n");
        if (!ui::run_build_command(window_)) return false;
        return wait_finished();
    }

    bool wait_finished() {
        return test::run_until([&] { return panel_->state == ui::BuildRunState::Finished && !panel_->run; });
    }

    std::string output() {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel_->output_view);
        GtkTextIter start;
        GtkTextIter end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
        std::string out = text;
        g_free(text);
        return out;
    }

    std::string status() { return gtk_label_get_text(panel_->status_label); }

    bool shows(const std::string& text) {
        return test::run_until([&] { return output().find(text) != std::string::npos; });
    }

    // The tags on the start of view line `line`.
    std::vector<std::string> tags_at(int line) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(gtk_text_view_get_buffer(panel_->output_view), &at, line);
        std::vector<std::string> names;
        GSList* tags = gtk_text_iter_get_tags(&at);
        for (GSList* it = tags; it; it = it->next) {
            char* name = nullptr;
            g_object_get(it->data, "name", &name, nullptr);
            names.emplace_back(name ? name : "");
            g_free(name);
        }
        g_slist_free(tags);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The view's build marks as (line from 1, category, tooltip).
    static std::vector<std::tuple<int, std::string, std::string>> marks_of(TessarinEditorView* view) {
        std::vector<std::tuple<int, std::string, std::string>> out;
        for (const auto& shown : editor::build_marks(view)) {
            GtkTextIter at;
            GtkTextMark* mark = GTK_TEXT_MARK(shown.mark.get());
            gtk_text_buffer_get_iter_at_mark(gtk_text_mark_get_buffer(mark), &at, mark);
            out.emplace_back(gtk_text_iter_get_line(&at) + 1, gtk_source_mark_get_category(shown.mark.get()),
                             editor::build_mark_tooltip(view, shown.mark.get()));
        }
        return out;
    }

    std::pair<std::string, std::string> alert_texts() {
        GtkMessageDialog* alert = wait_for_alert();
        if (!alert) return {};
        std::pair<std::string, std::string> texts{test::string_property(alert, "text"),
                                                  test::string_property(alert, "secondary-text")};
        gtk_window_destroy(GTK_WINDOW(alert));
        return texts;
    }

    // The middle of view line `line` of the output, in widget coordinates.
    std::pair<double, double> point_of_line(int line) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(gtk_text_view_get_buffer(panel_->output_view), &at, line);
        GdkRectangle rect;
        gtk_text_view_get_iter_location(panel_->output_view, &at, &rect);
        int x = 0;
        int y = 0;
        gtk_text_view_buffer_to_window_coords(panel_->output_view, GTK_TEXT_WINDOW_WIDGET, rect.x + 2,
                                              rect.y + rect.height / 2, &x, &y);
        return {x, y};
    }

    fs::path p_;
    ui::BuildPanel* panel_ = nullptr;
    std::vector<bool> endings_;
    base::Connection finished_;
};

const std::string SECONDS = R"(\d+\.\d s)";

}  // namespace

TEST_F(BuildPanelTest, EachEndHasItsTextAndTellsTheFinishedSignal) {
    struct Case {
        std::string command;
        std::string status;  // a regular expression
        bool succeeded;
    };
    const Case cases[] = {
        {"true", "Build succeeded in " + SECONDS + R"(\.)", true},
        // A failure whose output names no problem claims none.
        {"false", R"(Build failed \(exit code 1\) after )" + SECONDS + R"(\.)", false},
        {"kill -KILL $$", R"(Build ended by a signal\.)", false},
        {"echo 'a.c:1: warning: w'",
         "Build succeeded in " + SECONDS + R"( with 1 warning\. Click one to open it, or press F8\.)", true},
        {"echo 'a.c:2: error: e'; echo 'a.c:3:1: warning: w'; echo 'a.c:3: note: n'; exit 3",
         R"(Build failed \(exit code 3\) after )" + SECONDS +
             R"(: 1 error, 1 warning\. Click one to open it, or press F8\.)",
         false},
        // Errors in the output of a build that exits with 0 are counted
        // nowhere in the text, but they are there to click.
        {"echo 'a.c:2: error: e'",
         "Build succeeded in " + SECONDS + R"(\. Click one to open it, or press F8\.)", true},
    };
    for (const Case& c : cases) {
        endings_.clear();
        ASSERT_TRUE(build_and_wait(c.command)) << c.command;
        EXPECT_TRUE(std::regex_match(status(), std::regex(c.status))) << c.command << ": " << status();
        EXPECT_EQ(endings_, std::vector<bool>{c.succeeded}) << c.command;
        EXPECT_EQ(panel_->succeeded, c.succeeded) << c.command;
        EXPECT_FALSE(gtk_widget_get_sensitive(panel_->stop_button)) << c.command;
    }
    EXPECT_EQ(panel_->build_generation, std::size(cases));
}

TEST_F(BuildPanelTest, StopSendsSigtermToTheGroupAndTheEndIsStoppedWhateverTheCode) {
    open_file(p_ / "a.c", "one\n");
    set_build("echo 'a.c:1: warning: w'; trap 'exit 143' TERM; echo ready; sleep 30 & wait");
    ASSERT_TRUE(ui::run_build_command(window_));
    EXPECT_TRUE(gtk_widget_get_sensitive(panel_->stop_button));
    ASSERT_TRUE(shows("ready\n"));
    EXPECT_TRUE(test::run_until([&] { return status() == "Building… 1 warning"; })) << status();

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "stop", nullptr);
    EXPECT_EQ(panel_->state, ui::BuildRunState::Stopping);
    EXPECT_EQ(status(), "Stopping…");
    EXPECT_FALSE(gtk_widget_get_sensitive(panel_->stop_button));
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(status(), "Build stopped.");
    EXPECT_EQ(endings_, std::vector<bool>{false});

    // Stop with nothing running changes nothing but the button.
    on_build_stop_clicked(*panel_);
    EXPECT_EQ(status(), "Build stopped.");
    EXPECT_EQ(panel_->state, ui::BuildRunState::Finished);

    // The shell ends on SIGTERM, a program it started ignores it (as a shell
    // under make does): the program goes with the build, not on holding the
    // page.
    set_build("sh -c 'trap \"\" TERM; echo ready $$; exec sleep 100' & wait");
    ASSERT_TRUE(ui::run_build_command(window_));
    // The command line shown above the output holds "ready" too: wait for
    // the program's own line with its process id.
    std::smatch found;
    std::string shown;
    ASSERT_TRUE(test::run_until([&] {
        shown = output();
        return std::regex_search(shown, found, std::regex(R"(\nready (\d+)\n)"));
    })) << shown;
    const pid_t left = pid_t(std::stol(found[1]));
    ui::stop_build(window_);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(status(), "Build stopped.");
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(left); }));
}

TEST_F(BuildPanelTest, ABuildThatHandlesSigtermIsKilledAfterTheGraceAndClosingTheWindowStopsIt) {
    test::ManualClock clock;
    // The page's tick runs on the manual clock too; the lines are moved onto
    // the page here instead, so that however long the shell takes, the
    // grace does not run out before the test lets it.
    auto pump_until = [&](auto done) {
        return test::run_until([&] {
            ui::pump_build_output(*panel_);
            return done();
        });
    };
    // The language server a.c would start belongs to the application and
    // stops at its shut-down, not with the window: off here, so that what
    // is counted is the builds' own.
    ui::lsp_manager(G_APPLICATION(gtk_app()))->set_enabled(false);
    open_file(p_ / "a.c", "one\n");
    ASSERT_TRUE(test::run_until_quiet());
    const size_t children = base::live_children();
    set_build("trap 'echo term' TERM; echo ready; while :; do sleep 30 & wait; done");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(pump_until([&] { return output().find("ready\n") != std::string::npos; }));
    const pid_t group = panel_->process_group;
    ui::stop_build(window_);
    ASSERT_TRUE(pump_until([&] { return output().find("term\n") != std::string::npos; }));
    EXPECT_EQ(panel_->state, ui::BuildRunState::Stopping);
    EXPECT_EQ(status(), "Stopping…");
    // win.stop sends it again while the button is insensitive.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "stop", nullptr);
    ASSERT_TRUE(pump_until([&] { return output().find("term\nterm\n") != std::string::npos; }));
    EXPECT_EQ(panel_->state, ui::BuildRunState::Stopping);
    EXPECT_EQ(::killpg(group, 0), 0);

    // The grace runs out: the whole group is killed, and the page says so.
    clock.advance(ui::BUILD_STOP_GRACE);
    EXPECT_EQ(status(), "Stopping… The build did not end on SIGTERM, so its processes were sent SIGKILL.");
    ASSERT_TRUE(pump_until([&] { return panel_->state == ui::BuildRunState::Finished && !panel_->run; }));
    EXPECT_EQ(status(), "Build stopped: it did not end on SIGTERM, so it was killed.");
    EXPECT_EQ(endings_, std::vector<bool>{false});
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(group); }));

    // The window goes: SIGTERM, and SIGKILL after the grace.
    set_build("trap 'touch stopped' TERM; echo ready; while :; do sleep 30 & wait; done");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(pump_until([&] { return output().find("ready\n") != std::string::npos; }));
    const pid_t second = panel_->process_group;
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    window_.reset();
    EXPECT_TRUE(test::run_until([&] { return fs::exists(p_ / "stopped"); }));
    EXPECT_EQ(::killpg(second, 0), 0) << "it handles SIGTERM";
    clock.advance(ui::BUILD_STOP_GRACE);
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(second); }));
    // Both builds' shells were reaped: none is still counted as running.
    EXPECT_TRUE(test::run_until([&] { return base::live_children() == children; }))
        << base::live_children() << " children where " << children << " were before the builds";
}

TEST_F(BuildPanelTest, WhatTheBuildLeftRunningEndsWithIt) {
    test::ManualClock clock;
    auto pump_until = [&](auto done) {
        return test::run_until([&] {
            ui::pump_build_output(*panel_);
            return done();
        });
    };
    auto pid_in = [&](const char* name) {
        pid_t pid = 0;
        EXPECT_TRUE(test::run_until([&] {
            pid = pid_t(std::atoi(test::read_file(p_ / name).c_str()));
            return pid > 0;
        }));
        return pid;
    };
    open_file(p_ / "a.c", "one\n");

    // A program that ends on SIGTERM ends with the shell; what it wrote
    // before is shown.
    // The shell waits until the program has written and is running.
    set_build(
        "(echo started; : > ready; exec sleep 600) & echo $! > bg; until [ -e ready ]; do sleep 0.01; done");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(pump_until([&] { return panel_->state == ui::BuildRunState::Finished && !panel_->run; }));
    EXPECT_TRUE(test::process_ended(pid_in("bg")));
    EXPECT_EQ(endings_, std::vector<bool>{true});
    EXPECT_NE(output().find("started\n"), std::string::npos) << output();
    EXPECT_TRUE(std::regex_match(status(), std::regex("Build succeeded in " + SECONDS + R"(\.)")))
        << status();

    // One that ignores SIGTERM and holds the output gets SIGKILL after the
    // grace.
    set_build(
        "(trap '' TERM; : > ready2; while :; do sleep 1; done) & echo $! > bg2; until [ -e ready2 ]; do "
        "sleep "
        "0.01; done");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(pump_until([&] { return panel_->state == ui::BuildRunState::Finished; }));
    const pid_t stubborn = pid_in("bg2");
    EXPECT_TRUE(std::regex_match(status(),
                                 std::regex("Build succeeded in " + SECONDS +
                                            R"(\. What it left running is being ended; Stop ends it now\.)")))
        << status();
    EXPECT_TRUE(gtk_widget_get_sensitive(panel_->stop_button));
    EXPECT_FALSE(test::process_ended(stubborn));
    clock.advance(ui::BUILD_STOP_GRACE);
    ASSERT_TRUE(pump_until([&] { return !panel_->run; }));
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(stubborn); }));
    EXPECT_TRUE(std::regex_match(status(), std::regex("Build succeeded in " + SECONDS + R"(\.)")))
        << status();
    EXPECT_FALSE(gtk_widget_get_sensitive(panel_->stop_button));

    // Stop does not wait for the grace.
    set_build(
        "(trap '' TERM; : > ready3; while :; do sleep 1; done) & echo $! > bg3; until [ -e ready3 ]; do "
        "sleep "
        "0.01; done");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(pump_until([&] { return panel_->state == ui::BuildRunState::Finished; }));
    const pid_t stopped = pid_in("bg3");
    ui::stop_build(window_);
    ASSERT_TRUE(pump_until([&] { return !panel_->run; }));
    EXPECT_TRUE(test::run_until([&] { return test::process_ended(stopped); }));
}

TEST_F(BuildPanelTest, ASecondBuildReplacesTheFirst) {
    open_file(p_ / "a.c", "one\n");
    set_build("trap 'touch first-stopped; exit 1' TERM; echo first; sleep 30 & wait");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(shows("first\n"));
    set_build("echo second");
    ASSERT_TRUE(ui::run_build_command(window_));
    EXPECT_TRUE(test::run_until([&] { return fs::exists(p_ / "first-stopped"); }));
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(output(), "$ echo second\nsecond\n");
    EXPECT_EQ(endings_, std::vector<bool>{true});
    EXPECT_EQ(panel_->build_generation, 2u);
}

TEST_F(BuildPanelTest, OutputArrivesAsWrittenWhateverItsBytes) {
    ASSERT_TRUE(build_and_wait(
        R"(printf 'out1\n'; printf 'err1\n' >&2; printf 'out2\r\n'; printf 'bad\377x\n'; cat; printf last)"));
    EXPECT_EQ(output(),
              "$ printf 'out1\\n'; printf 'err1\\n' >&2; printf 'out2\\r\\n'; printf 'bad\\377x\\n'; cat; "
              "printf last\nout1\nerr1\nout2\nbad\xEF\xBF\xBDx\nlast\n");
    EXPECT_EQ(panel_->line_count, 5u);
}

TEST_F(BuildPanelTest, TheChildHasOnlyItsThreeStreamsAndNoStandardSignalIgnoredOrBlocked) {
    // The shell reads its own masks with builtins: a shell blocks every
    // signal while it forks, and a child reading the shell's status then
    // sees that passing mask.
    ASSERT_TRUE(build_and_wait(
        R"(for n in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; done; echo; while read -r line; do case $line in SigBlk:*|SigIgn:*) echo "$line";; esac; done < /proc/$$/status)"));
    const std::string text = output();
    EXPECT_NE(text.find("\n0 1 2 \n"), std::string::npos) << text;
    // The standard signals: the C library keeps two real-time ones for
    // itself, which a spawn cannot reset.
    for (const char* field : {"SigBlk:\t", "SigIgn:\t"}) {
        const size_t at = text.find(field);
        ASSERT_NE(at, std::string::npos) << text;
        const unsigned long long mask = std::stoull(text.substr(at + 8, 16), nullptr, 16);
        EXPECT_EQ(mask & 0x7fffffffULL, 0u) << field << text;
    }
}

TEST_F(BuildPanelTest, AFileNameIsQuotedForTheShell) {
    open_file(p_ / "$(touch x).c", "int x;\n");
    ASSERT_TRUE(build_and_wait("cat %f"));
    EXPECT_FALSE(fs::exists(p_ / "x"));
    EXPECT_NE(output().find("\nint x;\n"), std::string::npos) << output();
}

TEST_F(BuildPanelTest, AnUnapprovedProjectsBuildNeverRuns) {
    open_file(p_ / "a.c", "one\n");
    test::write_file(p_ / "shop.tessarin-project", "name = \"Shop\"\nbuild = \"touch ran\"\n");
    config::Project project;
    project.name = "Shop";
    project.build = "touch ran";
    project.path = p_ / "shop.tessarin-project";
    ui::set_project(window_, config::clone_project(project));
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(output().rfind("$ make\n", 0), 0u) << output();
    EXPECT_FALSE(fs::exists(p_ / "ran"));
}

TEST_F(BuildPanelTest, WhetherABuildStartedIsAnsweredAndAFailedStartLeavesNothingToWalk) {
    // A build with problems first.
    ASSERT_TRUE(build_and_wait("echo 'a.c:2: error: e'"));
    ASSERT_EQ(panel_->problems.size(), 1u);
    ui::select_build_problem(*panel_, 0);

    // A blank command: told, and nothing started.
    set_build(" ");
    EXPECT_FALSE(ui::run_build_command(window_));
    EXPECT_EQ(alert_texts().first, "No Build Command");
    EXPECT_EQ(panel_->problems.size(), 1u);

    // A folder that is not there.
    config::Project project;
    project.name = "Gone";
    project.folder = "missing";
    project.build = "true";
    project.path = p_ / "gone.tessarin-project";
    ASSERT_TRUE(config::write_project_file(project));
    ui::set_project(window_, config::clone_project(project));
    // An untitled document belongs to the window's project.
    ui::new_document(window_);
    EXPECT_FALSE(ui::run_build_command(window_));
    EXPECT_EQ(alert_texts(), (std::pair<std::string, std::string>{"Could Not Start the Build",
                                                                  "No such file or directory"}));
    EXPECT_EQ(output(), "$ true\n");
    EXPECT_EQ(panel_->state, ui::BuildRunState::Finished);
    EXPECT_TRUE(panel_->problems.empty());
    EXPECT_FALSE(panel_->current_problem);
    EXPECT_FALSE(panel_->parser.pending_header());
    EXPECT_FALSE(gtk_widget_get_sensitive(panel_->stop_button));
    EXPECT_EQ(status(), "Could Not Start the Build");
    // The blank command did not count.
    EXPECT_EQ(panel_->build_generation, 2u);
}

TEST_F(BuildPanelTest, RunInAProjectFolderThatIsGoneRefusesWithTheReasonAsBuildDoes) {
    config::Project project;
    project.name = "Gone";
    project.folder = "missing";
    project.run = "touch ran-here";
    project.path = p_ / "gone.tessarin-project";
    ASSERT_TRUE(config::write_project_file(project));
    ui::set_project(window_, config::clone_project(project));
    ui::new_document(window_);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "run", nullptr);
    EXPECT_EQ(alert_texts(),
              (std::pair<std::string, std::string>{"Could Not Run the Program",
                                                   "The folder " + (p_ / "missing").string() +
                                                       " cannot be entered: No such file or directory"}));
    // Nothing was started, in the home folder or anywhere.
    EXPECT_FALSE(ui::run_terminal(ui::terminal_panel_of(window_)));
}

TEST_F(BuildPanelTest, GccWarningsAndErrorsBecomeColouredProblemsThatOpenTheirPlace) {
    test::write_file(p_ / "Makefile",
                     "all:\n\tgcc -Wall -c warn.c -o warn.o\n\tgcc -Wall -c bad.c -o bad.o\n");
    test::write_file(p_ / "bad.c", "int main(void) {\n    return nope;\n}\n");
    TessarinEditorView* warn = open_file(p_ / "warn.c", "int f(void) {\n    int unused;\n    return 0;\n}\n");
    set_build("make");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(wait_finished());
    EXPECT_TRUE(std::regex_match(status(),
                                 std::regex(R"(Build failed \(exit code 2\) after )" + SECONDS +
                                            R"(: 1 error, 1 warning\. Click one to open it, or press F8\.)")))
        << status();
    // gcc adds a note to the error.
    ASSERT_EQ(panel_->problems.size(), 3u) << output();
    const ui::BuildProblem& warning = panel_->problems[0];
    EXPECT_EQ(warning.severity, BuildSeverity::Warning);
    EXPECT_EQ(warning.path, p_ / "warn.c");
    EXPECT_EQ(warning.line, 2u);
    EXPECT_EQ(warning.column, 9u);
    const ui::BuildProblem& error = panel_->problems[1];
    EXPECT_EQ(error.severity, BuildSeverity::Error);
    EXPECT_EQ(error.path, p_ / "bad.c");
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 12u);
    EXPECT_NE(error.message.find("nope"), std::string::npos);
    const ui::BuildProblem& note = panel_->problems[2];
    EXPECT_EQ(note.severity, BuildSeverity::Note);
    const int error_line = int(error.last_output_line) + 1;
    EXPECT_EQ(tags_at(error_line), (std::vector<std::string>{"error", "link"}));
    EXPECT_EQ(tags_at(int(note.last_output_line) + 1), (std::vector<std::string>{"link", "note"}));
    EXPECT_EQ(tags_at(int(note.last_output_line) + 2), std::vector<std::string>{})
        << "an excerpt is no problem";
    EXPECT_EQ(tags_at(0), std::vector<std::string>{"command"});

    // The open view of warn.c has its mark; bad.c, opened by a click, too.
    EXPECT_EQ(
        marks_of(warn),
        (std::vector<std::tuple<int, std::string, std::string>>{{2, "build-warning", warning.message}}));

    gtk_widget_set_size_request(GTK_WIDGET(window_.get()), 900, 700);
    gtk_window_present(GTK_WINDOW(window_.get()));
    ASSERT_TRUE(test::wait_for_text_layout(panel_->output_view));
    auto [x, y] = point_of_line(error_line);
    ui::on_build_output_motion(*panel_, x, y);
    EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(GTK_WIDGET(panel_->output_view))), "pointer");
    auto [cx, cy] = point_of_line(0);
    ui::on_build_output_motion(*panel_, cx, cy);
    EXPECT_STREQ(gdk_cursor_get_name(gtk_widget_get_cursor(GTK_WIDGET(panel_->output_view))), "text");
    // The command line is no problem.
    ui::on_build_output_clicked(*panel_, cx, cy);
    EXPECT_FALSE(panel_->current_problem);

    ui::on_build_output_clicked(*panel_, x, y);
    EXPECT_EQ(panel_->current_problem, 1u);
    EXPECT_EQ(status(), "Error 2 of 3 (1 error, 1 warning): " + error.message);
    EXPECT_EQ(tags_at(error_line), (std::vector<std::string>{"current", "error", "link"}));
    TessarinEditorView* bad = ui::current_view(tabs_);
    ASSERT_EQ(ui::path_of(tabs_, GTK_WIDGET(bad)), p_ / "bad.c");
    EXPECT_TRUE(test::run_until([&] {
        return editor::cursor_line_column(bad) == std::pair<uint32_t, uint32_t>{2, 12};
    }));
    EXPECT_EQ(marks_of(bad), (std::vector<std::tuple<int, std::string, std::string>>{
                                 {2, "build-error", error.message}, {2, "build-note", note.message}}));

    // A click while text is selected is for copying.
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel_->output_view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    auto [wx, wy] = point_of_line(int(warning.last_output_line) + 1);
    ui::on_build_output_clicked(*panel_, wx, wy);
    EXPECT_EQ(panel_->current_problem, 1u);

    // Coloured diagnostics read the same and show no escapes.
    set_build("gcc -fdiagnostics-color=always -Wall -c bad.c -o bad.o");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(wait_finished());
    ASSERT_EQ(panel_->problems.size(), 2u) << output();
    EXPECT_EQ(panel_->problems[0].path, p_ / "bad.c");
    EXPECT_EQ(panel_->problems[0].severity, BuildSeverity::Error);
    EXPECT_EQ(output().find('\x1b'), std::string::npos);
}

TEST_F(BuildPanelTest, OtherToolsMessagesBecomeProblems) {
    // rustc's format, recorded, beside a real src/main.rs.
    test::write_file(p_ / "src" / "main.rs",
                     "fn main() {\n    let x = 1;\n    let y: u8 = \"no\";\n    x\n}\n");
    fs::copy_file(fs::path(TESSARIN_SOURCE_DIR) / "tests" / "fixtures" / "rustc_output.txt",
                  p_ / "rustc_output.txt");
    ASSERT_TRUE(build_and_wait("cat rustc_output.txt; exit 1"));
    ASSERT_EQ(panel_->problems.size(), 2u) << output();
    const ui::BuildProblem& error = panel_->problems[0];
    EXPECT_EQ(error.severity, BuildSeverity::Error);
    EXPECT_EQ(error.message, "mismatched types");
    EXPECT_EQ(error.path, p_ / "src/main.rs");
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.column, 17u);
    EXPECT_EQ(error.first_output_line, 0u);
    EXPECT_EQ(error.last_output_line, 1u);
    EXPECT_EQ(tags_at(1), std::vector<std::string>{"error"});
    EXPECT_EQ(tags_at(2), (std::vector<std::string>{"error", "link"}));
    EXPECT_EQ(panel_->problems[1].severity, BuildSeverity::Warning);
    EXPECT_EQ(panel_->problems[1].message, "unused variable: `x`");

    // A Python traceback.
    test::write_file(p_ / "t.py", "def main():\n    raise ValueError('boom')\n\nmain()\n");
    ASSERT_TRUE(build_and_wait("python3 t.py"));
    ASSERT_EQ(panel_->problems.size(), 2u) << output();
    EXPECT_EQ(panel_->problems[1].path, p_ / "t.py");
    EXPECT_EQ(panel_->problems[1].line, 2u);
    EXPECT_EQ(panel_->problems[1].message, "in main");
    EXPECT_FALSE(panel_->problems[1].column);

    // make's missing separator names the Makefile's line.
    test::write_file(p_ / "Makefile", "all:\n    true\n");
    ASSERT_TRUE(build_and_wait("make"));
    ASSERT_EQ(panel_->problems.size(), 1u) << output();
    EXPECT_EQ(panel_->problems[0].path, p_ / "Makefile");
    EXPECT_EQ(panel_->problems[0].line, 2u);
    EXPECT_FALSE(panel_->problems[0].column);
    EXPECT_TRUE(std::regex_match(status(), std::regex(R"(Build failed \(exit code 2\) after )" + SECONDS +
                                                      R"(: 1 error\. Click one to open it, or press F8\.)")));

    // MSVC-style lines from a script.
    test::write_file(p_ / "x.cpp", "int x\n");
    fs::copy_file(fs::path(TESSARIN_SOURCE_DIR) / "tests" / "fixtures" / "msvc_build.sh",
                  p_ / "msvc_build.sh");
    ASSERT_TRUE(build_and_wait("sh msvc_build.sh"));
    ASSERT_EQ(panel_->problems.size(), 2u) << output();
    EXPECT_EQ(panel_->problems[0].severity, BuildSeverity::Error);
    EXPECT_EQ(panel_->problems[0].column, 6u);
    EXPECT_EQ(panel_->problems[1].severity, BuildSeverity::Warning);
}

// The real go test over two packages that each hold a route_test.go: each
// failure is a problem in its own package's file, and a passing package's
// logs are none.
TEST_F(BuildPanelTest, GoTestFailuresAreProblemsInTheirOwnPackagesFiles) {
    const fs::path go = p_ / "go";
    for (const auto& [name, value] : {std::pair<const char*, fs::path>{"GOPATH", go / "path"},
                                      {"GOCACHE", go / "cache"},
                                      {"GOMODCACHE", go / "modcache"},
                                      {"GOFLAGS", "-mod=mod"},
                                      {"GOPROXY", "off"}})
        setenv(name, value.c_str(), 1);
    test::write_file(p_ / "go.mod", "module example.com/app\n\ngo 1.19\n");
    test::write_file(p_ / "router" / "route.go",
                     "package router\n\nfunc Route(p string) string { return p }\n");
    test::write_file(p_ / "router" / "route_test.go",
                     "package router\n\nimport \"testing\"\n\nfunc TestRoute(t *testing.T) {\n"
                     "\tif got := Route(\"/a\"); got != \"/b\" {\n"
                     "\t\tt.Errorf(\"Expected %q, got %q\", \"/b\", got)\n\t}\n}\n");
    test::write_file(p_ / "util" / "route_test.go",
                     "package util\n\nimport \"testing\"\n\nfunc TestTwo(t *testing.T) {\n"
                     "\tt.Fatalf(\"Expected 3,\\n got %d\", 2)\n}\n");
    test::write_file(
        p_ / "fine" / "fine_test.go",
        "package fine\n\nimport \"testing\"\n\nfunc TestFine(t *testing.T) { t.Log(\"said\") }\n");
    const bool ended = build_and_wait("go test -v ./...");
    for (const char* name : {"GOPATH", "GOCACHE", "GOMODCACHE", "GOFLAGS", "GOPROXY"}) unsetenv(name);
    ASSERT_TRUE(ended);
    ASSERT_EQ(panel_->problems.size(), 2u) << output();
    std::vector<std::pair<fs::path, uint32_t>> places;
    for (const ui::BuildProblem& problem : panel_->problems) {
        places.emplace_back(problem.path, problem.line);
        EXPECT_EQ(problem.severity, BuildSeverity::Error);
    }
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<std::pair<fs::path, uint32_t>>{{p_ / "router" / "route_test.go", 7},
                                                                  {p_ / "util" / "route_test.go", 6}}))
        << output();
    EXPECT_TRUE(std::regex_match(status(), std::regex(R"(Build failed \(exit code 1\) after )" + SECONDS +
                                                      R"(: 2 errors\. Click one to open it, or press F8\.)")))
        << status();
}

TEST_F(BuildPanelTest, ATickTakesAtMostItsShareOfLines) {
    test::ManualClock clock;
    set_build("seq 5000");
    open_file(p_ / "a.c", "one\n");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(test::run_until([&] { return ui::waiting_build_lines(*panel_) == 5000; }));
    EXPECT_TRUE(ui::pump_build_output(*panel_));
    EXPECT_EQ(panel_->line_count, 2000u);
    EXPECT_TRUE(ui::pump_build_output(*panel_));
    EXPECT_EQ(panel_->line_count, 4000u);
    ui::pump_build_output(*panel_);
    EXPECT_EQ(panel_->line_count, 5000u);
    EXPECT_TRUE(test::run_until([&] { return !ui::pump_build_output(*panel_); }));
    EXPECT_EQ(gtk_text_buffer_get_line_count(gtk_text_view_get_buffer(panel_->output_view)), 5002);
    EXPECT_TRUE(std::regex_match(status(), std::regex("Build succeeded in " + SECONDS + R"(\.)")));
}

TEST_F(BuildPanelTest, APageOverrunByNewerLinesIsEmptiedASliceATickBeforeTheyAreShown) {
    test::ManualClock clock;
    // A full page, then as many lines again dropped before the page saw
    // them, then a queue's worth: the page's lines are older than all that
    // waits, and too many to delete in one tick.
    const size_t full = ui::BUILD_KEEP_LINES;
    ::mkfifo((p_ / "more").c_str(), 0600);
    set_build("seq " + std::to_string(full) + "; read x < more; seq " + std::to_string(full + 1) + " " +
              std::to_string(3 * full));
    open_file(p_ / "a.c", "one\n");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(test::run_until([&] { return ui::waiting_build_lines(*panel_) == full; }));
    while (panel_->line_count < full) ASSERT_TRUE(ui::pump_build_output(*panel_));
    ASSERT_TRUE(test::run_until([&] { return !panel_->catch_up || !panel_->catch_up->active(); }));
    test::write_file(p_ / "more", "go\n");
    ASSERT_TRUE(test::run_until(
        [&] { return panel_->parsed_lines == 3 * full && ui::waiting_build_lines(*panel_) == full; }));

    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel_->output_view);
    // The page as it stands: the notice, then a run of consecutive numbers
    // (output line i says i + 1) up to the last line shown.
    auto check_page = [&](size_t first, size_t end) {
        const std::string text = output();
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(text, m,
                              std::regex(R"(^\$ [^\n]*\n\[(\d+) earlier lines \([\d.]+ [KM]iB\) are not )"
                                         R"(kept here; their problems are still listed\]\n(\d+)\n)")))
            << text.substr(0, 300);
        EXPECT_EQ(std::stoul(m[1]), first);
        EXPECT_EQ(std::stoul(m[2]), first + 1);
        EXPECT_TRUE(text.ends_with("\n" + std::to_string(end) + "\n"));
        EXPECT_EQ(size_t(gtk_text_buffer_get_line_count(buffer)), end - first + 3);
    };
    // Each tick deletes one slice and shows nothing newer.
    for (size_t dropped = ui::BUILD_DROP_SLICE; dropped < full; dropped += ui::BUILD_DROP_SLICE) {
        ASSERT_TRUE(ui::pump_build_output(*panel_));
        EXPECT_EQ(panel_->first_shown, dropped);
        EXPECT_EQ(panel_->line_count, full);
        check_page(dropped, full);
    }
    // The last slice goes with the lines that never reached the page, and
    // the newer lines follow.
    ASSERT_TRUE(ui::pump_build_output(*panel_));
    EXPECT_EQ(panel_->first_shown, 2 * full);
    EXPECT_EQ(panel_->line_count, 2 * full + ui::BUILD_LINES_PER_TICK);
    check_page(2 * full, 2 * full + ui::BUILD_LINES_PER_TICK);
    EXPECT_TRUE(test::run_until([&] { return !ui::pump_build_output(*panel_); }));
    check_page(2 * full, 3 * full);
    EXPECT_TRUE(std::regex_match(status(), std::regex("Build succeeded in " + SECONDS + R"(\.)")));
}

TEST_F(BuildPanelTest, ThePageKeepsTheLastLinesSaysWhatWentAndKeepsTheirProblems) {
    const size_t lines = ui::BUILD_KEEP_LINES * 3;
    ASSERT_TRUE(build_and_wait("echo 'a.c:2: warning: early'; seq " + std::to_string(lines) +
                               "; echo 'a.c:3: error: late'"));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel_->output_view);
    const int shown = gtk_text_buffer_get_line_count(buffer);
    EXPECT_LE(size_t(shown), ui::BUILD_KEEP_LINES + 3);
    EXPECT_GE(size_t(shown), ui::BUILD_KEEP_LINES / 2);
    const std::string text = output();
    const std::smatch said = [&] {
        std::smatch m;
        std::regex_search(text, m,
                          std::regex(R"(^\$ [^\n]*\n\[(\d+) earlier lines \(([\d.]+ [KM]iB)\) are not )"
                                     R"(kept here; their problems are still listed\]\n(\d+)\n)"));
        return m;
    }();
    ASSERT_FALSE(said.empty()) << text.substr(0, 300);
    // The first line shown follows the dropped ones: the early warning and
    // the numbers before it.
    EXPECT_EQ(std::stoul(said[3]), std::stoul(said[1]));
    EXPECT_TRUE(text.ends_with("\n" + std::to_string(lines) + "\na.c:3: error: late\n"));
    EXPECT_EQ(panel_->line_count, lines + 2);
    // Both problems are listed; the dropped one still opens its place.
    ASSERT_EQ(panel_->problems.size(), 2u);
    ui::select_build_problem(*panel_, 0);
    EXPECT_EQ(status(), "Warning 1 of 2 (1 error, 1 warning): early");
    EXPECT_EQ(editor::cursor_line_column(ui::current_view(tabs_)).first, 2u);
    ui::select_build_problem(*panel_, 1);
    EXPECT_EQ(tags_at(shown - 2), (std::vector<std::string>{"current", "error", "link"}));

    // A flood is read as fast as the window can take it, and what waits
    // for the page stays bounded.
    set_build("yes");
    ASSERT_TRUE(ui::run_build_command(window_));
    size_t most = 0;
    ASSERT_TRUE(test::run_until([&] {
        most = std::max(most, ui::waiting_build_lines(*panel_));
        return panel_->parsed_lines > 2 * ui::BUILD_KEEP_LINES;
    }));
    EXPECT_LE(most, ui::BUILD_KEEP_LINES);
    EXPECT_LE(size_t(gtk_text_buffer_get_line_count(buffer)), ui::BUILD_KEEP_LINES + 3);
    ui::stop_build(window_);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(status(), "Build stopped.");
}

TEST_F(BuildPanelTest, TheGutterAsksTheMarksRendererForTheMarksTooltips) {
    ASSERT_TRUE(build_and_wait("echo 'a.c:2: warning: hover me'"));
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_EQ(marks_of(view).size(), 1u);
    EXPECT_EQ(std::get<2>(marks_of(view)[0]), "hover me");
    // The marks renderer serves build and diagnostic marks alike; without
    // tooltips on it, hovering an icon shows nothing.
    GtkWidget* gutter =
        GTK_WIDGET(gtk_source_view_get_gutter(editor::text_widget(view), GTK_TEXT_WINDOW_LEFT));
    GtkWidget* marks = nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(gutter); child;
         child = gtk_widget_get_next_sibling(child))
        if (std::string_view(G_OBJECT_TYPE_NAME(child)) == "GtkSourceGutterRendererMarks") marks = child;
    ASSERT_TRUE(marks);
    EXPECT_TRUE(gtk_widget_get_has_tooltip(marks));
}

TEST_F(BuildPanelTest, MarksFollowTheProblemsOfTheirOwnFileAndWindow) {
    test::write_file(p_ / "b.c", "b\n");
    test::write_file(p_ / "a.c", "one\ntwo\nthree");
    fs::create_symlink(p_ / "a.c", p_ / "link.c");
    ui::open_path(window_, p_ / "link.c");
    TessarinEditorView* link = ui::current_view(tabs_);
    ui::new_document(window_);
    TessarinEditorView* untitled = ui::current_view(tabs_);
    ASSERT_NE(link, untitled);
    ui::open_path(window_, p_ / "link.c");
    base::Ref<ui::MainWindow> other = open();
    ui::open_path(other, p_ / "a.c");
    TessarinEditorView* elsewhere = ui::current_view(ui::window_state(other).tab_view.get());
    ASSERT_NE(elsewhere, nullptr);

    set_build(
        R"(printf 'a.c:0: error: zero\n./a.c:1: note: dot\na.c:99: warning: past\na.c:2: error: two\na.c:2: note: also two\nb.c:1: warning: for b\na.c:3: error:\na.c:2: error: again two\na.c:3: warning: near\n')");
    ASSERT_TRUE(ui::run_build_command(window_));
    ASSERT_TRUE(wait_finished());
    // One mark per line and kind, with all its messages.
    const std::vector<std::tuple<int, std::string, std::string>> expected{
        {1, "build-error", "zero"},         {1, "build-note", "dot"},
        {3, "build-warning", "past\nnear"}, {2, "build-error", "two\nagain two"},
        {2, "build-note", "also two"},      {3, "build-error", ""}};
    EXPECT_EQ(marks_of(link), expected) << "a view of a symbolic link to the file";
    EXPECT_TRUE(marks_of(untitled).empty());
    EXPECT_TRUE(marks_of(elsewhere).empty()) << "another window's build";

    // Opened after the build: its marks at once.
    ui::open_path(window_, p_ / "b.c");
    TessarinEditorView* b = ui::current_view(tabs_);
    EXPECT_EQ(marks_of(b),
              (std::vector<std::tuple<int, std::string, std::string>>{{1, "build-warning", "for b"}}));

    // A build clears them while it runs.
    set_build("echo started; sleep 30");
    ASSERT_TRUE(ui::run_build_command(window_));
    EXPECT_TRUE(marks_of(link).empty());
    EXPECT_TRUE(marks_of(b).empty());
    ui::stop_build(window_);
    ASSERT_TRUE(wait_finished());
}

TEST_F(BuildPanelTest, ProblemsPiledOnOneLineMakeOneMarkWhoseTooltipSaysHowManyMore) {
    TessarinEditorView* a = open_file(p_ / "a.c", "one\n");
    ASSERT_TRUE(
        build_and_wait("i=0; while [ $i -lt 3000 ]; do echo \"a.c:1: warning: w$i\"; i=$((i+1)); done"));
    const auto marks = marks_of(a);
    ASSERT_EQ(marks.size(), 1u);
    std::string tooltip;
    for (int i = 0; i < 20; ++i) tooltip += "w" + std::to_string(i) + "\n";
    EXPECT_EQ(std::get<2>(marks[0]), tooltip + "and 2980 more");
}

TEST_F(BuildPanelTest, AReloadedViewLosesItsMarksUntilTheNextBuild) {
    TessarinEditorView* a = open_file(p_ / "a.c", "one\ntwo\n");
    ASSERT_TRUE(build_and_wait("echo 'a.c:2: error: e'"));
    ASSERT_EQ(marks_of(a).size(), 1u);
    test::write_file(p_ / "a.c", "changed\ntwo\n");
    ASSERT_TRUE(ui::reload_from_disk(a));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(a) == "changed\ntwo\n"; }));
    EXPECT_TRUE(marks_of(a).empty());
    ASSERT_TRUE(build_and_wait("echo 'a.c:2: error: e'"));
    EXPECT_EQ(marks_of(a).size(), 1u);
}

TEST_F(BuildPanelTest, MarksGivenASliceATurnAreTheSameAsAtOnce) {
    test::write_file(p_ / "b.c", "b\n");
    TessarinEditorView* b = open_file(p_ / "b.c", "b\n");
    TessarinEditorView* a = open_file(p_ / "a.c", "one\ntwo\nthree");
    // Problems of two files mixed, some piled on one line past the
    // tooltip's share, so that every slice ends inside a mark's messages.
    const std::string build =
        R"(i=0; while [ $i -lt 30 ]; do printf 'a.c:2: error: e%s\nb.c:1: warning: w%s\na.c:%s: note: n%s\n' $i $i $((i % 4)) $i; i=$((i+1)); done)";
    ASSERT_TRUE(build_and_wait(build));
    ASSERT_FALSE(ui::build_marks_pending(*panel_));
    const auto whole_a = marks_of(a);
    const auto whole_b = marks_of(b);
    ASSERT_EQ(whole_a.size(), 4u);
    ASSERT_EQ(whole_b.size(), 1u);

    panel_->marks_problems_per_turn = 7;
    panel_->marks_placed_per_turn = 1;
    ASSERT_TRUE(build_and_wait(build));
    EXPECT_TRUE(test::run_until([&] { return !ui::build_marks_pending(*panel_); }));
    EXPECT_EQ(marks_of(a), whole_a);
    EXPECT_EQ(marks_of(b), whole_b);
}

TEST_F(BuildPanelTest, MarksStillComingGoNowhereOnceClearedClosedOrReplaced) {
    std::string text;
    for (int i = 1; i <= 50; ++i) text += "line\n";
    TessarinEditorView* a = open_file(p_ / "a.c", text);
    TessarinEditorView* b = open_file(p_ / "b.c", text);
    const std::string build =
        R"(i=1; while [ $i -le 50 ]; do printf 'a.c:%s: error: e\nb.c:%s: error: e\n' $i $i; i=$((i+1)); done)";
    // A mark a turn, and no turn but the one each view gets at once: the
    // rest is still coming however long the wait for the build's end spins.
    panel_->marks_placed_per_turn = 1;
    ui::hold_build_marks(*panel_, true);

    // Cleared as a reload clears them: none of the rest comes.
    ASSERT_TRUE(build_and_wait(build));
    ASSERT_TRUE(ui::build_marks_pending(*panel_));
    ASSERT_FALSE(marks_of(a).empty()) << "some of a's marks are in before the rest";
    editor::clear_build_marks(a);
    // Closed: its marks are not made for a view that is gone.
    base::WeakRef<TessarinEditorView> weak_b(b);
    ui::close_view(tabs_, GTK_WIDGET(b));
    ui::hold_build_marks(*panel_, false);
    EXPECT_TRUE(test::run_until([&] { return !ui::build_marks_pending(*panel_); }));
    EXPECT_TRUE(marks_of(a).empty());
    EXPECT_TRUE(!weak_b.lock() || marks_of(weak_b.lock().get()).empty());

    // A newer build: nothing of the older one's problems is marked.
    ui::hold_build_marks(*panel_, true);
    b = open_file(p_ / "b.c", text);
    ui::apply_build_marks(window_, a);
    ASSERT_TRUE(ui::build_marks_pending(*panel_));
    ASSERT_FALSE(marks_of(b).empty()) << "some of b's marks are in before the rest";
    ASSERT_TRUE(build_and_wait("echo 'a.c:3: warning: newer'"));
    ui::hold_build_marks(*panel_, false);
    EXPECT_TRUE(test::run_until([&] { return !ui::build_marks_pending(*panel_); }));
    EXPECT_EQ(marks_of(a),
              (std::vector<std::tuple<int, std::string, std::string>>{{3, "build-warning", "newer"}}));
    EXPECT_TRUE(marks_of(b).empty());
}
