/*
 * Shows the blame column beside documents from a real Git repository and checks its lines, texts,
 * width, tooltips and clicks. The fixture builds the commits and keeps their ids in order, so
 * expected columns can be written as lists of ids. Blame runs in the background: the view counts
 * the runs started, finished and applied, and tests wait on those counts through wait_for_blame
 * before reading lines. Positions in the column also need the text to be laid out first. The last
 * test swaps git for a script that hangs, to see that unwanted processes are ended.
 */
#include "ui/git/git_blame.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/git/git_settings.h"
#include "editor/view/document.h"
#include "editor/git/git.h"
#include "editor/git/git_blame.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/git_repo.h"
#include "support/keys.h"
#include "support/text_layout.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/apply_settings.h"
#include "ui/window/window_shell.h"

using namespace tessarin;
namespace fs = std::filesystem;
using editor::BlameCommit;

namespace {

// The id git blame gives to a line that is in no commit yet.
const std::string ZERO(40, '0');

class Blame : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        // Keeps the configuration of whoever runs the tests, such as line-ending conversion or
        // blame options, from changing the results. It comes before the first command on the
        // repository.
        test::isolate_git_configuration();
        // Dates are the reader's local ones; this test reads in UTC.
        g_setenv("TZ", "UTC0", TRUE);
        // Makes the C library read TZ again after the change. A commit made at 23:30 UTC would
        // show the next day's date in a zone east of it.
        tzset();
        repo_ = std::make_unique<test::GitRepo>(home_.work() / "repo");
    }

    void commit_as(const std::string& author, const std::string& date, const std::string& message) {
        // Stages whatever changed in the work tree, so callers write their files first.
        repo_->git({"add", "-A"});
        repo_->git(
            {"commit", "-q", "-m", message, "--author=" + author + " <x@example.org>", "--date=" + date});
        // rev-parse ends its output with a newline; the first 40 characters are the id alone.
        // ids_[0] is the oldest commit.
        ids_.push_back(repo_->git({"rev-parse", "HEAD"}).substr(0, 40));
    }

    // f.txt from three commits by two authors: lines 0-1 and 3-4 from the
    // first, line 2 from the second, lines 5-6 from the third.
    TessarinEditorView* open_history() {
        repo_->write("f.txt", "l1\nl2\nl3\nl4\nl5\n");
        commit_as("Ann Author", "2020-01-02T10:00:00+0000", "Start the file");
        repo_->write("f.txt", "l1\nl2\nL3\nl4\nl5\n");
        commit_as("Bo", "2021-05-06T23:30:00+0000", "Shout <line> & three");
        repo_->write("f.txt", "l1\nl2\nL3\nl4\nl5\nl6\nl7\n");
        commit_as("Ann Author", "2022-03-04T10:00:00+0000", "Two more");
        // The text is the same as in the last commit, so no line starts out uncommitted.
        return open_file(repo_->folder() / "f.txt", "l1\nl2\nL3\nl4\nl5\nl6\nl7\n");
    }

    void activate_blame() {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "git-blame", nullptr);
    }
    bool action_state() {
        GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(window_.get()), "git-blame");
        // An action without a state counts as off. The state comes as a reference of our own and
        // is released below.
        const bool on = state && g_variant_get_boolean(state);
        if (state) g_variant_unref(state);
        return on;
    }

    static TessarinGitBlameRenderer* renderer(TessarinEditorView* view) {
        // The strong reference from lock() ends with this statement. The pointer returned is good
        // only as long as the view keeps its renderer, and is null if there is none.
        return editor::blame_state(view).renderer.lock().get();
    }
    static bool shown(TessarinEditorView* view) { return editor::blame_shown(view); }
    static std::vector<BlameCommit> lines(TessarinEditorView* view) {
        return editor::blame_lines(renderer(view));
    }
    static std::vector<std::string> line_ids(TessarinEditorView* view) {
        std::vector<std::string> ids;
        for (const auto& line : lines(view)) ids.push_back(line.id);
        return ids;
    }
    // Reads the width asked for, not the one allotted, so it can be checked without waiting for a
    // layout.
    static int width_request(TessarinEditorView* view) {
        int width = 0;
        gtk_widget_get_size_request(GTK_WIDGET(renderer(view)), &width, nullptr);
        return width;
    }
    // Also true before the first blame, when both counts are 0. That is why wait_for_blame asks
    // for a least number started as well.
    static bool settled(TessarinEditorView* view) {
        const auto& blame = editor::blame_state(view);
        return blame.finished == blame.started;
    }
    // Waits until the blames started so far came back.
    void wait_for_blame(TessarinEditorView* view, std::uint64_t at_least = 1) {
        // at_least counts from the opening of the view, not from this call. To wait for a further
        // blame, pass the earlier count plus one.
        ASSERT_TRUE(
            test::run_until([&] { return editor::blame_state(view).started >= at_least && settled(view); }));
    }

    // The height of the middle of `line` in the column's coordinates.
    static double line_y(TessarinEditorView* view, int line) {
        GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(view).text_view);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(gtk_text_view_get_buffer(text), &iter, line);
        int y = 0;
        int height = 0;
        // The range is in buffer coordinates and right only once the line has been laid out. For a
        // line at 40 that is 20 high, the middle is 50.
        gtk_text_view_get_line_yrange(text, &iter, &y, &height);
        int window_x = 0;
        int window_y = 0;
        // Takes scrolling into account; the result is relative to the text widget.
        gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, 0, y + height / 2, &window_x,
                                              &window_y);
        const graphene_point_t point = GRAPHENE_POINT_INIT(0.f, float(window_y));
        graphene_point_t out;
        // The column is a different widget from the text, so the point is moved into its
        // coordinates, which the tooltip, press and click helpers expect.
        EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(text), GTK_WIDGET(renderer(view)), &point, &out));
        return out.y;
    }

    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar.get()));
    }
    std::size_t tab_count() { return ui::views(tabs_).size(); }

    std::unique_ptr<test::GitRepo> repo_;
    std::vector<std::string> ids_;
};

}  // namespace

