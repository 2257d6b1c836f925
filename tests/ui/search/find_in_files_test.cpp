// The Find and Replace in Files window: its start, a search's rows and
// texts, Stop, a new search replacing a running one, opening a row, and
// Replace All with its confirmation and report.

#include "ui/search/find_in_files.h"

#include <gtest/gtest.h>

#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/keys.h"
#include "ui/documents/opening.h"
#include "ui/search/replace_in_files.h"
#include "ui/widgets/search_results.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using ui::FolderSearchState;
namespace fs = std::filesystem;

namespace {

// The returned string is a copy, so it stays valid when the label's text changes later.
std::string label_text(GtkLabel* label) {
    return gtk_label_get_text(label);
}

// Reads the button's own flag; a parent that is insensitive would not show here.
bool sensitive(GtkButton* button) {
    return gtk_widget_get_sensitive(GTK_WIDGET(button));
}

// A test opens the window, fills the entries and check buttons of its `record`, then starts, stops
// or waits for work through that record. The tests hold it as a shared_ptr, so its fields can be
// read even after the window is closed. `home_`, `window_`, `tabs_` and `open_file` come from the
// base fixture.
class FindInFilesWindowTest : public test::WindowTest {
protected:
    fs::path folder() const { return home_.work() / "project"; }

    // The sidebar root has to be set first, since the new window takes the folder to search from
    // there. Calling this again gives a second window with a record of its own.
    ui::FindInFilesParts open_window() {
        ui::set_sidebar_root(ui::window_state(window_).sidebar, folder());
        auto parts = ui::show_find_in_files_window(window_.get());
        gtk_window_present(parts.window);
        return parts;
    }

    // Searches and waits for the outcome.
    void search(const std::shared_ptr<ui::FindInFilesWindow>& record, const char* pattern) {
        // The pattern goes in before the click, because the search starts from what the entry
        // holds at that moment. A failed assertion below ends this helper, not the test that
        // called it.
        gtk_editable_set_text(GTK_EDITABLE(record->pattern_entry), pattern);
        g_signal_emit_by_name(record->search_button, "clicked");
        // `running` is set while a search is under way and empty again once its outcome has been
        // shown, so waiting on it also covers the final status text.
        ASSERT_TRUE(test::run_until([&] { return !record->running; }));
    }

    std::vector<config::FileMatch> rows(const std::shared_ptr<ui::FindInFilesWindow>& record) {
        std::vector<config::FileMatch> out;
        GListModel* model = G_LIST_MODEL(record->results);
        for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
            // g_list_model_get_item hands over a reference of its own, so it is adopted; taking
            // another one would leak the row.
            auto item = base::adopt_ref(static_cast<TessarinSearchResult*>(g_list_model_get_item(model, i)));
            out.push_back(ui::search_result_match(item.get()));
        }
        return out;
    }

    void many_files(int count, const char* line) {
        // Starting at 10000 keeps the names equally long, so name order is number order: 1500
        // files run from 10000.txt to 11499.txt.
        for (int i = 0; i < count; ++i)
            test::write_file(folder() / "many" / (std::to_string(10000 + i) + ".txt"), line);
    }
};

}  // namespace

