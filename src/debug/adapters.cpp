/*
 * Works out which program to debug and which debug adapter can run it. guess_debug_program
 * proposes a Launch from the saved settings, the open document, the Cargo manifest or the Run
 * command, in that order. decide_debug_adapter takes a Launch, looks at the program on disk and
 * the tools on PATH, and answers with an adapter, a request for another program or a reason why
 * debugging cannot start. It may run python3 and gdb and wait for them, so choose_debug_adapter
 * moves it to another thread and passes the answer to a callback. Nothing found is cached: a tool
 * installed meanwhile is seen by the next call.
 */
#include "debug/adapters.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/file_io.h"
#include "base/main_loop.h"
#include "base/process.h"
#include "base/text.h"
#include "config/toml_read.h"
#include "text/command_expansion.h"
#include "text/command_words.h"

namespace tessarin::debug {

namespace fs = std::filesystem;

namespace {

// Applies to each child process on its own, so the waits add up: three Pythons that hang can take
// about thirty seconds in all.
constexpr std::chrono::milliseconds PROBE_LIMIT{10'000};

// Given a length, GLib refuses NUL bytes as well, so a name holding one is not valid here.
bool is_valid_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Follows links, so a dangling link counts as missing. `st` is to be read only after a true
// result.
bool exists_followed(const fs::path& path, struct stat* st) {
    return ::stat(path.c_str(), st) == 0;
}

// From the Cargo manifest of the folder: "target/debug/{package name}".
std::optional<std::string> cargo_program(const fs::path& folder) {
    auto bytes = base::read_file(folder / "Cargo.toml");
    if (!bytes) return {};
    std::string_view text = *bytes;
    // Drops a UTF-8 byte order mark, so that the parser starts at the first real character.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto root = config::parse_toml(text, "Cargo.toml");
    if (!root) return {};
    // get_as gives null both for a missing key and for one of another type, so a manifest that has
    // only a workspace, with no package table, ends here without a guess.
    const toml::table* package = root->get_as<toml::table>("package");
    if (!package) return {};
    const toml::value<std::string>* name = package->get_as<std::string>("name");
    if (!name) return {};
    return "target/debug/" + name->get();
}

// From the Run command: its first word when it holds a '/', without its
// leading "./".
std::optional<std::string> run_command_program(std::string_view run, const fs::path& folder,
                                               const std::optional<fs::path>& document) {
    auto expanded = text::expand_command(run, document, folder);
    if (!expanded) return {};
    auto words = text::split_command_line(*expanded);
    // A first word without a slash is a command looked up on PATH, not a program of the folder.
    // With nothing to expand, "./build/app --fast" gives "build/app" and "make run" gives none.
    if (words.empty() || words.front().find('/') == std::string::npos) return {};
    std::string_view word = words.front();
    while (word.starts_with("./")) word.remove_prefix(2);
    return std::string(word);
}

// A package clause lies within a file's first comments; a longer head is
// not read for it.
constexpr std::size_t GO_HEAD_BYTES = 64 << 10;

bool is_go_test_file(std::string_view name) {
    // "_test.go" is eight characters long, so a file with just that name, and nothing before it,
    // is not a test file.
    return name.size() > 8 && name.ends_with("_test.go");
}

// Delve's own words for a package that builds to nothing it can run are
// "not an executable file": say what the folder lacks instead.
std::string nothing_to_debug_message(const fs::path& folder, const GoPackageFiles& package) {
    // Used when the folder has neither package main nor tests, so a name found here is that of a
    // library package. Without a name, no package clause could be read from its files.
    const std::string name = program_name_text(folder);
    if (package.name)
        return fmt::format(
            "There is nothing to debug in {}: its Go package \u201C{}\u201D is not a main package and has no "
            "tests (no _test.go files). Choose a folder with package main or with tests.",
            name, *package.name);
    return fmt::format(
        "There is nothing to debug in {}: it holds no Go package with a main function or tests.", name);
}

// The python3 programs of PATH, first first, one per folder. A virtual
// environment's python3 is mostly a link to the system's, yet another
// Python with packages of its own: programs are told apart by their
// folder, not by what they resolve to. A folder named twice (or /bin
// beside /usr/bin where one links to the other) counts once.
std::vector<fs::path> pythons_on_path() {
    const char* search = ::getenv("PATH");
    std::vector<fs::path> found;
    std::vector<fs::path> folders;
    for (std::string_view entry : base::absolute_search_entries(search ? search : "")) {
        fs::path candidate = fs::path(entry) / "python3";
        struct stat st {};
        // Wants a regular file, links followed, that this process may execute; a folder called
        // python3 is passed over.
        if (!exists_followed(candidate, &st) || !S_ISREG(st.st_mode) ||
            ::access(candidate.c_str(), X_OK) != 0)
            continue;
        std::error_code error;
        fs::path folder = fs::canonical(fs::path(entry), error);
        // A folder that cannot be resolved is compared as PATH spells it.
        if (error) folder = fs::path(entry);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(std::move(folder));
        // The path is kept as PATH spells it, because starting Python through a virtual
        // environment's own link is what selects that environment. The resolved folder serves for
        // comparing only.
        found.push_back(std::move(candidate));
    }
    return found;
}

// Whether debugpy imports in that Python. -P and "/" keep a debugpy of the
// program's own folder out of the answer.
bool has_debugpy(const fs::path& python) {
    base::ProcessCommand probe;
    probe.program = python.string();
    probe.args = {"-P", "-c", "import debugpy"};
    probe.folder = "/";
    probe.input = base::Stream::Null;
    probe.output = base::Stream::Null;
    probe.errors = base::Stream::Null;
    probe.time_limit = PROBE_LIMIT;
    auto finished = base::run_process(probe);
    // Just a normal exit with status 0 counts as yes; a failed start or death by a signal means
    // no. A Python that does not know -P exits with an error and is passed over too, which fits,
    // as the adapter is started with the same switch.
    return finished && WIFEXITED(finished->wait_status) && WEXITSTATUS(finished->wait_status) == 0;
}

// Names every Python that was tried: a version manager's or a virtual
// environment's Python often lacks what the system's has.
std::string no_debugpy_message(const std::vector<fs::path>& tried) {
    if (tried.empty())
        return "Debugging Python needs debugpy, and no python3 was found on PATH: install python3 and "
               "debugpy "
               "(the python3-debugpy package).";
    std::string names;
    for (const fs::path& python : tried) {
        if (!names.empty()) names += ", ";
        names += base::make_valid_utf8(python.native());
    }
    // One Python reads "which /usr/bin/python3 cannot import"; several read "which none of A, B
    // can import".
    return fmt::format(
        "Debugging Python needs debugpy, which {} {} import: install it with \u201Cpip install debugpy\u201D "
        "(or the python3-debugpy package).",
        tried.size() == 1 ? names : "none of " + names, tried.size() == 1 ? "cannot" : "can");
}

std::string no_program_message(const fs::path& path) {
    return fmt::format("There is no {} to debug (has it been built?). Which program should be debugged?",
                       base::make_valid_utf8(path.native()));
}

}  // namespace

// The text after the last dot: "a.test.py" gives "py". A leading dot does not start an extension,
// so ".go" gives none, while "a." gives an empty one, which differs from none.
std::optional<std::string> program_extension(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "..") return {};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return {};
    return extension;
}

// Compares component by component without touching the disk: /src/app/ and /src/app/cmd/x.go give
// "cmd/x.go", and equal paths give an empty string. A path outside the folder comes back whole, so
// /src/ab is not cut short by /src/a.
std::string relative_to_folder(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *f != *p) return base::make_valid_utf8(path.native());
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return base::make_valid_utf8(rest.native());
}

