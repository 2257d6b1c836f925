#pragma once
// Which program a folder debugs and which adapter can debug it: the saved
// entry of `debug.toml` or a guess from the current document, a Cargo
// manifest or the Run command; then the adapter by the kind of program and
// by what is installed, or the message that says what is missing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "debug/launch_settings.h"
#include "debug/records.h"

namespace tessarin::debug {

// The Launch for the folder: the saved entry when `debug.toml` has one for
// the folder's key (whole, even with an empty program), else a guess with
// only `program` filled (empty when nothing fits). Never fails.
Launch guess_debug_program(const std::filesystem::path& folder,
                           const std::optional<std::filesystem::path>& document,
                           std::string_view run_command);

// The part of the last component after its last '.', when that '.' is not
// the first character and the component is not ".."; none unless UTF-8.
std::optional<std::string> program_extension(const std::filesystem::path& path);

// The path relative to the folder when the folder is a prefix of it by
// whole components, else the path itself; as text, invalid UTF-8 replaced.
std::string relative_to_folder(const std::filesystem::path& folder, const std::filesystem::path& path);

// Whether a regular file (links followed) of that name lies in one of the
// absolute folders of PATH; the execute bit is not looked at. Relative and
// empty entries are skipped: they would find a project's own programs.
bool on_path(std::string_view name);

// The major version in the first line of `gdb --version` output: the last
// word of the line up to its first '.'; none when there is none.
std::optional<uint32_t> parse_gdb_major_version(std::string_view output);
// Runs `gdb --version` (at most 10 s); none when it cannot run or says no
// version. Blocks: call it off the main thread.
std::optional<uint32_t> gdb_major_version();

// The name in the package clause of Go source ("package main" gives
// "main"), past comments and white space; none when the source does not
// begin with one.
std::optional<std::string> go_package_name(std::string_view source);

// What the Go files of one folder (not its subfolders) hold: some file of
// package main, some test file ("_test.go").
struct GoPackageFiles {
    bool any = false;
    bool main = false;
    bool tests = false;
    // The package of the first file that is not a test (none without one).
    std::optional<std::string> name;
    bool operator==(const GoPackageFiles&) const = default;
};
GoPackageFiles read_go_package_files(const std::filesystem::path& folder);

// The Debug Settings dialog opens with this message.
struct AskForProgram {
    std::string message;
    bool operator==(const AskForProgram&) const = default;
};
// A message dialog titled "Start Debugging" says this.
struct CannotDebug {
    std::string text;
    bool operator==(const CannotDebug&) const = default;
};
using AdapterChoice = std::variant<Adapter, AskForProgram, CannotDebug>;

inline constexpr std::string_view START_DEBUGGING_TITLE = "Start Debugging";

// The choice for the launch in the folder. Runs the debugpy and GDB probes:
// blocks, so call it off the main thread (choose_debug_adapter does).
AdapterChoice decide_debug_adapter(const std::filesystem::path& folder, const Launch& launch);

// decide_debug_adapter on a worker; `done` gets the choice on the calling
// thread's main context.
void choose_debug_adapter(const std::filesystem::path& folder, const Launch& launch,
                          std::function<void(AdapterChoice)> done);

}  // namespace tessarin::debug
