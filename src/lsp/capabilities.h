#pragma once
// The initialize handshake's two halves that need no running server: what
// the editor announces (the initialize parameters and the client
// capabilities) and how a server's answer is read (ServerCapabilities).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/protocol.h"

namespace tessarin::lsp {

// What a server announced in its initialize answer.
struct ServerCapabilities {
    std::vector<std::string> completion_trigger_characters;
    std::vector<std::string> signature_trigger_characters;
    std::vector<std::string> signature_retrigger_characters;
    bool completion = false;
    bool hover = false;
    bool definition = false;
    bool references = false;
    bool rename = false;
    bool formatting = false;
    bool code_actions = false;
    bool code_action_resolve = false;
    bool signature_help = false;
    bool document_symbols = false;
    bool workspace_symbols = false;
    bool workspace_symbol_resolve = false;
    bool save = false;
    PositionEncoding position_encoding = PositionEncoding::Utf16;
    bool operator==(const ServerCapabilities&) const = default;
};

// The strings of an array, in order, other elements skipped; anything but
// an array gives none.
std::vector<std::string> read_string_list(const nlohmann::json& value);

// The capabilities in the "capabilities" member of an initialize result.
// A provider counts when it is present and neither null nor false; the two
// resolve flags only when the provider is an object whose resolveProvider
// is true. A result without capabilities gives the empty value.
ServerCapabilities read_server_capabilities(const nlohmann::json& result);

// The capabilities the editor announces: the same object for every server.
nlohmann::json client_capabilities();

// The name a workspace folder is announced with: the root's last path
// component with invalid UTF-8 replaced by U+FFFD, empty for "/".
std::string workspace_folder_name(const std::filesystem::path& root);

// [{"name": workspace_folder_name, "uri": path_to_uri}] of the root.
nlohmann::json workspace_folders(const std::filesystem::path& root);

// The parameters of the initialize request. The root's URI keeps bytes that
// are not UTF-8 percent-encoded, so the server can still find the folder;
// rootPath, a text, has them replaced by U+FFFD.
nlohmann::json initialize_params(const std::filesystem::path& root, int64_t process_id,
                                 std::string_view client_version);

}  // namespace tessarin::lsp
