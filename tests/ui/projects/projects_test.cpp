/*
 * Runs the project features against real GTK windows: opening, switching, closing and restoring
 * projects, and the prompts met on the way. Project files are written as plain text, so they start
 * out unapproved, and the tests then open them through the functions or window actions the program
 * uses. Results are read from both ends: title, status bar, tabs and actions in the window, and
 * sessions, recent projects and approvals on disk. Alerts are answered by button index. Part of
 * the work finishes on the main loop, so the tests drain it or poll with a condition before they
 * look.
 */
#include "ui/projects/projects.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "config/leave_out.h"
#include "config/project.h"
#include "config/projects/recent_projects.h"
#include "config/session.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"
#include "ui/documents/opening.h"
#include "ui/projects/recent_projects_menu.h"
#include "ui/window/services.h"
#include "ui/window/sidebar.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::open_message_dialogs;

namespace {

// The values for one hand-written project file. The constructor's defaults let a test name only
// what it needs: {"B"} is a project on its own folder with no commands and nothing left out.
struct ProjectText {
    ProjectText(std::string name, std::string folder = ".", std::string build = "", std::string run = "",
                std::vector<std::string> exclude = {})
        : name(std::move(name)),
          folder(std::move(folder)),
          build(std::move(build)),
          run(std::move(run)),
          exclude(std::move(exclude)) {}
    std::string name;
    std::string folder;
    std::string build;
    std::string run;
    std::vector<std::string> exclude;
};

// A project file written by hand, as another program would: not approved.
fs::path write_project(const fs::path& path, const ProjectText& p) {
    // Values go between the quotes unescaped, so a backslash sequence in them reaches the reader
    // of the file as an escape. The prompt test relies on this to get a NUL into Run.
    std::string text = "name = \"" + p.name + "\"\nfolder = \"" + p.folder + "\"\n";
    if (!p.exclude.empty()) {
        text += "exclude = [";
        // Only entries after the first get the comma, so {"a", "b"} gives exclude = ["a", "b"].
        for (size_t i = 0; i < p.exclude.size(); ++i) text += (i ? ", \"" : "\"") + p.exclude[i] + "\"";
        text += "]\n";
    }
    // An empty command leaves its key out of the file, while one of blanks is written. That is how
    // a test can have a blank command rather than none.
    if (!p.build.empty()) text += "build = \"" + p.build + "\"\n";
    if (!p.run.empty()) text += "run = \"" + p.run + "\"\n";
    test::write_file(path, text);
    return path;
}

// The first widget at or under `root`, depth first, that `wanted` picks.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& wanted) {
    // The root itself is tried before its children, so a search can return the widget it was
    // started from.
    if (wanted(root)) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = find_widget(c, wanted)) return found;
    // Null means that neither this widget nor anything below it matched, and the caller's loop
    // goes on to the next sibling.
    return nullptr;
}

// Adds short readers to the window fixture, so that a test can compare what the user would see
// with plain strings and paths. Those that take a window use the fixture's own when given null;
// the others look only at that one.
class ProjectsTest : public test::WindowTest {
protected:
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    std::string title(ui::MainWindow* window = nullptr) {
        return gtk_window_get_title(GTK_WINDOW(window ? window : window_.get()));
    }
    // Paths come in the order the tab view lists its documents, so comparing the whole vector
    // checks the tab order too.
    std::vector<fs::path> open_paths(ui::MainWindow* window = nullptr) {
        std::vector<fs::path> out;
        for (const auto& d : ui::documents(ui::window_state(window ? window : window_.get()).tab_view))
            out.push_back(d.path);
        return out;
    }
    // The name must be one the window has registered, since the lookup gives null for any other.
    bool enabled(const char* action) {
        return g_action_get_enabled(g_action_map_lookup_action(G_ACTION_MAP(window_.get()), action));
    }
    // Reached through the application and not through a window, so a test with two windows sees
    // the one set of rules that both of them change.
    config::LeaveOutRegistry& registry() { return *ui::services(G_APPLICATION(gtk_app()))->leave_out; }
    std::vector<std::string> alert_texts(GtkMessageDialog* alert) {
        return {test::string_property(alert, "text"), test::string_property(alert, "secondary-text")};
    }
    // Sends the button's index as the response, counted from 0 in the order the alert lists its
    // buttons. Draining afterwards lets work queued by the response run before the next check.
    // Copy any text needed from the alert first, as the dialog may be gone when this returns.
    void answer(GtkMessageDialog* alert, int button) {
        gtk_dialog_response(GTK_DIALOG(alert), button);
        test::drain_main_context();
    }
    // Copies the name out, so the result stays valid after the project is closed, and gives
    // nullopt when the window has no project.
    std::optional<std::string> project_name() {
        const auto& project = ui::window_project(window_);
        return project ? std::optional(project->name) : std::nullopt;
    }
};

}  // namespace

