#include "base/text_tag_reads.h"

#include <gobject/gvaluecollector.h>
#include <gtk/gtk.h>

#include <cstdarg>

namespace tessarin::base {

const char* readable_property(GObject* object, const char* name) {
    if (!GTK_IS_TEXT_TAG(object) || g_strcmp0(name, "foreground") != 0) return name;
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
    if (spec && (spec->flags & G_PARAM_READABLE)) return name;
    return "foreground-rgba";
}

}  // namespace tessarin::base

// Defined here, this is the g_object_get that every call in the process
// reaches, GTK's included: the program's own symbol comes before the shared
// library's. Objects other than text tags go straight to GLib; a text tag's
// properties are read one at a time, as GLib would read them, so that any
// of them can be read through its stand-in.
extern "C" void g_object_get(gpointer object, const gchar* first_property_name, ...) {
    va_list args;
    va_start(args, first_property_name);
    if (!GTK_IS_TEXT_TAG(object)) {
        g_object_get_valist(G_OBJECT(object), first_property_name, args);
        va_end(args);
        return;
    }
    GObject* tag = G_OBJECT(object);
    g_object_ref(tag);
    for (const gchar* name = first_property_name; name; name = va_arg(args, const gchar*)) {
        const char* read = tessarin::base::readable_property(tag, name);
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(tag), read);
        if (!spec || !(spec->flags & G_PARAM_READABLE)) {
            // GLib says what is wrong with the read and stops there, as it
            // would have.
            g_object_get_valist(tag, name, args);
            break;
        }
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(spec));
        g_object_get_property(tag, read, &value);
        gchar* error = nullptr;
        G_VALUE_LCOPY(&value, args, 0, &error);
        g_value_unset(&value);
        if (error) {
            g_critical("g_object_get: %s", error);
            g_free(error);
            break;
        }
    }
    g_object_unref(tag);
    va_end(args);
}
