// What the language server changes and where it leads, with the scripted
// fake server standing in for clangd: workspace/applyEdit across open and
// closed files, rename and format with their reports and their refusal of
// answers made for an older text, definitions on the References page, Go
// Back's history, and the quick-fix popover's rows.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/lsp/text_edits.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "ui/lsp/lsp_service.h"
#include "ui/lsp/code_actions.h"
#include "ui/window/go_back.h"
#include "ui/lsp/references.h"
#include "ui/lsp/rename_format.h"
#include "ui/window/services.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/lsp/workspace_edits.h"
#include "ui/documents/opening.h"
#include "support/peer_log.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Builds an LSP range on one line. Lines and characters count from zero and the end is exclusive,
// so range(0, 4, 5) on "int a;" covers just the "a". The editor's own cursor functions used below
// count from one, so that place is 1:5 there.
json range(uint32_t line, uint32_t from, uint32_t to) {
    return {{"start", {{"line", line}, {"character", from}}}, {"end", {{"line", line}, {"character", to}}}};
}
// Equal `from` and `to` make a pure insertion. text_edit(1, 0, 0, "    ") indents the second line
// and replaces nothing.
json text_edit(uint32_t line, uint32_t from, uint32_t to, const std::string& text) {
    return {{"range", range(line, from, to)}, {"newText", text}};
}

// Tests that need a scripted server follow one order: serve() writes the script, the project files
// are written, then open_file() opens a document and running_client() waits for the server. The
// script has to be on disk before the server process starts, since its path is handed over on the
// command line.
class ServerEdits : public test::WindowTest {
protected:
    // The fake server as clangd, on PATH before the application reads it.
    void SetUp() override {
        const fs::path bin = home_.work() / "bin";
        test::write_file(bin / "clangd", "#!/bin/sh\nexec '" + test::PYTHON + "' '" +
                                             std::string(TESSARIN_SOURCE_DIR) +
                                             "/tests/fixtures/fake_lsp_server.py' '" + script().string() +
                                             "' '" + server_log().string() + "'\n");
        // The PATH lookup passes over a file that is not executable, so the mode has to be set
        // before the application looks for a server.
        fs::permissions(bin / "clangd", fs::perms(0755));
        // PATH is replaced rather than extended: the wrapper's directory comes first, ahead of any
        // clangd in /usr/bin, and the two system directories stay for the shell and other tools.
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        test::WindowTest::SetUp();
    }
    fs::path script() const { return home_.work() / "script.json"; }
    fs::path server_log() const { return home_.work() / "server.log"; }
    // The server's reply to its own request `id`, once the editor sent it.
    std::optional<json> answer_to(int id) {
        // The log is read again on each poll because the server process writes it on its own time.
        // Both sides number their requests independently, so the editor's request 70 and its
        // answer to the server's request 70 can carry the same id; only the answer has no
        // "method". The result is empty if no answer turns up before the wait ends.
        std::optional<json> found;
        test::run_until([&] {
            for (auto& message : test::logged_messages(server_log()))
                if (message.value("id", json()) == id && !message.contains("method")) found = message;
            return found.has_value();
        });
        return found;
    }
    // The server's script: initialize answered with every feature this
    // file uses, then the steps given.
    void serve(json steps) {
        // The explicit json::array matters: nlohmann::json may turn a braced list of string-led
        // pairs into an object, and the script has to stay a list of steps. The capabilities are
        // announced here once, so a test's own steps begin after the handshake.
        json all = json::array({{{"expect", "initialize"},
                                 {"reply",
                                  {{"capabilities",
                                    {{"renameProvider", true},
                                     {"documentFormattingProvider", true},
                                     {"definitionProvider", true},
                                     {"referencesProvider", true},
                                     {"codeActionProvider", true}}}}}}});
        // The steps keep the caller's order, so several replies to the same method are used up one
        // after the other. Tests that ask twice rely on this.
        for (auto& step : steps) all.push_back(step);
        test::write_file(script(), all.dump());
    }
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        // The registry is reached through app_, so it is fetched before the base class takes the
        // application down, and the clients are waited for afterwards.
        test::WindowTest::TearDown();
        lsp::shutdown_all_clients(*registry, 5s);
    }
    lsp::LspManager& manager() { return *ui::lsp_manager(G_APPLICATION(app_.get())); }
    // Waits until the view has a client and its handshake is over. EXPECT is used because ASSERT
    // cannot return a value from a function, so a timeout can still hand back null; callers assert
    // on the result before they dereference it.
    std::shared_ptr<lsp::LspClient> running_client(TessarinEditorView* view) {
        std::shared_ptr<lsp::LspClient> client;
        EXPECT_TRUE(test::run_until([&] {
            client = manager().client_for_view(*editor::lsp_view(view));
            return client && client->state() == lsp::ClientState::Running;
        }));
        return client;
    }
    // Reads the text the status bar shows now, without turning the main loop. Work that finishes
    // later needs wait_message() instead.
    std::string message() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
    // Matches the whole text, not a part of it. It succeeds at once if the same text is still
    // there from an earlier step, so a test expecting one message twice must clear the status in
    // between. On a timeout it reports what the status really said.
    bool wait_message(const std::string& text) {
        const bool seen = test::run_until([&] { return message() == text; });
        if (!seen) ADD_FAILURE() << "the status says: " << message();
        return seen;
    }
    // The root of the project used by most tests, one level below the work directory. That leaves
    // room for files beside it, such as elsewhere.c, which count as outside.
    fs::path project() const { return home_.work() / "p"; }
    std::string uri(const char* name) const { return lsp::path_to_uri(project() / name); }
};

}  // namespace

