// Where a window's Build and Run commands come from for its current
// document, the check that turns them into shell text, and Run from the
// window: nothing is saved or started for a command that will not run.

#include "ui/build/build_setup.h"

#include <gtest/gtest.h>
#include <vte/vte.h>

#include <filesystem>
#include <string>

#include "config/build_commands.h"
#include "config/project.h"
#include "editor/view/view.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class BuildSetupTest : public test::WindowTest {
protected:
    fs::path work() {
        fs::create_directories(home_.work());
        return fs::canonical(home_.work());
    }
    std::pair<std::string, std::string> alert_texts() {
        GtkMessageDialog* alert = wait_for_alert();
        if (!alert) return {};
        std::pair<std::string, std::string> texts{test::string_property(alert, "text"),
                                                  test::string_property(alert, "secondary-text")};
        gtk_window_destroy(GTK_WINDOW(alert));
        return texts;
    }
    void save_for(const fs::path& folder, config::Saved saved) {
        config::BuildCommands commands = config::load_build_commands();
        commands.projects[folder.string()] = std::move(saved);
        ASSERT_TRUE(config::write_build_commands(commands));
    }
};

}  // namespace

TEST_F(BuildSetupTest, TheNearestMarkerFolderDecidesAndItsExactSavedKeyWins) {
    const fs::path p = work() / "p";
    test::write_file(p / "Cargo.toml", "");
    test::write_file(p / "src" / "Makefile", "all:\n");
    open_file(p / "src" / "main.c", "int main(void) { return 0; }\n");

    config::BuildSetup setup = ui::resolve_build_commands(window_);
    EXPECT_EQ(setup.folder, p / "src");
    EXPECT_EQ(setup.file, p / "src" / "main.c");
    EXPECT_EQ(setup.build, "make");
    EXPECT_EQ(setup.run, "");

    // A key that names the folder differently does not count.
    save_for(p.string() + "/src/", {"other", "other"});
    EXPECT_EQ(ui::resolve_build_commands(window_).build, "make");
    // The exact key does, gaps and all.
    save_for(p / "src", {"make all", ""});
    setup = ui::resolve_build_commands(window_);
    EXPECT_EQ(setup.build, "make all");
    EXPECT_EQ(setup.run, "");
}

TEST_F(BuildSetupTest, OnlyAnApprovedProjectsCommandsAreUsed) {
    const fs::path p = work() / "p";
    test::write_file(p / "Makefile", "all:\n");
    open_file(p / "src" / "main.c", "int main(void) { return 0; }\n");
    config::Project project;
    project.name = "Shop";
    project.path = p / "shop.tessarin-project";
    project.build = "make shop";
    // Written by hand: not approved.
    test::write_file(project.path, "name = \"Shop\"\nbuild = \"make shop\"\nrun = \"./shop\"\n");
    ui::set_project(window_, config::clone_project(project));
    project.run = "./shop";
    config::BuildSetup setup = ui::resolve_build_commands(window_);
    EXPECT_EQ(setup.folder, p);
    EXPECT_EQ(setup.build, "make");

    // Approved with an empty Run command: no suggestion fills it.
    project.run = "";
    ASSERT_TRUE(config::write_project_file(project));
    ui::set_project(window_, config::clone_project(project));
    setup = ui::resolve_build_commands(window_);
    EXPECT_EQ(setup.folder, p);
    EXPECT_EQ(setup.build, "make shop");
    EXPECT_EQ(setup.run, "");
}

TEST_F(BuildSetupTest, AnUntitledDocumentUsesTheActiveFolder) {
    config::BuildSetup setup = ui::resolve_build_commands(window_);
    EXPECT_FALSE(setup.file);
    EXPECT_EQ(setup.folder, ui::active_folder(window_));
}

TEST_F(BuildSetupTest, ABlankOrRefusedCommandShowsWhyAndGivesNothing) {
    const fs::path p = work();
    EXPECT_EQ(ui::prepare_command(window_, "Run", "cat %f", p, p / "a.c"), "cat a.c");

    EXPECT_FALSE(ui::prepare_command(window_, "Run", " \t\u3000", p, p / "a.c"));
    EXPECT_EQ(alert_texts(),
              (std::pair<std::string, std::string>{
                  "No Run Command", "Tessarin does not know how to run " + p.string() +
                                        ". Set a command in Build ▸ Configure Build Commands."}));

    EXPECT_FALSE(ui::prepare_command(window_, "Build", "cc %f", p, std::nullopt));
    EXPECT_EQ(
        alert_texts(),
        (std::pair<std::string, std::string>{
            "Cannot Build", "The command uses %f for the current document, but no saved document is open."}));
}

