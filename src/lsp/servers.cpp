/*
 * Works out which command starts the language server of a document and which folder is its
 * workspace root. User overrides are read from TOML, with errors passed up as text until
 * load_server_overrides reports them and carries on without the unusable part. choose_server then
 * sets the override for a language against the built-in table and takes the first command whose
 * program exists in the search path. The launch it returns holds the full program path, the
 * language id for the protocol and the root markers of the table row.
 */
#include "lsp/servers.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "config/toml_read.h"
#include "text/paths.h"

namespace tessarin::lsp {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::lsp::servers");

// These lists must stay above BUILTIN_SERVERS, which is built from them: within one source file
// such objects are initialized in the order they are defined.
const std::vector<std::string_view> C_MARKERS = {"compile_commands.json", "compile_flags.txt", ".clangd"};
const std::vector<std::string_view> JS_MARKERS = {"tsconfig.json", "jsconfig.json", "package.json"};
const std::vector<std::vector<std::string_view>> TS_SERVER = {{"typescript-language-server", "--stdio"}};

}  // namespace

// Each row holds editor language ids, the id sent to the server, the commands in order of
// preference and the root markers. choose_server stops at the first row with the language id, so
// an id repeated in a later row would have no effect there. Marker order counts too: with
// /w/Cargo.lock and /w/a/Cargo.toml, a document in /w/a gets the root /w, because Cargo.lock is
// looked for first.
const std::vector<ServerSpec> BUILTIN_SERVERS = {
    {{"rust"}, "rust", {{"rust-analyzer"}}, {"Cargo.lock", "Cargo.toml"}},
    {{"c", "chdr"}, "c", {{"clangd"}}, C_MARKERS},
    {{"cpp", "cpphdr", "cuda"}, "cpp", {{"clangd"}}, C_MARKERS},
    {{"objc"}, "objective-c", {{"clangd"}}, C_MARKERS},
    {{"python", "python3"},
     "python",
     {{"pyright-langserver", "--stdio"},
      {"basedpyright-langserver", "--stdio"},
      {"pylsp"},
      {"jedi-language-server"}},
     {"pyproject.toml", "setup.py", "setup.cfg", "pyrightconfig.json", "requirements.txt"}},
    {{"go"}, "go", {{"gopls"}}, {"go.work", "go.mod"}},
    {{"js"}, "javascript", TS_SERVER, JS_MARKERS},
    {{"jsx"}, "javascriptreact", TS_SERVER, JS_MARKERS},
    {{"typescript"}, "typescript", TS_SERVER, JS_MARKERS},
    {{"typescript-jsx"}, "typescriptreact", TS_SERVER, JS_MARKERS},
    {{"sh"}, "shellscript", {{"bash-language-server", "start"}}, {}},
    {{"lua"}, "lua", {{"lua-language-server"}}, {".luarc.json"}},
    {{"java"}, "java", {{"jdtls"}}, {"pom.xml", "build.gradle", "build.gradle.kts"}},
    {{"kotlin"}, "kotlin", {{"kotlin-language-server"}}, {"build.gradle.kts", "build.gradle", "pom.xml"}},
    {{"c-sharp"}, "csharp", {{"csharp-ls"}, {"OmniSharp", "-lsp"}}, {}},
    {{"dart"}, "dart", {{"dart", "language-server", "--protocol=lsp"}}, {"pubspec.yaml"}},
    {{"swift"}, "swift", {{"sourcekit-lsp"}}, {"Package.swift"}},
    {{"ruby"}, "ruby", {{"ruby-lsp"}, {"solargraph", "stdio"}}, {"Gemfile"}},
    {{"php"}, "php", {{"intelephense", "--stdio"}, {"phpactor", "language-server"}}, {"composer.json"}},
    {{"haskell"}, "haskell", {{"haskell-language-server-wrapper", "--lsp"}}, {"stack.yaml", "cabal.project"}},
    {{"ocaml"}, "ocaml", {{"ocamllsp"}}, {"dune-project"}},
    {{"elixir"}, "elixir", {{"elixir-ls"}, {"language_server.sh"}}, {"mix.exs"}},
    {{"scala"}, "scala", {{"metals"}}, {"build.sbt"}},
    {{"nix"}, "nix", {{"nil"}, {"nixd"}}, {"flake.nix"}},
    {{"vala"}, "vala", {{"vala-language-server"}}, {"meson.build"}},
    {{"zig"}, "zig", {{"zls"}}, {"build.zig"}},
    {{"html"}, "html", {{"vscode-html-language-server", "--stdio"}}, {}},
    {{"css", "scss", "less"}, "css", {{"vscode-css-language-server", "--stdio"}}, {}},
    {{"json"}, "json", {{"vscode-json-language-server", "--stdio"}}, {}},
    {{"yaml"}, "yaml", {{"yaml-language-server", "--stdio"}}, {}},
    {{"toml"}, "toml", {{"taplo", "lsp", "stdio"}}, {}},
    {{"latex"}, "latex", {{"texlab"}}, {}},
    {{"markdown"}, "markdown", {{"marksman", "server"}}, {}},
    {{"cmake"}, "cmake", {{"cmake-language-server"}}, {}},
    {{"docker"}, "dockerfile", {{"docker-langserver", "--stdio"}}, {}},
};