TEST_F(ProjectsTest, TypedPathsResolveFromHomeAsGivenOrInTheActiveFolder) {
    const fs::path home = home_.home();
    fs::path root = home_.work() / "root";
    fs::create_directories(root);
    // The sidebar's folder counts as the active folder, so the relative cases below should land in
    // root.
    ui::set_sidebar_root(ui::window_state(window_).sidebar, root);
    // Only a leading "~/" stands for home; "~" alone and "~user/d" are ordinary names in the
    // active folder. The "~//etc/e.txt" expectation is joined as a string because path's /
    // operator drops the left side when the right one is absolute: home / "/etc/e.txt" would be
    // just /etc/e.txt.
    struct Case {
        const char* typed;
        fs::path expected;
    } cases[] = {
        {"~/notes.txt", home / "notes.txt"},
        {"~//etc/e.txt", fs::path(home.string() + "//etc/e.txt")},
        {"/etc/hosts", "/etc/hosts"},
        {"a/b", root / "a/b"},
        {"~", root / "~"},
        {"~user/d", root / "~user/d"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::resolve_typed_path(window_, c.typed), c.expected) << c.typed;
}

TEST_F(ProjectsTest, ActiveFolderFallsBackToTheDocumentsFolderThenTheWorkingFolder) {
    // Passing an error code keeps current_path from throwing if the working folder cannot be read.
    std::error_code error;
    EXPECT_EQ(ui::active_folder(window_), fs::current_path(error)) << "untitled and no sidebar folder";
    fs::path sub = home_.work() / "sub";
    // From here on a document in sub is open, so the working folder no longer decides.
    open_file(sub / "f.txt", "");
    EXPECT_EQ(ui::active_folder(window_), sub);
    // A sidebar folder deleted since does not count.
    fs::create_directories(home_.work() / "gone");
    // The folder exists when it is set and is removed only after the first check, so the same
    // setting is seen to count and then to stop counting.
    ui::set_sidebar_root(ui::window_state(window_).sidebar, home_.work() / "gone");
    EXPECT_EQ(ui::active_folder(window_), home_.work() / "gone");
    fs::remove(home_.work() / "gone");
    EXPECT_EQ(ui::active_folder(window_), sub);
    // f.txt is still open in sub, which shows that an existing sidebar folder wins over the
    // document's folder.
    ui::set_sidebar_root(ui::window_state(window_).sidebar, home_.work());
    EXPECT_EQ(ui::active_folder(window_), home_.work());
}

TEST_F(ProjectsTest, OnlyAProjectWithoutCommandsInsideItsFileFolderOrAnApprovedOneSkipsThePrompt) {
    const fs::path dir = home_.work() / "p";
    // Gives the two cases that point outside p a real folder to name, so they differ from the
    // others by where the folder lies and not by whether it exists.
    fs::create_directories(home_.work() / "other");
    struct Case {
        const char* label;
        ProjectText text;
        bool approve;
        bool without_prompt;
    } cases[] = {
        {"no commands, folder \".\"", {"A", "."}, false, true},
        {"no commands, a folder inside", {"A", "src"}, false, true},
        {"blank commands", {"A", ".", "  ", " "}, false, true},
        {"no commands, ../other", {"A", "../other"}, false, false},
        {"no commands, an absolute folder elsewhere", {"A", (home_.work() / "other").string()}, false, false},
        {"a command, never approved", {"A", ".", "make"}, false, false},
        {"a command, approved", {"A", ".", "make", "./app"}, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every case gets a file of its own, p0 to p6, so the approval given in the last one
        // cannot touch the others.
        const fs::path file = write_project(dir / ("p" + std::to_string(n++) + ".tessarin-project"), c.text);
        auto project = config::read_project_file(file);
        ASSERT_TRUE(project) << c.label;
        if (c.approve) {
            ASSERT_TRUE(config::approve_project(*project));
        }
        EXPECT_EQ(ui::opens_without_prompt(*project), c.without_prompt) << c.label;
    }
    // Run edited outside the program after the approval: asked again.
    const fs::path approved = dir / ("p" + std::to_string(n - 1) + ".tessarin-project");
    // The approval was given for "make" and "./app". Changing Run alone is enough for it to stop
    // covering the file.
    write_project(approved, {"A", ".", "make", "./app --evil"});
    EXPECT_FALSE(ui::opens_without_prompt(*config::read_project_file(approved)));
}

TEST_F(ProjectsTest, ThePromptRevealsHiddenCharactersAndNamesWhatRuns) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"make", "make"},
        {std::string("a\0b", 3), "a\\u{0000}b"},
        {"echo \u202Etxt.exe", "echo \\u{202E}txt.exe"},
        {"a\u2066b\u2069c\u200Bd\uFEFF", "a\\u{2066}b\\u{2069}c\\u{200B}d\\u{FEFF}"},
        {"tab\there\x7f", "tab\\u{0009}here\\u{007F}"},
        {"caf\u00e9 \u4e2d", "caf\u00e9 \u4e2d"},
        {"bad\xff", "bad\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::reveal_hidden_characters(c.text), c.shown) << c.shown;

    // A project file whose Run holds a NUL and a right-to-left override.
    const fs::path file = write_project(home_.work() / "web" / "web.tessarin-project",
                                        {"Web", ".", "  make  ", "rm -rf ~ \\u0000 \\u202E# harmless", {}});
    auto project = config::read_project_file(file);
    ASSERT_TRUE(project) << project.error().message;
    // Builds the alert's content without showing a dialog, so the exact wording can be compared.
    const ui::Alert alert = ui::project_commands_alert(*project);
    EXPECT_EQ(alert.message, "Use the Commands in \u201cWeb\u201d?");
    // Build was written as "  make  " and is shown without its outer blanks. The two escapes in
    // Run were decoded when the file was read and appear here in their revealed form.
    EXPECT_EQ(alert.detail, "It covers the folder " + (home_.work() / "web").string() +
                                ".\n\nBuild runs:\nmake\n\nRun runs:\nrm -rf ~ \\u{0000} \\u{202E}# harmless"
                                "\n\nUse its commands only if you trust where the file came from.");
    // The order matters beyond the looks: the tests that answer this prompt send these indexes, 0
    // to cancel, 1 to open without the commands and 2 to use them.
    EXPECT_EQ(alert.buttons,
              (std::vector<std::string>{"Cancel", "Open Without Its Commands", "Use Its Commands"}));
    EXPECT_EQ(alert.cancel_button, 0);
    EXPECT_EQ(alert.default_button, 1);
    // The stored text is unchanged.
    const char stored[] = "rm -rf ~ \0 \u202E# harmless";
    // Taking one off sizeof drops only the terminator the compiler adds. The NUL in the middle is
    // kept, which a construction from the bare pointer would lose.
    EXPECT_EQ(project->run, std::string(stored, sizeof stored - 1));
}

TEST_F(ProjectsTest, EnterInThePromptOpensWithoutTheCommandsAndEscapeOpensNothing) {
    const fs::path file = write_project(home_.work() / "web" / "web.tessarin-project", {"web", ".", "make"});
    test::write_file(home_.work() / "web" / "a.txt", "a");

    ui::open_project(window_, file);
    GtkMessageDialog* prompt = wait_for_alert();
    ASSERT_TRUE(prompt);
    // Key presses go to the active window, so the prompt has to be that before Escape is sent.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(prompt)));
    ASSERT_TRUE(test::press_keys({"Escape"}));
    ASSERT_TRUE(test::run_until([] { return open_message_dialogs().empty(); }));
    // The dialog being gone does not mean its answer has been dealt with. Without this drain the
    // checks below could pass just because nothing had run yet.
    test::drain_main_context();
    EXPECT_FALSE(ui::window_project(window_));
    EXPECT_EQ(title(), "Tessarin");

    ui::open_project(window_, file);
    prompt = wait_for_alert();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(test::make_active(GTK_WINDOW(prompt)));
    ASSERT_TRUE(test::press_keys({"Return"}));
    // Return picks the default button, index 1, and the project opens from the main loop some time
    // after the key press, hence the wait.
    ASSERT_TRUE(test::run_until([&] { return ui::window_project(window_).has_value(); }));
    EXPECT_EQ(title(), "web \u2014 Tessarin");
    EXPECT_EQ(status(), "Opened the project without its commands: Build and Run use your own");
    // Opening without the commands records no approval, so the same file will ask again the next
    // time.
    EXPECT_FALSE(config::is_project_approved(*ui::window_project(window_)));
    EXPECT_EQ(ui::root_folder(ui::window_state(window_).sidebar), home_.work() / "web");
}

TEST_F(ProjectsTest, UsingTheCommandsApprovesThemOrSaysTheApprovalWasNotSaved) {
    const fs::path a = write_project(home_.work() / "a" / "a.tessarin-project", {"A", ".", "make"});
    const fs::path b = write_project(home_.work() / "b" / "b.tessarin-project", {"B", ".", "", "./b"});

    ui::open_project(window_, a);
    // Button 2 is "Use Its Commands", which both opens the project and saves the approval.
    answer(wait_for_alert(), 2);
    EXPECT_EQ(project_name(), "A");
    EXPECT_TRUE(config::is_project_approved(*ui::window_project(window_)));
    EXPECT_EQ(status(), "Opened the project \u201cA\u201d");
    // Opened again later: no question.
    ui::close_project(window_);
    ui::open_project(window_, a);
    // No wait is needed: with no question to answer, the project is already open when the call
    // returns.
    EXPECT_TRUE(open_message_dialogs().empty());
    EXPECT_EQ(project_name(), "A");

    // The approvals cannot be written: the project opens, and the user
    // learns that the question will come again.
    fs::remove(home_.config_dir() / "approved-projects.json");
    // A directory with something in it now stands where the approvals file should go, so saving
    // fails. Unlike taking away write permission, this also works for a user whom permissions do
    // not stop.
    fs::create_directories(home_.config_dir() / "approved-projects.json" / "x");
    // B has only a Run command, which is enough to bring up the prompt.
    ui::open_project(window_, b);
    answer(wait_for_alert(), 2);
    EXPECT_EQ(project_name(), "B");
    EXPECT_TRUE(status().starts_with("Could not save the approval: ")) << status();
    EXPECT_TRUE(status().ends_with("; Tessarin will ask again")) << status();
    EXPECT_FALSE(config::is_project_approved(*ui::window_project(window_)));
}

TEST_F(ProjectsTest, TheOpenProjectReachedThroughAnotherPathIsOpenAlready) {
    const fs::path file = write_project(home_.work() / "web" / "web.tessarin-project", {"web"});
    test::write_file(home_.work() / "web" / "notes.txt", "n");
    ui::open_project(window_, file);
    ASSERT_EQ(project_name(), "web");
    ui::open_path(window_, home_.work() / "web" / "notes.txt");

    // The loop tries two other spellings of the same file, one through a symlink and one through
    // "..". Neither equals the stored path as text, so comparing strings would not recognise them.
    fs::create_directory_symlink(home_.work() / "web", home_.work() / "link");
    for (const fs::path& other : {home_.work() / "link" / "web.tessarin-project",
                                  home_.work() / "web" / ".." / "web" / "web.tessarin-project"}) {
        // Clears the message first, so that the text found below was set in this round and not
        // left from the one before.
        ui::show_status_message(window_.get(), "");
        ui::open_project(window_, other);
        EXPECT_EQ(status(), "That project is open already") << other;
        EXPECT_EQ(open_paths(), (std::vector<fs::path>{home_.work() / "web" / "notes.txt"})) << other;
    }
    // Opening the open project's own file shows it as a document.
    ui::open_path(window_, home_.work() / "link" / "web.tessarin-project");
    EXPECT_EQ(open_paths().size(), 2u);
    EXPECT_EQ(project_name(), "web");
}

TEST_F(ProjectsTest, AnUnreadableProjectLeavesTheWindowAsItWasAndAGoneOneLeavesTheRecentProjects) {
    const fs::path good = write_project(home_.work() / "g" / "g.tessarin-project", {"G"});
    ui::open_project(window_, good);
    open_file(home_.work() / "g" / "doc.txt", "d");
    const fs::path invalid = home_.work() / "bad.tessarin-project";
    // An array that is never closed, so the file exists but cannot be read as a project.
    test::write_file(invalid, "name = [\n");
    const fs::path gone = home_.work() / "gone.tessarin-project";
    ASSERT_TRUE(config::save_recent_projects({gone, invalid, good}));
    // The list was saved directly to disk, so the menu has to be rebuilt before it shows these
    // three entries.
    ui::rebuild_recent_projects_menu(window_);

    for (const fs::path& path : {invalid, gone}) {
        // Goes through the action with the path as its parameter, as a menu entry does. The action
        // takes over the new variant, so there is nothing to release.
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-recent-project",
                                       g_variant_new_string(path.c_str()));
        GtkMessageDialog* alert = wait_for_alert();
        ASSERT_TRUE(alert) << path;
        // The texts are copied here because the alert is answered before the last checks run.
        auto texts = alert_texts(alert);
        EXPECT_EQ(texts[0], "Open Project");
        EXPECT_TRUE(texts[1].starts_with(path.string() + " could not be opened: ")) << texts[1];
        answer(alert, 0);
        EXPECT_EQ(project_name(), "G");
        EXPECT_EQ(open_paths(), (std::vector<fs::path>{home_.work() / "g" / "doc.txt"}));
        EXPECT_EQ(title(), "G \u2014 Tessarin");
    }
    // Only the file that is gone left the list and the menu.
    EXPECT_EQ(config::load_recent_projects(), (std::vector<fs::path>{invalid, good}));
    GMenuModel* menu = G_MENU_MODEL(ui::recent_projects_menu(window_));
    // Two entries, the same count as the saved list, show that the menu was rebuilt when the
    // missing file was dropped.
    EXPECT_EQ(g_menu_model_get_n_items(menu), 2);
}

