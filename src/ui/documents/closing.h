#pragma once
// Closing a tab, a window or all of a window's documents: each first asks
// about the documents with unsaved changes and goes on only after "Close Without Saving" or once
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
#include "ui/window/tabs.h"

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

class WindowShell;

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
// Asks on_close_request before the window closes.
void attach_closing(WindowShell& shell);

// Writes what the window remembers of itself into `settings`: its geometry
// (the one from before focus mode while in focus mode; the position only
// when known), what the features' layout parts add (the preview width when
// above 0), and the visibility of the sidebar and the terminal panel. No
// other key changes.
void store_window_layout(MainWindow* window, config::Settings& settings);

// Marks the window's close as confirmed: the next close request asks nothing
// and the auto-save timer stops, so it never saves changes that the user
// chose to discard.
void confirm_close(MainWindow* window);
// Whether the window's close was confirmed.
bool close_confirmed(MainWindow* window);

// Asks about the window's unsaved documents before something replaces them
// all (a project switch), then tells `go_on` whether to go ahead: at once
// when nothing is unsaved; true after "Close Without Saving" or once every
// listed document was saved; false when the question was cancelled or a
// save failed.
void confirm_discarding_documents(MainWindow* window, std::function<void(bool proceed)> go_on);

// A step of a window's close once nothing is left to ask, after its session
// was saved (the projects let go of the window's leave-out rules).
using CloseStep = std::function<void(MainWindow*)>;
void add_close_step(MainWindow* window, CloseStep step);

}  // namespace tessarin::ui
