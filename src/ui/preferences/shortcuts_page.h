#pragma once
// The Shortcuts page of the Preferences window: every menu command with its
// shortcuts, and the dialog that captures a new one. The page keeps no data
// of its own: every change is read from shortcuts.toml, written back whole,
// handed to the application and then redrawn from the file.

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "config/shortcuts.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

// One listed command: its menu path and its detailed action name
// ("win.find", "win.line-ending::crlf").
struct ShortcutCommand {
    std::string label;
    std::string action;
};

// The widgets of one row, in the order of the commands.
struct ShortcutRow {
    base::Ref<GtkWidget> row;
    base::Ref<GtkWidget> label;
    base::Ref<GtkWidget> shortcut_box;
    base::Ref<GtkWidget> add_button;
    base::Ref<GtkWidget> restore_button;
    // The display labels of the command's accelerators, which the filter reads.
    std::string search_text;
};

// The open "Set Shortcut" dialog.
struct ShortcutCapture {
    base::Ref<GtkWidget> dialog;
    base::Ref<GtkWidget> prompt;
    base::Ref<GtkWidget> hint;
    base::Ref<GtkWidget> reassign;
    size_t command = 0;
    // The shortcut another command has, waiting for Reassign.
    std::optional<std::string> pending;
    // True: the new shortcut joins the command's; false: it replaces them.
    bool add = false;
};

// The page's shared state; handlers reach it through weak pointers.
struct ShortcutsPage : std::enable_shared_from_this<ShortcutsPage> {
    std::vector<ShortcutCommand> commands;
    base::Ref<GtkWidget> box;
    base::WeakRef<GtkApplication> app;
    base::Ref<GtkWidget> list_box;
    base::Ref<GtkWidget> search_entry;
    base::Ref<GtkWidget> reset_button;
    std::vector<ShortcutRow> rows;
    std::optional<ShortcutCapture> capture;

    ~ShortcutsPage();
};

// Builds the page for the main window that opened Preferences. The caller
// keeps the result alive until the Preferences window is destroyed.
std::shared_ptr<ShortcutsPage> build_shortcuts_page(MainWindow* window, GtkWindow* preferences);
// The page's top widget, to append to the Preferences notebook.
GtkWidget* shortcuts_page_widget(const ShortcutsPage& page);

// The commands of a menu-bar model: the first item of each detailed action
// name, without the Open Recent entries and placeholders, then Next Tab and
// Previous Tab when the menus lack them.
std::vector<ShortcutCommand> shortcut_commands(GMenuModel* menu_model);

// Redraws every row's shortcut buttons and restore button from the file.
void refresh_shortcut_rows(ShortcutsPage& page);
// Whether the row at `index` passes the search entry's text.
bool shortcut_row_visible(const ShortcutsPage& page, size_t index);

// Opens the "Set Shortcut" dialog for the command at `index`; `add` keeps the
// command's shortcuts and adds the new one, otherwise it replaces them.
void open_shortcut_capture(const std::shared_ptr<ShortcutsPage>& page, size_t index, bool add);

// The page's handlers. Each holds the page weakly and does nothing once it
// is gone.
void on_shortcut_row_activated(const std::weak_ptr<ShortcutsPage>& page, size_t index);
void on_add_shortcut_clicked(const std::weak_ptr<ShortcutsPage>& page, size_t index);
void on_shortcut_button_clicked(const std::weak_ptr<ShortcutsPage>& page, size_t index,
                                std::string_view accelerator);
void on_restore_usual_shortcuts(const std::weak_ptr<ShortcutsPage>& page, size_t index);
void on_reset_all_shortcuts(const std::weak_ptr<ShortcutsPage>& page);
// A key pressed in the dialog (`state` as the event reports it). Always
// consumes the key.
bool on_capture_key_pressed(const std::weak_ptr<ShortcutsPage>& page, guint keyval, GdkModifierType state);
void on_reassign_clicked(const std::weak_ptr<ShortcutsPage>& page);
// Forgets the dialog (when it is the page's current one) and lets it close.
bool on_capture_close_request(const std::weak_ptr<ShortcutsPage>& page, GtkWindow* dialog);

// Gives `command` the accelerator: in add mode after those it has (unless it
// has the same shortcut already), in replace mode instead of them. `scripts`
// as for config::effective_shortcuts.
void assign_shortcut(config::ShortcutOverrides& overrides, std::string_view command,
                     std::string_view accelerator, bool add, const config::ShortcutMap& scripts);

// The menu labels GTK shows for the accelerators ("Shift+Ctrl+P"), joined by
// ", "; texts GTK does not read as a key with modifiers are left out.
std::string accelerator_labels(const std::vector<std::string>& accelerators);

}  // namespace tessarin::ui
