#include "ui/git/git_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "config/settings.h"
#include "config/git/git_settings.h"
#include "editor/git/git.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/git_repo.h"
#include "ui/window/apply_settings.h"
#include "ui/git/git_status.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/documents/saving.h"
#include "ui/documents/watch.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"

using namespace tessarin;
namespace fs = std::filesystem;
using L = text::LineChange;

namespace {

class ChangeMarks : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
        repo_ = std::make_unique<test::GitRepo>(home_.work() / "repo");
        // Becoming active fetches the current view's committed text again:
        // done before any document opens, it never lands inside a test's steps.
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    }

    // Commits `committed` as `name`, then opens the file holding `text`.
    TessarinEditorView* open_changed(const std::string& name, const std::string& committed,
                                     const std::string& text) {
        repo_->write(name, committed);
        repo_->commit_all();
        TessarinEditorView* view = open_file(repo_->folder() / name, text);
        if (view) editor::set_git_marks_delay(view, 5);
        wait_for_fetch(view);
        return view;
    }

    static bool settled(TessarinEditorView* view) {
        const auto& s = editor::git_state(view);
        return s.fetches_finished == s.fetches_started && !editor::git_marks_pending(s);
    }
    void wait_for_marks(TessarinEditorView* view) {
        ASSERT_TRUE(test::run_until([&] { return settled(view); }));
    }
    // Waits for the fetch a document's loading starts, and its marks.
    void wait_for_fetch(TessarinEditorView* view) {
        ASSERT_TRUE(view);
        ASSERT_TRUE(
            test::run_until([&] { return editor::git_state(view).fetches_started > 0 && settled(view); }));
    }

    static TessarinGitChangesRenderer* renderer(TessarinEditorView* view) {
        return editor::git_state(view).changes_renderer.lock().get();
    }
    static bool shown(TessarinEditorView* view) { return gtk_widget_get_visible(GTK_WIDGET(renderer(view))); }
    static const text::ChangeMarks& marks(TessarinEditorView* view) {
        return editor::changes_renderer_marks(renderer(view));
    }
    static std::vector<text::ChangeHunk> hunks(TessarinEditorView* view) {
        return editor::git_state(view).hunks;
    }

    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar.get()));
    }

    static void put_cursor(TessarinEditorView* view, int line) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(editor::text_buffer(view), &iter, line);
        gtk_text_buffer_place_cursor(editor::text_buffer(view), &iter);
    }
    static int cursor_line(TessarinEditorView* view) {
        return int(editor::cursor_line_column(view).first) - 1;
    }
    static bool cursor_at_end(TessarinEditorView* view) {
        GtkTextIter iter;
        GtkTextBuffer* buffer = editor::text_buffer(view);
        gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
        return gtk_text_iter_is_end(&iter);
    }

    std::unique_ptr<test::GitRepo> repo_;
};

// Lines 0..9 committed; the document changes line 2, adds a line after 5
// and deletes line 8.
const std::string TEN = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n";
const std::string CHANGED_TEN = "0\n1\ntwo\n3\n4\n5\nnew\n6\n7\n9\n";

}  // namespace

TEST_F(ChangeMarks, ALoadedDocumentShowsItsKindsAndTicksAndFollowsTyping) {
    TessarinEditorView* view = open_changed("ten.txt", TEN, CHANGED_TEN);
    ASSERT_TRUE(view && renderer(view));
    EXPECT_TRUE(shown(view));
    EXPECT_EQ(hunks(view), (std::vector<text::ChangeHunk>{{{"2"}, 2, 1}, {{}, 6, 1}, {{"8"}, 9, 0}}));
    std::vector<L> kinds(11, L::Unchanged);
    kinds[2] = L::Modified;
    kinds[6] = L::Added;
    EXPECT_EQ(marks(view).kinds, kinds);
    EXPECT_EQ(marks(view).ticks, std::set<std::uint32_t>{9});

    // Typing recomputes against the cached text, with no git run.
    const auto fetches = editor::git_state(view).fetches_started;
    test::type_at_end(view, "tail\n");
    ASSERT_TRUE(test::run_until([&] { return hunks(view).size() == 4; }));
    EXPECT_EQ(hunks(view).back(), (text::ChangeHunk{{}, 10, 1}));
    EXPECT_EQ(editor::git_state(view).fetches_started, fetches);
}

