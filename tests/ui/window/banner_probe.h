#pragma once
// Reading and pressing a document's banner the way a user would see it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "editor/view/view.h"
#include "editor/view/view_access.h"

namespace tessarin::test {

inline bool banner_shown(TessarinEditorView* view) {
    const auto& banner = editor::view_state(view).banner;
    return banner && gtk_revealer_get_reveal_child(banner->revealer);
}

inline std::string banner_text(TessarinEditorView* view) {
    return gtk_label_get_text(editor::view_state(view).banner->message);
}

// The banner's button with `label`; none when it has no such button.
inline GtkWidget* banner_button(TessarinEditorView* view, const std::string& label) {
    GtkWidget* box = GTK_WIDGET(editor::view_state(view).banner->buttons);
    for (GtkWidget* child = gtk_widget_get_first_child(box); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_BUTTON(child) && label == gtk_button_get_label(GTK_BUTTON(child))) return child;
    return nullptr;
}

// The labels of the banner's buttons, left to right.
inline std::vector<std::string> banner_buttons(TessarinEditorView* view) {
    std::vector<std::string> labels;
    GtkWidget* box = GTK_WIDGET(editor::view_state(view).banner->buttons);
    for (GtkWidget* child = gtk_widget_get_first_child(box); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_BUTTON(child)) labels.push_back(gtk_button_get_label(GTK_BUTTON(child)));
    return labels;
}

inline void press_banner_button(TessarinEditorView* view, const std::string& label) {
    GtkWidget* button = banner_button(view, label);
    if (!button) {
        ADD_FAILURE() << "no banner button " << label;
        return;
    }
    g_signal_emit_by_name(button, "clicked");
}

}  // namespace tessarin::test