TEST(FolderSearchStatus, TextsForEachState) {
    // Matches and files take their singular or plural separately: 4 and 1 give "4 matches in 1
    // file". The hint to double-click follows the match count too, "it" for one and "one" for
    // more, and is absent without matches.
    struct Case {
        uint64_t matches, files;
        FolderSearchState state;
        const char* text;
    } cases[] = {
        {1, 1, FolderSearchState::Finished, "Found 1 match in 1 file. Double-click it to open it."},
        {2, 5, FolderSearchState::Finished, "Found 2 matches in 5 files. Double-click one to open it."},
        {0, 3, FolderSearchState::Finished, "No matches in 3 files."},
        {0, 1, FolderSearchState::Finished, "No matches in 1 file."},
        {4, 1, FolderSearchState::Stopped, "Stopped. Found 4 matches in 1 file searched."},
        {10000, 7, FolderSearchState::Capped,
         "Showing the first 10,000 matches (7 files searched). Narrow the search to see the rest."},
        {0, 0, FolderSearchState::Running, "Searching… 0 matches in 0 files so far"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::folder_search_status(c.matches, c.files, c.state), c.text);
    // The verb has to follow the count as well as the noun: "was" for 1, "were" for 3.
    EXPECT_EQ(ui::costly_lines_text(1), "1 line was too costly to search.");
    EXPECT_EQ(ui::costly_lines_text(3), "3 lines were too costly to search.");
}

TEST(ReplaceInFilesTexts, ConfirmationAndReport) {
    // The arguments are lines, files and open documents. The files changed on disk are what
    // remains: 3 files with 2 open leave 1, and both paragraphs appear with a blank line between
    // them.
    auto texts = ui::replace_confirmation(5, 3, 2);
    EXPECT_EQ(texts.message, "Replace the matches on 5 lines in 3 files?");
    EXPECT_EQ(texts.detail,
              "1 file that is not open will be changed on disk. This cannot be undone.\n\n"
              "2 open documents will be changed in the editor, where Undo reverses it; save them as usual.");
    // One file that is also open leaves 1 - 1 = 0 on disk, so the warning that this cannot be
    // undone goes away together with the blank line.
    texts = ui::replace_confirmation(1, 1, 1);
    EXPECT_EQ(texts.message, "Replace the matches on 1 line in 1 file?");
    EXPECT_EQ(texts.detail,
              "1 open document will be changed in the editor, where Undo reverses it; save it as usual.");
    // The opposite case: no open document, so both files are on disk and the Undo paragraph is
    // left out.
    EXPECT_EQ(ui::replace_confirmation(4, 2, 0).detail,
              "2 files that are not open will be changed on disk. This cannot be undone.");

    EXPECT_EQ(ui::replace_report(0, 0, {}).status, "Replaced 0 matches in 0 files.");
    EXPECT_EQ(ui::replace_report(1, 1, {}).status, "Replaced 1 match in 1 file.");
    // An outcome holds either the number of matches replaced in that file or, as a string, the
    // reason it was left alone.
    const std::vector<text::ReplaceOutcome> outcomes = {
        {"/p/a.txt", size_t(2)},
        {"/p/b.txt", std::string("why b")},
        {"/p/c.txt", size_t(0)},
        {"/p/d/e.txt", std::string("why e")},
    };
    // The first two arguments are counts that the outcomes add to: 1 + 2 + 0 = 3 matches, and 1
    // file plus a.txt makes 2. c.txt, with zero replacements, counts neither as replaced nor as
    // left alone.
    const auto report = ui::replace_report(1, 1, outcomes);
    EXPECT_EQ(report.status, "Replaced 3 matches in 2 files. Left 2 files alone: b.txt, e.txt.");
    // The status has room for bare file names; the tooltip gives full paths with their reasons, a
    // line for each file left alone.
    EXPECT_EQ(report.tooltip, "/p/b.txt: why b\n/p/d/e.txt: why e");
}

TEST_F(FindInFilesWindowTest, ANewWindowIsReadyForTheCurrentFolder) {
    // The folder exists but is empty, and no search has run, so there is nothing yet to stop or to
    // replace.
    fs::create_directories(folder());
    auto [window, record] = open_window();
    EXPECT_STREQ(gtk_window_get_title(window), "Find and Replace in Files");
    // Not modal, so the main window stays usable while this one is open.
    EXPECT_FALSE(gtk_window_get_modal(window));
    EXPECT_EQ(label_text(record->status_label), "Ready");
    EXPECT_EQ(label_text(record->scope_label), "Searching in: " + folder().string());
    EXPECT_FALSE(sensitive(record->stop_button));
    EXPECT_FALSE(sensitive(record->replace_all_button));
}

TEST_F(FindInFilesWindowTest, ASearchShowsItsRowsAndOffersReplaceAllUntilAnInputChanges) {
    test::write_file(folder() / "a.txt", "one\nthe needle\n");
    test::write_file(folder() / "b.txt", "nothing\n");
    test::write_file(folder() / "c.txt", "nothing\n");
    auto [window, record] = open_window();
    search(record, "needle");
    const auto found = rows(record);
    ASSERT_EQ(found.size(), 1u) << label_text(record->status_label) << " " << label_text(record->scope_label);
    // The row's text comes without its line end, and lines count from 1, so the second line is 2.
    EXPECT_EQ(found[0], (config::FileMatch{folder() / "a.txt", "a.txt", "the needle", 2}));
    // The file count is of files searched, not of files with a match: a.txt matched, but b.txt and
    // c.txt were read too.
    EXPECT_EQ(label_text(record->status_label), "Found 1 match in 3 files. Double-click it to open it.");
    EXPECT_TRUE(sensitive(record->replace_all_button));
    EXPECT_FALSE(sensitive(record->stop_button));
    // Changing an option makes the rows differ from what the inputs now describe. `completed` is
    // dropped and Replace All goes off with it, so a replacement cannot run with options the rows
    // were not found by.
    gtk_check_button_set_active(record->word_check, TRUE);
    EXPECT_FALSE(sensitive(record->replace_all_button));
    EXPECT_FALSE(record->completed);
    EXPECT_EQ(rows(record).size(), 1u);  // no new search started

    // This search runs to its end, yet without rows there is nothing to replace, so Replace All
    // stays off.
    search(record, "absent");
    EXPECT_EQ(label_text(record->status_label), "No matches in 3 files.");
    EXPECT_FALSE(sensitive(record->replace_all_button));
}

TEST_F(FindInFilesWindowTest, AnEmptyPatternDoesNothingAndAnInvalidOneSaysWhy) {
    test::write_file(folder() / "a.txt", "x\n");
    auto [window, record] = open_window();
    search(record, "x");
    // An empty pattern returns before anything is touched: the row and the status of the search
    // for "x" are still there afterwards.
    gtk_editable_set_text(GTK_EDITABLE(record->pattern_entry), "");
    ui::start_folder_search(record);
    EXPECT_EQ(rows(record).size(), 1u);
    EXPECT_EQ(label_text(record->status_label), "Found 1 match in 1 file. Double-click it to open it.");

    // The regex option is what makes "(" invalid; as plain text it would be an ordinary character
    // to look for.
    gtk_check_button_set_active(record->regex_check, TRUE);
    gtk_editable_set_text(GTK_EDITABLE(record->pattern_entry), "(");
    ui::start_folder_search(record);
    // The offset is where the regex compiler gave up: "(" is one character long, so 1 is its end.
    EXPECT_EQ(label_text(record->status_label), "Invalid pattern: missing closing parenthesis at offset 1");
    // Unlike an empty pattern, an invalid one clears the earlier rows, so they cannot be taken for
    // its result.
    EXPECT_TRUE(rows(record).empty());
    EXPECT_FALSE(record->running);
    EXPECT_FALSE(sensitive(record->stop_button));
}

TEST_F(FindInFilesWindowTest, StopEndsTheSearchWithTheRowsThatArrived) {
    // Enough files that the worker still has some left to read when Stop comes.
    many_files(1500, "hit\n");
    auto [window, record] = open_window();
    gtk_editable_set_text(GTK_EDITABLE(record->pattern_entry), "hit");
    ui::start_folder_search(record);
    EXPECT_TRUE(sensitive(record->stop_button));
    // No main loop turn lies between start and stop. The label and the button change at once, but
    // `running` stays set until the worker's end has come back through the main loop, hence the
    // wait below.
    ui::stop_folder_search(*record);
    EXPECT_EQ(label_text(record->status_label), "Stopping…");
    EXPECT_FALSE(sensitive(record->stop_button));
    ASSERT_TRUE(test::run_until([&] { return !record->running; }));
    const std::string status = label_text(record->status_label);
    EXPECT_TRUE(status.starts_with("Stopped. Found ")) << status;
    // Rows that had arrived are kept, fewer than the 1500 a full search would give. As they are
    // incomplete, Replace All is not offered for them.
    EXPECT_LT(rows(record).size(), 1500u);
    EXPECT_FALSE(sensitive(record->replace_all_button));
}

TEST_F(FindInFilesWindowTest, ANewSearchReplacesTheRunningOne) {
    many_files(1500, "alpha\n");
    test::write_file(folder() / "z.txt", "beta\n");
    auto [window, record] = open_window();
    gtk_editable_set_text(GTK_EDITABLE(record->pattern_entry), "alpha");
    ui::start_folder_search(record);
    // The click comes with no main loop turn since the first start, so the search for "alpha" is
    // still under way and has to be cancelled. One of its rows slipping in would make the count
    // below more than 1.
    search(record, "beta");
    const auto found = rows(record);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "z.txt");
    // Nothing of the first search arrives later either.
    EXPECT_TRUE(test::run_until_quiet());
    EXPECT_EQ(rows(record).size(), 1u);
}