TEST_F(ProjectsTest, EachProjectBringsBackItsOwnDocumentsAndClosingBringsBackTheDefaultSession) {
    const fs::path plain = home_.work() / "plain.txt";
    open_file(plain, "plain\n");
    // Both actions make sense only with a project open. They are checked off here and on after the
    // opening, so a state that never changes would fail.
    ASSERT_FALSE(enabled("close-project"));
    ASSERT_FALSE(enabled("project-settings"));

    // The "target" entry gives A a rule to register, so that its coming and going can be followed
    // through the registry.
    const fs::path a =
        write_project(home_.work() / "a" / "a.tessarin-project", {"A", ".", "", "", {"target"}});
    const fs::path b = write_project(home_.work() / "b" / "b.tessarin-project", {"B"});
    const fs::path a1 = home_.work() / "a" / "one.txt", a2 = home_.work() / "a" / "two.txt";
    const fs::path b1 = home_.work() / "b" / "three.txt";
    ui::open_project(window_, a);
    EXPECT_EQ(title(), "A \u2014 Tessarin");
    EXPECT_TRUE(enabled("close-project"));
    EXPECT_TRUE(enabled("project-settings"));
    EXPECT_TRUE(registry().leave_out_rules_for(home_.work() / "a"));
    // plain.txt belongs to the default session and leaves the window when a project opens. It
    // comes back at the end of the test.
    EXPECT_TRUE(open_paths().empty());
    TessarinEditorView* v1 = open_file(a1, "first\nsecond\nthird\n");
    TessarinEditorView* v2 = open_file(a2, "alpha\nbeta\n");
    ASSERT_TRUE(v1 && v2);
    editor::go_to_line_column(v1, 3, 2u);
    editor::go_to_line_column(v2, 2, 3u);
    test::type_at_end(v2, "!");

    // Switching asks about A's unsaved document; Save goes on.
    ui::open_project(window_, b);
    GtkMessageDialog* question = wait_for_alert();
    ASSERT_TRUE(question);
    // In the unsaved question 0 cancels, 1 closes without saving and 2 saves. The switch goes on
    // only after the save, so the project's name is waited for.
    answer(question, 2);
    ASSERT_TRUE(test::run_until([&] { return project_name() == "B"; }));
    EXPECT_EQ(test::read_file(a2), "alpha\nbeta\n!");
    EXPECT_EQ(title(), "B \u2014 Tessarin");
    EXPECT_FALSE(registry().leave_out_rules_for(home_.work() / "a")) << "A's rules went with it";
    EXPECT_TRUE(open_paths().empty());
    open_file(b1, "b");

    // Back to A: its files and cursors.
    ui::open_project(window_, a);
    EXPECT_EQ(project_name(), "A");
    EXPECT_EQ(open_paths(), (std::vector<fs::path>{a1, a2}));
    // The tabs are there at once, but a cursor may be put back later from the main loop, so the
    // first one is polled.
    ASSERT_TRUE(test::run_until([&] {
        auto* v = ui::find_open_view(tabs_, a1);
        return v && editor::cursor_line_column(v) == std::pair<uint32_t, uint32_t>{3, 2};
    }));
    EXPECT_EQ(editor::cursor_line_column(ui::find_open_view(tabs_, a2)),
              (std::pair<uint32_t, uint32_t>{2, 3}));
    // Newest first and without repeats: A was opened twice, and the second opening moved it ahead
    // of B.
    EXPECT_EQ(config::load_recent_projects(), (std::vector<fs::path>{a, b}));

    // Closing: the default session comes back, and session.json no longer
    // names a project.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "close-project", nullptr);
    test::drain_main_context();
    EXPECT_FALSE(ui::window_project(window_));
    EXPECT_EQ(title(), "Tessarin");
    EXPECT_FALSE(enabled("close-project"));
    EXPECT_EQ(open_paths(), (std::vector<fs::path>{plain}));
    EXPECT_FALSE(config::read_session(*config::default_session_path()).project);
    EXPECT_FALSE(registry().leave_out_rules_for(home_.work() / "a"));
    EXPECT_EQ(config::load_recent_projects(), (std::vector<fs::path>{a, b})) << "closing keeps them";
}

