/*
 * Defines a GtkBox subclass that keeps its C++ members in a separate heap object, since GObject
 * hands out zeroed memory and runs no C++ constructors. Instance init creates that state, dispose
 * empties its callbacks and finalize deletes it. In between, sidebar_state lends it out by
 * reference, valid as long as the widget.
 */
#include "ui/sidebar.h"

struct _TessarinSidebar {
    GtkBox parent_instance;
    tessarin::ui::SidebarState* state;
};

G_DEFINE_FINAL_TYPE(TessarinSidebar, tessarin_sidebar, GTK_TYPE_BOX)

static void tessarin_sidebar_init(TessarinSidebar* self) {
    self->state = new tessarin::ui::SidebarState();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Sidebar", -1);
}

// Dispose can run more than once, so the state is emptied here but stays allocated until finalize.
static void tessarin_sidebar_dispose(GObject* object) {
    auto* self = TESSARIN_SIDEBAR(object);
    // The callbacks may hold the window; drop them so nothing keeps it alive.
    self->state->file_activated = nullptr;
    self->state->root_changed = nullptr;
    G_OBJECT_CLASS(tessarin_sidebar_parent_class)->dispose(object);
}

static void tessarin_sidebar_finalize(GObject* object) {
    delete TESSARIN_SIDEBAR(object)->state;
    G_OBJECT_CLASS(tessarin_sidebar_parent_class)->finalize(object);
}

static void tessarin_sidebar_class_init(TessarinSidebarClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_sidebar_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_sidebar_finalize;
}

namespace tessarin::ui {

TessarinSidebar* new_sidebar() {
    return TESSARIN_SIDEBAR(g_object_new(TESSARIN_TYPE_SIDEBAR, nullptr));
}

SidebarState& sidebar_state(TessarinSidebar* sidebar) {
    return *sidebar->state;
}

void set_sidebar_root(TessarinSidebar* sidebar, const std::filesystem::path& folder) {
    // The root is stored first, so the callback already reads the new folder.
    sidebar->state->root = folder;
    // Copied: the callback may replace itself.
    if (auto changed = sidebar->state->root_changed) changed();
}

}  // namespace tessarin::ui
