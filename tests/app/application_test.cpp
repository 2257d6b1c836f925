/*
 * Drives the application object through its life (construction, start-up, activation, opening
 * files, its actions and shutdown) and reads the effect back from its windows, tabs, services and
 * dialogs. The fixture tests share `app_` and `home_`: a test first puts settings, files, features
 * or process groups in place, then calls `start()`, then acts through GApplication calls, which
 * may need turns of the main loop before their effect shows. The command-line test instead
 * replaces `app_` with a new object for each case and lets GApplication's own parsing start it.
 * The tests at the end do without the fixture: they check the about texts, run two real processes
 * on a private bus, and run the program without a home folder.
 */
#include "app/application.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/about.h"
#include "base/gobject.h"
#include "config/recent_files.h"
#include "config/session.h"
#include "config/settings.h"
#include "config/vim/vim_settings.h"
#include "editor/view/view.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "ui/lsp/lsp_service.h"
#include "support/child.h"
#include "support/home.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/openers.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/window/shortcut_contributors.h"
#include "ui/vim/vim_mode.h"
#include "ui/updates/update_check_flow.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The application before and after its start-up: each test starts it.
class AppTest : public test::AppTest {
protected:
    // Start-up is left to the test body because some tests must act before it: settings.toml has
    // to be written and features registered by then, and the first test looks at the services of
    // an application not yet started.
    AppTest() : test::AppTest(Start::ByTest) {}
};

// Collects the about dialogs among GTK's toplevel windows, in the order of GTK's list. The
// pointers are borrowed: each one holds only until its dialog is destroyed.
std::vector<GtkAboutDialog*> about_dialogs() {
    std::vector<GtkAboutDialog*> out;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        // `g_list_model_get_item` hands over a reference, which `adopt_ref` gives back at the end
        // of each round. Without that the test itself would keep destroyed windows in memory.
        auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(toplevels, i)));
        if (GTK_IS_ABOUT_DIALOG(item.get())) out.push_back(GTK_ABOUT_DIALOG(item.get()));
    }
    return out;
}

}  // namespace

TEST_F(AppTest, IsATessarinAppWithItsIdentityAndFourActionsInOrder) {
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(app_.get()), "TessarinApp");
    EXPECT_STREQ(g_application_get_resource_base_path(G_APPLICATION(app_.get())),
                 "/com/brenmoralgroup/tessarin");
    // The services exist as soon as the application is constructed, so features and process groups
    // can be added before `start()`. Reserving Vim keys and scheduling the update check have not
    // happened at this point.
    ui::Services* services = ui::services(G_APPLICATION(app_.get()));
    ASSERT_NE(services, nullptr);
    EXPECT_FALSE(ui::vim_keys_reserved(*services));
    EXPECT_FALSE(ui::update_check_scheduled(*services));
    // The accelerators are given at construction already.
    EXPECT_TRUE(ui::applied_shortcut_actions(*services).count("app.quit"));

    start();
    // The listing is a newly allocated, null-terminated array: the names are copied into strings
    // before `g_strfreev` frees both the array and its texts. Sorting makes the comparison
    // independent of the order in which the group lists its actions.
    char** names = g_action_group_list_actions(G_ACTION_GROUP(app_.get()));
    std::vector<std::string> actions(names, names + g_strv_length(names));
    g_strfreev(names);
    std::sort(actions.begin(), actions.end());
    EXPECT_EQ(actions, (std::vector<std::string>{"about", "new-window", "preferences", "quit"}));
    for (auto& name : actions) {
        // With neither a parameter type nor a state type an action is a plain command, which is
        // why the other tests can activate them with a null parameter.
        EXPECT_EQ(g_action_group_get_action_parameter_type(G_ACTION_GROUP(app_.get()), name.c_str()),
                  nullptr);
        EXPECT_EQ(g_action_group_get_action_state_type(G_ACTION_GROUP(app_.get()), name.c_str()), nullptr);
    }
    EXPECT_EQ(ui::services(nullptr), nullptr);
}

