#pragma once
// The feature registry: every feature module gives one Feature, the
// application lists them once (app/features.cpp), starts them with itself
// and stops them with itself, and each new main window attaches every
// registered feature through its shell, in registration order, and then
// each new view and its document.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;
typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {
class Document;
}

namespace tessarin::ui {

class WindowShell;

struct Feature {
    std::string name;
    // Once per window: its actions, menu section, pages and listeners.
    std::function<void(WindowShell&)> attach;
    // For each view the window gets, after `attach`.
    std::function<void(WindowShell&, TessarinEditorView*)> attach_view;
    // For the document of each such view, after attach_view.
    std::function<void(WindowShell&, editor::Document&)> attach_document;

    // Once per application, with the settings read at its start-up, before
    // any window: a service of the application follows them, keys are
    // reserved.
    std::function<void(GApplication*, const config::Settings&)> start{};
    // At the application's shut-down, in the reverse order of registration,
    // after every window and before the application stops what processes
    // are left: a service ends its own children its own way first.
    std::function<void(GApplication*)> stop{};
};

// Adds a feature to the application's registry; windows built afterwards
// attach it.
void register_feature(GApplication* app, Feature feature);
// The application's features, in registration order.
const std::vector<Feature>& registered_features(GApplication* app);

// Starts every registered feature of the application, in registration
// order; the application's start-up calls it once.
void start_features(GApplication* app, const config::Settings& settings);
// Stops every registered feature of the application, in the reverse order;
// the application's shut-down calls it once.
void stop_features(GApplication* app);

// Attaches every registered feature of the window's application to the
// shell, and makes each later view of the window known to them. The window
// constructor calls it once.
void attach_features(WindowShell& shell);

// Calls `call` with the shell's window and the document's view each time
// the document's whole text is in (a load, piecewise or not, finished);
// the listener ends with the view.
void on_document_loaded(WindowShell& shell, editor::Document& document,
                        std::function<void(TessarinMainWindow*, TessarinEditorView*)> call);

}  // namespace tessarin::ui