TEST_F(ChangeMarks, SaveSettingAndActivationFetchAgain) {
    TessarinEditorView* view = open_changed("a.txt", "a\n", "a\nb\n");
    ASSERT_TRUE(view);
    auto& state = editor::git_state(view);
    EXPECT_EQ(hunks(view).size(), 1u);

    auto fetched_after = [&](auto trigger) {
        const auto before = state.fetches_started;
        trigger();
        wait_for_marks(view);
        return state.fetches_started > before;
    };
    EXPECT_TRUE(fetched_after([&] { ASSERT_TRUE(ui::save_view(tabs_, view, repo_->folder() / "a.txt")); }));
    EXPECT_EQ(hunks(view).size(), 1u);

    // Off: nothing fetched, nothing shown.
    config::Settings settings = ui::window_shell(window_).settings();
    settings[config::GIT_CHANGES] = false;
    EXPECT_FALSE(fetched_after([&] { ui::apply_settings_to_window(window_, settings); }));
    EXPECT_FALSE(shown(view));
    EXPECT_TRUE(hunks(view).empty());
    // Typing with marks off schedules nothing.
    test::type_at_end(view, "c");
    EXPECT_FALSE(editor::git_marks_pending(state));

    settings[config::GIT_CHANGES] = true;
    EXPECT_TRUE(fetched_after([&] { ui::apply_settings_to_window(window_, settings); }));
    EXPECT_TRUE(shown(view));
    EXPECT_EQ(hunks(view).size(), 1u);

    // The window becoming active: told again when it already is.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    wait_for_marks(view);
    EXPECT_TRUE(fetched_after([&] { g_object_notify(G_OBJECT(window_.get()), "is-active"); }));
}

TEST_F(ChangeMarks, FilesWithoutUsableCommittedTextShowNothing) {
    // Not in HEAD.
    repo_->write("kept.txt", "k\n");
    repo_->commit_all();
    TessarinEditorView* fresh = open_file(repo_->folder() / "fresh.txt", "new\n");
    wait_for_fetch(fresh);
    EXPECT_FALSE(shown(fresh));
    EXPECT_TRUE(hunks(fresh).empty());

    // A committed binary file, now text.
    TessarinEditorView* binary = open_changed("data.txt", std::string("\0\1\2binary\0", 10), "text now\n");
    EXPECT_FALSE(shown(binary));
    EXPECT_TRUE(hunks(binary).empty());

    // An unborn branch.
    test::GitRepo unborn(home_.work() / "unborn");
    unborn.write("u.txt", "u\n");
    unborn.git({"add", "u.txt"});
    TessarinEditorView* u = open_file(unborn.folder() / "u.txt", "u\n");
    wait_for_fetch(u);
    EXPECT_FALSE(shown(u));

    // An untitled document: no fetch at all.
    TessarinEditorView* untitled = ui::new_untitled_view(tabs_);
    editor::refresh_git_marks(untitled);
    EXPECT_EQ(editor::git_state(untitled).fetches_started, 0u);
    EXPECT_FALSE(shown(untitled));
}

TEST_F(ChangeMarks, CommittedTextIsReadAsTheDocumentIsDecoded) {
    // Bytes that are not UTF-8: decoded as UTF-8 they would differ from the
    // document's text on every line.
    const std::string latin =
        "caf\xe9 cr\xe8me br\xfbl\xe9\xe9\nna\xefve fa\xe7"
        "ade\n";
    TessarinEditorView* view = open_changed("menu.txt", latin, latin);
    ASSERT_NE(editor::document(view).text_format.encoding, text::Encoding::Utf8);
    EXPECT_TRUE(shown(view));
    EXPECT_TRUE(hunks(view).empty());
}

