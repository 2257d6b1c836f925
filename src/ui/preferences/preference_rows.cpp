/*
 * Keeps the preference rows that features add to a window, works out the order in which they are
 * shown, and builds the simple controls and labels that rows consist of. Rows are stored per
 * window in the order they were added, and rows_in_order sorts pointers to them without moving the
 * rows. Controls write into the shared record and save it at once through save_preferences.
 */
#include "ui/preferences/preference_rows.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"

namespace tessarin::ui {

namespace {

auto& log() {
    static auto& logger = base::logger("tessarin::ui::preferences::preference_rows");
    return logger;
}

const base::ObjectSlot<std::vector<PreferenceRow>> ROWS{"tessarin-preference-rows"};

// Adds the rows that follow `row`, depth first, so a follower's own followers come before its next
// sibling. With b and c after a, and d after b, the order is a, b, d, c.
void place_followers(const std::vector<const PreferenceRow*>& rows, const PreferenceRow& row,
                     std::set<const PreferenceRow*>& placed, std::vector<const PreferenceRow*>& out) {
    std::vector<const PreferenceRow*> followers;
    for (const PreferenceRow* other : rows)
        if (other->after == row.name && !placed.count(other)) followers.push_back(other);
    // Siblings are sorted by name, so the order does not depend on which feature attached first;
    // rows of equal name keep the order they came in.
    std::stable_sort(followers.begin(), followers.end(),
                     [](const PreferenceRow* a, const PreferenceRow* b) { return a->name < b->name; });
    for (const PreferenceRow* follower : followers) {
        // When two rows share a name, the recursion for an earlier sibling can already have placed
        // this one; the set keeps it from being shown twice and ends the recursion.
        if (!placed.insert(follower).second) continue;
        out.push_back(follower);
        place_followers(rows, *follower, placed, out);
    }
}

}  // namespace

void save_preferences(const config::Settings& settings) {
    if (auto status = config::save_settings(settings); !status)
        log().debug("Preferences could not save settings: {}", status.error().message);
}

GtkWidget* add_setting_toggle(GtkBox* box, const SharedSettings& settings, const char* label, bool initial,
                              std::function<void(config::Settings&, bool)> setter) {
    GtkWidget* button = gtk_check_button_new_with_label(label);
    // Set before the handler is connected, so building the window does not save anything.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(button), initial);
    base::connect<void(GtkCheckButton*)>(button, "toggled",
                                         [settings, setter = std::move(setter)](GtkCheckButton* b) {
                                             // The setter runs before the save. A handler the
                                             // caller connects to the returned button runs after
                                             // both, as handlers are called in the order they were
                                             // connected.
                                             setter(*settings, gtk_check_button_get_active(b));
                                             save_preferences(*settings);
                                         });
    gtk_box_append(box, button);
    return button;
}

GtkWidget* hint_label(std::string_view text) {
    // The length is passed along because a string view need not end in a zero byte. Escaping keeps
    // characters such as < and & in the hint from being read as markup.
    base::GCharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), fmt::format("<small>{}</small>", escaped.get()).c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_margin_start(label, 28);
    gtk_widget_add_css_class(label, "dim-label");
    return label;
}

GtkWidget* explanation_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_add_css_class(label, "dim-label");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    return label;
}

void add_preference_row(TessarinMainWindow* window, PreferenceRow row) {
    ROWS.get(window).push_back(std::move(row));
}

// The reference is to the stored list itself: adding a row can move the elements, so pointers to
// them must not be kept across add_preference_row.
const std::vector<PreferenceRow>& preference_rows(TessarinMainWindow* window) {
    return ROWS.get(window);
}

// The row is named after the key, so another row can follow it by giving the key's name as its
// `after`. The builder keeps its own copies of key and label, as it runs later, when Preferences
// opens.
PreferenceRow key_toggle_row(std::string page, std::string group, std::string after,
                             const config::BoolKey& key, std::string label) {
    PreferenceRow row;
    row.page = std::move(page);
    row.group = std::move(group);
    row.name = std::string(key.name);
    row.after = std::move(after);
    row.build = [key, label = std::move(label)](GtkBox* box, const SharedSettings& settings) {
        add_setting_toggle(box, settings, label.c_str(), (*settings)[key],
                           [key](config::Settings& s, bool on) { s[key] = on; });
    };
    return row;
}

std::vector<const PreferenceRow*> rows_in_order(const std::vector<const PreferenceRow*>& rows) {
    std::set<std::string> names;
    for (const PreferenceRow* row : rows) names.insert(row->name);
    std::vector<const PreferenceRow*> first;
    // A row whose `after` names no row of this list counts as following none, so it still appears
    // when the feature it refers to is not there.
    for (const PreferenceRow* row : rows)
        if (!names.count(row->after)) first.push_back(row);
    std::stable_sort(first.begin(), first.end(),
                     [](const PreferenceRow* a, const PreferenceRow* b) { return a->name < b->name; });
    std::vector<const PreferenceRow*> out;
    std::set<const PreferenceRow*> placed;
    for (const PreferenceRow* row : first) {
        if (!placed.insert(row).second) continue;
        out.push_back(row);
        place_followers(rows, *row, placed, out);
    }
    // Rows that only follow each other in a ring follow none that is shown:
    // they come last rather than not at all.
    for (const PreferenceRow* row : rows)
        if (placed.insert(row).second) out.push_back(row);
    return out;
}

}  // namespace tessarin::ui