TEST_F(ServerEdits, ApplyEditOpensClosedFilesGivesTheTabBackAndRefusesWhatItCannotDo) {
    serve(json::array());
    // Gives the directory the look of a repository. The refusal expected for elsewhere.c in a
    // later test names this directory as the bound that edits must stay within.
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", "int a;\n");
    // b.c is only written to disk, never opened by the test, so any tab it gets comes from the
    // edit.
    test::write_file(project() / "b.c", "int b;\n");
    auto client = running_client(a);
    ASSERT_TRUE(client);

    // One request covers an open and a closed file. In both, characters 4 to 5 are the variable's
    // name: "int a;" becomes "int x;" and "int b;" becomes "int y;".
    const json both = {{"changes",
                        {{uri("a.c"), json::array({text_edit(0, 4, 5, "x")})},
                         {uri("b.c"), json::array({text_edit(0, 4, 5, "y")})}}}};
    EXPECT_TRUE(manager().apply_edit_request(*client, both));
    EXPECT_EQ(editor::document_text(a), "int x;\n");
    // The closed file is changed by opening it in a tab and editing its buffer. The disk keeps the
    // old text, so the user can still look at the change, undo it or save it.
    TessarinEditorView* b = ui::document_view_for_path(window_.get(), project() / "b.c");
    ASSERT_TRUE(b);
    EXPECT_EQ(editor::document_text(b), "int y;\n");
    EXPECT_EQ(test::read_file(project() / "b.c"), "int b;\n") << "edited, not saved";
    // Opening b.c must not leave the user in another tab than the one they were working in.
    EXPECT_EQ(ui::current_view(window_.get()), a);

    // A rename operation is never done, so nothing of its edit is.
    const json with_rename = {
        {"documentChanges",
         json::array({{{"textDocument", {{"uri", uri("a.c")}, {"version", nullptr}}},
                       {"edits", json::array({text_edit(0, 0, 3, "long")})}},
                      {{"kind", "rename"}, {"oldUri", uri("b.c")}, {"newUri", uri("c.c")}}})}};
    // The first half of this edit is valid by itself, as the next request shows by sending it
    // alone and succeeding. A text of "long x;" here would mean that changes go in before the
    // whole list has been checked.
    EXPECT_FALSE(manager().apply_edit_request(*client, with_rename));
    EXPECT_EQ(editor::document_text(a), "int x;\n");
    const json long_int = {
        {"documentChanges", json::array({{{"textDocument", {{"uri", uri("a.c")}, {"version", nullptr}}},
                                          {"edits", json::array({text_edit(0, 0, 3, "long")})}}})}};
    // A null version means the server ties its edit to no particular text, so there is nothing to
    // compare and the edit goes in.
    EXPECT_TRUE(manager().apply_edit_request(*client, long_int));
    EXPECT_EQ(editor::document_text(a), "long x;\n");

    // Edits for a version the server does not have are refused.
    const auto version = manager().synced_document(*editor::lsp_view(a))->version;
    const json stale = {
        {"documentChanges", json::array({{{"textDocument", {{"uri", uri("a.c")}, {"version", version + 7}}},
                                          {"edits", json::array({text_edit(0, 0, 4, "int")})}}})}};
    // The version is seven ahead of the one last synced. The range itself would fit, as "long"
    // fills characters 0 to 4, so the version alone causes the refusal.
    EXPECT_FALSE(manager().apply_edit_request(*client, stale));
    EXPECT_EQ(editor::document_text(a), "long x;\n");

    // So are overlapping edits, and anything outside the root.
    const json overlapping = {
        {"changes", {{uri("a.c"), json::array({text_edit(0, 0, 4, "a"), text_edit(0, 2, 6, "b")})}}}};
    // Characters 0 to 4 and 2 to 6 both claim 2 and 3, so there is no order of applying them that
    // gives a well-defined text.
    EXPECT_FALSE(manager().apply_edit_request(*client, overlapping));
    EXPECT_EQ(editor::document_text(a), "long x;\n");
    const json outside = {{"changes", {{lsp::path_to_uri(home_.work() / "elsewhere.c"), json::array()}}}};
    // The list of edits for the outside file is empty, yet the request is refused: the path is
    // judged even when nothing would change in it.
    EXPECT_FALSE(manager().apply_edit_request(*client, outside));
}

TEST_F(ServerEdits, AnApplyEditTheEditorCannotCarryOutWhollyIsAnsweredNotApplied) {
    // Wraps an edit as a request sent by the server itself. Unlike the direct calls to
    // apply_edit_request() elsewhere, this goes through the client's reading and answering, so the
    // reply can be checked in the server's log.
    const auto apply_edit = [](int id, json edit) {
        return json{{"send",
                     {{"jsonrpc", "2.0"},
                      {"id", id},
                      {"method", "workspace/applyEdit"},
                      {"params", {{"edit", std::move(edit)}}}}}};
    };
    const std::string a_uri = uri("a.c");
    // The range starts far past the end of a two-line document and ends at its very beginning. If
    // the ends were clamped and swapped, it would cover the whole text and replace it with "gone".
    const json backwards = {{"start", {{"line", 999999}, {"character", 0}}},
                            {"end", {{"line", 0}, {"character", 0}}}};
    // Waiting for didOpen first makes sure the editor has a.c open before the requests arrive.
    // Request 71 names three documents that are no local files: an untitled one, a file URI with a
    // foreign host and a web address. Request 72 is valid and shows that the refusals before it
    // did not stop the exchange.
    serve(json::array({
        {{"expect", "textDocument/didOpen"}},
        apply_edit(70, {{"changes", {{a_uri, json::array({{{"range", backwards}, {"newText", "gone"}}})}}}}),
        apply_edit(71, {{"changes",
                         {{"untitled:Untitled-1", json::array({text_edit(0, 0, 0, "u")})},
                          {"file://otherhost/a.c", json::array({text_edit(0, 0, 0, "o")})},
                          {"http://example.com/a.c", json::array({text_edit(0, 0, 0, "h")})}}}}),
        apply_edit(72, {{"changes", {{a_uri, json::array({text_edit(0, 4, 5, "z")})}}}}),
    }));
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", "int a;\nint b;\n");
    ASSERT_TRUE(running_client(a));

    const struct {
        int id;
        bool applied;
    } cases[] = {{70, false}, {71, false}, {72, true}};
    // Each request must be answered, refused or not, since the server waits for a reply. A reason
    // accompanies a refusal and is absent from a success.
    for (const auto& c : cases) {
        const auto answer = answer_to(c.id);
        ASSERT_TRUE(answer) << c.id;
        EXPECT_EQ((*answer)["result"]["applied"], c.applied) << c.id;
        EXPECT_EQ((*answer)["result"].contains("failureReason"), !c.applied) << c.id;
    }
    EXPECT_EQ(editor::document_text(a), "int z;\nint b;\n") << "the backwards range replaced nothing";
}