TEST_F(Blame, ShowsRunsWithTooltipsAndOpensAClickedCommit) {
    TessarinEditorView* view = open_history();
    ASSERT_TRUE(view && renderer(view));
    EXPECT_FALSE(shown(view));
    activate_blame();
    EXPECT_TRUE(shown(view));
    EXPECT_TRUE(action_state());
    wait_for_blame(view);
    const std::string &a = ids_[0], &b = ids_[1], &c = ids_[2];
    // The first commit's lines form two runs, since the second commit's line lies between them.
    EXPECT_EQ(line_ids(view), (std::vector<std::string>{a, a, b, a, a, c, c}));

    // Text is drawn on the first line of a run and left out on the rest. Seven lines in the runs a
    // a, b, a a, c c give four texts, the first commit's twice.
    std::vector<std::string> drawn;
    for (std::size_t line = 0; line < lines(view).size(); ++line)
        drawn.push_back(
            editor::draws_blame_text(lines(view), line) ? editor::blame_line_text(lines(view)[line]) : "");
    EXPECT_EQ(drawn, (std::vector<std::string>{a.substr(0, 7) + " Ann Author 2020-01-02", "",
                                               b.substr(0, 7) + " Bo 2021-05-06",
                                               a.substr(0, 7) + " Ann Author 2020-01-02", "",
                                               c.substr(0, 7) + " Ann Author 2022-03-04", ""}));
    // As wide as the widest text, plus the padding on both sides.
    int widest = 0;
    for (const auto& line : lines(view))
        widest = std::max(widest, editor::blame_text_width(renderer(view), line));
    EXPECT_GT(widest, 0);
    EXPECT_EQ(width_request(view), widest + 2 * editor::BLAME_XPAD);

    // Line positions are read from here on, and they are not settled until the column has been
    // painted.
    ASSERT_TRUE(test::wait_for_paint(GTK_WIDGET(renderer(view))));
    // Every line of a run has the tooltip, not only the one with the text;
    // the summary is plain text.
    for (int line : {2, 4}) {
        SCOPED_TRACE(line);
        // A round trip: the height worked out for a line must lead back to that line.
        EXPECT_EQ(editor::line_at_point(renderer(view), line_y(view, line)), line);
    }
    EXPECT_EQ(
        editor::blame_tooltip_at(renderer(view), line_y(view, 2)),
        "Shout <line> & three\n" + b.substr(0, 7) + " Bo 2021-05-06\n" + b + "  (click to see the commit)");
    EXPECT_EQ(
        editor::blame_tooltip_at(renderer(view), line_y(view, 4)),
        "Start the file\n" + a.substr(0, 7) + " Ann Author 2020-01-02\n" + a + "  (click to see the commit)");

    // A click on line 2 opens its commit in a new diff tab.
    const std::size_t tabs_before = tab_count();
    // True means that the line has a commit to open. The commit's text is fetched in the
    // background, so the tab follows later.
    EXPECT_TRUE(editor::press_blame_line(renderer(view), line_y(view, 2)));
    ASSERT_TRUE(test::run_until([&] { return tab_count() == tabs_before + 1; }));
    TessarinEditorView* commit = ui::current_view(window_.get());
    ASSERT_TRUE(commit && commit != view);
    const std::string shown_text = editor::document_text(commit);
    EXPECT_TRUE(shown_text.starts_with("commit " + b)) << shown_text;
    // One line was replaced, which git's summary counts as one removal and one addition, 2 in all.
    EXPECT_NE(shown_text.find(" f.txt | 2 +-"), std::string::npos) << shown_text;
    EXPECT_NE(shown_text.find("\n+L3\n"), std::string::npos) << shown_text;
    EXPECT_EQ(editor::language_id(commit), "diff");
    // Positions count from 1, so this is the very start: the tab opens at the commit's header.
    EXPECT_EQ(editor::cursor_line_column(commit), (std::pair<uint32_t, uint32_t>{1, 1}));
    EXPECT_FALSE(editor::is_modified(commit));
    EXPECT_EQ(ui::title_of(ui::tab_view_of(window_.get()), GTK_WIDGET(commit)), b.substr(0, 7));
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::text_widget(commit))));
    // The diff tab has no blame column of its own shown.
    EXPECT_FALSE(action_state());
}

