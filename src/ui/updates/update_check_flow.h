#pragma once
// The update check of a window: the one automatic check a process makes,
// 5 s after its first window when a day has passed since the last answer;
// Help ▸ Check for Updates at any time; and what an answer becomes — the
// banner offering a newer version, a dialog, or a log line. A window runs
// one check at a time, on a worker; nothing is ever downloaded or installed.

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "base/result.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "updates/update_fetch.h"

namespace tessarin::ui {

struct Services;

// What tests change about every check of an application: the fetch's time
// limit and its trust roots. The program keeps the defaults.
struct UpdateCheckTuning {
    long time_limit_ms = updates::DEFAULT_TIME_LIMIT_MS;
    std::string test_ca_file;
};
UpdateCheckTuning& update_check_tuning(GApplication* app);

// Set when the application's first window is built, so the automatic
// update check is considered once.
bool& update_check_scheduled(Services& services);

// For a window just built: when it is the application's first (whatever the
// setting says, later windows never schedule one), `check_for_updates` is on
// and a check is due, starts its automatic check 5 s later.
void schedule_automatic_update_check(GApplication* app, MainWindow* window, bool check_for_updates);
// Whether the window's automatic check is waiting for its 5 s.
bool automatic_update_check_waiting(MainWindow* window);

// TESSARIN_UPDATE_URL as it is when set, valid UTF-8 and not blank; else
// the program's own address.
std::string update_url();

// Starts a check of the window unless one is running (then the request is
// dropped, whatever `manual` says). A manual check reports failures and
// "up to date" in a dialog; an automatic one only logs its failures and
// stays silent for a skipped version.
void start_update_check(MainWindow* window, bool manual);
bool update_check_running(MainWindow* window);

// Handles the answer of the window's check: records the check for any
// answer, then shows the banner, a dialog or a log line.
void finish_update_check(MainWindow* window, bool manual,
                         const tl::expected<updates::Latest, std::string>& answer);

// The offer the window's banner last showed; never cleared.
const std::optional<updates::Latest>& offered_update(MainWindow* window);

// Shows the offer in the banner (while focus mode is on, only remembers to
// show it when focus mode ends), and hides it the same way.
void show_update_banner(MainWindow* window, const updates::Latest& latest);
void hide_update_banner(MainWindow* window);

// The page Download opens for an offer: its `url`, trimmed, when that begins
// with "https://" or "http://", else the program's download page.
std::string download_address(const updates::Latest& latest);

// The banner's buttons: Download (hide, then open the page), Skip This
// Version (hide and remember the offered version) and close (hide).
void open_download_page(MainWindow* window);
void skip_offered_version(MainWindow* window);
void dismiss_update_banner(MainWindow* window);

// The feature: win.check-for-updates in the Help menu, the banner's
// buttons, and the automatic check of the first window.
Feature update_check_feature();

}  // namespace tessarin::ui