TEST_F(ProjectsTest, TheSessionFollowsAProjectOpenedAnyWayAndItsTabsWithoutAClose) {
    const fs::path file = write_project(home_.work() / "p" / "p.tessarin-project", {"P"});
    const fs::path one = home_.work() / "p" / "one.txt", two = home_.work() / "p" / "two.txt";
    test::write_file(two, "2");
    // Reads the file again on each call, so the waits below see what has been written to disk and
    // not what the window holds in memory. The session's path is worked out from both the
    // project's name and its file.
    const auto own_session = [&] { return config::read_session(*config::project_session_path("P", file)); };
    const auto session_paths = [&] {
        std::vector<fs::path> out;
        for (const auto& entry : own_session().files) out.push_back(entry.path);
        return out;
    };
    // Three routes that must end in the same state. The functions refer to the local file, so they
    // can be used only inside this test.
    const struct {
        const char* way;
        std::function<void(ui::MainWindow*)> open;
    } ways[] = {
        {"Open Project", [&](ui::MainWindow* w) { ui::on_open_project_chosen(w, file); }},
        {"Open Recent Project",
         [&](ui::MainWindow* w) {
             g_action_group_activate_action(G_ACTION_GROUP(w), "open-recent-project",
                                            g_variant_new_string(file.c_str()));
         }},
        {"the command line", [&](ui::MainWindow* w) { ui::open_path(w, file); }},
    };
    // All rounds share one window and one session file, so from the second round on the project
    // opens with the tabs left by the round before.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        way.open(window_);
        ASSERT_EQ(project_name(), "P");
        EXPECT_EQ(config::read_session(*config::default_session_path()).project, file)
            << "written as the project opened, not at a close to come";

        // Each tab as it comes and goes, with no close to write it.
        open_file(one, "1");
        // The session is written some time after the tab appears, so this polls the file. Looking
        // for one.txt anywhere allows for tabs restored from an earlier round.
        ASSERT_TRUE(test::run_until([&] {
            const auto paths = session_paths();
            return std::find(paths.begin(), paths.end(), one) != paths.end();
        }));
        ui::open_path(window_, two);
        ASSERT_TRUE(test::run_until([&] { return session_paths().size() == 2; }));
        // Closing one.txt and opening it again below puts it after two.txt. Each round therefore
        // ends with two, one, whatever order it began with, and the last check can compare the
        // order exactly.
        ui::remove_view(tabs_, GTK_WIDGET(ui::find_open_view(tabs_, one)));
        ASSERT_TRUE(test::run_until([&] { return session_paths() == std::vector<fs::path>{two}; }));
        EXPECT_TRUE(own_session().files.front().active);
        open_file(one, "1");
        ASSERT_TRUE(test::run_until([&] { return session_paths().size() == 2; }));

        // From the main loop, as the menu runs it.
        base::queue_on_main(
            [&] { g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "close-project", nullptr); });
        ASSERT_TRUE(test::run_until([&] { return !ui::window_project(window_); }));
        // Lets any session write still queued by the close happen before the files are read.
        test::drain_main_context();
        EXPECT_FALSE(config::read_session(*config::default_session_path()).project);
        EXPECT_EQ(session_paths(), (std::vector<fs::path>{two, one}))
            << "the project's tabs stay in its session";
    }
}

