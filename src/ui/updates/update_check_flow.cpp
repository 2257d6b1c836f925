/*
 * Runs the check for a newer version for each main window, from the menu action or a delayed
 * automatic start to the banner or dialog that reports the answer. The request runs in a worker
 * thread; its answer comes back to finish_update_check, which saves the time of the check and
 * decides what to show. Each window keeps its own running flag, offered version and cancellable,
 * while the automatic check is scheduled once for the application's services. The banner's buttons
 * act on the offered version, so it is stored before the banner appears.
 */
#include "ui/updates/update_check_flow.h"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>

#include "base/cancellable.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/updates/update_settings.h"
#include "ui/window/actions.h"
#include "ui/window/banners.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/chrome_pieces.h"
#include "ui/window/services.h"
#include "ui/preferences/preference_rows.h"
#include "ui/updates/update_banner.h"
#include "ui/window/window_shell.h"
#include "updates/update_check.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

using updates::Latest;
using Answer = tl::expected<Latest, std::string>;

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

constexpr guint AUTOMATIC_CHECK_DELAY_MS = 5000;

// What a window holds of the update check.
struct WindowUpdateCheck {
    // From the start of a check until its answer is handled.
    bool running = false;
    // Stays set when the banner is hidden, because the download and skip handlers hide the banner
    // first and read this afterwards.
    std::optional<Latest> offered;
    // The automatic check's 5 s.
    base::Timeout automatic;
    // Cancelled when the window is closed: its running check then records
    // and shows nothing, and its request ends early.
    base::Cancellable closed;
    // Covers a slot that is freed without the window's destroy handler having cancelled the check.
    ~WindowUpdateCheck() { closed.cancel(); }
};

const base::ObjectSlot<WindowUpdateCheck> UPDATE_CHECK{"tessarin-update-check"};
const base::ObjectSlot<UpdateCheckTuning> TUNING{"tessarin-update-check-tuning"};

// Kept with the services and not with a window, so that later windows see that the automatic check
// was already arranged.
struct UpdateCheckSchedule {
    bool scheduled = false;
};
const ServiceSlot<UpdateCheckSchedule> UPDATE_CHECK_SCHEDULE;

GtkWidget* banner_bar(MainWindow* window) {
    const UpdateBanner* banner = update_banner(GTK_WINDOW(window));
    return banner ? banner->bar : nullptr;
}

// A window without an application gets the default tuning.
UpdateCheckTuning tuning_of(MainWindow* window) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    return app ? update_check_tuning(G_APPLICATION(app)) : UpdateCheckTuning{};
}

void connect_banner_buttons(MainWindow* window) {
    const UpdateBanner* banner = update_banner(GTK_WINDOW(window));
    if (!banner) return;
    using Handler = void (*)(MainWindow*);
    const std::pair<GtkWidget*, Handler> buttons[] = {
        {banner->download, open_download_page},
        {banner->skip, skip_offered_version},
        {banner->close, dismiss_update_banner},
    };
    for (auto [button, handler] : buttons) {
        // clang 14 cannot capture a structured binding in a lambda.
        const Handler on_click = handler;
        // The button is inside the window, so the handler holds the window weakly to avoid a
        // reference cycle.
        base::connect<void(GtkButton*)>(button, "clicked",
                                        [weak = base::WeakRef<MainWindow>(window), on_click](GtkButton*) {
                                            if (auto w = weak.lock()) on_click(w.get());
                                        });
    }
}

// Files ▸ Updates in Preferences, after the session's group: the key and
// what the check sends and does.
PreferenceRow update_check_row() {
    PreferenceRow row = key_toggle_row("Files", "Updates", "", config::CHECK_FOR_UPDATES,
                                       "Check for a new version of Tessarin once a day");
    row.group_after = "Session";
    // Wraps the row's own builder: the old one is moved into the lambda before the new one is
    // assigned, and runs first, so the explanation lands below the toggle.
    row.build = [toggle = std::move(row.build)](GtkBox* group, const SharedSettings& settings) {
        toggle(group, settings);
        const std::string explanation = fmt::format(
            "Tessarin reads a short file from {} saying which version is the newest. Nothing about you or "
            "your documents is sent, and nothing is installed: a new version is offered with a link to its "
            "download page. Help \u25b8 Check for Updates looks whenever you ask.",
            updates::UPDATE_HOST);
        gtk_box_append(group, explanation_label(explanation.c_str()));
    };
    return row;
}

