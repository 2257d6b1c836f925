#pragma once
// The program's entry and its application object, `TessarinApp`: one per
// process, the single instance of the program in the user's session. It owns
// the application actions (quit, about, new-window, preferences), the
// start-up, activate, open and shut-down steps, and the services that serve
// every window (ui/window/services.h, made with the object and ending with it);
// everything a user sees lives in main windows.

#include <gtk/gtk.h>

G_BEGIN_DECLS
#define TESSARIN_TYPE_APP (tessarin_app_get_type())
G_DECLARE_FINAL_TYPE(TessarinApp, tessarin_app, TESSARIN, APP, GtkApplication)
G_END_DECLS

namespace tessarin::app {

// Also the window icon name and the About dialog's logo.
inline constexpr const char* APP_ID = "com.brenmoralgroup.tessarin";
inline constexpr const char* RESOURCE_BASE_PATH = "/com/brenmoralgroup/tessarin";

// Sets up logging and resources, creates the application object and runs it.
int run_application(int argc, char** argv);

// Registers the compiled-in resource bundle once per process.
void register_resources();

// A new application object. The program uses the defaults; tests pass a
// unique id or G_APPLICATION_NON_UNIQUE.
TessarinApp* new_app(const char* application_id = APP_ID,
                     GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN);

}  // namespace tessarin::app
