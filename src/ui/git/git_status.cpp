/*
 * Keeps a window's sidebar colours and branch label in step with Git. View changes, window
 * activation, a new sidebar folder and recomputed marks lead to schedule_git_refresh, whose timer
 * gathers the paths in refresh_git_status_tick and passes them to refresh_git_status for a query
 * on a worker. The result reaches apply_git_result only if its generation is still the newest.
 * GitRefresh, kept with the window, holds the timer, delay, generation and counts that these steps
 * share.
 */
#include "ui/git/git_status.h"

#include <fmt/format.h>

#include <memory>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/git/git_settings.h"
#include "editor/git/git.h"
#include "editor/view/view.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/window_shell.h"
#include "ui/git/git_row_marks.h"
#include "ui/window/sidebar.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

struct GitRefresh {
    base::Timeout timer;
    guint delay_ms = GIT_REFRESH_DELAY_MS;
    // Bumped by every refresh started: only the newest one's result is
    // applied, whatever order the results arrive in.
    std::uint64_t generation = 0;
    GitRefreshCounts counts;
};

const base::ObjectSlot<GitRefresh> GIT_REFRESH{"tessarin-git-refresh"};

struct GitMarksEvents {
    base::Signal<> recomputed;
};
const ServiceSlot<GitMarksEvents> GIT_MARKS_EVENTS;

void apply_git_result(MainWindow* window, git::RepoStatus result) {
    if (sidebar_of(window)) {
        // Stays null when the result has no statuses, and is passed on all the same, so the marks
        // of an earlier refresh are cleared.
        std::shared_ptr<const git::Statuses> statuses;
        if (result.statuses) statuses = std::make_shared<const git::Statuses>(std::move(*result.statuses));
        set_sidebar_git_state(sidebar_of(window), std::move(statuses));
    }
    if (status_bar_of(window)) show_git_branch(status_bar_of(window), result.branch);
}

}  // namespace

base::Signal<>& git_marks_recomputed(Services& services) {
    return GIT_MARKS_EVENTS.get(services)->recomputed;
}

void schedule_git_refresh(MainWindow* window) {
    GitRefresh& refresh = GIT_REFRESH.get(window);
    // With the default delay of 300 ms, requests at 0, 100 and 200 ms give a single refresh at
    // about 500 ms.
    refresh.timer.start(refresh.delay_ms, [weak = base::WeakRef<MainWindow>(window)] {
        if (auto w = weak.lock()) refresh_git_status_tick(w.get());
    });
}

void set_git_refresh_delay(MainWindow* window, guint ms) {
    GIT_REFRESH.get(window).delay_ms = ms;
}

guint git_refresh_delay(MainWindow* window) {
    return GIT_REFRESH.get(window).delay_ms;
}

bool git_refresh_pending(MainWindow* window) {
    return GIT_REFRESH.get(window).timer.active();
}

void cancel_git_refresh(MainWindow* window) {
    // Uses `find` because a window that never asked for a refresh has nothing to cancel and needs
    // no state made for it.
    if (GitRefresh* refresh = GIT_REFRESH.find(window)) {
        refresh->timer.stop();
        // Makes the number held by a running query outdated; its result is then counted as
        // finished but not applied.
        ++refresh->generation;
    }
}

void refresh_git_status_tick(MainWindow* window) {
    // Either path stays none when its widget is missing or has nothing to report, and the query is
    // made with what there is.
    std::optional<fs::path> root;
    if (sidebar_of(window)) root = root_folder(sidebar_of(window));
    std::optional<fs::path> document;
    if (tab_view_of(window)) document = current_path(tab_view_of(window));
    refresh_git_status(window, root, document);
}

void refresh_git_status(MainWindow* window, const std::optional<fs::path>& root,
                        const std::optional<fs::path>& document) {
    GitRefresh& refresh = GIT_REFRESH.get(window);
    // If refreshes 1 and 2 overlap and 2 ends first, 2 is applied; when 1 arrives it finds
    // generation 2 and is dropped. The counts then show two finished and one applied.
    const std::uint64_t generation = ++refresh.generation;
    ++refresh.counts.started;
    refresh.counts.newest_applied = false;
    base::run_in_thread<git::RepoStatus>(
        [root, document] { return git::read_git_status(root, document); },
        [weak = base::WeakRef<MainWindow>(window), generation](base::Result<git::RepoStatus> result) {
            auto w = weak.lock();
            if (!w) return;
            // Looked up again through the locked window, because the reference taken when the
            // refresh started may not be valid by now.
            GitRefresh& refresh = GIT_REFRESH.get(w.get());
            ++refresh.counts.finished;
            if (refresh.generation != generation) return;
            ++refresh.counts.applied;
            refresh.counts.newest_applied = true;
            // A failed query is applied as an empty status, which clears the marks and hides the
            // branch instead of leaving old ones on display.
            apply_git_result(w.get(), result ? std::move(*result) : git::RepoStatus{});
        });
}

