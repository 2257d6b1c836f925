// The manager against the scripted fake server of tests/fixtures, started
// under the name of a real server (a small wrapper in a temporary folder on
// PATH): attaching, the debounce on a test clock, saving and renaming, the
// trust gate, status texts, switching off, restarting, the feature checks
// and the server's own requests. Views are plain objects here.

#include "lsp/manager.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/trust.h"
#include "lsp/diagnostics.h"
#include "support/home.h"
#include "support/programs.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/peer_log.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Stands in for an editor page. Its public fields are both the answers the manager gets and the
// record of what the manager did, so tests set and read them directly. status_message is inherited
// from DocumentView.
class FakeView : public lsp::DocumentView {
public:
    std::optional<fs::path> path;
    std::optional<std::string> language;
    std::string content;
    bool whole = true;
    // Listeners joined through connect_changed hear edit(), which is how the manager learns of
    // typing.
    base::Signal<> changed;
    lsp::OpenDocument handle;
    std::vector<lsp::Diagnostic> shown;
    // Empty means no banner is up. hide_banner resets this but leaves the choices of the last
    // banner in place.
    std::optional<std::string> banner;
    std::vector<lsp::BannerChoice> choices;

    std::optional<fs::path> file_path() const override { return path; }
    std::optional<std::string> language_id() const override { return language; }
    std::string text() const override { return content; }
    std::string line_text(uint32_t) const override { return {}; }
    bool text_whole() const override { return whole; }
    base::Connection connect_changed(std::function<void()> listener) override {
        return changed.connect(std::move(listener));
    }
    lsp::OpenDocument& lsp_uri() override { return handle; }
    void show_diagnostics(std::vector<lsp::Diagnostic> d, lsp::PositionEncoding) override {
        shown = std::move(d);
    }
    void clear_diagnostics() override { shown.clear(); }
    const std::vector<lsp::Diagnostic>& diagnostics() const override { return shown; }
    void show_banner(const std::string& message, std::vector<lsp::BannerChoice> c) override {
        banner = message;
        choices = std::move(c);
    }
    void hide_banner() override { banner.reset(); }

    void edit(std::string text) {
        // The content is replaced before the signal goes out, so a listener that reads text() gets
        // the new text.
        content = std::move(text);
        changed.emit();
    }
    void click(std::string_view label) {
        // Returns right after the action: the action may bring up another banner, which replaces
        // the vector this loop runs over.
        for (auto& choice : choices)
            if (choice.label == label) return choice.action();
        ADD_FAILURE() << "no button " << label;
    }
};

json capabilities(json extra = json::object()) {
    json caps = {{"textDocumentSync", {{"change", 1}, {"save", true}}}, {"referencesProvider", true}};
    // Top-level keys in extra replace the defaults or join them: {"renameProvider": false} is
    // added, while references stay supported.
    caps.update(extra);
    return {{"capabilities", caps}};
}

// Fixture that owns one manager and the views of a test, with project, programs and server log
// below the temporary home. A test installs its fake servers first, then calls manager() and
// attaches views.
class Manager : public test::HomeTest {
protected:
    void SetUp() override {
        // The servers a test installs and nothing else: whatever language
        // server this machine has (gopls for Go, a Python server ahead of
        // pylsp) stays out of sight.
        test::use_only_programs(bin(), {});
    }
    void TearDown() override {
        // The views go first, so the manager shuts down without this fixture holding them alive.
        views_.clear();
        if (!manager_) return;
        // Fetched while the manager still exists, because the clients are waited for after the
        // manager is gone.
        auto registry = manager_->client_registry();
        manager_->shutdown_all();
        manager_.reset();
        lsp::shutdown_all_clients(*registry, 2s);
    }

    fs::path bin() const { return home_.work() / "bin"; }
    fs::path project() const { return home_.work() / "project"; }
    fs::path log_file() const { return home_.work() / "server.log"; }

    // Installs the fake server as `name`, playing `steps` after its answer
    // to initialize.
    void install(const std::string& name, json steps = json::array(), json initialize = capabilities()) {
        // The script begins with the initialize exchange, so the steps of a test start after the
        // server has answered it.
        json script = json::array({{{"expect", "initialize"}, {"reply", initialize}}});
        for (auto& step : steps) script.push_back(step);
        const fs::path script_path = home_.work() / (name + ".json");
        test::write_file(script_path, script.dump());
        // A shell wrapper under the real server's name. With exec the interpreter takes over the
        // shell's process, so signals and the exit status belong to the server itself. The second
        // argument is the log that received() reads.
        test::write_file(bin() / name, "#!/bin/sh\nexec '" + test::PYTHON + "' '" +
                                           std::string(TESSARIN_SOURCE_DIR) +
                                           "/tests/fixtures/fake_lsp_server.py' '" + script_path.string() +
                                           "' '" + log_file().string() + "'\n");
        // Without the execute permission the wrapper could not be run as a program.
        fs::permissions(bin() / name, fs::perms(0755));
    }

