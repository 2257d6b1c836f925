/*
 * Keeps a Services object on the GApplication and finds it again from the application or from a
 * widget in one of its windows. Features' own services sit inside it, keyed by the address of
 * their slot.
 */
#include "ui/window/services.h"

namespace tessarin::ui {

namespace {

GQuark services_quark() {
    return g_quark_from_static_string("tessarin-services");
}

}  // namespace

// Popped from the back because a vector's own destruction promises no order; this body also runs
// before the other members are destroyed.
Services::~Services() {
    while (!held_.empty()) held_.pop_back();
}

std::shared_ptr<void> Services::held(const void* slot) const {
    for (const auto& [key, service] : held_)
        if (key == slot) return service;
    return nullptr;
}

void Services::hold(const void* slot, std::shared_ptr<void> service) {
    held_.emplace_back(slot, std::move(service));
}

void attach_services(GApplication* app, std::unique_ptr<Services> services) {
    // release hands ownership to the application object, whose destroy callback deletes the
    // services.
    g_object_set_qdata_full(G_OBJECT(app), services_quark(), services.release(),
                            [](gpointer data) { delete static_cast<Services*>(data); });
}

Services* services(GApplication* app) {
    if (!app) return nullptr;
    return static_cast<Services*>(g_object_get_qdata(G_OBJECT(app), services_quark()));
}

Services* services_of(GtkWidget* widget) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    if (!root || !GTK_IS_WINDOW(root)) return nullptr;
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(root));
    return app ? services(G_APPLICATION(app)) : nullptr;
}

}  // namespace tessarin::ui