// Appended after a language's own markers, so they decide only when none of those is found at any
// level.
const std::vector<std::string_view> VCS_MARKERS = {".git", ".hg", ".svn"};

// Bare file names, compared whole by is_trust_free; a program not listed, such as rust-analyzer,
// gives false there.
const std::vector<std::string_view> TRUST_FREE_SERVERS = {
    "clangd",
    "pyright-langserver",
    "basedpyright-langserver",
    "bash-language-server",
    "intelephense",
    "vscode-html-language-server",
    "vscode-css-language-server",
    "vscode-json-language-server",
    "yaml-language-server",
    "taplo",
    "texlab",
    "marksman",
    "cmake-language-server",
    "docker-langserver",
};

// Every line is a TOML comment, so the template left as it stands parses to an empty table and
// overrides nothing.
const std::string_view SERVER_OVERRIDES_TEMPLATE =
    "# Language servers for Tessarin.\n"
    "#\n"
    "# Tessarin finds the usual language servers by itself: rust-analyzer,\n"
    "# clangd, pyright (or pylsp), gopls, typescript-language-server, and more.\n"
    "# Use this file to choose a different server for a language, or to turn a\n"
    "# language's server off. Languages are named as Tessarin names them, such as\n"
    "# rust, c, cpp, python3, go, js, typescript, java, ruby, php, sh, and css.\n"
    "# After saving, use Code > Restart Language Server.\n"
    "#\n"
    "# [python3]\n"
    "# command = [\"pylsp\"]\n"
    "#\n"
    "# [cpp]\n"
    "# enabled = false\n";

// The order of the folders is the order of the search: a program in PATH wins over one of the same
// name in the tool folders under the home folder. Without PATH only the latter are left. No folder
// is checked for existence here, since find_executable simply finds nothing in a missing one.
std::vector<fs::path> server_search_path() {
    std::vector<fs::path> folders;
    if (const char* path = std::getenv("PATH")) {
        for (std::string_view entry : base::absolute_search_entries(path)) folders.emplace_back(entry);
    }
    const auto home = text::home_dir();
    // A relative home is passed over, as its folders would depend on the current directory.
    if (home && !home->empty() && home->native().front() == '/') {
        for (const char* tools :
             {".cargo/bin", "go/bin", ".local/bin", ".npm-global/bin", ".dotnet/tools", ".ghcup/bin"})
            folders.push_back(*home / tools);
    }
    return folders;
}