TEST_F(ChangeMarks, ADocumentOpenedThroughATrackedLinkComparesWithItsTarget) {
    repo_->write("docs/README.md", "one\ntwo\n");
    fs::create_symlink("docs/README.md", repo_->folder() / "README.md");
    repo_->commit_all();
    TessarinEditorView* view = open_file(repo_->folder() / "README.md", "one\ntwo\n");
    wait_for_fetch(view);
    EXPECT_TRUE(shown(view));
    EXPECT_TRUE(hunks(view).empty());
}

TEST_F(ChangeMarks, OnlyTheNewestOfTwoQuickRefreshesIsApplied) {
    TessarinEditorView* view = open_changed("a.txt", "a\n", "b\n");
    auto& state = editor::git_state(view);
    const auto applied = state.fetches_applied;
    const auto finished = state.fetches_finished;
    editor::refresh_git_marks(view);
    editor::refresh_git_marks(view);
    ASSERT_TRUE(test::run_until([&] { return state.fetches_finished == finished + 2; }));
    EXPECT_EQ(state.fetches_applied, applied + 1);
    EXPECT_EQ(hunks(view).size(), 1u);
}

TEST_F(ChangeMarks, TheWorkerGivesTheSameHunksAsTheMainThread) {
    std::string committed;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        committed += "line " + std::to_string(i) + "\n";
        text += (i % 97 == 5 ? "edited " : "line ") + std::to_string(i) + "\n";
        if (i % 501 == 0) text += "inserted\n";
    }
    TessarinEditorView* view = open_changed("big.txt", committed, text);
    auto& state = editor::git_state(view);
    const auto worker = state.hunks;
    ASSERT_FALSE(worker.empty());
    EXPECT_EQ(worker, text::change_hunks(committed, text));
    editor::compute_change_marks_now(state);
    EXPECT_EQ(state.hunks, worker);

    // The worker compares a copy brought up to date with only what changed:
    // edits at the start, the end, across lines and with multibyte text.
    GtkTextBuffer* buffer = editor::text_buffer(view);
    auto replace = [&](int from, int to, const char* with) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer, &a, from);
        gtk_text_buffer_get_iter_at_offset(buffer, &b, to);
        gtk_text_buffer_delete(buffer, &a, &b);
        gtk_text_buffer_insert(buffer, &a, with, -1);
    };
    const struct {
        int from, to;
        const char* with;
    } edits[] = {
        {0, 0, "\u00e9t\u00e9\n"}, {40, 95, ""},     {200, 201, "\U0001F600\nnew line\n"},
        {300, 300, "\n"},          {2, 3, "\u4e2d"}, {-1, -1, "tail without a line feed"},
    };
    for (const auto& e : edits) {
        const int end = gtk_text_buffer_get_char_count(buffer);
        replace(e.from < 0 ? end : e.from, e.to < 0 ? end : e.to, e.with);
        const auto results = state.worker_results;
        editor::compute_change_marks(state);
        ASSERT_TRUE(test::run_until(
            [&] { return state.worker_results > results && !editor::git_marks_pending(state); }));
        EXPECT_EQ(state.hunks, text::change_hunks(committed, editor::document_text(view)))
            << "after " << e.with;
    }

    // An edit while the worker runs: its result is superseded, the edit is
    // compared once the worker returns.
    editor::compute_change_marks(state);
    test::type_at_end(view, "more\n");
    editor::compute_change_marks(state);
    ASSERT_TRUE(test::run_until([&] { return !editor::git_marks_pending(state); }));
    EXPECT_EQ(state.hunks, text::change_hunks(committed, editor::document_text(view)));
}

// A document of `lines` lines, every 97th edited.
std::string numbered(int lines, bool edited) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += (edited && i % 97 == 5 ? "edited " : "line ") + std::to_string(i) + "\n";
    return text;
}

