#include "ui/documents/editorconfig_lookup.h"

#include "base/gobject.h"
#include "ui/window/services.h"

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

namespace {

// The number of the view's lookup still under way (0: none); a later
// lookup (a reload) makes an earlier answer stale. The last number given
// stays under its own key, so numbers are never reused on a view.
constexpr const char* PENDING_KEY = "tessarin-editorconfig-pending";
constexpr const char* LAST_KEY = "tessarin-editorconfig-last";

}  // namespace

void editorconfig_for_async(GtkWidget* view, GtkWidget* widget, const std::filesystem::path& path,
                            std::function<void(text::EditorConfigProperties)> done) {
    const guint ticket = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), LAST_KEY)) + 1;
    g_object_set_data(G_OBJECT(view), LAST_KEY, GUINT_TO_POINTER(ticket));
    g_object_set_data(G_OBJECT(view), PENDING_KEY, GUINT_TO_POINTER(ticket));
    editorconfig_lookups(widget)->resolve_async(
        path, [weak = base::WeakRef<GtkWidget>(view), ticket,
               done = std::move(done)](text::EditorConfigProperties properties) {
            auto v = weak.lock();
            if (!v || GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(v.get()), PENDING_KEY)) != ticket) return;
            g_object_set_data(G_OBJECT(v.get()), PENDING_KEY, nullptr);
            done(std::move(properties));
        });
}

bool editorconfig_pending(GtkWidget* view) {
    return g_object_get_data(G_OBJECT(view), PENDING_KEY) != nullptr;
}

}  // namespace tessarin::ui
