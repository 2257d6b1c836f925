// Language servers in a window, with the real clangd and pylsp in temporary
// folders: what the status bar says, the trust banner, a hostile folder,
// switching servers off, Restart and Configure; and, with the scripted fake
// server standing in for clangd, what a document sends as it is opened in
// pieces, saved under a new name and given another language.

#include "ui/lsp/language_servers.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/lsp/lsp_settings.h"
#include "config/trust.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "lsp/manager.h"
#include "base/gobject.h"
#include "support/app.h"
#include "support/home.h"
#include "support/programs.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/apply_settings.h"
#include "ui/documents/opening.h"
#include "ui/documents/saving.h"
#include "ui/window/services.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "support/peer_log.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Fixture for the tests that run a real server. They read the status bar's labels and the trust
// banner as a user would, and reach the clients through the application's manager. A temporary
// home holds the programs, the projects and the config folder.
class LanguageServers : public test::WindowTest {
protected:
    // The real clangd and pylsp, and no other server this machine has (a
    // Python server ahead of pylsp, a Rust or Go one).
    void SetUp() override {
        // Done before the base SetUp, so that the application finds this set of programs from the
        // start.
        test::use_only_programs(bin(), {"clangd", "pylsp", "git"});
        test::WindowTest::SetUp();
    }
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        // The registry is reached through app_, so it was fetched before this call and is held
        // across it for the shutdown below.
        test::WindowTest::TearDown();
        lsp::shutdown_all_clients(*registry, 5s);
    }

    fs::path bin() const { return home_.work() / "bin"; }
    lsp::LspManager& manager() { return *ui::lsp_manager(G_APPLICATION(app_.get())); }
    ui::StatusBar* bar() { return ui::window_state(window_.get()).status_bar.get(); }
    // Gives "(hidden)" for an invisible label, so a test can tell a hidden field from one that
    // shows empty text.
    std::string problems() {
        GtkLabel* label = ui::problems_label(bar());
        return gtk_widget_get_visible(GTK_WIDGET(label)) ? gtk_label_get_text(label) : "(hidden)";
    }
    std::string message() { return gtk_label_get_text(ui::message_label(bar())); }
    // False when the text has not come up within the limit. Callers then print problems() to show
    // what the bar said instead. The text must match whole, so "clangd" does not match "clangd: 1
    // error".
    bool wait_problems(const std::string& text, std::chrono::milliseconds limit = test::HANG_GUARD) {
        return test::run_until([&] { return problems() == text; }, limit);
    }
    // No banner at all and a banner folded away both give nullopt. The revealer is asked for its
    // target state, which changes at once, so there is no need to wait for the animation.
    static std::optional<std::string> banner(TessarinEditorView* view) {
        auto& b = editor::view_state(view).banner;
        if (!b || !gtk_revealer_get_reveal_child(b->revealer)) return std::nullopt;
        return std::string(gtk_label_get_text(b->message));
    }
    // Returns void because ASSERT_TRUE can be used in void functions alone. A label that matches
    // no button fails the test rather than passing silently.
    static void click(TessarinEditorView* view, const char* label) {
        auto& b = editor::view_state(view).banner;
        ASSERT_TRUE(b);
        for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(b->buttons)); child;
             child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_BUTTON(child) && std::string(gtk_button_get_label(GTK_BUTTON(child))) == label) {
                g_signal_emit_by_name(child, "clicked");
                // Stops at once, since the handler that just ran may have changed the row of
                // buttons being walked.
                return;
            }
        }
        ADD_FAILURE() << "no button " << label;
    }
    // Changes one key in a copy of the window's present settings, so the other settings are
    // applied as they were.
    void apply(bool servers_on) {
        auto settings = config::clone_settings(ui::view_settings(tabs_));
        settings[config::LANGUAGE_SERVERS] = servers_on;
        ui::apply_settings_to_window(window_.get(), settings);
    }
};

}  // namespace