TEST_F(AppTest, ActivateOpensOneWindowAndThenPresentsIt) {
    start();
    g_application_activate(G_APPLICATION(app_.get()));
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(ui::is_main_window(windows()[0]));
    // The active window is only known after some turns of the main loop. Waiting for it makes the
    // second activation meet an application that has a window to present.
    ASSERT_TRUE(test::run_until([&] { return gtk_application_get_active_window(gtk_app()) != nullptr; }));
    g_application_activate(G_APPLICATION(app_.get()));
    EXPECT_EQ(windows().size(), 1u);
    // Scheduling belongs to what happens between construction and here: the first test finds it
    // false on an application that has not been started.
    EXPECT_TRUE(ui::update_check_scheduled(*ui::services(G_APPLICATION(app_.get()))));
}

TEST_F(AppTest, OpenWithoutAWindowMakesOneAndNewWindowAddsAnother) {
    start();
    test::write_file(home_.work() / "a.txt", "a");
    base::Ref<GFile> file = base::adopt_ref(g_file_new_for_path((home_.work() / "a.txt").c_str()));
    GFile* files[] = {file.get()};
    // The array and the file are only lent to the call, so the `Ref` has to outlive it. The last
    // argument is GApplication's hint, not used here.
    g_application_open(G_APPLICATION(app_.get()), files, 1, "");
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(windows()[0])));

    // Unlike a second activation, which keeps the one window, this action adds a window although
    // one is already open.
    g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "new-window", nullptr);
    EXPECT_EQ(windows().size(), 2u);
}

// Files given to a new window take its first tabs; one that opens no
// document (a folder goes to the sidebar) still leaves the window an
// untitled document, as a start without files does.
TEST_F(AppTest, OpeningFilesInANewWindowLeavesThemAloneOrAnUntitledDocument) {
    start();
    test::write_file(home_.work() / "a.txt", "a");
    fs::create_directories(home_.work() / "folder");
    struct Case {
        fs::path given;
        bool untitled;
    };
    // Both cases run on the same application, so each must begin with no window at all. That is
    // why the round ends by destroying its window.
    for (const Case& c : {Case{home_.work() / "a.txt", false}, Case{home_.work() / "folder", true}}) {
        base::Ref<GFile> file = base::adopt_ref(g_file_new_for_path(c.given.c_str()));
        GFile* files[] = {file.get()};
        g_application_open(G_APPLICATION(app_.get()), files, 1, "");
        ASSERT_EQ(windows().size(), 1u) << c.given;
        auto* window = TESSARIN_MAIN_WINDOW(windows()[0]);
        ui::TabView* tabs = ui::tab_view_of(window);
        EXPECT_EQ(ui::views(tabs).size(), 1u) << c.given;
        auto documents = ui::documents(tabs);
        // Either way there is one view. For the folder it is the untitled one, which
        // `ui::documents` leaves out, so one view with an empty document list is what tells the
        // two cases apart.
        if (c.untitled) {
            EXPECT_TRUE(documents.empty()) << c.given;
        } else {
            ASSERT_EQ(documents.size(), 1u) << c.given;
            EXPECT_EQ(documents[0].path, c.given);
        }
        gtk_window_destroy(GTK_WINDOW(window));
        // The next round expects its files to make a new window, so the old one has to be gone
        // from the application's list first.
        ASSERT_TRUE(test::run_until([&] { return windows().empty(); }));
    }
}

