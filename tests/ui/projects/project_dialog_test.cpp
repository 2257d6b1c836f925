/*
 * Tests the dialog that creates a project and, in its second form, edits the settings of the open
 * one. A typical test opens the dialog, sets its entries directly, clicks the confirm button and
 * then checks the project file, the window's state and whether the dialog is gone. Ownership is
 * part of what is tested: the opening functions return weak pointers, and the dialog must be freed
 * once it closes, so tests give up their own reference before expecting that. The tests on
 * commands also follow approval, which is recorded apart from the file's text and must not be
 * gained by saving commands nobody has edited.
 */
#include "ui/projects/project_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/leave_out.h"
#include "config/project.h"
#include "config/session.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/projects/projects.h"
#include "ui/window/services.h"
#include "ui/window/sidebar.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class ProjectDialogTest : public test::WindowTest {
protected:
    // The dialog the action opened; the test holds it only while it looks.
    std::shared_ptr<ui::ProjectDialog> new_project() {
        // The returned pointer keeps the dialog alive even after it closes, so a test must reset
        // it before checking that the dialog is gone. If none opened, the failure is recorded and
        // null is returned.
        auto dialog = ui::show_new_project_dialog(window_).lock();
        EXPECT_TRUE(dialog);
        return dialog;
    }
    static std::string text(GtkEntry* entry) { return gtk_editable_get_text(GTK_EDITABLE(entry)); }
    static void set(GtkEntry* entry, const char* value) { gtk_editable_set_text(GTK_EDITABLE(entry), value); }
    static std::string label(GtkLabel* l) { return gtk_label_get_text(l); }
    static std::string placeholder(GtkEntry* entry) {
        const char* p = gtk_entry_get_placeholder_text(entry);
        return p ? p : "";
    }
    // The refusal shown, or none while the label is hidden.
    static std::optional<std::string> refusal(const ui::ProjectDialog& d) {
        // Visibility decides, not the text: a hidden label counts as no refusal even if it still
        // holds an old message.
        if (!gtk_widget_get_visible(GTK_WIDGET(d.error_label))) return std::nullopt;
        return label(d.error_label);
    }
    static void confirm(const std::weak_ptr<ui::ProjectDialog>& weak) {
        // The strong reference ends with this statement, before the main loop is drained, so this
        // helper doesn't keep a closing dialog alive. An expired pointer skips the click.
        if (auto d = weak.lock()) g_signal_emit_by_name(d->confirm_button, "clicked");
        test::drain_main_context();
    }
    // Confirms a dialog that should close: once it has, nothing of it is left.
    static bool confirm_and_close(std::shared_ptr<ui::ProjectDialog>& d) {
        std::weak_ptr<ui::ProjectDialog> weak = d;
        // Drops the caller's reference, without which the dialog could never expire. The caller's
        // pointer is null afterwards and must be set again before further use.
        d.reset();
        confirm(weak);
        return weak.expired();
    }
    // The shared pointer keeps the dialog structure valid for this check; the window itself may
    // have been closed.
    static bool is_open(const std::shared_ptr<ui::ProjectDialog>& d) {
        return gtk_widget_get_visible(GTK_WIDGET(d->window));
    }
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_).status_bar));
    }
    void show_in_sidebar(const fs::path& folder) {
        fs::create_directories(folder);
        ui::set_sidebar_root(ui::window_state(window_).sidebar, folder);
    }
};

}  // namespace