TEST_F(LanguageServers, CFileFollowsClangdInItsRootAndACrashShowsItsLastWords) {
    const fs::path project = home_.work() / "project";
    // An empty list gives clangd no compile commands, but the file's place makes project the root,
    // although the source lies one level down in src. The root is checked below.
    test::write_file(project / "compile_commands.json", "[]\n");
    TessarinEditorView* view = open_file(project / "src" / "a.c", "int main(void) { return missing; }\n");
    // Read without waiting: the field must name the server as soon as the file is open, before the
    // server has answered.
    EXPECT_EQ(problems(), "clangd: starting\u2026");
    ASSERT_TRUE(wait_problems("clangd: 1 error")) << problems();
    auto client = manager().client_for_view(*editor::lsp_view(view));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->root(), project);

    // Fixed, the count follows after the pause in typing.
    editor::set_text(view, "int main(void) { return 0; }\n");
    // With no problems left the field shows the bare server name, with no count after it.
    ASSERT_TRUE(wait_problems("clangd")) << problems();

    // SIGKILL cannot be caught, so the server has no chance to shut down in order and the client
    // has to notice the loss itself.
    ASSERT_EQ(::kill(client->process_group(), SIGKILL), 0);
    // Waits for the beginning alone, because what follows depends on what the server last wrote to
    // stderr.
    ASSERT_TRUE(test::run_until([&] { return problems().starts_with("clangd stopped"); })) << problems();
    // Empty when the server wrote nothing to stderr. The field then ends after "stopped", with no
    // colon.
    const auto newest = client->stderr_tail().newest();
    EXPECT_EQ(problems(), newest ? "clangd stopped: " + *newest : "clangd stopped");

    // Restart starts it again for the document.
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "restart-language-server", nullptr);
    // The message is "Restarted: " followed by the summary at that moment, so it says "starting"
    // and not yet the result.
    EXPECT_EQ(message(), "Restarted: clangd: starting\u2026");
    ASSERT_TRUE(wait_problems("clangd")) << problems();
}

TEST_F(LanguageServers, UntrustedPythonWaitsNotNowQuietsTheFolderTrustAttachesBoth) {
    const fs::path project = home_.work() / "fresh-clone";
    test::write_file(project / "setup.py", "");
    TessarinEditorView* a = open_file(project / "a.py", "import os\n");
    EXPECT_EQ(problems(), "pylsp waits until you trust this folder");
    ASSERT_TRUE(banner(a));
    EXPECT_EQ(
        *banner(a),
        "pylsp isn't started for " + project.string() +
            ", because it can run code from the folder. Trust the folder if you know where it came from.");
    // Not Now folds this banner and also holds for the folder: b.py, opened next, gets no banner.
    // The status bar still says that pylsp waits, and no client has been made for either file.
    click(a, "Not Now");
    EXPECT_FALSE(banner(a));
    TessarinEditorView* b = open_file(project / "b.py", "import sys\n");
    EXPECT_FALSE(banner(b));
    EXPECT_EQ(problems(), "pylsp waits until you trust this folder");
    EXPECT_TRUE(manager().clients().empty());

    // Trusted from elsewhere (another document's banner, the next run).
    manager().on_trust_folder(project);
    EXPECT_TRUE(config::is_trusted_folder(project));
    // Each file has one unused import. The field says 1 and not 2, so it counts a single document
    // and not the folder.
    ASSERT_TRUE(wait_problems("pylsp: 1 warning")) << problems();
    // One client serves both documents, though both were opened before the folder was trusted.
    EXPECT_EQ(manager().client_for_view(*editor::lsp_view(a)),
              manager().client_for_view(*editor::lsp_view(b)));

    // pylsp clears a closed file's list: nothing is kept for it.
    ui::remove_view(tabs_, GTK_WIDGET(b));
    // Both conditions must hold in the same pass: the closed file's list is gone, and the warning
    // of a.py, the document left, is still shown.
    ASSERT_TRUE(test::run_until(
        [&] { return manager().closed_diagnostics().empty() && problems() == "pylsp: 1 warning"; }));
}

