#pragma once
// The window's Git status: a debounced refresh that runs the status query
// on a task thread, then colours the sidebar's rows and shows the branch of
// the current document's checkout in the status bar.

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/signal.h"
#include "git/status.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinStatusBar TessarinStatusBar;

namespace tessarin::ui {

struct Services;

// Heard in every window after a view's change marks were recomputed: one
// event of the application's, a service of the Git feature.
base::Signal<>& git_marks_recomputed(Services& services);

// How long after the last request the refresh runs, unless the window is
// told otherwise (set_git_refresh_delay).
inline constexpr guint GIT_REFRESH_DELAY_MS = 300;

// Restarts the window's one-shot refresh timer: requests closer together
// than the delay give one refresh.
void schedule_git_refresh(TessarinMainWindow* window);
// Sets the window's refresh delay; the next request uses it.
void set_git_refresh_delay(TessarinMainWindow* window, guint ms);
guint git_refresh_delay(TessarinMainWindow* window);
// Whether the refresh timer is pending.
bool git_refresh_pending(TessarinMainWindow* window);
// Stops the timer and drops every refresh still running (the window closes).
void cancel_git_refresh(TessarinMainWindow* window);

// The timer body: refresh_git_status with the sidebar's folder and the
// current document's path.
void refresh_git_status_tick(TessarinMainWindow* window);
// Runs read_git_status on a task thread and applies its result when it
// arrives, unless the window is gone or a newer refresh has started since.
void refresh_git_status(TessarinMainWindow* window, const std::optional<std::filesystem::path>& root,
                        const std::optional<std::filesystem::path>& document);

// How many refreshes the window started, saw finish and applied (for tests).
struct GitRefreshCounts {
    std::uint64_t started = 0;
    std::uint64_t finished = 0;
    std::uint64_t applied = 0;
    // Whether the result of the newest refresh started has been applied.
    bool newest_applied = false;
};
GitRefreshCounts git_refresh_counts(TessarinMainWindow* window);

// The status bar's Git label: "Git: {label}" with the tooltip "Git checkout:
// {top}" while a branch is known; empty and hidden otherwise. It follows
// the language servers' field; made on first use.
inline constexpr std::string_view GIT_FIELD = "git-branch";
inline constexpr int GIT_FIELD_RANK = 20;
GtkLabel* git_label(TessarinStatusBar* bar);
void show_git_branch(TessarinStatusBar* bar, const std::optional<git::Branch>& branch);

// The feature: the Git blame command's state and the refresh follow the
// active view, a window that becomes active refreshes its current
// document's marks, and the `git_changes` setting turns every view's change
// marks on or off.
Feature git_status_feature();

}  // namespace tessarin::ui