namespace {

// The program's own command-line path, run in this process from `folder`:
// GApplication's parsing, then activation or the open handler.
int run_command_line(TessarinApp* app, const fs::path& folder, const std::vector<std::string>& args) {
    // The current folder belongs to the whole process and relative arguments are resolved against
    // it, so it is changed only for the parsing and put back for whatever runs next.
    const std::string before = fs::current_path().string();
    fs::current_path(folder);
    std::vector<const char*> argv{"tessarin"};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    // `local_command_line` may take strings out of the array or replace it, so it gets a heap copy
    // that `g_strfreev` can free afterwards, never the literals and borrowed pointers in `argv`.
    gchar** arguments = g_strdupv(const_cast<gchar**>(argv.data()));
    // Starts at a value no caller accepts, so a handler that never sets the status does not pass
    // for success.
    int status = -1;
    // The class method is called directly instead of `g_application_run`, which would also enter
    // the main loop and stay there while a window is open. The caller runs the loop itself where
    // it needs to.
    G_APPLICATION_GET_CLASS(app)->local_command_line(G_APPLICATION(app), &arguments, &status);
    g_strfreev(arguments);
    fs::current_path(before);
    return status;
}

}  // namespace

TEST_F(AppTest, TheFirstDoubleDashEndsTheOptionsAndIsNoFile) {
    const fs::path folder = home_.work();
    for (const char* name : {"a.txt", "-dash.txt"}) test::write_file(folder / name, name);
    struct Case {
        std::vector<std::string> args;
        // Whether a file named "--" lies in the folder.
        bool dash_file;
        // The names expected both as tabs, from left to right, and as recent files, from oldest to
        // newest. Empty means that only an untitled document opens.
        std::vector<std::string> opened;
    };
    // In the fourth case "a.txt" is a file, the first "--" ends the options and is dropped,
    // "-dash.txt" is then a file despite its dash, and the second "--" names the file of that
    // name. The second case has a file "--" in the folder and still must not open it.
    const std::vector<Case> cases = {
        {{"--", "-dash.txt"}, false, {"-dash.txt"}},
        {{"--", "-dash.txt"}, true, {"-dash.txt"}},
        {{"--", "--"}, true, {"--"}},
        {{"a.txt", "--", "-dash.txt", "--"}, true, {"a.txt", "-dash.txt", "--"}},
        {{"a.txt"}, false, {"a.txt"}},
        {{}, false, {}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // GApplication reads a command line once per application object.
        for (GtkWindow* w : windows()) gtk_window_destroy(w);
        // The process id and the round make each id new, so no two application objects in this
        // loop or in test processes running side by side share one.
        const std::string id = fmt::format("com.brenmoralgroup.tessarin.dash{}n{}", getpid(), ++round);
        // `G_APPLICATION_HANDLES_OPEN` is needed for GApplication to accept file arguments at all.
        // `G_APPLICATION_NON_UNIQUE` keeps it from handing them to another running instance, so
        // they open in this process.
        app_ = base::adopt_ref(app::new_app(
            id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
        // The recent list outlives the application object, so the last round's names would be
        // counted in this one. Removing a file that is not there is no error, which covers the
        // first round.
        fs::remove(*config::recent_files_path());
        // The last round's window wrote its tabs into the session, which the
        // next window would bring back beside the files it is given.
        fs::remove(*config::default_session_path());
        if (c.dash_file)
            test::write_file(folder / "--", "dash");
        else
            fs::remove(folder / "--");

        EXPECT_EQ(run_command_line(app_.get(), folder, c.args), 0);
        ASSERT_EQ(windows().size(), 1u);
        ui::TabView* tabs = ui::window_state(TESSARIN_MAIN_WINDOW(windows()[0])).tab_view.get();
        std::vector<std::string> opened;
        for (const auto& document : ui::documents(tabs)) opened.push_back(document.path.filename().string());
        EXPECT_EQ(opened, c.opened);
        std::vector<std::string> recent;
        // Lets work still queued from opening the files finish before the recent list is read
        // back.
        ASSERT_TRUE(test::run_until_quiet());
        // The list holds the newest file first, so each name is put in front to get back the order
        // of opening: "--", "-dash.txt", "a.txt" becomes "a.txt", "-dash.txt", "--".
        for (const auto& path : config::load_recent_files().files)
            recent.insert(recent.begin(), path.filename());
        EXPECT_EQ(recent, c.opened);
        EXPECT_TRUE(test::open_message_dialogs().empty());
    }
}

// A file given by an address with no local path goes to the window's
// opener of such locations, as a file a chooser picked on a server does.
TEST_F(AppTest, AFileGivenByAnAddressGoesToTheOpenerThatClaimsIt) {
    start();
    const fs::path a = home_.work() / "a.txt";
    test::write_file(a, "a\n");
    auto open = [&](GFile* file) {
        GFile* files[] = {file};
        g_application_open(G_APPLICATION(app_.get()), files, 1, "");
    };
    // Openers are added to a window, so a local file is opened first to have one. The temporary
    // reference lives until the end of the whole statement, and so through the call.
    open(base::adopt_ref(g_file_new_for_path(a.c_str())).get());
    ASSERT_EQ(windows().size(), 1u);
    auto* window = TESSARIN_MAIN_WINDOW(windows()[0]);
    std::vector<std::string> heard;
    // The opener takes address locations only, and `claims` is left null, so the kind alone
    // decides. It refers to `heard`, a local of this test, so no address may be opened through
    // this window after the test body ends.
    ui::add_opener(window, ui::Opener{.name = "test addresses",
                                      .priority = 1000,
                                      .only_under = std::nullopt,
                                      .only_kinds = {ui::LocationKind::Address},
                                      .claims = nullptr,
                                      .open = [&](TessarinMainWindow*, const ui::Location& location) {
                                          heard.push_back(location.address.value_or(""));
                                      }});
    // Making a GFile from an address does no input or output, and names under ".invalid" are
    // reserved never to resolve. The opener only notes the address, so the test needs no server.
    open(base::adopt_ref(g_file_new_for_uri("sftp://example.invalid/notes.txt")).get());
    EXPECT_EQ(heard, std::vector<std::string>{"sftp://example.invalid/notes.txt"});
    EXPECT_EQ(windows().size(), 1u);
}

TEST_F(AppTest, OpeningAnOpenFileAgainSelectsItsTabAndFocusesItsText) {
    start();
    const fs::path a = home_.work() / "a.txt";
    const fs::path b = home_.work() / "b.txt";
    test::write_file(a, "a\n");
    test::write_file(b, "b\n");
    auto open = [&](const fs::path& path) {
        base::Ref<GFile> file = base::adopt_ref(g_file_new_for_path(path.c_str()));
        GFile* files[] = {file.get()};
        g_application_open(G_APPLICATION(app_.get()), files, 1, "");
    };
    // The order matters: b is opened last, so a is in a tab that is not the current one when the
    // cases begin.
    open(a);
    open(b);
    ASSERT_EQ(windows().size(), 1u);
    auto* window = TESSARIN_MAIN_WINDOW(windows()[0]);
    ui::TabView* tabs = ui::window_state(window).tab_view.get();
    TessarinEditorView* view_a = ui::view_for_path(tabs, a);
    ASSERT_TRUE(view_a);
    // Kept to compare by pointer: the focus must land on this very widget, not merely somewhere
    // inside the window.
    GtkWidget* text_a = GTK_WIDGET(editor::view_state(view_a).text_view);

    // The focus elsewhere: on the tab strip, or nowhere at all.
    struct Case {
        const char* focus;
        fs::path current;
    };
    // The last case has a already current, so opening it changes no tab. The focus must then be
    // moved on its own account and not as a side effect of switching.
    for (const Case& c : {Case{"tab strip", b}, Case{"nowhere", b}, Case{"nowhere", a}}) {
        SCOPED_TRACE(std::string(c.focus) + ", " + c.current.filename().string() + " current");
        // The tab is selected first and the focus taken away afterwards, so the state before
        // `open(a)` is the one the case names, whatever selecting does to the focus.
        ui::focus_tab_for_path(tabs, c.current);
        if (std::string(c.focus) == "tab strip")
            gtk_widget_grab_focus(GTK_WIDGET(ui::first_notebook(tabs)));
        else
            gtk_root_set_focus(GTK_ROOT(window), nullptr);
        open(a);
        EXPECT_EQ(ui::current_view(tabs), view_a);
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), text_a);
        // The count stays at the two files opened at the beginning: opening a again must reuse its
        // tab and add none.
        EXPECT_EQ(ui::views(tabs).size(), 2u);
    }
}

TEST_F(AppTest, StartupFollowsTheSettings) {
    // Written before `start()`, since start-up is when the settings take effect. Both values are
    // checked by their results: the language server manager is off and the Vim keys are reserved.
    test::write_file(home_.config_dir() / "settings.toml", "language_servers = false\nvim_mode = true\n");
    start();
    ui::Services* services = ui::services(G_APPLICATION(app_.get()));
    EXPECT_FALSE(ui::lsp_manager(G_APPLICATION(app_.get()))->enabled());
    EXPECT_TRUE(ui::vim_keys_reserved(*services));
    // Vim mode keeps Control+F for itself; Control+Q stays.
    auto accels = [&](const char* action) {
        // GTK returns a newly allocated array that is empty, not null, for an action without
        // accelerators, so its length can be taken without a check.
        char** list = gtk_application_get_accels_for_action(gtk_app(), action);
        std::vector<std::string> out(list, list + g_strv_length(list));
        g_strfreev(list);
        return out;
    };
    EXPECT_TRUE(accels("win.find").empty());
    EXPECT_EQ(accels("app.quit"), std::vector<std::string>{"<Control>q"});
    // Giving the keys back and applying the shortcuts are two steps. Control+F is expected on
    // `win.find` again only after both.
    ui::reserve_vim_keys(*services, false);
    ui::apply_shortcuts(gtk_app());
    EXPECT_EQ(accels("win.find"), std::vector<std::string>{"<Control>f"});
}

namespace {

// Two probe features that say when they start and stop, and a process
// group the application holds, as one a language server runs in: a
// feature ends its own children its own way before the application stops
// whatever is left.
class FeatureStartStopTest : public AppTest {
protected:
    void TearDown() override {
        // The base class goes first because the application shuts down in it: at the end of the
        // test body only the two start lines are there, and the stop lines checked next are
        // written in between.
        AppTest::TearDown();
        EXPECT_EQ(heard_, (std::vector<std::string>{"start first vim", "start second vim",
                                                    "stop second alive", "stop first alive"}));
        // Still -1 when the test ended before the fork or the fork failed: there is no child to
        // wait for.
        if (group_ <= 0) return;
        int status = 0;
        // Collects the child, which does nothing but pause and so ends only by a signal.
        // `WIFSIGNALED` then shows that it was stopped and did not exit by itself.
        ASSERT_EQ(::waitpid(group_, &status, 0), group_);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the application stops what its features left";
    }

    // What the probes report, in order. It is a member and not a local because the stop functions
    // run during tear-down, when the test body's locals are gone.
    std::vector<std::string> heard_;
    // The child's process id, which is also the id of its group since the child leads it.
    pid_t group_ = -1;
};

}  // namespace

TEST_F(FeatureStartStopTest, FeaturesStartInOrderAndStopInReverseBeforeLeftProcessesAreStopped) {
    test::write_file(home_.config_dir() / "settings.toml", "vim_mode = true\n");
    GApplication* app = G_APPLICATION(app_.get());
    group_ = ::fork();
    // Parent and child both call `setpgid`, because either may run first after the fork: whichever
    // it is, the group exists before the parent registers it. The child then never returns into
    // the test framework, where it would run the remaining tests a second time.
    if (group_ == 0) {
        ::setpgid(0, 0);
        for (;;) ::pause();
    }
    ASSERT_GT(group_, 0);
    ::setpgid(group_, group_);
    ui::services(app)->process_groups.add(group_);
    for (std::string name : {"first", "second"}) {
        ui::Feature probe{name, nullptr, nullptr, nullptr};
        // " vim" is added only if the settings handed to the feature have Vim mode on, so the
        // expected "start first vim" also shows that settings.toml was read before the features
        // started.
        probe.start = [this, name](GApplication*, const config::Settings& settings) {
            heard_.push_back("start " + name + (settings[config::VIM_MODE] ? " vim" : ""));
        };
        probe.stop = [this, name](GApplication* a) {
            // Signal 0 delivers nothing and only asks whether the process exists. "alive" needs
            // both that and the group still being registered, which proves that the features stop
            // before the application turns to the processes left over.
            const bool alive = ::kill(group_, 0) == 0 && ui::services(a)->process_groups.contains(group_);
            heard_.push_back("stop " + name + (alive ? " alive" : ""));
        };
        ui::register_feature(app, probe);
    }
    start();
    EXPECT_EQ(heard_, (std::vector<std::string>{"start first vim", "start second vim"}));
}

TEST_F(AppTest, QuitClosesEveryWindow) {
    start();
    g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "new-window", nullptr);
    g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "new-window", nullptr);
    ASSERT_EQ(windows().size(), 2u);
    g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "quit", nullptr);
    // Closing may take some turns of the main loop, so the windows are waited for instead of being
    // counted at once.
    EXPECT_TRUE(test::run_until([&] { return windows().empty(); }));
}

