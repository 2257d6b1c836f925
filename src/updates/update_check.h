#pragma once
// The update check's state file and banner. The check itself (asking the
// release feed over HTTPS) comes with the update-check work.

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

// Builds the hidden banner and connects its buttons (holding only the banner box).
UpdateBanner build_update_banner();

// Once per display: the CSS of the "tessarin-update" banner class.
void install_update_banner_css();

// Starts one check for the window. The check is not built yet: nothing happens.
void start_update_check(GtkWindow* window, bool interactive);

}  // namespace tessarin::updates