namespace {

// One element that is not a string rejects the whole command. An empty array is accepted and gives
// an empty command, which choose_server treats as if none had been given.
tl::expected<std::vector<std::string>, std::string> read_command(const toml::node& node,
                                                                 std::string_view language) {
    const toml::array* array = node.as_array();
    if (!array)
        return tl::unexpected(fmt::format("{}: command must be an array of strings, not {} ({})", language,
                                          config::toml_type_name(node), config::toml_place(node.source())));
    std::vector<std::string> command;
    for (const toml::node& element : *array) {
        const auto* text = element.as_string();
        if (!text)
            return tl::unexpected(fmt::format("{}: command must be an array of strings, but holds {} ({})",
                                              language, config::toml_type_name(element),
                                              config::toml_place(element.source())));
        command.push_back(text->get());
    }
    return command;
}

// Only a TOML boolean will do; 0 or "false" is an error.
tl::expected<bool, std::string> read_enabled(const toml::node& node, std::string_view language) {
    if (const auto* flag = node.as_boolean()) return flag->get();
    return tl::unexpected(fmt::format("{}: enabled must be a boolean, not {} ({})", language,
                                      config::toml_type_name(node), config::toml_place(node.source())));
}

// Reads one language's entry, either whole or not at all: the first bad value ends the reading
// with an error. In the table form both keys are optional, and an absent one leaves that field of
// Override at its default.
tl::expected<Override, std::string> read_override(const toml::node& node, std::string_view language,
                                                  config::PassedOverList* passed_over) {
    Override entry;
    if (const toml::table* table = node.as_table()) {
        config::note_unknown_keys(*table, {"command", "enabled"}, fmt::format("{}.", language), passed_over);
        if (const toml::node* command = table->get("command")) {
            auto read = read_command(*command, language);
            if (!read) return tl::unexpected(read.error());
            entry.command = std::move(*read);
        }
        if (const toml::node* enabled = table->get("enabled")) {
            auto read = read_enabled(*enabled, language);
            if (!read) return tl::unexpected(read.error());
            entry.enabled = *read;
        }
        return entry;
    }
    // The short form: [command, enabled].
    if (const toml::array* pair = node.as_array(); pair && pair->size() == 2) {
        auto command = read_command(*pair->get(0), language);
        if (!command) return tl::unexpected(command.error());
        auto enabled = read_enabled(*pair->get(1), language);
        if (!enabled) return tl::unexpected(enabled.error());
        entry.command = std::move(*command);
        entry.enabled = *enabled;
        return entry;
    }
    return tl::unexpected(fmt::format("{}: expected a table of command and enabled, found {} ({})", language,
                                      config::toml_type_name(node), config::toml_place(node.source())));
}

}  // namespace

// The list passed_over decides how strict the reading is. Without one, the first bad entry fails
// the whole file; with one, that entry is noted there and skipped. A file that is not valid TOML
// fails in both cases.
tl::expected<Overrides, std::string> parse_server_overrides(std::string_view bytes,
                                                            config::PassedOverList* passed_over) {
    auto table = config::parse_toml(bytes, "language_servers.toml");
    if (!table) return tl::unexpected(table.error().message);
    Overrides overrides;
    for (const auto& [key, node] : *table) {
        const std::string language(key.str());
        auto entry = read_override(node, language, passed_over);
        // A language whose entry cannot be used keeps its usual server; the
        // others stand.
        if (!entry) {
            if (!passed_over) return tl::unexpected(entry.error());
            std::string why = entry.error();
            // The readers begin their messages with the language, which PassedOver holds in a
            // field of its own, so the prefix is cut: for go, "go: " is 2 + 2 characters.
            if (why.starts_with(language + ": ")) why.erase(0, language.size() + 2);
            passed_over->push_back(config::PassedOver{language, {}, std::move(why), {}});
            continue;
        }
        overrides.insert_or_assign(language, std::move(*entry));
    }
    return overrides;
}

// Gives no overrides rather than an error when the file cannot be read or parsed, so the built-in
// servers still apply. A single bad entry costs only its own language.
Overrides load_server_overrides(const fs::path& path) {
    auto bytes = base::read_file(path);
    if (!bytes) {
        // A missing file is the ordinary case and is passed over in silence. Other failures are
        // logged only when report_unread_file returns true.
        if (bytes.error().kind != base::ErrorKind::NotFound &&
            config::report_unread_file(base::make_valid_utf8(path.filename().native()),
                                       bytes.error().message))
            log().warn("Ignoring {}: {}", path.string(), bytes.error().message);
        return {};
    }
    config::PassedOverList passed_over;
    auto overrides = parse_server_overrides(*bytes, &passed_over);
    if (!overrides) {
        if (config::report_unread_file(base::make_valid_utf8(path.filename().native()), overrides.error()))
            log().warn("Ignoring {}: {}", path.string(), overrides.error());
        return {};
    }
    config::report_passed_over(base::make_valid_utf8(path.filename().native()), passed_over);
    return std::move(*overrides);
}

// A program with a slash in it is taken as a path and tried as given, without the search; a bare
// name is tried in each folder in turn until one holds it.
std::optional<fs::path> find_executable(const std::string& program,
                                        const std::vector<fs::path>& search_path) {
    auto accepted = [](const fs::path& candidate) {
        struct stat st {};
        // stat follows symbolic links, so a link to a program counts. The regular-file test keeps
        // out folders, which usually have execute bits as well. One execute bit of the three is
        // enough: mode 0755 passes and 0644 does not, whoever the current user is.
        return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
    };
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        if (accepted(program)) return fs::path(program);
        return std::nullopt;
    }
    for (const fs::path& folder : search_path) {
        fs::path candidate = folder / program;
        if (accepted(candidate)) return candidate;
    }
    return std::nullopt;
}