GitRefreshCounts git_refresh_counts(MainWindow* window) {
    return GIT_REFRESH.get(window).counts;
}

GtkLabel* git_label(StatusBar* bar) {
    if (!bar) return nullptr;
    // Later calls find the field by its id, so a status bar gets one Git label. A new one stays
    // hidden until show_git_branch has a branch for it.
    if (GtkLabel* field = status_field(bar, GIT_FIELD)) return field;
    GtkLabel* field = GTK_LABEL(gtk_label_new(""));
    gtk_widget_add_css_class(GTK_WIDGET(field), "dim-label");
    gtk_widget_set_visible(GTK_WIDGET(field), FALSE);
    return add_status_field(bar, GIT_FIELD, StatusPlace::BeforeLanguage, GIT_FIELD_RANK, field);
}

void show_git_branch(StatusBar* bar, const std::optional<git::Branch>& branch) {
    GtkLabel* label = git_label(bar);
    if (!label) return;
    if (!branch) {
        gtk_label_set_text(label, "");
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), nullptr);
        gtk_widget_set_visible(GTK_WIDGET(label), FALSE);
        return;
    }
    gtk_label_set_text(label, fmt::format("Git: {}", branch->label).c_str());
    // The checkout's path can hold bytes that are not UTF-8, which GTK text must be.
    const std::string tooltip = fmt::format("Git checkout: {}", base::make_valid_utf8(branch->top.native()));
    gtk_widget_set_tooltip_text(GTK_WIDGET(label), tooltip.c_str());
    gtk_widget_set_visible(GTK_WIDGET(label), TRUE);
}

namespace {

// The window's listeners, ended with it.
const base::ObjectSlot<std::vector<base::Connection>> LISTENERS{"tessarin-git-status-listeners"};

void follow_active_view(WindowShell& shell) {
    schedule_git_refresh(shell.main_window());
}

void follow_settings(WindowShell& shell, const config::Settings& settings) {
    for (auto& view : shell.views()) {
        editor::GitViewState& git = editor::git_state(view.get());
        // Settings can change without touching this one; views that already agree with it are
        // spared a new comparison.
        if (git.enabled == settings[config::GIT_CHANGES]) continue;
        git.enabled = settings[config::GIT_CHANGES];
        editor::refresh_git_marks(view.get());
    }
}

void on_window_activated(TessarinMainWindow* window) {
    // The property also changes when the window loses focus. Only gaining it matters, since files
    // and commits may have changed while another window was in use.
    if (!gtk_window_is_active(GTK_WINDOW(window))) return;
    if (TessarinEditorView* view = current_view(window)) {
        editor::refresh_git_marks(view);
    }
    // Runs even without a current view, because the sidebar's folder has a status of its own.
    schedule_git_refresh(window);
}

void attach(WindowShell& shell) {
    auto& listeners = LISTENERS.get(shell.main_window());
    listeners.push_back(
        shell.active_view_changed.connect([&shell](TessarinEditorView*) { follow_active_view(shell); }));
    listeners.push_back(
        shell.settings_changed.connect([&shell](const config::Settings&, const config::Settings& settings) {
            follow_settings(shell, settings);
        }));
    // Connected to the window itself; the handler takes the window from the signal's argument and
    // so captures nothing.
    base::connect<void(GObject*, GParamSpec*)>(
        shell.main_window(), "notify::is-active",
        [](GObject* w, GParamSpec*) { on_window_activated(TESSARIN_MAIN_WINDOW(w)); });
    // Another folder in the sidebar gets its rows coloured.
    if (TessarinSidebar* sidebar = sidebar_of(shell.main_window())) {
        connect_root_changed(sidebar,
                             [&shell](const fs::path&) { schedule_git_refresh(shell.main_window()); });
    }
    // Marks recomputed in any window's view may change what this window's
    // sidebar and branch show.
    if (Services* services = services_of(GTK_WIDGET(shell.main_window()))) {
        // The marks_recomputed hook that attach_view in git_commands.cpp sets on a view emits this
        // signal. Several views recomputing together still give one refresh, thanks to the timer.
        listeners.push_back(
            git_marks_recomputed(*services).connect([&shell] { schedule_git_refresh(shell.main_window()); }));
    }
    // The refresh's timer and results hold the window weakly, but must not
    // outlive its widgets; a closed window hears no more marks.
    listeners.push_back(shell.closed.connect([&shell] {
        // Cancelling deals with the timer and the queries under way; dropping the listeners then
        // keeps later signals from starting the timer again.
        cancel_git_refresh(shell.main_window());
        LISTENERS.reset(shell.main_window());
    }));
}

}  // namespace

Feature git_status_feature() {
    // The hooks for views and documents are null because git_commands_feature does that part of
    // the setup.
    return Feature{"git-status", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
