/*
 * Compares an open document with a file on disk and checks the diff tab or the alert that results.
 * Most comparisons start from compare_with, which passes the path straight to
 * ui::show_differences; the work then runs in the background, so tests wait on the main loop for a
 * tab or a dialog. The remaining tests go through ui::choose_file_to_compare, which opens the file
 * chooser or, without a document, an alert.
 */
#include "ui/git/find_differences.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "support/app.h"
#include "support/log_capture.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class FindDifferences : public test::WindowTest {
protected:
    // The heading and detail of the next alert, which is closed.
    std::pair<std::string, std::string> next_alert() {
        GtkMessageDialog* alert = wait_for_alert();
        // Without an alert the result is a pair of empty strings, so the caller's comparison fails
        // instead of reading a null dialog.
        if (!alert) return {};
        // The texts are copied out before the dialog is destroyed. Destroying it also keeps the
        // next call from finding the same alert again.
        std::pair<std::string, std::string> texts{test::string_property(alert, "text"),
                                                  test::string_property(alert, "secondary-text")};
        gtk_window_destroy(GTK_WINDOW(alert));
        return texts;
    }

    // Skips the file chooser. The view goes in as a weak reference, so waiting for the comparison
    // does not by itself keep a closed tab's view alive.
    void compare_with(TessarinEditorView* view, const fs::path& chosen) {
        ui::show_differences(window_, base::WeakRef<TessarinEditorView>(view), chosen);
    }
};

}  // namespace

// The two files read alike on screen and differ only in their line endings, so a comparison that
// evened those out would call them identical.
TEST_F(FindDifferences, ACopyWithCrlfEndingsShowsEveryLineChanged) {
    TessarinEditorView* view = open_file(home_.work() / "notes.txt", "one\ntwo\n");
    test::write_file(home_.work() / "copy.txt", "one\r\ntwo\r\n");
    const auto before = ui::views(tabs_).size();
    compare_with(view, home_.work() / "copy.txt");
    // Read and compared on a worker: the tab comes once that is done.
    EXPECT_EQ(ui::views(tabs_).size(), before);
    ASSERT_TRUE(test::run_until([&] { return ui::views(tabs_).size() == before + 1; }));
    TessarinEditorView* diff = ui::current_view(window_);
    // Each side counts 3 lines: "one", "two" and the empty line after the last newline. That empty
    // line is equal on both sides and ends the hunk as a context line holding a single space.
    EXPECT_EQ(editor::document_text(diff),
              "--- notes.txt\n+++ copy.txt\n@@ -1,3 +1,3 @@\n-one\n-two\n+one\r\n+two\r\n \n");
    EXPECT_EQ(editor::language_id(diff), "diff");
    // A result titled by what it compares, read-only, closing without a question.
    EXPECT_EQ(ui::title_of(tabs_, GTK_WIDGET(diff)), "notes.txt \u2194 copy.txt");
    EXPECT_FALSE(editor::is_modified(diff));
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(editor::text_widget(diff))));
    ui::close_view(tabs_, GTK_WIDGET(diff));
    EXPECT_EQ(ui::views(tabs_).size(), before);
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(FindDifferences, FilesThatCannotBeComparedGiveADialog) {
    TessarinEditorView* view = open_file(home_.work() / "doc.txt", "same\n");
    const fs::path fifo = home_.work() / "pipe";
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. A plain blocking read would hang the comparison.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The byte 0xE9 followed by a newline is not valid UTF-8, so this file is refused as
    // unreadable text although it can be opened.
    test::write_file(home_.work() / "latin.txt", "caf\xe9\n");
    test::write_file(home_.work() / "same.txt", "same\n");
    const struct {
        fs::path chosen;
        std::string detail_start;
    } cases[] = {
        // Refused without waiting for a writer.
        {fifo, "Could not read file: "},
        {home_.work() / "latin.txt", "Could not read file: "},
        {home_.work() / "missing.txt", "Could not read file: "},
        {home_.work() / "same.txt", "The documents are identical."},
    };
    const auto pages = ui::views(tabs_).size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        compare_with(view, c.chosen);
        auto [heading, detail] = next_alert();
        EXPECT_EQ(heading, "Find Differences");
        // rfind with position 0 can match only at the start, which makes this a prefix test. What
        // follows "Could not read file: " depends on the error and is left open.
        EXPECT_EQ(detail.rfind(c.detail_start, 0), 0u) << detail;
        EXPECT_GT(detail.size(), c.detail_start.size() - 1);
    }
    // None of the four cases may leave a tab behind, not even the one whose file was read
    // successfully.
    EXPECT_EQ(ui::views(tabs_).size(), pages);
}

TEST_F(FindDifferences, TheDialogAsksForAFileAndADismissalIsOnlyLogged) {
    // Capturing starts before the dialog opens, and at debug level, because the dismissal is
    // logged at that level.
    test::LogCapture log("tessarin::ui::main_window=debug");
    open_file(home_.work() / "doc.txt", "text\n");
    ui::choose_file_to_compare(window_);
    ASSERT_TRUE(test::run_until([] { return test::open_file_chooser() != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(test::open_file_chooser())),
                 "Choose a file to compare against");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(test::open_file_chooser())), GTK_WINDOW(window_.get()));
    gtk_dialog_response(test::open_file_chooser(), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(test::run_until([] { return test::open_file_chooser() == nullptr; }));
    // The chooser can be gone before the code waiting for its answer has run. Letting the main
    // loop settle gives the log line, and any unwanted alert, time to appear.
    test::run_until_quiet();
    const auto messages = log.messages(spdlog::level::debug, "tessarin::ui::main_window");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Compare dialog dismissed: dismissed"),
              messages.end());
    // Only logged: no dialog of ours (the chooser may report its own
    // folder reading cut short).
    for (GtkMessageDialog* d : test::open_message_dialogs())
        EXPECT_NE(test::string_property(d, "text"), "Find Differences")
            << test::string_property(d, "secondary-text");
}

TEST_F(FindDifferences, WithoutADocumentItSaysToOpenOne) {
    for (auto& view : ui::views(tabs_)) ui::remove_view(tabs_, GTK_WIDGET(view.get()));
    // The alert depends on there being no current view, so the test stops here if a tab survived.
    ASSERT_EQ(ui::current_view(window_), nullptr);
    ui::choose_file_to_compare(window_);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the pair.
    EXPECT_EQ(next_alert(),
              (std::pair<std::string, std::string>{"Find Differences", "Open a document to compare first."}));
}
