/*
 * Builds hardened git commands and runs them. git_command lays the base, a filtered environment
 * plus the fixed "-c" options; neutralize_git_filters asks git which filter drivers are configured
 * and appends switches against them. The caller then adds the subcommand, which has to come last
 * because git accepts "-c" and --config-env only ahead of it. git_output and find_toplevel run the
 * result and turn the exit status, and in find_toplevel git's error text too, into an answer.
 */
#include "git/command.h"

#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/gobject.h"
#include "base/text.h"

namespace tessarin::git {

namespace fs = std::filesystem;

// Options given with "-c" outrank the configuration files. protocol.allow is just the fallback for
// transports without a key of their own, so the named transports are listed too; otherwise a
// protocol.ssh.allow in a user's file would still win.
const std::vector<std::string_view> HARDENING_OPTIONS = {
    "core.quotepath=false",
    "core.fsmonitor=false",
    "core.hooksPath=/dev/null",
    "safe.bareRepository=explicit",
    "diff.external=",
    "log.showSignature=false",
    "protocol.allow=never",
    "protocol.file.allow=never",
    "protocol.ssh.allow=never",
    "protocol.git.allow=never",
    "protocol.http.allow=never",
    "protocol.https.allow=never",
    "protocol.ftp.allow=never",
    "protocol.ftps.allow=never",
    "protocol.ext.allow=never",
    "protocol.fd.allow=never",
};

namespace {

// The variables git_command sets, in this order.
constexpr std::pair<std::string_view, std::string_view> FIXED_VARIABLES[] = {
    {"GIT_OPTIONAL_LOCKS", "0"},
    {"GIT_NO_LAZY_FETCH", "1"},
    {"GIT_TERMINAL_PROMPT", "0"},
};

// The values given through --config-env for drivers whose names "-c"
// cannot carry.
constexpr std::string_view EMPTY_VALUE_VARIABLE = "TESSARIN_GIT_EMPTY";
constexpr std::string_view FALSE_VALUE_VARIABLE = "TESSARIN_GIT_FALSE";

// Matched by whole name; the numbered GIT_CONFIG_KEY_ and GIT_CONFIG_VALUE_ variables are caught
// by prefix in is_redirecting_variable.
constexpr std::string_view REDIRECTING[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_NAMESPACE",
    "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG_COUNT",
    "GIT_EXTERNAL_DIFF",
    "GIT_EXEC_PATH",
};

bool is_set_here(std::string_view name) {
    for (const auto& [fixed, value] : FIXED_VARIABLES)
        if (name == fixed) return true;
    return name == EMPTY_VALUE_VARIABLE || name == FALSE_VALUE_VARIABLE;
}

// Replaces every entry of that name, so the child never sees two. The "=" belongs to the compared
// prefix: setting LC_ALL leaves a variable named LC_ALL_X alone.
void set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value) {
    std::string entry = fmt::format("{}=", name);
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(entry); });
    environment.push_back(entry.append(value));
}

}  // namespace

bool is_redirecting_variable(std::string_view name) {
    if (name.starts_with("GIT_CONFIG_KEY_") || name.starts_with("GIT_CONFIG_VALUE_")) return true;
    return std::find(std::begin(REDIRECTING), std::end(REDIRECTING), name) != std::end(REDIRECTING);
}

Command git_command(const fs::path& folder) {
    Command command;
    command.program = "git";
    command.folder = folder;
    command.input = base::Stream::Null;
    command.output = base::Stream::Pipe;
    command.errors = base::Stream::Null;
    command.time_limit = GIT_TIME_LIMIT;

    std::vector<std::string> environment;
    base::GStrvPtr inherited(g_get_environ());
    for (char** entry = inherited.get(); entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        // Inherited copies of the variables set here are dropped as well, so that the fixed values
        // appended below are the sole entries of their names.
        if (is_redirecting_variable(name) || is_set_here(name)) continue;
        environment.emplace_back(text);
    }
    for (const auto& [name, value] : FIXED_VARIABLES)
        environment.push_back(fmt::format("{}={}", name, value));
    command.environment = std::move(environment);

    for (std::string_view option : HARDENING_OPTIONS) {
        command.args.emplace_back("-c");
        command.args.emplace_back(option);
    }
    return command;
}