TEST_F(ServerEdits, AnApplyEditThatCannotGoInWholeChangesNothingAndSaysWhy) {
    serve(json::array());
    test::write_file(project() / ".git" / "HEAD", "");
    // b.c is opened first so that a.c is the current tab. Both have to be open because the cases
    // check that neither buffer changes.
    TessarinEditorView* b = open_file(project() / "b.c", "int b;\n");
    TessarinEditorView* a = open_file(project() / "a.c", "int a;\n");
    auto client = running_client(a);
    ASSERT_TRUE(client);
    // running_client() only vouches for the client of a.c. b.c gets its version once the server
    // has been told of it, and synced_document() is null until then.
    ASSERT_TRUE(test::run_until([&] { return manager().synced_document(*editor::lsp_view(b)) != nullptr; }));
    const auto b_version = manager().synced_document(*editor::lsp_view(b))->version;

    // Each edit changes a.c as it may, and one other thing that cannot be done.
    const json good = {{"textDocument", {{"uri", uri("a.c")}, {"version", nullptr}}},
                       {"edits", json::array({text_edit(0, 4, 5, "x")})}};
    const auto with = [&](json other) {
        return json{{"documentChanges", json::array({good, std::move(other)})}};
    };
    // The version is a parameter so that one case can send a wrong number with fitting edits, and
    // another null with overlapping edits. Each then fails for a single reason.
    const auto b_edits = [&](json version, json edits) {
        return json{{"textDocument", {{"uri", uri("b.c")}, {"version", std::move(version)}}},
                    {"edits", std::move(edits)}};
    };
    // Each row pairs one obstacle with the exact reason expected. The reasons name the full path
    // for local files and the raw URI where there is no path to show or a rename is refused.
    const struct {
        const char* name;
        json edit;
        std::string reason;
    } cases[] = {
        {"a document that is no file",
         {{"changes",
           {{uri("a.c"), json::array({text_edit(0, 4, 5, "x")})},
            {"http://example.com/a.c", json::array({text_edit(0, 0, 0, "h")})}}}},
         "http://example.com/a.c is not a local file"},
        {"a rename", with({{"kind", "rename"}, {"oldUri", uri("b.c")}, {"newUri", uri("c.c")}}),
         "renaming " + uri("b.c") + " is not supported"},
        {"a file that is not there",
         with({{"textDocument", {{"uri", uri("missing.c")}, {"version", nullptr}}},
               {"edits", json::array({text_edit(0, 0, 0, "m")})}}),
         (project() / "missing.c").string() + " cannot be opened"},
        {"another version", with(b_edits(b_version + 7, json::array({text_edit(0, 4, 5, "y")}))),
         (project() / "b.c").string() + " changed since the server made its changes"},
        {"overlapping edits",
         with(b_edits(nullptr, json::array({text_edit(0, 0, 4, "p"), text_edit(0, 2, 6, "q")}))),
         "the changes to " + (project() / "b.c").string() + " overlap or do not fit its text"},
        {"a file outside the project",
         {{"changes",
           {{uri("a.c"), json::array({text_edit(0, 4, 5, "x")})},
            {lsp::path_to_uri(home_.work() / "elsewhere.c"), json::array()}}}},
         (home_.work() / "elsewhere.c").string() + " lies outside " + project().string()},
    };
    // The cases share one window and one pair of documents. That works only because a refusal
    // leaves nothing behind; a change that slipped through would also fail the rows after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(bool(manager().apply_edit_request(*client, c.edit)));
        EXPECT_EQ(editor::document_text(a), "int a;\n") << "nothing of the edit went in";
        EXPECT_EQ(editor::document_text(b), "int b;\n");
        // The file that does not exist must not leave an empty tab from the attempt to open it.
        EXPECT_FALSE(ui::document_view_for_path(window_.get(), project() / "missing.c"));
        EXPECT_EQ(message(), "clangd's changes were not made: " + c.reason);
    }
}