// Sets up one window. The banner must be added before connect_banner_buttons, which finds it on
// the window and does nothing when there is none.
void attach(WindowShell& shell) {
    MainWindow* window = shell.main_window();
    add_preference_row(window, update_check_row());
    // The banner, hidden until a check offers a version.
    install_update_banner_css();
    add_banner(window, add_update_banner(GTK_WINDOW(window)));
    shell.add_action(plain_action("check-for-updates"),
                     [](WindowShell& s, GVariant*) { start_update_check(s.main_window(), true); });
    // g_menu_new returns a reference the caller owns, so it is adopted and not taken again. The
    // menu item reaches the action added above by its name behind the "win." prefix, so the two
    // strings must change together.
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Check for Updates", "win.check-for-updates");
    add_menu_items(shell.main_window(), "Help.updates", G_MENU_MODEL(section.get()));
    connect_banner_buttons(window);
    // A destroyed window can live on while references to it remain, so the timer and the request
    // are ended here and not left to the slot's destructor. Using find avoids creating a slot just
    // to cancel it.
    base::connect<void(GtkWidget*)>(window, "destroy", [](GtkWidget* w) {
        if (auto* check = UPDATE_CHECK.find(w)) {
            check->automatic.stop();
            check->closed.cancel();
        }
    });
    if (GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window)))
        schedule_automatic_update_check(G_APPLICATION(app), window,
                                        shell.settings()[config::CHECK_FOR_UPDATES]);
}

}  // namespace

bool& update_check_scheduled(Services& services) {
    return UPDATE_CHECK_SCHEDULE.get(services)->scheduled;
}

UpdateCheckTuning& update_check_tuning(GApplication* app) {
    return TUNING.get(app);
}

// The flag is set before the setting and the due time are looked at, so the first window uses up
// the only attempt. If that window finds the setting off, a second window does not try again until
// the services are new. Without services nothing is marked.
void schedule_automatic_update_check(GApplication* app, MainWindow* window, bool check_for_updates) {
    Services* services = ui::services(app);
    if (!services || std::exchange(update_check_scheduled(*services), true)) return;
    if (!check_for_updates) return;
    if (!updates::update_check_due(updates::load_update_state(), updates::now_seconds())) return;
    // The timer belongs to this window: closing it within the 5 seconds drops the automatic check,
    // and no other window takes it over.
    UPDATE_CHECK.get(window).automatic.start(AUTOMATIC_CHECK_DELAY_MS,
                                             [weak = base::WeakRef<MainWindow>(window)] {
                                                 if (auto w = weak.lock()) start_update_check(w.get(), false);
                                             });
}

bool automatic_update_check_waiting(MainWindow* window) {
    const WindowUpdateCheck* check = UPDATE_CHECK.find(window);
    return check && check->automatic.active();
}

std::string update_url() {
    const char* value = std::getenv("TESSARIN_UPDATE_URL");
    if (!value) return updates::DEFAULT_UPDATE_URL;
    const std::string_view text(value);
    // Text that is not valid UTF-8 or holds only whitespace counts as unset. Validity is tested
    // first, so trim_space sees only valid text.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr) || base::trim_space(text).empty())
        return updates::DEFAULT_UPDATE_URL;
    return std::string(text);
}

// One check at a time runs in a window. A call during a running check is dropped, and the manual
// flag of the check already running decides how its answer is reported.
void start_update_check(MainWindow* window, bool manual) {
    WindowUpdateCheck& check = UPDATE_CHECK.get(window);
    if (check.running || check.closed.is_cancelled()) return;
    check.running = true;
    // The tuning is copied and, below, the URL is read in the lambda's capture, both on the
    // calling thread; the worker then uses only its own copies and touches neither the window nor
    // the environment.
    const UpdateCheckTuning tuning = tuning_of(window);
    updates::FetchOptions options;
    options.time_limit_ms = tuning.time_limit_ms;
    options.test_ca_file = tuning.test_ca_file;
    options.cancel = check.closed;
    base::run_in_thread<Answer>(
        [url = update_url(), options] { return updates::fetch_latest(url, options); },
        [weak = base::WeakRef<MainWindow>(window), manual](base::Result<Answer> ran) {
            auto w = weak.lock();
            if (!w) return;
            WindowUpdateCheck& check = UPDATE_CHECK.get(w.get());
            // A closed window keeps its running flag, which does no harm because
            // start_update_check also refuses a cancelled window.
            if (check.closed.is_cancelled()) return;
            check.running = false;
            // Two kinds of failure meet here: a fetch that returned an error arrives inside the
            // answer, while a worker that gave no answer is turned into an error with a fixed
            // text. Both then take the same path.
            finish_update_check(
                w.get(), manual,
                ran ? *ran : Answer(tl::unexpected(std::string("The check stopped unexpectedly."))));
        });
}

