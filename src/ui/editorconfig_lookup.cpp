#include "ui/editorconfig_lookup.h"

#include <gio/gio.h>

namespace tessarin::ui {

namespace {

using Held = std::shared_ptr<text::EditorConfigLookups>;

GQuark lookups_quark() {
    return g_quark_from_static_string("tessarin-editorconfig-lookups");
}

}  // namespace

std::shared_ptr<text::EditorConfigLookups> editorconfig_lookups() {
    GApplication* app = g_application_get_default();
    if (!app) return std::make_shared<text::EditorConfigLookups>();
    auto* held = static_cast<Held*>(g_object_get_qdata(G_OBJECT(app), lookups_quark()));
    if (!held) {
        held = new Held(std::make_shared<text::EditorConfigLookups>());
        g_object_set_qdata_full(G_OBJECT(app), lookups_quark(), held,
                                [](gpointer data) { delete static_cast<Held*>(data); });
    }
    return *held;
}

text::EditorConfigProperties editorconfig_for(const std::filesystem::path& path) {
    return editorconfig_lookups()->resolve(path);
}

}  // namespace tessarin::ui