TEST_F(FindInFilesWindowTest, ActivatingARowOpensItsFileAtItsLine) {
    test::write_file(folder() / "a.txt", "one\ntwo\nthree target\n");
    auto [window, record] = open_window();
    // Another document is made current first, so the wait below can end just by the row's file
    // being opened.
    open_file(home_.work() / "other.txt", "other");
    search(record, "target");
    ui::open_search_result(*record, 0);
    ASSERT_TRUE(test::run_until([&] { return ui::current_path(tabs_) == folder() / "a.txt"; }));
    // The first of the pair is the line, counted from 1 as in the rows.
    EXPECT_EQ(editor::cursor_line_column(ui::current_view(tabs_)).first, 3u);
}

// A double click on a row (the list's "activate") gives the keyboard to the
// place it opened: the main window, the document at the row's line. Before,
// the Find in Files window over it kept it, and the next key went to the
// list.
TEST_F(FindInFilesWindowTest, ActivatingARowGivesTheKeyboardToTheDocumentAtItsLine) {
    test::write_file(folder() / "a.txt", "one\ntwo\nthree target\n");
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    auto [window, record] = open_window();
    search(record, "target");
    // The search window has to hold the keyboard before the row is activated; otherwise the checks
    // below could pass without any move of the focus.
    ASSERT_TRUE(test::make_active(window));
    // The argument is the row's position in the list, from 0.
    g_signal_emit_by_name(record->results_view, "activate", 0u);
    ASSERT_TRUE(test::run_until([&] { return ui::current_path(tabs_) == folder() / "a.txt"; }));
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(test::run_until([&] { return editor::cursor_line_column(view).first == 3u; }));
    EXPECT_TRUE(test::run_until([&] { return gtk_window_is_active(GTK_WINDOW(window_.get())); }));
    // A window remembers its focus widget even while inactive, so both are checked: the main
    // window is active, and the editor's text has the focus in it.
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_.get())), GTK_WIDGET(editor::text_widget(view)));
    ASSERT_TRUE(test::press_keys({"x"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == "one\ntwo\nxthree target\n"; }))
        << editor::document_text(view);
}

