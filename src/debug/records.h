#pragma once
// The debugger's records and what the adapter's messages mean for them:
// adapter kinds, session states, stack frames, variables, the bodies of the
// replies and events read into them, the arguments of initialize and
// launch, and the texts a pause is described by. Nothing here talks to a
// process.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "debug/launch_settings.h"

namespace tessarin::debug {

enum class AdapterKind { Gdb, Lldb, Debugpy, Delve };

// "GDB", "LLDB", "debugpy", "Delve".
std::string_view display_name(AdapterKind kind);

// What a launch runs: the program itself, or (Go) the tests of a package.
enum class LaunchMode { Program, Tests };

struct Adapter {
    Adapter() = default;
    Adapter(std::vector<std::string> words, AdapterKind adapter_kind, std::string dial_back = {},
            LaunchMode launch_mode = LaunchMode::Program)
        : command(std::move(words)),
          kind(adapter_kind),
          dial_back_flag(std::move(dial_back)),
          mode(launch_mode) {}
    // The program, then its arguments, as they stand (no shell).
    std::vector<std::string> command;
    AdapterKind kind = AdapterKind::Gdb;
    // Set for an adapter that speaks only over TCP and dials its client
    // itself: the flag that takes the address ("--client-addr"). Empty:
    // it speaks over its standard input and output.
    std::string dial_back_flag;
    LaunchMode mode = LaunchMode::Program;
    bool operator==(const Adapter&) const = default;
};

struct Starting {
    bool operator==(const Starting&) const = default;
};
struct Running {
    bool operator==(const Running&) const = default;
};
struct Paused {
    std::string reason;
    std::optional<std::string> description;
    int64_t thread_id = 1;
    bool operator==(const Paused&) const = default;
};
struct Ended {
    std::optional<int64_t> exit_code;
    bool operator==(const Ended&) const = default;
};
using DebugState = std::variant<Starting, Running, Paused, Ended>;

struct StackFrame {
    int64_t id = 0;
    std::string name;
    std::optional<std::string> path;
    uint32_t line = 0;
    bool operator==(const StackFrame&) const = default;
};

struct OutputEvent {
    std::string category;
    std::string text;
    bool operator==(const OutputEvent&) const = default;
};
struct StateChanged {
    DebugState state;
    bool operator==(const StateChanged&) const = default;
};
using SessionEvent = std::variant<OutputEvent, StateChanged>;

// One row of the variables tree.
struct DebugVariable {
    std::string name;
    std::string value;
    std::optional<std::string> type;
    // 0: the row has no children.
    int64_t variables_reference = 0;
    // How many children the adapter says it can give by index or by name
    // (0 when it did not say); large arrays are asked for a page at a time.
    int64_t indexed_variables = 0;
    int64_t named_variables = 0;
    bool operator==(const DebugVariable&) const = default;
};

// The most frames one stop loads.
inline constexpr std::size_t MAX_STACK_FRAMES = 200;

// The integer rule for numbers from the adapter: a JSON number that is a
// whole number representable in 64 signed bits. Floats (7.0 too), larger
// unsigned numbers, strings ("3") and anything else are missing.
std::optional<int64_t> json_integer(const nlohmann::json& value);
// The member `key` of an object under the integer rule; none for a
// non-object or a missing member.
std::optional<int64_t> integer_member(const nlohmann::json& object, std::string_view key);
// The member `key` when it is a string.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key);

// A "stopped" event's body: thread id (1 when missing), reason ("pause"
// when missing) and description ("text" when the body has one, else
// "description"; only a string counts).
struct StopInfo {
    int64_t thread_id = 1;
    std::string reason = "pause";
    std::optional<std::string> description;
    bool operator==(const StopInfo&) const = default;
};
StopInfo read_stopped_event(const nlohmann::json& body);

// The frames of a stackTrace reply body, innermost first, at most
// MAX_STACK_FRAMES; none without a "stackFrames" array.
std::vector<StackFrame> read_stack_trace(const nlohmann::json& body);
// The scope rows of a scopes reply body (empty value, no type).
std::vector<DebugVariable> read_scopes(const nlohmann::json& body);
// The rows of a variables reply body.
// The most rows one variables reply gives: past it, a last row named "…"
// says how many more were not kept ("{} more not shown"), so a reply of a
// million entries is not held while the program is paused.
inline constexpr std::size_t MAX_VARIABLE_ROWS = 10'000;
// The member of a reply's body that counts the rows its reader passed over
// (they were never built; see DapStartOptions); they count as not kept.
inline constexpr const char* PASSED_OVER_MEMBER = "tessarin.passedOver";
std::vector<DebugVariable> read_variables(const nlohmann::json& body);
// The id of the first thread of a threads reply body, else 1.
int64_t read_first_thread(const nlohmann::json& body);
// An "output" event's body: none for category "telemetry".
std::optional<OutputEvent> read_output_event(const nlohmann::json& body);

// The arguments of "initialize" for the adapter kind.
nlohmann::json initialize_arguments(AdapterKind kind);

// The program path of a launch: trimmed; absolute as it stands, otherwise
// joined to the folder (empty gives the folder with a trailing separator).
std::filesystem::path resolve_program(std::string_view program, const std::filesystem::path& folder);
// The arguments of "launch" for the adapter kind. Delve builds and runs the
// package's tests for LaunchMode::Tests ("mode": "test"); a test file's
// program is its folder then, and the tests run there unless the launch
// names a folder, as `go test` runs them.
nlohmann::json launch_arguments(AdapterKind kind, const Launch& launch, const std::filesystem::path& folder,
                                LaunchMode mode = LaunchMode::Program);

// The folder the adapter itself runs in. Delve builds the program with `go`
// in its own working folder, which must lie in the program's module: the
// program's package folder, so a module nested below the project builds as
// its own. Other adapters run in the project's folder.
std::filesystem::path adapter_folder(AdapterKind kind, const Launch& launch,
                                     const std::filesystem::path& folder);

// The last component of the path as text (invalid UTF-8 replaced); empty
// when the path does not end in a file name.
std::string file_name_text(const std::filesystem::path& path);
// The name a program is shown by: its last named component, so a folder
// given as "", "." or "cmd/" shows as the folder's own name.
std::string program_name_text(const std::filesystem::path& path);

// "Paused {phrase}{location}" for the reason and description, with the
// location from the first frame whose path names an existing regular file.
// Also gives that frame's index in `frames`.
struct PauseText {
    std::string text;
    std::optional<std::size_t> located;
};
PauseText pause_text(const Paused& paused, const std::vector<StackFrame>& frames);

// "The program ended (exit code {})." or "Debugging ended.".
std::string ended_text(const Ended& ended);

}  // namespace tessarin::debug