TEST_F(ServerEdits, AnEditAClosedFileCannotTakeChangesNoDocumentHoweverItIsWritten) {
    serve(json::array());
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* one = open_file(project() / "one.c", "int one;\n");
    auto client = running_client(one);
    // Objects in nlohmann::json are sorted by key by default, so in the "changes" form the file
    // name decides the order: a_two.txt comes before one.c and z_two.txt after it. The
    // documentChanges lists are arrays and keep the order in which they are written.
    ASSERT_TRUE(client);
    // Named so that the closed file sorts before or after the open one.
    for (const char* name : {"a_two.txt", "z_two.txt"}) test::write_file(project() / name, "two\n");
    // The NUL bytes make these files binary. They are appended through a counted string, because a
    // plain literal would end at its first NUL.
    for (const char* name : {"a_bin.dat", "z_bin.dat"})
        test::write_file(project() / name, std::string("\x7f") + "ELF" + std::string(4, '\0'));
    // Over what the main thread reads: a worker would read it once opened.
    const std::string big(ui::BACKGROUND_LOAD_BYTES + 4096, 'b');
    for (const char* name : {"a_big.log", "z_big.log"}) test::write_file(project() / name, big);
    // Starts at character 3 and ends at 1, both inside "two". The refusal must therefore come from
    // the order of the ends, not from a place that is missing in the text.
    const json backwards = {
        {"range", {{"start", {{"line", 0}, {"character", 3}}}, {"end", {{"line", 0}, {"character", 1}}}}},
        {"newText", "x"}};
    const json one_edits = json::array({text_edit(0, 0, 0, "1")});
    // The three pairs fail at different points: a text that can be read and checked, a file that
    // cannot be opened as a document, and one too large to check while closed. The binary files
    // get a harmless insertion, so only the file can be at fault. The large ones get overlapping
    // edits, yet the reason speaks of size because the edits are not checked against the text.
    const struct {
        const char* closed;
        json edits;
        std::string reason;
    } refusals[] = {
        {"a_two.txt", json::array({backwards}), "the changes to {} overlap or do not fit its text"},
        {"z_two.txt", json::array({backwards}), "the changes to {} overlap or do not fit its text"},
        {"a_bin.dat", json::array({text_edit(0, 0, 0, "b")}), "{} cannot be opened"},
        {"z_bin.dat", json::array({text_edit(0, 0, 0, "b")}), "{} cannot be opened"},
        {"a_big.log", json::array({text_edit(0, 0, 4, "p"), text_edit(0, 2, 6, "q")}),
         "{} is too large to check before it is open"},
        {"z_big.log", json::array({text_edit(0, 0, 4, "p"), text_edit(0, 2, 6, "q")}),
         "{} is too large to check before it is open"},
    };
    // Six refusals in three forms, each sent twice, make 36 requests against the same window. None
    // may change one.c, whose edit would put a "1" at its start.
    for (const auto& refusal : refusals) {
        const json closed_change = {{"textDocument", {{"uri", uri(refusal.closed)}, {"version", nullptr}}},
                                    {"edits", refusal.edits}};
        const json open_change = {{"textDocument", {{"uri", uri("one.c")}, {"version", nullptr}}},
                                  {"edits", one_edits}};
        const struct {
            const char* form;
            json edit;
        } forms[] = {
            {"changes", {{"changes", {{uri("one.c"), one_edits}, {uri(refusal.closed), refusal.edits}}}}},
            {"documentChanges, the open one first",
             {{"documentChanges", json::array({open_change, closed_change})}}},
            {"documentChanges, the closed one first",
             {{"documentChanges", json::array({closed_change, open_change})}}},
        };
        // The two documentChanges forms cover both orders explicitly, so neither a valid change
        // before the bad one nor one after it can get in.
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(refusal.closed) + ", " + form.form);
            const std::string reason =
                fmt::format(fmt::runtime(refusal.reason), (project() / refusal.closed).string());
            // Sent twice, as a server may: nothing goes in either time.
            for (int sent = 0; sent < 2; ++sent) {
                // The answer carries the bare reason, which is what the server is sent. The status
                // line puts "clangd's changes were not made: " in front of the same text for the
                // user.
                const auto answer = manager().apply_edit_request(*client, form.edit);
                ASSERT_FALSE(answer);
                EXPECT_EQ(answer.error(), reason);
                EXPECT_EQ(message(), "clangd's changes were not made: " + reason);
                EXPECT_EQ(editor::document_text(one), "int one;\n");
                // Checking a closed file must not leave it open in a tab, and the current tab must
                // stay where it was.
                EXPECT_FALSE(ui::document_view_for_path(window_.get(), project() / refusal.closed));
                EXPECT_EQ(ui::current_view(window_.get()), one);
            }
        }
    }
    EXPECT_EQ(test::read_file(project() / "a_two.txt"), "two\n");
}

TEST_F(ServerEdits, AnEditOfADocumentStillBeingReadChangesNothing) {
    serve(json::array());
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* one = open_file(project() / "one.c", "int one;\n");
    auto client = running_client(one);
    ASSERT_TRUE(client);
    // A little over the threshold for loading in the background, so open_path() returns with a tab
    // whose text is still incomplete.
    const std::string big(ui::BACKGROUND_LOAD_BYTES + 4096, 'b');
    const fs::path big_path = project() / "big.log";
    test::write_file(big_path, big);
    ui::open_path(window_.get(), big_path);
    TessarinEditorView* loading = ui::document_view_for_path(window_.get(), big_path);
    // The rest depends on the document still loading, so this is asserted first. The test itself
    // does not turn the main loop again until the requests have been answered.
    ASSERT_TRUE(loading && ui::is_loading(loading));

    const json one_edits = json::array({text_edit(0, 0, 0, "1")});
    // These edits overlap and could not go in even with the whole text present. The reason must
    // still be the loading, which shows that this is decided before the edits are looked at.
    const json big_edits = json::array({text_edit(0, 0, 4, "p"), text_edit(0, 2, 6, "q")});
    const struct {
        const char* form;
        json edit;
    } forms[] = {
        {"changes", {{"changes", {{uri("one.c"), one_edits}, {uri("big.log"), big_edits}}}}},
        {"documentChanges",
         {{"documentChanges", json::array({{{"textDocument", {{"uri", uri("one.c")}, {"version", nullptr}}},
                                            {"edits", one_edits}},
                                           {{"textDocument", {{"uri", uri("big.log")}, {"version", nullptr}}},
                                            {"edits", big_edits}}})}}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        const auto answer = manager().apply_edit_request(*client, form.edit);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), big_path.string() + " is still being read");
        EXPECT_EQ(editor::document_text(one), "int one;\n");
    }
    // The load is allowed to finish after the refusals. The final text must equal the file, byte
    // for byte, with no edit held back and applied late.
    ASSERT_TRUE(test::run_until([&] { return !ui::is_loading(loading); }));
    EXPECT_EQ(editor::document_text(loading), big) << "no change waited for the whole text";
}

