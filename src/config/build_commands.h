#pragma once
// Where Build and Run commands come from outside a project: the commands the
// user saved per folder in build_commands.toml, and the commands suggested
// by a folder's build-system marker files or the document's extension.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tessarin::config {

// One folder's (or project's) Build and Run commands, unexpanded.
struct Saved {
    std::string build;
    std::string run;

    bool operator==(const Saved&) const = default;
};

// The whole of build_commands.toml: folder text → its saved commands. The
// key is the folder's path as text (invalid UTF-8 as U+FFFD), compared
// byte for byte: no normalisation.
struct BuildCommands {
    std::map<std::string, Saved> projects;

    bool operator==(const BuildCommands&) const = default;
};

// Where and what to build or run for the current document of a window.
struct BuildSetup {
    // Where the commands run, and the key their saved form is found under.
    std::filesystem::path folder;
    // The current document's file; none without one or for an untitled one.
    std::optional<std::filesystem::path> file;
    // Exactly as stored: not trimmed, maybe empty.
    std::string build;
    std::string run;
};

struct BuildMarker {
    std::string_view file;
    std::string_view build;
    std::string_view run;
};

// Build-system marker files in the order they are tested; a folder holding
// one gets that row's suggestions.
extern const std::array<BuildMarker, 8> BUILD_MARKERS;

struct ExtensionCommands {
    std::array<std::string_view, 4> extensions;  // lower case; unused slots empty
    std::string_view build;
    std::string_view run;
};

// Suggestions by the document's extension, for a folder without a marker.
extern const std::array<ExtensionCommands, 14> EXTENSION_COMMANDS;

// Whether `folder`/`name` is a regular file (links followed); anything that
// cannot be examined is not.
bool is_marker_file(const std::filesystem::path& folder, std::string_view name);

// The suggested commands for `folder` and the document `file`: the first
// marker file inside `folder` itself decides, else the document's extension;
// either text may be empty.
Saved default_build_commands(const std::filesystem::path& folder,
                             const std::optional<std::filesystem::path>& file);

// The folder's path as it is written for keys and messages.
std::string folder_text(const std::filesystem::path& folder);

// The commands in `bytes`, the text of the file at `path`: a table
// `projects` whose values are tables with the texts `build` and `run`, or
// arrays of up to two texts. Unknown keys are ignored; a wrong type or a
// TOML error is an error naming where.
base::Result<BuildCommands> parse_build_commands(std::string_view bytes, const std::filesystem::path& path);

// The TOML text of `commands`: every folder in ascending order with both
// keys, readable back to the same commands.
std::string render_build_commands(const BuildCommands& commands);

// config_dir/build_commands.toml.
base::Result<std::filesystem::path> build_commands_path();

// The saved commands; empty when the file is missing or cannot be used
// (logged "Ignoring unreadable {path}: {reason}" when it exists).
BuildCommands load_build_commands();

// Writes `commands` as build_commands.toml, creating the configuration
// folder. A file there that cannot be loaded is kept first as
// build_commands.toml.bak, whose path is given back; when keeping it fails
// nothing is written.
base::Result<std::optional<std::filesystem::path>> write_build_commands(const BuildCommands& commands);

}  // namespace tessarin::config