// The column lies against the divider between the sidebar and the editor:
// a real click on its first pixels is the column's, not the start of a drag
// of that divider, and the divider stays where it was. Its very first pixel
// is the one the divider's handle touches.
TEST_F(Blame, ARealClickOnTheColumnsFirstPixelsReachesIt) {
    TessarinEditorView* view = open_history();
    ASSERT_TRUE(view && renderer(view));
    GtkWidget* sidebar = GTK_WIDGET(ui::sidebar_of(window_.get()));
    // The action flips the sidebar, so it is run only when the sidebar is hidden.
    if (!gtk_widget_get_visible(sidebar))
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "toggle-sidebar", nullptr);
    ASSERT_TRUE(gtk_widget_get_visible(sidebar));
    activate_blame();
    wait_for_blame(view);
    GtkWidget* column = GTK_WIDGET(renderer(view));
    // The shown sidebar and the column narrow the text: its lines are
    // placed again before a point of one is read.
    ASSERT_TRUE(test::wait_for_text_layout(GTK_TEXT_VIEW(editor::view_state(view).text_view)));
    GtkPaned* divider = ui::window_state(window_).main_paned.get();
    // Read after the sidebar is shown, so a later difference could come only from the click.
    const int position = gtk_paned_get_position(divider);
    const std::size_t tabs_before = tab_count();
    // x is 0, the pixel shared with the divider's handle. Unlike press_blame_line, this goes
    // through the choice of which widget gets the click.
    ASSERT_TRUE(test::click_at(column, 0, line_y(view, 2)));
    ASSERT_TRUE(test::run_until([&] { return tab_count() == tabs_before + 1; }));
    EXPECT_TRUE(editor::document_text(ui::current_view(window_.get())).starts_with("commit " + ids_[1]));
    EXPECT_EQ(gtk_paned_get_position(divider), position);
}