TEST_F(ServerEdits, TheServerIsToldWhyItsEditWasNotApplied) {
    // The request mixes a valid change to a.c with a web address. It comes after didOpen, so a.c
    // is already open and could have been changed.
    serve(json::array({
        {{"expect", "textDocument/didOpen"}},
        {{"send",
          {{"jsonrpc", "2.0"},
           {"id", 80},
           {"method", "workspace/applyEdit"},
           {"params",
            {{"edit",
              {{"changes",
                {{uri("a.c"), json::array({text_edit(0, 4, 5, "x")})},
                 {"http://example.com/a.c", json::array({text_edit(0, 0, 0, "h")})}}}}}}}}}},
    }));
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", "int a;\n");
    ASSERT_TRUE(running_client(a));
    const auto answer = answer_to(80);
    ASSERT_TRUE(answer);
    // Comparing the whole result object also rules out additional members next to the flag and the
    // reason.
    EXPECT_EQ((*answer)["result"],
              (json{{"applied", false}, {"failureReason", "http://example.com/a.c is not a local file"}}));
    EXPECT_EQ(editor::document_text(a), "int a;\n");
    EXPECT_TRUE(wait_message("clangd's changes were not made: http://example.com/a.c is not a local file"));
}

TEST_F(ServerEdits, RenameReportsItsCountsAndIsThrownAwayWhenTheTextChangedMeanwhile) {
    // The positions fit the original texts: "x" is at character 4 of "int x;", at 0 of "x = 1;"
    // and at 11 of "extern int x;". That makes three occurrences in two files.
    const json answer = {
        {"changes",
         {{uri("a.c"), json::array({text_edit(0, 4, 5, "renamed"), text_edit(1, 0, 1, "renamed")})},
          {uri("b.c"), json::array({text_edit(0, 11, 12, "renamed")})}}}};
    // The first answer is meant to be discarded and the second, identical one applied. The null at
    // the end is how a server says that there is nothing to rename.
    serve(json::array({{{"expect", "textDocument/rename"}, {"reply", answer}},
                       {{"expect", "textDocument/rename"}, {"reply", answer}},
                       {{"expect", "textDocument/rename"}, {"reply", nullptr}}}));
    test::write_file(project() / ".git" / "HEAD", "");
    test::write_file(project() / "b.c", "extern int x;\n");
    TessarinEditorView* a = open_file(project() / "a.c", "int x;\nx = 1;\n");
    ASSERT_TRUE(running_client(a));

    ui::rename_task("renamed", a, window_.get());
    // rename_task() returns before the answer is in, so this typing falls between request and
    // reply. The text becomes "long int x;", where characters 4 to 5 are now a space; applying the
    // old positions would give "longrenamedint x;".
    editor::insert_at_cursor(a, "long ");
    ASSERT_TRUE(wait_message("The document changed while the server was working; try again"));
    EXPECT_EQ(editor::document_text(a), "long int x;\nx = 1;\n");
    // The answer is dropped as a whole, so the file it would have opened stays closed too.
    EXPECT_FALSE(ui::document_view_for_path(window_.get(), project() / "b.c"));

    // Undo brings back the text that the scripted positions were made for, so the second, equal
    // answer can be applied.
    gtk_text_buffer_undo(editor::text_buffer(a));
    ASSERT_EQ(editor::document_text(a), "int x;\nx = 1;\n");
    ui::rename_task("renamed", a, window_.get());
    ASSERT_TRUE(wait_message("Renamed 3 occurrences in 2 files"));
    EXPECT_EQ(editor::document_text(a), "int renamed;\nrenamed = 1;\n");
    TessarinEditorView* b = ui::document_view_for_path(window_.get(), project() / "b.c");
    ASSERT_TRUE(b);
    EXPECT_EQ(editor::document_text(b), "extern int renamed;\n");
    EXPECT_EQ(ui::current_view(window_.get()), a) << "the tab the rename started in is current again";
    // Each buffer has its own undo history. Taking the rename back in b.c leaves a.c renamed, so
    // undoing a rename across files takes one undo in each.
    gtk_text_buffer_undo(editor::text_buffer(b));
    EXPECT_EQ(editor::document_text(b), "extern int x;\n") << "one undo per file";

    ui::rename_task("again", a, window_.get());
    EXPECT_TRUE(wait_message("There is nothing to rename here"));
}

TEST_F(ServerEdits, ARenameUndoneAndRedoneIsNotTakenBackWithTheNextTyping) {
    serve(json::array({{{"expect", "textDocument/rename"},
                        {"reply",
                         {{"changes",
                           {{uri("a.c"), json::array({text_edit(0, 4, 5, "renamed"),
                                                      text_edit(1, 0, 1, "renamed")})}}}}}}}));
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", "int x;\nx = 1;\n");
    ASSERT_TRUE(running_client(a));
    ui::rename_task("renamed", a, window_.get());
    ASSERT_TRUE(wait_message("Renamed 2 occurrences in 1 file"));
    // Goes through the window's actions, as the menu and the shortcuts do, instead of calling the
    // buffer directly.
    const auto activate = [&](const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    };
    activate("undo");
    EXPECT_EQ(editor::document_text(a), "int x;\nx = 1;\n");
    activate("redo");
    EXPECT_EQ(editor::document_text(a), "int renamed;\nrenamed = 1;\n");
    // A key typed elsewhere, as the text view puts it in.
    GtkTextBuffer* buffer = editor::text_buffer(a);
    GtkTextIter end;
    // The cursor goes to the end of the text, away from both renamed words, so the typing is a
    // separate edit in place as well as in time.
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    // A user action groups what happens inside it into one undo step. The typed letter must become
    // a step of its own and not join the rename that was just redone.
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, "W", -1, TRUE);
    gtk_text_buffer_end_user_action(buffer);
    // If the letter had been merged into the redone rename, this single undo would already give
    // "int x;". It takes two: the first removes the "W", the second both replacements together.
    activate("undo");
    EXPECT_EQ(editor::document_text(a), "int renamed;\nrenamed = 1;\n") << "only the typing went";
    activate("undo");
    EXPECT_EQ(editor::document_text(a), "int x;\nx = 1;\n");
}

