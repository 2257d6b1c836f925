/*
 * Runs a real window against throwaway Git repositories and checks that the sidebar rows and the
 * status bar label come to show what Git reports. A refresh finishes later on the main loop, so
 * the tests note the started count, trigger a refresh, then run the loop until a newer one has
 * been applied. That order matters, because a count read after the trigger could already include
 * the awaited refresh. The last two tests look at the scheduling itself: requests that merge into
 * one, and results that arrive after a newer refresh was started.
 */
#include "ui/git/git_status.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "editor/view/view.h"
#include "support/app.h"
#include "support/git_repo.h"
#include "support/sidebar_rows.h"
#include "ui/window/main_window.h"
#include "ui/documents/saving.h"
#include "ui/git/git_row_marks.h"
#include "ui/window/sidebar.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class WindowGitStatus : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a window that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
        sidebar_ = ui::window_state(window_).sidebar.get();
        gtk_window_set_default_size(GTK_WINDOW(window_.get()), 900, 700);
        // 5 ms in place of the default 300 keeps each wait short while still going through the
        // delayed path.
        ui::set_git_refresh_delay(window_, 5);
    }

    GtkLabel* label() { return ui::git_label(ui::window_state(window_).status_bar.get()); }
    std::string label_text() { return gtk_label_get_text(label()); }
    // GTK returns null for a widget without a tooltip, and a std::string must not be built from
    // null.
    std::string tooltip() {
        const char* text = gtk_widget_get_tooltip_text(GTK_WIDGET(label()));
        return text ? text : "";
    }
    bool label_visible() { return gtk_widget_get_visible(GTK_WIDGET(label())); }

    std::map<fs::path, test::ShownRow> rows() { return test::shown_rows(sidebar_); }

    // Whether a refresh started after `started` was counted, none is
    // pending, and the newest one is applied.
    bool refreshed_since(std::uint64_t started) {
        // All three conditions are needed: with started at 4, a count of 5 shows a new refresh
        // began, but its result is on screen only once the newest is applied and no further one is
        // queued.
        auto counts = ui::git_refresh_counts(window_);
        return !ui::git_refresh_pending(window_) && counts.started > started && counts.newest_applied;
    }

    void wait_for_refresh() {
        const auto started = ui::git_refresh_counts(window_).started;
        ui::schedule_git_refresh(window_);
        ASSERT_TRUE(test::run_until([&] { return refreshed_since(started); }));
    }

    // Makes `root` the sidebar's folder and waits for its rows and its
    // Git status.
    void show_root(const fs::path& root) {
        const auto started = ui::git_refresh_counts(window_).started;
        ui::set_sidebar_root(sidebar_, root);
        // More than one row means the root and at least one entry, so the folder shown must not be
        // empty or this wait fails.
        ASSERT_TRUE(test::run_until(
            [&] { return refreshed_since(started) && rows().count(root) && rows().size() > 1; }));
    }

    // Expands a folder's row and waits for its entries on screen.
    void expand(const fs::path& folder) {
        // The row count is the only sign that the entries arrived, so the folder must be closed,
        // already listed and not empty.
        const auto before = rows().size();
        GListModel* model = G_LIST_MODEL(gtk_list_view_get_model(ui::sidebar_list_view(sidebar_)));
        for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
            // Both getters hand over a reference of their own, which adopt_ref takes without
            // adding another.
            auto row = base::adopt_ref(GTK_TREE_LIST_ROW(g_list_model_get_item(model, i)));
            auto item = base::adopt_ref(static_cast<GObject*>(gtk_tree_list_row_get_item(row)));
            if (ui::file_node_path(TESSARIN_FILE_NODE(item.get())) == folder)
                g_signal_emit_by_name(ui::sidebar_list_view(sidebar_), "activate", i);
        }
        ASSERT_TRUE(test::run_until([&] { return rows().size() > before; }));
    }

    TessarinSidebar* sidebar_ = nullptr;
};

}  // namespace

