#pragma once
// Every `git` the program runs is built here, and always the same way: a
// fixed environment, fixed configuration options that switch off hooks,
// file-system monitors, external diff programs, signature display, every
// transport and lazy fetching, and every content filter the repository or
// the user configured. No repository can make these commands run its own
// code. They block on child processes: call them from task threads only.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"

namespace tessarin::git {

// A git child, built, run once and dropped.
using Command = base::ProcessCommand;

// How long a git child may run before its process group is killed and the
// call counts as failed.
inline constexpr std::chrono::milliseconds GIT_TIME_LIMIT{30000};

// The sixteen options given with "-c" before every subcommand, in order.
extern const std::vector<std::string_view> HARDENING_OPTIONS;

// Variables that point git at another repository or give it configuration
// of their own; they are taken out of the child's environment, so a program
// started from a git hook still reads the folder it is asked about.
bool is_redirecting_variable(std::string_view name);

// `git` run in `folder` with the hardened environment and the sixteen "-c"
// pairs; standard input and error on the null device, output piped. No
// subcommand yet.
Command git_command(const std::filesystem::path& folder);

// The content-filter driver names among the NUL-terminated configuration
// keys that `git config --null --name-only` printed: the text between
// "filter." and the key's last ".", as bytes (not decoded), sorted, each once.
std::vector<std::string> filter_driver_names(std::string_view keys);

// Adds the options that switch the named filter drivers off: clean, smudge
// and process empty, required false.
void add_filter_switches(Command& command, const std::vector<std::string>& drivers);

// git_command of the folder, with every content filter configured for it
// switched off. Runs one `git config` itself. Every git call starts here.
Command neutralize_git_filters(const std::filesystem::path& folder);

// Runs the command to its end: its standard output when it exits with
// status 0; none when it cannot start, fails, ends by a signal or runs out
// of time.
std::optional<std::string> git_output(const Command& command);

// The top folder of the work tree that holds `path` (a file or a folder);
// none outside a work tree or when the folder does not exist.
std::optional<std::filesystem::path> git_toplevel(const std::filesystem::path& path);

// The same, and when there is none, whether git said that no repository
// holds the path or refused the one that does (another user's, a broken
// one), in its own words.
struct TopLevel {
    std::optional<std::filesystem::path> top;
    // No repository holds the path.
    bool outside = false;
    // git's first line, without "fatal: ", when it refused the repository;
    // empty otherwise.
    std::string refusal;
};
TopLevel find_toplevel(const std::filesystem::path& path);

}  // namespace tessarin::git
