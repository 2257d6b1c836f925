/*
 * Checks how a window's open files, cursor positions, current tab and sidebar folder are carried
 * through a session file into the next window. A round trip puts a session on disk, by closing or
 * saving a window or by writing the file directly, and then calls open(), after which the tabs are
 * compared with what was stored. The restore is done by the time open() returns, so the checks
 * follow it without waiting. Order matters: session and settings files have to be in place before
 * open() is called. With a project set, two session files are involved, the default one and the
 * project's own.
 */
#include "ui/documents/session_restore.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "base/gobject.h"
#include "config/project.h"
#include "config/recent_files.h"
#include "config/session.h"
#include "config/settings.h"
#include "ui/documents/opening.h"
#include "ui/projects/projects.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "support/app.h"
#include "support/home.h"
#include "support/log_capture.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class SessionRestoreTest : public test::AppTest {
protected:
    static ui::TabView* tabs_of(ui::MainWindow* window) { return ui::window_state(window).tab_view.get(); }

    // Untitled documents add nothing to this list, so the tests read an empty list together with
    // one view as a window holding a single untitled document.
    static std::vector<fs::path> open_paths(ui::MainWindow* window) {
        std::vector<fs::path> out;
        for (const auto& document : ui::documents(tabs_of(window))) out.push_back(document.path);
        return out;
    }

    static void place_cursor(TessarinEditorView* view, int line, int column) {
        editor::go_to_line_column(view, line, static_cast<uint32_t>(column));
    }

    // Closes the window the way the user does and waits until it is gone.
    bool close(base::Ref<ui::MainWindow>& window) {
        // The weak reference is taken first because the caller's own reference is dropped below.
        // While that strong reference was held, lock() would keep succeeding and the wait could
        // not end. The caller's variable is empty afterwards.
        base::WeakRef<ui::MainWindow> weak(window.get());
        gtk_window_close(GTK_WINDOW(window.get()));
        window.reset();
        return test::run_until([&] { return !weak.lock(); });
    }

    fs::path file(const std::string& name, std::string_view content = "one\ntwo\nthree\n") {
        fs::path path = home_.work() / name;
        test::write_file(path, content);
        return path;
    }
};

}  // namespace

TEST_F(SessionRestoreTest, ClosingAWindowSavesItsSessionAndTheNextWindowRestoresIt) {
    fs::path a = file("a.txt");
    fs::path b = file("b.txt");
    fs::path folder = home_.work() / "folder";
    fs::create_directories(folder);
    auto window = open();
    ui::TabView* tabs = tabs_of(window);
    ui::open_path(window, a);
    // Fetched before b is opened, since opening b makes another view current.
    TessarinEditorView* va = ui::current_view(tabs);
    place_cursor(va, 2, 3);
    ui::open_path(window, b);
    ui::new_document(window);
    // The untitled document opened last is current at this point. Going back to b is what makes b
    // the active entry in the saved session.
    ui::focus_tab_for_path(tabs, b);
    ui::set_sidebar_root(ui::window_state(window).sidebar, folder);
    ASSERT_TRUE(close(window));

    const std::string text = test::read_file(*config::default_session_path());
    // The raw text is searched because the key has to be written out as null, a detail the parsed
    // session would not show.
    EXPECT_NE(text.find("\"split_state\": null"), std::string::npos) << text;
    auto session = config::read_session(*config::default_session_path());
    // Three tabs were filled but two entries are expected: the untitled document has no path to
    // come back to.
    ASSERT_EQ(session.files.size(), 2u);
    // Lines and columns count from 1. File a keeps the 2, 3 set above, and b, whose cursor was not
    // moved, is stored as 1, 1.
    EXPECT_EQ(session.files[0], (config::SessionFile{a, 2, 3, 0, false}));
    EXPECT_EQ(session.files[1], (config::SessionFile{b, 1, 1, 0, true}));
    EXPECT_EQ(session.current_directory, folder);
    EXPECT_FALSE(session.project);

    for (int n = 0; n < 2; ++n) {  // the second window of a run restores it too
        auto next = open();
        EXPECT_EQ(open_paths(next), (std::vector<fs::path>{a, b})) << n;
        EXPECT_EQ(ui::current_path(tabs_of(next)), b) << n;
        TessarinEditorView* restored = ui::find_open_view(tabs_of(next), a);
        ASSERT_TRUE(restored);
        // File a comes back as a background tab, so this shows that the cursor is restored for a
        // document that is not the current one too.
        EXPECT_EQ(editor::cursor_line_column(restored), (std::pair<uint32_t, uint32_t>{2, 3}));
        EXPECT_EQ(ui::root_folder(ui::window_state(next).sidebar), folder);
    }
}

