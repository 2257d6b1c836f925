#include "app/application.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/features.h"
#include "app/renderer.h"
#include "base/executor.h"
#include "base/end_requests.h"
#include "base/log.h"
#include "base/process.h"
#include "base/signal.h"
#include "base/widget.h"
#include "config/passed_over.h"
#include "config/settings.h"
#include "text/paths.h"
#include "ui/window/main_window.h"
#include "ui/window/openers.h"
#include "ui/documents/session_restore.h"
#include "ui/preferences/preferences.h"
#include "ui/window/features.h"
#include "ui/window/services.h"
#include "ui/window/window_builder.h"

extern "C" GResource* tessarin_get_resource(void);

struct _TessarinApp {
    GtkApplication parent_instance;
    // Whether the drawn frames of the first window are being logged.
    bool frames_logged;
    // Between start-up and shutdown: a request to end quits as Quit does,
    // without questions, so the children end with the editor.
    tessarin::base::EndRequestWatch* end_requests;
};

G_DEFINE_FINAL_TYPE(TessarinApp, tessarin_app, GTK_TYPE_APPLICATION)

namespace tessarin::app {
namespace {

TESSARIN_LOGGER(log, "tessarin::app::application");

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

// Every file argument, collected by GOption into a G_OPTION_REMAINING entry:
// that is what makes GOption drop the first "--" (the end of the options)
// and keep any later one as a file name. Left to GApplication, the "--"
// itself would be opened as a file.
constexpr GOptionEntry FILE_ARGUMENTS[] = {
    {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, nullptr, nullptr, "[FILE…]"},
    {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
};

// constructed: the application actions in their order, then the accelerators
// and the file arguments.
void install_app_actions(GObject* object) {
    G_OBJECT_CLASS(tessarin_app_parent_class)->constructed(object);
    // A start says again what the configuration files hold that is passed
    // over: forgotten before the first file is read here, so it is said once.
    config::forget_passed_over();
    auto* app = TESSARIN_APP(object);
    add_app_action(app, "quit", ui::close_all_windows);
    add_app_action(app, "about", show_about_dialog);
    add_app_action(app, "new-window", [](GtkApplication* a) {
        if (auto* window = ui::open_new_window(a)) g_object_unref(window);
    });
    add_app_action(app, "preferences", ui::show_preferences);
    ui::apply_shortcuts(GTK_APPLICATION(app));
    g_application_add_main_option_entries(G_APPLICATION(app), FILE_ARGUMENTS);
}

// Start-up time is measured to the first drawn frame of the first window, with
// its files in it, and redrawing after that is counted frame by frame: the
// benchmarks read these lines (at info and debug level).
void log_drawn_frames(TessarinApp* app, GtkWindow* window) {
    if (app->frames_logged) return;
    app->frames_logged =
        base::on_frame_drawn(GTK_WIDGET(window), [drawn = uint64_t(0)](GdkFrameClock*) mutable {
            if (++drawn == 1) log().info("First frame drawn");
            log().debug("Frame {} drawn", drawn);
        });
}

void app_startup(GApplication* application) {
    G_APPLICATION_CLASS(tessarin_app_parent_class)->startup(application);
    // Unsaved changes are in their drafts already, and the next start offers
    // them back; asking here would keep a session that is being ended alive.
    TESSARIN_APP(application)->end_requests = new base::EndRequestWatch([application](int number) {
        log().info("Ending on signal {}", number);
        g_application_quit(application);
    });
    gtk_window_set_default_icon_name(APP_ID);
    ui::start_features(application, config::load_settings());
    ui::apply_shortcuts(GTK_APPLICATION(application));
}

void app_activate(GApplication* application) {
    G_APPLICATION_CLASS(tessarin_app_parent_class)->activate(application);
    if (GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(application))) {
        gtk_window_present(active);
        return;
    }
    if (auto* window = ui::open_new_window(GTK_APPLICATION(application))) {
        log_drawn_frames(TESSARIN_APP(application), GTK_WINDOW(window));
        g_object_unref(window);
    }
}

void app_open(GApplication* application, GFile** files, gint count, const gchar*) {
    GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(application));
    base::Ref<ui::MainWindow> window;
    const bool new_window = !active;
    if (new_window) {
        window = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(application), true));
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
            ui::open_uri(window.get(), base::take_string(g_file_get_uri(files[i])));
        }
    }
    if (new_window) ui::leave_a_document(window.get());
    gtk_window_present(GTK_WINDOW(window.get()));
    log_drawn_frames(TESSARIN_APP(application), GTK_WINDOW(window.get()));
}

