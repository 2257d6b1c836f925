/*
 * Builds the parameters of the initialize request and reads the server's answer to it.
 * initialize_params combines the fixed client capabilities with the root's path, URI and folder
 * name; read_server_capabilities later reduces the reply to flags, trigger lists and an encoding.
 * The reply's shape is checked as it is read: a list of the wrong type becomes empty and an
 * unknown encoding becomes UTF-16. What is announced here decides what servers send, so it has to
 * change together with the code that handles their messages.
 */
#include "lsp/capabilities.h"

#include "base/text.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

// Present and neither null nor false: an options object counts.
bool announced(const json& value) {
    return !value.is_null() && !(value.is_boolean() && !value.get<bool>());
}

// A provider given as plain `true` is announced but not resolvable, as it has no options to say
// so.
bool resolvable(const json& provider) {
    const json& resolve = member(provider, "resolveProvider");
    return provider.is_object() && resolve.is_boolean() && resolve.get<bool>();
}

// A provider may be a bare boolean; it then has no characters to list.
std::vector<std::string> provider_list(const json& provider, std::string_view key) {
    return provider.is_object() ? read_string_list(member(provider, key)) : std::vector<std::string>{};
}

// UTF-16 is the protocol's default, so it also stands for a missing member and for a name the
// editor does not know.
PositionEncoding encoding_of(const json& value) {
    if (value == "utf-8") return PositionEncoding::Utf8;
    if (value == "utf-32") return PositionEncoding::Utf32;
    return PositionEncoding::Utf16;
}

// Every symbol kind of the protocol, 1 to 26.
json symbol_kinds() {
    json kinds = json::array();
    for (int kind = 1; kind <= 26; ++kind) kinds.push_back(kind);
    return kinds;
}

// The order is a preference: servers that can write both should pick markdown.
json both_formats() {
    return json::array({"markdown", "plaintext"});
}

}  // namespace

std::vector<std::string> read_string_list(const json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const json& item : value)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

// Providers read more than once are fetched first, because their flag and their options come from
// the same value. The flag does not depend on the options: completion given as {} is on, with no
// trigger characters.
ServerCapabilities read_server_capabilities(const json& result) {
    const json& c = member(result, "capabilities");
    ServerCapabilities caps;
    const json& completion = member(c, "completionProvider");
    const json& signature = member(c, "signatureHelpProvider");
    const json& code_actions = member(c, "codeActionProvider");
    const json& workspace_symbols = member(c, "workspaceSymbolProvider");
    const json& sync = member(c, "textDocumentSync");
    caps.completion_trigger_characters = provider_list(completion, "triggerCharacters");
    caps.signature_trigger_characters = provider_list(signature, "triggerCharacters");
    caps.signature_retrigger_characters = provider_list(signature, "retriggerCharacters");
    caps.completion = announced(completion);
    caps.hover = announced(member(c, "hoverProvider"));
    caps.definition = announced(member(c, "definitionProvider"));
    caps.references = announced(member(c, "referencesProvider"));
    caps.rename = announced(member(c, "renameProvider"));
    caps.formatting = announced(member(c, "documentFormattingProvider"));
    caps.code_actions = announced(code_actions);
    caps.code_action_resolve = resolvable(code_actions);
    caps.signature_help = announced(signature);
    caps.document_symbols = announced(member(c, "documentSymbolProvider"));
    caps.workspace_symbols = announced(workspace_symbols);
    caps.workspace_symbol_resolve = resolvable(workspace_symbols);
    // textDocumentSync may also be a bare number, the older form, which says nothing about saving
    // and leaves `save` false.
    caps.save = sync.is_object() && announced(member(sync, "save"));
    caps.position_encoding = encoding_of(member(c, "positionEncoding"));
    return caps;
}