TEST_F(Blame, EditedLinesAreNotCommittedYetAndCannotBeClicked) {
    TessarinEditorView* view = open_history();
    ASSERT_TRUE(view);
    // Shortens the pause after typing before blame runs again, so the test does not wait out the
    // normal delay.
    editor::git_state(view).blame_delay_ms = 5;
    activate_blame();
    wait_for_blame(view);
    // Taken after the first blame is done. Waiting for one more than this keeps the old result
    // from passing for the new one.
    const auto started = editor::blame_state(view).started;

    // A new line typed after line 1: blamed again once typing pauses.
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(buffer, &iter, 2);
    gtk_text_buffer_insert(buffer, &iter, "typed\n", -1);
    wait_for_blame(view, started + 1);
    const std::string &a = ids_[0], &b = ids_[1], &c = ids_[2];
    EXPECT_EQ(line_ids(view), (std::vector<std::string>{a, a, ZERO, b, a, a, c, c}));
    EXPECT_EQ(editor::blame_line_text(lines(view)[2]), "Not committed yet");
    // Uncommitted lines are drawn fainter than committed ones, 0.4 against 0.65.
    EXPECT_FLOAT_EQ(editor::blame_text_alpha(lines(view)[2]), 0.4f);
    EXPECT_FLOAT_EQ(editor::blame_text_alpha(lines(view)[3]), 0.65f);

    ASSERT_TRUE(test::wait_for_paint(GTK_WIDGET(renderer(view))));
    EXPECT_EQ(editor::blame_tooltip_at(renderer(view), line_y(view, 2)), "Not committed yet");
    const std::size_t tabs_before = tab_count();
    EXPECT_FALSE(editor::press_blame_line(renderer(view), line_y(view, 2)));
    // Gives a tab opened by mistake time to turn up before the tabs are counted.
    test::run_until_quiet();
    EXPECT_EQ(tab_count(), tabs_before);
}

TEST_F(Blame, UntrackedAndUntitledDocuments) {
    repo_->write("kept.txt", "x\n");
    repo_->commit_all();
    // Created after the commit, so git does not know the file.
    TessarinEditorView* untracked = open_file(repo_->folder() / "new.txt", "not added\n");
    ASSERT_TRUE(untracked);
    activate_blame();
    wait_for_blame(untracked);
    // Blame ran and found nothing. The column stays shown, empty and as narrow as its padding on
    // both sides.
    EXPECT_TRUE(shown(untracked));
    EXPECT_TRUE(lines(untracked).empty());
    EXPECT_EQ(width_request(untracked), 2 * editor::BLAME_XPAD);

    TessarinEditorView* untitled = ui::new_untitled_view(tabs_);
    ASSERT_TRUE(untitled);
    // The new tab is the current one, and the action follows it although the other tab still shows
    // its column.
    EXPECT_FALSE(action_state());
    activate_blame();
    EXPECT_EQ(status(), "Save the document first: blame needs it in a Git checkout");
    EXPECT_FALSE(shown(untitled));
    EXPECT_FALSE(action_state());
    // Without a file there is nothing to ask git about, so the request stops at the status message
    // and no blame is started.
    EXPECT_EQ(editor::blame_state(untitled).started, 0u);
}

