/*
 * Runs the update check against a local test server and looks at what it leaves behind: the
 * banner, a dialog, a log line and the saved state file. A test puts the server's address into
 * TESSARIN_UPDATE_URL, starts a check, runs the main loop until no check is running and then reads
 * the results. Where the request itself does not matter, an answer goes straight to
 * finish_update_check or show_update_banner. The window tests at the end cover the automatic check
 * instead, with a clock that is moved by hand to step over its delay.
 */
#include "ui/updates/update_check_flow.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "support/app.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/update_server.h"
#include "ui/focus/focus_mode.h"
#include "ui/window/chrome_pieces.h"
#include "ui/window/menus.h"
#include "ui/window/services.h"
#include "ui/updates/update_banner.h"
#include "updates/update_check.h"

using namespace tessarin;
using namespace std::chrono_literals;
using test::Route;
using test::UpdateServer;
using updates::Latest;

namespace {

// Higher than 0.6.4, the version these tests run as.
const Latest NEWER{"0.7.0", "https://example.org/0.7.0", "Faster search."};

// Writes the file through the program's own renderer, so it is in the form the program reads back.
void write_state(const test::ScopedHome& home, const updates::State& state) {
    test::write_file(home.config_dir() / "update-check.json", updates::render_update_state(state));
}

void click(GtkWidget* button) {
    g_signal_emit_by_name(button, "clicked");
}

// The file's existence is tested first, so that a test can tell "nothing was recorded" from a
// recorded state with empty fields.
std::optional<updates::State> saved_state(const test::ScopedHome& home) {
    if (!std::filesystem::exists(home.config_dir() / "update-check.json")) return std::nullopt;
    return updates::load_update_state();
}

// A window whose own automatic check is not due, so that only what a test
// starts runs.
class UpdateCheckFlowTest : public test::WindowTest {
protected:
    // The order matters. A check time of now has to be on disk before the window opens, or the
    // window would plan a check of its own. The file is removed afterwards, so that finding it
    // later proves that the test's own check wrote it.
    void SetUp() override {
        write_state(home_, {updates::now_seconds(), std::nullopt});
        test::WindowTest::SetUp();
        std::filesystem::remove(home_.config_dir() / "update-check.json");
    }
    // Valid only while the window is alive; the reference points into the window's own banner.
    const ui::UpdateBanner& banner() { return *ui::update_banner(GTK_WINDOW(window_.get())); }
    bool bar_shown() { return gtk_widget_get_visible(banner().bar); }
    // Starts a check as the window's command does, and waits for its answer.
    void check(const std::string& url, bool manual = true) {
        // Set before the start, since the check takes its address from the environment.
        g_setenv("TESSARIN_UPDATE_URL", url.c_str(), TRUE);
        ui::start_update_check(window_, manual);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(test::run_until([&] { return !ui::update_check_running(window_); }));
    }
    // Waits for a dialog and returns its two texts. If none comes, both are empty, so the
    // comparison fails without a null being read.
    std::pair<std::string, std::string> alert_texts() {
        GtkMessageDialog* alert = wait_for_alert();
        if (!alert) return {};
        return {test::string_property(alert, "text"), test::string_property(alert, "secondary-text")};
    }
};

}  // namespace

TEST_F(UpdateCheckFlowTest, ANewerVersionShowsTheBannerAndIsRecorded) {
    UpdateServer server({{"/latest.json", {200, R"({"version": "0.7.0", "notes": "  Faster\nsearch.  "})"}}});
    const auto before = updates::now_seconds();
    // An automatic check: it may show the banner but no dialog, as the last line of the test
    // confirms.
    check(server.url("/latest.json"), false);
    EXPECT_TRUE(bar_shown());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(banner().title)),
                 "Tessarin 0.7.0 is available (you have 0.6.4)");
    // The label has the outer blanks trimmed and keeps the line break inside.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(banner().notes)), "Faster\nsearch.");
    EXPECT_EQ(test::string_property(banner().notes, "tooltip-text"), "Faster\nsearch.");
    ASSERT_TRUE(ui::offered_update(window_));
    // The offer holds the notes as the server sent them; trimming is done only for display.
    EXPECT_EQ(ui::offered_update(window_)->notes, "  Faster\nsearch.  ");
    auto state = saved_state(home_);
    ASSERT_TRUE(state && state->last_check);
    EXPECT_GE(*state->last_check, before);
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(UpdateCheckFlowTest, AManualCheckSaysUpToDateAndHidesTheBanner) {
    // Shown beforehand, so that its being hidden afterwards is the check's doing.
    ui::show_update_banner(window_, NEWER);
    // The leading "v" is ignored in the comparison, so "v0.6.4" counts as the running 0.6.4.
    UpdateServer server({{"/latest.json", {200, R"({"version": "v0.6.4"})"}}});
    check(server.url("/latest.json"));
    EXPECT_FALSE(bar_shown());
    EXPECT_EQ(alert_texts(), std::make_pair(std::string("Tessarin Is Up to Date"),
                                            std::string("You have Tessarin 0.6.4, the newest version.")));
    // An answer without a newer version is a completed check too and is recorded.
    EXPECT_TRUE(saved_state(home_));
}

