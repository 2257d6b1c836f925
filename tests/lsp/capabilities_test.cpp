/*
 * Pins both halves of the opening exchange with a language server: how its announced capabilities
 * are read, and what the client sends about itself. The reading tests pass small JSON objects
 * through `read` and look at single fields of the resulting struct, including values of the wrong
 * type. The writing tests compare the client's capabilities and the initialize parameters with
 * fixed text, so a change to what is sent has to be repeated here.
 */
#include "lsp/capabilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/framing.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// Wraps the capabilities the way an initialize result carries them, so each test spells out only
// the inner object.
lsp::ServerCapabilities read(json capabilities) {
    return lsp::read_server_capabilities(json{{"capabilities", std::move(capabilities)}});
}

}  // namespace

// Each row: the capabilities a server sends, which field it decides, and
// the value read.
TEST(ServerCapabilities, ReadByTheTable) {
    using Caps = lsp::ServerCapabilities;
    // `field` picks the one flag a row is about, which lets a single loop check different members
    // of the struct.
    struct Case {
        const char* what;
        json capabilities;
        std::function<bool(const Caps&)> field;
        bool expected;
    };
    const auto hover = [](const Caps& c) { return c.hover; };
    const auto code_actions = [](const Caps& c) { return c.code_actions; };
    const auto resolve = [](const Caps& c) { return c.code_action_resolve; };
    const auto save = [](const Caps& c) { return c.save; };
    const auto symbol_resolve = [](const Caps& c) { return c.workspace_symbol_resolve; };
    // A provider counts as announced unless it is missing, null or false, so an empty object and
    // even the number 0 turn hover on. `resolveProvider` is stricter: only the boolean true
    // counts, and 1 does not. Saving needs an object with a `save` member that is true or holds
    // options; a bare sync kind such as 2 announces no save.
    const std::vector<Case> cases = {
        {"hover as an empty object", {{"hoverProvider", json::object()}}, hover, true},
        {"hover true", {{"hoverProvider", true}}, hover, true},
        {"hover as a number", {{"hoverProvider", 0}}, hover, true},
        {"hover false", {{"hoverProvider", false}}, hover, false},
        {"hover null", {{"hoverProvider", nullptr}}, hover, false},
        {"hover missing", json::object(), hover, false},
        {"code actions true", {{"codeActionProvider", true}}, code_actions, true},
        {"code actions true: no resolve", {{"codeActionProvider", true}}, resolve, false},
        {"resolveProvider true", {{"codeActionProvider", {{"resolveProvider", true}}}}, resolve, true},
        {"resolveProvider 1", {{"codeActionProvider", {{"resolveProvider", 1}}}}, resolve, false},
        {"workspace symbol resolve",
         {{"workspaceSymbolProvider", {{"resolveProvider", true}}}},
         symbol_resolve,
         true},
        {"sync kind 2", {{"textDocumentSync", 2}}, save, false},
        {"save true", {{"textDocumentSync", {{"save", true}}}}, save, true},
        {"save options", {{"textDocumentSync", {{"save", {{"includeText", false}}}}}}, save, true},
        {"save false", {{"textDocumentSync", {{"save", false}}}}, save, false},
        {"no save", {{"textDocumentSync", {{"change", 2}}}}, save, false},
        {"definition", {{"definitionProvider", true}}, [](const Caps& c) { return c.definition; }, true},
        {"references", {{"referencesProvider", true}}, [](const Caps& c) { return c.references; }, true},
        {"rename",
         {{"renameProvider", {{"prepareProvider", true}}}},
         [](const Caps& c) { return c.rename; },
         true},
        {"formatting",
         {{"documentFormattingProvider", true}},
         [](const Caps& c) { return c.formatting; },
         true},
        {"completion",
         {{"completionProvider", json::object()}},
         [](const Caps& c) { return c.completion; },
         true},
        {"signature help",
         {{"signatureHelpProvider", json::object()}},
         [](const Caps& c) { return c.signature_help; },
         true},
        {"document symbols",
         {{"documentSymbolProvider", true}},
         [](const Caps& c) { return c.document_symbols; },
         true},
        {"workspace symbols",
         {{"workspaceSymbolProvider", true}},
         [](const Caps& c) { return c.workspace_symbols; },
         true},
    };
    // The row is const and `read` takes its argument by value, so each call works on a copy and
    // the table stays intact.
    for (const Case& c : cases) EXPECT_EQ(c.field(read(c.capabilities)), c.expected) << c.what;
}

