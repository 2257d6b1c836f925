/*
 * Reads a sidebar's rows back from its live widgets: a recursive walk from the list view stops at
 * each tree expander, takes icon, name and status from the expander's child, and files the result
 * under the node's path. Rows that have no widget at the moment are therefore absent.
 */
#include "support/sidebar_rows.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/gobject.h"

namespace tessarin::test {

std::vector<std::string> git_classes(GtkWidget* widget) {
    std::vector<std::string> out;
    for (const char* css : {"git-ignored", "git-added", "git-modified", "git-conflicted"})
        if (gtk_widget_has_css_class(widget, css)) out.emplace_back(css);
    return out;
}

std::map<std::filesystem::path, ShownRow> shown_rows(TessarinSidebar* sidebar) {
    std::map<std::filesystem::path, ShownRow> out;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        if (GTK_IS_TREE_EXPANDER(w)) {
            // The item comes with a reference of its own, which adopt_ref takes over and releases;
            // the list row below is only borrowed.
            auto item =
                base::adopt_ref(static_cast<GObject*>(gtk_tree_expander_get_item(GTK_TREE_EXPANDER(w))));
            GtkTreeListRow* row = gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(w));
            // An expander may hold no item, and an item of another type has no file path; both are
            // passed over.
            if (!item || !TESSARIN_IS_FILE_NODE(item.get())) return;
            GtkWidget* box = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(w));
            // The box must hold image, name label and status label in this order, since they are
            // found by position alone.
            GtkWidget* image = gtk_widget_get_first_child(box);
            GtkWidget* name = gtk_widget_get_next_sibling(image);
            GtkWidget* status = gtk_widget_get_next_sibling(name);
            ShownRow r;
            r.name = gtk_label_get_text(GTK_LABEL(name));
            r.letter = gtk_label_get_text(GTK_LABEL(status));
            r.classes = git_classes(name);
            EXPECT_EQ(git_classes(status), r.classes) << r.name;
            const char* icon = gtk_image_get_icon_name(GTK_IMAGE(image));
            r.icon = icon ? icon : "";
            r.expandable = row && gtk_tree_list_row_is_expandable(row);
            out[ui::file_node_path(TESSARIN_FILE_NODE(item.get()))] = r;
            return;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
    };
    walk(GTK_WIDGET(ui::sidebar_list_view(sidebar)));
    return out;
}

}  // namespace tessarin::test