TEST_F(ProjectDialogTest, NewProjectProposesTheActiveFolderAndCreatesItsProject) {
    const fs::path web = home_.work() / "web";
    show_in_sidebar(web);
    // The document lies in the work folder, not in "web", so the name proposed below shows that
    // the sidebar's folder decides rather than that of the active document.
    TessarinEditorView* doc = open_file(home_.work() / "notes.txt", "n");
    auto d = new_project();
    EXPECT_STREQ(gtk_window_get_title(d->window), "New Project");
    EXPECT_EQ(gtk_window_get_transient_for(d->window), GTK_WINDOW(window_.get()));
    EXPECT_TRUE(gtk_window_get_modal(d->window));
    EXPECT_STREQ(gtk_button_get_label(d->confirm_button), "Create Project");
    EXPECT_EQ(text(d->name_entry), "web");
    EXPECT_EQ(label(d->folder_label), web.string());
    EXPECT_EQ(text(d->exclude_entry), "");
    EXPECT_EQ(placeholder(d->exclude_entry), "target, node_modules, *.min.js");
    EXPECT_EQ(text(d->build_entry), "");
    EXPECT_FALSE(refusal(*d));

    set(d->build_entry, "  make ");
    set(d->exclude_entry, ", target ,, *.min.js,");
    // Closing succeeds only if the checks passed and the file was written, as a refusal would keep
    // the dialog alive and return false.
    EXPECT_TRUE(confirm_and_close(d));

    const fs::path file = web / "web.tessarin-project";
    auto written = config::read_project_file(file);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->name, "web");
    // The folder is stored relative to the project file, which lies in the very folder it covers,
    // hence a single dot.
    EXPECT_EQ(written->folder, ".");
    EXPECT_EQ(written->build, "make");
    EXPECT_EQ(written->run, "") << "an empty Run stays empty";
    // The typed ", target ,, *.min.js," is split at its commas. Blank pieces are dropped and the
    // others trimmed, which leaves two patterns in the order typed. The build command was trimmed
    // as well.
    EXPECT_EQ(written->exclude, (std::vector<std::string>{"target", "*.min.js"}));
    EXPECT_TRUE(config::is_project_approved(*written)) << "writing the file approves it";

    ASSERT_TRUE(ui::window_project(window_));
    EXPECT_EQ(ui::window_project(window_)->path, file);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_.get())), "web \u2014 Tessarin");
    EXPECT_EQ(ui::root_folder(ui::window_state(window_).sidebar), web);
    EXPECT_EQ(status(), "Created the project \u201cweb\u201d");
    EXPECT_EQ(ui::current_view(tabs_), doc) << "the open documents stay";
    // The session went to the new project's own file.
    auto own = config::read_session(*config::project_session_path("web", file));
    // Two session files are involved: the project's own lists the open documents, while the
    // default one, checked last, records which project to return to.
    ASSERT_EQ(own.files.size(), 1u);
    EXPECT_EQ(own.files[0].path, home_.work() / "notes.txt");
    EXPECT_EQ(config::read_session(*config::default_session_path()).project, file);
}

TEST_F(ProjectDialogTest, TheAutomaticNameAndTheFileFollowTheChosenFolder) {
    const fs::path ann = home_.work() / "ann";
    show_in_sidebar(ann / "web");
    fs::create_directories(ann / "lib");
    fs::create_directories(ann / "tools");

    // The proposed name, untouched, follows the folder.
    auto d = new_project();
    // Called directly in place of the folder chooser, so the test needs no second window.
    ui::apply_chosen_folder(*d, ann / "lib");
    EXPECT_EQ(text(d->name_entry), "lib");
    // The path held by the dialog changes at once, although nothing is on disk yet: both the
    // folder and the file name follow the choice.
    EXPECT_EQ(d->project.path, ann / "lib" / "lib.tessarin-project");
    EXPECT_EQ(d->project.folder, ".");
    EXPECT_EQ(label(d->folder_label), (ann / "lib").string());
    // Still automatic: it equals the name of the folder holding the file.
    ui::apply_chosen_folder(*d, ann / "tools");
    EXPECT_EQ(text(d->name_entry), "tools");
    // Emptied by the user: automatic too.
    set(d->name_entry, "   ");
    ui::apply_chosen_folder(*d, ann / "lib");
    EXPECT_EQ(text(d->name_entry), "lib");
    // A typed name stays; the file moves into the folder all the same.
    set(d->name_entry, " My Shop ");
    ui::apply_chosen_folder(*d, ann / "web");
    EXPECT_EQ(text(d->name_entry), "My Shop");
    // The typed " My Shop " is trimmed, and the space inside it becomes a hyphen in the file name.
    // The project's name itself keeps its space.
    EXPECT_EQ(d->project.path, ann / "web" / "My-Shop.tessarin-project");

    // Renaming before Create names the file after the new name, in the same
    // folder, still covering that folder.
    set(d->name_entry, "Storefront");
    // Only gathers the values from the dialog. Nothing is written, so the path can be compared
    // without creating a file.
    const config::Project made = ui::project_from_dialog(*d);
    EXPECT_EQ(made.name, "Storefront");
    EXPECT_EQ(made.path, ann / "web" / "Storefront.tessarin-project");
    EXPECT_EQ(config::project_folder(made), ann / "web");
}

