#pragma once
// A window's session: the documents it shows with their cursors, which one
// was current, the sidebar's folder and the open project. Saved when the
// window closes or leaves a project, restored when a window is built or
// enters a project.

#include <optional>

#include "base/gobject.h"
#include "config/project.h"
#include "config/session.h"
#include "ui/window/main_window.h"

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// The window's session as it would be saved now: one entry per file (two
// tabs of one file give one), the current document's entry active, the
// sidebar's root as current directory, split state and project null.
config::Session window_session(MainWindow* window);

// Writes the window's session: to its project's session file when a project
// is open (then records only the project in `session.json`), else to
// `session.json`. A failure is logged, not returned.
void save_session(MainWindow* window);

// What a new window's start leaves open when its session opens nothing: an
// untitled document, or nothing yet because files given to the program
// follow (an untitled document they would only replace is not built).
enum class WhenNothingOpens { Untitled, FilesFollow };

// Reopens the session's files that still exist, with their cursors, makes
// the first active one current, and leaves an untitled document when nothing
// is open afterwards (unless files follow).
void open_session_files(MainWindow* window, const config::Session& session,
                        WhenNothingOpens nothing = WhenNothingOpens::Untitled);

// The window's construction step: one untitled document when session_restore
// is off; otherwise the last session: the project it names with that
// project's own session when its file can be read (asking nothing), else
// its folder in the sidebar and its files. With files following, no
// untitled document is made for them to replace.
void restore_session(MainWindow* window, const config::Settings& settings,
                     WhenNothingOpens nothing = WhenNothingOpens::Untitled);

// An untitled document when the window has no document: after the files
// given to a new window, none of which could be opened.
void leave_a_document(MainWindow* window);

// A window moving to another project (or out of its project when `project`
// is none), once unsaved changes are settled.
struct ProjectSwitch {
    base::WeakRef<MainWindow> window;
    std::optional<config::Project> project;
};

// When `proceed` and the window still exists: saves its session, closes
// every document without asking, then opens the new project's session (or
// the default session when the project is closed). Otherwise nothing.
void switch_project_session(const ProjectSwitch& request, bool proceed);

}  // namespace tessarin::ui
