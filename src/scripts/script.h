#pragma once
// The user's own commands: the files of the scripts folder, each one a
// `Script` described by "tessarin-…:" lines near its top, and what every
// command record holds, whether it came from a script file or a plugin.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/passed_over.h"

namespace tessarin::scripts {

// What a command reads on standard input.
enum class ScriptInput : uint8_t {
    // The selection, else the whole document.
    Selection = 0,
    Document = 1,
    Nothing = 2,
};

// Where what a command prints goes.
enum class ScriptOutput : uint8_t {
    // In place of the text it was given.
    Replace = 0,
    Document = 1,
    // At the caret.
    Insert = 2,
    // A new document.
    New = 3,
    // The status bar: its first line that is not blank.
    Notice = 4,
    // The Output page.
    Panel = 5,
    Clipboard = 6,
    Nothing = 7,
};

struct Script {
    std::string name;
    // The program and its arguments.
    std::vector<std::string> command;
    ScriptInput input = ScriptInput::Selection;
    ScriptOutput output = ScriptOutput::Replace;
    // Language ids of the documents it is for; empty: every document.
    std::vector<std::string> languages;
    // A GTK accelerator as written ("<Control><Alt>o"), checked only when
    // shortcuts are given out.
    std::optional<std::string> shortcut;
    bool run_on_save = false;
    // The plugin it came from; none for a script file.
    std::optional<std::string> plugin;
    // The script file, or the plugin's plugin.toml.
    std::filesystem::path path;
    // The keys and values of its own that the program does not know
    // ("output = \"notise\"", "ouptut"). A command with any is listed but
    // never run: a guess could be the destructive default.
    config::PassedOverList unusable;

    bool operator==(const Script&) const = default;
};

// A copy for a run: a rebuild of the list never touches a running command.
Script clone_script(const Script& script);

// The text that names a command to `win.run-script`: its name, or
// "{plugin}/{name}" for a plugin's command.
std::string script_target(const Script& script);

// The spellings a header line or a manifest may use, trimmed and lower-cased
// first ("selection", "document" or "file", "none" or "nothing"; "replace",
// "replace-selection", "document", "replace-document", "insert", "new",
// "new-document", "notice", "status", "panel", "output", "clipboard", "none",
// "nothing", "discard"); none for anything else.
std::optional<ScriptInput> parse_script_input(std::string_view text);
std::optional<ScriptOutput> parse_script_output(std::string_view text);

// Whether the command is for a document of `language` (its id, none without
// one): a command with no languages is for every document; otherwise the id
// must equal one of them exactly.
bool script_matches_language(const Script& script, const std::optional<std::string>& language);

// Copies of the commands of `scripts` that run after a save of a document
// of `language`, in order.
std::vector<Script> scripts_to_run_on_save(const std::vector<Script>& scripts,
                                           const std::optional<std::string>& language);

// How much of a script file's start is examined: its header lines count only
// within it (and within its first 40 lines).
inline constexpr size_t SCRIPT_HEADER_BYTES = 8192;
inline constexpr size_t SCRIPT_HEADER_LINES = 40;

// The (key, value) pairs of the "tessarin-{key}: {value}" lines among the
// first 40 lines of `header`, in order; keys lower-cased, values trimmed.
// Comment syntax does not matter; only the first "tessarin-" of a line counts.
std::vector<std::pair<std::string, std::string>> scan_script_header(std::string_view header);

// The scripts of `folder` (the scripts folder), in listing order: every
// regular file (links followed) whose name does not begin with "." nor end
// in ".toml", ".txt" or ".md", that is executable, or starts with a "#!"
// line, or has an extension an interpreter is known for. Entries that cannot
// be examined are skipped; a missing folder gives none. Only the first
// SCRIPT_HEADER_BYTES of each file are read. What each header says that
// the program passes over is reported (config/passed_over.h) as
// "scripts/{file name}".
std::vector<Script> list_scripts(const std::filesystem::path& folder);

// The script that the file `path` is, from its header text and whether it
// is executable; none when it is not a script. The header keys it does not
// know and the values it cannot use are kept in the script's `unusable`,
// and added to `passed_over` when given.
std::optional<Script> script_from_file(const std::filesystem::path& path, std::string_view header,
                                       bool executable, config::PassedOverList* passed_over = nullptr);

// "{file}: output = \"notise\" (not a known output), …": why `script`
// is not run, for the status bar and the log; empty when it runs.
std::string refusal_text(const Script& script);

}  // namespace tessarin::scripts
