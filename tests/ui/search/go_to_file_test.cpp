#include "ui/search/go_to_file.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/project.h"
#include "support/app.h"
#include "support/git_repo.h"
#include "support/home.h"
#include "ui/window/actions.h"
#include "ui/projects/projects.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

class GoToFileTest : public test::WindowTest {
protected:
    void SetUp() override {
        test::WindowTest::SetUp();
        test::isolate_git_configuration();
    }
    static std::string status(const ui::GoToFileState& state) {
        return gtk_label_get_text(state.picker->status.get());
    }
    // Sets the entry's text and tells of it now, as the entry does after its
    // delay, then waits for its rows to be shown.
    static void query(ui::GoToFileState& state, const std::string& text) {
        gtk_editable_set_text(GTK_EDITABLE(state.picker->entry.get()), text.c_str());
        g_signal_emit_by_name(state.picker->entry.get(), "search-changed");
        settle(state);
    }
    // Until no ranking runs or waits: the rows asked for last are shown.
    static void settle(const ui::GoToFileState& state) {
        ASSERT_TRUE(test::run_until([&] { return !state.ranking && !state.queued_query; }));
    }
    static void take_listing(ui::GoToFileState& state, Paths paths) {
        ui::take_file_listing(state, listing_of(std::move(paths)));
        settle(state);
    }
    // Name and folder labels of each row, as "folder|name".
    static Paths shown(const ui::GoToFileState& state) {
        Paths out;
        for (size_t i = 0;; ++i) {
            GtkWidget* box = ui::picker_row(state.picker, i);
            if (!box) break;
            GtkWidget* name = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
            GtkWidget* folder = gtk_widget_get_next_sibling(name);
            out.push_back(std::string(gtk_label_get_text(GTK_LABEL(folder))) + "|" +
                          gtk_label_get_text(GTK_LABEL(name)));
        }
        return out;
    }
    static void write(const fs::path& path, std::string_view content = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }
    static git::FileListing listing_of(Paths paths) {
        git::FileListing listing;
        listing.paths = std::move(paths);
        return listing;
    }
    std::shared_ptr<ui::GoToFileState> open_listed() {
        auto state = ui::show_go_to_file(window_.get());
        EXPECT_TRUE(test::run_until([&] { return state->listed && state->recent_read; }));
        return state;
    }
};

TEST_F(GoToFileTest, ACheckoutOffersRecentFilesThenItsFilesAndEnterOpensTheBestMatch) {
    ASSERT_TRUE(ui::action_enabled(window_.get(), G_APPLICATION(gtk_app()), "win.go-to-file"));
    test::GitRepo repo(home_.work() / "repo");
    repo.write(".gitignore", "build/\n");
    repo.write("src/ui/main_window.rs", "w");
    repo.write("build/main.o", "ignored");
    repo.commit_all();
    open_file(repo.folder() / "src/main.rs", "fn main() {}\n");
    // The current document's folder is the one offered.
    open_file(repo.folder() / "README.md", "# Read me\n");
    // The recent files list is written by a worker.
    ASSERT_TRUE(test::run_until_quiet());

    auto state = ui::show_go_to_file(window_.get());
    auto picker_window = state->picker->window.lock();
    EXPECT_STREQ(gtk_window_get_title(picker_window.get()), "Go to File");
    EXPECT_EQ(status(*state), "Listing files\u2026");
    // The recent files are read on a worker: none before the loop turns.
    EXPECT_FALSE(state->recent_read);
    EXPECT_TRUE(state->recent.empty());
    // Before the listing a typed query shows nothing yet.
    query(*state, "mr");
    EXPECT_TRUE(shown(*state).empty());
    EXPECT_EQ(status(*state), "Listing files\u2026");
    query(*state, "");
    EXPECT_TRUE(shown(*state).empty());
    // When they arrive, every recent file inside the folder, the current
    // document last, leads the rows at once, with or without the listing.
    ASSERT_TRUE(test::run_until([&] { return state->recent_read; }));
    EXPECT_EQ(state->recent, (std::vector<fs::path>{"src/main.rs", "README.md"}));
    Paths first = shown(*state);
    first.resize(std::min<size_t>(first.size(), 2));
    EXPECT_EQ(first, (Paths{"src|main.rs", "|README.md"}));

    ASSERT_TRUE(test::run_until([&] { return state->listed; }));
    EXPECT_EQ(shown(*state), (Paths{"src|main.rs", "|README.md", "|.gitignore", "src/ui|main_window.rs"}));
    EXPECT_EQ(status(*state), "4 files");

    query(*state, "mr");
    EXPECT_EQ(shown(*state), (Paths{"src|main.rs", "src/ui|main_window.rs"}));
    EXPECT_EQ(status(*state), "2 matches");
    query(*state, "ui/pick");
    EXPECT_EQ(status(*state), "No file matches");

    query(*state, "MAIN");
    g_signal_emit_by_name(state->picker->entry.get(), "activate");
    EXPECT_EQ(ui::current_path(tabs_), repo.folder() / "src/main.rs");
    EXPECT_TRUE(test::run_until(
        [&] { return !picker_window || !gtk_widget_get_visible(GTK_WIDGET(picker_window.get())); }));
}

