#pragma once
// The program's entry and its application object, `TessarinApp`: one per
// process, the single instance of the program in the user's session. It owns
// the application actions (quit, about, new-window, preferences) and the
// start-up, activate, open and shut-down steps; everything a user sees lives
// in main windows.

#include <gtk/gtk.h>

#include <set>
#include <string>

G_BEGIN_DECLS
#define TESSARIN_TYPE_APP (tessarin_app_get_type())
G_DECLARE_FINAL_TYPE(TessarinApp, tessarin_app, TESSARIN, APP, GtkApplication)
G_END_DECLS

namespace tessarin::app {

// Also the window icon name and the About dialog's logo.
inline constexpr const char* APP_ID = "com.brenmoralgroup.tessarin";
inline constexpr const char* RESOURCE_BASE_PATH = "/com/brenmoralgroup/tessarin";

// The application's own state (main thread only).
struct AppFields {
    // Detailed action names that apply_shortcuts last gave accelerators to.
    std::set<std::string> shortcut_actions;
    // The application's copy of the `vim_mode` setting; apply_shortcuts
    // withholds the Control accelerators vim mode needs while it is on.
    bool vim_mode = false;
    // Set by the first open_new_window of the process, so the automatic
    // update check is considered once.
    bool update_check_scheduled = false;
    // Set once the first window's first frame is being waited for, so only
    // the start-up is timed.
    bool first_frame_timed = false;
};

// Sets up logging and resources, creates the application object and runs it.
int run_application(int argc, char** argv);

// Registers the compiled-in resource bundle once per process.
void register_resources();

// A new application object. The program uses the defaults; tests pass a
// unique id or G_APPLICATION_NON_UNIQUE.
TessarinApp* new_app(const char* application_id = APP_ID,
                     GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN);

// The fields of a TessarinApp; null for any other application.
AppFields* app_fields(GApplication* app);

}  // namespace tessarin::app
