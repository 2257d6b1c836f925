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
    // The outputs were closed by the last program that held them.
    bool closed = false;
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
    bool dropped = false;
    std::shared_ptr<BuildRun> keep;
    // The panel whose build this is; valid while not dropped (the panel
    // drops its run before it goes).
    BuildPanel* panel = nullptr;

    void push_line(std::string line) {
        queued_bytes += line.size();
        ++queued_lines;
        queue.push_back(BuildMessage{std::move(line), false, std::nullopt});
        // What the page would drop at once is dropped here already.
        while ((queued_bytes > BUILD_KEEP_BYTES || queued_lines > BUILD_KEEP_LINES) && !queue.empty() &&
               !queue.front().ended && !queue.front().closed) {
            queued_bytes -= queue.front().line.size();
            --queued_lines;
            panel->dropped_bytes += queue.front().line.size() + 1;
            queue.pop_front();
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
        if (stop) run->process->terminate();
        run->keep = run;
    }
}

std::string one_decimal(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    return fmt::format("{:.1f}", seconds);
}

void count_problems(const BuildPanel& panel, size_t& errors, size_t& warnings) {
    errors = panel.error_count;
    warnings = panel.warning_count;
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

// The command line, and the line that tells what was dropped once
// something was.
size_t header_lines(const BuildPanel& panel) {
    return panel.first_shown > 0 ? 2 : 1;
}

std::string size_text(uint64_t bytes) {
    if (bytes < 1024 * 1024) return fmt::format("{} KiB", (bytes + 1023) / 1024);
    return fmt::format("{:.1f} MiB", double(bytes) / (1024.0 * 1024.0));
}

// Lists a problem the output named, when its file is found.
void add_problem(BuildPanel& panel, editor::ProblemCandidate candidate) {
    // A build names the same few files again and again.
    auto found = panel.resolved.find(candidate.file);
    if (found == panel.resolved.end())
        found =
            panel.resolved.emplace(candidate.file, editor::resolve_problem_path(panel.folder, candidate.file))
                .first;
    if (!found->second) return;
    BuildProblem problem;
    static_cast<editor::ProblemCandidate&>(problem) = std::move(candidate);
    problem.path = *found->second;
    if (problem.severity == editor::BuildSeverity::Error) ++panel.error_count;
    if (problem.severity == editor::BuildSeverity::Warning) ++panel.warning_count;
    panel.problems_by_file[problem.path.native()].push_back(panel.problems.size());
    panel.problems.push_back(std::move(problem));
}

// Reads one output line: searched for a problem now, shown when the page
// takes it.
void take_line(BuildRun& run, std::string line) {
    BuildPanel& panel = *run.panel;
    // Most lines have no escape: they are kept as they came, not copied.
    std::string clean = line.find('\x1b') == std::string::npos ? std::move(line) : editor::strip_ansi(line);
    const size_t index = panel.parsed_lines++;
    std::string_view text = clean;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (auto candidate = panel.parser.parse(text, index)) add_problem(panel, std::move(*candidate));
    // A Go package's failures come out once its result line names it.
    for (editor::ProblemCandidate& released : panel.parser.take_released())
        add_problem(panel, std::move(released));
    run.push_line(std::move(clean));
}

// Drops the oldest `count` shown lines from the page, and counts `skipped`
// more that were dropped before they reached it.
void drop_shown(BuildPanel& panel, size_t count, size_t skipped = 0) {
    if (count == 0 && skipped == 0) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel.output_view);
    const bool first_drop = panel.first_shown == 0;
    const int from = int(header_lines(panel));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_iter_at_line(buffer, &start, from);
    if (from + int(count) < gtk_text_buffer_get_line_count(buffer))
        gtk_text_buffer_get_iter_at_line(buffer, &end, from + int(count));
    else
        gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_delete(buffer, &start, &end);
    for (size_t i = 0; i < count && !panel.shown_sizes.empty(); ++i) {
        panel.shown_bytes -= panel.shown_sizes.front();
        panel.dropped_bytes += panel.shown_sizes.front();
        panel.shown_sizes.pop_front();
    }
    panel.first_shown += count + skipped;
    // The line that says so, made on the first drop and kept up to date.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_line(buffer, &at, 1);
    if (!first_drop) {
        GtkTextIter line_end = at;
        gtk_text_iter_forward_line(&line_end);
        gtk_text_buffer_delete(buffer, &at, &line_end);
    }
    const std::string notice =
        fmt::format("[{} earlier lines ({}) are not kept here; their problems are still listed]\n",
                    panel.first_shown, size_text(panel.dropped_bytes));
    gtk_text_buffer_insert_with_tags_by_name(buffer, &at, notice.data(), int(notice.size()), "command",
                                             nullptr);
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
    // A problem's lines are tinted behind the text, not coloured: GTK 4.8
    // crashes when a screen reader asks for the attributes of text whose
    // tag sets a foreground colour (it reads that colour through a property
    // that cannot be read), and losing the window loses unsaved documents.
    const GdkRGBA error{0.878f, 0.106f, 0.141f, 0.18f};
    const GdkRGBA warning{0.902f, 0.380f, 0.0f, 0.18f};
    const GdkRGBA note{0.208f, 0.518f, 0.894f, 0.12f};
    gtk_text_buffer_create_tag(buffer, "error", "background-rgba", &error, nullptr);
    gtk_text_buffer_create_tag(buffer, "warning", "background-rgba", &warning, nullptr);
    gtk_text_buffer_create_tag(buffer, "note", "background-rgba", &note, nullptr);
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

namespace {

// Nothing of the last build's output may still be walked or marked.
void reset_output(BuildPanel& panel) {
    panel.marks_work.reset();
    panel.problems.clear();
    panel.problems_by_file.clear();
    panel.error_count = 0;
    panel.warning_count = 0;
    panel.current_problem.reset();
    panel.parser.reset(panel.folder);
    panel.parsed_lines = 0;
    panel.line_count = 0;
    panel.first_shown = 0;
    panel.dropped_bytes = 0;
    panel.shown_sizes.clear();
    panel.shown_bytes = 0;
    panel.tagged = 0;
    panel.resolved.clear();
}

}  // namespace

BuildPanel::BuildPanel() = default;

BuildPanel::~BuildPanel() {
    marks_work.reset();
    const BuildRunState old = std::exchange(state, BuildRunState::Finished);
    pump.reset();
    catch_up.reset();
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
    // The build takes the panel over even when its page is in front: a
    // completion list left open would stay over the text and the output.
    hide_completions(window);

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

    panel->catch_up.reset();
    auto run = std::make_shared<BuildRun>();
    std::weak_ptr<BuildRun> weak_run = run;
    base::SubprocessHooks hooks;
    hooks.on_output = [weak_run](std::string_view data, bool) {
        auto r = weak_run.lock();
        if (!r || r->dropped) return;
        r->reader.feed(data, [&](std::string line) { take_line(*r, std::move(line)); });
    };
    hooks.on_exit = [weak_run](const base::SubprocessExit& exit) {
        auto r = weak_run.lock();
        if (!r) return;
        if (r->dropped) {
            // Let go of itself once the child's side is done with it.
            if (r->keep) base::queue_on_main([keep = std::move(r->keep)] {});
            return;
        }
        r->reader.finish([&](std::string line) { take_line(*r, std::move(line)); });
        r->queue.push_back(BuildMessage{{}, true, exit.code()});
    };
    hooks.on_outputs_closed = [weak_run] {
        auto r = weak_run.lock();
        if (!r || r->dropped) return;
        r->reader.finish([&](std::string line) { take_line(*r, std::move(line)); });
        r->queue.push_back(BuildMessage{{}, false, std::nullopt, true});
    };
    base::SubprocessOptions options;
    options.null_input = true;
    options.merge_errors = true;
    options.read_chunk = 64 * 1024;
    options.priority = G_PRIORITY_DEFAULT_IDLE;
    options.grace = BUILD_STOP_GRACE;
    // What the build left running in the background is ended with it: a
    // build that says it is over leaves nothing behind. Whatever such a
    // program writes before it ends is still shown.
    options.read_until_closed = true;
    options.end_group_with_child = true;
    base::ProcessCommand process{"/bin/sh", {"-c", *command}, setup.folder, std::nullopt};
    auto started = base::Subprocess::start(std::move(process), std::move(hooks), options);
    if (!started) {
        // The page shows the new command only: nothing of the last build
        // may still be walked or marked.
        reset_output(*panel);
        gtk_widget_set_sensitive(panel->stop_button, FALSE);
        set_status(*panel, "Could Not Start the Build");
        show_message_dialog(GTK_WINDOW(window), "Could Not Start the Build", started.error().message);
        return false;
    }
    run->process = std::move(*started);
    run->panel = panel;
    panel->run = run;

    panel->folder = setup.folder;
    reset_output(*panel);
    panel->started = std::chrono::steady_clock::now();
    panel->process_group = run->process->pid();
    panel->state = BuildRunState::Running;
    panel->killed = false;
    panel->kill_timer.reset();
    panel->succeeded = false;
    panel->pump = std::make_unique<base::Timeout>();
    panel->pump->start_repeating(BUILD_TICK_MS, [panel] { return pump_build_output(*panel); });

    gtk_widget_set_sensitive(panel->stop_button, TRUE);
    set_status(*panel, "Building: " + *command);
    return true;
}

void on_build_stop_clicked(BuildPanel& panel) {
    if (panel.state == BuildRunState::Finished) {
        // The build ended; what it left running has yet to end.
        if (panel.run && panel.run->process && panel.run->process->outputs_open()) {
            panel.run->process->close_outputs();
            if (panel.run) panel.run->queue.push_back(BuildMessage{{}, false, std::nullopt, true});
        }
        gtk_widget_set_sensitive(panel.stop_button, FALSE);
        return;
    }
    const bool first = panel.state == BuildRunState::Running;
    panel.state = BuildRunState::Stopping;
    // The first Stop also marks the child stopped: when it ends, what it
    // leaves of its group (a shell under make that ignores SIGTERM) is
    // killed with it instead of running on.
    if (panel.run && panel.run->process) {
        if (first)
            panel.run->process->terminate();
        else
            panel.run->process->signal(SIGTERM);
    }
    if (!panel.killed) set_status(panel, "Stopping…");
    gtk_widget_set_sensitive(panel.stop_button, FALSE);
    if (!first) return;
    // A build that handles or ignores SIGTERM is not left running: after
    // the grace its whole group gets SIGKILL.
    panel.kill_timer = std::make_unique<base::Timeout>();
    panel.kill_timer->start(guint(BUILD_STOP_GRACE.count()), [&panel] {
        if (panel.state != BuildRunState::Stopping || !panel.run || !panel.run->process ||
            !panel.run->process->running())
            return;
        panel.run->process->kill();
        panel.killed = true;
        set_status(panel, "Stopping… The build did not end on SIGTERM, so its processes were sent SIGKILL.");
    });
}

void stop_build(TessarinMainWindow* window) {
    if (auto* slot = BUILD_PANEL.find(window); slot && *slot) on_build_stop_clicked(**slot);
    stop_running_command(window);
}

std::optional<size_t> build_view_line(const BuildPanel& panel, size_t output_line) {
    if (output_line < panel.first_shown || output_line >= panel.line_count) return std::nullopt;
    return output_line - panel.first_shown + header_lines(panel);
}

bool pump_build_output(BuildPanel& panel) {
    BuildRun* run = panel.run.get();
    if (!run) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(panel.output_view);

    // Lines dropped before they reached the page: everything the page
    // shows is older still. A full page is tens of thousands of lines to
    // delete, too many for one turn: they go a slice a turn, and nothing
    // newer is shown before the last of them has gone.
    const size_t waiting_from = panel.parsed_lines - run->queued_lines;
    bool clearing = false;
    if (waiting_from > panel.line_count) {
        if (panel.shown_sizes.size() > BUILD_DROP_SLICE) {
            drop_shown(panel, BUILD_DROP_SLICE);
            clearing = true;
        } else {
            drop_shown(panel, panel.shown_sizes.size(), waiting_from - panel.line_count);
            panel.line_count = waiting_from;
        }
    }

    std::string text;
    size_t taken = 0;
    std::optional<BuildMessage> end;
    while (!clearing && taken < BUILD_LINES_PER_TICK && !run->queue.empty()) {
        BuildMessage message = std::move(run->queue.front());
        run->queue.pop_front();
        if (message.ended || message.closed) {
            end = std::move(message);
            break;
        }
        --run->queued_lines;
        run->queued_bytes -= message.line.size();
        ++taken;
        text += message.line;
        text += '\n';
        panel.shown_sizes.push_back(uint32_t(message.line.size() + 1));
        panel.shown_bytes += message.line.size() + 1;
    }

    if (taken > 0) {
        GtkTextIter at;
        gtk_text_buffer_get_end_iter(buffer, &at);
        gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
        panel.line_count += taken;
        if (panel.shown_bytes > BUILD_KEEP_BYTES || panel.shown_sizes.size() > BUILD_KEEP_LINES) {
            // More goes than must, so the front of the page is cut now and
            // then, not on every tick; but no more than a slice: deleting
            // tens of thousands of lines holds the loop too long.
            size_t count = 0;
            size_t bytes = panel.shown_bytes;
            auto over = [&](size_t keep_bytes, size_t keep_lines) {
                return count < panel.shown_sizes.size() &&
                       (bytes > keep_bytes || panel.shown_sizes.size() - count > keep_lines);
            };
            while (over(BUILD_KEEP_BYTES, BUILD_KEEP_LINES)) bytes -= panel.shown_sizes[count++];
            while (count < BUILD_DROP_SLICE && over(BUILD_KEEP_BYTES * 3 / 4, BUILD_KEEP_LINES * 3 / 4))
                bytes -= panel.shown_sizes[count++];
            drop_shown(panel, count);
        }
        for (; panel.tagged < panel.problems.size(); ++panel.tagged) {
            const BuildProblem& problem = panel.problems[panel.tagged];
            if (problem.last_output_line >= panel.line_count) break;
            const auto last = build_view_line(panel, problem.last_output_line);
            if (!last) continue;
            const auto first = build_view_line(panel, std::max(problem.first_output_line, panel.first_shown));
            if (!tag_lines(buffer, severity_tag(problem.severity), *first, *last)) continue;
            tag_lines(buffer, "link", *last, *last);
        }
        gtk_text_view_scroll_mark_onscreen(panel.output_view, gtk_text_buffer_get_mark(buffer, "end"));
    }
    // More than a tick's share waits, or older lines are still to go: the
    // next share comes as soon as the window has nothing more pressing to do.
    if (!end && (clearing || run->queued_lines >= BUILD_LINES_PER_TICK) &&
        (!panel.catch_up || !panel.catch_up->active())) {
        if (!panel.catch_up) panel.catch_up = std::make_unique<base::Timeout>();
        panel.catch_up->start_repeating(
            0,
            [&panel] {
                return pump_build_output(panel) && panel.run &&
                       (panel.run->queued_lines >= BUILD_LINES_PER_TICK ||
                        panel.parsed_lines - panel.run->queued_lines > panel.line_count);
            },
            G_PRIORITY_DEFAULT_IDLE);
    }

    if (!end) {
        if (panel.state == BuildRunState::Finished) return true;
        size_t errors = 0;
        size_t warnings = 0;
        count_problems(panel, errors, warnings);
        if (errors + warnings > 0)
            set_status(panel, "Building… " + editor::problem_summary(errors, warnings));
        return true;
    }
    if (end->closed) {
        // The last program the build left running closed the output.
        if (panel.state == BuildRunState::Finished) set_status(panel, panel.end_text);
        auto done = std::move(panel.run);
        gtk_widget_set_sensitive(panel.stop_button, FALSE);
        return false;
    }
    double elapsed = 0;
    if (panel.started)
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - *panel.started).count();
    finish_build(panel, end->exit_code, elapsed);
    if (panel.run && panel.run->process && panel.run->process->outputs_open()) {
        // The shell ended, but a program it started in the background holds
        // the output until the SIGTERM or, after the grace, the SIGKILL
        // that its group was sent ends it.
        set_status(panel, panel.end_text + " What it left running is being ended; Stop ends it now.");
        gtk_widget_set_sensitive(panel.stop_button, TRUE);
        return true;
    }
    // The child has ended: the run has nothing more to give.
    auto done = std::move(panel.run);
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
    if (old == BuildRunState::Stopping && panel.killed)
        text = "Build stopped: it did not end on SIGTERM, so it was killed.";
    else if (old == BuildRunState::Stopping)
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
    panel.kill_timer.reset();
    panel.end_text = text;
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
    if (line < int(header_lines(panel))) return std::nullopt;
    const size_t output_line = size_t(line) - header_lines(panel) + panel.first_shown;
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
    // A problem whose lines were dropped from the page still opens its place.
    const auto first = build_view_line(panel, std::max(problem.first_output_line, panel.first_shown));
    const auto last = build_view_line(panel, problem.last_output_line);
    if (first && last && tag_lines(buffer, "current", *first, *last)) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer, &at, int(*first));
        gtk_text_view_scroll_to_iter(panel.output_view, &at, 0.1, FALSE, 0, 0);
    }
    size_t errors = 0;
    size_t warnings = 0;
    count_problems(panel, errors, warnings);
    set_status(panel, fmt::format("{} {} of {} ({}): {}", severity_word(problem.severity), index + 1,
                                  panel.problems.size(), editor::problem_summary(errors, warnings),
                                  problem.message));
    if (panel.on_open_location) panel.on_open_location(problem.path, problem.line, problem.column);
}