TEST_F(ProjectsTest, CancellingTheUnsavedQuestionKeepsEverything) {
    // The "gen" entry is there so the loop can tell that A's rules are still registered after each
    // cancel.
    const fs::path a = write_project(home_.work() / "a" / "a.tessarin-project", {"A", ".", "", "", {"gen"}});
    const fs::path b = write_project(home_.work() / "b" / "b.tessarin-project", {"B"});
    ui::open_project(window_, a);
    TessarinEditorView* view = open_file(home_.work() / "a" / "x.txt", "x");
    test::type_at_end(view, "!");

    for (const char* action : {"open", "close"}) {
        if (std::string(action) == "open")
            ui::open_project(window_, b);
        else
            ui::close_project(window_);
        // Answer 0 is Cancel. Opening another project and closing this one raise the same
        // question, and either must stop there.
        answer(wait_for_alert(), 0);
        EXPECT_EQ(project_name(), "A") << action;
        EXPECT_EQ(title(), "A \u2014 Tessarin") << action;
        // Compares the view pointer itself: the same tab must still be there, not one closed and
        // then restored from the session.
        EXPECT_EQ(ui::current_view(tabs_), view) << action;
        EXPECT_TRUE(editor::is_modified(view)) << action;
        auto rules = registry().leave_out_rules_for(home_.work() / "a" / "gen");
        ASSERT_TRUE(rules) << action;
        EXPECT_TRUE(config::is_left_out(*rules, "gen")) << action;
    }
    // Clears the flag so the document no longer counts as unsaved when the fixture is torn down.
    editor::set_modified(view, false);
}

