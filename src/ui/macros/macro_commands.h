#pragma once
// The macro commands of a window: Record Macro, Play Macro, Play Macro
// Repeatedly…, Save Macro…, the Saved Macros submenu that follows
// macros.toml (also when the user edits it by hand) and Edit Macros.
// Playback replays steps in the current document as one undoable edit.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/macros/macros_file.h"
#include "ui/window/features.h"
#include "ui/window/statusbar.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::editor {
struct MacroRecorder;
}

namespace tessarin::ui {

// The application's macro recorder; null for an application without services.
std::shared_ptr<editor::MacroRecorder> macro_service(GApplication* app);

class WindowShell;

// The feature: the six actions, the Edit ▸ Macros submenu, the recorder
// given to every view and the window's actions, the watch on macros.toml.
Feature macros_feature();

// The status bar's mark of a recording under way, shown while the window
// records; made on first use.
inline constexpr std::string_view RECORDING_FIELD = "macro-recording";
GtkLabel* recording_label(StatusBar* bar);

// The most plays "to the end" makes.
inline constexpr uint32_t UNTIL_END_LIMIT = 100000;

// Starts or stops the recording, in whichever window it was asked.
void toggle_macro_recording(WindowShell& shell);

// Plays `steps` in the window's current document from the next turn of the
// main loop: `times` times, or with `until_end` until the cursor reaches the
// end of the document or stops moving forward (at most 100000 times).
void start_macro_playback(WindowShell& shell, std::vector<config::Step> steps, bool until_end,
                          uint32_t times);

// Activates the window's action `name` with `parameter` (may be null);
// false when the window is gone or has no such action.
bool activate_window_action(TessarinMainWindow* window, const std::string& name, GVariant* parameter);

// Saves the last recorded macro under `name` into macros.toml: in place of
// the first macro of that name, else at the end. Reports in a dialog or the
// status bar.
void save_macro(WindowShell& shell, const std::string& name, const std::vector<config::Step>& steps);

// Refills the window's Saved Macros submenu from macros.toml.
void rebuild_saved_macros_menu(TessarinMainWindow* window);
// The window's Saved Macros submenu; null before the feature attached.
GMenu* saved_macros_menu(TessarinMainWindow* window);

// The dialogs, shown over the window; the new dialog (null when none opens).
GtkWindow* show_save_macro_dialog(WindowShell& shell);
GtkWindow* show_play_repeatedly_dialog(WindowShell& shell);

}  // namespace tessarin::ui