// One view's marks on their way: the problems of its file, read a slice a
// turn, then the marks put in its buffer a slice a turn.
struct BuildMarksJob {
    base::WeakRef<TessarinEditorView> view;
    std::vector<size_t> problems;
    size_t next = 0;
    editor::BuildMarksBuilder builder;
};

struct BuildMarksWork {
    base::WeakRef<TessarinMainWindow> window;
    std::deque<BuildMarksJob> jobs;
    base::Timeout tick;
};

namespace {

// Works on the first jobs within one turn's share; false once none is left.
bool advance_marks(BuildPanel& panel) {
    BuildMarksWork& work = *panel.marks_work;
    auto window = work.window.lock();
    std::vector<base::Ref<TessarinEditorView>> open;
    if (window)
        if (TabView* tabs = tab_view_of(window.get())) open = views(tabs);
    size_t read = 0;
    size_t placed = 0;
    while (!work.jobs.empty()) {
        BuildMarksJob& job = work.jobs.front();
        auto view = job.view.lock();
        const bool is_open = view && std::any_of(open.begin(), open.end(),
                                                 [&](const auto& v) { return v.get() == view.get(); });
        if (!is_open || job.builder.stale(view.get())) {
            work.jobs.pop_front();
            continue;
        }
        const size_t from = job.next;
        const size_t end = from + std::min(panel.marks_problems_per_turn - read, job.problems.size() - from);
        for (; job.next < end; ++job.next) {
            const BuildProblem& problem = panel.problems[job.problems[job.next]];
            job.builder.add(problem.line, problem.severity, problem.message);
        }
        read += end - from;
        if (job.next < job.problems.size()) return true;
        const size_t before = editor::build_marks(view.get()).size();
        const bool done = job.builder.place(view.get(), panel.marks_placed_per_turn - placed);
        placed += editor::build_marks(view.get()).size() - before;
        if (!done) return true;
        work.jobs.pop_front();
        if (read >= panel.marks_problems_per_turn || placed >= panel.marks_placed_per_turn) break;
    }
    return !work.jobs.empty();
}

}  // namespace

