#include "ui/build/build_panel.h"

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "base/main_loop.h"
#include "base/subprocess.h"
#include "config/build_commands.h"
#include "editor/build/build_marks.h"
#include "editor/view/document.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/build/build_setup.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "ui/documents/saving.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"
#include "ui/window/terminal_commands.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

// One message for the page: an output line, or the end with the exit code
// (none when a signal ended the shell or it could not be reaped).
struct BuildMessage {
    std::string line;
    bool ended = false;
    std::optional<int> exit_code;
};

// One build's child and what it wrote that the page has not taken yet. A
// build that is no longer the page's (replaced, or its window gone) keeps
// itself alive until its child ends, reading and dropping what it writes,
// so that the child is never killed outright nor blocked on a full pipe.
struct BuildRun {
    std::unique_ptr<base::Subprocess> process;
    editor::BuildLineReader reader;
    std::deque<BuildMessage> queue;
    size_t queued_lines = 0;
    size_t queued_bytes = 0;
    bool paused = false;
    bool dropped = false;
    std::shared_ptr<BuildRun> keep;

    void push_line(std::string line) {
        queued_bytes += line.size();
        ++queued_lines;
        queue.push_back(BuildMessage{std::move(line), false, std::nullopt});
    }

    // Past the bound the child's output waits in its pipe.
    void check_bound() {
        const bool full = queued_lines >= BUILD_QUEUE_LINES || queued_bytes >= BUILD_QUEUE_BYTES;
        if (full != paused && process) {
            paused = full;
            process->pause_output(full);
        }
    }
};

namespace {

const base::ObjectSlot<std::shared_ptr<BuildPanel>> BUILD_PANEL{"tessarin-build-panel"};
// The view's listener of its document's loads.

// Gives up a build: SIGTERM to its group, its waiting lines dropped, and
// the rest of its output read and dropped until its child ends.
void drop_run(std::shared_ptr<BuildRun> run, bool stop) {
    if (!run) return;
    run->dropped = true;
    run->queue.clear();
    run->queued_lines = 0;
    run->queued_bytes = 0;
    if (run->process && run->process->running()) {
        if (stop) run->process->signal(SIGTERM);
        run->process->pause_output(false);
        run->paused = false;
        run->keep = run;
    }
}

std::string one_decimal(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    return fmt::format("{:.1f}", seconds);
}

void count_problems(const BuildPanel& panel, size_t& errors, size_t& warnings) {
    errors = warnings = 0;
    for (const auto& problem : panel.problems) {
        if (problem.severity == editor::BuildSeverity::Error) ++errors;
        if (problem.severity == editor::BuildSeverity::Warning) ++warnings;
    }
}

void set_status(BuildPanel& panel, const std::string& text) {
    if (panel.status_label) gtk_label_set_text(panel.status_label, text.c_str());
}

bool line_exists(GtkTextBuffer* buffer, size_t line) {
    return line < size_t(gtk_text_buffer_get_line_count(buffer));
}

// Applies `tag` from the start of view line `first` to the end of `last`,
// when both exist.
bool tag_lines(GtkTextBuffer* buffer, const char* tag, size_t first, size_t last) {
    if (!line_exists(buffer, first) || !line_exists(buffer, last)) return false;
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_line(buffer, &start, int(first));
    gtk_text_buffer_get_iter_at_line(buffer, &end, int(last));
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    gtk_text_buffer_apply_tag_by_name(buffer, tag, &start, &end);
    return true;
}

const char* severity_tag(editor::BuildSeverity severity) {
    switch (severity) {
        case editor::BuildSeverity::Error: return "error";
        case editor::BuildSeverity::Warning: return "warning";
        case editor::BuildSeverity::Note: break;
    }
    return "note";
}

const char* severity_word(editor::BuildSeverity severity) {
    switch (severity) {
        case editor::BuildSeverity::Error: return "Error";
        case editor::BuildSeverity::Warning: return "Warning";
        case editor::BuildSeverity::Note: break;
    }
    return "Note";
}

GtkWidget* make_page(BuildPanel& panel) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(row, 8);
    gtk_widget_set_margin_end(row, 4);
    const std::string hint =
        fmt::format("No build yet. Choose {}.", tooltip_with_shortcut("Build ▸ Build", "win.build"));
    GtkWidget* label = gtk_label_new(hint.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    GtkWidget* stop = gtk_button_new_from_icon_name("process-stop-symbolic");
    gtk_widget_set_tooltip_text(stop, "Stop the build");
    gtk_accessible_update_property(GTK_ACCESSIBLE(stop), GTK_ACCESSIBLE_PROPERTY_LABEL, "Stop the build", -1);
    gtk_widget_add_css_class(stop, "flat");
    gtk_widget_set_sensitive(stop, FALSE);
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), stop);

    GtkWidget* output = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(output), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(output), FALSE);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(output), TRUE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(output), 8);
    gtk_accessible_update_property(GTK_ACCESSIBLE(output), GTK_ACCESSIBLE_PROPERTY_LABEL, "Build output", -1);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(output));
    gtk_text_buffer_create_tag(buffer, "command", "weight", 700, nullptr);
    gtk_text_buffer_create_tag(buffer, "error", "foreground", "#e01b24", nullptr);
    gtk_text_buffer_create_tag(buffer, "warning", "foreground", "#e66100", nullptr);
    gtk_text_buffer_create_tag(buffer, "note", "foreground", "#3584e4", nullptr);
    gtk_text_buffer_create_tag(buffer, "link", "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    const GdkRGBA current{0.21f, 0.52f, 0.89f, 0.22f};
    gtk_text_buffer_create_tag(buffer, "current", "paragraph-background-rgba", &current, nullptr);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);

    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), output);

    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_append(GTK_BOX(page), row);
    gtk_box_append(GTK_BOX(page), scrolled);

    panel.output_view = GTK_TEXT_VIEW(output);
    panel.status_label = GTK_LABEL(label);
    panel.stop_button = stop;
    return page;
}

