/*
 * Ties C++ callables to a GTK widget's frame clock and appends an action's shortcut to a text. A
 * tick callable is moved to the heap and handed to GTK together with the function that frees it.
 * Drawn frames take two steps that share one DrawnFrames: an emission hook on the surface's
 * "render" sets a flag, and the clock's later "after-paint" reads and clears it before calling
 * out.
 */
#include "base/widget.h"

#include "base/signal.h"

#include <memory>
#include <utility>

namespace tessarin::base {

namespace {

using TickFn = std::function<bool(GtkWidget*)>;

// GTK calls this from C code, which an exception must not unwind through, so a throw is reported
// here and ends the callback as a false result does.
gboolean run_tick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
    try {
        return (*static_cast<TickFn*>(data))(widget) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    } catch (...) {
        report_callback_exception("tick callback");
        return G_SOURCE_REMOVE;
    }
}

void free_tick(gpointer data) {
    delete static_cast<TickFn*>(data);
}

// A toplevel's handler of the surface's "render" stops its emission, so a
// handler of ours would never run: an emission hook sees every render first.
struct DrawnFrames {
    GdkSurface* surface = nullptr;  // compared only, never dereferenced
    guint signal_id = 0;
    gulong hook_id = 0;
    bool drawn = false;
    std::function<void(GdkFrameClock*)> fn;

    // The hook holds a bare pointer to this object, so it has to go before the memory does; an id
    // of 0 means none was added.
    ~DrawnFrames() {
        if (hook_id) g_signal_remove_emission_hook(signal_id, hook_id);
    }
};

// An emission hook runs for every surface's "render", hence the comparison with the emitting
// instance in params[0]. Returning TRUE keeps the hook installed.
gboolean note_render(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
    auto* frames = static_cast<DrawnFrames*>(data);
    if (g_value_get_object(&params[0]) == frames->surface) frames->drawn = true;
    return TRUE;
}

}  // namespace

guint add_tick_callback(GtkWidget* widget, std::function<bool(GtkWidget*)> fn) {
    return gtk_widget_add_tick_callback(widget, &run_tick, new TickFn(std::move(fn)), &free_tick);
}

bool on_frame_drawn(GtkWidget* window, std::function<void(GdkFrameClock*)> fn) {
    GtkNative* native = gtk_widget_get_native(window);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    GdkFrameClock* clock = surface ? gdk_surface_get_frame_clock(surface) : nullptr;
    if (!clock) return false;
    auto frames = std::make_shared<DrawnFrames>();
    frames->surface = surface;
    frames->fn = std::move(fn);
    frames->signal_id = g_signal_lookup("render", GDK_TYPE_SURFACE);
    frames->hook_id = g_signal_add_emission_hook(frames->signal_id, 0, &note_render, frames.get(), nullptr);
    // The hook lives as long as this handler, which the clock frees.
    connect<void(GdkFrameClock*)>(clock, "after-paint", [frames](GdkFrameClock* c) {
        // Clearing the flag while reading it makes each drawn frame count once; a frame without a
        // render finds it false and stops here.
        if (!std::exchange(frames->drawn, false)) return;
        frames->fn(c);
    });
    return true;
}

std::string text_with_first_accelerator(GtkApplication* app, std::string_view text, std::string_view action) {
    std::string result(text);
    if (!app) return result;
    const std::string name(action);
    char** accels = gtk_application_get_accels_for_action(app, name.c_str());
    if (accels && accels[0]) {
        guint key = 0;
        GdkModifierType mods{};
        if (gtk_accelerator_parse(accels[0], &key, &mods)) {
            // With the text "Save" and the label "Ctrl+S" the result is "Save (Ctrl+S)". The label
            // is a fresh allocation, released once it has been copied.
            char* label =
                gtk_accelerator_get_label(key, static_cast<GdkModifierType>(mods & GDK_MODIFIER_MASK));
            result += std::string(" (") + label + ")";
            g_free(label);
        }
    }
    g_strfreev(accels);
    return result;
}

std::string text_with_first_accelerator(GtkWidget* widget, std::string_view text, std::string_view action) {
    GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
    GtkApplication* app =
        root && GTK_IS_WINDOW(root) ? gtk_window_get_application(GTK_WINDOW(root)) : nullptr;
    // Reached for a null widget, one outside any window, or a window without an application.
    if (!app) {
        GApplication* fallback = g_application_get_default();
        app = fallback && GTK_IS_APPLICATION(fallback) ? GTK_APPLICATION(fallback) : nullptr;
    }
    return text_with_first_accelerator(app, text, action);
}

}  // namespace tessarin::base
