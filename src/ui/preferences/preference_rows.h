#pragma once
// The rows features add to Preferences from their own folders, and the
// controls every row is made of. Each row names its page and framed group
// and the row it follows, so the window reads the same whatever order the
// features attach in; Preferences builds its own rows and then places the
// features' rows of the window it opens from.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/setting_keys.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// The record every control of one Preferences window changes in place.
using SharedSettings = std::shared_ptr<config::Settings>;

struct PreferenceRow {
    // The page ("Editor", "Files") and the title of the framed group on it.
    std::string page;
    std::string group;
    // For a group the page does not have: the group it comes after (none:
    // last on the page).
    std::string group_after;
    // The row's name (its key's), and the name of the feature row it follows
    // in the group; a row that follows none comes after the group's own rows.
    std::string name;
    std::string after;
    // Appends the row's widgets to the group's box.
    std::function<void(GtkBox* group, const SharedSettings& settings)> build;
};

// Saves the record a control of Preferences changed. A failed save is not
// reported: the record keeps the value and the next change saves it again.
void save_preferences(const config::Settings& settings);

// Appends a check button set to `initial` whose changes go through `setter`
// into the shared record, which is then saved. Returns the button.
GtkWidget* add_setting_toggle(GtkBox* box, const SharedSettings& settings, const char* label, bool initial,
                              std::function<void(config::Settings&, bool)> setter);

// A small, dim, wrapped explanation under a control.
GtkWidget* hint_label(std::string_view text);

// A dim, wrapped explanation of a whole group.
GtkWidget* explanation_label(const char* text);

// Adds a row to every Preferences window opened from `window`; a feature
// adds its rows when it attaches to the window.
void add_preference_row(TessarinMainWindow* window, PreferenceRow row);

// The rows added to `window`, in the order they were added.
const std::vector<PreferenceRow>& preference_rows(TessarinMainWindow* window);

// A row of one check button for a feature's key, named after the key: its
// changes are saved at once, like every control of Preferences.
PreferenceRow key_toggle_row(std::string page, std::string group, std::string after,
                             const config::BoolKey& key, std::string label);

// `rows` of one group in the order they are shown: those that follow no row
// of the group first (by name), each followed by the rows placed after it.
std::vector<const PreferenceRow*> rows_in_order(const std::vector<const PreferenceRow*>& rows);

}  // namespace tessarin::ui