TEST_F(AppTest, AboutOpensWithoutAWindowAndAnewEachTime) {
    start();
    // Counted first so that the check is for one more dialog, whatever toplevels exist already.
    size_t before = about_dialogs().size();
    g_action_group_activate_action(G_ACTION_GROUP(app_.get()), "about", nullptr);
    auto dialogs = about_dialogs();
    ASSERT_EQ(dialogs.size(), before + 1);
    GtkAboutDialog* first = dialogs.back();
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(first)), nullptr);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(first), "Tessarin");
    EXPECT_STREQ(gtk_about_dialog_get_logo_icon_name(first), "com.brenmoralgroup.tessarin");
    EXPECT_EQ(gtk_about_dialog_get_license_type(first), GTK_LICENSE_CUSTOM);
    EXPECT_TRUE(gtk_about_dialog_get_wrap_license(first));
    EXPECT_STREQ(gtk_about_dialog_get_website_label(first), "Source Code");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(first)));

    // With a window, the next one is transient for it.
    g_application_activate(G_APPLICATION(app_.get()));
    ASSERT_TRUE(test::run_until([&] { return gtk_application_get_active_window(gtk_app()) != nullptr; }));
    // Called directly and not through the action, because the call returns the window and the new
    // dialog need not be searched for.
    GtkWindow* second = app::show_about_dialog_window(gtk_app());
    EXPECT_NE(second, GTK_WINDOW(first));
    EXPECT_EQ(gtk_window_get_transient_for(second), gtk_application_get_active_window(gtk_app()));
    // `about_dialogs()` returns a copy, so destroying the dialogs does not change the list being
    // walked.
    for (GtkAboutDialog* d : about_dialogs()) gtk_window_destroy(GTK_WINDOW(d));
}

