#include "app/application.h"

#include <gtk/gtk.h>

#include <mutex>

#include "base/log.h"

extern "C" GResource* tessarin_get_resource(void);

namespace tessarin::app {

void register_resources() {
    static std::once_flag once;
    std::call_once(once, [] { g_resources_register(tessarin_get_resource()); });
}

int run_application(int argc, char** argv) {
    base::init_logging();
    register_resources();
    GtkApplication* app = gtk_application_new("com.brenmoralgroup.tessarin", G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer) {
                         GtkWidget* w = gtk_application_window_new(a);
                         gtk_window_set_title(GTK_WINDOW(w), "Tessarin");
                         gtk_window_present(GTK_WINDOW(w));
                     }),
                     nullptr);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}

}  // namespace tessarin::app