Launch guess_debug_program(const fs::path& folder, const std::optional<fs::path>& document,
                           std::string_view run_command) {
    auto settings = read_launch_settings();
    // A saved launch for this folder wins over every guess and is returned unchanged.
    if (auto it = settings.projects.find(folder_key(folder)); it != settings.projects.end())
        return it->second;
    Launch guess;
    // Has a value only when there is a document, so the branches on "py" and "go" may dereference
    // `document`.
    const auto extension = document ? program_extension(*document) : std::nullopt;
    if (extension == "py") {
        guess.program = relative_to_folder(folder, *document);
    } else if (extension == "go") {
        // Go is debugged by package, so the guess is the document's folder and not the file:
        // /p/cmd/x.go within /p gives "cmd", and /p/x.go gives an empty program.
        const fs::path parent = document->has_parent_path() ? document->parent_path() : folder;
        guess.program = relative_to_folder(folder, parent);
    } else if (auto cargo = cargo_program(folder)) {
        guess.program = std::move(*cargo);
    } else if (auto run = run_command_program(run_command, folder, document)) {
        guess.program = std::move(*run);
    }
    return guess;
}

// Reads just far enough to find the package clause: white space and comments, the word "package",
// then a name. A comment line followed by "package main" gives "main"; anything else ahead of the
// clause gives none.
std::optional<std::string> go_package_name(std::string_view source) {
    // Go's compiler passes over a leading byte order mark.
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    std::size_t at = 0;
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    for (;;) {
        while (at < source.size() && is_space(source[at])) ++at;
        if (source.substr(at, 2) == "//") {
            at = source.find('\n', at);
            // A comment with no end in this text leaves no room for a clause, which also happens
            // when the head was cut off inside a long comment.
            if (at == std::string_view::npos) return {};
        } else if (source.substr(at, 2) == "/*") {
            at = source.find("*/", at + 2);
            if (at == std::string_view::npos) return {};
            at += 2;
        } else {
            break;
        }
    }
    source.remove_prefix(at);
    // The size is tested before index 7 is read, and the space after the word keeps "packages"
    // from passing as a clause.
    if (!source.starts_with("package") || source.size() == 7 || !is_space(source[7])) return {};
    source.remove_prefix(7);
    while (!source.empty() && is_space(source.front())) source.remove_prefix(1);
    std::size_t end = 0;
    // Bytes from 0x80 up are taken as parts of letters without a closer look; the UTF-8 test below
    // then refuses broken ones, such as a character split by the end of the head.
    while (end < source.size() && (g_ascii_isalnum(source[end]) || source[end] == '_' ||
                                   static_cast<unsigned char>(source[end]) >= 0x80))
        ++end;
    // The order matters: front() may be read only once `end` shows that the text is not empty.
    if (end == 0 || g_ascii_isdigit(source.front())) return {};
    std::string name(source.substr(0, end));
    if (!is_valid_utf8(name)) return {};
    return name;
}

