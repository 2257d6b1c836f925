#pragma once
// Builds: win.build (Ctrl+Shift+B) saves the documents and runs the Build
// command with /bin/sh in a process group of its own, its output live on
// the window's Build page of the bottom panel. Lines that name a place in a
// file become problems, coloured and clickable, and marks in the gutter of
// every open view of that file. Stop (the page's button, or the build half
// of win.stop) sends SIGTERM to the whole group and SIGKILL after a grace;
// a second Build replaces the first; closing the window stops it. A program
// the build leaves running in the background is read on after the build's
// end, until it closes the output or Stop ends the reading.

#include <gtk/gtk.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/build/build_output.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// The id of the Build page in the bottom panel.
inline constexpr std::string_view BUILD_PAGE_ID = "build";

enum class BuildRunState {
    Running,   // started, its end not yet received
    Stopping,  // SIGTERM sent to its group, its end not yet received
    Finished,  // none started yet, or the last one ended or failed to start
};

// A problem of the current build whose file was found.
struct BuildProblem : editor::ProblemCandidate {
    std::filesystem::path path;
};

struct BuildRun;
struct BuildMarksWork;

// What one turn of the main loop gives to marking open files after a
// build: problems read into marks, and marks put in a buffer.
inline constexpr size_t BUILD_MARKS_PROBLEMS_PER_TURN = 50'000;
inline constexpr size_t BUILD_MARKS_PLACED_PER_TURN = 2'000;

// The Build page of one window and the state of its build.
struct BuildPanel {
    BuildPanel();
    // Stops a build still running (SIGTERM to its group).
    ~BuildPanel();
    BuildPanel(const BuildPanel&) = delete;
    BuildPanel& operator=(const BuildPanel&) = delete;

    base::Ref<GtkWidget> page;
    GtkTextView* output_view = nullptr;
    GtkLabel* status_label = nullptr;
    GtkWidget* stop_button = nullptr;

    BuildRunState state = BuildRunState::Finished;
    // The group of the current build's shell (its pid); 0 before the first.
    pid_t process_group = 0;
    std::optional<std::chrono::steady_clock::time_point> started;
    // Where the build runs; file names in its output are found from here.
    std::filesystem::path folder;
    // A deque: a build with hundreds of thousands of problems never moves
    // them all at once to grow.
    std::deque<BuildProblem> problems;
    // The indexes of the problems, by the file they name, kept as they
    // come: marking an open file looks at its own problems only, not at
    // every problem of a build that may have hundreds of thousands.
    std::unordered_map<std::string, std::vector<size_t>> problems_by_file;
    // The errors and warnings among them, counted as they come: the status
    // line tells them on every tick, and a build may have hundreds of
    // thousands.
    size_t error_count = 0;
    size_t warning_count = 0;
    std::optional<size_t> current_problem;
    // Holds the rustc header waiting for its location line.
    editor::BuildLineParser parser;
    // Output lines read (and searched for problems), and those that reached
    // the page.
    size_t parsed_lines = 0;
    size_t line_count = 0;
    // The page keeps the last lines only: the first output line it still
    // shows (every one before is dropped, and a line under the command says
    // so), and the sizes of the lines it shows.
    size_t first_shown = 0;
    uint64_t dropped_bytes = 0;
    std::deque<uint32_t> shown_sizes;
    size_t shown_bytes = 0;
    // Problems whose lines were coloured on the page (or dropped).
    size_t tagged = 0;
    // File names of this build already looked up.
    std::unordered_map<std::string, std::optional<std::filesystem::path>> resolved;
    // The last build ended with exit code 0 and was not stopped.
    bool succeeded = false;
    // Stop's SIGKILL after the grace, and whether it was sent.
    std::unique_ptr<base::Timeout> kill_timer;
    bool killed = false;
    // The status line the last build ended with.
    std::string end_text;
    // Builds that passed the command check in this window; views are
    // stamped with it.
    uint64_t build_generation = 0;