    lsp::LspManager& manager(std::optional<fs::path> overrides = std::nullopt) {
        // Built on first use and kept, so overrides count just in the first call of a test; later
        // calls return the same manager whatever they pass.
        if (!manager_)
            manager_ =
                std::make_shared<lsp::LspManager>(lsp::ManagerSetup{overrides, home_.work() / "remote", "1"});
        return *manager_;
    }

    std::shared_ptr<FakeView> view(const fs::path& path, std::string language,
                                   std::string text = "int x;\n") {
        auto v = std::make_shared<FakeView>();
        v->path = path;
        v->language = std::move(language);
        v->content = std::move(text);
        // The file is written to disk as well, though the manager gets the text from the view.
        test::write_file(path, v->content);
        views_.push_back(v);
        return v;
    }

    // Every message the server read, in order.
    std::vector<json> received() const { return test::logged_messages(log_file()); }
    std::vector<json> received(std::string_view method) const {
        std::vector<json> out;
        // Replies carry no method; the default "" keeps them from raising an error and from
        // matching a named method.
        for (auto& m : received())
            if (m.value("method", "") == method) out.push_back(m);
        return out;
    }
    bool wait_for(std::string_view method, size_t count) {
        // The log is written by another process, so it is polled until enough messages are in.
        // More than count is fine, which is why tests check exact numbers separately.
        return test::run_until([&] { return received(method).size() >= count; });
    }
    bool wait_running(FakeView& v) {
        return test::run_until([&] {
            // Uses the member directly, so manager() must have been called before.
            auto client = manager_->client_for_view(v);
            return client && client->state() == lsp::ClientState::Running;
        });
    }

    std::shared_ptr<lsp::LspManager> manager_;
    std::vector<std::shared_ptr<FakeView>> views_;
};

}  // namespace

TEST_F(Manager, AttachOpensTheWholeTextOnceAndShowsTheServersState) {
    install("clangd");
    auto& m = manager();
    int notified = 0;
    auto listening = m.listeners.connect([&] { ++notified; });
    auto a = view(project() / "a.c", "c", "int main(void) { return 0; }\n");
    m.attach_view(a);
    // Attaching returns before the server has answered, so the starting text can be read at once
    // without running the event loop.
    EXPECT_EQ(m.status_text(a.get()), "clangd: starting\u2026");
    EXPECT_GE(notified, 1);
    ASSERT_TRUE(wait_running(*a));
    EXPECT_EQ(m.status_text(a.get()), "clangd");
    // Running is the client's view of things; the server may log the opening a little later, so
    // that needs a wait of its own.
    ASSERT_TRUE(wait_for("textDocument/didOpen", 1));
    const json open = received("textDocument/didOpen").front()["params"]["textDocument"];
    EXPECT_EQ(open["uri"], lsp::path_to_uri(project() / "a.c"));
    EXPECT_EQ(open["languageId"], "c");
    EXPECT_EQ(open["version"], 1);
    EXPECT_EQ(open["text"], "int main(void) { return 0; }\n");

    // Attaching again (as every save does) sends nothing new.
    m.attach_view(a);
    m.did_save(*a);
    m.did_save(*a);
    // The messages are logged in the order they were read. With both saves in the log, a second
    // didOpen sent before them would be there too, which makes the count below meaningful.
    ASSERT_TRUE(wait_for("textDocument/didSave", 2));
    EXPECT_EQ(received("textDocument/didOpen").size(), 1u);
    EXPECT_EQ(m.clients().size(), 1u);
}

TEST_F(Manager, ChangesGoOutWholeAQuarterSecondAfterTheLastEdit) {
    install("clangd");
    // Time for the debounce moves in the steps given to advance, so the limits can be tested
    // exactly and without sleeping.
    test::ManualClock clock;
    auto& m = manager();
    auto a = view(project() / "a.c", "c", "");
    m.attach_view(a);
    ASSERT_TRUE(wait_running(*a));
    // The manager's record of the open document, found by URI; its version shows what has been
    // sent without asking the server.
    auto record = m.document(lsp::path_to_uri(*a->path));
    ASSERT_TRUE(record);

    // Ten keystrokes 100 ms apart: nothing until 250 ms after the last.
    std::string typed;
    // Every edit restarts the wait. The last one is at 900 ms and the loop ends at 1000 ms, so 100
    // ms have passed since it, and the 150 ms below complete the 250.
    for (int i = 0; i < 10; ++i) {
        typed += 'x';
        a->edit(typed);
        clock.advance(100ms);
    }
    EXPECT_EQ(record->version, 1);
    clock.advance(150ms);
    EXPECT_EQ(record->version, 2);
    ASSERT_TRUE(wait_for("textDocument/didChange", 1));
    const json change = received("textDocument/didChange").back()["params"];
    EXPECT_EQ(change["textDocument"]["version"], 2);
    // One change without a range, which in the protocol replaces the whole text; the ten edits
    // arrive as one.
    EXPECT_EQ(change["contentChanges"], json::array({{{"text", "xxxxxxxxxx"}}}));

    // A request 50 ms after an edit flushes at once; the timer is off.
    a->edit("y");
    clock.advance(50ms);
    // synced_document sends the pending edit before it returns, so a request made with the record
    // refers to text the server has.
    EXPECT_EQ(m.synced_document(*a), record);
    EXPECT_EQ(record->version, 3);
    EXPECT_FALSE(record->timer.active());
    // Twice the debounce time: had the timer survived the flush, the version would go to 4 here.
    clock.advance(500ms);
    EXPECT_EQ(record->version, 3);
    // The same for a refused feature: the edit is sent first.
    a->edit("z");
    EXPECT_FALSE(m.check_lsp_feature(a.get(), lsp::LspFeature::Rename));
    EXPECT_EQ(record->version, 4);

    // Closing 100 ms after an edit drops the edit.
    a->edit("lost");
    clock.advance(100ms);
    m.detach_view(*a);
    clock.advance(500ms);
    EXPECT_EQ(record->version, 4);
    ASSERT_TRUE(wait_for("textDocument/didClose", 1));
    // The three are the one from the timer, "y" from the flush and "z" from the feature check.
    // didClose is already logged, so a late didChange for "lost" would have been counted.
    EXPECT_EQ(received("textDocument/didChange").size(), 3u);
    // Closing empties the view's handle and removes the record, so neither can be used for the
    // closed document.
    EXPECT_FALSE(a->lsp_uri().uri());
    EXPECT_FALSE(m.document(lsp::path_to_uri(*a->path)));
}