void connect_page(const std::shared_ptr<BuildPanel>& panel) {
    std::weak_ptr<BuildPanel> weak = panel;
    base::connect<void(GtkButton*)>(panel->stop_button, "clicked", [weak](GtkButton*) {
        if (auto p = weak.lock()) on_build_stop_clicked(*p);
    });
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "released", [weak](GtkGestureClick*, int, double x, double y) {
            if (auto p = weak.lock()) on_build_output_clicked(*p, x, y);
        });
    gtk_widget_add_controller(GTK_WIDGET(panel->output_view), GTK_EVENT_CONTROLLER(click));
    GtkEventController* motion = gtk_event_controller_motion_new();
    base::connect<void(GtkEventControllerMotion*, double, double)>(
        motion, "motion", [weak](GtkEventControllerMotion*, double x, double y) {
            if (auto p = weak.lock()) on_build_output_motion(*p, x, y);
        });
    gtk_widget_add_controller(GTK_WIDGET(panel->output_view), motion);
}

std::shared_ptr<BuildPanel> make_panel() {
    auto panel = std::make_shared<BuildPanel>();
    panel->page = base::sink_ref(make_page(*panel));
    connect_page(panel);
    return panel;
}

void open_location(TessarinMainWindow* window, const fs::path& path, uint32_t line,
                   std::optional<uint32_t> column) {
    open_path(window, path);
    TabView* tabs = tab_view_of(window);
    if (!tabs) return;
    auto current = current_path(tabs);
    if (!current || !text::same_components(*current, path)) return;
    if (TessarinEditorView* view = current_view(tabs)) {
        const auto at = int32_t(std::min<uint32_t>(line, uint32_t(std::numeric_limits<int32_t>::max())));
        go_to_line_when_loaded(view, std::max(at, 1), column);
    }
}

void after_build(TessarinMainWindow* window) {
    if (TabView* tabs = tab_view_of(window))
        for (const auto& view : views(tabs)) apply_build_marks(window, view.get());
}

// Marks for a view that arrives after the build it belongs to.
void catch_up(TessarinMainWindow* window, TessarinEditorView* view) {
    auto* slot = BUILD_PANEL.find(window);
    if (!slot || !*slot) return;
    if (editor::build_marks_generation(view) != (*slot)->build_generation) apply_build_marks(window, view);
}

}  // namespace

BuildPanel::BuildPanel() = default;

BuildPanel::~BuildPanel() {
    const BuildRunState old = std::exchange(state, BuildRunState::Finished);
    pump.reset();
    drop_run(std::move(run), old != BuildRunState::Finished);
}

BuildPanel* build_panel(TessarinMainWindow* window) {
    if (!window) return nullptr;
    auto& slot = BUILD_PANEL.get(window);
    if (!slot) slot = make_panel();
    return slot.get();
}

size_t waiting_build_lines(const BuildPanel& panel) {
    return panel.run ? panel.run->queued_lines : 0;
}