TEST_F(ChangeMarks, TheFirstComparisonAfterALoadTakesItsTextFromTheFile) {
    const std::string committed = numbered(3000, false);
    const std::string text = numbered(3000, true);

    // Loaded and compared: the worker read the file, the main thread no
    // character of the buffer; later edits are read alone.
    TessarinEditorView* view = open_changed("loaded.txt", committed, text);
    auto& state = editor::git_state(view);
    EXPECT_EQ(state.chars_read, 0u);
    // The window becoming active may fetch and compare once more.
    EXPECT_GE(state.worker_results, 1u);
    EXPECT_EQ(hunks(view), text::change_hunks(committed, text));
    const auto results = state.worker_results;
    test::type_at_end(view, "tail\n");
    ASSERT_TRUE(test::run_until([&] { return state.worker_results > results && settled(view); }));
    EXPECT_EQ(state.chars_read, 5u);
    EXPECT_EQ(hunks(view), text::change_hunks(committed, editor::document_text(view)));

    // Typed into before the committed text arrives: the edit counts against
    // the file's text.
    repo_->write("typed.txt", committed);
    repo_->commit_all();
    TessarinEditorView* typed = open_file(repo_->folder() / "typed.txt", text);
    ASSERT_TRUE(typed);
    editor::set_git_marks_delay(typed, 5);
    test::type_at_end(typed, "early\n");
    wait_for_fetch(typed);
    EXPECT_EQ(editor::git_state(typed).chars_read, 6u);
    EXPECT_EQ(hunks(typed), text::change_hunks(committed, text + "early\n"));

    // The file no longer holds what was loaded: the buffer is read instead,
    // and the marks still describe the buffer.
    repo_->write("rewritten.txt", committed);
    repo_->commit_all();
    TessarinEditorView* rewritten = open_file(repo_->folder() / "rewritten.txt", text);
    ASSERT_TRUE(rewritten);
    editor::set_git_marks_delay(rewritten, 5);
    repo_->write("rewritten.txt", "something else entirely\n");
    wait_for_fetch(rewritten);
    // The file monitor may reload the unmodified document meanwhile; either
    // way the marks come to describe what the buffer holds.
    EXPECT_TRUE(test::run_until([&] {
        return settled(rewritten) &&
               hunks(rewritten) == text::change_hunks(committed, editor::document_text(rewritten));
    }));
}

TEST_F(ChangeMarks, AReloadWhileTheFirstComparisonRunsIsComparedFromItsNewText) {
    // The load's text equals the committed one; another program then puts
    // in a text of the same length, reloaded while the first comparison
    // (which reads the loaded file) is still out.
    const std::string committed = numbered(300, false);
    std::string rewritten = committed;
    rewritten.replace(rewritten.find("line 150\n"), 9, "LINE 150\n");
    repo_->write("reload.txt", committed);
    repo_->commit_all();
    TessarinEditorView* view = open_file(repo_->folder() / "reload.txt", committed);
    ASSERT_TRUE(view);
    editor::set_git_marks_delay(view, 5);
    auto& state = editor::git_state(view);
    // The worker's answer is only taken on the main loop: nothing below
    // lets it in before the reload.
    ASSERT_TRUE(test::run_until([&] { return state.worker_running; }));
    test::write_file(repo_->folder() / "reload.txt", rewritten);
    ASSERT_TRUE(ui::reload_from_disk(view));
    ASSERT_EQ(editor::document_text(view), rewritten);
    ASSERT_TRUE(test::run_until([&] { return settled(view) && state.fetches_started >= 2; }));
    EXPECT_EQ(hunks(view), (std::vector<text::ChangeHunk>{{{"line 150"}, 150, 1}}));

    // Later edits are still counted against the right text.
    test::type_at_end(view, "tail\n");
    ASSERT_TRUE(test::run_until([&] { return settled(view) && hunks(view).size() == 2; }));
    EXPECT_EQ(hunks(view), text::change_hunks(committed, editor::document_text(view)));
}

TEST_F(ChangeMarks, LinesBelowAParagraphSeparatorAreMarkedAndRevertedWhereTheyShow) {
    // U+2029 ends a line in the buffer: "b" is on line 2, "C" on line 3.
    TessarinEditorView* view = open_changed("sep.txt", "a\u2029x\nb\nc\nd\n", "a\u2029x\nb\nC\nd\n");
    EXPECT_EQ(hunks(view), (std::vector<text::ChangeHunk>{{{"c"}, 3, 1}}));
    EXPECT_EQ(marks(view).kinds[3], L::Modified);
    put_cursor(view, 3);
    ui::revert_git_change(window_);
    EXPECT_EQ(editor::document_text(view), "a\u2029x\nb\nc\nd\n");
}

