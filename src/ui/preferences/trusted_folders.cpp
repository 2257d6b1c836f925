/*
 * Shows the trusted folders as rows in a box, rebuilding the whole box from the saved list instead
 * of editing single rows. Filling, showing the box again and forgetting a folder all end in the
 * same fill, so the rows follow what the file holds at that moment. A row's button leads back into
 * forgetting, with the box that holds the row.
 */
#include "ui/preferences/trusted_folders.h"

#include <pango/pango.h>

#include <string>
#include <vector>

#include "base/signal.h"
#include "base/text.h"
#include "config/trust.h"

namespace tessarin::ui {

namespace {

namespace fs = std::filesystem;

// Asks for the first child anew each round, because removing one changes the list being walked.
void remove_children(GtkBox* box) {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(box))) gtk_box_remove(box, child);
}

GtkWidget* folder_row(const fs::path& folder, GtkBox* list) {
    const std::string text = base::make_valid_utf8(folder.native());
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_widget_set_tooltip_text(label, text.c_str());
    gtk_box_append(GTK_BOX(row), label);
    GtkWidget* forget = gtk_button_new_with_label("Forget");
    // Every row has a button of the same name; the folder tells them apart.
    gtk_accessible_update_property(GTK_ACCESSIBLE(forget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(),
                                   -1);
    // The list holds the row, so it outlives the button.
    base::connect<void(GtkButton*)>(forget, "clicked", [folder, list](GtkButton*) {
        // The refill in forget_trusted_folder removes this very row, and the captured folder may
        // go with its button; the copy on the stack lasts until the call ends.
        const fs::path chosen = folder;
        forget_trusted_folder(chosen, list);
    });
    gtk_box_append(GTK_BOX(row), forget);
    return row;
}

}  // namespace

void fill_trusted_folders_list(GtkBox* list) {
    remove_children(list);
    const std::vector<fs::path> folders = config::load_trusted_folders();
    if (folders.empty()) {
        GtkWidget* none = gtk_label_new("None yet.");
        gtk_label_set_xalign(GTK_LABEL(none), 0);
        gtk_box_append(list, none);
        return;
    }
    for (const fs::path& folder : folders) gtk_box_append(list, folder_row(folder, list));
}

void refresh_trusted_folders_list(GtkBox* list) {
    fill_trusted_folders_list(list);
}

// Starts from a fresh load and not from the rows, so folders trusted since the box was filled are
// kept.
void forget_trusted_folder(const fs::path& folder, GtkBox* list) {
    // save_trusted_folders logs its own failure; the list then shows what
    // the file still holds.
    if (auto kept = config::without_trusted_folder(config::load_trusted_folders(), folder))
        (void)config::save_trusted_folders(*kept);
    fill_trusted_folders_list(list);
}

}  // namespace tessarin::ui