TEST_F(ServerEdits, ARenameWhoseChangesAreRefusedSaysNothingWasRenamed) {
    // Ends one character before it starts, around the "x" of "int x;". A lenient editor might swap
    // the ends and rename it after all.
    const json backwards = {
        {"range", {{"start", {{"line", 0}, {"character", 5}}}, {"end", {{"line", 0}, {"character", 4}}}}},
        {"newText", "renamed"}};
    // The first answer holds only a refused change. The second has a good file and a refused one,
    // which shows how a rename differs from workspace/applyEdit: it is done file by file, and one
    // refusal does not hold back the others.
    serve(json::array(
        {{{"expect", "textDocument/rename"},
          {"reply", {{"changes", {{uri("a.c"), json::array({backwards})}}}}}},
         {{"expect", "textDocument/rename"},
          {"reply",
           {{"changes",
             {{uri("a.c"), json::array({text_edit(0, 4, 5, "renamed"), text_edit(1, 0, 1, "renamed")})},
              {uri("b.c"), json::array({backwards})}}}}}}}));
    test::write_file(project() / ".git" / "HEAD", "");
    test::write_file(project() / "b.c", "extern int x;\n");
    TessarinEditorView* a = open_file(project() / "a.c", "int x;\nx = 1;\n");
    ASSERT_TRUE(running_client(a));

    ui::rename_task("renamed", a, window_.get());
    // No file took its changes, so the report gives the number of failed files instead of claiming
    // zero occurrences.
    ASSERT_TRUE(wait_message("Nothing was renamed: the changes to 1 file could not be made"));
    EXPECT_EQ(take_alert().first, "Some Files Were Not Changed");
    EXPECT_EQ(editor::document_text(a), "int x;\nx = 1;\n");

    // Only what went in is counted.
    ui::rename_task("renamed", a, window_.get());
    // The two edits in a.c went in and the one for b.c did not, so the count is 2 in 1 file. The
    // alert is still shown, because the status line alone does not mention the file left out.
    ASSERT_TRUE(wait_message("Renamed 2 occurrences in 1 file"));
    EXPECT_EQ(take_alert().first, "Some Files Were Not Changed");
    EXPECT_EQ(editor::document_text(a), "int renamed;\nrenamed = 1;\n");
}

TEST_F(ServerEdits, AFormatThatIsRefusedSaysWhy) {
    const json backwards = {
        {"range", {{"start", {{"line", 0}, {"character", 5}}}, {"end", {{"line", 0}, {"character", 3}}}}},
        {"newText", " "}};
    // One row for each way a format answer can be unusable: reversed ends, ranges that share
    // characters 2 and 3, and text with a NUL in it. The NUL string is built with an explicit
    // length of 3, as it would otherwise stop after "a".
    const struct {
        json reply;
        const char* why;
    } cases[] = {
        {json::array({backwards}), "sent a change whose range ends before it starts; nothing was changed"},
        {json::array({text_edit(0, 0, 4, "x"), text_edit(0, 2, 5, "y")}),
         "sent changes that overlap; nothing was changed"},
        {json::array({text_edit(0, 0, 0, std::string("a\0b", 3))}),
         "sent text a document cannot hold (not UTF-8, or a NUL character); nothing was changed"},
    };
    // The replies are queued in the order of the table, so the loop below meets each one with its
    // own expected message.
    json steps = json::array();
    for (const auto& c : cases) steps.push_back({{"expect", "textDocument/formatting"}, {"reply", c.reply}});
    serve(steps);
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", "int  f() {\nreturn 1;\n}\n");
    auto client = running_client(a);
    ASSERT_TRUE(client);
    for (const auto& c : cases) {
        ui::format_task(a, window_.get());
        // The message starts with the server's name, taken from the client, so the user can tell
        // that the server's answer was at fault and not their text.
        EXPECT_TRUE(wait_message(client->name() + " " + c.why)) << c.why;
        EXPECT_EQ(editor::document_text(a), "int  f() {\nreturn 1;\n}\n") << c.why;
        // The next answer is told apart from this one.
        ui::show_status_message(window_.get(), "");
    }
}

TEST_F(ServerEdits, FormatKeepsTheCursorLineAndCountsTheChanges) {
    serve(json::array({{{"expect", "textDocument/formatting"},
                        {"reply", json::array({text_edit(0, 3, 5, " "), text_edit(1, 0, 0, "    ")})}},
                       {{"expect", "textDocument/formatting"}, {"reply", json::array()}}}));
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", "int  f() {\nreturn 1;\n}\n");
    ASSERT_TRUE(running_client(a));
    editor::go_to_line_column(a, 2, 7);
    ui::format_task(a, window_.get());
    ASSERT_TRUE(wait_message("Formatted (2 changes)"));
    EXPECT_EQ(editor::document_text(a), "int f() {\n    return 1;\n}\n");
    // Line and column numbers are kept, not the character the cursor stood at. After the indent,
    // column 7 lies behind "    re" instead of behind "return".
    EXPECT_EQ(editor::cursor_line_column(a), std::make_pair(2u, 7u));
    gtk_text_buffer_undo(editor::text_buffer(a));
    EXPECT_EQ(editor::document_text(a), "int  f() {\nreturn 1;\n}\n") << "one undo step";
    // The undo has just brought back the unformatted text, so "Already formatted" follows from the
    // server's empty answer and not from a look at the document.
    ui::format_task(a, window_.get());
    EXPECT_TRUE(wait_message("Already formatted"));
}

