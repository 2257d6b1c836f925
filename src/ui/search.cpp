/*
 * Defines the find and replace bar as a GtkBox type that starts hidden and carries a label for
 * assistive technology.
 */
#include "ui/search.h"

struct _TessarinSearchBar {
    GtkBox parent_instance;
};

G_DEFINE_FINAL_TYPE(TessarinSearchBar, tessarin_search_bar, GTK_TYPE_BOX)

static void tessarin_search_bar_init(TessarinSearchBar* self) {
    // GTK 4 widgets are visible from the start, so hiding has to be explicit.
    gtk_widget_set_visible(GTK_WIDGET(self), FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Find and replace",
                                   -1);
}

static void tessarin_search_bar_class_init(TessarinSearchBarClass*) {}

namespace tessarin::ui {

TessarinSearchBar* new_search_bar() {
    return TESSARIN_SEARCH_BAR(g_object_new(TESSARIN_TYPE_SEARCH_BAR, nullptr));
}

}  // namespace tessarin::ui