TEST_F(UpdateCheckFlowTest, FailuresShowADialogWhenAskedAndAreOnlyLoggedOtherwise) {
    // The test main points the check at a closed port.
    test::LogCapture log("tessarin::ui::main_window=info");
    ui::start_update_check(window_, false);
    ASSERT_TRUE(test::run_until([&] { return !ui::update_check_running(window_); }));
    EXPECT_EQ(
        log.messages(spdlog::level::info, "tessarin::ui::main_window"),
        std::vector<std::string>{
            "Could not check for a newer Tessarin: The server couldn't be reached. Is the computer online?"});
    EXPECT_TRUE(test::open_message_dialogs().empty());
    // A failed check records no time, so it does not count as the last check.
    EXPECT_FALSE(saved_state(home_));

    // The window's action starts a manual check, so the same failure now has to be shown.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "check-for-updates", nullptr);
    EXPECT_EQ(alert_texts(),
              std::make_pair(std::string("Could Not Check for Updates"),
                             std::string("The server couldn't be reached. Is the computer online?")));
    EXPECT_FALSE(saved_state(home_));
}

TEST_F(UpdateCheckFlowTest, AManualCheckDuringAnAutomaticOneIsDropped) {
    UpdateServer server({{"/latest.json", {404, "", {}, 0, 0.3}}});
    g_setenv("TESSARIN_UPDATE_URL", server.url("/latest.json").c_str(), TRUE);
    test::LogCapture log("tessarin::ui::main_window=info");
    ui::start_update_check(window_, false);
    // Follows the first start with no loop turn between, so the automatic check is still running
    // and this request has to be dropped, not queued.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "check-for-updates", nullptr);
    ASSERT_TRUE(test::run_until([&] { return !ui::update_check_running(window_); }));
    // Gives a second check or a dialog that was wrongly queued the chance to appear before the
    // checks below.
    test::drain_main_context();
    EXPECT_EQ(server.requests().size(), 1u);
    // It ended as the automatic check it was: logged, not shown.
    EXPECT_TRUE(test::open_message_dialogs().empty());
    EXPECT_EQ(log.messages(spdlog::level::info, "tessarin::ui::main_window").size(), 1u);
}

TEST_F(UpdateCheckFlowTest, ASkippedVersionIsOfferedOnlyWhenAskedFor) {
    // No check time yet, but 0.7.0 is marked as skipped.
    write_state(home_, {std::nullopt, "0.7.0"});
    UpdateServer server({{"/latest.json", {200, R"({"version": "0.7.0"})"}}});
    // The automatic check finds the skipped version and stays quiet. It still records its time and
    // must keep the skipped entry when it rewrites the file.
    check(server.url("/latest.json"), false);
    EXPECT_FALSE(bar_shown());
    auto state = saved_state(home_);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->last_check);
    EXPECT_EQ(state->skipped, "0.7.0");
    // A manual check ignores the skipped entry.
    check(server.url("/latest.json"), true);
    EXPECT_TRUE(bar_shown());

    // Skip This Version records the text exactly as offered.
    ui::finish_update_check(window_, false, Latest{"v0.8", "", ""});
    EXPECT_TRUE(bar_shown());
    click(banner().skip);
    EXPECT_FALSE(bar_shown());
    EXPECT_EQ(saved_state(home_)->skipped, "v0.8");
    // Skipping rewrites the state file and must not lose the time saved by the checks above.
    EXPECT_TRUE(saved_state(home_)->last_check);
    // "0.8" is another text, so it is offered again.
    ui::finish_update_check(window_, false, Latest{"0.8", "", ""});
    EXPECT_TRUE(bar_shown());
}