bool run_build_command(TessarinMainWindow* window) {
    const config::BuildSetup setup = resolve_build_commands(window);
    const auto command = prepare_command(window, "Build", setup.build, setup.folder, setup.file);
    if (!command) return false;
    TabView* tabs = tab_view_of(window);
    // The build reads the files: one still waiting for its properties is
    // saved too.
    if (tabs) auto_save_documents(tabs, PendingProperties::Wait);

    BuildPanel* panel = build_panel(window);
    if (!panel) return false;
    panel->build_generation += 1;
    if (tabs) {
        for (const auto& view : views(tabs)) {
            editor::set_build_marks(view.get(), {});
            editor::build_marks_generation(view.get()) = panel->build_generation;
        }
    }
    if (!terminal_panel_of(window)) return false;

    WindowShell& shell = window_shell(window);
    if (!page_widget(terminal_panel_of(window), BUILD_PAGE_ID))
        shell.add_page(BUILD_PAGE_ID, "Build", panel->page.get());
    shell.show_page(BUILD_PAGE_ID);

    const BuildRunState old = std::exchange(panel->state, BuildRunState::Finished);
    panel->pump.reset();
    drop_run(std::move(panel->run), old != BuildRunState::Finished);

    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel->output_view);
    gtk_text_buffer_set_text(buffer, "", 0);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    const std::string command_line = "$ " + *command + "\n";
    gtk_text_buffer_insert_with_tags_by_name(buffer, &end, command_line.c_str(), int(command_line.size()),
                                             "command", nullptr);

    auto run = std::make_shared<BuildRun>();
    std::weak_ptr<BuildRun> weak_run = run;
    base::SubprocessHooks hooks;
    hooks.on_output = [weak_run](std::string_view data, bool) {
        auto r = weak_run.lock();
        if (!r || r->dropped) return;
        r->reader.feed(data, [&](std::string line) { r->push_line(std::move(line)); });
        r->check_bound();
    };
    hooks.on_exit = [weak_run](const base::SubprocessExit& exit) {
        auto r = weak_run.lock();
        if (!r) return;
        if (r->dropped) {
            // Let go of itself once the child's side is done with it.
            if (r->keep) base::queue_on_main([keep = std::move(r->keep)] {});
            return;
        }
        r->reader.finish([&](std::string line) { r->push_line(std::move(line)); });
        r->queue.push_back(BuildMessage{{}, true, exit.code()});
    };
    base::SubprocessOptions options;
    options.null_input = true;
    options.merge_errors = true;
    options.read_chunk = 64 * 1024;
    // What a paused flood leaves in its pipe is still shown after Stop.
    options.large_pipes = false;
    base::ProcessCommand process{"/bin/sh", {"-c", *command}, setup.folder, std::nullopt};
    auto started = base::Subprocess::start(std::move(process), std::move(hooks), options);
    if (!started) {
        // The page shows the new command only: nothing of the last build
        // may still be walked or marked.
        panel->problems.clear();
        panel->current_problem.reset();
        panel->parser.reset();
        panel->line_count = 0;
        gtk_widget_set_sensitive(panel->stop_button, FALSE);
        set_status(*panel, "Could Not Start the Build");
        show_message_dialog(GTK_WINDOW(window), "Could Not Start the Build", started.error().message);
        return false;
    }
    run->process = std::move(*started);
    panel->run = run;

    panel->folder = setup.folder;
    panel->problems.clear();
    panel->current_problem.reset();
    panel->parser.reset();
    panel->line_count = 0;
    panel->started = std::chrono::steady_clock::now();
    panel->process_group = run->process->pid();
    panel->state = BuildRunState::Running;
    panel->succeeded = false;
    panel->pump = std::make_unique<base::Timeout>();
    panel->pump->start_repeating(BUILD_TICK_MS, [panel] { return pump_build_output(*panel); });

    gtk_widget_set_sensitive(panel->stop_button, TRUE);
    set_status(*panel, "Building: " + *command);
    return true;
}

void on_build_stop_clicked(BuildPanel& panel) {
    if (panel.state != BuildRunState::Finished) {
        panel.state = BuildRunState::Stopping;
        if (panel.run && panel.run->process) panel.run->process->signal(SIGTERM);
        set_status(panel, "Stopping…");
    }
    gtk_widget_set_sensitive(panel.stop_button, FALSE);
}

void stop_build(TessarinMainWindow* window) {
    if (auto* slot = BUILD_PANEL.find(window); slot && *slot) on_build_stop_clicked(**slot);
    stop_running_command(window);
}

