#pragma once
// Closing a tab, a window or a project: each first asks about the documents
// with unsaved changes and goes on only after "Close Without Saving" or once
// every listed document was saved. A closing window also writes what it
// remembers of itself into the settings, saves its session and deletes the
// drafts of its documents.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/documents/session_restore.h"
#include "ui/window/tabs.h"

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// The unsaved-changes question about `views` (at least one, in opening
// order): one document by name, or several as a bulleted list. Buttons
// "Cancel", "Close Without Saving" and "Save" ("Save As…" for one untitled
// document, "Save All" for several); Cancel is the cancel button, the third
// the default.
Alert unsaved_changes_alert(TabView* tabs, std::span<const base::Ref<TessarinEditorView>> views);

// The window's "close-request" handler: true keeps the window open while the
// question about its unsaved documents is shown; false lets it close after
// its settings, session and drafts were dealt with.
bool on_close_request(MainWindow* window);

// Writes what the window remembers of itself into `settings`: its geometry
// (the one from before focus mode while in focus mode; the position only
// when known), the preview width when above 0, and the visibility of the
// sidebar and the terminal panel. No other key changes.
void store_window_layout(MainWindow* window, config::Settings& settings);

// Marks the window's close as confirmed: the next close request asks nothing
// and the auto-save timer stops, so it never saves changes that the user
// chose to discard.
void confirm_close(MainWindow* window);
// Whether the window's close was confirmed.
bool close_confirmed(MainWindow* window);

// Asks about the window's unsaved documents before it switches to `project`
// (none: closes its project), then hands the request to
// switch_project_session with whether to go ahead. `done`, when given, is
// told afterwards whether the window switched; a cancelled question tells
// it false.
void confirm_switch_project(MainWindow* window, std::optional<config::Project> project,
                            std::function<void(bool switched)> done = {});

}  // namespace tessarin::ui