TEST_F(GoToFileTest, StatusTextsAndTheEmptyQueryRows) {
    const fs::path folder = home_.work() / "plain";
    write(folder / "only.txt");
    open_file(folder / "gone.txt", "x");
    open_file(folder / "kept.txt", "x");
    ASSERT_TRUE(test::run_until_quiet());
    auto state = open_listed();
    // gone.txt is recent but no longer listed once the listing says so.
    ui::take_file_listing(*state, listing_of({"a.txt", "kept.txt", "z.txt"}));
    EXPECT_EQ(shown(*state), (Paths{"|kept.txt", "|a.txt", "|z.txt"}));
    EXPECT_EQ(status(*state), "3 files");

    struct Case {
        Paths listing;
        std::string query;
        std::string status;
        size_t rows;
    };
    Paths many;
    for (int i = 0; i < 250; ++i) many.push_back("f" + std::to_string(1000 + i));
    const Case cases[] = {
        {{}, "", "No files here", 0},
        {{}, "x", "No files here", 0},
        {{"a.txt"}, "", "1 file", 1},
        {{"a.txt"}, "zz", "No file matches", 0},
        {{"a.txt", "b.txt"}, "a", "1 match", 1},
        {{"a.txt", "ab.txt"}, "a", "2 matches", 2},
        {many, "f", "The best 200 matches", 200},
        // Only "/" and blanks: every file with 0, the first 200 in byte order.
        {many, " / ", "The best 200 matches", 200},
        {many, "", "250 files", 200},
    };
    for (const Case& c : cases) {
        query(*state, c.query);
        take_listing(*state, c.listing);
        EXPECT_EQ(status(*state), c.status) << c.query;
        EXPECT_EQ(state->picker->shown, c.rows) << c.query;
    }
    query(*state, "/");
    EXPECT_EQ(shown(*state).front(), "|f1000");
    EXPECT_EQ(shown(*state).back(), "|f1199");
}

TEST_F(GoToFileTest, KeysTypedWhileARankingRunsShowTheRowsOfTheLastQuery) {
    auto state = open_listed();
    Paths many;
    for (int i = 0; i < 250; ++i) many.push_back("f" + std::to_string(1000 + i));
    take_listing(*state, many);
    struct Case {
        std::vector<std::string> typed;
        std::string status;
        Paths first;
    };
    // Each series is asked for without waiting, as keys come faster than
    // rankings: only the last query's rows may be shown.
    const Case cases[] = {
        {{"f", "f1", "f12", "f124"}, "16 matches", {"|f1240"}},
        {{"f12", "zz"}, "No file matches", {}},
        // Emptied while its ranking still runs: the ranking's rows are dropped.
        {{"f124", ""}, "250 files", {"|f1000"}},
        {{"f124", "", "f1249"}, "1 match", {"|f1249"}},
    };
    for (const Case& c : cases) {
        for (const std::string& typed : c.typed) {
            gtk_editable_set_text(GTK_EDITABLE(state->picker->entry.get()), typed.c_str());
            ui::show_go_to_file_results(*state, typed);
        }
        settle(*state);
        // What a late "search-changed" of the entry would show is the same.
        EXPECT_EQ(status(*state), c.status) << c.typed.back();
        Paths first = shown(*state);
        first.resize(std::min(first.size(), c.first.size()));
        EXPECT_EQ(first, c.first) << c.typed.back();
    }
}