bool pump_build_output(BuildPanel& panel) {
    BuildRun* run = panel.run.get();
    if (!run) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel.output_view);

    std::string text;
    std::vector<size_t> found;  // indices of the problems this tick made
    size_t taken = 0;
    std::optional<BuildMessage> end;
    while (taken < BUILD_LINES_PER_TICK && !run->queue.empty()) {
        BuildMessage message = std::move(run->queue.front());
        run->queue.pop_front();
        if (message.ended) {
            end = std::move(message);
            break;
        }
        --run->queued_lines;
        run->queued_bytes -= message.line.size();
        ++taken;
        std::string clean = editor::strip_ansi(message.line);
        text += clean;
        text += '\n';
        const size_t index = panel.line_count++;
        while (!clean.empty() && (clean.back() == '\r' || clean.back() == '\n')) clean.pop_back();
        auto candidate = panel.parser.parse(clean, index);
        if (!candidate) continue;
        auto path = editor::resolve_problem_path(panel.folder, candidate->file);
        if (!path) continue;
        BuildProblem problem;
        static_cast<editor::ProblemCandidate&>(problem) = std::move(*candidate);
        problem.path = std::move(*path);
        found.push_back(panel.problems.size());
        panel.problems.push_back(std::move(problem));
    }
    run->check_bound();

    if (taken > 0) {
        GtkTextIter at;
        gtk_text_buffer_get_end_iter(buffer, &at);
        gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
        for (size_t i : found) {
            const BuildProblem& problem = panel.problems[i];
            const size_t last = problem.last_output_line + 1;
            if (!tag_lines(buffer, severity_tag(problem.severity), problem.first_output_line + 1, last))
                continue;
            tag_lines(buffer, "link", last, last);
        }
        gtk_text_view_scroll_mark_onscreen(panel.output_view, gtk_text_buffer_get_mark(buffer, "end"));
    }

    if (!end) {
        size_t errors = 0;
        size_t warnings = 0;
        count_problems(panel, errors, warnings);
        if (errors + warnings > 0)
            set_status(panel, "Building… " + editor::problem_summary(errors, warnings));
        return true;
    }
    double elapsed = 0;
    if (panel.started)
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - *panel.started).count();
    // The child has ended: the run has nothing more to give.
    auto done = std::move(panel.run);
    finish_build(panel, end->exit_code, elapsed);
    // The tick's Timeout is the panel's own: it goes once this returns.
    return false;
}

void finish_build(BuildPanel& panel, std::optional<int> exit_code, double elapsed_seconds) {
    const BuildRunState old = std::exchange(panel.state, BuildRunState::Finished);
    panel.succeeded = old != BuildRunState::Stopping && exit_code && *exit_code == 0;
    gtk_widget_set_sensitive(panel.stop_button, FALSE);
    size_t errors = 0;
    size_t warnings = 0;
    count_problems(panel, errors, warnings);
    const std::string seconds = one_decimal(elapsed_seconds);
    std::string text;
    if (old == BuildRunState::Stopping)
        text = "Build stopped.";
    else if (!exit_code)
        text = "Build ended by a signal.";
    else if (*exit_code != 0 && errors + warnings == 0)
        // Nothing in the output read as a problem: that is no proof of none.
        text = fmt::format("Build failed (exit code {}) after {} s.", *exit_code, seconds);
    else if (*exit_code != 0)
        text = fmt::format("Build failed (exit code {}) after {} s: {}.", *exit_code, seconds,
                           editor::problem_summary(errors, warnings));
    else if (warnings == 0)
        text = fmt::format("Build succeeded in {} s.", seconds);
    else
        text = fmt::format("Build succeeded in {} s with {}.", seconds, editor::problem_summary(0, warnings));
    if (old != BuildRunState::Stopping && errors + warnings > 0)
        text += " Click one to open it, or press F8.";
    set_status(panel, text);
    if (panel.on_finished) panel.on_finished();
    panel.finished.emit(panel.succeeded);
}

