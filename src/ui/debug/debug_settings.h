#pragma once
// The Debug Settings dialog: how the current folder's program is debugged
// (program, arguments, where it runs, build first, stop at the start), saved
// per folder in `debug.toml`. Opened with a message by the start flow when
// it knows no program, and its main button then also starts debugging.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/gobject.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Starts debugging in the main window (what "Save and Debug" goes on to).
using StartDebugging = std::function<void(TessarinMainWindow* window)>;

struct DebugSettingsDialog {
    GtkWindow* window = nullptr;
    GtkLabel* heading = nullptr;
    GtkEntry* program = nullptr;
    GtkEntry* arguments = nullptr;
    GtkEntry* folder_entry = nullptr;
    GtkCheckButton* build_first = nullptr;
    GtkCheckButton* stop_at_start = nullptr;
    GtkButton* choose = nullptr;
    GtkButton* cancel = nullptr;
    GtkButton* main_button = nullptr;
    // The folder whose entry the dialog edits, fixed when it opened.
    std::filesystem::path folder;
    // Opened with a message: the main button reads "Save and Debug".
    bool and_debug = false;
    base::WeakRef<TessarinMainWindow> main_window;
    StartDebugging start;
};

// Builds and presents the dialog for the folder of the window's current
// document, filled with the saved entry or the guess. Returns its window.
GtkWindow* show_debug_settings(TessarinMainWindow* window, const std::optional<std::string>& message,
                               StartDebugging start);

// The dialog's parts; null for another window.
DebugSettingsDialog* debug_settings_dialog(GtkWindow* window);

// The main button: saves the folder's entry (other folders' entries kept),
// closes the dialog, and for "Save and Debug" with a program starts
// debugging. A failed write is logged and shown in the status bar.
void apply_debug_settings(DebugSettingsDialog& dialog);

// "Choose…": the "Program to Debug" file dialog.
void choose_debug_program(DebugSettingsDialog& dialog);
// Its outcome: a chosen file fills the Program entry, relative to the folder
// when it lies inside it.
void on_debug_program_chosen(DebugSettingsDialog& dialog, const std::optional<std::filesystem::path>& chosen);

}  // namespace tessarin::ui