TEST_F(ProjectDialogTest, TheFolderIsStoredRelativeToTheProjectFileWhenItLiesBelowIt) {
    const fs::path base = home_.work() / "p";
    // The pairs cover the edges of "below": the folder itself, spelled two ways, gives a dot; "p2"
    // shares its leading letters with "p" but is a sibling, so it stays absolute; and
    // "p/../sibling" is resolved before the comparison, so it isn't taken for a folder inside "p".
    struct Case {
        fs::path chosen;
        fs::path stored;
    } cases[] = {
        {base, "."},
        {base / ".", "."},
        {base / "src", "src"},
        {base / "src" / "lib", "src/lib"},
        {home_.work() / "sibling", home_.work() / "sibling"},
        {home_.work() / "p2", home_.work() / "p2"},
        {base / ".." / "sibling", home_.work() / "sibling"},
    };
    for (const auto& c : cases) {
        config::Project project;
        // Has to be set before the folder, since the folder is expressed relative to the directory
        // of this file.
        project.path = base / "p.tessarin-project";
        ui::set_project_folder(project, c.chosen);
        EXPECT_EQ(project.folder, c.stored) << c.chosen;
    }
}

TEST_F(ProjectDialogTest, ChecksRefuseInOrderAndKeepTheDialogOpen) {
    const fs::path web = home_.work() / "web";
    show_in_sidebar(web);
    auto d = new_project();
    set(d->run_entry, "./serve");

    // A blank name comes first, even with the folder gone.
    set(d->name_entry, "   ");
    // Works because the folder is still empty; fs::remove doesn't delete a directory with
    // contents. Two checks would now refuse, so the message shown tells which runs first.
    fs::remove(web);
    // The test keeps its own reference here, unlike in confirm_and_close, because it reads the
    // refusal from the dialog afterwards.
    confirm(d);
    EXPECT_EQ(refusal(*d), "Give the project a name.");
    EXPECT_TRUE(is_open(d));
    // Then the folder, removed while the dialog was open.
    set(d->name_entry, "web");
    confirm(d);
    EXPECT_EQ(refusal(*d), "There is no folder " + web.string() + ".");
    // Then a file already at the slug's path.
    fs::create_directories(web);
    test::write_file(web / "web.tessarin-project", "name = \"old\"\n");
    confirm(d);
    EXPECT_EQ(refusal(*d), "There is a project file already: " + (web / "web.tessarin-project").string() +
                               ". Open it with Project \u25b8 Open Project.");
    // The refusal must come before any write: the file that was already there keeps its contents.
    EXPECT_EQ(test::read_file(web / "web.tessarin-project"), "name = \"old\"\n");
    // Then the write itself: a file that cannot be created (its folder
    // lies under a plain file) keeps the dialog and what was typed.
    test::write_file(home_.work() / "plain", "");
    // Puts the project file under a plain file, where no file can exist or be created. The earlier
    // checks therefore pass and the failure comes from the write itself. The folder is set again
    // on the next line because it is stored relative to this path.
    d->project.path = home_.work() / "plain" / "x.tessarin-project";
    ui::set_project_folder(d->project, web);
    confirm(d);
    ASSERT_TRUE(refusal(*d));
    EXPECT_TRUE(refusal(*d)->starts_with("The project file could not be saved: ")) << *refusal(*d);
    EXPECT_TRUE(is_open(d));
    EXPECT_EQ(text(d->name_entry), "web");
    EXPECT_EQ(text(d->run_entry), "./serve");
    // None of the refusals may have given the window a project.
    EXPECT_FALSE(ui::window_project(window_));
}

TEST_F(ProjectDialogTest, EnterInTheRunEntryConfirms) {
    const fs::path web = home_.work() / "web";
    show_in_sidebar(web);
    auto d = new_project();
    // Simulated keys go to the focused widget of the active window, so the dialog has to be active
    // and its entry focused before typing.
    ASSERT_TRUE(test::make_active(d->window));
    gtk_widget_grab_focus(GTK_WIDGET(d->run_entry));
    ASSERT_TRUE(test::type_keys("./run"));
    ASSERT_TRUE(test::press_keys({"Return"}));
    std::weak_ptr<ui::ProjectDialog> weak = d;
    d.reset();
    // The keys are handled by the main loop, so the test waits for the visible result, the window
    // having a project, before it checks that the dialog is gone.
    ASSERT_TRUE(test::run_until([&] { return ui::window_project(window_).has_value(); }));
    EXPECT_EQ(ui::window_project(window_)->run, "./run");
    EXPECT_TRUE(weak.expired());
}

