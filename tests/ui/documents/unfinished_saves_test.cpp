/*
 * Checks what a window offers when an earlier save was cut off while writing. SetUp produces that
 * state for real, in a child process that dies halfway through a save, leaving a damaged file and
 * a backup of its old content. Each test then opens a window, waits for the alert and answers it,
 * and looks at the file and the backup folder to see which of the two contents was kept.
 */
#include "ui/documents/unfinished_saves.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/app.h"
#include "support/child.h"
#include "text/safe_save.h"
#include "ui/window/statusbar.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// A save in place cut short, as a kill in the middle of writing leaves it:
// the file half written, its old content in the backup folder.
class UnfinishedSaves : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        file_ = home_.work() / "notes.txt";
        test::write_file(file_, "old content\n");
        // Two names for one file: the save goes in place, after a copy.
        fs::create_hard_link(file_, home_.work() / "other-name");
        // The save runs in a child because the replaced write call ends its process. The test
        // process goes on and finds the files as the child left them.
        const std::string outcome = test::run_in_child([&]() -> std::string {
            text::SaveCalls calls;
            // Half of what is handed over is written before the process ends: if the 41 bytes of
            // new text come in one call, 20 reach the file. _exit skips destructors and exit
            // handlers, so nothing gets a chance to tidy up the backup.
            calls.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
                (void)!::write(fd, data, size / 2);
                ::_exit(9);
            };
            auto saved = text::safe_save(file_, "new content that never got written whole\n", calls);
            return saved ? "saved" : saved.error().message;
        });
        // A child that dies inside write returns no string. "saved" or an error message here would
        // mean that the save was not cut short.
        ASSERT_EQ(outcome, "");
        ASSERT_NE(test::read_file(file_), "old content\n");
    }
    void TearDown() override {
        // The window is a member and outlives the test body, so its reference is dropped here,
        // ahead of the base class's own tear-down.
        window_.reset();
        AppTest::TearDown();
    }
    // Gives null if no alert appears in time, and otherwise the last dialog in the list, so
    // callers assert on the result before answering.
    GtkMessageDialog* wait_for_alert() {
        if (!test::run_until([] { return !test::open_message_dialogs().empty(); })) return nullptr;
        return test::open_message_dialogs().back();
    }
    // The buttons answer with 0 for Decide Later, 1 for Keep the File As It Is and 2 for Put the
    // Old Content Back. Draining the main context lets the work that follows the response run
    // before the caller checks.
    void answer(GtkMessageDialog* alert, int button) {
        gtk_dialog_response(GTK_DIALOG(alert), button);
        test::drain_main_context();
    }
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    // fs::is_empty throws if the folder does not exist, so this expects a backup folder that has
    // already been created.
    bool backups_empty() { return fs::is_empty(home_.cache_dir() / "save-backups"); }

    fs::path file_;
    base::Ref<ui::MainWindow> window_;
};

}  // namespace

TEST_F(UnfinishedSaves, TheFirstWindowOffersTheOldContentBackNamingBothFiles) {
    window_ = open();
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(test::string_property(alert, "text"), "A Save Did Not Finish");
    const std::string detail = test::string_property(alert, "secondary-text");
    EXPECT_NE(detail.find("while it was saving " + file_.string() + ", so the file may be incomplete"),
              std::string::npos)
        << detail;
    EXPECT_NE(detail.find((home_.cache_dir() / "save-backups").string()), std::string::npos) << detail;

    answer(alert, 2);  // Put the Old Content Back
    ASSERT_TRUE(test::run_until([&] { return test::read_file(file_) == "old content\n"; }));
    // Both names must show the old content. Replacing the file by a rename would have left the
    // second name on the damaged one.
    EXPECT_EQ(test::read_file(home_.work() / "other-name"), "old content\n");
    ASSERT_TRUE(test::run_until([&] { return status() == "Put back the old content of " + file_.string(); }));
    EXPECT_TRUE(backups_empty());

    // A second window asks nothing, and neither would the next run.
    EXPECT_TRUE(text::find_unfinished_saves(home_.cache_dir() / "save-backups").empty());
}

TEST_F(UnfinishedSaves, LaterAsksAgainAndKeepingTheFileDropsTheCopy) {
    window_ = open();
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    answer(alert, 0);  // Decide Later
    EXPECT_TRUE(test::open_message_dialogs().empty());
    EXPECT_EQ(text::find_unfinished_saves(home_.cache_dir() / "save-backups").size(), 1u);

    ui::offer_unfinished_saves(window_);
    alert = wait_for_alert();
    ASSERT_TRUE(alert);
    // The damaged content is read before the answer, so the check below proves that keeping the
    // file leaves its bytes alone.
    const std::string half = test::read_file(file_);
    answer(alert, 1);  // Keep the File As It Is
    EXPECT_TRUE(backups_empty());
    EXPECT_EQ(test::read_file(file_), half);
}
