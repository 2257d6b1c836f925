/*
 * Keeps one Services object on the application as qdata, so code holding the application, or a
 * widget inside one of its windows, can find it. serve_window subscribes a window to two of its
 * signals and stores the connections on the window. They are dropped when the window is removed
 * from the application, when it is finalized, or when serve_window runs on it again. Call
 * attach_services first, and serve_window once the window belongs to the application: otherwise
 * the lookup gives null and nothing is subscribed.
 */
#include "ui/services.h"

#include <vector>

#include "ui/git_status.h"
#include "ui/main_window.h"
#include "ui/statusbar.h"

namespace tessarin::ui {

namespace {

GQuark services_quark() {
    return g_quark_from_static_string("tessarin-services");
}

constexpr const char* WINDOW_LINKS_KEY = "tessarin-service-links";

// What a window holds of the services; dropping it ends every registration.
struct WindowLinks {
    std::vector<base::Connection> connections;
};

// The status signal reaches each served window, so a window has to recognise its own views. A view
// outside a window has a null root and matches none.
bool shows_view(MainWindow* window, TessarinEditorView* view) {
    return view && gtk_widget_get_root(GTK_WIDGET(view)) == GTK_ROOT(window);
}

}  // namespace

void attach_services(GApplication* app, std::unique_ptr<Services> services) {
    g_object_set_qdata_full(G_OBJECT(app), services_quark(), services.release(),
                            [](gpointer data) { delete static_cast<Services*>(data); });
    // A window leaves its application as it is closed, though references
    // may keep the object a while: from then on it hears nothing.
    if (GTK_IS_APPLICATION(app)) {
        base::connect<void(GtkApplication*, GtkWindow*)>(
            app, "window-removed",
            [](GtkApplication*, GtkWindow* w) { g_object_set_data(G_OBJECT(w), WINDOW_LINKS_KEY, nullptr); });
    }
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

void serve_window(MainWindow* window) {
    Services* s = services_of(GTK_WIDGET(window));
    if (!s) return;
    // The window's own data holds these connections, so a strong reference in a handler would keep
    // the window alive.
    base::WeakRef<MainWindow> weak(window);
    auto* links = new WindowLinks();
    links->connections.push_back(
        s->remote_documents->status.connect([weak](TessarinEditorView* view, const std::string& text) {
            auto w = weak.lock();
            if (w && shows_view(w.get(), view)) show_status_message(w.get(), text);
        }));
    links->connections.push_back(s->git_marks_recomputed.connect([weak] {
        if (auto w = weak.lock()) schedule_git_refresh(w.get());
    }));
    g_object_set_data_full(G_OBJECT(window), WINDOW_LINKS_KEY, links,
                           [](gpointer data) { delete static_cast<WindowLinks*>(data); });
}

}  // namespace tessarin::ui