    // Opens a file at a line (from 1) and column; installed by the window.
    std::function<void(const std::filesystem::path&, uint32_t, std::optional<uint32_t>)> on_open_location;
    // Called once when a build ends, before `finished` is raised.
    std::function<void()> on_finished;
    // Raised once when a build ends, with `succeeded`.
    base::Signal<bool> finished;

    // The running build's child and the lines waiting for the page.
    std::shared_ptr<BuildRun> run;
    // The ticks that move waiting lines onto the page, and the extra ones
    // while more than a tick's share waits.
    std::unique_ptr<base::Timeout> pump;
    std::unique_ptr<base::Timeout> catch_up;

    // Marks still being given to views, a slice a turn, and the size of a
    // slice: problems read, and marks put in a buffer.
    std::unique_ptr<BuildMarksWork> marks_work;
    size_t marks_problems_per_turn = BUILD_MARKS_PROBLEMS_PER_TURN;
    size_t marks_placed_per_turn = BUILD_MARKS_PLACED_PER_TURN;
    // For tests: marks on their way get no later turns while held, so what
    // happens to them meanwhile can be seen however fast the loop runs.
    bool marks_held = false;
};

// The window's Build panel, made with its page on first use; null for a
// window being torn down.
BuildPanel* build_panel(TessarinMainWindow* window);

// The Build action. Gives whether a build process started: false after a
// blank or refused command (already told), without a bottom panel, or
// after "Could Not Start the Build".
bool run_build_command(TessarinMainWindow* window);
// win.stop: the build half, then the Run page's command.
void stop_build(TessarinMainWindow* window);
// The page's Stop button.
void on_build_stop_clicked(BuildPanel& panel);

// One tick of the page: moves at most BUILD_LINES_PER_TICK waiting lines
// onto it, and ends the build when its end has come. False once the build
// has ended (the tick is then no longer needed).
bool pump_build_output(BuildPanel& panel);
inline constexpr size_t BUILD_LINES_PER_TICK = 2000;
// The most shown lines one tick deletes to make room for newer ones.
inline constexpr size_t BUILD_DROP_SLICE = 5'000;
inline constexpr guint BUILD_TICK_MS = 40;
// Between Stop's SIGTERM and the SIGKILL to the build's group.
inline constexpr std::chrono::milliseconds BUILD_STOP_GRACE{2000};
// What the page keeps of a build's output at most: older lines are
// dropped (their problems stay listed). What waits for the page is bounded
// the same way, so the child's pipe keeps flowing whatever it prints.
inline constexpr size_t BUILD_KEEP_LINES = 100'000;
inline constexpr size_t BUILD_KEEP_BYTES = 4 << 20;
// Lines waiting for the page (for tests).
size_t waiting_build_lines(const BuildPanel& panel);

// The end of a build: the end text, `succeeded`, on_finished, `finished`.
void finish_build(BuildPanel& panel, std::optional<int> exit_code, double elapsed_seconds);

// The view line of an output line on the page; none when it was dropped
// or has not reached the page.
std::optional<size_t> build_view_line(const BuildPanel& panel, size_t output_line);

// The index of the problem whose output lines hold the point (x, y) of the
// output view (widget coordinates); none on the command line or elsewhere.
std::optional<size_t> build_problem_at(BuildPanel& panel, double x, double y);
void on_build_output_clicked(BuildPanel& panel, double x, double y);
void on_build_output_motion(BuildPanel& panel, double x, double y);
// Makes a problem current: highlighted, scrolled to, told in the status
// line, and its file opened at the place.
void select_build_problem(BuildPanel& panel, size_t index);

// Gives the view the marks of the window's build problems in its file, and
// stamps it with the window's build counter. What one turn's slice cannot
// hold follows in later turns; a view closed, reloaded or cleared by a
// newer build meanwhile gets no more of them.
void apply_build_marks(TessarinMainWindow* window, TessarinEditorView* view);
// Whether some view's marks are still to come.
bool build_marks_pending(const BuildPanel& panel);
// For tests: holds the marks still to come after the slice each view gets
// at once, or lets them go on.
void hold_build_marks(BuildPanel& panel, bool held);

Feature build_feature();

}  // namespace tessarin::ui