TEST_F(ProjectsTest, OpeningWithoutTheCommandsIsSaidOnlyWhenTheProjectOpened) {
    const fs::path a = write_project(home_.work() / "a" / "a.tessarin-project", {"A"});
    const fs::path b = write_project(home_.work() / "b" / "b.tessarin-project", {"B", ".", "make"});
    ui::open_project(window_, a);
    TessarinEditorView* view = open_file(home_.work() / "a" / "x.txt", "x");
    test::type_at_end(view, "!");
    // A marker: if it is still there after the cancel, no message was written in between.
    ui::show_status_message(window_, "before");

    ui::open_project(window_, b);
    // The prompt about commands comes before the unsaved question. The choice made here is thus
    // known while the opening can still be called off, and the message has to wait for the
    // outcome.
    answer(wait_for_alert(), 1);  // Open Without Its Commands
    answer(wait_for_alert(), 0);  // Cancel the unsaved-changes question
    EXPECT_EQ(project_name(), "A");
    EXPECT_EQ(status(), "before");

    ui::open_project(window_, b);
    answer(wait_for_alert(), 1);
    answer(wait_for_alert(), 1);  // Close Without Saving
    // This time both alerts let the opening go on, and the message appears once B is open.
    ASSERT_TRUE(test::run_until([&] { return project_name() == "B"; }));
    EXPECT_EQ(status(), "Opened the project without its commands: Build and Run use your own");
}

TEST_F(ProjectsTest, ThePromptShowsTheStartOfALongCommandAndTheWholeOnRequest) {
    struct Case {
        std::string command;
        std::string shown;
    } cases[] = {
        {std::string(300, 'a'), std::string(300, 'a')},
        {std::string(301, 'a'), std::string(300, 'a') + "… 1 more character"},
        {"  " + std::string(299, 'a') + "​éé  ", std::string(299, 'a') + "\\u{200B}… 2 more characters"},
        {std::string(100000, 'x'), std::string(300, 'x') + "… 99,700 more characters"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::cut_for_prompt(c.command), c.shown) << c.command.size();

    // A megabyte of command: the prompt comes up with the start of it, and
    // the whole text is there to read when asked for.
    const std::string huge = "echo " + std::string(1 << 20, 'z');
    const fs::path file =
        write_project(home_.work() / "web" / "web.tessarin-project", {"Web", ".", huge, "./run"});
    ui::open_project(window_, file);
    GtkMessageDialog* prompt = wait_for_alert();
    ASSERT_TRUE(prompt);
    const std::string detail = alert_texts(prompt)[1];
    // The bound is in bytes and covers the fixed wording and both commands, so it fails if the
    // long command gets in whole.
    EXPECT_LT(detail.size(), 1000u);
    EXPECT_NE(detail.find("… 1,048,281 more characters"), std::string::npos);
    GtkWidget* expander = find_widget(GTK_WIDGET(prompt), [](GtkWidget* w) { return GTK_IS_EXPANDER(w); });
    ASSERT_TRUE(expander);
    // The expander starts without a child, so the full text is not laid out unless the user asks
    // for it. Expanding it creates the text view at once, with no turn of the main loop.
    EXPECT_FALSE(gtk_expander_get_child(GTK_EXPANDER(expander)));
    gtk_expander_set_expanded(GTK_EXPANDER(expander), TRUE);
    GtkWidget* view = find_widget(expander, [](GtkWidget* w) { return GTK_IS_TEXT_VIEW(w); });
    ASSERT_TRUE(view);
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(view)));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // GTK returns a newly allocated copy, which the holder frees at the end of the test.
    base::GCharPtr whole(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
    EXPECT_EQ(std::string(whole.get()), "Build runs:\n" + huge + "\n\nRun runs:\n./run");
    answer(prompt, 0);
}