// A window manager keeps a window transient for the main window above it,
// over the very line a result opens: this one is not, so opening a result
// raises the main window over it. It still closes with the main window.
TEST_F(FindInFilesWindowTest, TheWindowStaysOffTheOpenedLineAndClosesWithTheMainWindow) {
    auto [window, record] = open_window();
    // GTK's own destroy-with-parent works through a transient parent. With none set, closing along
    // with the main window needs its own handling, which the rest of the test checks.
    EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
    // A weak reference, because a strong one would keep the window alive and the wait could not
    // end.
    base::WeakRef<GtkWindow> weak(window);
    gtk_window_destroy(GTK_WINDOW(window_.get()));
    EXPECT_TRUE(test::run_until([&] { return !weak.lock(); }));
}

TEST_F(FindInFilesWindowTest, ReplaceAllChangesOpenDocumentsInOneUndoStepAndFilesOnDisk) {
    test::write_file(folder() / "disk.txt", "old\r\nkeep\r\nold old\r\n");
    TessarinEditorView* view = open_file(folder() / "open.txt", "old one\nkeep\nold two\n");
    ASSERT_NE(view, nullptr);
    auto [window, record] = open_window();
    search(record, "old");
    ASSERT_EQ(rows(record).size(), 4u);
    // The replacement is not an input of the search, so typing it after the search leaves Replace
    // All on.
    gtk_editable_set_text(GTK_EDITABLE(record->replacement_entry), "new");

    // Cancel changes nothing and keeps Replace All.
    ui::confirm_replace_in_files(record);
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(test::string_property(alert, "text"), "Replace the matches on 4 lines in 2 files?");
    EXPECT_EQ(test::string_property(alert, "secondary-text"),
              "1 file that is not open will be changed on disk. This cannot be undone.\n\n"
              "1 open document will be changed in the editor, where Undo reverses it; save it as usual.");
    // Response 0 is Cancel, and 1 further down goes ahead. The main loop is drained so that the
    // answer has been handled before the state is checked.
    gtk_dialog_response(GTK_DIALOG(alert), 0);
    test::drain_main_context();
    EXPECT_TRUE(record->completed);
    EXPECT_TRUE(sensitive(record->replace_all_button));

    ui::confirm_replace_in_files(record);
    alert = wait_for_alert();
    ASSERT_NE(alert, nullptr);
    gtk_dialog_response(GTK_DIALOG(alert), 1);
    ASSERT_TRUE(test::run_until([&] { return label_text(record->status_label).starts_with("Replaced"); }));
    // 2 matches in the open document and 3 on disk make 5, while the question spoke of 4 lines.
    EXPECT_EQ(label_text(record->status_label), "Replaced 5 matches in 2 files.");
    // No file was left alone, so there are no reasons to show.
    EXPECT_EQ(gtk_widget_get_tooltip_text(GTK_WIDGET(record->status_label)), nullptr);
    EXPECT_EQ(editor::document_text(view), "new one\nkeep\nnew two\n");
    // An open document is changed in its buffer and not saved, so its file keeps the old text
    // until the user saves.
    EXPECT_EQ(test::read_file(folder() / "open.txt"), "old one\nkeep\nold two\n");
    // The CRLF line ends survive the rewrite.
    EXPECT_EQ(test::read_file(folder() / "disk.txt"), "new\r\nkeep\r\nnew new\r\n");
    // The rows show lines that no longer read that way, so they are cleared, and a new search is
    // needed before another Replace All.
    EXPECT_TRUE(rows(record).empty());
    EXPECT_FALSE(sensitive(record->replace_all_button));
    EXPECT_TRUE(sensitive(record->search_button));

    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(editor::source_buffer(view).get());
    ASSERT_TRUE(gtk_text_buffer_get_can_undo(buffer));
    // A single undo must bring back both changed lines; separate steps would leave one of them as
    // "new".
    gtk_text_buffer_undo(buffer);
    EXPECT_EQ(editor::document_text(view), "old one\nkeep\nold two\n");
}