TEST_F(Manager, SaveAsAndAnotherLanguageOpenTheDocumentAnew) {
    install("clangd");
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    m.attach_view(a);
    ASSERT_TRUE(wait_running(*a));
    // A new path is noticed by attaching again, with no detach before it. The change of language
    // below goes through detach_view instead.
    a->path = project() / "b.c";
    m.attach_view(a);
    a->language = "cpp";
    m.detach_view(*a);
    m.attach_view(a);
    ASSERT_TRUE(wait_for("textDocument/didOpen", 3));
    ASSERT_TRUE(wait_for("textDocument/didClose", 2));
    std::vector<std::string> traffic;
    for (auto& message : received()) {
        const std::string method = message.value("method", "");
        if (!method.starts_with("textDocument/")) continue;
        const json& doc = message["params"]["textDocument"];
        // "textDocument/" is 13 characters long, so this leaves the short name. didClose carries
        // no languageId and therefore gets neither language nor version.
        traffic.push_back(method.substr(13) + " " +
                          fs::path(lsp::uri_to_path(doc["uri"].get<std::string>())->filename()).string() +
                          (doc.contains("languageId")
                               ? " " + doc["languageId"].get<std::string>() + " v" + doc["version"].dump()
                               : ""));
    }
    // The old document is closed before the new one opens, and the version starts again at 1 every
    // time, even for the same path.
    EXPECT_EQ(traffic, (std::vector<std::string>{"didOpen a.c c v1", "didClose a.c", "didOpen b.c c v1",
                                                 "didClose b.c", "didOpen b.c cpp v1"}));
}

TEST_F(Manager, DocumentsWithoutAServerSayWhyOrNothing) {
    const fs::path overrides = home_.work() / "language_servers.toml";
    // Switches C++ off through the user's file while the other languages keep their defaults.
    test::write_file(overrides, "[cpp]\nenabled = false\n");
    auto& m = manager(overrides);
    struct Case {
        std::optional<fs::path> path;
        std::optional<std::string> language;
        std::optional<std::string> message;
    };
    // No path, no language, a path below the manager's remote folder and a switched-off language
    // give no text at all. A language whose server is not installed gives the hint to install it.
    const Case cases[] = {
        {std::nullopt, "c", std::nullopt},
        {project() / "a.txt", std::nullopt, std::nullopt},
        {home_.work() / "remote" / "sftp" / "h" / "a.c", "c", std::nullopt},
        {project() / "a.cpp", "cpp", std::nullopt},
        {project() / "a.rs", "rust", "No language server (install rust-analyzer)"},
        {project() / "a.go", "go", "No language server (install gopls)"},
    };
    for (const Case& c : cases) {
        // Built by hand, as view() would need a path and would write a file; these paths do not
        // have to exist.
        auto v = std::make_shared<FakeView>();
        v->path = c.path;
        v->language = c.language;
        // A leftover message shows that attaching clears the text even where it has nothing to
        // say.
        v->status_message = "old";
        m.attach_view(v);
        EXPECT_EQ(v->status_message, c.message);
        EXPECT_EQ(m.status_text(v.get()), c.message);
        EXPECT_FALSE(v->lsp_uri().uri());
    }
    EXPECT_TRUE(m.clients().empty());
}

