#include "app/application.h"

#include <memory>

#include <mutex>

#include "app/about.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "ui/opening.h"
#include "ui/remote.h"
#include "lsp/manager.h"
#include "ui/main_window.h"

extern "C" GResource* tessarin_get_resource(void);

struct _TessarinApp {
    GtkApplication parent_instance;
    tessarin::app::AppFields* fields;
};

G_DEFINE_FINAL_TYPE(TessarinApp, tessarin_app, GTK_TYPE_APPLICATION)

namespace tessarin::app {
namespace {

auto& log() {
    static auto& l = base::logger("tessarin::app::application");
    return l;
}

void add_app_action(TessarinApp* app, const char* name, void (*handler)(GtkApplication*)) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    // The action lives inside the application, so it holds it only weakly.
    base::WeakRef<GtkApplication> weak(GTK_APPLICATION(app));
    base::connect<void(GSimpleAction*, GVariant*)>(action, "activate",
                                                   [weak, handler](GSimpleAction*, GVariant*) {
                                                       if (auto strong = weak.lock()) handler(strong.get());
                                                   });
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
}

// constructed: the application actions in their order, then the accelerators.
void install_app_actions(GObject* object) {
    G_OBJECT_CLASS(tessarin_app_parent_class)->constructed(object);
    auto* app = TESSARIN_APP(object);
    add_app_action(app, "quit", ui::close_all_windows);
    add_app_action(app, "about", show_about_dialog);
    add_app_action(app, "new-window", [](GtkApplication* a) {
        if (auto* window = ui::open_new_window(a)) g_object_unref(window);
    });
    add_app_action(app, "preferences", ui::show_preferences);
    ui::apply_shortcuts(GTK_APPLICATION(app));
}

// Start-up time is measured to the first drawn frame of the first window, with
// its files in it; the benchmarks read this line (at info level).
void log_first_frame(GApplication* application, GtkWindow* window) {
    AppFields* fields = app_fields(application);
    if (!fields || fields->first_frame_timed) return;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    if (!clock) return;
    fields->first_frame_timed = true;
    auto handler = std::make_shared<gulong>(0);
    *handler = base::connect<void(GdkFrameClock*)>(clock, "after-paint", [handler](GdkFrameClock* c) {
        log().info("First frame drawn");
        g_signal_handler_disconnect(c, *handler);
    });
}

void app_startup(GApplication* application) {
    G_APPLICATION_CLASS(tessarin_app_parent_class)->startup(application);
    gtk_window_set_default_icon_name(APP_ID);
    config::Settings settings = config::load_settings();
    lsp::lsp_manager().set_enabled(settings.language_servers);
    TESSARIN_APP(application)->fields->vim_mode = settings.vim_mode;
    ui::apply_shortcuts(GTK_APPLICATION(application));
}

void app_activate(GApplication* application) {
    G_APPLICATION_CLASS(tessarin_app_parent_class)->activate(application);
    if (GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(application))) {
        gtk_window_present(active);
        return;
    }
    if (auto* window = ui::open_new_window(GTK_APPLICATION(application))) {
        log_first_frame(application, GTK_WINDOW(window));
        g_object_unref(window);
    }
}

void app_open(GApplication* application, GFile** files, gint count, const gchar*) {
    GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(application));
    base::Ref<ui::MainWindow> window;
    if (!active) {
        window = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(application)));
    } else if (!ui::is_main_window(active)) {
        // Only main windows join the application, so this should not happen.
        log().debug("Open request dropped: the active window is not a main window");
        return;
    } else {
        window = base::take_ref(TESSARIN_MAIN_WINDOW(active));
    }
    if (!window) return;
    for (gint i = 0; i < count; ++i) {
        if (char* path = g_file_get_path(files[i])) {
            std::filesystem::path local(path);
            g_free(path);
            ui::open_path(window.get(), local);
        } else {
            ui::open_location(window.get(), base::take_string(g_file_get_uri(files[i])));
        }
    }
    gtk_window_present(GTK_WINDOW(window.get()));
    log_first_frame(application, GTK_WINDOW(window.get()));
}

void app_shutdown(GApplication* application) {
    lsp::lsp_manager().shutdown_all();
    G_APPLICATION_CLASS(tessarin_app_parent_class)->shutdown(application);
}

}  // namespace
}  // namespace tessarin::app

static void tessarin_app_init(TessarinApp* self) {
    self->fields = new tessarin::app::AppFields();
}

static void tessarin_app_finalize(GObject* object) {
    delete TESSARIN_APP(object)->fields;
    G_OBJECT_CLASS(tessarin_app_parent_class)->finalize(object);
}

static void tessarin_app_class_init(TessarinAppClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->finalize = tessarin_app_finalize;
    object_class->constructed = tessarin::app::install_app_actions;
    GApplicationClass* app_class = G_APPLICATION_CLASS(klass);
    app_class->startup = tessarin::app::app_startup;
    app_class->activate = tessarin::app::app_activate;
    app_class->open = tessarin::app::app_open;
    app_class->shutdown = tessarin::app::app_shutdown;
}

namespace tessarin::app {

void register_resources() {
    static std::once_flag once;
    std::call_once(once, [] { g_resources_register(tessarin_get_resource()); });
}

TessarinApp* new_app(const char* application_id, GApplicationFlags flags) {
    return TESSARIN_APP(g_object_new(TESSARIN_TYPE_APP, "application-id", application_id, "flags", flags,
                                     "resource-base-path", RESOURCE_BASE_PATH, nullptr));
}

AppFields* app_fields(GApplication* app) {
    if (!app || !TESSARIN_IS_APP(app)) return nullptr;
    return TESSARIN_APP(app)->fields;
}

int run_application(int argc, char** argv) {
    base::init_logging();
    register_resources();
    TessarinApp* app = new_app();
    // Arguments go to GApplication as the bytes they are: GIO turns each into
    // a file, so a file name that is not UTF-8 still names its file.
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}

}  // namespace tessarin::app