TEST_F(ServerEdits, ALongFormatGoesInOverTurnsAndReportsOnceItIsIn) {
    // More edits than the editor applies in one go, which forces the path that spreads the work
    // over several turns of the main loop. There is one insertion per line, so the number of lines
    // is also the number of changes reported.
    const uint32_t lines = uint32_t(editor::EDITS_AT_ONCE) + 200;
    json edits = json::array();
    std::string text;
    std::string formatted;
    for (uint32_t i = 0; i < lines; ++i) {
        edits.push_back(text_edit(i, 0, 0, "    "));
        text += "x;\n";
        formatted += "    x;\n";
    }
    serve(json::array({{{"expect", "textDocument/formatting"}, {"reply", edits}}}));
    test::write_file(project() / ".git" / "HEAD", "");
    TessarinEditorView* a = open_file(project() / "a.c", text);
    ASSERT_TRUE(running_client(a));
    editor::go_to_line_column(a, 7, 2);
    // With a budget of zero, a slice gives way as early as it can. The wait below can then catch
    // the document halfway through, which would depend on the machine's speed otherwise.
    editor::set_text_edit_slice_budget(a, 0);
    ui::format_task(a, window_.get());
    ASSERT_TRUE(test::run_until([&] { return editor::applying_text_edits(a); }));
    // Guards against a report made when the work starts. The message may appear only once the last
    // slice is in, which the check after the wait confirms.
    EXPECT_NE(message(), fmt::format("Formatted ({} changes)", lines)) << "reported before it is in";
    ASSERT_TRUE(wait_message(fmt::format("Formatted ({} changes)", lines)));
    EXPECT_FALSE(editor::applying_text_edits(a));
    EXPECT_EQ(editor::document_text(a), formatted);
    EXPECT_EQ(editor::cursor_line_column(a), std::make_pair(7u, 2u));
    // The slices must be joined into one undo step. Otherwise a single undo would leave the
    // document partly formatted.
    gtk_text_buffer_undo(editor::text_buffer(a));
    EXPECT_EQ(editor::document_text(a), text) << "one undo step";
}

TEST_F(ServerEdits, SeveralDefinitionsFillTheReferencesPageAndGoBackReturns) {
    // The second line of b.c is listed before the first on purpose, so the test can tell the
    // server's order from a sorted one.
    serve(json::array({{{"expect", "textDocument/definition"},
                        {"reply", json::array({{{"uri", uri("b.c")}, {"range", range(1, 4, 5)}},
                                               {{"uri", uri("b.c")}, {"range", range(0, 4, 5)}}})}}}));
    test::write_file(project() / ".git" / "HEAD", "");
    test::write_file(project() / "b.c", "int x;\nint x = 2;\n");
    TessarinEditorView* a = open_file(project() / "a.c", "x = 1;\n");
    ASSERT_TRUE(running_client(a));
    ui::go_to_definition(window_.get());
    // Waits for the tab to change, not for a message, as the request is answered later and b.c
    // still has to be opened.
    ASSERT_TRUE(test::run_until([&] {
        auto* v = ui::current_view(window_.get());
        return v && editor::document(v).file_path == project() / "b.c";
    }));
    EXPECT_EQ(editor::cursor_line_column(ui::current_view(window_.get())), std::make_pair(2u, 5u));
    ui::ReferencesPanel& panel = ui::references_panel(window_.get());
    // The quoted word comes from the cursor's place in a.c, which is at the start of "x = 1;". The
    // answer itself holds only places, no name.
    EXPECT_STREQ(gtk_label_get_text(panel.title), "2 definitions of \u201cx\u201d");
    ASSERT_EQ(panel.references.size(), 2u);
    // The row shows the text of the line in b.c, and the list keeps the server's order. Sorted by
    // line, "int x;" would be first.
    EXPECT_EQ(panel.references[0].text, "int x = 2;");
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(panel.store)), 2u);
    ui::go_back(window_.get());
    EXPECT_EQ(ui::current_view(window_.get()), a);
}

TEST_F(ServerEdits, ADefinitionNamingAnOpenFileThroughAnotherPathFindsItsTab) {
    // The server names files by their real path; the user opened the
    // project through a link to it.
    const fs::path real = home_.work() / "real";
    test::write_file(real / ".git" / "HEAD", "");
    test::write_file(real / "a.c", "int x;\nx = 1;\n");
    fs::create_directory_symlink(real, home_.work() / "linked");
    const fs::path linked = home_.work() / "linked" / "a.c";
    // Each reply is a single location instead of a list, which the protocol allows as well. The
    // first leads to the declaration at 1:5, the second to the use at 2:1.
    serve(json::array({{{"expect", "textDocument/definition"},
                        {"reply", {{"uri", lsp::path_to_uri(real / "a.c")}, {"range", range(0, 4, 5)}}}},
                       {{"expect", "textDocument/definition"},
                        {"reply", {{"uri", lsp::path_to_uri(real / "a.c")}, {"range", range(1, 0, 1)}}}}}));
    ui::open_path(window_.get(), linked);
    TessarinEditorView* a = ui::current_view(window_.get());
    ASSERT_TRUE(a);
    ASSERT_TRUE(running_client(a));
    editor::go_to_line_column(a, 2, 1);

    ui::go_to_definition(window_.get());
    // Looks at the cursor of the view that is already open. A second tab for the real path would
    // move its own cursor and leave this one at 2:1, so the wait would fail.
    ASSERT_TRUE(test::run_until([&] { return editor::cursor_line_column(a) == std::make_pair(1u, 5u); }));
    EXPECT_EQ(ui::current_view(window_.get()), a);
    EXPECT_EQ(ui::documents(ui::tab_view_of(window_.get())).size(), 1u) << "no second tab of the file";

    // Both ends of the jump are in one document, so the history has to keep the position as well
    // as the file.
    ui::go_back(window_.get());
    EXPECT_EQ(ui::current_view(window_.get()), a);
    EXPECT_EQ(editor::cursor_line_column(a), std::make_pair(2u, 1u));

    // The server hears of the file once.
    editor::go_to_line_column(a, 1, 5);
    ui::go_to_definition(window_.get());
    // The second request is made from the declaration and leads to the use, so a fresh cursor
    // position proves that the second answer has arrived before the log is counted.
    ASSERT_TRUE(test::run_until([&] { return editor::cursor_line_column(a) == std::make_pair(2u, 1u); }));
    int opened = 0;
    // Responses in the log have no "method", so the empty default makes them count as nothing.
    // Announcing the file under both its linked and its real path would give 2.
    for (auto& message : test::logged_messages(server_log()))
        opened += message.value("method", "") == "textDocument/didOpen";
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(ui::documents(ui::tab_view_of(window_.get())).size(), 1u);
}