TEST_F(ChangeMarks, NextAndPreviousWalkTheHunksAndWrap) {
    TessarinEditorView* view = open_changed("ten.txt", TEN, CHANGED_TEN);
    // Hunks start at 2 (modified), 6 (added) and 9 (a deletion before "9").
    const struct {
        bool forward;
        int from;
        int to;
    } cases[] = {
        {true, 0, 2},  {true, 2, 6},  {true, 6, 9},  {true, 9, 2},  {true, 10, 2},  {false, 0, 9},
        {false, 2, 9}, {false, 3, 2}, {false, 6, 2}, {false, 9, 6}, {false, 10, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.forward ? "next" : "previous") << " from " << c.from);
        put_cursor(view, c.from);
        ui::goto_git_change(window_, c.forward);
        EXPECT_EQ(cursor_line(view), c.to);
    }
}

TEST_F(ChangeMarks, ADeletionAtTheEndWithoutAFinalLineFeed) {
    TessarinEditorView* view = open_changed("end.txt", "a\nb\nc", "a\nb");
    EXPECT_EQ(hunks(view), (std::vector<text::ChangeHunk>{{{"c"}, 2, 0}}));
    EXPECT_EQ(marks(view).ticks, std::set<std::uint32_t>{1});
    put_cursor(view, 0);
    ui::goto_git_change(window_, true);
    EXPECT_TRUE(cursor_at_end(view));
    // The hunk sits one past the last line: no line holds it.
    ui::revert_git_change(window_);
    EXPECT_EQ(status(), "The cursor is not on a change since the last commit");
    EXPECT_EQ(editor::document_text(view), "a\nb");
}

TEST_F(ChangeMarks, RevertPutsEachKindBackAsOneUndoStep) {
    const struct {
        const char* name;
        int line;
        std::string expected;
    } cases[] = {
        {"modified", 2, "0\n1\n2\n3\n4\n5\nnew\n6\n7\n9\n"},
        {"added", 6, "0\n1\ntwo\n3\n4\n5\n6\n7\n9\n"},
        {"deleted before the line", 9, "0\n1\ntwo\n3\n4\n5\nnew\n6\n7\n8\n9\n"},
    };
    TessarinEditorView* view = open_changed("ten.txt", TEN, CHANGED_TEN);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_cursor(view, c.line);
        ui::revert_git_change(window_);
        EXPECT_EQ(editor::document_text(view), c.expected);
        EXPECT_EQ(cursor_line(view), c.line);
        EXPECT_EQ(hunks(view).size(), 2u);
        gtk_text_buffer_undo(buffer);
        EXPECT_EQ(editor::document_text(view), CHANGED_TEN);
        wait_for_marks(view);
    }
    put_cursor(view, 0);
    ui::revert_git_change(window_);
    EXPECT_EQ(status(), "The cursor is not on a change since the last commit");
}

TEST_F(ChangeMarks, RevertRightAfterTypingUsesTheTextAsItIsNow) {
    TessarinEditorView* view = open_changed("ten.txt", TEN, CHANGED_TEN);
    // The recomputation after typing is far away: the hunks are stale.
    editor::set_git_marks_delay(view, 600000);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_insert(buffer, &start, "typed\n", -1);
    ASSERT_TRUE(editor::git_marks_pending(editor::git_state(view)));
    // "two" is now on line 3.
    put_cursor(view, 3);
    ui::revert_git_change(window_);
    EXPECT_EQ(editor::document_text(view), "typed\n0\n1\n2\n3\n4\n5\nnew\n6\n7\n9\n");
}