// A document outside the open project has its own folder's commands, as a
// document with no project does; when it has none, the alert says why the
// project's were not used, rather than only that there are none.
TEST_F(BuildSetupTest, NoCommandForADocumentOutsideTheProjectSaysItLiesOutside) {
    const fs::path p = work() / "p";
    const fs::path q = work() / "q";
    config::Project project;
    project.name = "Shop";
    project.path = p / "shop.tessarin-project";
    project.build = "make shop";
    project.run = "./shop";
    fs::create_directories(p);
    ASSERT_TRUE(config::write_project_file(project));
    ui::set_project(window_, config::clone_project(project));
    open_file(q / "notes.txt", "a note\n");
    const config::BuildSetup setup = ui::resolve_build_commands(window_);
    ASSERT_EQ(setup.run, "");
    // The document's folder, never the project's that the run may fall back on.
    const std::string folder = q.string();
    for (const char* verb : {"run", "build"}) {
        SCOPED_TRACE(verb);
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), verb, nullptr);
        const std::string expected = "Tessarin does not know how to " + std::string(verb) + " " + folder +
                                     ". The document notes.txt lies outside the project \u201cShop\u201d, "
                                     "whose commands are for its own documents. Switch to one of them to " +
                                     verb + " the project, or set a command for " + folder +
                                     " in Build \u25b8 Configure Build Commands.";
        const auto [message, detail] = alert_texts();
        EXPECT_EQ(message, std::string(verb) == "run" ? "No Run Command" : "No Build Command");
        EXPECT_EQ(detail, expected);
        // Asked with the project's folder, the sidebar's root, it names the
        // document's all the same.
        EXPECT_FALSE(ui::prepare_command(window_, std::string(verb) == "run" ? "Run" : "Build", "", p,
                                         q / "notes.txt"));
        EXPECT_EQ(alert_texts().second, expected);
    }
}

// Whatever kind of folder the project is, a document outside it gets its
// own folder's commands: F5 on a note never runs the suggestion of the
// project folder's go.mod, nor the project's own Run command.
TEST_F(BuildSetupTest, ADocumentOutsideTheProjectNeverTakesTheProjectFoldersSuggestions) {
    const fs::path q = work() / "q";
    open_file(q / "notes.txt", "a note\n");
    for (const char* marker : {"", "go.mod", "Cargo.toml", "package.json", "Makefile"}) {
        SCOPED_TRACE(marker);
        const fs::path p = work() / (std::string("p-") + marker);
        fs::create_directories(p);
        if (*marker) test::write_file(p / marker, "");
        config::Project project;
        project.name = "Router";
        project.path = p / "router.tessarin-project";
        project.build = "go vet ./...";
        project.run = "go test ./...";
        ASSERT_TRUE(config::write_project_file(project));
        ui::set_project(window_, config::clone_project(project));
        ASSERT_EQ(ui::active_folder(window_), p);

        const config::BuildSetup setup = ui::resolve_build_commands(window_);
        EXPECT_EQ(setup.folder, q);
        EXPECT_EQ(setup.run, "");
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "run", nullptr);
        const auto [message, detail] = alert_texts();
        EXPECT_EQ(message, "No Run Command");
        EXPECT_TRUE(detail.starts_with("Tessarin does not know how to run " + q.string() + ".")) << detail;
    }
    // A Go file outside has the suggestion for its own kind.
    open_file(q / "scratch.go", "package main\n");
    EXPECT_EQ(ui::resolve_build_commands(window_).run, "go run %f");
}

TEST_F(BuildSetupTest, RunSavesOnlyACommandThatPassedTheCheckAndListsItsGroupForTheEnd) {
    const fs::path p = work();
    test::write_file(p / "Makefile", "all:\n");
    TessarinEditorView* view = open_file(p / "it's here.sh", "echo one\n");
    save_for(p, {"", "eval sh %f"});
    test::type_at_end(view, "echo two\n");
    GActionGroup* actions = G_ACTION_GROUP(window_.get());
    g_action_group_activate_action(actions, "run", nullptr);
    EXPECT_EQ(alert_texts().first, "Cannot Run");
    EXPECT_EQ(test::read_file(p / "it's here.sh"), "echo one\n");

    save_for(p, {"", "sh %f; exec sleep 30"});
    g_action_group_activate_action(actions, "run", nullptr);
    EXPECT_EQ(test::read_file(p / "it's here.sh"), "echo one\necho two\n");
    TessarinTerminalPanel* panel = ui::window_state(window_).terminal_panel.get();
    VteTerminal* terminal = ui::run_terminal(panel);
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(test::run_until([&] { return ui::run_pid(panel) > 0; }));
    EXPECT_TRUE(ui::services(G_APPLICATION(app_.get()))->process_groups.contains(ui::run_pid(panel)));
    auto text = [terminal] {
        char* raw = vte_terminal_get_text(terminal, nullptr, nullptr, nullptr);
        std::string out = raw ? raw : "";
        g_free(raw);
        return out;
    };
    EXPECT_TRUE(test::run_until([&] { return text().find("$ sh 'it'\\''s here.sh'; exec sleep 30") == 0; }))
        << text();

    g_action_group_activate_action(actions, "stop", nullptr);
    EXPECT_EQ(ui::run_pid(panel), 0);
    EXPECT_TRUE(
        test::run_until([&] { return ui::services(G_APPLICATION(app_.get()))->process_groups.size() == 0; }));
}