TEST_F(FindInFilesWindowTest, TheReportNamesFilesLeftAlone) {
    test::write_file(folder() / "a.txt", "old\n");
    test::write_file(folder() / "b.txt", "old\n");
    auto [window, record] = open_window();
    search(record, "old");
    // Removed after the search, so b.txt still has a row but can no longer be read when its turn
    // comes. a.txt must be changed all the same.
    fs::remove(folder() / "b.txt");
    // Called directly, which skips the confirmation.
    ui::replace_in_files(record, 1);
    ASSERT_TRUE(test::run_until([&] { return label_text(record->status_label).starts_with("Replaced"); }));
    EXPECT_EQ(label_text(record->status_label), "Replaced 1 match in 1 file. Left 1 file alone: b.txt.");
    const char* tooltip = gtk_widget_get_tooltip_text(GTK_WIDGET(record->status_label));
    ASSERT_NE(tooltip, nullptr);
    // The reason is the system's own error text for a missing file.
    EXPECT_EQ(std::string(tooltip), (folder() / "b.txt").string() + ": No such file or directory");
}

TEST_F(FindInFilesWindowTest, TwoWindowsSearchAloneAndClosingOneStopsOnlyItsSearch) {
    many_files(1500, "hit\n");
    auto [first_window, first] = open_window();
    auto [second_window, second] = open_window();
    gtk_editable_set_text(GTK_EDITABLE(first->pattern_entry), "hit");
    gtk_editable_set_text(GTK_EDITABLE(second->pattern_entry), "hit");
    // The second search starts first: the first is stopped in the same turn
    // it starts in, so its worker cannot have read every file by then, as it
    // could while the second one was being started.
    ui::start_folder_search(second);
    ui::start_folder_search(first);
    auto first_cancel = first->running->cancel;
    ui::stop_folder_search(*first);
    // Both are awaited together: stopping the first must leave the second to read all its 1500
    // files.
    ASSERT_TRUE(test::run_until([&] { return !first->running && !second->running; }));
    EXPECT_TRUE(label_text(first->status_label).starts_with("Stopped. Found "));
    EXPECT_EQ(label_text(second->status_label),
              "Found 1,500 matches in 1,500 files. Double-click one to open it.");

    ui::start_folder_search(second);
    // Closing the window empties `running`, so the cancel handle is copied beforehand. The copy
    // shares its state with the search's own and shows whether the worker was told to stop.
    auto second_cancel = second->running->cancel;
    gtk_window_close(second_window);
    EXPECT_TRUE(second_cancel.is_cancelled());
    EXPECT_FALSE(second->running);
}