TEST_F(SessionRestoreTest, SessionRestoreOffOpensOneUntitledDocument) {
    fs::path a = file("a.txt");
    config::Session session;
    // The stored file exists and is marked active, so nothing but the setting can explain a window
    // without it.
    session.files.push_back({a, 1, 1, 0, true});
    ASSERT_TRUE(config::write_session(session, *config::default_session_path()));
    test::write_file(home_.config_dir() / "settings.toml", "session_restore = false\n");
    auto window = open();
    EXPECT_TRUE(open_paths(window).empty());
    EXPECT_EQ(ui::views(tabs_of(window)).size(), 1u);
}

TEST_F(SessionRestoreTest, GoneFilesAreSkippedAndTheLastOpenedStaysCurrent) {
    fs::path a = file("a.txt");
    fs::path c = file("c.txt");
    fs::path folder = home_.work() / "dir";
    fs::create_directories(folder);
    config::Session session;
    // Line and column 0 lie below the first valid position, which is 1, 1. The entry must still
    // open its file.
    session.files.push_back({a, 0, 0, 0, false});
    // The one entry marked active is the deleted file, so the current tab cannot come from the
    // stored mark and falls to c, the last file opened.
    session.files.push_back({home_.work() / "deleted.txt", 3, 1, 0, true});
    // This path exists but is a folder, so a check for mere existence would not be enough to skip
    // it.
    session.files.push_back({folder, 1, 1, 0, false});
    session.files.push_back({c, 9, 0, 0, false});
    ASSERT_TRUE(config::write_session(session, *config::default_session_path()));

    auto window = open();
    EXPECT_EQ(open_paths(window), (std::vector<fs::path>{a, c}));
    EXPECT_EQ(ui::current_path(tabs_of(window)), c);
    // Line clamped to the last, the column raised to 1.
    EXPECT_EQ(editor::cursor_line_column(ui::current_view(tabs_of(window))).second, 1u);
}

TEST_F(SessionRestoreTest, NothingLeftToOpenGivesOneUntitledDocument) {
    // The third case names this existing file, so its empty window comes from the null scroll
    // position and not from a missing file. The path is pasted into the JSON unescaped.
    fs::path present = file("present.txt");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"only gone files", R"({"files": [{"path": "/nonexistent/x", "cursor_line": 1, "cursor_column": 1,
            "scroll_position": 0, "active": true}]})"},
        {"no files key", R"({"current_directory": null})"},
        {"null scroll position", R"({"files": [{"path": ")" + present.string() +
                                     R"(", "cursor_line": 1, "cursor_column": 1, "scroll_position": null,
            "active": true}]})"},
    };
    for (const auto& c : cases) {
        // Written as raw text because a Session object passed through write_session could not
        // express a missing key or a null number.
        test::write_file(*config::default_session_path(), c.text);
        auto window = open();
        EXPECT_TRUE(open_paths(window).empty()) << c.name;
        EXPECT_EQ(ui::views(tabs_of(window)).size(), 1u) << c.name;
        // Destroying the window skips the close request that gtk_window_close would send. The next
        // round overwrites the session file before it opens a window of its own.
        gtk_window_destroy(GTK_WINDOW(window.get()));
    }
}

TEST_F(SessionRestoreTest, OneEntryPerFileAndNoneActiveWhileTheCurrentDocumentIsUntitled) {
    fs::path a = file("a.txt");
    auto window = open();
    ui::TabView* tabs = tabs_of(window);
    ui::open_path(window, a);
    // A second tab of the same file, as the other pane of a split may hold.
    TessarinEditorView* twin = editor::new_editor_view(ui::view_settings(tabs));
    // Two views now share the path a. The session must fold them into one entry, or the next
    // window would be told to open the file twice.
    ui::add_view(tabs, "a.txt", twin, a);
    ui::new_document(window);

    // The session is taken straight from the window, with no file in between. The untitled
    // document is current, so a must not be marked active in its place.
    config::Session session = ui::window_session(window);
    ASSERT_EQ(session.files.size(), 1u);
    EXPECT_EQ(session.files[0].path, a);
    EXPECT_FALSE(session.files[0].active);
    EXPECT_FALSE(session.split_state);
}

