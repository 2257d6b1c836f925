/*
 * Turns adapter message bodies into plain records and builds the arguments sent back, in free
 * functions that keep no state between calls. The readers are lenient: a missing member or one of
 * the wrong type becomes a default, so one odd element does not lose the rest of a reply. Lists
 * pass through array_member and integers through json_integer, which keeps the rules for both in
 * one place. launch_arguments and adapter_folder resolve the program by the same two path
 * functions, so they agree on where it lies. pause_text joins the stop reason to the first stack
 * frame whose source exists on disk.
 */
#include "debug/records.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "text/command_words.h"

namespace tessarin::debug {

using json = nlohmann::json;

std::string_view display_name(AdapterKind kind) {
    switch (kind) {
        case AdapterKind::Gdb: return "GDB";
        case AdapterKind::Lldb: return "LLDB";
        case AdapterKind::Debugpy: return "debugpy";
        case AdapterKind::Delve: return "Delve";
    }
    return "GDB";
}

std::optional<int64_t> json_integer(const json& value) {
    // Unsigned comes first because the library's is_number_integer is true for unsigned numbers
    // too. Without this branch 9223372036854775808 would wrap to a negative value; here it is
    // refused, while 9223372036854775807 passes.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > uint64_t(std::numeric_limits<int64_t>::max())) return {};
        return static_cast<int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return {};
}

// A non-object gives nothing instead of an error, so the list readers below can hand over array
// elements without checking what they are.
std::optional<int64_t> integer_member(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end()) return {};
    return json_integer(*it);
}

std::optional<std::string> string_member(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

StopInfo read_stopped_event(const json& body) {
    StopInfo stop;
    if (!body.is_object()) return stop;
    stop.thread_id = integer_member(body, "threadId").value_or(1);
    stop.reason = string_member(body, "reason").value_or("pause");
    // Presence decides, not type: a body with "text": 5 and "description": "x" gives no
    // description, because "text" is there and string_member refuses the number.
    stop.description =
        body.contains("text") ? string_member(body, "text") : string_member(body, "description");
    return stop;
}

namespace {

// The pointer leads into `body` and is good only while that body lives unchanged. Null stands
// alike for a non-object, a missing member and a member that is no array.
const json* array_member(const json& body, std::string_view key) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return nullptr;
    return &*it;
}

}  // namespace