TEST_F(ProjectDialogTest, SettingsEditTheOpenProjectAndSaveOverItsOwnFile) {
    // Without an open project there is nothing to edit, so no dialog is created and the pointer
    // returned is already expired.
    EXPECT_TRUE(ui::show_project_settings_dialog(window_).expired()) << "nothing without a project";

    const fs::path web = home_.work() / "web";
    fs::create_directories(web / "src");
    // Only builds a project whose path follows from the folder and the name; the file exists after
    // the write below.
    config::Project project = config::project_file_name(web, "Web");
    project.exclude = {"node_modules", "dist"};
    project.build = "make";
    ASSERT_TRUE(config::write_project_file(project));
    ui::open_project(window_, project.path);
    ASSERT_TRUE(ui::window_project(window_));

    auto d = ui::show_project_settings_dialog(window_).lock();
    ASSERT_TRUE(d);
    EXPECT_STREQ(gtk_window_get_title(d->window), "Project Settings");
    EXPECT_STREQ(gtk_button_get_label(d->confirm_button), "Save");
    EXPECT_EQ(text(d->name_entry), "Web");
    EXPECT_EQ(text(d->exclude_entry), "node_modules, dist");
    EXPECT_EQ(text(d->build_entry), "make");
    // Choosing a folder moves no file in Project Settings.
    ui::apply_chosen_folder(*d, web / "src");
    // Differs from New Project, where the file moves with the folder. Here only the stored folder
    // changes, and it becomes "src" relative to the file that stays in "web".
    EXPECT_EQ(d->project.path, project.path);
    EXPECT_EQ(d->project.folder, "src");
    set(d->name_entry, "Web Shop");
    set(d->build_entry, "");
    EXPECT_TRUE(confirm_and_close(d));

    // Read back from the old path: changing the name to "Web Shop" doesn't rename the file.
    auto saved = config::read_project_file(project.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Web Shop");
    EXPECT_EQ(saved->folder, "src");
    EXPECT_EQ(saved->build, "");
    EXPECT_EQ(ui::window_project(window_)->name, "Web Shop");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window_.get())), "Web Shop \u2014 Tessarin");
    EXPECT_EQ(ui::root_folder(ui::window_state(window_).sidebar), web / "src");

    // Saving moved the window's hold on the leave-out rules with the folder:
    // closing the project leaves none behind.
    auto& registry = *ui::services(G_APPLICATION(gtk_app()))->leave_out;
    // The rules are asked for by a path inside the new folder. "dist" comes from the pattern list,
    // which the save carried over unchanged.
    auto rules = registry.leave_out_rules_for(web / "src" / "x");
    ASSERT_TRUE(rules);
    EXPECT_TRUE(config::is_left_out(*rules, "dist"));
    ui::close_project(window_);
    EXPECT_FALSE(registry.leave_out_rules_for(web / "src" / "x"));
    // Checks the old folder too. A hold left there when the folder moved to "src" would still give
    // rules for this path.
    EXPECT_FALSE(registry.leave_out_rules_for(web / "x"));
}