TEST_F(GoToFileTest, EnterWhileTheNewQueryIsRankedOpensItsBestMatch) {
    const fs::path folder = home_.work() / "plain";
    write(folder / "alpha.txt");
    write(folder / "beta.txt");
    open_file(folder / "here.txt", "x");
    auto state = open_listed();
    query(*state, "alpha");
    ASSERT_EQ(state->rows, (Paths{"alpha.txt"}));
    // Enter comes before the ranking of "beta" is back: the rows shown are
    // still those of "alpha".
    gtk_editable_set_text(GTK_EDITABLE(state->picker->entry.get()), "beta");
    ui::show_go_to_file_results(*state, "beta");
    ASSERT_TRUE(state->ranking);
    g_signal_emit_by_name(state->picker->entry.get(), "activate");
    settle(*state);
    EXPECT_EQ(ui::current_path(tabs_), folder / "beta.txt");
}

// Enter typed right after the last key comes before the entry's delayed
// "search-changed": the rows shown are still those of "alpha", and so
// before the listing came, when no rows are shown.
TEST_F(GoToFileTest, EnterBeforeTheEntryToldOfItsTextOpensTheBestMatchForIt) {
    const fs::path folder = home_.work() / "plain";
    write(folder / "alpha.txt");
    write(folder / "beta.txt");
    open_file(folder / "here.txt", "x");
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "listed" : "before the listing");
        auto state = listed ? open_listed() : ui::show_go_to_file(window_.get());
        if (listed) {
            query(*state, "alpha");
            ASSERT_EQ(state->rows, (Paths{"alpha.txt"}));
        }
        gtk_editable_set_text(GTK_EDITABLE(state->picker->entry.get()), "beta");
        g_signal_emit_by_name(state->picker->entry.get(), "activate");
        EXPECT_TRUE(test::run_until([&] { return ui::current_path(tabs_) != folder / "here.txt"; }));
        EXPECT_EQ(ui::current_path(tabs_), folder / "beta.txt");
        ui::close_current_tab(tabs_);
        ASSERT_EQ(ui::current_path(tabs_), folder / "here.txt");
    }
}

TEST_F(GoToFileTest, ChoosingOpensTheRealFileOrSaysWhyItCannot) {
    const fs::path folder = home_.work() / "plain";
    write(folder / "a\xff.txt", "odd name");
    write(folder / "gone.txt");
    open_file(folder / "here.txt", "x");
    auto state = open_listed();
    query(*state, "a");
    ASSERT_EQ(state->rows, (Paths{"a\ufffd.txt"}));
    ui::choose_file_row(state, 0);
    EXPECT_EQ(ui::current_path(tabs_), folder / "a\xff.txt");

    state = open_listed();
    query(*state, "gone");
    ASSERT_EQ(state->rows, (Paths{"gone.txt"}));
    fs::remove(folder / "gone.txt");
    ui::choose_file_row(state, 0);
    // open_path's own message.
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_NE(test::string_property(alert, "text").find("gone.txt"), std::string::npos);
    // An index past the rows does nothing.
    ui::choose_file_row(state, 5);
}

TEST_F(GoToFileTest, AnOpenProjectOffersItsFolderWithoutWhatItLeavesOut) {
    const fs::path folder = home_.work() / "proj";
    write(folder / "src/a.c");
    write(folder / "vendor/lib.c");
    config::Project project;
    project.name = "proj";
    project.exclude = {"vendor"};
    project.path = folder / "proj.tessarin-project";
    write(project.path, "");
    ui::set_project(window_.get(), project);
    open_file(home_.work() / "elsewhere/x.txt", "x");
    auto state = open_listed();
    EXPECT_EQ(state->folder, folder);
    EXPECT_EQ(test::string_property(state->picker->entry.get(), "placeholder-text"), "File in proj");
    EXPECT_EQ(state->ranker->paths(), (Paths{"proj.tessarin-project", "src/a.c"}));
    // The current document lies outside: no recent rows.
    EXPECT_TRUE(state->recent.empty());
}

TEST_F(GoToFileTest, ClosingBeforeTheListingArrivesDropsIt) {
    std::weak_ptr<ui::GoToFileState> weak;
    {
        auto state = ui::show_go_to_file(window_.get());
        weak = state;
        gtk_window_close(state->picker->window.lock().get());
    }
    EXPECT_TRUE(weak.expired());
    // The listing is stopped: git and the workers end without a word.
    EXPECT_TRUE(test::run_until_quiet());
}

}  // namespace