GoPackageFiles read_go_package_files(const fs::path& folder) {
    GoPackageFiles package;
    // A folder that cannot be opened looks the same as one without Go files.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return package;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (program_extension(entry->d_name) != "go") continue;
        package.any = true;
        // Test files count by name alone and are never read, so their package clause cannot set
        // `main` or `name`.
        if (is_go_test_file(name)) {
            package.tests = true;
            continue;
        }
        auto head = base::read_file_start(folder / entry->d_name, GO_HEAD_BYTES);
        if (!head) continue;
        auto clause = go_package_name(*head);
        if (!clause) continue;
        // Compared before the line below moves the name out of `clause`. One file with package
        // main is enough, whereas `name` comes from the first clause read, in whatever order the
        // folder lists its files.
        if (*clause == "main") package.main = true;
        if (!package.name) package.name = std::move(clause);
    }
    ::closedir(dir);
    return package;
}

bool on_path(std::string_view name) {
    const char* search = ::getenv("PATH");
    if (!search) return false;
    for (std::string_view entry : base::absolute_search_entries(search)) {
        struct stat st {};
        // Links are followed, and a folder of that name does not count.
        if (exists_followed(fs::path(entry) / name, &st) && S_ISREG(st.st_mode)) return true;
    }
    return false;
}