TEST_F(Manager, UntrustedFolderWaitsNotNowQuietsItTrustingAParentReleasesAll) {
    install("pylsp");
    auto& m = manager();
    const fs::path folder = project() / "app";
    // Makes app the folder that the question is about: the view in app/sub is expected to name app
    // too, not sub.
    test::write_file(folder / "pyproject.toml", "");
    auto a = view(folder / "a.py", "python3");
    auto b = view(folder / "sub" / "b.py", "python3");
    m.attach_view(a);
    m.attach_view(b);
    // Both views show the banner, since either may be the one in front of the user.
    for (auto* v : {a.get(), b.get()}) {
        EXPECT_EQ(m.status_text(v), "pylsp waits until you trust this folder");
        ASSERT_TRUE(v->banner);
        EXPECT_EQ(*v->banner, "pylsp isn't started for " + folder.string() +
                                  ", because it can run code from the folder. Trust the folder if you know "
                                  "where it came from.");
    }
    // A feature asked for while waiting is refused with the same words as the status text.
    EXPECT_EQ(m.check_lsp_feature(a.get(), lsp::LspFeature::Definition).error(),
              "pylsp waits until you trust this folder");

    // One answer is for the folder, so the banner of the other view in it goes as well.
    a->click("Not Now");
    EXPECT_FALSE(a->banner);
    EXPECT_FALSE(b->banner);
    // A view attached after the refusal still says why nothing runs, but does not ask again.
    auto c = view(folder / "c.py", "python3");
    m.attach_view(c);
    EXPECT_EQ(c->status_message, "pylsp waits until you trust this folder");
    EXPECT_FALSE(c->banner);
    EXPECT_TRUE(m.clients().empty());

    // A view elsewhere asks on its own; trusting its parent folder
    // releases every waiting view below it.
    auto other = view(project() / "tool" / "setup.py", "python3");
    m.attach_view(other);
    ASSERT_TRUE(other->banner);
    // The trusted folder is neither app nor tool but the parent of both, so the check has to
    // accept folders further up.
    m.on_trust_folder(project());
    // The canonical path is stored, and just the folder that was named, not the ones below it.
    EXPECT_EQ(config::load_trusted_folders(), (std::vector<fs::path>{fs::canonical(project())}));
    // The release reaches all four, including a, b and c, whose folder had been answered with Not
    // Now.
    for (auto* v : {a.get(), b.get(), c.get(), other.get()}) {
        EXPECT_TRUE(v->lsp_uri().uri());
        EXPECT_FALSE(v->status_message);
    }
    // app and tool are separate projects, so the same program runs once for each.
    EXPECT_EQ(m.clients().size(), 2u);  // two roots
    ASSERT_TRUE(wait_for("textDocument/didOpen", 4));
}

TEST_F(Manager, TrustFreeServersStartInAnyFolder) {
    install("pyright-langserver");
    auto& m = manager();
    auto a = view(project() / "a.py", "python");
    // No trust was given in this test: the server is started at once and no banner appears.
    m.attach_view(a);
    EXPECT_FALSE(a->banner);
    EXPECT_TRUE(a->lsp_uri().uri());
    // The launch command ends with the argument that makes the server talk over its standard
    // streams.
    EXPECT_EQ(m.clients().front()->launch().command.back(), "--stdio");
}