TEST_F(ProjectsTest, WindowsSharingAFolderKeepEachOthersRulesAndAClosingWindowGivesItsOwnBack) {
    const fs::path folder = home_.work() / "shop";
    // Both projects use "." in the same directory, so their rules are for one and the same folder.
    // The different entries, "one" and "two", tell whose rules are in force.
    const fs::path first = write_project(folder / "first.tessarin-project", {"First", ".", "", "", {"one"}});
    const fs::path second =
        write_project(folder / "second.tessarin-project", {"Second", ".", "", "", {"two"}});
    ui::open_project(window_, first);
    auto other = open();
    ui::open_project(other, second);
    // Asks the registry anew each time, so every check sees the rules as they are at that moment.
    auto rules = [&] { return registry().leave_out_rules_for(folder / "x"); };

    // The second window's rules replaced the first's.
    ASSERT_TRUE(rules());
    EXPECT_TRUE(config::is_left_out(*rules(), "two"));
    EXPECT_FALSE(config::is_left_out(*rules(), "one"));
    // The first window closing its project leaves the second's rules alone.
    ui::close_project(window_);
    ASSERT_TRUE(rules());
    EXPECT_TRUE(config::is_left_out(*rules(), "two"));
    // The second window closing with its project open gives its hold back.
    gtk_window_close(GTK_WINDOW(other.get()));
    // With both windows done nobody holds the folder any more, and its rules go. The window closes
    // through the main loop, hence the wait.
    ASSERT_TRUE(test::run_until([&] { return !rules(); }));
    // Its session still names the project for the next window.
    EXPECT_EQ(config::read_session(*config::default_session_path()).project, second);
}

TEST_F(ProjectsTest, ProjectContainingAnswersOnlyForPathsInsideTheProjectFolder) {
    EXPECT_FALSE(ui::project_containing(window_, std::nullopt));
    // The project's folder is src and not the directory of its file, so a path beside the project
    // file is outside. The test never creates src: the answers do not depend on the paths
    // existing.
    const fs::path file = write_project(home_.work() / "p" / "p.tessarin-project", {"P", "src"});
    ui::open_project(window_, file);
    // With no path given, the answer is the window's project, whatever its folder.
    EXPECT_EQ(ui::project_containing(window_, std::nullopt)->name, "P");
    EXPECT_TRUE(ui::project_containing(window_, home_.work() / "p" / "src" / "a.c"));
    EXPECT_TRUE(ui::project_containing(window_, home_.work() / "p" / "src"));
    // "srcx" begins with the same letters as "src", so the comparison has to go by whole path
    // components.
    EXPECT_FALSE(ui::project_containing(window_, home_.work() / "p" / "srcx" / "a.c"));
    // Resolves to p/b.c, which lies outside even though the text starts with the project's folder.
    EXPECT_FALSE(ui::project_containing(window_, home_.work() / "p" / "src" / ".." / "b.c"));
}

TEST_F(ProjectsTest, ANewWindowRestoresTheLastProjectWithoutAskingEvenWhenItsCommandsChanged) {
    const fs::path file = write_project(home_.work() / "p" / "p.tessarin-project", {"P", ".", "make"});
    const fs::path doc = home_.work() / "p" / "doc.txt";
    ui::open_project(window_, file);
    answer(wait_for_alert(), 2);
    open_file(doc, "d");
    gtk_window_close(GTK_WINDOW(window_.get()));
    // The file is edited only after the window has closed, so the change is first met by the next
    // window.
    ASSERT_TRUE(test::run_until([&] { return !window_open(); }));
    write_project(file, {"P", ".", "make", "./changed"});

    auto next = open();
    test::drain_main_context();
    EXPECT_TRUE(open_message_dialogs().empty());
    ASSERT_TRUE(ui::window_project(next));
    // The restored project is read from the file again and not remembered from the last window.
    // The approval of "make" alone does not cover the new Run, so the project is open but
    // unapproved.
    EXPECT_EQ(ui::window_project(next)->run, "./changed");
    EXPECT_FALSE(config::is_project_approved(*ui::window_project(next)));
    EXPECT_EQ(open_paths(next), (std::vector<fs::path>{doc}));
    EXPECT_EQ(title(next), "P \u2014 Tessarin");

    // A project file gone since: the default session instead.
    gtk_window_close(GTK_WINDOW(next.get()));
    // The session still names the project when the next window looks for it, but the file can no
    // longer be read.
    fs::remove(file);
    auto last = open();
    EXPECT_FALSE(ui::window_project(last));
    EXPECT_EQ(title(last), "Tessarin");
}