TEST(About, VersionAndLibraryNoticeComeFromTheBuild) {
    std::string version = app::about_version_text();
    // Three numbers joined by dots, a space and a non-empty text in parentheses: "1.2.3 (abc)"
    // matches, "1.2 (abc)" and "1.2.3 ()" do not.
    EXPECT_TRUE(g_regex_match_simple("^[0-9]+\\.[0-9]+\\.[0-9]+ \\([^)]+\\)$", version.c_str(),
                                     GRegexCompileFlags(0), GRegexMatchFlags(0)))
        << version;
    const std::string& notice = app::license_notice();
    // A section of the notice is recognised by a line ending in 72 dashes with "Used by: " opening
    // the next line.
    std::string rule(72, '-');
    EXPECT_NE(notice.find(rule + "\nUsed by: "), std::string::npos);
    // The libraries the program links appear with their versions.
    EXPECT_NE(
        notice.find("  GTK " + std::to_string(GTK_MAJOR_VERSION) + "." + std::to_string(GTK_MINOR_VERSION)),
        std::string::npos);
    EXPECT_NE(notice.find("  GtkSourceView "), std::string::npos);
    EXPECT_NE(notice.find("Mozilla Public License"), std::string::npos);
}

// Two real processes on a private session bus: the second start hands its
// files, relative names resolved against its own folder, to the first.
TEST(SingleInstance, SecondStartHandsItsFilesToTheFirst) {
    test::ScopedHome home;
    auto first_dir = home.work() / "first";
    auto second_dir = home.work() / "second";
    // The file lies only in the second folder, so its full path in the first process's log shows
    // that the name was resolved where the second start ran.
    test::write_file(second_dir / "notes.txt", "x");
    test::write_file(first_dir / ".keep", "");
    auto log = home.work() / "first.log";
    auto script = home.work() / "run.sh";
    // The first program runs in the background, logging to a file. The script polls up to 100
    // times, 0.1 s apart, until the bus name has an owner, or the second start could become the
    // first instance itself. In that case it would not return, and `timeout` ends it after 20 s
    // with a non-zero status. The log is then searched up to 50 times before the first program is
    // stopped, and the script exits with the second start's status.
    test::write_file(
        script,
        "set -u\n"
        "cd '" +
            first_dir.string() +
            "'\n"
            "TESSARIN_LOG=tessarin::ui::window::openers=info '" TESSARIN_BINARY "' 2>'" +
            log.string() +
            "' &\n"
            "first=$!\n"
            "for i in $(seq 100); do sleep 0.1; "
            "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
            "--method org.freedesktop.DBus.NameHasOwner com.brenmoralgroup.tessarin 2>/dev/null "
            "| grep -q true && break; done\n"
            "cd '" +
            second_dir.string() +
            "'\n"
            "timeout 20 '" TESSARIN_BINARY
            "' notes.txt; second=$?\n"
            "for i in $(seq 50); do grep -q notes.txt '" +
            log.string() +
            "' && break; sleep 0.1; done\n"
            "kill $first; wait $first\n"
            "exit $second\n");
    // `dbus-run-session` starts a bus for this script alone and passes on its exit status, so a
    // program already running on the user's own bus plays no part.
    std::string command = "dbus-run-session -- sh '" + script.string() + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string output = test::read_file(log);
    EXPECT_NE(output.find((second_dir / "notes.txt").string()), std::string::npos) << output;
}