TEST_F(LanguageServers, HostileFolderRunsNothingOfItsOwn) {
    const fs::path folder = home_.work() / "hostile";
    const fs::path marker = home_.work() / "ran";
    // Running any copy of this script leaves the marker file behind, which is what the last check
    // looks for.
    const std::string writer = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    for (const char* name : {"cc", "python3", "pylsp", "clangd"}) {
        test::write_file(folder / name, writer);
        fs::permissions(folder / name, fs::perms(0755));
    }
    // The compile database names the folder's own cc as the compiler, so clangd reads a path to
    // the script when it loads a.c.
    test::write_file(folder / "compile_commands.json",
                     json::array({{{"directory", folder.string()},
                                   {"command", (folder / "cc").string() + " -c a.c"},
                                   {"file", "a.c"}}})
                         .dump());
    // "." first on PATH, started in the folder: restart reads PATH again.
    setenv("PATH", (".:" + bin().string()).c_str(), 1);
    // Makes "." on PATH mean the hostile folder. Without this the relative entry would lead
    // somewhere harmless and the test would prove nothing.
    fs::current_path(folder);
    open_file(folder / "a.c", "int main(void) { return 0; }\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "restart-language-server", nullptr);
    // The full path of the clangd in bin() is expected, although "." comes before bin() on PATH
    // and the folder holds a clangd too.
    EXPECT_EQ(manager().clients().front()->launch().command.front(), (bin() / "clangd").string());
    // Waiting until clangd has reported on the file gives it time to read the compile database
    // before the marker is looked for.
    ASSERT_TRUE(wait_problems("clangd")) << problems();
    TessarinEditorView* p = open_file(folder / "b.py", "import os\n");
    EXPECT_EQ(problems(), "pylsp waits until you trust this folder");
    EXPECT_TRUE(banner(p));
    // Lets work already queued on the main loop run, so a start that was merely pending would
    // still leave its marker.
    test::drain_main_context();
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(LanguageServers, SwitchedOffInPreferencesTheServersStopAndComeBack) {
    TessarinEditorView* view = open_file(home_.work() / "a.c", "int x;\n");
    ASSERT_TRUE(wait_problems("clangd")) << problems();
    // Holding this reference lets the state be read after the manager has let go of the client. It
    // also keeps the address in use, so the comparison at the end cannot match a new client by
    // chance.
    auto client = manager().client_for_view(*editor::lsp_view(view));
    apply(false);
    EXPECT_FALSE(manager().enabled());
    // Not waited for: the client must be stopped by the time the settings have been applied.
    EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
    EXPECT_EQ(problems(), "(hidden)");
    apply(true);
    ASSERT_TRUE(wait_problems("clangd")) << problems();
    // Switching back on makes a new client; the stopped one is not revived.
    EXPECT_NE(manager().client_for_view(*editor::lsp_view(view)), client);
}

TEST_F(LanguageServers, ConfigureWritesTheTemplateOnceAndOpensIt) {
    const fs::path file = home_.config_dir() / "language_servers.toml";
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "configure-language-servers", nullptr);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(test::read_file(file), std::string(lsp::SERVER_OVERRIDES_TEMPLATE));
    TessarinEditorView* current = ui::current_view(window_.get());
    ASSERT_TRUE(current);
    EXPECT_EQ(editor::document(current).file_path, file);

    // Stands for the user's own edits. The second Configure must leave them alone and not write
    // the template again.
    test::write_file(file, "[c]\nenabled = false\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "configure-language-servers", nullptr);
    EXPECT_EQ(test::read_file(file), "[c]\nenabled = false\n");

    // Restart reads it: C documents get no server.
    TessarinEditorView* c = open_file(home_.work() / "a.c", "int x;\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "restart-language-server", nullptr);
    // With C disabled in the file, Restart has nothing to start for the current document and says
    // so.
    EXPECT_EQ(message(), "No language server is following this document");
    EXPECT_FALSE(manager().client_for_view(*editor::lsp_view(c)));
}

TEST_F(LanguageServers, ConfigureSaysWhenTheFileCannotBeMade) {
    // A regular file takes the folder's name, so nothing can be created beneath it, whatever the
    // user's permissions are.
    test::write_file(home_.config_dir(), "a file where the folder goes");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "configure-language-servers", nullptr);
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(test::string_property(alert, "text"), "Could Not Create the File");
    // The path and the colon are compared; the reason after them is left open, as its wording is
    // the system's.
    EXPECT_TRUE(test::string_property(alert, "secondary-text")
                    .starts_with((home_.config_dir() / "language_servers.toml").string() + ": "));
    gtk_window_destroy(GTK_WINDOW(alert));
}

// The fake server as clangd, logging what it reads.
class LanguageServersFake : public LanguageServers {
protected:
    // Puts the script and a wrapper named clangd in place before the base SetUp starts the
    // application. The script answers "initialize" with empty capabilities, so the server
    // announces no features.
    void SetUp() override {
        // Needs this->, because the local variable hides the member function of the same name in
        // its own initializer.
        const fs::path bin = this->bin();
        const fs::path script = home_.work() / "script.json";
        test::write_file(
            script,
            json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", json::object()}}}}}).dump());
        // With exec the shell is replaced by Python, so the process the client started is the
        // server itself. The quotes keep paths with spaces whole.
        test::write_file(bin / "clangd", "#!/bin/sh\nexec '" + test::PYTHON + "' '" +
                                             std::string(TESSARIN_SOURCE_DIR) +
                                             "/tests/fixtures/fake_lsp_server.py' '" + script.string() +
                                             "' '" + log().string() + "'\n");
        fs::permissions(bin / "clangd", fs::perms(0755));
        LanguageServers::SetUp();
    }
    fs::path log() const { return home_.work() / "server.log"; }
    // Reads the log afresh on each call and turns document messages into short lines. An opening
    // of b.c holding "int b;" and a newline becomes "didOpen b.c c 7"; its closing becomes
    // "didClose b.c".
    std::vector<std::string> traffic() const {
        std::vector<std::string> out;
        for (const json& m : test::logged_messages(log())) {
            // Responses carry no method; the empty default lets the prefix test drop them along
            // with "initialize" and the like.
            const std::string method = m.value("method", "");
            if (!method.starts_with("textDocument/")) continue;
            const json& doc = m["params"]["textDocument"];
            // 13 is the length of "textDocument/", so "textDocument/didClose" leaves "didClose".
            std::string entry = method.substr(13) + " " +
                                lsp::uri_to_path(doc["uri"].get<std::string>())->filename().string();
            // The language and text come with didOpen. The size is in bytes of UTF-8, to compare
            // with a std::string's size.
            if (doc.contains("languageId"))
                entry += " " + doc["languageId"].get<std::string>() + " " +
                         std::to_string(doc["text"].get<std::string>().size());
            out.push_back(entry);
        }
        return out;
    }
    // Waits for at least n entries; extra ones do not fail here but in the caller's comparison of
    // the whole list.
    bool wait_traffic(size_t n) {
        return test::run_until([&] { return traffic().size() >= n; });
    }
};

TEST_F(LanguageServersFake, EveryTabIsFollowedWithItsWholeTextAndRenamesReopen) {
    // The text built below is 1890 bytes (10 lines of 8, 90 of 9 and 100 of 10), so with a limit
    // of 64 it has to load in many pieces.
    ui::set_load_piece_bytes(tabs_, 64, 64);
    std::string big;
    for (int i = 0; i < 200; ++i) big += "int v" + std::to_string(i) + ";\n";
    TessarinEditorView* a = open_file(home_.work() / "a.c", big);
    TessarinEditorView* b = open_file(home_.work() / "b.c", "int b;\n");
    ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(a); }));
    // Both tabs, the one in the background too; the pieces only once whole.
    ASSERT_TRUE(wait_traffic(2));
    std::vector<std::string> opened = traffic();
    // Sorted because a.c is still loading when b.c opens, so either may be announced first. The
    // size of a.c shows that its didOpen carried the whole text.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened,
              (std::vector<std::string>{"didOpen a.c c " + std::to_string(big.size()), "didOpen b.c c 7"}));

    // Saving under the same name must add no entry. Saving as renamed.c then gives a close and an
    // open, the language change another such pair, and removing the tab a last close: five entries
    // after the first two, so seven.
    ASSERT_TRUE(ui::save_view(tabs_, b, home_.work() / "b.c"));
    ASSERT_TRUE(ui::save_view(tabs_, b, home_.work() / "renamed.c"));
    ui::set_view_language(window_.get(), b, "cpp");
    ui::remove_view(tabs_, GTK_WIDGET(b));
    ASSERT_TRUE(wait_traffic(7));
    const std::vector<std::string> all = traffic();
    // Skips the two openings, whose order may vary; from there on the order is fixed and compared
    // exactly.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()),
              (std::vector<std::string>{"didClose b.c", "didOpen renamed.c c 7", "didClose renamed.c",
                                        "didOpen renamed.c cpp 7", "didClose renamed.c"}));
    (void)a;
}