TEST_F(Blame, ShowingAgainHidesAndALateResultIsDropped) {
    TessarinEditorView* view = open_history();
    ASSERT_TRUE(view);
    activate_blame();
    wait_for_blame(view);
    ASSERT_FALSE(lines(view).empty());
    // The action flips: the second activation hides the column, drops its lines and returns it to
    // its bare width.
    activate_blame();
    EXPECT_FALSE(shown(view));
    EXPECT_FALSE(action_state());
    EXPECT_TRUE(lines(view).empty());
    EXPECT_EQ(width_request(view), 2 * editor::BLAME_XPAD);

    // Shown and hidden before the blame comes back: it is not applied.
    activate_blame();
    activate_blame();
    const auto applied = editor::blame_state(view).applied;
    // The total is 2, the first blame and the one just abandoned. The second is counted as
    // finished, but the applied count must not move.
    wait_for_blame(view, 2);
    EXPECT_EQ(editor::blame_state(view).applied, applied);
    EXPECT_FALSE(shown(view));
    EXPECT_TRUE(lines(view).empty());
    EXPECT_EQ(width_request(view), 2 * editor::BLAME_XPAD);
}

TEST_F(Blame, TheCommandStateFollowsTheCurrentTab) {
    repo_->write("a.txt", "a\n");
    repo_->write("b.txt", "b\n");
    repo_->commit_all();
    TessarinEditorView* a = open_file(repo_->folder() / "a.txt", "a\n");
    TessarinEditorView* b = open_file(repo_->folder() / "b.txt", "b\n");
    ASSERT_TRUE(a && b);
    // The file opened last is the current tab, so this shows blame for b and leaves a alone.
    activate_blame();
    EXPECT_TRUE(action_state());
    EXPECT_TRUE(shown(b));

    GtkNotebook* notebook = ui::first_notebook(tabs_);
    gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, GTK_WIDGET(a)));
    EXPECT_FALSE(action_state());
    EXPECT_FALSE(shown(a));
    gtk_notebook_set_current_page(notebook, gtk_notebook_page_num(notebook, GTK_WIDGET(b)));
    EXPECT_TRUE(action_state());
    // Each view is the one its own click reaches.
    EXPECT_TRUE(editor::git_state(a).show_commit);
    EXPECT_TRUE(editor::git_state(b).show_commit);
    // Lets the blame started above come back before the test ends.
    wait_for_blame(b);
}

TEST_F(Blame, ACommitGitCannotShowIsReported) {
    repo_->write("a.txt", "a\n");
    repo_->commit_all();
    const std::size_t tabs_before = tab_count();
    // Forty times "e" has the form of a commit id but names no commit here, so git itself fails.
    // The handler is called directly, as no line of a blame could carry this id.
    ui::on_blame_commit_clicked(window_.get(), repo_->folder(), std::string(40, 'e'));
    ASSERT_TRUE(test::run_until([&] { return status() == "Could not show that commit"; }));
    EXPECT_EQ(tab_count(), tabs_before);
}