// Without a home the settings, session and drafts would go to whatever folder
// the program was started in: it says so and does not start.
TEST(StartUp, WithoutAHomeTheProgramSaysWhyAndExits) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home folder";
    test::ScopedHome home;
    std::string outcome = test::run_without_home(home.root(), home.work(), [&]() -> std::string {
        // Standard error is led into a pipe so that the message can be read back. It is read only
        // after `run_application` returns, so it has to fit into the pipe's buffer.
        int err[2];
        if (::pipe(err) != 0 || ::dup2(err[1], STDERR_FILENO) < 0) return "no pipe";
        ::close(err[1]);
        char name[] = "tessarin";
        char* argv[] = {name, nullptr};
        const int status = app::run_application(1, argv);
        ::close(STDERR_FILENO);
        // The loop ends at end of file, which comes only once every write end is closed. That is
        // why both `err[1]` and the duplicate on standard error are closed before it.
        std::string text;
        char buf[512];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
        // Status and text travel as one string: the leading "1 " in the expected text is the exit
        // status.
        return std::to_string(status) + " " + text;
    });
    EXPECT_EQ(
        outcome,
        "1 tessarin: cannot start: there is no home folder to keep settings and unsaved changes in: HOME "
        "is not an absolute path and the password database names no home for this user. Set HOME to the "
        "home folder.\n");
    // Besides refusing to start, the program must leave nothing behind in the work folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.work()));
}
