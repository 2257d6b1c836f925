// The Build Commands dialog: what it shows, Use Suggested and Cancel, and
// where Save writes: build_commands.toml for a folder (nothing when the
// suggestions are saved unchanged), the project file for a project; a
// failed write keeps the dialog open, and a broken file is kept aside.

#include "ui/build/build_commands_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/build_commands.h"
#include "config/project.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/build/build_setup.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/statusbar.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// The dialog pointer owns nothing. Once Save or Cancel has closed the dialog it may point to a
// destroyed window, so it is then only compared by address until open_dialog() sets it again.
class BuildCommandsDialogTest : public test::WindowTest {
protected:
    // hello.c in a folder without markers, the dialog open over it.
    void SetUp() override {
        WindowTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on with a window that may not exist.
        if (HasFatalFailure()) return;
        fs::create_directories(home_.work() / "hello");
        // canonical() throws for a path that does not exist, so the folder is created first.
        folder_ = fs::canonical(home_.work() / "hello");
        open_file(folder_ / "hello.c", "int main(void) { return 0; }\n");
    }
    // The parts belong to the dialog just opened, so a test has to fetch them anew each time it
    // opens another.
    ui::BuildCommandsDialogParts open_dialog() {
        dialog_ = ui::configure_build_commands(window_);
        return ui::build_commands_dialog_parts(dialog_);
    }
    static std::string text(GtkEditable* entry) { return gtk_editable_get_text(entry); }
    // Emitting the signal runs the handlers before this returns, so tests can check the result on
    // the next line.
    void click(GtkButton* button) { g_signal_emit_by_name(button, "clicked"); }
    bool dialog_open() {
        GListModel* list = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            auto* w = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
            // The list model hands out a new reference, which is dropped at once because only the
            // address is compared afterwards.
            g_object_unref(w);
            if (w == dialog_) return true;
        }
        return false;
    }
    fs::path file() { return home_.config_dir() / "build_commands.toml"; }
    // The key comes from the resolver itself, so that tests look up the same folder text under
    // which the commands are stored.
    std::string key() { return ui::resolve_build_commands(window_).folder.string(); }

    fs::path folder_;
    GtkWindow* dialog_ = nullptr;
};

}  // namespace

TEST_F(BuildCommandsDialogTest, SavingTheSuggestionsUnchangedWritesNoEntry) {
    auto parts = open_dialog();
    EXPECT_EQ(std::string(gtk_label_get_text(parts.heading)), "Commands for " + key());
    EXPECT_EQ(text(parts.build), "cc -Wall -g -o %e %f");
    EXPECT_EQ(text(parts.run), "./%e");
    // Spaces around the command do not make it differ from the suggestion, so this still counts as
    // unchanged.
    gtk_editable_set_text(parts.build, "  cc -Wall -g -o %e %f ");
    click(parts.save);
    EXPECT_FALSE(dialog_open());
    EXPECT_EQ(config::load_build_commands(), config::BuildCommands{});

    // An entry saved before goes away the same way.
    parts = open_dialog();
    gtk_editable_set_text(parts.run, "./%e --verbose");
    click(parts.save);
    // Only the run command was edited, yet the entry holds both commands.
    EXPECT_EQ(config::load_build_commands().projects.at(key()),
              (config::Saved{"cc -Wall -g -o %e %f", "./%e --verbose"}));
    parts = open_dialog();
    EXPECT_EQ(text(parts.run), "./%e --verbose");
    // The button puts the suggestions back into the fields; the stored entry goes only with the
    // Save that follows.
    click(parts.use_suggested);
    EXPECT_EQ(text(parts.run), "./%e");
    click(parts.save);
    EXPECT_EQ(config::load_build_commands(), config::BuildCommands{});
}

TEST_F(BuildCommandsDialogTest, AClearedCommandIsStoredEmptyAndCancelKeepsNothing) {
    auto parts = open_dialog();
    gtk_editable_set_text(parts.run, "");
    click(parts.save);
    // An empty command is a choice of its own: it must come back as "" and not fall back to the
    // suggested "./%e".
    EXPECT_EQ(ui::resolve_build_commands(window_).run, "");

    parts = open_dialog();
    gtk_editable_set_text(parts.build, "make everything");
    click(parts.cancel);
    EXPECT_FALSE(dialog_open());
    EXPECT_EQ(ui::resolve_build_commands(window_).build, "cc -Wall -g -o %e %f");
}

TEST_F(BuildCommandsDialogTest, AProjectsCommandsGoToItsFile) {
    config::Project project;
    project.name = "Hello";
    project.path = folder_ / "hello.tessarin-project";
    ASSERT_TRUE(config::write_project_file(project));
    // The window gets a clone, so the local project remains usable for its path below.
    ui::set_project(window_, config::clone_project(project));
    auto parts = open_dialog();
    EXPECT_EQ(std::string(gtk_label_get_text(parts.heading)), "Commands for the project “Hello”");
    gtk_editable_set_text(parts.build, "make hello");
    click(parts.save);
    EXPECT_FALSE(dialog_open());
    EXPECT_FALSE(fs::exists(file()));
    auto read = config::read_project_file(project.path);
    ASSERT_TRUE(read);
    // The saved command has to show up in three places: the file on disk, the project the window
    // holds, and what the resolver gives for the next build.
    EXPECT_EQ(read->build, "make hello");
    EXPECT_EQ(ui::window_project(window_)->build, "make hello");
    EXPECT_EQ(ui::resolve_build_commands(window_).build, "make hello");
}

TEST_F(BuildCommandsDialogTest, AFailedWriteIsToldAndTheDialogKeepsItsEntries) {
    // A folder standing where the file should go makes the write fail, even for a user whom
    // permission bits would not stop.
    fs::create_directories(file());
    auto parts = open_dialog();
    gtk_editable_set_text(parts.build, "make hello");
    click(parts.save);
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(test::string_property(alert, "text"), "Build Commands");
    // rfind with position 0 tests for a prefix, as the rest of the text is the reason for the
    // failure.
    EXPECT_EQ(
        test::string_property(alert, "secondary-text").rfind("The build commands could not be saved: ", 0),
        0u);
    gtk_window_destroy(GTK_WINDOW(alert));
    EXPECT_TRUE(dialog_open());
    EXPECT_EQ(text(parts.build), "make hello");
    // The failed save left the dialog open, so the test closes it itself.
    gtk_window_destroy(dialog_);
}

TEST_F(BuildCommandsDialogTest, ABrokenFileIsKeptAsideBeforeTheFirstSave) {
    // This is well-formed TOML, but the build command is a number where text is expected.
    const std::string broken = "[projects]\n\"/elsewhere\" = { build = 5 }\n";
    test::write_file(file(), broken);
    auto parts = open_dialog();
    gtk_editable_set_text(parts.build, "make hello");
    click(parts.save);
    EXPECT_FALSE(dialog_open());
    // The copy must match the old content byte for byte, while the new file already holds the
    // saved command.
    EXPECT_EQ(test::read_file(file().string() + ".bak"), broken);
    EXPECT_EQ(config::load_build_commands().projects.at(key()).build, "make hello");
    const std::string status = gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    EXPECT_NE(status.find("build_commands.toml.bak"), std::string::npos) << status;
}