TEST_F(FindInFilesWindowTest, TheFinalStatusCountsFilesSkippedAsNotUtf8Text) {
    test::write_file(folder() / "a.txt", "hit\n");
    // A lone 0xE9 byte would have to start a three-byte UTF-8 sequence; a line feed after it makes
    // the text invalid.
    test::write_file(folder() / "latin1.txt", "hit caf\xE9\n");
    // The length is given because a string built from the literal alone would end at the NUL and
    // hold just "hit".
    test::write_file(folder() / "nul.bin", std::string("hit\0", 4));
    auto [window, record] = open_window();
    search(record, "hit");
    // Both skipped files contain "hit", yet they add nothing to the matches or to the files
    // searched; they are counted in their own sentence.
    EXPECT_EQ(label_text(record->status_label),
              "Found 1 match in 1 file. Double-click it to open it. 2 files skipped: not UTF-8 text.");
}

TEST(FolderSearchStatus, SkippedUnreachedAndOutOfMemorySentences) {
    // The arguments are files that are not UTF-8 text, places too deep or with too long a path,
    // and files there was not enough memory for. A zero drops its sentence, and the others are
    // joined by a space in this order.
    EXPECT_EQ(ui::skipped_files_text(0, 0, 0), "");
    EXPECT_EQ(ui::skipped_files_text(1, 0, 0), "1 file skipped: not UTF-8 text.");
    EXPECT_EQ(ui::skipped_files_text(3, 2, 0),
              "3 files skipped: not UTF-8 text. 2 files or folders could not be "
              "searched: too deep or too long a path.");
    EXPECT_EQ(ui::skipped_files_text(0, 1, 0),
              "1 file or folder could not be searched: too deep or too long a path.");
    EXPECT_EQ(ui::skipped_files_text(0, 0, 1), "1 file could not be searched: there was not enough memory.");
    EXPECT_EQ(ui::skipped_files_text(2, 0, 3),
              "2 files skipped: not UTF-8 text. 3 files could not be searched: there was not enough memory.");
}