json client_capabilities() {
    // In falling order of preference. The server picks one and names it in positionEncoding, which
    // encoding_of reads.
    json general = {{"positionEncodings", {"utf-32", "utf-16", "utf-8"}}};
    // Each entry is a promise about what the editor can take. With insertReplaceSupport false,
    // completion edits come with one range instead of two; with linkSupport true, a definition may
    // be answered with links as well as locations. One-element lists use json::array, since braces
    // around a single string can also be read as the string itself.
    json text_document = {
        {"codeAction",
         {{"codeActionLiteralSupport",
           {{"codeActionKind",
             {{"valueSet",
               {"", "quickfix", "refactor", "refactor.extract", "refactor.inline", "refactor.rewrite",
                "source", "source.organizeImports", "source.fixAll"}}}}}},
          {"dataSupport", true},
          {"disabledSupport", true},
          {"isPreferredSupport", true},
          {"resolveSupport", {{"properties", json::array({"edit"})}}}}},
        {"completion",
         {{"completionItem",
           {{"documentationFormat", both_formats()},
            {"insertReplaceSupport", false},
            {"labelDetailsSupport", true},
            {"snippetSupport", true}}},
          {"contextSupport", true}}},
        {"definition", {{"linkSupport", true}}},
        {"documentSymbol",
         {{"hierarchicalDocumentSymbolSupport", true}, {"symbolKind", {{"valueSet", symbol_kinds()}}}}},
        {"formatting", json::object()},
        {"hover", {{"contentFormat", both_formats()}}},
        {"publishDiagnostics", {{"relatedInformation", false}, {"versionSupport", true}}},
        {"references", json::object()},
        {"rename", {{"prepareSupport", false}}},
        {"signatureHelp",
         {{"contextSupport", true},
          {"signatureInformation",
           {{"activeParameterSupport", true},
            {"documentationFormat", both_formats()},
            {"parameterInformation", {{"labelOffsetSupport", true}}}}}}},
        {"synchronization", {{"didSave", true}, {"willSave", false}, {"willSaveWaitUntil", false}}},
    };
    // workDoneProgress lets servers create progress tokens of their own; LspClient keeps track of
    // them from "$/progress".
    json window = {
        {"showDocument", {{"support", true}}},
        {"showMessage", json::object()},
        {"workDoneProgress", true},
    };
    // Resolving "location.range" lets a server answer a symbol search with bare URIs and supply
    // the range later, on a resolve request.
    json workspace = {
        {"applyEdit", true},
        {"configuration", true},
        {"executeCommand", json::object()},
        {"symbol",
         {{"resolveSupport", {{"properties", json::array({"location.range"})}}},
          {"symbolKind", {{"valueSet", symbol_kinds()}}}}},
        {"workspaceEdit", {{"documentChanges", true}}},
        {"workspaceFolders", true},
    };
    return json{{"general", std::move(general)},
                {"textDocument", std::move(text_document)},
                {"window", std::move(window)},
                {"workspace", std::move(workspace)}};
}

std::string workspace_folder_name(const std::filesystem::path& root) {
    std::string_view path = root.native();
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/work/app//" has been cut to "/work/app" and gives "app". For "/" the slash at 0 leaves an
    // empty rest, and a relative "app" without a slash is taken whole.
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return base::make_valid_utf8(last);
}

json workspace_folders(const std::filesystem::path& root) {
    return json::array({json{{"name", workspace_folder_name(root)}, {"uri", path_to_uri(root)}}});
}

// The root is sent three ways because servers differ in age: workspaceFolders is the current form,
// rootUri the one before it and rootPath the oldest. The process id lets a server end itself when
// the editor is gone.
json initialize_params(const std::filesystem::path& root, int64_t process_id,
                       std::string_view client_version) {
    return json{
        {"capabilities", client_capabilities()},
        {"clientInfo", {{"name", "Tessarin"}, {"version", std::string(client_version)}}},
        {"processId", process_id},
        {"rootPath", base::make_valid_utf8(root.native())},
        {"rootUri", path_to_uri(root)},
        {"workspaceFolders", workspace_folders(root)},
    };
}

}  // namespace tessarin::lsp