// Each file's middle line is edited; the other two keep their commit, as
// git gets the text the way the file is stored and a link's target.
TEST_F(Blame, UnchangedLinesKeepTheirCommitInEveryFileForm) {
    repo_->write("crlf.txt", "alpha\r\nbeta\r\ngamma\r\n");
    // The literal is split because a hex escape takes in as many hex digits as follow: "\xe9e"
    // would be read as one number instead of a byte and the letter e.
    repo_->write("latin.txt",
                 "caf\xe9 cr\xe8me br\xfbl\xe9"
                 "e\nbeta\ngamma\n");
    repo_->write("docs/target.txt", "alpha\nbeta\ngamma\n");
    // The target is relative to the folder of the link, not to the current directory.
    fs::create_symlink("docs/target.txt", repo_->folder() / "link.txt");
    commit_as("Ann", "2020-01-02T10:00:00+0000", "Forms");
    const std::string& id = ids_[0];

    const struct {
        const char* file;
        std::string content;
    } cases[] = {
        {"crlf.txt", "alpha\r\nbeta\r\ngamma\r\n"},
        {"latin.txt",
         "caf\xe9 cr\xe8me br\xfbl\xe9"
         "e\nbeta\ngamma\n"},
        {"link.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = repo_->folder() / c.file;
        // Empty content marks the link. It is opened with the text its target already holds, so
        // opening it changes no line.
        TessarinEditorView* view = c.content.empty()
                                       ? open_file(path, test::read_file(repo_->folder() / "docs/target.txt"))
                                       : open_file(path, c.content);
        ASSERT_TRUE(view);
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(buffer, &iter, 1);
        gtk_text_buffer_insert(buffer, &iter, "X", -1);
        activate_blame();
        wait_for_blame(view);
        EXPECT_EQ(line_ids(view), (std::vector<std::string>{id, ZERO, id}));
    }
    // The link must still be a link, not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(repo_->folder() / "link.txt"));
}

TEST_F(Blame, ANewerRefreshHidingOrClosingEndsTheRunningGit) {
    // A git that never answers blame: each records its pid and waits.
    const fs::path pids = home_.work() / "pids";
    // exec puts sleep in the place of the shell under the same pid, so the recorded pid is that of
    // the process to be ended. Any other git command fails at once with status 1.
    test::install_fake_git(home_.work() / "bin", "#!/bin/sh\ncase \"$*\" in *blame*) echo $$ >> '" +
                                                     pids.string() + "'; exec sleep 600;; esac\nexit 1\n");
    auto started_pids = [&] {
        std::vector<pid_t> found;
        // Until the first blame has started there is no file to read; the loop then ends at once
        // and the count is 0.
        std::ifstream in(pids);
        for (pid_t pid = 0; in >> pid;) found.push_back(pid);
        return found;
    };
    // Signal 0 sends nothing and only tests whether the process exists. One that has ended but has
    // not been waited for still exists, so this also requires it to be reaped.
    auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0; };
    // The change marks' fetch of the committed text refreshes a shown blame
    // when it ends, and the window fetches again whenever it becomes active,
    // which may come late, at any step below: each such refresh would start
    // a git of its own among those counted and end the test's. Without change
    // marks only the test refreshes the blame.
    config::Settings settings = ui::window_shell(window_).settings();
    settings[config::GIT_CHANGES] = false;
    // Applied before the file is opened, so the new view starts without change marks.
    ui::apply_settings_to_window(window_, settings);
    TessarinEditorView* view = open_file(home_.work() / "f.txt", "a\n");
    ASSERT_TRUE(view);
    const editor::GitViewState& git = editor::git_state(view);

    activate_blame();
    ASSERT_TRUE(test::run_until([&] { return started_pids().size() == 1; }));
    editor::refresh_blame(view);
    ASSERT_TRUE(test::run_until([&] { return started_pids().size() == 2; }));
    EXPECT_TRUE(test::run_until([&] { return gone(started_pids()[0]); })) << "a superseded git still runs";
    // The refresh must end the older git and leave the one that replaced it running.
    EXPECT_FALSE(gone(started_pids()[1]));

    activate_blame();
    EXPECT_TRUE(test::run_until([&] { return gone(started_pids()[1]); })) << "hiding left git running";
    // Both blames were cut short, and both still have to be counted as finished; otherwise the
    // view would look busy for good.
    wait_for_blame(view, 2);

    activate_blame();
    ASSERT_TRUE(test::run_until([&] { return started_pids().size() == 3; }));
    // Confirms that the three pids come from this test's own requests. It is read before closing,
    // while the view's state is still there.
    EXPECT_EQ(git.fetches_started, 0u) << "a change marks' fetch may have refreshed the blame";
    ui::close_view(tabs_, GTK_WIDGET(view));
    EXPECT_TRUE(test::run_until([&] { return gone(started_pids()[2]); })) << "closing left git running";
}
