#pragma once
// The documents' part of a window's session (ui/window/session_parts.h):
// the files it shows with their cursors and which one was current; on
// restore, those files, then the drafts of unsaved changes.

#include "config/session.h"
#include "ui/window/main_window.h"
#include "ui/window/session_parts.h"

namespace tessarin::ui {

class WindowShell;

// Reopens the session's files that still exist, with their cursors, makes
// the first active one current, and leaves an untitled document when nothing
// is open afterwards (unless files follow).
void open_session_files(MainWindow* window, const config::Session& session,
                        WhenNothingOpens nothing = WhenNothingOpens::Untitled);

// An untitled document when the window has no document: after the files
// given to a new window, none of which could be opened.
void leave_a_document(MainWindow* window);

// Registers the documents' session parts on the shell's window. Saving:
// one entry per file (two tabs of one file give one), the current
// document's entry active. Restoring: the session's files (or, with
// session_restore off, one untitled document unless files follow), then the
// drafts.
void attach_session_documents(WindowShell& shell);

}  // namespace tessarin::ui