// An override's command replaces the built-in ones instead of joining them: when its program is
// not found, the answer is ServerNotFound, with no return to the table. The row still supplies the
// protocol language id and the markers. A language without a row can be served through an override
// alone.
ServerChoice choose_server(std::string_view language_id, const Overrides& overrides,
                           const std::vector<fs::path>& search_path) {
    const ServerSpec* row = nullptr;
    for (const ServerSpec& spec : BUILTIN_SERVERS) {
        if (std::find(spec.language_ids.begin(), spec.language_ids.end(), language_id) !=
            spec.language_ids.end()) {
            row = &spec;
            break;
        }
    }
    const auto found = overrides.find(std::string(language_id));
    const Override* entry = found == overrides.end() ? nullptr : &found->second;
    // Tested before the candidates are gathered, so switching off wins over a command in the same
    // entry, and holds for a language without a row too.
    if (entry && entry->enabled == false) return ServerSwitchedOff{};

    std::vector<std::vector<std::string>> candidates;
    // Besides falling back to the table, the test for an empty command keeps candidate.front()
    // below valid.
    if (entry && entry->command && !entry->command->empty()) {
        candidates.push_back(*entry->command);
    } else if (row) {
        for (const auto& command : row->commands) candidates.emplace_back(command.begin(), command.end());
    } else {
        return NoServer{};
    }

    // Collects the programs tried in vain, in order, for the case that none is found: for ruby,
    // ruby-lsp and then solargraph.
    ServerNotFound missing;
    for (auto& candidate : candidates) {
        const std::string& program = candidate.front();
        auto path = find_executable(program, search_path);
        if (!path) {
            missing.programs.push_back(program);
            continue;
        }
        ServerLaunch launch;
        // Taken while program still names what was asked for, since it refers into candidate,
        // which is moved from next. An override of /opt/bin/pylsp gets the name pylsp.
        const std::string file_name = fs::path(program).filename().string();
        launch.name = base::make_valid_utf8(file_name);
        launch.command = std::move(candidate);
        // The full path found replaces the bare name, because the search also covers home folders
        // that PATH may lack.
        launch.command.front() = path->string();
        // For python3 the row gives "python"; without a row the editor's own id is sent unchanged.
        launch.lsp_language_id = row ? std::string(row->lsp_language_id) : std::string(language_id);
        if (row) launch.root_markers.assign(row->root_markers.begin(), row->root_markers.end());
        return launch;
    }
    return missing;
}

// Each marker is looked for from the document's folder up to the top before the next marker is
// tried, so an earlier marker far up beats a later one close by. With /w/tsconfig.json and
// /w/a/package.json, the document /w/a/x.ts gets /w. When nothing is found, the document's own
// folder is the root.
fs::path find_workspace_root(const fs::path& document, const std::vector<std::string>& markers) {
    fs::path start = document.has_parent_path() ? document.parent_path() : document;
    if (start.empty()) start = document;
    std::vector<std::string> all = markers;
    all.insert(all.end(), VCS_MARKERS.begin(), VCS_MARKERS.end());
    for (const std::string& marker : all) {
        fs::path folder = start;
        while (true) {
            std::error_code error;
            // With the error_code form, a folder that cannot be examined counts as lacking the
            // marker instead of throwing. A file and a folder of that name serve equally.
            if (fs::exists(folder / marker, error)) return folder;
            fs::path parent = folder.parent_path();
            // The climb ends at "/", which is its own parent, or, for a relative path, when no
            // parent is left.
            if (parent.empty() || parent == folder) break;
            folder = std::move(parent);
        }
    }
    return start;
}

bool is_trust_free(const ServerLaunch& launch) {
    if (launch.command.empty()) return false;
    // Only the file name is compared, because choose_server has put the full path in front:
    // /usr/bin/clangd is looked up as clangd. The match is exact, so clangd-18 is not found.
    const std::string name = fs::path(launch.command.front()).filename().string();
    return std::find(TRUST_FREE_SERVERS.begin(), TRUST_FREE_SERVERS.end(), name) != TRUST_FREE_SERVERS.end();
}

}  // namespace tessarin::lsp