bool update_check_running(MainWindow* window) {
    const WindowUpdateCheck* check = UPDATE_CHECK.find(window);
    return check && check->running;
}

// A failed check leaves last_check as it was, so the failure does not count as a completed check.
// Only a manual check reports it in a dialog; an automatic one just logs it.
void finish_update_check(MainWindow* window, bool manual, const Answer& answer) {
    if (!answer) {
        if (manual)
            show_message_dialog(GTK_WINDOW(window), "Could Not Check for Updates", answer.error());
        else
            log().info("Could not check for a newer Tessarin: {}", answer.error());
        return;
    }
    // The state is loaded again and one field changed, so that saving the time keeps the skipped
    // version.
    updates::State state = updates::load_update_state();
    state.last_check = updates::now_seconds();
    updates::save_update_state(state);
    const bool newer = updates::is_newer_version(answer->version);
    if (manual) {
        if (newer) {
            show_update_banner(window, *answer);
            return;
        }
        // An earlier offer may still be on screen and would contradict the dialog.
        hide_update_banner(window);
        show_message_dialog(
            GTK_WINDOW(window), "Tessarin Is Up to Date",
            fmt::format("You have Tessarin {}, the newest version.", updates::program_version()));
        return;
    }
    // A skipped version silences only automatic checks, and only on an exact match. With 2.1
    // skipped, an automatic answer of 2.1 shows nothing and 2.2 shows the banner, while a manual
    // check shows 2.1 as well.
    if (newer && state.skipped != answer->version) show_update_banner(window, *answer);
}

const std::optional<Latest>& offered_update(MainWindow* window) {
    return UPDATE_CHECK.get(window).offered;
}

void show_update_banner(MainWindow* window, const Latest& latest) {
    const UpdateBanner* banner = update_banner(GTK_WINDOW(window));
    // Stored even when the window has no banner, so offered_update still reports the version.
    UPDATE_CHECK.get(window).offered = latest;
    if (!banner) return;
    const std::string title =
        fmt::format("Tessarin {} is available (you have {})", latest.version, updates::program_version());
    gtk_label_set_text(GTK_LABEL(banner->title), title.c_str());
    const std::string notes(base::trim_space(latest.notes));
    gtk_label_set_text(GTK_LABEL(banner->notes), notes.c_str());
    // A tooltip set as text is never read as markup.
    gtk_widget_set_tooltip_text(banner->notes, notes.empty() ? nullptr : notes.c_str());
    // Empty notes are hidden so that they take up no line under the title.
    gtk_widget_set_visible(banner->notes, !notes.empty());
    // While the window's chrome is stowed (focus mode), it shows when the chrome comes back.
    show_chrome_piece(window, UPDATE_BANNER_PIECE, true);
}

void hide_update_banner(MainWindow* window) {
    // The bar is hidden directly, and the chrome is told as well, under the same piece id that
    // show_update_banner uses.
    if (GtkWidget* bar = banner_bar(window)) gtk_widget_set_visible(bar, FALSE);
    show_chrome_piece(window, UPDATE_BANNER_PIECE, false);
}

// Accepts only the two web schemes, in lower case and after trimming; an empty address or one with
// a file: scheme leads to the general download page.
std::string download_address(const Latest& latest) {
    const std::string_view url = base::trim_space(latest.url);
    if (url.starts_with("https://") || url.starts_with("http://")) return std::string(url);
    return updates::DOWNLOAD_PAGE;
}

void open_download_page(MainWindow* window) {
    hide_update_banner(window);
    const auto& offered = offered_update(window);
    if (offered) open_uri(GTK_WINDOW(window), download_address(*offered));
}

// Remembers a single version: skipping 2.2 after 2.1 overwrites the older entry. Without an offer
// the banner is hidden and nothing is saved.
void skip_offered_version(MainWindow* window) {
    hide_update_banner(window);
    const auto& offered = offered_update(window);
    if (!offered) return;
    updates::State state = updates::load_update_state();
    state.skipped = offered->version;
    updates::save_update_state(state);
}

// Saves nothing, so a later check can offer the same version again.
void dismiss_update_banner(MainWindow* window) {
    hide_update_banner(window);
}

// Supplies only attach; the work at a window's end hangs on the destroy signal connected there.
Feature update_check_feature() {
    return Feature{"update-check", attach, nullptr, nullptr};
}

}  // namespace tessarin::ui