// Wrong types never make the reading fail: a bad value falls back to the default, and a bad list
// element is dropped on its own.
TEST(ServerCapabilities, EncodingsListsAndEmptyAnswers) {
    using E = lsp::PositionEncoding;
    EXPECT_EQ(read({{"positionEncoding", "utf-8"}}).position_encoding, E::Utf8);
    EXPECT_EQ(read({{"positionEncoding", "utf-32"}}).position_encoding, E::Utf32);
    EXPECT_EQ(read({{"positionEncoding", "utf-16"}}).position_encoding, E::Utf16);
    // Names are matched with their case, so "UTF-8" is unknown and gives UTF-16, the protocol's
    // default, just as a number does.
    EXPECT_EQ(read({{"positionEncoding", "UTF-8"}}).position_encoding, E::Utf16);
    EXPECT_EQ(read({{"positionEncoding", 0}}).position_encoding, E::Utf16);

    const auto caps =
        read({{"completionProvider", {{"triggerCharacters", {".", 5, "::", "."}}}},
              {"signatureHelpProvider",
               {{"triggerCharacters", {"(", ",", "="}}, {"retriggerCharacters", "not a list"}}}});
    // The number 5 is left out, while the order and the repeated "." are kept; the list is
    // filtered but not made unique.
    EXPECT_EQ(caps.completion_trigger_characters, (std::vector<std::string>{".", "::", "."}));
    EXPECT_EQ(caps.signature_trigger_characters, (std::vector<std::string>{"(", ",", "="}));
    // A string in place of the list gives an empty list and does not disturb the trigger
    // characters read from the same object.
    EXPECT_TRUE(caps.signature_retrigger_characters.empty());
    // A provider announced as a bare true has no member to read a list from.
    EXPECT_TRUE(read({{"completionProvider", true}}).completion_trigger_characters.empty());

    // A result without capabilities is a success with nothing announced.
    for (const json& result : {json(), json("x"), json::object(), json{{"capabilities", 3}}})
        EXPECT_EQ(lsp::read_server_capabilities(result), lsp::ServerCapabilities{}) << result.dump();
    // An empty answer therefore means UTF-16 positions, not an unset encoding.
    EXPECT_EQ(lsp::ServerCapabilities{}.position_encoding, E::Utf16);
}

// The exact text can be compared because nlohmann's `json` keeps object keys sorted, so the order
// in which the code adds members does not show. A new capability must be inserted here at its
// sorted place.
TEST(ClientCapabilities, AreWrittenByteForByte) {
    // Spliced in twice below, for document symbols and for workspace symbols, which announce the
    // same kinds.
    const std::string kinds = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]";
    const std::string expected =
        R"({"general":{"positionEncodings":["utf-32","utf-16","utf-8"]},)"
        R"("textDocument":{)"
        R"("codeAction":{"codeActionLiteralSupport":{"codeActionKind":{"valueSet":["","quickfix","refactor",)"
        R"("refactor.extract","refactor.inline","refactor.rewrite","source","source.organizeImports",)"
        R"("source.fixAll"]}},"dataSupport":true,"disabledSupport":true,"isPreferredSupport":true,)"
        R"("resolveSupport":{"properties":["edit"]}},)"
        R"("completion":{"completionItem":{"documentationFormat":["markdown","plaintext"],)"
        R"("insertReplaceSupport":false,"labelDetailsSupport":true,"snippetSupport":true},"contextSupport":true},)"
        R"("definition":{"linkSupport":true},)"
        R"("documentSymbol":{"hierarchicalDocumentSymbolSupport":true,"symbolKind":{"valueSet":)" +
        kinds +
        R"(}},)"
        R"("formatting":{},)"
        R"("hover":{"contentFormat":["markdown","plaintext"]},)"
        R"("publishDiagnostics":{"relatedInformation":false,"versionSupport":true},)"
        R"("references":{},)"
        R"("rename":{"prepareSupport":false},)"
        R"("signatureHelp":{"contextSupport":true,"signatureInformation":{"activeParameterSupport":true,)"
        R"("documentationFormat":["markdown","plaintext"],"parameterInformation":{"labelOffsetSupport":true}}},)"
        R"("synchronization":{"didSave":true,"willSave":false,"willSaveWaitUntil":false}},)"
        R"("window":{"showDocument":{"support":true},"showMessage":{},"workDoneProgress":true},)"
        R"("workspace":{"applyEdit":true,"configuration":true,"executeCommand":{},)"
        R"("symbol":{"resolveSupport":{"properties":["location.range"]},"symbolKind":{"valueSet":)" +
        kinds +
        R"(}},)"
        R"("workspaceEdit":{"documentChanges":true},"workspaceFolders":true}})";
    const std::string first = base::frame_message(lsp::client_capabilities());
    // The frame's header ends with an empty line; adding 4 skips its "\r\n\r\n" and leaves the
    // JSON body alone.
    EXPECT_EQ(first.substr(first.find("\r\n\r\n") + 4), expected);
    // A second call must give the same bytes, header included, so nothing may depend on earlier
    // calls.
    EXPECT_EQ(base::frame_message(lsp::client_capabilities()), first);
}

