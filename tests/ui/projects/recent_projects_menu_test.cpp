#include "ui/projects/recent_projects_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/projects/recent_projects.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class RecentProjectLabelTest : public test::HomeTest {
protected:
    // A project file at `path` with `content`.
    fs::path make(const fs::path& path, std::string_view content = "") {
        test::write_file(path, content);
        return path;
    }
    fs::path home() const { return home_.home(); }
};

}  // namespace

TEST_F(RecentProjectLabelTest, NameThenPlaceWithTheHomeFolderShortened) {
    const fs::path work = home_.work();
    struct Case {
        fs::path project;
        std::optional<fs::path> home;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {make(home() / "web" / "web.tessarin-project", "name = \"Shop\"\n"), home(), "Shop \u2014 ~/web"},
        {make(home() / "a" / "b" / "x.tessarin-project"), home(), "x \u2014 ~/a/b"},
        {make(home() / "top.tessarin-project"), home(), "top \u2014 ~/"},
        {make(home() / "web2" / "w.tessarin-project"), std::nullopt,
         "w \u2014 " + (home() / "web2").string()},
        {make(work / "srv" / "x" / "p.tessarin-project", "name = \" \"\n"), home(),
         "p \u2014 " + (work / "srv" / "x").string()},
        // Not a project, yet listed under its file stem.
        {make(work / "bad.tessarin-project", "exclude = \"x\"\n"), home(), "bad \u2014 " + work.string()},
        {work / "missing.tessarin-project", home(), std::nullopt},
        {work / "srv", home(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::recent_project_label(c.project, c.home), c.label) << c.project;

    // A link to a project file is followed.
    fs::create_symlink(home() / "web" / "web.tessarin-project", work / "link.tessarin-project");
    EXPECT_EQ(ui::recent_project_label(work / "link.tessarin-project", home()),
              "Shop \u2014 " + work.string());
}

namespace {

struct MenuItem {
    std::string label;
    std::string action;
    std::string target;
    bool operator==(const MenuItem&) const = default;
};

std::vector<MenuItem> items_of(GMenuModel* model) {
    std::vector<MenuItem> items;
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        MenuItem item;
        char* text = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text)) item.label = text;
        g_free(text);
        text = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &text))
            item.action = text;
        g_free(text);
        text = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_TARGET, "s", &text))
            item.target = text;
        g_free(text);
        items.push_back(item);
    }
    return items;
}

// The submenu labelled `label` among the items of `model` and its sections.
GMenuModel* submenu_labelled(GMenuModel* model, const std::string& label) {
    for (int i = 0, n = g_menu_model_get_n_items(model); i < n; ++i) {
        char* text = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text);
        const bool named = text && label == text;
        g_free(text);
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            g_object_unref(submenu);
            if (named) return submenu;
        }
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            g_object_unref(section);
            if (GMenuModel* found = submenu_labelled(section, label)) return found;
        }
    }
    return nullptr;
}

class RecentProjectsMenuTest : public test::AppTest {};

}  // namespace

TEST_F(RecentProjectsMenuTest, ListsExistingProjectsAndDropsDeletedOnes) {
    const fs::path shop = home_.home() / "web" / "web.tessarin-project";
    const fs::path tools = home_.home() / "tools" / "tools.tessarin-project";
    test::write_file(shop, "name = \"Shop\"\n");
    test::write_file(tools, "");
    ASSERT_TRUE(config::save_recent_projects({shop, home_.home() / "gone.tessarin-project", tools}));

    // The window fills its menu as it builds it.
    auto window = open();
    GMenuModel* menu = G_MENU_MODEL(ui::recent_projects_menu(window.get()));
    ASSERT_TRUE(menu);
    // It stands in the menu bar's Project menu.
    GMenuModel* project =
        submenu_labelled(G_MENU_MODEL(ui::window_state(window.get()).menu_model.get()), "Project");
    ASSERT_TRUE(project);
    EXPECT_EQ(submenu_labelled(project, "Open Recent Project"), menu);
    EXPECT_EQ(items_of(menu), (std::vector<MenuItem>{
                                  {"Shop \u2014 ~/web", "win.open-recent-project", shop.string()},
                                  {"tools \u2014 ~/tools", "win.open-recent-project", tools.string()},
                              }));

    fs::remove(shop);
    ui::rebuild_recent_projects_menu(window.get());
    EXPECT_EQ(items_of(menu), (std::vector<MenuItem>{
                                  {"tools \u2014 ~/tools", "win.open-recent-project", tools.string()},
                              }));
    // Gone from the menu, still in the file.
    EXPECT_EQ(config::load_recent_projects().size(), 3u);

    fs::remove(tools);
    ui::rebuild_recent_projects_menu(window.get());
    EXPECT_EQ(items_of(menu), (std::vector<MenuItem>{{"No Recent Projects", "win.no-recent-projects", ""}}));
    // No window has that action, so the item is greyed out.
    EXPECT_FALSE(g_action_map_lookup_action(G_ACTION_MAP(window.get()), "no-recent-projects"));
}

TEST_F(RecentProjectsMenuTest, DamagedListShowsNoRecentProjects) {
    test::write_file(home_.config_dir() / "recent_projects.json", "{\"projects\": [1]}");
    auto window = open();
    EXPECT_EQ(items_of(G_MENU_MODEL(ui::recent_projects_menu(window.get()))),
              (std::vector<MenuItem>{{"No Recent Projects", "win.no-recent-projects", ""}}));
}