std::optional<size_t> build_problem_at(BuildPanel& panel, double x, double y) {
    auto clamp = [](double v) {
        if (!std::isfinite(v)) return 0;
        return int(
            std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    };
    int bx = 0;
    int by = 0;
    gtk_text_view_window_to_buffer_coords(panel.output_view, GTK_TEXT_WINDOW_WIDGET, clamp(x), clamp(y), &bx,
                                          &by);
    GtkTextIter at;
    if (!gtk_text_view_get_iter_at_location(panel.output_view, &at, bx, by)) return std::nullopt;
    const int line = gtk_text_iter_get_line(&at);
    if (line <= 0) return std::nullopt;
    const size_t output_line = size_t(line) - 1;
    for (size_t i = 0; i < panel.problems.size(); ++i) {
        const auto& problem = panel.problems[i];
        if (problem.first_output_line <= output_line && output_line <= problem.last_output_line) return i;
    }
    return std::nullopt;
}

void on_build_output_clicked(BuildPanel& panel, double x, double y) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel.output_view);
    // A drag that selected text is for copying.
    if (gtk_text_buffer_get_has_selection(buffer)) return;
    if (auto index = build_problem_at(panel, x, y)) select_build_problem(panel, *index);
}

void on_build_output_motion(BuildPanel& panel, double x, double y) {
    gtk_widget_set_cursor_from_name(GTK_WIDGET(panel.output_view),
                                    build_problem_at(panel, x, y) ? "pointer" : "text");
}

void select_build_problem(BuildPanel& panel, size_t index) {
    if (index >= panel.problems.size()) return;
    panel.current_problem = index;
    const BuildProblem& problem = panel.problems[index];
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel.output_view);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_remove_tag_by_name(buffer, "current", &start, &end);
    if (tag_lines(buffer, "current", problem.first_output_line + 1, problem.last_output_line + 1)) {
        GtkTextIter first;
        gtk_text_buffer_get_iter_at_line(buffer, &first, int(problem.first_output_line + 1));
        gtk_text_view_scroll_to_iter(panel.output_view, &first, 0.1, FALSE, 0, 0);
    }
    size_t errors = 0;
    size_t warnings = 0;
    count_problems(panel, errors, warnings);
    set_status(panel, fmt::format("{} {} of {} ({}): {}", severity_word(problem.severity), index + 1,
                                  panel.problems.size(), editor::problem_summary(errors, warnings),
                                  problem.message));
    if (panel.on_open_location) panel.on_open_location(problem.path, problem.line, problem.column);
}

void apply_build_marks(TessarinMainWindow* window, TessarinEditorView* view) {
    auto* slot = BUILD_PANEL.find(window);
    const uint64_t generation = slot && *slot ? (*slot)->build_generation : 0;
    std::vector<editor::BuildMark> marks;
    const editor::Document* document = editor::document_of(view);
    if (document && document->file_path && slot && *slot) {
        for (const auto& problem : (*slot)->problems)
            if (text::same_file(problem.path, *document->file_path))
                marks.push_back(editor::BuildMark{problem.line, problem.severity, problem.message});
    }
    editor::set_build_marks(view, marks);
    editor::build_marks_generation(view) = generation;
}

Feature build_feature() {
    auto attach = [](WindowShell& shell) {
        TessarinMainWindow* window = shell.main_window();
        BuildPanel* panel = build_panel(window);
        base::WeakRef<TessarinMainWindow> weak(window);
        panel->on_open_location = [weak](const fs::path& path, uint32_t line,
                                         std::optional<uint32_t> column) {
            if (auto w = weak.lock()) open_location(w.get(), path, line, column);
        };
        panel->on_finished = [weak] {
            if (auto w = weak.lock()) after_build(w.get());
        };
        shell.add_action(ActionEntry{"build"},
                         [](WindowShell& s, GVariant*) { run_build_command(s.main_window()); });
        shell.add_action(ActionEntry{"stop"}, [](WindowShell& s, GVariant*) { stop_build(s.main_window()); });
        auto section = base::adopt_ref(g_menu_new());
        g_menu_append(section.get(), "Build", "win.build");
        add_menu_items(shell.main_window(), "Build.build", G_MENU_MODEL(section.get()));
        // Closing the window stops its build now, not when the last
        // reference to the window goes.
        base::connect<void(GtkWidget*)>(window, "destroy", [](GtkWidget* w) { BUILD_PANEL.reset(w); });
    };
    auto attach_view = [](WindowShell& shell, TessarinEditorView* view) {
        editor::install_build_mark_categories(view);
        // A file read in the background gets its marks once it is whole.
        if (!is_loading(view)) catch_up(shell.main_window(), view);
    };
    auto attach_document = [](WindowShell& shell, editor::Document& document) {
        on_document_loaded(shell, document, catch_up);
    };
    return Feature{"build", attach, attach_view, attach_document};
}

}  // namespace tessarin::ui