TEST_F(UpdateCheckFlowTest, TheCheckRunsOverTlsWithTheTestCa) {
    // The server's certificate comes from the test authority, which the system does not know, so
    // the check has to be told about it before it starts.
    ui::update_check_tuning(G_APPLICATION(gtk_app())).test_ca_file = test::test_certificates().ca().string();
    UpdateServer server({{"/latest.json", {200, R"({"version": "0.7.0"})"}}}, "good");
    check(server.url("/latest.json"));
    EXPECT_TRUE(bar_shown());
}

TEST_F(UpdateCheckFlowTest, NotesAndTitleArePlainText) {
    // Notes of nothing but blanks hide the label, and tags and entities must come out exactly as
    // written, since the text is from the network and is never parsed as markup.
    const struct {
        const char* notes;
        bool shown;
        const char* text;
    } cases[] = {
        {" \n\t ", false, ""},
        {"", false, ""},
        {"<b>one</b> &amp;\nTWO\nthree\nfour\nfive", true, "<b>one</b> &amp;\nTWO\nthree\nfour\nfive"},
    };
    for (const auto& c : cases) {
        ui::show_update_banner(window_, Latest{"<i>1.0</i>", "", c.notes});
        EXPECT_EQ(gtk_widget_get_visible(banner().notes), c.shown) << c.notes;
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(banner().notes)), c.text);
        EXPECT_EQ(test::string_property(banner().notes, "tooltip-text"), c.text);
        EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(banner().notes)));
    }
    // The label shows at most three lines, while its text and tooltip hold all five of the last
    // case.
    EXPECT_EQ(gtk_label_get_lines(GTK_LABEL(banner().notes)), 3);
    // get_label returns the string as it was set, so the tags would be seen here even if markup
    // were on; the next check makes sure that it is off.
    EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(banner().title)),
                 "Tessarin <i>1.0</i> is available (you have 0.6.4)");
    EXPECT_FALSE(gtk_label_get_use_markup(GTK_LABEL(banner().title)));
}

TEST_F(UpdateCheckFlowTest, TheBannerFollowsFocusMode) {
    // Offered during focus mode: shown when it ends.
    ui::toggle_focus_mode(window_, true);
    ui::finish_update_check(window_, false, NEWER);
    EXPECT_FALSE(bar_shown());
    // Focus mode hides the banner but the wish to show it is kept, and leaving focus mode acts on
    // that wish.
    EXPECT_TRUE(ui::chrome_piece_wanted(window_, ui::UPDATE_BANNER_PIECE));
    ui::toggle_focus_mode(window_, false);
    EXPECT_TRUE(bar_shown());

    // Closed before focus mode: stays hidden after.
    click(banner().close);
    EXPECT_FALSE(bar_shown());
    // Going in and out must bring back what was wanted before, not simply show every piece.
    ui::toggle_focus_mode(window_, true);
    ui::toggle_focus_mode(window_, false);
    EXPECT_FALSE(bar_shown());

    // Hidden by a check during focus mode: stays hidden after.
    ui::show_update_banner(window_, NEWER);
    ui::toggle_focus_mode(window_, true);
    // While the banner is already out of sight, hiding it still has to withdraw the wish, or it
    // would return when focus mode ends.
    ui::hide_update_banner(window_);
    ui::toggle_focus_mode(window_, false);
    EXPECT_FALSE(bar_shown());
    // The offer stays for the buttons.
    EXPECT_EQ(ui::offered_update(window_), NEWER);
}

TEST_F(UpdateCheckFlowTest, DownloadOpensTheOfferedWebPageOrTheDownloadPage) {
    const struct {
        const char* url;
        std::string page;
    } cases[] = {
        {"https://example.org/new", "https://example.org/new"},
        {"  http://example.org/new \n", "http://example.org/new"},
        {"", updates::DOWNLOAD_PAGE},
        {"ftp://example.org/new", updates::DOWNLOAD_PAGE},
        {"HTTPS://example.org/new", updates::DOWNLOAD_PAGE},
        {"javascript:alert(1)", updates::DOWNLOAD_PAGE},
        {"file:///etc/passwd", updates::DOWNLOAD_PAGE},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::download_address(Latest{"1", c.url, ""}), c.page) << c.url;
    // A result of 0 means that the built-in page begins with this text, so a change of its host is
    // noticed here.
    EXPECT_EQ(std::string(updates::DOWNLOAD_PAGE).find(std::string("https://") + "brenmoralgroup.com"), 0u);

    // Without an offer Download only hides the banner.
    gtk_widget_set_visible(banner().bar, TRUE);
    click(banner().download);
    EXPECT_FALSE(bar_shown());
    test::drain_main_context();
    EXPECT_TRUE(test::open_message_dialogs().empty());

    // With one it hides the banner and hands the page to the desktop, which
    // here has no browser and says so, naming the page.
    ui::show_update_banner(window_, Latest{"0.7.0", " http://127.0.0.1:9/tessarin ", ""});
    click(banner().download);
    EXPECT_FALSE(bar_shown());
    auto [title, detail] = alert_texts();
    EXPECT_EQ(title, "Could Not Open the Web Page");
    // The address in the message is the trimmed one; the blanks around it in the offer are gone.
    EXPECT_TRUE(detail.ends_with("\n\nhttp://127.0.0.1:9/tessarin")) << detail;
}