// The real program started again (a process of its own, on a private display
// and session bus) reopens the project and its documents without a prompt,
// though Run was edited outside since the user approved it.
TEST_F(ProjectsTest, TheNextStartOfTheProgramReopensTheProjectAndItsSessionWithoutAsking) {
    const fs::path file = write_project(home_.work() / "p" / "p.tessarin-project", {"Pro", ".", "make"});
    const fs::path one = home_.work() / "p" / "one.txt", two = home_.work() / "p" / "two.txt";
    ui::open_project(window_, file);
    // Approves "make", so the later edit of Run turns an approved project into an unapproved one
    // before the restart.
    answer(wait_for_alert(), 2);
    open_file(one, "1");
    open_file(two, "2");
    gtk_window_close(GTK_WINDOW(window_.get()));
    ASSERT_TRUE(test::run_until([&] { return !window_open(); }));
    write_project(file, {"Pro", ".", "make", "./changed"});

    const fs::path out = home_.work() / "out";
    // Must exist before the script runs, because the shell opens its log files in this folder.
    fs::create_directories(out);
    const fs::path script = home_.work() / "restart.sh";
    // Starts the program in the background and looks for a visible window up to 300 times, 0.1 s
    // apart, so about 30 s, then kills it and exits with 1. Otherwise it writes each window's name
    // on a line of its own and stops the program. The final exit 0 hides the status of the stopped
    // program, which would count as a failure. Paths stand in single quotes, so they must not
    // contain one.
    test::write_file(script,
                     "set -u\n"
                     "out='" +
                         out.string() +
                         "'\n"
                         "TESSARIN_LOG=tessarin::ui::window::openers=info '" TESSARIN_BINARY
                         "' 2>\"$out/run.log\" &\n"
                         "pid=$!\n"
                         "i=0; while [ -z \"$(xdotool search --onlyvisible --pid $pid 2>/dev/null)\" ]; do "
                         "i=$((i+1)); [ $i -ge 300 ] && { kill -9 $pid; exit 1; }; sleep 0.1; done\n"
                         "for w in $(xdotool search --onlyvisible --pid $pid); do "
                         "xdotool getwindowname $w >>\"$out/windows\"; done\n"
                         "kill $pid; wait $pid\n"
                         "exit 0\n");
    const std::string command =
        "'" + (fs::path(TESSARIN_SOURCE_DIR) / "tests/support/private-display").string() +
        "' dbus-run-session -- sh '" + script.string() + "' >'" + (out / "script.log").string() + "' 2>&1";
    // The result is a wait status and not an exit code, so WIFEXITED has to hold before
    // WEXITSTATUS means anything.
    const int status = std::system(command.c_str());
    // run.log is missing if the script failed before starting the program. Checking first lets the
    // assertion below report that failure.
    const std::string log = fs::exists(out / "run.log") ? test::read_file(out / "run.log") : "";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::read_file(out / "script.log") << log;
    // The whole file is compared: a prompt would be a visible window too and would add a line.
    EXPECT_EQ(test::read_file(out / "windows"), "Pro \u2014 Tessarin\n") << "one window, and no prompt";
    // These lines are in run.log because the script turns on info messages for that one log target
    // and sends the error stream there.
    EXPECT_NE(log.find("Opening " + one.string()), std::string::npos) << log;
    EXPECT_NE(log.find("Opening " + two.string()), std::string::npos) << log;
}

namespace {

// The folder the dialog stands in, or an empty path while it has none or when it has no local
// path. GTK hands over both the file object and the path string, so the first is adopted and the
// second freed here.
fs::path chooser_folder(GtkDialog* chooser) {
    auto folder = base::adopt_ref(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
    char* path = folder ? g_file_get_path(folder) : nullptr;
    fs::path out = path ? fs::path(path) : fs::path();
    g_free(path);
    return out;
}

}  // namespace

TEST_F(ProjectsTest, OpenProjectOffersProjectFilesFromTheDialogFolderAndOpensTheChoice) {
    const fs::path file = write_project(home_.work() / "web" / "web.tessarin-project", {"web"});
    // The open document makes web the active folder, which is where the dialog is expected to
    // start.
    open_file(home_.work() / "web" / "index.html", "<p>");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "open-project", nullptr);
    ASSERT_TRUE(test::run_until([] { return test::open_file_chooser() != nullptr; }));
    GtkDialog* chooser = test::open_file_chooser();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Open Project");
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_TRUE(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Tessarin projects");
    // The dialog may take up its folder only after it appears, so the folder is polled. On a
    // timeout the message shows where the dialog stood.
    EXPECT_TRUE(test::run_until([&] { return chooser_folder(chooser) == home_.work() / "web"; }))
        << chooser_folder(chooser);
    gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL);
    test::drain_main_context();
    EXPECT_FALSE(ui::window_project(window_));

    // The choice, as the dialog hands it on.
    ui::on_open_project_chosen(window_, std::nullopt);
    EXPECT_FALSE(ui::window_project(window_));
    ui::on_open_project_chosen(window_, file);
    EXPECT_EQ(project_name(), "web");
}