// Takes the number before the first dot in the last word of the first line: "GNU gdb (GDB) 14.2"
// gives 14. Empty output or a last word that is no number gives none.
std::optional<uint32_t> parse_gdb_major_version(std::string_view output) {
    // The walk below steps with g_utf8_next_char, which relies on valid UTF-8 to stay within the
    // line. The copy must outlive the views into it.
    const std::string text = base::make_valid_utf8(output);
    std::string_view line = text;
    if (auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_space(line);
    if (line.empty()) return {};
    // The last word: what follows the last white-space character.
    std::string_view word = line;
    for (const char* at = line.data(); at < line.data() + line.size();) {
        const char* next = g_utf8_next_char(at);
        // A character that trims away to nothing is white space. Each one moves the start of the
        // word, so the last one decides; the line was trimmed before, so something always follows
        // it.
        if (base::trim_space(std::string_view(at, static_cast<std::size_t>(next - at))).empty())
            word = std::string_view(next, static_cast<std::size_t>(line.data() + line.size() - next));
        at = next;
    }
    word = word.substr(0, word.find('.'));
    // from_chars does not accept a plus sign, so one is removed first.
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return {};
    uint32_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Refuses trailing characters, as in "14a", and numbers too large for 32 bits.
    if (error != std::errc() || end != word.data() + word.size()) return {};
    return value;
}

std::optional<uint32_t> gdb_major_version() {
    base::ProcessCommand command;
    command.program = "gdb";
    command.args = {"--version"};
    command.folder = "/";
    command.input = base::Stream::Null;
    command.output = base::Stream::Pipe;
    command.errors = base::Stream::Null;
    command.time_limit = PROBE_LIMIT;
    auto finished = base::run_process(command);
    if (!finished) return {};
    // None covers both a gdb that could not be run and one whose version could not be read;
    // decide_debug_adapter treats the two alike.
    return parse_gdb_major_version(finished->output);
}

// Blocks while it probes other programs, so it belongs on a worker thread. The extension and the
// folder's contents pick the language, and whatever is neither Python nor Go goes to the native
// debuggers at the end.
AdapterChoice decide_debug_adapter(const fs::path& folder, const Launch& launch) {
    const fs::path path = resolve_program(launch.program, folder);
    struct stat st {};
    if (!exists_followed(path, &st)) return AskForProgram{no_program_message(path)};
    const auto extension = program_extension(path);
    // Files are read only when the program is a folder; for a plain file the empty value keeps
    // `go_folder` false.
    const GoPackageFiles go_package = S_ISDIR(st.st_mode) ? read_go_package_files(path) : GoPackageFiles{};
    const bool go_folder = go_package.any;

    if (extension == "py") {
        // The first python3 on PATH that has debugpy runs the adapter.
        const std::vector<fs::path> pythons = pythons_on_path();
        for (const fs::path& interpreter : pythons)
            if (has_debugpy(interpreter))
                return Adapter{{interpreter.string(), "-P", "-m", "debugpy.adapter"}, AdapterKind::Debugpy};
        return CannotDebug{no_debugpy_message(pythons)};
    }
    if (extension == "go" || go_folder) {
        if (!on_path("dlv"))
            return CannotDebug{
                "Debugging Go needs Delve: install it with \u201Cgo install "
                "github.com/go-delve/delve/cmd/dlv@latest\u201D."};
        // Delve speaks only over TCP, dialling the editor's own port.
        Adapter delve{{"dlv", "dap"}, AdapterKind::Delve, "--client-addr"};
        if (go_folder) {
            // A package without main is debugged through its tests.
            if (!go_package.main && go_package.tests) delve.mode = LaunchMode::Tests;
            // With main present the mode is left as it was, even if there are tests too. With
            // neither there is nothing to start, so this is settled before Delve runs.
            if (!go_package.main && !go_package.tests)
                return CannotDebug{nothing_to_debug_message(path, go_package)};
        } else if (is_go_test_file(path.filename().native())) {
            delve.mode = LaunchMode::Tests;
        }
        return delve;
    }
    // Kept for the messages at the end, which tell a missing gdb from an old one. An old gdb is no
    // failure yet, since an LLDB adapter may still be found.
    const auto gdb = gdb_major_version();
    if (gdb && *gdb >= 14) return Adapter{{"gdb", "--interpreter=dap", "--quiet"}, AdapterKind::Gdb};
    // Debian ships the LLDB adapter only under versioned names.
    static constexpr std::string_view LLDB_NAMES[] = {"lldb-dap",       "lldb-vscode",    "lldb-vscode-19",
                                                      "lldb-vscode-18", "lldb-vscode-17", "lldb-vscode-16",
                                                      "lldb-vscode-15", "lldb-vscode-14"};
    // The order of the names is the order of preference: the unversioned ones first, then from the
    // highest version down.
    for (std::string_view name : LLDB_NAMES)
        if (on_path(name)) return Adapter{{std::string(name)}, AdapterKind::Lldb};
    if (!gdb) return CannotDebug{"Debugging needs GDB 14 or later (or lldb-dap): install the gdb package."};
    return CannotDebug{fmt::format(
        "GDB {} is too old to debug from Tessarin (14 or later is needed); install a newer GDB, or lldb-dap.",
        *gdb)};
}

void choose_debug_adapter(const fs::path& folder, const Launch& launch,
                          std::function<void(AdapterChoice)> done) {
    // The worker gets copies of `folder` and `launch`, since the caller's objects may be gone by
    // the time it runs. If the work itself fails, its error becomes a CannotDebug, so `done`
    // receives an answer in that case as well.
    base::run_in_thread<AdapterChoice>([folder, launch]() { return decide_debug_adapter(folder, launch); },
                                       [done = std::move(done)](base::Result<AdapterChoice> choice) {
                                           if (choice) return done(std::move(*choice));
                                           done(CannotDebug{choice.error().message});
                                       });
}

}  // namespace tessarin::debug