TEST_F(ServerEdits, GoBackRemembersTheLastHundredJumps) {
    TessarinEditorView* a = open_file(home_.work() / "a.txt", "one\ntwo\n");
    for (int i = 0; i < 101; ++i) ui::jump_to_location(window_.get(), home_.work() / "a.txt", 1 + i % 2, 1);
    EXPECT_EQ(ui::go_back_history(window_.get()).size(), 100u);
    // Exactly 100 steps lead back without a complaint. The next one finds the history empty and
    // says so.
    for (int i = 0; i < 100; ++i) ui::go_back(window_.get());
    EXPECT_NE(message(), "Nowhere to go back to");
    ui::go_back(window_.get());
    EXPECT_EQ(message(), "Nowhere to go back to");
    // A place past the end of a file that shrank is its end.
    ui::go_back_history(window_.get()).push_back({home_.work() / "a.txt", 500});
    ui::go_back(window_.get());
    EXPECT_EQ(editor::cursor_line_column(a), std::make_pair(3u, 1u));
}

TEST_F(ServerEdits, TheQuickFixListScrollsFromThirteenActionsAndStartsAtTheFirstEnabledOne) {
    TessarinEditorView* a = open_file(home_.work() / "a.c", "int a;\n");
    // The two counts lie on either side of the limit: 12 actions are shown as a plain list, 13
    // inside a scrolled window.
    for (size_t count : {size_t(12), size_t(13)}) {
        std::vector<lsp::CodeAction> actions(count);
        for (size_t i = 0; i < count; ++i) actions[i].title = "fix " + std::to_string(i);
        // Disabling the first action makes the starting row tell something: the selection must
        // pass over index 0 and land on index 1.
        actions[0].disabled_reason = "not now";
        GtkPopover* popover = ui::show_code_action_popover(a, window_.get(), actions, {});
        ASSERT_TRUE(popover);
        GtkWidget* child = gtk_popover_get_child(popover);
        EXPECT_EQ(GTK_IS_SCROLLED_WINDOW(child), count == 13) << count;
        // The list box sits at a different depth in each case. GtkScrolledWindow puts a child that
        // cannot scroll by itself into a viewport, so that layer is unwrapped as well.
        GtkWidget* list =
            GTK_IS_SCROLLED_WINDOW(child) ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(child)) : child;
        if (GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
        ASSERT_TRUE(GTK_IS_LIST_BOX(list));
        GtkListBoxRow* selected = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
        ASSERT_TRUE(selected);
        EXPECT_EQ(gtk_list_box_row_get_index(selected), 1);
        // A disabled action keeps its row, greyed out, and is not left out of the list. The
        // indexes of the rows therefore still match those of the actions.
        EXPECT_FALSE(
            gtk_widget_get_sensitive(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0))));
        // Closes the popover and lets the pending events run, so the first round's popover is out
        // of the way before the second is built.
        gtk_popover_popdown(popover);
        test::drain_main_context();
    }
}

// These functions only turn values into text or decisions, so they are tested without a window or
// a server.
TEST(ServerEditTexts, ReportsSummariesAndResolveRules) {
    EXPECT_EQ(ui::rename_report(1, 1, 0), "Renamed 1 occurrence in 1 file");
    EXPECT_EQ(ui::rename_report(3, 2, 0), "Renamed 3 occurrences in 2 files");
    // The third argument counts file operations that were passed over, and the fourth, which may
    // be left out, counts files whose changes failed. Only a failure switches the text to "Nothing
    // was renamed"; zero occurrences with skipped operations still reads "Renamed 0 occurrences in
    // 0 files".
    EXPECT_EQ(ui::rename_report(0, 0, 2),
              "Renamed 0 occurrences in 0 files; 2 file operation(s) were skipped");
    EXPECT_EQ(ui::rename_report(0, 0, 0, 2), "Nothing was renamed: the changes to 2 files could not be made");
    EXPECT_EQ(
        ui::rename_report(0, 0, 1, 1),
        "Nothing was renamed: the changes to 1 file could not be made; 1 file operation(s) were skipped");
    EXPECT_EQ(ui::format_report(0), "Already formatted");
    EXPECT_EQ(ui::format_report(1), "Formatted (1 change)");
    EXPECT_EQ(ui::format_report(2), "Formatted (2 changes)");
    EXPECT_EQ(ui::references_summary(1, "x", 1), "1 reference to \u201cx\u201d in 1 file");
    EXPECT_EQ(ui::references_summary(5, "x", 2), "5 references to \u201cx\u201d in 2 files");

    // Holds one entry twice and is out of order. The path outranks the numbers, so a.c with 9
    // comes before b.c with 1; within b.c, 1 comes before 3, and the repeated entry is listed
    // once.
    const std::vector<lsp::Reference> listed = {
        {"/p/b.c", "x", 3, 1}, {"/p/a.c", "x", 9, 0}, {"/p/b.c", "x", 3, 1}, {"/p/b.c", "x", 1, 4}};
    EXPECT_EQ(
        ui::sorted_references(listed),
        (std::vector<lsp::Reference>{{"/p/a.c", "x", 9, 0}, {"/p/b.c", "x", 1, 4}, {"/p/b.c", "x", 3, 1}}));

    // `server_resolves` is what the server offers, `resolved` is whether the editor should ask it
    // to complete the action before use.
    struct Case {
        const char* name;
        json action;
        bool server_resolves;
        bool resolved;
    };
    // Together the rows give the rule: ask only if the server resolves and the action has no edit,
    // and then if it carries data or lacks a command. A command without data can be run as it is.
    // An edit counts as present even when it is an empty object.
    const Case cases[] = {
        {"data and a command, no edit",
         {{"title", "t"}, {"data", 1}, {"command", {{"command", "c"}}}},
         true,
         true},
        {"neither edit nor command", {{"title", "t"}}, true, true},
        {"a command without data", {{"title", "t"}, {"command", {{"command", "c"}}}}, true, false},
        {"an edit is never resolved", {{"title", "t"}, {"data", 1}, {"edit", json::object()}}, true, false},
        {"a server that does not resolve", {{"title", "t"}, {"data", 1}}, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::needs_resolve(*lsp::read_code_action(c.action), c.server_resolves), c.resolved)
            << c.name;
}
