#pragma once
// The update check: its state file, and each window's scheduled check, kept
// on the window.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin::updates {

// The host that serves the update information; Preferences names it to the
// user, so both must say the same.
inline constexpr const char* UPDATE_HOST = "updates.brenmoralgroup.com";

// update-check.json in the configuration folder.
struct State {
    std::optional<std::int64_t> last_check;  // unix seconds
    std::optional<std::string> skipped;      // a version the user chose to skip
};

// Reads update-check.json; a missing or bad file gives an empty state.
State load_update_state();

// Whether the automatic check is due at `now` (unix seconds): never checked,
// the last check lies in the future, or it is at least a day old.
bool update_check_due(const State& state, std::int64_t now);

// Stub: will ask the release feed for a newer version for the window to
// offer (interactive: also saying when there is none).
void start_update_check(GtkWindow* window, bool interactive);

// Starts the window's automatic check after `delay_ms`, replacing one already
// scheduled; the timer holds the window weakly.
void schedule_update_check(GtkWindow* window, guint delay_ms);
// Whether the window's automatic check is scheduled.
bool update_check_scheduled(GtkWindow* window);

}  // namespace tessarin::updates