// With files given: registers (becoming the running instance or handing the
// files to it) and opens them, in order. Without, the start goes on to
// activation.
gint app_handle_local_options(GApplication* application, GVariantDict* options) {
    if (!(g_application_get_flags(application) & G_APPLICATION_HANDLES_OPEN)) return -1;
    gchar** names = nullptr;
    if (!g_variant_dict_lookup(options, G_OPTION_REMAINING, "^aay", &names)) return -1;
    base::GStrvPtr owned(names);
    if (!names || !names[0]) return -1;
    std::vector<base::Ref<GFile>> files;
    for (gchar** name = names; *name; ++name)
        files.push_back(base::adopt_ref(g_file_new_for_commandline_arg(*name)));
    base::GErrorHolder error;
    if (!g_application_register(application, nullptr, error.out())) {
        g_printerr("Failed to register: %s\n", error.message());
        return 1;
    }
    std::vector<GFile*> raw;
    for (auto& file : files) raw.push_back(file.get());
    g_application_open(application, raw.data(), static_cast<gint>(raw.size()), "");
    return 0;
}

void app_shutdown(GApplication* application) {
    // First the features, each ending what it started its own way (a
    // service asks its servers to exit); then nothing the editor started
    // outlives it.
    delete TESSARIN_APP(application)->end_requests;
    TESSARIN_APP(application)->end_requests = nullptr;
    ui::stop_features(application);
    ui::services(application)->process_groups.stop_all(std::chrono::milliseconds(500));
    base::stop_all_children(std::chrono::milliseconds(500));
    G_APPLICATION_CLASS(tessarin_app_parent_class)->shutdown(application);
}

}  // namespace
}  // namespace tessarin::app

static void tessarin_app_init(TessarinApp* self) {
    self->frames_logged = false;
    self->end_requests = nullptr;
    // Fresh services for every application object; the object's data holds
    // them, so they are destroyed when it is finalized.
    tessarin::ui::attach_services(G_APPLICATION(self), std::make_unique<tessarin::ui::Services>());
    tessarin::app::register_features(G_APPLICATION(self));
}

static void tessarin_app_class_init(TessarinAppClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->constructed = tessarin::app::install_app_actions;
    GApplicationClass* app_class = G_APPLICATION_CLASS(klass);
    app_class->startup = tessarin::app::app_startup;
    app_class->activate = tessarin::app::app_activate;
    app_class->open = tessarin::app::app_open;
    app_class->handle_local_options = tessarin::app::app_handle_local_options;
    app_class->shutdown = tessarin::app::app_shutdown;
}

namespace tessarin::app {

void register_resources() {
    // The bundle is process-wide: once registered, its folder is found.
    const std::string folder = std::string(RESOURCE_BASE_PATH) + "/";
    if (char** children =
            g_resources_enumerate_children(folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
        g_strfreev(children);
        return;
    }
    g_resources_register(tessarin_get_resource());
}

// GIO's default file system, made on a worker while GTK starts. GTK's own
// start-up asks for it (its theme is a resource location), and making it
// connects to the session bus and to the session's file system daemon,
// starting the daemon when it is not yet running: a wait that the main
// thread would otherwise spend before the first window is built. The
// default is made once per process, so whoever asks first makes it and
// the other waits only for the rest.
void make_file_system_early() {
    base::submit_job(base::Pool::Long, [] { g_vfs_get_default(); });
}

TessarinApp* new_app(const char* application_id, GApplicationFlags flags) {
    return TESSARIN_APP(g_object_new(TESSARIN_TYPE_APP, "application-id", application_id, "flags", flags,
                                     "resource-base-path", RESOURCE_BASE_PATH, nullptr));
}

int run_application(int argc, char** argv) {
    // Settings, the session and the drafts of unsaved changes live in the
    // configuration folder; without a home there is nowhere to keep them but
    // wherever the program was started, so it does not start.
    if (auto config = text::config_dir(); !config) {
        std::fprintf(stderr, "tessarin: cannot start: %s. Set HOME to the home folder.\n",
                     config.error().message.c_str());
        return 1;
    }
    base::init_logging();
    // The HTTPS client sets itself up once, before any thread could use it.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    register_resources();
    // The renderer is chosen before GApplication starts GTK, while no other
    // thread reads the environment; GTK's own start-up then finds the
    // display open. Without a display GApplication reports it as before.
    const bool chosen = leave_gl_alone_on_software_x_server();
    if (gtk_init_check() && !chosen) choose_renderer();
    // The worker reads the environment, which GTK's start and the renderer's
    // choice change, so it starts after both.
    make_file_system_early();
    TessarinApp* app = new_app();
    // Arguments go to GApplication as the bytes they are: GIO turns each into
    // a file, so a file name that is not UTF-8 still names its file.
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}

}  // namespace tessarin::app