TEST_F(SessionRestoreTest, WithAProjectOpenTheDefaultSessionKeepsItsFilesAndNamesTheProject) {
    fs::path a = file("a.txt");
    fs::path p = file("p.txt");
    config::Session earlier;
    earlier.files.push_back({a, 1, 1, 0, true});
    // The window opened below restores a from this session, which is how a comes to be open before
    // the project is set.
    ASSERT_TRUE(config::write_session(earlier, *config::default_session_path()));

    auto window = open();
    config::Project project;
    project.name = "Demo";
    // Nothing is written at this path. That does not hinder saving, and it is what makes the
    // project unreadable for the window opened at the end.
    project.path = home_.work() / "demo.tessarin-project";
    ui::set_project(window, project);
    ui::open_path(window, p);
    ASSERT_TRUE(close(window));

    auto defaults = config::read_session(*config::default_session_path());
    // File p was opened under the project, so the default session still lists a alone and gains
    // just the project's path.
    ASSERT_EQ(defaults.files.size(), 1u);
    EXPECT_EQ(defaults.files[0].path, a);
    EXPECT_EQ(defaults.project, project.path);
    auto own = config::read_session(*config::project_session_path("Demo", project.path));
    // The project's own session holds what the window had open at closing: the restored a, then p.
    ASSERT_EQ(own.files.size(), 2u);
    EXPECT_EQ(own.files[1].path, p);
    EXPECT_FALSE(own.project);

    // A project file that cannot be read is passed over: the default
    // session's documents come back.
    auto next = open();
    EXPECT_EQ(open_paths(next), (std::vector<fs::path>{a}));
    EXPECT_FALSE(ui::window_project(next));
}

TEST_F(SessionRestoreTest, AFailedWriteIsLoggedOnly) {
    test::LogCapture logs;
    // A folder now stands where the session file belongs, so writing a file to that path has to
    // fail.
    fs::create_directories(*config::default_session_path());
    auto window = open();
    ui::save_session(window);
    auto errors = logs.at_least(spdlog::level::err, "tessarin::ui::main_window");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].message.starts_with("Failed to save session: ")) << errors[0].message;
}

TEST_F(SessionRestoreTest, AFileNamedWithBytesThatAreNotUtf8CostsTheSessionOnlyItsOwnEntry) {
    fs::path a = file("a.txt");
    // The byte 0xFF cannot occur in valid UTF-8, though a Linux file name may contain it. The
    // escape ends at the dot, which is not a hexadecimal digit.
    fs::path bad = file("b\xff.txt");
    fs::path c = file("c.txt");
    test::LogCapture logs;
    auto window = open();
    for (const auto& path : {a, bad, c}) ui::open_path(window, path);
    // The window itself opens all three files. The odd name matters later, when the paths are
    // written out as text.
    ASSERT_EQ(open_paths(window), (std::vector<fs::path>{a, bad, c}));
    ASSERT_TRUE(close(window));
    // The recent files list is written by a worker.
    ASSERT_TRUE(test::run_until_quiet());

    EXPECT_TRUE(logs.at_least(spdlog::level::err).empty());
    // The log shows the replacement character U+FFFD where the name has the invalid byte, so the
    // message itself stays valid UTF-8.
    const std::string named = (home_.work() / "b\uFFFD.txt").string();
    EXPECT_EQ(logs.messages(spdlog::level::warn, "tessarin::config::session"),
              std::vector<std::string>{"The session leaves out " + named + ": its path is not valid UTF-8"});
    EXPECT_EQ(logs.messages(spdlog::level::warn, "tessarin::config::recent_files"),
              std::vector<std::string>{"Recent files leave out " + named + ": its path is not valid UTF-8"});
    EXPECT_TRUE(logs.messages(spdlog::level::warn, "tessarin::ui::documents::opening").empty());
    // The latest file comes first: a, the badly named file and c were opened in that order, which
    // leaves c, a.
    EXPECT_EQ(config::load_recent_files().files, (std::vector<fs::path>{c, a}));

    auto next = open();
    EXPECT_EQ(open_paths(next), (std::vector<fs::path>{a, c}));
}
