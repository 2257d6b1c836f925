#pragma once
// What a window remembers of itself, by parts. Its session: each feature
// keeps its own share of the one session file (the project, the sidebar's
// folder, the documents and their drafts) and registers a SessionPart on
// each window it attaches to; the window core only reads and writes the
// file and calls the parts in order; the file's format is
// config/session.h's. And its layout in the settings, where a feature adds
// what it shows (the preview's width) when the window closes.

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "config/session.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// What a new window's start leaves open when its session opens nothing: an
// untitled document, or nothing yet because files given to the program
// follow (an untitled document they would only replace is not built).
enum class WhenNothingOpens { Untitled, FilesFollow };

// A restore under way, handed from part to part.
struct SessionRestore {
    // False when the session_restore setting is off: the parts restore
    // nothing of the last session, but the documents still leave an
    // untitled one and the drafts still come back.
    bool enabled = true;
    WhenNothingOpens nothing = WhenNothingOpens::Untitled;
    // The session the later parts restore from: `session.json`, or the one
    // an earlier part put in its place (an open project's own).
    config::Session session;
    // Set by a part that showed a folder of its own in the sidebar (the
    // project's), so the session's folder is not shown over it.
    bool folder_shown = false;
};

struct SessionPart {
    std::string name;
    // Parts restore in this order, lowest first (SESSION_ORDER_*).
    int order = 0;
    // Puts the part's share of the window into the session about to be
    // saved; null for a part that saves nothing.
    std::function<void(TessarinMainWindow*, config::Session&)> save;
    std::function<void(TessarinMainWindow*, SessionRestore&)> restore;
};

inline constexpr int SESSION_ORDER_PROJECT = 10;
inline constexpr int SESSION_ORDER_FOLDER = 20;
inline constexpr int SESSION_ORDER_DOCUMENTS = 30;
inline constexpr int SESSION_ORDER_DRAFTS = 40;

// Adds a part to the window's; the window core's own part, the sidebar's
// folder, is there from the start.
void add_session_part(TessarinMainWindow* window, SessionPart part);

// Where a window's session is written. The one owner that redirects it (the
// projects, for a window with a project open) returns true once it wrote
// the session itself; otherwise it goes to `session.json`.
using SessionWriter = std::function<bool(TessarinMainWindow*, const config::Session&)>;
void set_session_writer(TessarinMainWindow* window, SessionWriter writer);

// The window's session as it would be saved now: every part's share.
config::Session window_session(TessarinMainWindow* window);

// Writes the window's session (through the writer when it takes it, else to
// `session.json`). A failure is logged, not returned.
void save_session(TessarinMainWindow* window);

// Writes a session to `path`, logging a failure; whether it was written.
bool write_session_or_log(const config::Session& session, const base::Result<std::filesystem::path>& path);
// The session kept at `path`; the empty one where there is no folder for it.
config::Session read_session_or_empty(const base::Result<std::filesystem::path>& path);

// The window's construction step: with session_restore on, the last session
// (`session.json`) goes through every part in order; with it off, the parts
// restore nothing of it (the documents leave an untitled one unless files
// follow, the drafts come back).
void restore_session(TessarinMainWindow* window, const config::Settings& settings,
                     WhenNothingOpens nothing = WhenNothingOpens::Untitled);

// What a feature adds to the layout a closing window stores in the settings
// (the preview's width), after the window's own geometry
// (ui/documents/closing.h store_window_layout).
using LayoutPart = std::function<void(TessarinMainWindow*, config::Settings&)>;
void add_layout_part(TessarinMainWindow* window, LayoutPart part);
// Runs the window's layout parts on `settings`.
void store_layout_parts(TessarinMainWindow* window, config::Settings& settings);

// Shows the folder in the sidebar when it is an existing folder.
void show_folder_in_sidebar(TessarinMainWindow* window, const std::optional<std::filesystem::path>& folder);

}  // namespace tessarin::ui
