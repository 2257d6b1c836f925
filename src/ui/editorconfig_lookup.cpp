/*
 * Finds the EditorConfig lookups through the widget's services, then through the default
 * application's, and makes a fresh private set when neither is there.
 */
#include "ui/editorconfig_lookup.h"

#include "ui/services.h"

namespace tessarin::ui {

std::shared_ptr<text::EditorConfigLookups> editorconfig_lookups(GtkWidget* widget) {
    Services* s = services_of(widget);
    if (!s) s = services(g_application_get_default());
    if (!s) return std::make_shared<text::EditorConfigLookups>();
    return s->editorconfig;
}

text::EditorConfigProperties editorconfig_for(GtkWidget* widget, const std::filesystem::path& path) {
    return editorconfig_lookups(widget)->resolve(path);
}

}  // namespace tessarin::ui
