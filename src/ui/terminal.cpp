#include "ui/terminal.h"

struct _TessarinTerminalPanel {
    GtkBox parent_instance;
    GtkNotebook* notebook;
};

G_DEFINE_FINAL_TYPE(TessarinTerminalPanel, tessarin_terminal_panel, GTK_TYPE_BOX)

static void tessarin_terminal_panel_init(TessarinTerminalPanel* self) {
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    self->notebook = GTK_NOTEBOOK(gtk_notebook_new());
    gtk_notebook_set_scrollable(self->notebook, TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(self->notebook), TRUE);
    gtk_box_append(GTK_BOX(self), GTK_WIDGET(self->notebook));
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Bottom panel", -1);
}

static void tessarin_terminal_panel_class_init(TessarinTerminalPanelClass*) {}

namespace tessarin::ui {

TessarinTerminalPanel* new_terminal_panel() {
    return TESSARIN_TERMINAL_PANEL(g_object_new(TESSARIN_TYPE_TERMINAL_PANEL, nullptr));
}

GtkNotebook* terminal_panel_notebook(TessarinTerminalPanel* panel) {
    return panel->notebook;
}

void show_page(TessarinTerminalPanel* panel, GtkWidget* page, const char* label) {
    int index = gtk_notebook_page_num(panel->notebook, page);
    if (index < 0) index = gtk_notebook_append_page(panel->notebook, page, gtk_label_new(label));
    gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
    gtk_notebook_set_current_page(panel->notebook, index);
}

}  // namespace tessarin::ui
