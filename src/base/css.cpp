#include "base/css.h"

namespace tessarin::base {

void install_display_css(GdkDisplay* display, const char* key, const char* css, int priority) {
    if (!display || g_object_get_data(G_OBJECT(display), key)) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider), priority);
    // The display holds the provider's only reference from here on.
    g_object_set_data_full(G_OBJECT(display), key, provider, g_object_unref);
}

}  // namespace tessarin::base