TEST_F(FindInFilesWindowTest, ReplaceAllChangesTheRightLinesWhereTheBufferBreaksLinesOtherwise) {
    // The buffer also starts lines at U+2029 and at a lone CR; the search
    // counts lines at LF only.
    struct Case {
        const char* name;
        const char* text;  // the buffer's text (the file holds the same)
        const char* after;
    } cases[] = {
        {"ps.txt", "foo\u2029x\nfoo\n", "baz\u2029x\nbaz\n"},
        {"cr.txt", "foo\rx\nfoo\n", "baz\rx\nbaz\n"},
        {"both.txt", "a\u2029b\rc\nfoo foo\n\u2029foo", "a\u2029b\rc\nbaz baz\n\u2029baz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TessarinEditorView* view = open_file(folder() / c.name, c.text);
        ASSERT_NE(view, nullptr);
        // A lone CR reads as a line end from the file: put the text in as it
        // would arrive by a paste.
        GtkTextBuffer* buffer = editor::text_buffer(view);
        gtk_text_buffer_set_text(buffer, c.text, -1);
        auto [window, record] = open_window();
        gtk_check_button_set_active(record->case_check, TRUE);
        search(record, "foo");
        ASSERT_FALSE(rows(record).empty());
        gtk_editable_set_text(GTK_EDITABLE(record->replacement_entry), "baz");
        ui::replace_in_files(record, 1);
        ASSERT_TRUE(
            test::run_until([&] { return label_text(record->status_label).starts_with("Replaced"); }));
        EXPECT_EQ(editor::document_text(view), c.after);
        // The document is open, so the change stays in the buffer and the file keeps its text.
        EXPECT_EQ(test::read_file(folder() / c.name), c.text);
        // The next case opens a window of its own, so this one is closed first.
        gtk_window_destroy(window);
    }
}

TEST_F(FindInFilesWindowTest, ARowOpensAtItsLineWhenTheTextHoldsAParagraphSeparator) {
    test::write_file(folder() / "a.txt", "a\u2029b\nneedle here\n");
    auto [window, record] = open_window();
    search(record, "needle");
    ASSERT_EQ(rows(record).size(), 1u);
    // The search's number, counted at LF: U+2029 does not end a line here.
    EXPECT_EQ(rows(record)[0].line, 2u);
    ui::open_search_result(*record, 0);
    ASSERT_TRUE(test::run_until([&] { return ui::current_path(tabs_) == folder() / "a.txt"; }));
    // The buffer's third line: U+2029 started one more.
    EXPECT_EQ(editor::cursor_line_column(ui::current_view(tabs_)).first, 3u);
}

TEST_F(FindInFilesWindowTest, ADocumentStillLoadingIsLeftAloneAndARowWaitsForItsLoad) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "old line\u2029\n";
    test::write_file(folder() / "big.txt", text);
    auto [window, record] = open_window();
    search(record, "old");
    ASSERT_EQ(rows(record).size(), 400u);
    // The text is about 4800 bytes, so pieces this small spread the load over many main loop turns
    // and the document is still loading when Replace All runs.
    ui::set_load_piece_bytes(tabs_, 64, 32);
    ui::open_file_in_new_tab(tabs_, folder() / "big.txt");
    TessarinEditorView* view = ui::view_for_path(tabs_, folder() / "big.txt");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ui::is_loading(view));
    gtk_editable_set_text(GTK_EDITABLE(record->replacement_entry), "new");
    ui::replace_in_files(record, 1);
    ASSERT_TRUE(test::run_until([&] { return label_text(record->status_label).starts_with("Replaced"); }));
    // A half-loaded buffer cannot be matched with the rows, and writing to disk would go behind
    // the open document's back, so neither is changed and the file is reported instead.
    EXPECT_EQ(label_text(record->status_label), "Replaced 0 matches in 0 files. Left 1 file alone: big.txt.");
    EXPECT_EQ(std::string(gtk_widget_get_tooltip_text(GTK_WIDGET(record->status_label))),
              (folder() / "big.txt").string() +
                  ": it is still loading in the editor; search again once it has loaded");
    EXPECT_EQ(test::read_file(folder() / "big.txt"), text);
    ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(view); }));
    // The load that was under way must finish with the full, unchanged text.
    EXPECT_EQ(editor::document_text(view), text);

    // A row opened while its file still loads moves there once it is in.
    ui::close_view(tabs_, GTK_WIDGET(view));
    search(record, "old");
    ui::open_search_result(*record, 300);
    view = ui::view_for_path(tabs_, folder() / "big.txt");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(view); }));
    // Line 301 of the file is the buffer's line 601 (each U+2029 adds one).
    EXPECT_EQ(editor::cursor_line_column(view).first, 601u);
}

TEST_F(FindInFilesWindowTest, ReplaceAllChangesAFileOpenInAnotherWindowThereNotOnDisk) {
    test::write_file(folder() / "shared.txt", "old\n");
    auto other = open();
    ui::TabView* other_tabs = ui::window_state(other.get()).tab_view.get();
    ui::open_path(other.get(), folder() / "shared.txt");
    TessarinEditorView* view = ui::view_for_path(other_tabs, folder() / "shared.txt");
    ASSERT_NE(view, nullptr);
    // Unsaved text that a replacement on disk would set at odds with the file.
    test::type_at_end(view, " edited");
    // The searching window has no tab for the file. Looking among its own tabs alone would take
    // the file for one that is not open and change it on disk.
    ASSERT_EQ(ui::view_for_path(tabs_, folder() / "shared.txt"), nullptr);

    auto [window, record] = open_window();
    search(record, "old");
    ASSERT_EQ(rows(record).size(), 1u);
    gtk_editable_set_text(GTK_EDITABLE(record->replacement_entry), "new");
    ui::replace_in_files(record, 1);
    ASSERT_TRUE(test::run_until([&] { return label_text(record->status_label).starts_with("Replaced"); }));
    EXPECT_EQ(label_text(record->status_label), "Replaced 1 match in 1 file.");
    // The match is replaced around the unsaved " edited", which stays, and the file below keeps
    // "old" until that document is saved.
    EXPECT_EQ(editor::document_text(view), "new\n edited");
    EXPECT_EQ(test::read_file(folder() / "shared.txt"), "old\n");
}