std::vector<StackFrame> read_stack_trace(const json& body) {
    std::vector<StackFrame> frames;
    const json* list = array_member(body, "stackFrames");
    if (!list) return frames;
    frames.reserve(std::min(list->size(), MAX_STACK_FRAMES));
    for (const json& element : *list) {
        if (frames.size() == MAX_STACK_FRAMES) break;
        StackFrame frame;
        frame.id = integer_member(element, "id").value_or(0);
        frame.name = string_member(element, "name").value_or("?");
        // A source that is null or has no string path leaves `path` unset, and pause_text passes
        // over such a frame when it looks for a location.
        if (element.is_object()) {
            if (auto source = element.find("source"); source != element.end())
                frame.path = string_member(*source, "path");
        }
        const auto line = integer_member(element, "line");
        if (line && *line >= 0) frame.line = static_cast<uint32_t>(*line);
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<DebugVariable> read_scopes(const json& body) {
    std::vector<DebugVariable> rows;
    const json* list = array_member(body, "scopes");
    if (!list) return rows;
    for (const json& element : *list) {
        DebugVariable row;
        row.name = string_member(element, "name").value_or("?");
        row.variables_reference = integer_member(element, "variablesReference").value_or(0);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DebugVariable> read_variables(const json& body) {
    std::vector<DebugVariable> rows;
    const json* list = array_member(body, "variables");
    if (!list) return rows;
    const std::size_t kept = std::min(list->size(), MAX_VARIABLE_ROWS);
    // Rows dropped here and rows the reader already passed over are added up: a list of 10,005
    // with a passed-over count of 20 gives 5 + 20 = 25. The count is held at zero or above before
    // the cast, since -1 would otherwise become a huge unsigned number.
    const uint64_t more =
        uint64_t(list->size() - kept) +
        uint64_t(std::max<int64_t>(integer_member(body, PASSED_OVER_MEMBER).value_or(0), 0));
    // One more than the rows kept, for the closing row.
    rows.reserve(kept + 1);
    for (std::size_t i = 0; i < kept; ++i) {
        const json& element = (*list)[i];
        DebugVariable row;
        row.name = string_member(element, "name").value_or("?");
        row.value = string_member(element, "value").value_or("");
        // An empty type counts as no type.
        if (auto type = string_member(element, "type"); type && !type->empty()) row.type = std::move(type);
        row.variables_reference = integer_member(element, "variablesReference").value_or(0);
        row.indexed_variables = std::max<int64_t>(integer_member(element, "indexedVariables").value_or(0), 0);
        row.named_variables = std::max<int64_t>(integer_member(element, "namedVariables").value_or(0), 0);
        rows.push_back(std::move(row));
    }
    if (more > 0) {
        // The closing row keeps reference 0, so it cannot be opened like a real variable.
        DebugVariable row;
        row.name = "\u2026";
        row.value = fmt::format("{} more not shown", more);
        rows.push_back(std::move(row));
    }
    return rows;
}

int64_t read_first_thread(const json& body) {
    const json* list = array_member(body, "threads");
    if (!list || list->empty()) return 1;
    return integer_member(list->front(), "id").value_or(1);
}

std::optional<OutputEvent> read_output_event(const json& body) {
    OutputEvent event{string_member(body, "category").value_or("console"),
                      string_member(body, "output").value_or("")};
    // Only this category is dropped. An event without "output" still comes through, with empty
    // text.
    if (event.category == "telemetry") return {};
    return event;
}

json initialize_arguments(AdapterKind kind) {
    // The adapter is told that lines count from 1, so breakpoint and frame lines pass in both
    // directions without conversion. The id is the display name in lower case, such as "lldb".
    return json{{"clientID", "tessarin"},
                {"clientName", "Tessarin"},
                {"adapterID", base::lower_case(display_name(kind))},
                {"linesStartAt1", true},
                {"columnsStartAt1", true},
                {"pathFormat", "path"},
                {"supportsVariableType", true},
                {"supportsRunInTerminalRequest", false},
                {"locale", "en"}};
}

std::filesystem::path resolve_program(std::string_view program, const std::filesystem::path& folder) {
    const std::string_view trimmed = base::trim_space(program);
    // Only a leading slash makes a path absolute. Nothing is expanded as a shell would, so "~/app"
    // is looked for below the folder.
    if (trimmed.starts_with('/')) return std::filesystem::path(trimmed);
    return folder / std::filesystem::path(trimmed);
}

namespace {

std::filesystem::path resolve_folder(std::string_view setting, const std::filesystem::path& folder) {
    const std::string_view trimmed = base::trim_space(setting);
    // Returned untouched, whereas joining an empty path would add a trailing separator.
    if (trimmed.empty()) return folder;
    if (trimmed.starts_with('/')) return std::filesystem::path(trimmed);
    return folder / std::filesystem::path(trimmed);
}

// Paths travel as JSON strings; bytes that are not UTF-8 cannot, and are
// replaced rather than dropping the request.
std::string path_text(const std::filesystem::path& path) {
    return base::make_valid_utf8(path.native());
}

// The folder of the Go package a program names: the program itself, or the
// folder of a .go file.
std::filesystem::path go_package_folder(const std::filesystem::path& program) {
    // "/w/pkg/a_test.go" gives "/w/pkg", while "/w/pkg" stays as it is. This goes by the name
    // alone and does not look at the disk.
    if (program.has_filename() && program.extension() == ".go") return program.parent_path();
    return program;
}

}  // namespace

json launch_arguments(AdapterKind kind, const Launch& launch, const std::filesystem::path& folder,
                      LaunchMode mode) {
    std::filesystem::path program = resolve_program(launch.program, folder);
    const bool tests = kind == AdapterKind::Delve && mode == LaunchMode::Tests;
    if (tests) program = go_package_folder(program);
    const bool folder_set = !base::trim_space(launch.folder).empty();
    // Tests of "pkg/a_test.go" in "/w" run in "/w/pkg", or in "/w/data" when the launch names
    // "data". `program` must already be the package folder here, so the order of these lines
    // matters.
    const std::filesystem::path cwd = tests && !folder_set ? program : resolve_folder(launch.folder, folder);
    json arguments{{"program", path_text(program)},
                   {"cwd", path_text(cwd)},
                   {"args", text::split_command_line(launch.arguments)}};
    // The adapters differ in the member that asks for a stop at the start, and two of them also
    // take the kind of request in the arguments.
    switch (kind) {
        case AdapterKind::Gdb: arguments["stopAtBeginningOfMainSubprogram"] = launch.stop_at_start; break;
        case AdapterKind::Lldb: arguments["stopOnEntry"] = launch.stop_at_start; break;
        case AdapterKind::Debugpy:
            arguments["request"] = "launch";
            arguments["console"] = "internalConsole";
            arguments["justMyCode"] = true;
            arguments["stopOnEntry"] = launch.stop_at_start;
            break;
        case AdapterKind::Delve:
            arguments["request"] = "launch";
            arguments["mode"] = tests ? "test" : "debug";
            arguments["stopOnEntry"] = launch.stop_at_start;
            break;
    }
    return arguments;
}

std::filesystem::path adapter_folder(AdapterKind kind, const Launch& launch,
                                     const std::filesystem::path& folder) {
    if (kind != AdapterKind::Delve) return folder;
    // Applied in both launch modes, unlike in launch_arguments, where only tests turn a .go file
    // into its folder.
    const std::filesystem::path package = go_package_folder(resolve_program(launch.program, folder));
    // With an error code the check gives false for a path that does not exist instead of throwing.
    std::error_code error;
    // A program that names no folder leaves the error to Delve, told from
    // where the user stands.
    return std::filesystem::is_directory(package, error) ? package : folder;
}

std::string file_name_text(const std::filesystem::path& path) {
    if (!path.has_filename()) return {};
    const auto name = path.filename();
    if (name == "." || name == "..") return {};
    return base::make_valid_utf8(name.native());
}

std::string program_name_text(const std::filesystem::path& path) {
    // Normalizing turns "/w/." into "/w/", which still has no last name; the loop then steps up to
    // "/w".
    std::filesystem::path named = path.lexically_normal();
    // The parent of "/" is "/" itself, so the relative-path test is what ends the loop at the
    // root.
    while (!named.empty() && file_name_text(named).empty() && named.has_relative_path())
        named = named.parent_path();
    return file_name_text(named);
}

namespace {

// An unknown reason is shown as the adapter gave it, in parentheses. The description counts only
// for signals and exceptions: "SIGSEGV" gives "by a signal (SIGSEGV)".
std::string pause_phrase(const Paused& paused) {
    const std::string& reason = paused.reason;
    if (reason == "step") return "after a step";
    if (reason == "pause") return "";
    if (reason == "entry") return "at the start";
    if (reason == "breakpoint" || reason == "function breakpoint") return "at a breakpoint";
    if (reason == "signal")
        return fmt::format("by a signal{}",
                           paused.description ? fmt::format(" ({})", *paused.description) : "");
    if (reason == "exception")
        return fmt::format("by an exception{}",
                           paused.description ? fmt::format(": {}", *paused.description) : "");
    return fmt::format("({})", reason);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PauseText pause_text(const Paused& paused, const std::vector<StackFrame>& frames) {
    PauseText out;
    std::string location;
    // Frames run from the innermost outwards, so a pause inside a library without sources is
    // placed at the nearest caller whose file exists.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& frame = frames[i];
        if (!frame.path || !is_regular_file(*frame.path)) continue;
        location = fmt::format(" in {} ({}:{})", frame.name, file_name_text(*frame.path), frame.line);
        out.located = i;
        break;
    }
    std::string text = fmt::format("Paused {}{}", pause_phrase(paused), location);
    // Reason "pause" has an empty phrase, which leaves "Paused  in main (a.c:3)" with two spaces.
    // "Paused" is six characters long, so at + 6 is the first of them, and each round shortens the
    // text until no pair is left.
    for (std::size_t at; (at = text.find("Paused  ")) != std::string::npos;) text.erase(at + 6, 1);
    out.text = std::move(text);
    return out;
}

std::string ended_text(const Ended& ended) {
    if (ended.exit_code) return fmt::format("The program ended (exit code {}).", *ended.exit_code);
    return "Debugging ended.";
}

}  // namespace tessarin::debug
