#pragma once
// Project files (`*.tessarin-project`): the record, the folder a project
// covers, reading and writing the TOML file, naming a new one; and the
// approvals of projects' Build and Run commands in approved-projects.json.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/build_commands.h"

namespace tessarin::config {

// A plain value: copies are independent.
struct Project {
    // Shown in the window title, menus and messages.
    std::string name;
    // Relative to the folder that holds the project file, or absolute.
    std::filesystem::path folder = ".";
    // Leave-out patterns: names, or paths from the folder.
    std::vector<std::string> exclude;
    // Shell command lines; their %f, %d, %e and %p are expanded by whoever
    // runs them, not here.
    std::string build;
    std::string run;
    // Where the project file is; never stored in the file.
    std::filesystem::path path;

    bool operator==(const Project&) const = default;
};

// The extension of project files, without its dot.
inline constexpr std::string_view PROJECT_EXTENSION = "tessarin-project";

// The commented header every project file written here begins with.
extern const std::string_view PROJECT_FILE_HEADER;

// The absolute folder the project covers: `folder` joined to the folder that
// holds the project file (an absolute `folder` stands alone), made absolute
// and normalised textually (absolute_path). Computed, never stored.
std::filesystem::path project_folder(const Project& project);

// The file name of `path` up to its last "." (a name whose only "." is its
// first character is its own stem), invalid UTF-8 replaced by U+FFFD; empty
// when the path has no file name.
std::string project_file_stem(const std::filesystem::path& path);

// The largest project file read: a project file holds a few short keys, and
// its reading and parsing happen where the user waits for them (opening a
// project, filling the recent projects' menu).
inline constexpr std::size_t PROJECT_FILE_LIMIT_BYTES = std::size_t(4) << 20;

// Reads the project file at `path`. The error's message is the text to show:
// "{system text} (os error {n})" when the file cannot be read, "the file is
// larger than a project file may be (at most {n} bytes)" past
// PROJECT_FILE_LIMIT_BYTES, "stream did not contain valid UTF-8", or "TOML
// parse error at line L, column C" followed by an excerpt of the line around
// the column (base::excerpt_around) with a caret under the column, and the
// reason.
base::Result<Project> read_project_file(const std::filesystem::path& path);

// The record in `bytes`, the content of the project file at `path`, with the
// errors read_project_file gives for content. `path` is kept as given, and a
// blank `name` becomes the file stem of `path`.
base::Result<Project> parse_project(std::string_view bytes, const std::filesystem::path& path);

// The whole content of the project's file: the header, then the keys in
// their fixed order, each left out when it holds nothing (name is always
// there). Fails only for a folder that is not valid UTF-8.
base::Result<std::string> render_project(const Project& project);

// Writes the project's file at its `path` (creating missing folders), then,
// when `approve_commands`, approves its commands. A failed approval is logged
// and leaves the write a success; a failed write approves nothing.
base::Status write_project_file(const Project& project, bool approve_commands = true);

// A new project named `name` whose file would lie in `folder`: the file name
// is a slug of the name (letters, digits, "-", "." and "_" kept, everything
// else one "-"; "project" when nothing but "-" remains) with the extension.
Project project_file_name(const std::filesystem::path& folder, std::string_view name);

// An independent copy: windows hand these out instead of sharing a record.
Project clone_project(const Project& project);

// --- Approvals ---------------------------------------------------------------

// Project key → fingerprint at the time the user accepted the commands.
using ApprovedProjects = std::map<std::string, std::string>;

// The key of a project file in approved-projects.json: its canonical path,
// or the path made absolute when it cannot be canonicalised (a missing
// file), as text with invalid UTF-8 replaced.
std::string project_key(const std::filesystem::path& project_file);

// 64 lower-case hex digits: the SHA-256 of the project folder (invalid UTF-8
// replaced), the Build and the Run command, each as "{byte length}:{text}".
// The lengths keep text from moving between fields unseen; name and exclude
// list stay outside, so changing them keeps an approval.
std::string project_fingerprint(const Project& project);

// The approvals in `text`: one JSON object of string values, white space
// after it at most; a key given twice keeps its later value. None when the
// text is anything else.
std::optional<ApprovedProjects> parse_approved_projects(std::string_view text);

// Two-space layout, keys in byte order, no final line feed; "{}" when empty.
std::string render_approved_projects(const ApprovedProjects& approved);

// The approvals in approved-projects.json; empty, silently, when the file is
// missing, unreadable or malformed.
ApprovedProjects load_approved_projects();

// Records the project's current fingerprint under its key and writes the
// file. A malformed file is kept as approved-projects.json.bak before it is
// replaced. A failure is logged ("Could not save {path}: {error}") and given
// back, for a caller that tells the user.
base::Status approve_project(const Project& project);

// True when the file holds the project's key with its current fingerprint.
bool is_project_approved(const Project& project);

// The one place Build and Run take a project's commands from: the project's
// Build and Run when the user approved them as they stand, else both empty,
// so that a project opened without its commands (or changed since) runs the
// user's own.
Saved commands_for_running(const Project& project);

}  // namespace tessarin::config