TEST_F(WindowGitStatus, ACheckoutShowsItsColoursAndBranch) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write(".gitignore", "build/\n");
    repo.write("src/deep/a.c", "a\n");
    repo.write("src/b.c", "b\n");
    repo.commit_all();
    // Changes made after the commit give three states at once: a modified tracked file, an ignored
    // folder and an untracked one.
    repo.write("src/deep/a.c", "changed\n");
    repo.write("build/out.o", "o\n");
    repo.write("fresh/new.txt", "n\n");

    show_root(repo.folder());
    // Parents come first, since the row for deep is in the list only once src is open.
    expand(repo.folder() / "src");
    expand(repo.folder() / "src" / "deep");
    expand(repo.folder() / "fresh");
    auto shown = rows();
    // The changed file and every folder up to the top; the top itself bare.
    for (const fs::path& path :
         {repo.folder() / "src", repo.folder() / "src" / "deep", repo.folder() / "src" / "deep" / "a.c"}) {
        EXPECT_EQ(shown[path].letter, "M") << path;
        EXPECT_EQ(shown[path].classes, std::vector<std::string>{"git-modified"}) << path;
    }
    EXPECT_EQ(shown[repo.folder()].letter, "");
    EXPECT_TRUE(shown[repo.folder()].classes.empty());
    EXPECT_TRUE(shown[repo.folder() / "src" / "b.c"].classes.empty());
    // An ignored folder gets a style class but no letter, and unlike a modification it leaves the
    // top folder's row bare.
    EXPECT_EQ(shown[repo.folder() / "build"].classes, std::vector<std::string>{"git-ignored"});
    EXPECT_EQ(shown[repo.folder() / "build"].letter, "");
    EXPECT_EQ(shown[repo.folder() / "fresh" / "new.txt"].letter, "U");

    EXPECT_EQ(label_text(), "Git: main");
    EXPECT_EQ(tooltip(), "Git checkout: " + repo.folder().string());
    EXPECT_TRUE(label_visible());

    // A folder outside any checkout: no colours, no branch.
    const fs::path plain = home_.work() / "plain";
    test::write_file(plain / "x.txt", "x\n");
    show_root(plain);
    // rows() returns a new map by value, which the range-for keeps alive until the loop ends.
    for (const auto& [path, row] : rows()) {
        EXPECT_EQ(row.letter, "") << path;
        EXPECT_TRUE(row.classes.empty()) << path;
    }
    EXPECT_EQ(label_text(), "");
    EXPECT_EQ(tooltip(), "");
    EXPECT_FALSE(label_visible());
}

TEST_F(WindowGitStatus, AnEditSavedShowsAfterRefreshAndADetachedHeadShowsItsCommit) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write("src/a.txt", "a\n");
    repo.commit_all();
    show_root(repo.folder());
    expand(repo.folder() / "src");
    EXPECT_EQ(rows()[repo.folder() / "src" / "a.txt"].letter, "");

    TessarinEditorView* view = open_file(repo.folder() / "src" / "a.txt", "a\n");
    test::type_at_end(view, "more\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, repo.folder() / "src" / "a.txt"));
    // Read before the click, so that the refresh the button starts counts as newer.
    const auto started = ui::git_refresh_counts(window_).started;
    g_signal_emit_by_name(ui::sidebar_refresh_button(sidebar_), "clicked");
    ASSERT_TRUE(test::run_until([&] { return refreshed_since(started) && rows().size() > 1; }));
    // Expanding again relies on the button having left src closed; were it still open, no rows
    // would be added and the wait in expand would fail.
    expand(repo.folder() / "src");
    EXPECT_EQ(rows()[repo.folder() / "src" / "a.txt"].letter, "M");
    EXPECT_EQ(rows()[repo.folder() / "src"].letter, "M");

    // The stash puts a.txt back to its committed text, and detaching leaves HEAD on a commit
    // without a branch, so the label falls back to the short hash in parentheses.
    repo.git({"stash", "-q"});
    repo.git({"checkout", "-q", "--detach"});
    wait_for_refresh();
    EXPECT_EQ(label_text(), "Git: (" + repo.short_head() + ")");
}

TEST_F(WindowGitStatus, TheBranchIsTheCurrentDocumentsCheckout) {
    test::GitRepo sidebar_repo(home_.work() / "one");
    sidebar_repo.write("file.txt", "1\n");
    sidebar_repo.commit_all();
    sidebar_repo.write("file.txt", "2\n");
    test::GitRepo document_repo(home_.work() / "two");
    document_repo.write("doc.txt", "d\n");
    document_repo.commit_all();
    // A branch name other than main lets the label tell which of the two repositories it
    // describes.
    document_repo.git({"checkout", "-q", "-b", "feature"});

    show_root(sidebar_repo.folder());
    EXPECT_EQ(label_text(), "Git: main");
    open_file(document_repo.folder() / "doc.txt", "d\n");
    wait_for_refresh();
    EXPECT_EQ(label_text(), "Git: feature");
    EXPECT_EQ(tooltip(), "Git checkout: " + document_repo.folder().string());
    // The label follows the document while the row colours still come from the sidebar's own
    // checkout.
    EXPECT_EQ(rows()[sidebar_repo.folder() / "file.txt"].letter, "M");
}