TEST_F(Manager, StatusTextsFollowProgressDiagnosticsAndTheEnd) {
    const json progress = {
        {"token", "t"},
        {"value", {{"kind", "begin"}, {"title", "Indexing"}, {"message", "3/10"}, {"percentage", 30}}}};
    // A second token with an empty title and no message, so that the percentage is all there is to
    // show.
    const json bare = {{"token", "u"}, {"value", {{"kind", "begin"}, {"title", ""}, {"percentage", 30}}}};
    auto publish = [this](json diagnostics) {
        return json{
            {"send",
             {{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", lsp::path_to_uri(project() / "a.c")}, {"diagnostics", diagnostics}}}}}};
    };
    auto diagnostic = [](int severity) {
        return json{
            {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
            {"severity", severity},
            {"message", "m"}};
    };
    // Each expect holds the server until the test has acted, so editing, saving, detaching and
    // attaching below move the script on one stage at a time.
    install(
        "clangd",
        json::array({
            {{"expect", "textDocument/didOpen"}},
            publish(json::array({diagnostic(2), diagnostic(3), diagnostic(4)})),
            {{"expect", "textDocument/didChange"}},
            publish(json::array({diagnostic(1), diagnostic(1), diagnostic(2), "malformed", diagnostic(2)})),
            {{"expect", "textDocument/didSave"}},
            {{"send", {{"jsonrpc", "2.0"}, {"method", "$/progress"}, {"params", progress}}}},
            {{"expect", "textDocument/didClose"}},
            {{"send", {{"jsonrpc", "2.0"}, {"method", "$/progress"}, {"params", bare}}}},
            {{"expect", "textDocument/didOpen"}},
            {{"stderr", "first line\n   the last words  \n"}},
            {{"exit", 1}},
        }));
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    m.attach_view(a);
    auto status = [&] { return m.status_text(a.get()).value_or("(none)"); };
    // Of the severities 2, 3 and 4 just the warning is counted; information and hints do not
    // appear in the status.
    ASSERT_TRUE(test::run_until([&] { return status() == "clangd: 1 warning"; })) << status();
    a->edit("int y;");
    // Sends the edit now instead of waiting for the debounce, which releases the second
    // publication.
    m.synced_document(*a);
    // The new list replaces the old one. The string "malformed" is skipped, leaving two errors and
    // two warnings.
    ASSERT_TRUE(test::run_until([&] { return status() == "clangd: 2 errors, 2 warnings"; })) << status();
    m.did_save(*a);
    // While work is going on, the progress text takes the place of the counts.
    ASSERT_TRUE(test::run_until([&] { return status() == "clangd: Indexing \u2013 3/10 30%"; })) << status();
    // The progress of the second token is the last one.
    m.detach_view(*a);
    // With the view detached there is no status text to wait for, so the client's own list is
    // watched. The client is kept although its last document is closed.
    ASSERT_TRUE(test::run_until([&] { return m.clients().front()->progress().size() == 2; }));
    m.attach_view(a);
    // Read without running the event loop in between: the reopening is also what lets the server
    // go on to its exit.
    EXPECT_EQ(status(), "clangd: 30%");
    // The last line written to standard error is given as the reason, with the blanks around it
    // removed.
    ASSERT_TRUE(test::run_until([&] { return status() == "clangd stopped: the last words"; })) << status();
    EXPECT_EQ(m.check_lsp_feature(a.get(), lsp::LspFeature::References).error(), "clangd has stopped");
}

TEST_F(Manager, FloodsKeepAFewThousandDiagnosticsPerDocumentAndAFewProgressTokensPerServer) {
    const auto publish = [this](const char* name, size_t count) {
        const json one = {
            {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
            {"severity", 1},
            {"message", "m"}};
        return json{{"send",
                     {{"jsonrpc", "2.0"},
                      {"method", "textDocument/publishDiagnostics"},
                      {"params",
                       {{"uri", lsp::path_to_uri(project() / name)},
                        {"diagnostics", json(std::vector<json>(count, one))}}}}}};
    };
    // a.c gets three more than the cap and closed.c one more, so the two overflow counts can be
    // told apart.
    const size_t cap = lsp::MAX_KEPT_DIAGNOSTICS;
    json steps = json::array({{{"expect", "textDocument/didOpen"}},
                              publish("a.c", cap + 3),
                              publish("closed.c", cap + 1),
                              {{"expect", "textDocument/didChange"}}});
    // A hundred different tokens that are begun and not ended, to run into the limit on progress
    // entries.
    for (int i = 0; i < 100; ++i)
        steps.push_back({{"send",
                          {{"jsonrpc", "2.0"},
                           {"method", "$/progress"},
                           {"params", {{"token", i}, {"value", {{"kind", "begin"}, {"title", "t"}}}}}}}});
    // Sent after the progress messages. Once its diagnostics have arrived, the messages before it
    // have been handled and the progress count is final.
    steps.push_back(publish("last.c", 1));
    install("clangd", steps);
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    m.attach_view(a);
    const std::string expected = fmt::format("clangd: {} errors, 3 more not shown", cap);
    ASSERT_TRUE(test::run_until([&] { return m.status_text(a.get()) == expected; }))
        << m.status_text(a.get()).value_or("");
    EXPECT_EQ(a->shown.size(), cap);
    // No view shows closed.c, so its list waits in closed_diagnostics, under the same cap as a
    // shown document.
    ASSERT_TRUE(test::run_until([&] { return m.closed_diagnostics().size() == 1; }));
    EXPECT_EQ(m.closed_diagnostics().begin()->second.first.size(), cap);
    EXPECT_EQ(m.diagnostics_not_shown(project() / "closed.c"), 1u);
    // 3 from a.c and 1 from closed.c.
    EXPECT_EQ(m.diagnostics_not_shown(), 4u);

    a->edit("int y;");
    m.synced_document(*a);
    ASSERT_TRUE(test::run_until([&] { return m.closed_diagnostics().size() == 2; }));
    EXPECT_EQ(m.clients().front()->progress().size(), lsp::MAX_PROGRESS_ENTRIES);
    // Closing a.c takes its 3 out of the sum, which leaves the 1 of closed.c; last.c had nothing
    // over the cap.
    m.detach_view(*a);
    EXPECT_EQ(m.diagnostics_not_shown(), 1u) << "a document no longer followed shows nothing";
}

TEST_F(Manager, ServerDyingWithoutWordsSaysStopped) {
    // The server is killed right after the initialize exchange and has written nothing to standard
    // error, so no reason follows the word "stopped".
    install("clangd", json::array({{{"kill", true}}}));
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    m.attach_view(a);
    ASSERT_TRUE(test::run_until([&] { return m.status_text(a.get()) == "clangd stopped"; }))
        << m.status_text(a.get()).value_or("");
    // A stopped server is not reused: attaching anew starts another.
    m.restart_language_server(a);
    // The stopped client is gone from the list and the new one has taken its place.
    EXPECT_EQ(m.clients().size(), 1u);
    EXPECT_EQ(m.status_text(a.get()), "clangd: starting\u2026");
}

TEST_F(Manager, AServerWhoseOutputCannotBeReadOnIsShownStoppedWithTheReason) {
    // The line on standard error is there on purpose: the reason shown must be the unreadable
    // length and not the last words of the server.
    install("clangd", json::array({{{"expect", "textDocument/didOpen"}},
                                   {{"stderr", "all is well\n"}},
                                   {{"raw", "Content-Length: 99999999999\r\n\r\n"}}}));
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    m.attach_view(a);
    // The limit in the text is 268435456 bytes, which is 256 MiB; the length is refused from the
    // header, without waiting for a body.
    const std::string shown = "clangd stopped: a message of 99999999999 bytes is larger than 268435456 bytes";
    EXPECT_TRUE(test::run_until([&] { return m.status_text(a.get()) == shown; }))
        << m.status_text(a.get()).value_or("");
}

TEST_F(Manager, FeatureChecksSayWhyNot) {
    // Definitions are added to the default capabilities and renaming is refused outright.
    // References come from the defaults.
    install("clangd", json::array({{{"expect", "textDocument/didOpen"}}}),
            capabilities({{"definitionProvider", true}, {"renameProvider", false}}));
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    EXPECT_EQ(m.check_lsp_feature(a.get(), lsp::LspFeature::Definition).error(),
              "No language server is following this document");
    m.attach_view(a);
    // Asked right after attaching, before the server's answer could be read. At this point there
    // are no capabilities to judge by, as the next check shows.
    EXPECT_EQ(m.check_lsp_feature(a.get(), lsp::LspFeature::Definition).error(), "clangd is still starting");
    EXPECT_FALSE(m.capabilities_for_view(*a));
    ASSERT_TRUE(wait_running(*a));
    EXPECT_TRUE(m.check_lsp_feature(a.get(), lsp::LspFeature::Definition));
    EXPECT_TRUE(m.check_lsp_feature(a.get(), lsp::LspFeature::References));
    // Rename is announced as false and the other four are not announced at all; both count as not
    // supported.
    const std::pair<lsp::LspFeature, const char*> refused[] = {
        {lsp::LspFeature::Rename, "clangd cannot rename symbols"},
        {lsp::LspFeature::Formatting, "clangd cannot format documents"},
        {lsp::LspFeature::CodeActions, "clangd cannot offer quick fixes"},
        {lsp::LspFeature::SignatureHelp, "clangd cannot give signature hints"},
        {lsp::LspFeature::DocumentSymbols, "clangd cannot outline documents"},
    };
    for (auto [feature, message] : refused) EXPECT_EQ(m.check_lsp_feature(a.get(), feature).error(), message);
    EXPECT_EQ(lsp::feature_verb(lsp::LspFeature::Definition), "find definitions");
    EXPECT_EQ(lsp::feature_verb(lsp::LspFeature::References), "find references");
}

TEST_F(Manager, SwitchingOffClosesEveryDocumentOnceAndSaysSoForWaitingViewsToo) {
    install("clangd");
    install("pylsp");
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    auto b = view(project() / "b.c", "c");
    auto c = view(project() / "c.h", "chdr");
    auto waiting = view(project() / "w.py", "python3");
    // The three C views, the header among them, share one clangd. The Python view stays unopened
    // because its folder is not trusted.
    for (auto& v : {a, b, c, waiting}) m.attach_view(v);
    ASSERT_TRUE(wait_for("textDocument/didOpen", 3));
    int notified = 0;
    auto listening = m.listeners.connect([&] { ++notified; });
    // Already on, so nothing changes and listeners must not be called.
    m.set_enabled(true);
    EXPECT_EQ(notified, 0);
    // Held here because the manager drops its clients when switched off, and the state is still
    // checked afterwards.
    auto client = m.clients().front();
    m.set_enabled(false);
    // One notification for the switch as a whole, not one per closed document.
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(m.clients().empty());
    EXPECT_EQ(client->state(), lsp::ClientState::Stopped);
    // The three documents are closed before the single shutdown is counted.
    ASSERT_TRUE(wait_for("textDocument/didClose", 3));
    ASSERT_TRUE(wait_for("shutdown", 1));
    EXPECT_EQ(received("shutdown").size(), 1u);
    // Still waiting, but the reason now is the switch.
    EXPECT_EQ(waiting->status_message, "pylsp waits until you trust this folder");
    EXPECT_EQ(m.check_lsp_feature(waiting.get(), lsp::LspFeature::Definition).error(),
              "Language servers are turned off in Preferences");
    EXPECT_EQ(m.check_lsp_feature(a.get(), lsp::LspFeature::Definition).error(),
              "Language servers are turned off in Preferences");
    auto d = view(project() / "d.c", "c");
    // Attaching while switched off clears an old message and opens nothing.
    d->status_message = "old";
    m.attach_view(d);
    EXPECT_FALSE(d->status_message);
    EXPECT_FALSE(d->lsp_uri().uri());
}

TEST_F(Manager, RestartReopensEveryDocumentOfTheServerAtANewOne) {
    install("clangd");
    // The file does not exist yet, which leaves the defaults in force until it is written further
    // down.
    const fs::path overrides = home_.work() / "language_servers.toml";
    auto& m = manager(overrides);
    auto a = view(project() / "a.c", "c");
    auto b = view(project() / "b.c", "c");
    m.attach_view(a);
    m.attach_view(b);
    ASSERT_TRUE(wait_running(*a));
    // Keeps the old client alive, so that its final state can be read and the new one compared
    // with it.
    auto first = m.clients().front();
    EXPECT_EQ(m.restart_language_server(a), "clangd: starting\u2026");
    EXPECT_EQ(first->state(), lsp::ClientState::Stopped);
    ASSERT_EQ(m.clients().size(), 1u);
    EXPECT_NE(m.clients().front(), first);
    // The restart was asked for through a, but b hung on the same server and has moved to the new
    // one.
    EXPECT_EQ(m.client_for_view(*b), m.clients().front());
    // Both server processes write to the same log: two openings from the first and two from the
    // second.
    ASSERT_TRUE(wait_for("textDocument/didOpen", 4));

    // The file is read again: c documents are off now.
    test::write_file(overrides, "[c]\nenabled = false\n");
    // With C switched off there is no status to return, and both documents are let go although
    // just b was named.
    EXPECT_EQ(m.restart_language_server(b), std::nullopt);
    EXPECT_FALSE(b->lsp_uri().uri());
    EXPECT_FALSE(a->lsp_uri().uri());
    EXPECT_TRUE(m.clients().empty());
}

TEST_F(Manager, DiagnosticsOfFilesNoViewShowsWaitForTheirDocument) {
    const fs::path shown = project() / "shown.c";
    const fs::path kept = project() / "kept.c";
    // The optional uri replaces the one made from the path, for addresses that are not files.
    auto publish = [](const fs::path& path, json diagnostics, std::string uri = "") {
        return json{
            {"send",
             {{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params",
               {{"uri", uri.empty() ? lsp::path_to_uri(path) : uri}, {"diagnostics", diagnostics}}}}}};
    };
    const json one = json::array(
        {{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
          {"message", "boom"}}});
    // gone.c is published and then emptied, so nothing is kept for it. The untitled URI is no file
    // and is left out, and a list that is no array does not touch what kept.c already has. The
    // junk entry in the last list is skipped.
    install("clangd", json::array({
                          {{"expect", "textDocument/didOpen"}},
                          publish(kept, one),
                          publish(project() / "gone.c", one),
                          publish(project() / "gone.c", json::array()),
                          publish(kept, one, "untitled:Untitled-1"),
                          publish(kept, "not an array"),
                          publish(shown, json::array({"junk", one[0]})),
                      }));
    auto& m = manager();
    auto a = view(shown, "c");
    m.attach_view(a);
    // This publication is the last of the script, so once it shows, the ones before it have been
    // handled and closed_diagnostics can be checked.
    ASSERT_TRUE(test::run_until([&] { return a->shown.size() == 1; }));
    EXPECT_EQ(a->shown[0].message, "boom");
    ASSERT_EQ(m.closed_diagnostics().size(), 1u);
    EXPECT_EQ(m.closed_diagnostics().begin()->first, kept);
    auto b = view(kept, "c");
    m.attach_view(b);
    // Attaching hands the waiting list to the view at once, before the server says anything new,
    // and takes it out of the store.
    EXPECT_EQ(b->shown.size(), 1u);
    EXPECT_TRUE(m.closed_diagnostics().empty());
    // Detaching clears the view's list.
    m.detach_view(*b);
    EXPECT_TRUE(b->shown.empty());
}

TEST_F(Manager, ShowDocumentOpensFilesInTheLastWindowAndOnlyWebPagesOutside) {
    install("clangd");
    auto& m = manager();
    auto a = view(project() / "a.c", "c");
    m.attach_view(a);
    ASSERT_TRUE(wait_running(*a));
    lsp::LspClient& client = *m.client_for_view(*a);
    std::vector<std::string> launched;
    // Replaces the step that would open a browser, so the test just notes the addresses.
    m.launch_uri = [&](const std::string& uri) {
        launched.push_back(uri);
        return true;
    };
    struct Shown {
        std::string window;
        fs::path path;
        std::optional<lsp::DocumentPosition> position;
    };
    std::vector<Shown> shown;
    bool second_open = true;
    // Builds the hooks of one window. The static keys give the same address for the same name, so
    // connecting "first" twice counts as one window that became active again. A null open pointer
    // means that the window stays open.
    auto hooks = [&](const char* name, bool* open) {
        static int keys[2];
        lsp::WindowHooks h;
        h.window = name[0] == 'f' ? &keys[0] : &keys[1];
        h.open = [open] { return !open || *open; };
        h.show_document = [&, name](const fs::path& p, std::optional<lsp::DocumentPosition> at) {
            shown.push_back({name, p, at});
            return true;
        };
        return h;
    };
    const std::string file = lsp::path_to_uri(project() / "b.c");
    // Nothing can show the file yet, so the request is answered with false.
    EXPECT_FALSE(m.show_document_request(client, {{"uri", file}}));  // no window yet
    auto first = m.connect_window(hooks("first", nullptr));
    auto second = m.connect_window(hooks("second", &second_open));
    // Both windows are open; the one connected last gets the document.
    EXPECT_TRUE(m.show_document_request(
        client, {{"uri", file}, {"selection", {{"start", {{"line", 4}, {"character", 2}}}}}}));
    // A position that cannot be read does not stop the file from being shown, it is just shown
    // without a position.
    EXPECT_TRUE(m.show_document_request(client, {{"uri", file}, {"selection", {{"start", {{"line", -1}}}}}}));
    auto first_again = m.connect_window(hooks("first", nullptr));  // activated again
    // A start without a character is read as column 0.
    EXPECT_TRUE(m.show_document_request(client, {{"uri", file}, {"selection", {{"start", {{"line", 1}}}}}}));
    auto second_again = m.connect_window(hooks("second", &second_open));
    // The hook reads this variable when it is asked, so the manager finds the window closed
    // without having been told.
    second_open = false;  // closed: the requests fall back to the first
    EXPECT_TRUE(m.show_document_request(client, {{"uri", file}}));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].window, "second");
    EXPECT_EQ(shown[0].path, project() / "b.c");
    // The server's capabilities name no position encoding, so UTF-16, the protocol's default, goes
    // along with the numbers.
    EXPECT_EQ(shown[0].position, (lsp::DocumentPosition{4, 2, lsp::PositionEncoding::Utf16}));
    EXPECT_FALSE(shown[1].position);
    EXPECT_EQ(shown[2].window, "first");
    EXPECT_EQ(shown[2].position, (lsp::DocumentPosition{1, 0, lsp::PositionEncoding::Utf16}));
    EXPECT_EQ(shown[3].window, "first");

    test::LogCapture log("info");
    struct Case {
        json params;
        bool result;
    };
    // The scheme is compared without regard to case and as a whole, so HTTP passes and httpx does
    // not. A blank in the address, a file to be opened outside and a missing or non-string uri are
    // refused.
    const Case cases[] = {
        {{{"uri", "https://example.org/doc"}}, true},
        {{{"uri", "HTTP://example.org/"}}, true},
        {{{"uri", "mailto:someone@example.org"}}, false},
        {{{"uri", "httpx://example.org/"}}, false},
        {{{"uri", "https://example.org/a b"}}, false},
        {{{"uri", file}, {"external", true}}, false},
        {{{"uri", 3}}, false},
        {json::object(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.show_document_request(client, c.params), c.result) << c.params.dump();
    EXPECT_EQ(launched, (std::vector<std::string>{"https://example.org/doc", "HTTP://example.org/"}));
    // Still the four from above: refused requests do not reach a window either.
    EXPECT_EQ(shown.size(), 4u);
    const auto refusals = log.messages(spdlog::level::info, "tessarin::lsp::manager");
    // Six of the eight rows are refused, but four messages are logged; the list starts with the
    // mailto row.
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_EQ(
        refusals[0],
        "Not showing mailto:someone@example.org for a language server: only web pages and files are shown");
    // Edits wait for the windows' edit hook: until then nothing is applied.
    EXPECT_FALSE(m.apply_edit_request(client, json::object()));
}

TEST_F(Manager, ListenersAddedDuringANotificationAreHeardFromTheNextOne) {
    auto& m = manager();
    std::vector<std::string> heard;
    std::vector<base::Connection> connections;
    connections.push_back(m.listeners.connect([&] {
        heard.push_back("first");
        // Adds the second listener on the first call alone, when the vector holds just this
        // listener's own connection.
        if (connections.size() == 1)
            connections.push_back(m.listeners.connect([&] { heard.push_back("late"); }));
    }));
    // The first call gives "first", during which "late" joins without being called. The second
    // call gives "first" and then "late".
    m.notify_listeners();
    m.notify_listeners();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "first", "late"}));
}

TEST_F(Manager, HandlesMayOutliveTheManager) {
    // Declared outside the block, so both handles are still there when the pointer m is gone.
    lsp::OpenDocument document;
    base::Connection window;
    {
        auto m = std::make_shared<lsp::LspManager>();
        document = lsp::OpenDocument(m, "file:///tmp/a.txt");
        window = m->connect_window(lsp::WindowHooks{});
        // Moving has to empty the source, or two handles would stand for one document and close it
        // twice.
        lsp::OpenDocument moved = std::move(document);
        EXPECT_FALSE(document.uri());
        document = std::move(moved);
    }
    // Closing the document and disconnecting the window after the block must work without the
    // local manager pointer and leave the handle empty.
    document.close();
    EXPECT_FALSE(document.uri());
    window.disconnect();
}
