#pragma once
// Builds: win.build (Ctrl+Shift+B) saves the documents and runs the Build
// command with /bin/sh in a process group of its own, its output live on
// the window's Build page of the bottom panel. Lines that name a place in a
// file become problems, coloured and clickable, and marks in the gutter of
// every open view of that file. Stop (the page's button, or the build half
// of win.stop) sends SIGTERM to the whole group; a second Build replaces
// the first; closing the window stops it.

#include <gtk/gtk.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    std::vector<BuildProblem> problems;
    std::optional<size_t> current_problem;
    // Holds the rustc header waiting for its location line.
    editor::BuildLineParser parser;
    size_t line_count = 0;
    // The last build ended with exit code 0 and was not stopped.
    bool succeeded = false;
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
    // The ticks that move waiting lines onto the page.
    std::unique_ptr<base::Timeout> pump;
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
inline constexpr guint BUILD_TICK_MS = 40;
// How much waits for the page at most before the child's output is no
// longer read (it then blocks on its pipe).
inline constexpr size_t BUILD_QUEUE_LINES = 50'000;
inline constexpr size_t BUILD_QUEUE_BYTES = 16 << 20;
// Lines waiting for the page (for tests).
size_t waiting_build_lines(const BuildPanel& panel);

// The end of a build: the end text, `succeeded`, on_finished, `finished`.
void finish_build(BuildPanel& panel, std::optional<int> exit_code, double elapsed_seconds);

// The index of the problem whose output lines hold the point (x, y) of the
// output view (widget coordinates); none on the command line or elsewhere.
std::optional<size_t> build_problem_at(BuildPanel& panel, double x, double y);
void on_build_output_clicked(BuildPanel& panel, double x, double y);
void on_build_output_motion(BuildPanel& panel, double x, double y);
// Makes a problem current: highlighted, scrolled to, told in the status
// line, and its file opened at the place.
void select_build_problem(BuildPanel& panel, size_t index);

// Gives the view the marks of the window's build problems in its file, and
// stamps it with the window's build counter.
void apply_build_marks(TessarinMainWindow* window, TessarinEditorView* view);

Feature build_feature();

}  // namespace tessarin::ui