TEST_F(WindowGitStatus, ARootOpenedThroughALinkGetsItsColours) {
    test::GitRepo repo(home_.work() / "repo");
    repo.write("a.txt", "a\n");
    repo.commit_all();
    repo.write("a.txt", "b\n");
    const fs::path link = home_.work() / "link";
    fs::create_directory_symlink(repo.folder(), link);
    show_root(link);
    // Git reports the resolved folder while the rows are keyed by the link's path, so the letter
    // appears only if the two are matched up.
    EXPECT_EQ(rows()[link / "a.txt"].letter, "M");
}

TEST_F(WindowGitStatus, RequestsCloseTogetherGiveOneRefresh) {
    EXPECT_EQ(ui::GIT_REFRESH_DELAY_MS, 300u);
    // A second window is needed to see the default, because SetUp already shortened the delay of
    // the first.
    auto other = open();
    EXPECT_EQ(ui::git_refresh_delay(other), ui::GIT_REFRESH_DELAY_MS);

    ui::set_git_refresh_delay(window_, 50);
    // Drops a request left over from opening the window, which would otherwise add to the count
    // below.
    ui::cancel_git_refresh(window_);
    const auto before = ui::git_refresh_counts(window_).started;
    ui::schedule_git_refresh(window_);
    ui::schedule_git_refresh(window_);
    EXPECT_TRUE(ui::git_refresh_pending(window_));
    // Scheduling alone does not raise the count; it goes up when the delay runs out, once for both
    // requests.
    EXPECT_EQ(ui::git_refresh_counts(window_).started, before);
    ASSERT_TRUE(test::run_until([&] { return !ui::git_refresh_pending(window_); }));
    EXPECT_EQ(ui::git_refresh_counts(window_).started, before + 1);
}

TEST_F(WindowGitStatus, OnlyTheNewestRefreshStartedIsApplied) {
    // A stand-in git whose status of the folder "slow" waits for a file.
    test::install_fake_git(
        home_.work() / "bin",
        "#!/bin/sh\n"
        "case \"$*\" in\n"
        "  *show-toplevel*) pwd ;;\n"
        "  *status*) case \"$PWD\" in */slow) while [ ! -e release ]; do sleep 0.02; done ;; "
        "esac; printf ' M file.txt\\0' ;;\n"
        "  *symbolic-ref*) basename \"$PWD\" ;;\n"
        "  *) exit 1 ;;\n"
        "esac\n");
    // The script answers the branch query with the name of the folder it runs in, so the label
    // shows which refresh was applied.
    const fs::path slow = home_.work() / "slow";
    const fs::path fast = home_.work() / "fast";
    fs::create_directories(slow);
    fs::create_directories(fast);
    // Nothing of the window's own starts meanwhile.
    ui::set_git_refresh_delay(window_, 3600000);
    // The hour-long delay holds back later requests, and the cancel removes one already queued
    // under the short delay.
    ui::cancel_git_refresh(window_);
    const auto before = ui::git_refresh_counts(window_);

    // The slow folder must go first: its status call blocks, so the refresh for fast is both the
    // newer one and the first to finish.
    ui::refresh_git_status(window_, slow, std::nullopt);
    ui::refresh_git_status(window_, fast, std::nullopt);
    ASSERT_TRUE(
        test::run_until([&] { return ui::git_refresh_counts(window_).applied == before.applied + 1; }));
    EXPECT_EQ(label_text(), "Git: fast");
    test::write_file(slow / "release", "");
    // Waiting on finished rather than applied shows that the slow result did come back: finished
    // rises by two, applied by only one.
    ASSERT_TRUE(
        test::run_until([&] { return ui::git_refresh_counts(window_).finished == before.finished + 2; }));
    EXPECT_EQ(ui::git_refresh_counts(window_).applied, before.applied + 1);
    EXPECT_EQ(label_text(), "Git: fast");
    // The state is a pointer that may be null, so it is asserted before being dereferenced.
    ASSERT_TRUE(ui::sidebar_git_state(sidebar_));
    EXPECT_EQ(ui::sidebar_git_state(sidebar_)->top, fast);
}
