/*
 * Routes key presses on the view and its text widget to the registered handlers. Each of the two
 * controllers calls one dispatch function, which asks its handlers in turn; a true result stops
 * the key there, so neither later handlers nor the widget's own typing get it. The text widget
 * must be recorded before install_view_keys runs, or no controller is added.
 */
#include "editor/view/view_keys.h"

#include <gtksourceview/gtksource.h>

#include <vector>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/cursors.h"
#include "editor/view/key_handlers.h"
#include "editor/view/text_menu.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// The text widget's controller, kept so it can be put first again.
struct TextKeys {
    base::Ref<GtkEventController> controller;
};
const base::ObjectSlot<TextKeys> TEXT_KEYS{"tessarin-text-keys"};

// Stops at the first handler that returns true, so the ones after it in the stage are not called.
bool any_takes(TessarinEditorView* view, KeyStage stage, guint keyval, GdkModifierType state) {
    for (ViewKeyHandler handler : view_key_handlers(view, stage))
        if (handler(view, keyval, state)) return true;
    return false;
}

using KeyHandler = ViewKeyHandler;

GtkEventController* key_controller(TessarinEditorView* view, KeyHandler handler) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak = base::WeakRef<TessarinEditorView>(view), handler](GtkEventControllerKey*, guint keyval, guint,
                                                                  GdkModifierType state) {
            // The lock keeps the view alive while the handler runs. Once the view is gone, the key
            // counts as not taken and travels on.
            auto v = weak.lock();
            return gboolean(v && handler(v.get(), keyval, state));
        });
    return keys;
}

}  // namespace

bool dispatch_view_key(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (any_takes(view, KeyStage::BeforeCarets, keyval, state)) return true;
    // Watchers run before the carets so that they also see keys the carets then take; their
    // results are ignored.
    for (ViewKeyHandler watcher : view_key_handlers(view, KeyStage::Watch))
        (void)watcher(view, keyval, state);
    return on_multi_caret_key_pressed(view, keyval, state) ||
           any_takes(view, KeyStage::AfterCarets, keyval, state);
}

bool dispatch_text_key(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    return any_takes(view, KeyStage::Text, keyval, state) || on_text_menu_key(view, keyval, state);
}

void install_view_keys(TessarinEditorView* view) {
    GtkSourceView* text = text_widget(view);
    if (!text) return;
    GtkEventController* text_keys = key_controller(view, dispatch_text_key);
    // The widget takes over the reference passed to gtk_widget_add_controller; this holder is what
    // put_text_keys_first later finds.
    TEXT_KEYS.get(view).controller = base::take_ref(text_keys);
    gtk_widget_add_controller(GTK_WIDGET(text), text_keys);
    gtk_widget_add_controller(GTK_WIDGET(view), key_controller(view, dispatch_view_key));
}

void put_text_keys_first(TessarinEditorView* view) {
    GtkSourceView* text = text_widget(view);
    const TextKeys* keys = TEXT_KEYS.find(view);
    if (!text || !keys || !keys->controller) return;
    GtkEventController* controller = keys->controller.get();
    // GTK can remove a controller only from the widget it is attached to.
    if (gtk_event_controller_get_widget(controller) != GTK_WIDGET(text)) return;
    // Removal drops the widget's reference, and the kept one carries the controller over. Adding
    // consumes a reference again, hence the g_object_ref.
    gtk_widget_remove_controller(GTK_WIDGET(text), controller);
    gtk_widget_add_controller(GTK_WIDGET(text), GTK_EVENT_CONTROLLER(g_object_ref(controller)));
}

}  // namespace tessarin::editor
