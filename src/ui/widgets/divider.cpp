#include "ui/widgets/divider.h"

#include "base/css.h"
#include "base/signal.h"

namespace tessarin::ui {

namespace {

constexpr const char* DIVIDER_CSS = R"(
paned.tessarin-divider > separator.wide {
    min-width: 5px;
    min-height: 5px;
    background-color: transparent;
    background-image: image(alpha(currentColor, 0.15));
    background-repeat: no-repeat;
    background-position: center;
}
paned.tessarin-divider.horizontal > separator.wide { background-size: 1px 100%; }
paned.tessarin-divider.vertical > separator.wide { background-size: 100% 1px; }
)";

// The handle: the paned's one child that is neither of its panes.
GtkWidget* handle_of(GtkPaned* paned) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(paned)); child;
         child = gtk_widget_get_next_sibling(child))
        if (child != gtk_paned_get_start_child(paned) && child != gtk_paned_get_end_child(paned))
            return child;
    return nullptr;
}

// The toolkit starts a drag on a press anywhere in the handle's bounds with
// both edges in, so the first pixel of the pane after it (where the blame
// column, the line numbers or a scroll bar begin) is the handle's too: the
// press went to the divider while the pointer showed the column's tooltip.
// Only a press inside the handle, its far edge out, drags it.
void keep_drags_on_the_handle(GtkPaned* paned) {
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(paned));
    const guint n = g_list_model_get_n_items(controllers);
    for (guint i = 0; i < n; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_DRAG(controller)) {
            base::connect<void(GtkGestureDrag*, double, double)>(
                controller, "drag-begin", [paned](GtkGestureDrag* drag, double x, double y) {
                    GtkWidget* handle = handle_of(paned);
                    graphene_rect_t bounds;
                    if (!handle || !gtk_widget_compute_bounds(handle, GTK_WIDGET(paned), &bounds)) return;
                    const bool inside = x >= bounds.origin.x && x < bounds.origin.x + bounds.size.width &&
                                        y >= bounds.origin.y && y < bounds.origin.y + bounds.size.height;
                    if (!inside) gtk_gesture_set_state(GTK_GESTURE(drag), GTK_EVENT_SEQUENCE_DENIED);
                });
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

}  // namespace

void use_thin_divider(GtkPaned* paned) {
    base::install_display_css(gtk_widget_get_display(GTK_WIDGET(paned)), "tessarin-divider-css", DIVIDER_CSS);
    gtk_paned_set_wide_handle(paned, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(paned), "tessarin-divider");
    keep_drags_on_the_handle(paned);
}

}  // namespace tessarin::ui
