#pragma once
// The update check: its state file, and each window's banner and scheduled
// check, kept on the window.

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

// The banner above the main paned that offers a newer version; hidden until
// a check finds one.
struct UpdateBanner {
    GtkWidget* box = nullptr;
    GtkWidget* title = nullptr;
    GtkWidget* notes = nullptr;
    GtkWidget* download = nullptr;
    GtkWidget* skip = nullptr;
    GtkWidget* close = nullptr;
    std::string offered_version;
    std::string download_url;
};

// Builds the window's hidden banner, connects its buttons (holding only the
// banner box) and keeps it on the window; returns its box for the window to
// place.
GtkWidget* add_update_banner(GtkWindow* window);
// The window's banner; null before add_update_banner.
const UpdateBanner* update_banner(GtkWindow* window);

// Once per display: the CSS of the "tessarin-update" banner class.
void install_update_banner_css();

// Stub: will ask the release feed for a newer version and offer it in the
// window's banner (interactive: also saying when there is none).
void start_update_check(GtkWindow* window, bool interactive);

// Starts the window's automatic check after `delay_ms`, replacing one already
// scheduled; the timer holds the window weakly.
void schedule_update_check(GtkWindow* window, guint delay_ms);
// Whether the window's automatic check is scheduled.
bool update_check_scheduled(GtkWindow* window);

}  // namespace tessarin::updates