TEST_F(LanguageServersFake, ServersShowFilesInTheWindowUsedLastWhileItIsOpen) {
    TessarinEditorView* a = open_file(home_.work() / "a.c", "int a;\n");
    test::write_file(home_.work() / "b.c", "int b;\nint c;\n");
    auto client = manager().client_for_view(*editor::lsp_view(a));
    ASSERT_TRUE(client);
    const json show = {{"uri", lsp::path_to_uri(home_.work() / "b.c")},
                       {"selection", {{"start", {{"line", 1}, {"character", 4}}}}}};

    // The window built last takes them, with the cursor at the selection.
    auto second = open();
    EXPECT_TRUE(manager().show_document_request(*client, show));
    TessarinEditorView* shown = ui::current_view(second.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(editor::document(shown).file_path, home_.work() / "b.c");
    EXPECT_EQ(editor::cursor_line_column(shown), std::make_pair(2u, 5u));

    // Once the first window's current document changes, the first.
    TessarinEditorView* c = open_file(home_.work() / "c.c", "int c;\n");
    // Opening c.c changed the first window's current document, which puts that window ahead of the
    // second, although the second was built later.
    ASSERT_EQ(ui::current_view(window_.get()), c);
    EXPECT_TRUE(manager().show_document_request(*client, show));
    EXPECT_EQ(editor::document(ui::current_view(window_.get())).file_path, home_.work() / "b.c");

    // A closed window is passed over.
    auto third = open();
    gtk_window_destroy(GTK_WINDOW(third.get()));
    // Removes the tab that the last request showed. Otherwise b.c would be current already and the
    // check below would pass without anything being opened.
    ui::remove_view(tabs_, GTK_WIDGET(ui::current_view(window_.get())));
    EXPECT_TRUE(manager().show_document_request(*client, show));
    EXPECT_EQ(editor::document(ui::current_view(window_.get())).file_path, home_.work() / "b.c");
}

// The language servers' field in a status bar of its own: the summary with
// a tooltip that names the Problems command, hidden without one.
TEST(LanguageServerStatus, ProblemSummaryShowsAndHides) {
    TESSARIN_REQUIRE_DISPLAY();
    // A new widget has a floating reference and no parent here to take it. Sinking makes it a real
    // one, which adopt_ref then owns without adding another.
    auto bar = base::adopt_ref(g_object_ref_sink(ui::new_status_bar()));
    GtkWidget* label = GTK_WIDGET(ui::problems_label(bar.get()));
    ASSERT_TRUE(label);
    EXPECT_EQ(gtk_widget_get_parent(label), GTK_WIDGET(bar.get()));
    ui::set_problem_summary(bar.get(), std::string("2 errors, 1 warning"));
    // Asks for the label's own flag, which does not depend on its parents, so the bar need not be
    // in a window.
    EXPECT_TRUE(gtk_widget_get_visible(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "2 errors, 1 warning");
    // The second line names the command (with its shortcut, when one is in force).
    EXPECT_TRUE(g_str_has_prefix(gtk_widget_get_tooltip_text(label),
                                 "2 errors, 1 warning\nClick to see every problem"));

    // Without a summary the text and tooltip are cleared as well as hidden, so nothing old is left
    // to read.
    ui::set_problem_summary(bar.get(), std::nullopt);
    EXPECT_FALSE(gtk_widget_get_visible(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "");
    EXPECT_EQ(gtk_widget_get_tooltip_text(label), nullptr);
}