TEST(InitializeParams, NameTheRootAndTheClient) {
    // The space in the folder name separates the two forms of the root: the path and the folder
    // name keep it, and the URIs write it as %20.
    const json params = lsp::initialize_params("/home/u/My Project", 4242, "0.6.4");
    json expected = json::parse(R"({
        "clientInfo": {"name": "Tessarin", "version": "0.6.4"},
        "processId": 4242,
        "rootPath": "/home/u/My Project",
        "rootUri": "file:///home/u/My%20Project",
        "workspaceFolders": [{"name": "My Project", "uri": "file:///home/u/My%20Project"}]
    })");
    // Taken from the function itself, since the test above already pins its text; here it only
    // matters that the object is included unchanged.
    expected["capabilities"] = lsp::client_capabilities();
    EXPECT_EQ(params, expected);
    // Comparing `json` values ignores how they are written, so the text is checked as well. Sorted
    // keys put "capabilities" before "clientInfo", and "processId" before "rootPath".
    const std::string written = params.dump();
    EXPECT_TRUE(written.starts_with(R"({"capabilities":)"));
    EXPECT_NE(
        written.find(R"("clientInfo":{"name":"Tessarin","version":"0.6.4"},"processId":4242,"rootPath")"),
        std::string::npos);
}

TEST(InitializeParams, RootsThatAreSlashOrNotUtf8) {
    // The path "/" has no last component to take a name from, so the name is empty while the URI
    // stays complete.
    EXPECT_EQ(lsp::initialize_params("/", 1, "v")["workspaceFolders"],
              json::parse(R"([{"name": "", "uri": "file:///"}])"));
    // A trailing slash must not lead to an empty name as it does for "/".
    EXPECT_EQ(lsp::workspace_folder_name("/src/app/"), "app");
    // The URI keeps the bytes so the server finds the folder; the texts get
    // U+FFFD and still make valid JSON.
    const json params = lsp::initialize_params("/srv/caf\xe9", 1, "v");
    // The single byte 0xE9 is percent-encoded as it is. Converting it to UTF-8 first would give
    // %C3%A9, which names a different folder.
    EXPECT_EQ(params["rootUri"], "file:///srv/caf%E9");
    EXPECT_EQ(params["rootPath"], "/srv/caf\uFFFD");
    EXPECT_EQ(params["workspaceFolders"][0]["name"], "caf\uFFFD");
    EXPECT_EQ(params["workspaceFolders"][0]["uri"], "file:///srv/caf%E9");
    // By default `dump` throws on a string that is not valid UTF-8, so a raw byte left in any of
    // the texts would make this line fail.
    EXPECT_NO_THROW(json::parse(params.dump()));
}
