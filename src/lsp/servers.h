#pragma once
// Which language server follows a document: the built-in table of servers
// by GtkSourceView language id, the user's overrides in
// language_servers.toml, the folders searched for a server's program, the
// workspace root above a document, and the servers that may start in a
// folder nobody trusted. Pure steps on the file system; attaching a
// document (lsp/manager.h) turns their answers into messages.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/passed_over.h"
#include "lsp/client.h"

namespace tessarin::lsp {

// One row of the built-in table.
struct ServerSpec {
    std::vector<std::string_view> language_ids;
    std::string_view lsp_language_id;
    // Candidates in order of preference: the program, then its arguments.
    std::vector<std::vector<std::string_view>> commands;
    std::vector<std::string_view> root_markers;
};

// The 35 language groups, in the order they are looked up.
extern const std::vector<ServerSpec> BUILTIN_SERVERS;

// Tried after a row's own markers.
extern const std::vector<std::string_view> VCS_MARKERS;

// The program file names that start without the trust gate: they read no
// configuration that can make them run the folder's code.
extern const std::vector<std::string_view> TRUST_FREE_SERVERS;

// One table of language_servers.toml.
struct Override {
    // Replaces the row's candidates when present and not empty.
    std::optional<std::vector<std::string>> command;
    // False switches the language's server off; absent counts as true.
    std::optional<bool> enabled;
    bool operator==(const Override&) const = default;
};

using Overrides = std::map<std::string, Override>;

// The absolute entries of PATH in order (duplicates kept), then six
// per-user tool folders in the home folder when there is an absolute one.
std::vector<std::filesystem::path> server_search_path();

// The overrides in `bytes`, or why the whole text is refused. A key no table
// knows is left out and, with `passed_over` given, added to it; so is, with
// `passed_over` given, a language whose entry cannot be used (without it,
// such an entry refuses the text).
tl::expected<Overrides, std::string> parse_server_overrides(std::string_view bytes,
                                                            config::PassedOverList* passed_over = nullptr);

// The overrides in the file: none, silently, when it cannot be read; none
// and the warning "Ignoring {path}: {error}" when it is not a valid file.
// The keys it passes over are reported (config/passed_over.h).
Overrides load_server_overrides(const std::filesystem::path& path);

// choose_server's answers besides a launch.
struct ServerSwitchedOff {};
struct NoServer {};
struct ServerNotFound {
    // Every candidate's program, in order.
    std::vector<std::string> programs;
};
using ServerChoice = std::variant<ServerLaunch, ServerSwitchedOff, NoServer, ServerNotFound>;

ServerChoice choose_server(std::string_view language_id, const Overrides& overrides,
                           const std::vector<std::filesystem::path>& search_path);

// A regular file (links followed) with an execute bit: a program holding
// "/" is tried only as given, any other name in each folder in turn.
std::optional<std::filesystem::path> find_executable(const std::string& program,
                                                     const std::vector<std::filesystem::path>& search_path);

// The nearest folder above `document` holding a marker, markers taken in
// order before distance (`markers`, then VCS_MARKERS); the document's folder
// when no marker exists anywhere above it.
std::filesystem::path find_workspace_root(const std::filesystem::path& document,
                                          const std::vector<std::string>& markers);

// Whether the resolved program (the launch's first word) may start in a
// folder that is not trusted.
bool is_trust_free(const ServerLaunch& launch);

// The commented file Configure Language Servers writes when there is none.
extern const std::string_view SERVER_OVERRIDES_TEMPLATE;

}  // namespace tessarin::lsp
