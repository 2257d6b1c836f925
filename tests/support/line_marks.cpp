/*
 * Walks the direct children of the left gutter and picks the marks renderers by the name of their
 * runtime type; the pointers are borrowed, and the list is empty when none matches.
 */
#include "support/line_marks.h"

#include <gtksourceview/gtksource.h>

#include <string_view>

namespace tessarin::test {

std::vector<GtkWidget*> line_mark_renderers(GtkWidget* source_view) {
    std::vector<GtkWidget*> renderers;
    GtkWidget* gutter =
        GTK_WIDGET(gtk_source_view_get_gutter(GTK_SOURCE_VIEW(source_view), GTK_TEXT_WINDOW_LEFT));
    for (GtkWidget* child = gtk_widget_get_first_child(gutter); child;
         child = gtk_widget_get_next_sibling(child))
        if (std::string_view(G_OBJECT_TYPE_NAME(child)) == "GtkSourceGutterRendererMarks")
            renderers.push_back(child);
    return renderers;
}

}  // namespace tessarin::test
