#pragma once
// The session files: which documents a window had open, with their cursors,
// the sidebar's folder and the open project. `session.json` in the
// configuration folder holds the default session; every project has its own
// file in the `projects` folder beside it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tessarin::config {

// One open document that shows a file.
struct SessionFile {
    std::filesystem::path path;
    int32_t cursor_line = 0;    // from 1
    int32_t cursor_column = 0;  // in characters, from 1
    double scroll_position = 0;
    bool active = false;

    bool operator==(const SessionFile&) const = default;
};

struct SplitState;

// One side of a split: a view of `files[file_index]`, or a nested split.
struct SplitChild {
    uint64_t file_index = 0;
    // Exactly one entry for a nested split, none for a view. A vector gives
    // the recursive record value semantics without a hand-written copy.
    std::vector<SplitState> split;

    static SplitChild view(uint64_t file_index);
    static SplitChild nested(SplitState state);
    bool is_view() const { return split.empty(); }

    bool operator==(const SplitChild&) const;
};

enum class SplitOrientation { Horizontal, Vertical };

// A split-layout node. Read and written back, but it carries no behaviour.
struct SplitState {
    SplitOrientation orientation = SplitOrientation::Horizontal;
    int32_t position = 0;
    std::vector<SplitChild> children;

    bool operator==(const SplitState&) const = default;
};

struct Session {
    std::vector<SessionFile> files;
    std::optional<std::filesystem::path> current_directory;
    std::optional<SplitState> split_state;
    std::optional<std::filesystem::path> project;

    bool operator==(const Session&) const = default;
};

// `session.json` inside `config_dir`; its error without one.
base::Result<std::filesystem::path> default_session_path();

// The session file of the project named `project_name` whose project file is
// `project_file`: `projects/<slug>-<hash>.json` inside `config_dir`. The slug
// keeps the first 30 letters, digits and "-" of the name; the hash is the
// FNV-1a of the project file's absolute path, so two projects of one name
// in different files never share a session. The error of `config_dir`
// without one.
base::Result<std::filesystem::path> project_session_path(std::string_view project_name,
                                                         const std::filesystem::path& project_file);

// Reads a session file's text strictly: a key given twice, a missing required
// key or a value of the wrong type rejects the whole text. Unknown keys are
// ignored.
base::Result<Session> parse_session(std::string_view text);

// The file's text, pretty-printed with the keys in their fixed order. A path
// that is not valid UTF-8 cannot be stored and is left out with a warning in
// the log: a file's entry (and the split's views of it, the other views
// renumbered), or the current directory or project, which become null.
base::Result<std::string> render_session(const Session& session);

// Creates the folder of `path` with its missing parents and writes the
// session over `path` safely.
base::Status write_session(const Session& session, const std::filesystem::path& path);

// The session in `path`. Never fails: a missing file gives the empty session
// silently, an unreadable or malformed one the empty session and a warning.
Session read_session(const std::filesystem::path& path);

}  // namespace tessarin::config