TEST_F(UpdateCheckFlowTest, AWindowClosedMidCheckRecordsAndShowsNothing) {
    UpdateServer server({{"/latest.json", {200, R"({"version": "0.7.0"})", {}, 0, 30}}});
    g_setenv("TESSARIN_UPDATE_URL", server.url("/latest.json").c_str(), TRUE);
    ui::start_update_check(window_, true);
    // Waits until the request has reached the server, so the window is closed in the middle of the
    // exchange and not before it.
    ASSERT_TRUE(test::run_until([&] { return !server.requests().empty(); }));
    // The main loop keeps its pace while the server stalls.
    int ticks = 0;
    base::Timeout tick;
    // The callback runs until it returns false, which is on the fifth tick, about 50 ms in.
    tick.start_repeating(10, [&] { return ++ticks < 5; });
    EXPECT_TRUE(test::run_until([&] { return ticks >= 5; }));
    // Five ticks went by with the check still open, so the request is not blocking the main loop.
    EXPECT_TRUE(ui::update_check_running(window_));

    // Closed as the user closes it: nothing else holds the window then.
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    // Drops the test's own reference as well; otherwise the window object would live on and the
    // test would not show what happens once it is gone.
    window_.reset();
    // Closing cancels the request, so the worker ends long before the server answers.
    EXPECT_TRUE(test::run_until_quiet());
    // A cancelled check is not a completed one, so no state file is written.
    EXPECT_FALSE(saved_state(home_));
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(UpdateCheckFlowTest, HelpMenuHasCheckForUpdates) {
    std::vector<ui::MenuCommand> commands;
    ui::collect_menu_commands(G_MENU_MODEL(ui::window_state(window_).menu_model.get()), "", commands);
    // Looked up by action, so that a renamed entry fails the name check below and not the search.
    const auto found = std::find_if(commands.begin(), commands.end(), [](const ui::MenuCommand& c) {
        return c.action == "win.check-for-updates";
    });
    ASSERT_NE(found, commands.end());
    EXPECT_EQ(found->name, "Help \u25b8 Check for Updates");
    EXPECT_TRUE(g_action_group_get_action_enabled(G_ACTION_GROUP(window_.get()), "check-for-updates"));
}

TEST(UpdateUrl, TheVariableWhenUsableUntrimmed) {
    test::ScopedHome home;
    // Unset, empty, blank (the ideographic space U+3000 counts as blank) and invalid UTF-8, here a
    // byte 0xff, all give the default. A usable value is returned with its outer blanks kept.
    const struct {
        const char* value;  // null: unset
        std::string url;
    } cases[] = {
        {nullptr, updates::DEFAULT_UPDATE_URL},
        {"", updates::DEFAULT_UPDATE_URL},
        {" \t\u3000", updates::DEFAULT_UPDATE_URL},
        {"http://127.0.0.1:5/\xff", updates::DEFAULT_UPDATE_URL},
        {" http://127.0.0.1:5/x ", " http://127.0.0.1:5/x "},
    };
    for (const auto& c : cases) {
        if (c.value)
            g_setenv("TESSARIN_UPDATE_URL", c.value, TRUE);
        else
            g_unsetenv("TESSARIN_UPDATE_URL");
        // The message replaces a null value with "unset", since a null string must not be
        // streamed.
        EXPECT_EQ(ui::update_url(), c.url) << (c.value ? c.value : "unset");
    }
    // Ties the default address to UPDATE_HOST, so one cannot change without the other.
    EXPECT_EQ(std::string(updates::DEFAULT_UPDATE_URL),
              std::string("https://") + updates::UPDATE_HOST + "/tessarin/latest.json");
}

TEST(UpdateBannerCss, LoadsWithoutAParsingError) {
    TESSARIN_REQUIRE_DISPLAY();
    GtkCssProvider* provider = gtk_css_provider_new();
    int errors = 0;
    // GTK reports style sheet mistakes only through this signal, as loading returns nothing, so
    // the handler must be connected before the load. The plus sign turns the lambda into the plain
    // function pointer that G_CALLBACK needs.
    g_signal_connect(provider, "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection*, GError*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &errors);
    const std::string css = ui::update_banner_css();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
    EXPECT_EQ(errors, 0);
    // Pins the banner's rule word for word; a change to its spacing or colours has to be made here
    // too.
    EXPECT_NE(
        css.find(".tessarin-update { padding: 8px 12px; background-color: alpha(@accent_bg_color, 0.15); "
                 "border-bottom: 1px solid alpha(currentColor, 0.12); }"),
        std::string::npos);
#if !GTK_CHECK_VERSION(4, 10, 0)
    // The rule refers to @accent_bg_color, so when built against GTK before 4.10 the sheet has to
    // define that name, and do so first.
    EXPECT_TRUE(css.starts_with("@define-color accent_bg_color "));
#endif
    g_object_unref(provider);
}

namespace {

using FirstWindowTest = test::AppTest;

}  // namespace

TEST_F(FirstWindowTest, OnlyTheFirstWindowSchedulesTheCheckAfterFiveSeconds) {
    // Created before any window, so that the delay of the first window's check runs on this clock.
    test::ManualClock clock;
    UpdateServer server({{"/latest.json", {200, R"({"version": "0.7.0"})"}}});
    g_setenv("TESSARIN_UPDATE_URL", server.url("/latest.json").c_str(), TRUE);
    auto first = open();
    // The flag belongs to the application's services and not to a window, which is how the second
    // window knows that the check is taken care of.
    EXPECT_TRUE(ui::update_check_scheduled(*ui::services(G_APPLICATION(gtk_app()))));
    EXPECT_TRUE(ui::automatic_update_check_waiting(first.get()));
    auto second = open();
    EXPECT_FALSE(ui::automatic_update_check_waiting(second.get()));

    // One millisecond short of the 5 s delay nothing may run; the next step reaches 5000 ms
    // exactly.
    clock.advance(4999ms);
    EXPECT_FALSE(ui::update_check_running(first.get()));
    clock.advance(1ms);
    // It starts now; on a loaded machine the whole check may be over before
    // the clock's turn ends, so what shows it started is the server's request.
    ASSERT_TRUE(test::run_until(
        [&] { return !ui::update_check_running(first.get()) && server.requests().size() == 1; }));
    // The answer goes to the window that planned the check, and the other one shows no banner.
    EXPECT_TRUE(gtk_widget_get_visible(ui::update_banner(GTK_WINDOW(first.get()))->bar));
    EXPECT_FALSE(gtk_widget_get_visible(ui::update_banner(GTK_WINDOW(second.get()))->bar));
    EXPECT_FALSE(ui::update_check_running(second.get()));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(FirstWindowTest, NothingIsScheduledWhenChecksAreOffOrNotDue) {
    // A check made just now is not due, while one 86400 s ago, a full day, is. A time one hour
    // ahead, as after the system clock was set back, counts as due too, so checks do not stop
    // until that time comes.
    const struct {
        const char* settings;
        std::optional<updates::State> state;
        bool scheduled;
    } cases[] = {
        {"check_for_updates = false\n", std::nullopt, false},
        {"", updates::State{updates::now_seconds(), std::nullopt}, false},
        {"", updates::State{updates::now_seconds() - 86400, std::nullopt}, true},
        {"", updates::State{updates::now_seconds() + 3600, std::nullopt}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        test::write_file(home_.config_dir() / "settings.toml", c.settings);
        // The state left by the case before would otherwise decide this one when it brings none of
        // its own.
        std::filesystem::remove(home_.config_dir() / "update-check.json");
        if (c.state) write_state(home_, *c.state);
        // Cleared so that the window opened next counts as the application's first again.
        ui::update_check_scheduled(*ui::services(G_APPLICATION(gtk_app()))) = false;
        auto window = open();
        // The flag is set even when no check is planned, so later windows do not ask again.
        EXPECT_TRUE(ui::update_check_scheduled(*ui::services(G_APPLICATION(gtk_app()))));
        EXPECT_EQ(ui::automatic_update_check_waiting(window.get()), c.scheduled);
        // Closed before the next case, which opens a window under other settings.
        gtk_window_destroy(GTK_WINDOW(window.get()));
    }
}
