/*
 * Gives a window its submenu of recent projects and refills it on request. Attaching creates an
 * empty GMenu, stores it in a slot on the window, fills it and then hooks it into the window's
 * menus. A later rebuild finds that same GMenu through the slot and changes it in place, so the
 * hooked-in submenu stays the same object. Labels are worked out afresh at each rebuild from the
 * files on disk.
 */
#include "ui/projects/recent_projects_menu.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <vector>

#include "base/excerpt.h"
#include "base/text.h"
#include "config/project.h"
#include "config/projects/recent_projects.h"
#include "text/paths.h"
#include "base/gobject.h"
#include "ui/window/menus.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

namespace fs = std::filesystem;

// The folder holding the project, "~/…" when it lies inside `home`.
std::string place_of(const fs::path& project, const std::optional<fs::path>& home) {
    const fs::path folder = project.has_parent_path() ? project.parent_path() : project;
    if (home && text::lies_within(folder, *home)) {
        const std::vector<std::string> inner = text::path_components(folder);
        // The components that `home` accounts for are skipped and the rest joined again: with home
        // "/home/user" and folder "/home/user/work/app" the result is "~/work/app".
        const std::size_t skip = text::path_components(*home).size();
        std::string rest;
        for (std::size_t i = skip; i < inner.size(); ++i) {
            if (!rest.empty()) rest += '/';
            rest += inner[i];
        }
        return base::make_valid_utf8("~/" + rest);
    }
    return base::make_valid_utf8(folder.native());
}

// The window's submenu, kept so that it can be refilled.
const base::ObjectSlot<base::Ref<GMenu>> RECENT_PROJECTS_MENU{"tessarin-recent-projects-menu"};

void attach_recent_projects_menu(WindowShell& shell) {
    TessarinMainWindow* window = shell.main_window();
    auto recent = base::adopt_ref(g_menu_new());
    // The slot must be set before the rebuild, which finds the menu through it and would otherwise
    // return without filling anything.
    RECENT_PROJECTS_MENU.get(window) = recent;
    rebuild_recent_projects_menu(window);
    auto items = base::adopt_ref(g_menu_new());
    g_menu_append_submenu(items.get(), "Open Recent Project", G_MENU_MODEL(recent.get()));
    add_menu_items(window, "Project.recent-projects", G_MENU_MODEL(items.get()));
}

}  // namespace

GMenu* recent_projects_menu(TessarinMainWindow* window) {
    const base::Ref<GMenu>* menu = window ? RECENT_PROJECTS_MENU.find(window) : nullptr;
    return menu ? menu->get() : nullptr;
}

std::optional<std::string> recent_project_label(const fs::path& project,
                                                const std::optional<fs::path>& home) {
    struct stat st {};
    if (::stat(project.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto read = config::read_project_file(project);
    const std::string name = read ? read->name : config::project_file_stem(project);
    return fmt::format("{} \u2014 {}", base::excerpt(name), place_of(project, home));
}

void rebuild_recent_projects_menu(TessarinMainWindow* window) {
    GMenu* menu = recent_projects_menu(window);
    if (!menu) return;
    // Clearing first also removes a placeholder left by an earlier rebuild, so repeated calls do
    // not pile up items.
    g_menu_remove_all(menu);
    const std::optional<fs::path> home = text::home_dir();
    for (const fs::path& project : config::load_recent_projects()) {
        auto label = recent_project_label(project, home);
        if (!label) continue;
        // A GVariant string must be valid UTF-8, which a file name on disk need not be.
        const std::string target = base::make_valid_utf8(project.native());
        GMenuItem* item = g_menu_item_new(label->c_str(), nullptr);
        g_menu_item_set_action_and_target_value(item, "win.open-recent-project",
                                                g_variant_new_string(target.c_str()));
        g_menu_append_item(menu, item);
        // The menu copies the item's attributes when it is appended, so the local reference is
        // dropped here.
        g_object_unref(item);
    }
    // No window has this action, so the item shows greyed out.
    if (g_menu_model_get_n_items(G_MENU_MODEL(menu)) == 0)
        g_menu_append(menu, "No Recent Projects", "win.no-recent-projects");
}

Feature recent_projects_menu_feature() {
    return Feature{"recent-projects-menu", attach_recent_projects_menu, nullptr, nullptr};
}

}  // namespace tessarin::ui