std::vector<std::string> filter_driver_names(std::string_view keys) {
    // The names stay the bytes git printed: a name whose bytes are not UTF-8
    // still names a driver, and only its own bytes switch that driver off.
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < keys.size()) {
        std::size_t end = keys.find('\0', start);
        // A last key without its NUL still counts; start then passes the end and the loop stops.
        if (end == std::string_view::npos) end = keys.size();
        std::string_view piece = keys.substr(start, end - start);
        start = end + 1;
        if (piece.size() < 7 || !piece.starts_with("filter.")) continue;
        // For "filter.a.b.clean" the rest is "a.b.clean", and cutting at the last dot gives the
        // driver "a.b". Cutting at the first dot would give "a" and leave the real driver on.
        std::string_view rest = piece.substr(7);
        // The name may be empty: `[filter ""]` is a driver that an attribute
        // `filter=` selects, and it must be switched off like any other.
        std::size_t dot = rest.rfind('.');
        // A key such as "filter.clean" has no driver part, so there is nothing to switch off.
        if (dot == std::string_view::npos) continue;
        names.emplace_back(rest.substr(0, dot));
    }
    // One driver turns up once for each of its configured keys, and std::unique drops only
    // neighbours, hence the sort first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void add_filter_switches(Command& command, const std::vector<std::string>& drivers) {
    // The command of a driver is emptied and "required" set to false together: with required left
    // true, git would treat the missing filter as an error.
    static constexpr std::pair<std::string_view, bool> SWITCHES[] = {
        {"clean", false}, {"smudge", false}, {"process", false}, {"required", true}};
    bool through_environment = false;
    for (const auto& name : drivers) {
        // git splits "-c" at its first "=", so a driver name holding one
        // would set some other key and leave the driver on. --config-env
        // splits at the last "=" and carries any name.
        const bool has_equals = name.find('=') != std::string::npos;
        for (const auto& [key, is_required] : SWITCHES) {
            if (has_equals) {
                // For a driver "a=b" this gives --config-env=filter.a=b.clean=TESSARIN_GIT_EMPTY,
                // where the last "=" parts the key from the variable's name.
                command.args.push_back(
                    fmt::format("--config-env=filter.{}.{}={}", name, key,
                                is_required ? FALSE_VALUE_VARIABLE : EMPTY_VALUE_VARIABLE));
                through_environment = true;
            } else {
                command.args.emplace_back("-c");
                command.args.push_back(fmt::format("filter.{}.{}={}", name, key, is_required ? "false" : ""));
            }
        }
    }
    // git fails on a --config-env whose variable is not set, so both are put in the environment
    // once any driver took that route.
    if (through_environment && command.environment) {
        set_variable(*command.environment, EMPTY_VALUE_VARIABLE, "");
        set_variable(*command.environment, FALSE_VALUE_VARIABLE, "false");
    }
}

Command neutralize_git_filters(const fs::path& folder) {
    Command command = git_command(folder);
    // The probe uses the same folder and environment as the command being prepared, so both read
    // the same configuration.
    Command probe = git_command(folder);
    for (const char* arg : {"config", "--null", "--name-only", "--get-regexp", "^filter\\."})
        probe.args.emplace_back(arg);
    if (auto keys = git_output(probe)) add_filter_switches(command, filter_driver_names(*keys));
    return command;
}

std::optional<std::string> git_output(const Command& command) {
    auto finished = base::run_process(command);
    if (!finished) return std::nullopt;
    const int status = finished->wait_status;
    // The exit code has a meaning only after WIFEXITED; a git ended by a signal is turned away
    // before it is read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::move(finished->output);
}

std::optional<fs::path> git_toplevel(const fs::path& path) {
    return find_toplevel(path).top;
}

TopLevel find_toplevel(const fs::path& path) {
    std::error_code error;
    // With the error_code overload a path that is gone counts as no directory instead of throwing,
    // and its parent folder is asked.
    fs::path folder = fs::is_directory(path, error) ? path
                      : path.has_parent_path()      ? path.parent_path()
                                                    : path;
    Command command = neutralize_git_filters(folder);
    command.args.emplace_back("rev-parse");
    command.args.emplace_back("--show-toplevel");
    // git's words are read here, so they must not depend on the user's
    // language; the path it prints is bytes either way.
    command.errors = base::Stream::Pipe;
    // LC_ALL outranks LANG and the other LC_ variables, which keeps the English wording that the
    // comparison below relies on.
    if (command.environment) set_variable(*command.environment, "LC_ALL", "C");
    TopLevel found;
    auto finished = base::run_process(command);
    // A git that did not start or did not exit by itself leaves all three fields at their
    // defaults: no top, not outside, no refusal.
    if (!finished || !WIFEXITED(finished->wait_status)) return found;
    if (WEXITSTATUS(finished->wait_status) != 0) {
        std::string_view line(finished->errors);
        line = line.substr(0, line.find('\n'));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("fatal: ")) line.remove_prefix(7);
        // "fatal: not a git repository (or any of the parent directories): .git" ends up here as
        // outside; any other first line is kept as the refusal.
        if (line.starts_with("not a git repository")) {
            found.outside = true;
        } else {
            found.refusal = base::make_valid_utf8(base::trim_space(line));
        }
        return found;
    }
    std::string& output = finished->output;
    // Output that is not valid UTF-8 yields the same empty result as a git that did not run.
    if (!g_utf8_validate(output.data(), static_cast<gssize>(output.size()), nullptr)) return found;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    found.top = fs::path(output);
    return found;
}

}  // namespace tessarin::git
