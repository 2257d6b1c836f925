/*
 * Keeps a list of features on the application and calls their hooks as the application starts and
 * stops and as windows, views and documents appear. Each stored callback sits on the object whose
 * life it follows: the registry on the application, the view hook on the window, the load
 * listeners on the view. An empty hook is skipped, so a feature fills in just those it needs.
 */
#include "ui/window/features.h"

#include <memory>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

using Registry = std::vector<Feature>;
const base::ObjectSlot<std::vector<base::Connection>> LOAD_LISTENERS{"tessarin-feature-load-listeners"};
const base::ObjectSlot<Registry> REGISTRY{"tessarin-feature-registry"};
// Held by the window, so the per-view calls end with it.
const base::ObjectSlot<base::Connection> VIEW_CALLS{"tessarin-feature-view-calls"};

// Goes feature by feature: the first gets both of its calls before the second gets any. The
// document is looked up after attach_view has run, and a view without one gets no attach_document.
void attach_view_to_all(const Registry& features, WindowShell& shell, TessarinEditorView* view) {
    for (const Feature& feature : features) {
        if (feature.attach_view) feature.attach_view(shell, view);
        if (!feature.attach_document) continue;
        if (editor::Document* document = editor::document_of(view)) feature.attach_document(shell, *document);
    }
}

}  // namespace

void register_feature(GApplication* app, Feature feature) {
    if (!app) return;
    REGISTRY.get(app).push_back(std::move(feature));
}

// The reference points into the live list, so a start or stop hook must not register a feature:
// push_back could move the elements under the loop that called it.
const std::vector<Feature>& registered_features(GApplication* app) {
    static const Registry none;
    Registry* registry = app ? REGISTRY.find(app) : nullptr;
    return registry ? *registry : none;
}

void start_features(GApplication* app, const config::Settings& settings) {
    for (const Feature& feature : registered_features(app))
        if (feature.start) feature.start(app, settings);
}

void stop_features(GApplication* app) {
    const Registry& features = registered_features(app);
    for (auto feature = features.rbegin(); feature != features.rend(); ++feature)
        if (feature->stop) feature->stop(app);
}

void attach_features(WindowShell& shell) {
    GtkApplication* app = gtk_window_get_application(shell.gtk_window());
    // A copy: a feature registered later joins only windows built later.
    auto features = std::make_shared<const Registry>(registered_features(G_APPLICATION(app)));
    for (const Feature& feature : *features)
        if (feature.attach) feature.attach(shell);
    // Views the shell already has are handled here, later ones by the signal below; either way
    // every attach hook has run first.
    for (auto& view : shell.views()) attach_view_to_all(*features, shell, view.get());
    VIEW_CALLS.get(shell.gtk_window()) = shell.view_added.connect(
        [features, &shell](TessarinEditorView* view) { attach_view_to_all(*features, shell, view); });
}

void on_document_loaded(WindowShell& shell, editor::Document& document,
                        std::function<void(TessarinMainWindow*, TessarinEditorView*)> call) {
    auto view = document.view();
    if (!view) return;
    base::WeakRef<TessarinMainWindow> weak(shell.main_window());
    base::WeakRef<TessarinEditorView> weak_view(view.get());
    // The view stores this listener, so the listener holds the view weakly; a strong reference
    // would keep the view alive through its own slot.
    LOAD_LISTENERS.get(view.get())
        .push_back(document.loaded.connect([weak, weak_view, call = std::move(call)] {
            auto w = weak.lock();
            auto v = weak_view.lock();
            if (w && v) call(w.get(), v.get());
        }));
}

}  // namespace tessarin::ui
