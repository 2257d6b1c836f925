#include "ui/window/focused_keys.h"

#include <algorithm>
#include <string_view>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/window/passing_keys.h"

namespace tessarin::ui {

namespace {

// The enabled action a detailed name ("win.paste", "win.encoding::utf-8")
// names in the window or the application, with its bare name; null when
// there is none, as for a window's command in a dialog.
GAction* enabled_action(MainWindow* window, GApplication* app, const char* detailed, std::string& bare) {
    char* name = nullptr;
    GVariant* target = nullptr;
    if (!g_action_parse_detailed_name(detailed, &name, &target, nullptr)) return nullptr;
    if (target) g_variant_unref(target);
    std::string full = base::take_string(name);
    const size_t dot = full.find('.');
    if (dot == std::string::npos) return nullptr;
    const std::string_view prefix = std::string_view(full).substr(0, dot);
    bare = full.substr(dot + 1);
    GActionMap* map = nullptr;
    if (prefix == "win")
        map = G_ACTION_MAP(window);
    else if (prefix == "app" && app)
        map = G_ACTION_MAP(app);
    GAction* action = map ? g_action_map_lookup_action(map, bare.c_str()) : nullptr;
    return action && g_action_get_enabled(action) ? action : nullptr;
}

// The focused widget first, then its containers up to the window. The walk
// stops at a document's view: its own keys are the document's.
bool focus_takes(GtkEventControllerKey* keys, GtkWidget* focus, GtkWidget* window) {
    for (GtkWidget* widget = focus; widget && widget != window && !editor::is_editor_view(widget);
         widget = gtk_widget_get_parent(widget))
        if (gtk_event_controller_key_forward(keys, widget)) return true;
    return false;
}

bool route_key(MainWindow* window, GtkEventControllerKey* keys) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    if (!focus || in_document_text(focus)) return false;
    return offer_key_to_focus(window, keys, focus);
}

}  // namespace

bool offer_key_to_focus(MainWindow* window, GtkEventControllerKey* keys, GtkWidget* focus) {
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys));
    if (!event) return false;
    const std::vector<std::string> commands = commands_for_key(window, event);
    // Not a command's key: it takes its usual way to the focused widget.
    if (commands.empty()) return false;
    // The command's accelerator runs it, as anywhere else.
    if (commands_pass_by(focus, GTK_WIDGET(window), commands)) return false;
    if (focus_takes(keys, focus, GTK_WIDGET(window))) return true;
    // Nothing there wanted it. A command on the document would act on text
    // the user is not typing in: the key goes no further.
    return std::any_of(commands.begin(), commands.end(), [&](const std::string& detailed) {
        std::string_view name(detailed);
        if (!name.starts_with("win.")) return false;
        name.remove_prefix(4);
        return acts_on_document(window, name.substr(0, name.find_first_of(":(")));
    });
}

bool in_document_text(GtkWidget* focus) {
    for (GtkWidget* widget = focus; widget; widget = gtk_widget_get_parent(widget)) {
        if (!editor::is_editor_view(widget)) continue;
        GtkWidget* text = GTK_WIDGET(editor::text_widget(reinterpret_cast<TessarinEditorView*>(widget)));
        return text && (focus == text || gtk_widget_is_ancestor(focus, text));
    }
    return false;
}

std::vector<std::string> commands_for_key(MainWindow* window, GdkEvent* event) {
    std::vector<std::string> exact, partial;
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    if (!app || !event) return exact;
    base::GStrvPtr described(gtk_application_list_action_descriptions(app));
    for (char** name = described.get(); name && *name; ++name) {
        std::string bare;
        if (!enabled_action(window, G_APPLICATION(app), *name, bare)) continue;
        base::GStrvPtr accels(gtk_application_get_accels_for_action(app, *name));
        for (char** accel = accels.get(); accel && *accel; ++accel) {
            base::Ref<GtkShortcutTrigger> trigger =
                base::adopt_ref(gtk_shortcut_trigger_parse_string(*accel));
            if (!trigger) continue;
            const GdkKeyMatch match = gtk_shortcut_trigger_trigger(trigger.get(), event, FALSE);
            if (match == GDK_KEY_MATCH_EXACT) {
                exact.emplace_back(*name);
                break;
            }
            if (match == GDK_KEY_MATCH_PARTIAL) partial.emplace_back(*name);
        }
    }
    return exact.empty() ? partial : exact;
}

void give_keys_to_focus(MainWindow* window) {
    GtkEventController* keys = gtk_event_controller_key_new();
    // The capture phase of the window itself, added after the toolkit's
    // accelerators: GTK runs the newest controller first.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak = base::WeakRef<MainWindow>(window)](GtkEventControllerKey* k, guint, guint,
                                                   GdkModifierType) -> gboolean {
            auto w = weak.lock();
            return w && route_key(w.get(), k);
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

}  // namespace tessarin::ui