TEST_F(ProjectDialogTest, CommandsShowTheirHiddenCharactersAndOnlySeenOnesAreApproved) {
    const fs::path web = home_.work() / "web";
    fs::create_directories(web);
    config::Project project = config::project_file_name(web, "Web");
    // A zero-width space and a right-to-left override, never approved: the
    // window holds them as "Open Without Its Commands" left them.
    project.build = "make\u200b; \u202eevil";
    project.run = "./web\nrm -rf ~";
    // Passing false writes the file without approving its commands, the state this test starts
    // from.
    ASSERT_TRUE(config::write_project_file(project, false));
    // Gives the window the project directly instead of opening it, so the unapproved commands are
    // held without any prompt.
    ui::set_project(window_, config::clone_project(project));

    auto d = ui::show_project_settings_dialog(window_).lock();
    ASSERT_TRUE(d);
    EXPECT_EQ(text(d->build_entry), "make\\u{200B}; \\u{202E}evil");
    EXPECT_EQ(text(d->run_entry), "./web\\u{000A}rm -rf ~");
    // Saved with its commands as they were: written back byte for byte, and
    // not approved.
    set(d->name_entry, "Web Shop");
    ASSERT_TRUE(confirm_and_close(d));
    auto saved = config::read_project_file(project.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "Web Shop");
    // The entry held the escaped text, but since it wasn't edited the original characters go back
    // to the file, not their escapes.
    EXPECT_EQ(saved->build, project.build);
    EXPECT_EQ(saved->run, project.run);
    EXPECT_FALSE(config::is_project_approved(*saved));
    // Approval is read from the saved project, so opening it later still leads to a prompt.
    EXPECT_FALSE(ui::opens_without_prompt(*saved));

    // Only one command edited: the other was still never seen approved.
    d = ui::show_project_settings_dialog(window_).lock();
    ASSERT_TRUE(d);
    set(d->build_entry, "make \\u{200B}x \\u{41}");
    ASSERT_TRUE(confirm_and_close(d));
    saved = config::read_project_file(project.path);
    ASSERT_TRUE(saved);
    // Escapes of hidden characters become them; any other stays text.
    EXPECT_EQ(saved->build, "make \u200bx \\u{41}");
    // Approval covers both commands together, so an unedited run command that was never approved
    // holds it back.
    EXPECT_FALSE(config::is_project_approved(*saved));

    // Both written here: approved as written.
    d = ui::show_project_settings_dialog(window_).lock();
    ASSERT_TRUE(d);
    set(d->build_entry, "make");
    set(d->run_entry, "./web");
    ASSERT_TRUE(confirm_and_close(d));
    saved = config::read_project_file(project.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->run, "./web");
    // Both commands have now been typed in the dialog, so the user has seen their full text and
    // the save approves them.
    EXPECT_TRUE(config::is_project_approved(*saved));

    // Approved commands stay approved through a save that leaves them alone.
    d = ui::show_project_settings_dialog(window_).lock();
    ASSERT_TRUE(d);
    // The dialog notes on opening whether the commands were approved, which lets a save that
    // changes only the name keep that approval.
    EXPECT_TRUE(d->commands_approved);
    set(d->name_entry, "Web");
    ASSERT_TRUE(confirm_and_close(d));
    saved = config::read_project_file(project.path);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(config::is_project_approved(*saved));
}

TEST_F(ProjectDialogTest, CancelAndTheWindowsCloseButtonDropTheDialog) {
    show_in_sidebar(home_.work() / "web");
    // Held weakly only, so the dialog's life depends on the program and not on the test.
    std::weak_ptr<ui::ProjectDialog> weak = ui::show_new_project_dialog(window_);
    ASSERT_FALSE(weak.expired());
    // The temporary strong reference from lock() ends with this statement, so it can't keep the
    // dialog alive past the close.
    gtk_window_close(weak.lock()->window);
    test::drain_main_context();
    EXPECT_TRUE(weak.expired());
    // Closing the window must not act as a confirmation: no file is written and the window gets no
    // project.
    EXPECT_FALSE(fs::exists(home_.work() / "web" / "web.tessarin-project"));
    EXPECT_FALSE(ui::window_project(window_));
}

TEST_F(ProjectDialogTest, ChooseStartsInTheProjectFolderOverTheDialog) {
    show_in_sidebar(home_.work() / "web");
    fs::create_directories(home_.work() / "lib");
    auto d = new_project();
    ui::choose_project_folder(d);
    GtkWindow* chooser = nullptr;
    // The chooser appears some time after the call, so the test polls for it. The last one listed
    // is taken as the one just opened.
    ASSERT_TRUE(test::run_until([&] {
        const auto choosers = test::open_file_choosers();
        if (!choosers.empty()) chooser = choosers.back();
        return chooser != nullptr;
    }));
    EXPECT_STREQ(gtk_window_get_title(chooser), "Project Folder");
    // It lies over the dialog rather than the main window, so it stays in front of the modal
    // dialog that opened it.
    EXPECT_EQ(gtk_window_get_transient_for(chooser), d->window);
    // Both the folder object and the path string are handed over to the caller, hence adopt_ref
    // and take_string. While the chooser has no current folder, the result is empty.
    auto start_folder = [&] {
        auto folder = base::adopt_ref(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
        return folder ? base::take_string(g_file_get_path(folder)) : std::string();
    };
    // The chooser may settle on its folder only after it has appeared, so this is polled too. A
    // failure prints the folder it had at the end.
    EXPECT_TRUE(test::run_until([&] { return start_folder() == (home_.work() / "web").string(); }))
        << start_folder();
    // Cancelled: nothing changes.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    test::drain_main_context();
    // Cancelling leaves the name and the file path as first proposed, so a dismissed chooser isn't
    // treated as choosing the start folder or an empty one.
    EXPECT_EQ(text(d->name_entry), "web");
    EXPECT_EQ(d->project.path, home_.work() / "web" / "web.tessarin-project");
}