TEST_F(ChangeMarks, CompareWithLastCommit) {
    // An untitled document has no committed text.
    ui::new_untitled_view(tabs_);
    ui::compare_with_last_commit(window_);
    EXPECT_EQ(status(), "\u201cdocument\u201d is not in the last commit of a Git checkout");

    TessarinEditorView* same = open_changed("same.txt", "x\n", "x\n");
    ASSERT_TRUE(same);
    const auto pages = ui::views(tabs_).size();
    ui::compare_with_last_commit(window_);
    ASSERT_TRUE(test::run_until([&] { return status() == "No changes since the last commit"; }));
    EXPECT_EQ(ui::views(tabs_).size(), pages);

    TessarinEditorView* changed = open_changed("a.txt", "a\nb\n", "a\nc\n");
    ASSERT_TRUE(changed);
    // The diff is made on a worker: the window goes on meanwhile.
    ui::compare_with_last_commit(window_);
    EXPECT_EQ(ui::current_view(window_), changed);
    ASSERT_TRUE(test::run_until([&] { return ui::current_view(window_) != changed; }));
    TessarinEditorView* diff = ui::current_view(window_);
    EXPECT_EQ(editor::document_text(diff),
              "--- a.txt (last commit)\n+++ a.txt\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n \n");
    EXPECT_EQ(editor::language_id(diff), "diff");
    EXPECT_FALSE(editor::is_modified(diff));
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(diff)), "a.txt \u2194 last commit");
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::text_widget(diff))));
    EXPECT_EQ(cursor_line(diff), 0);

    // Next and Previous with no hunks say so.
    ui::goto_git_change(window_, true);
    EXPECT_EQ(status(), "No changes since the last commit");
}

TEST_F(ChangeMarks, WithoutACommittedTextTheCommandsSayWhy) {
    // Outside every repository: git looks no higher than the test's folder.
    g_setenv("GIT_CEILING_DIRECTORIES", home_.root().c_str(), TRUE);
    const fs::path loose = home_.work() / "loose" / "notes.txt";
    wait_for_fetch(open_file(loose, "a\n"));
    // A changed file of a repository git refuses, as it refuses another
    // user's: git must not take the repository's configuration on trust.
    repo_->write("mine.txt", "a\n");
    repo_->commit_all();
    g_setenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1", TRUE);
    const fs::path refused = repo_->folder() / "mine.txt";
    TessarinEditorView* refused_view = open_file(refused, "a\nb\n");
    wait_for_fetch(refused_view);

    const std::string outside = "\u201cnotes.txt\u201d is not in a Git repository";
    const std::string refusal =
        "Git refuses to read \u201cmine.txt\u201d: detected dubious ownership in repository at ";
    const struct {
        fs::path file;
        const char* command;
        std::string message;
    } cases[] = {
        {loose, "next", outside},     {loose, "previous", outside},   {loose, "compare", outside},
        {refused, "next", refusal},   {refused, "previous", refusal}, {refused, "compare", refusal},
        {refused, "revert", refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " in " << c.file.filename());
        ui::focus_tab_for_path(tabs_, c.file);
        ui::show_status_message(window_, "");
        const std::string_view command = c.command;
        if (command == "compare") {
            ui::compare_with_last_commit(window_);
        } else if (command == "revert") {
            ui::revert_git_change(window_);
        } else {
            ui::goto_git_change(window_, command == "next");
        }
        EXPECT_TRUE(status().starts_with(c.message)) << status();
    }
    EXPECT_TRUE(hunks(refused_view).empty());
}

TEST(ChangeMarkDrawing, BarsAndTicksOfEachKind) {
    using editor::MarkRect;
    EXPECT_TRUE(editor::mark_rects(L::Unchanged, false, 10, 20, 4).empty());
    EXPECT_EQ(editor::mark_rects(L::Added, false, 10, 20, 4),
              (std::vector<MarkRect>{{0, 10, 4, 20, editor::ADDED_COLOR}}));
    EXPECT_EQ(editor::mark_rects(L::Unchanged, true, 10, 20, 4),
              (std::vector<MarkRect>{{0, 8, 4, 4, editor::DELETION_COLOR}}));
    // A modified line with a tick: the blue bar, the red tick across its top.
    EXPECT_EQ(editor::mark_rects(L::Modified, true, 10, 20, 4),
              (std::vector<MarkRect>{{0, 10, 4, 20, editor::MODIFIED_COLOR},
                                     {0, 8, 4, 4, editor::DELETION_COLOR}}));
}