bool build_marks_pending(const BuildPanel& panel) {
    return panel.marks_work && !panel.marks_work->jobs.empty();
}

namespace {

void continue_marks_later(BuildPanel& panel) {
    panel.marks_work->tick.start_repeating(
        0, [&panel] { return !panel.marks_held && advance_marks(panel); }, G_PRIORITY_DEFAULT_IDLE);
}

}  // namespace

void hold_build_marks(BuildPanel& panel, bool held) {
    panel.marks_held = held;
    if (!held && build_marks_pending(panel) && !panel.marks_work->tick.active()) continue_marks_later(panel);
}

void apply_build_marks(TessarinMainWindow* window, TessarinEditorView* view) {
    auto* slot = BUILD_PANEL.find(window);
    const uint64_t generation = slot && *slot ? (*slot)->build_generation : 0;
    editor::build_marks_generation(view) = generation;
    const editor::Document* document = editor::document_of(view);
    if (!slot || !*slot || !document || !document->file_path) {
        editor::set_build_marks(view, {});
        return;
    }
    BuildPanel& panel = **slot;
    // Names of one file written differently (a link, "./") are apart
    // here; their problems go back into the order they came in.
    std::vector<size_t> mine;
    size_t files = 0;
    for (const auto& [path, indexes] : panel.problems_by_file) {
        if (!text::same_file(fs::path(path), *document->file_path)) continue;
        mine.insert(mine.end(), indexes.begin(), indexes.end());
        ++files;
    }
    if (files > 1) std::sort(mine.begin(), mine.end());
    if (!panel.marks_work) {
        panel.marks_work = std::make_unique<BuildMarksWork>();
        panel.marks_work->window = base::WeakRef<TessarinMainWindow>(window);
    }
    BuildMarksWork& work = *panel.marks_work;
    // Starting the builder clears the view's marks, which makes an older
    // job of the view stale: it goes at its turn.
    work.jobs.push_back(BuildMarksJob{base::WeakRef<TessarinEditorView>(view), std::move(mine), 0,
                                      editor::BuildMarksBuilder(view)});
    // A small set is whole at once; a large one starts now and goes on as
    // soon as the window has nothing more pressing to do.
    if (work.tick.active() || !advance_marks(panel) || panel.marks_held) return;
    continue_marks_later(panel);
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
        // A reloaded file's old problems no longer point at the right lines.
        if (auto view = document.view()) editor::clear_build_marks_on_file_read(view.get());
    };
    return Feature{"build", attach, attach_view, attach_document};
}

}  // namespace tessarin::ui
