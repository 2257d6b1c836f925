/*
 * Tests the window that lists keyboard shortcuts, from the markup that describes it to the widgets
 * it shows. The first tests take the description as text, which read_description turns into a flat
 * list of objects, so groups, rows and translatable marks can be counted without any layout. The
 * later ones open the real window through show() and walk its widget tree with collect(). The
 * order of calls matters there: overrides are saved or keys reserved first, then
 * ui::apply_shortcuts runs, and only then are the accelerators read. The last test needs a window
 * that has been laid out and painted, because it measures heights.
 */
#include "ui/preferences/shortcuts_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "config/shortcuts.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/actions.h"
#include "ui/window/services.h"
#include "ui/vim/vim_mode.h"

using namespace tessarin;

namespace {

std::string property(GObject* object, const char* name) {
    return test::string_property(object, name);
}

// The children of a widget of a type, depth first.
void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& out) {
    // A match is recorded before its children are visited, and the walk goes on below it. Results
    // therefore come in document order, nested matches are found too, and the front element is the
    // first one met from the top.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) out.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        collect(child, type, out);
}

class ShortcutsWindowTest : public test::WindowTest {
protected:
    // Title → accelerator shown, for every row of the window's shortcuts window.
    std::map<std::string, std::string> shown_accelerators(GtkShortcutsWindow* overlay) {
        std::vector<GtkWidget*> rows;
        // The map is keyed by title, so of two rows sharing a title only the later one would
        // remain. The tests look rows up with at(), which throws when the title is absent instead
        // of yielding an empty accelerator.
        collect(GTK_WIDGET(overlay), GTK_TYPE_SHORTCUTS_SHORTCUT, rows);
        std::map<std::string, std::string> out;
        for (GtkWidget* row : rows)
            out[property(G_OBJECT(row), "title")] = property(G_OBJECT(row), "accelerator");
        return out;
    }
    // Returns the overlay now installed on the window, or null if there is none. The pointer is
    // borrowed: the window owns the overlay, and a later ui::apply_shortcuts can drop it.
    GtkShortcutsWindow* show() {
        ui::show_shortcuts_window(window_);
        return gtk_application_window_get_help_overlay(GTK_APPLICATION_WINDOW(window_.get()));
    }
};

// What a description declares, in document order: each object's class with
// its "title", "action-name" and other properties, and how many properties
// are marked translatable.
struct Declared {
    // The nesting is flattened. A shortcut belongs to the last group listed before it, and each
    // property is filed under the object that directly encloses it.
    struct Object {
        std::string type;
        std::map<std::string, std::string> properties;
    };
    std::vector<Object> objects;
    size_t translatable = 0;
};

// Runs GLib's markup parser over the text with three callbacks that share one Reader. Start tags
// open objects and properties, text fills the current property of the innermost open object, and
// end tags close them again.
Declared read_description(const std::string& description) {
    struct Reader {
        Declared declared;
        // Indexes into declared.objects, innermost object last. Pointers would dangle here, since
        // the vector reallocates as objects are appended.
        std::vector<size_t> open;
        std::string property;
        // True only between a property's start tag and the next end tag, so the whitespace used to
        // indent the markup isn't taken for a value.
        bool in_property = false;
    } reader;
    GMarkupParser parser{};
    parser.start_element = [](GMarkupParseContext*, const char* element, const char** names,
                              const char** values, gpointer data, GError**) {
        auto* r = static_cast<Reader*>(data);
        std::map<std::string, std::string> attributes;
        // GLib passes names and values as parallel arrays ended by a null name.
        for (size_t i = 0; names[i]; ++i) attributes[names[i]] = values[i];
        if (std::string_view(element) == "object") {
            // Must come before the push_back below: the size before appending is the index the new
            // object gets. The first object is given 0, a child inside it 1.
            r->open.push_back(r->declared.objects.size());
            r->declared.objects.push_back({attributes["class"], {}});
        } else if (std::string_view(element) == "property") {
            r->property = attributes["name"];
            r->in_property = true;
            if (attributes["translatable"] == "yes") ++r->declared.translatable;
        }
    };
    parser.end_element = [](GMarkupParseContext*, const char* element, gpointer data, GError**) {
        auto* r = static_cast<Reader*>(data);
        if (std::string_view(element) == "object") r->open.pop_back();
        // Cleared on any end tag, not only a property's, which also covers the line break that
        // follows a closing tag.
        r->in_property = false;
    };
    parser.text = [](GMarkupParseContext*, const char* text, gsize length, gpointer data, GError**) {
        auto* r = static_cast<Reader*>(data);
        // The text isn't null-terminated, so its length has to be used. It is appended rather than
        // assigned, so a value delivered in several pieces still ends up whole.
        if (r->in_property && !r->open.empty())
            r->declared.objects[r->open.back()].properties[r->property] += std::string(text, length);
    };
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &reader, nullptr);
    base::GErrorHolder error;
    // A length of -1 means the text is null-terminated. EXPECT is used because ASSERT works only
    // in functions returning void; it also lets the context be freed after a failure.
    EXPECT_TRUE(g_markup_parse_context_parse(context, description.c_str(), -1, error.out()))
        << error.message();
    g_markup_parse_context_free(context);
    return reader.declared;
}

// Checks the same description twice: GtkBuilder must accept it and produce the window, then its
// text is read for exact contents. The predicate asks the real window, so the counts below depend
// on which commands are installed.
TEST_F(ShortcutsWindowTest, TheDescriptionHoldsTheGroupsOfInstalledCommands) {
    const std::string description = ui::shortcuts_description(
        [&](std::string_view action) { return ui::has_shortcut_command(window_, action); });
    auto builder = base::adopt_ref(gtk_builder_new());
    base::GErrorHolder error;
    ASSERT_TRUE(gtk_builder_add_from_string(builder.get(), description.c_str(), -1, error.out()))
        << error.message();
    GObject* window = gtk_builder_get_object(builder.get(), "shortcuts");
    ASSERT_TRUE(window && GTK_IS_SHORTCUTS_WINDOW(window));
    // GTK keeps a reference to each toplevel window, so releasing the builder alone would leave
    // this one alive for the tests that follow.
    gtk_window_destroy(GTK_WINDOW(window));

    const Declared declared = read_description(description);
    // Fatal on purpose, because the next lines index objects 0 and 1.
    ASSERT_GE(declared.objects.size(), 2u);
    EXPECT_EQ(declared.objects[0].type, "GtkShortcutsWindow");
    EXPECT_EQ(declared.objects[0].properties.at("modal"), "1");
    EXPECT_EQ(declared.objects[1].type, "GtkShortcutsSection");
    EXPECT_EQ(declared.objects[1].properties.at("section-name"), "shortcuts");
    EXPECT_EQ(declared.objects[1].properties.at("max-height"), "12");
    std::vector<std::pair<std::string, size_t>> groups;
    size_t shortcuts = 0;
    for (const auto& object : declared.objects) {
        if (object.type == "GtkShortcutsGroup") groups.emplace_back(object.properties.at("title"), 0);
        if (object.type != "GtkShortcutsShortcut") continue;
        ++shortcuts;
        // Relies on document order: a group's object precedes its shortcuts, so the last group is
        // the one this row counts towards. With no group before it, back() would be called on an
        // empty vector.
        ++groups.back().second;
        // Exactly a title and a command that the window or the application has.
        EXPECT_EQ(object.properties.size(), 2u);
        const std::string action = object.properties.at("action-name");
        // Splits off the prefix that selects the action map: "win.find" becomes "find", looked up
        // in the window, and "app.quit" becomes "quit", looked up in the application. The maps
        // know actions by the bare name only.
        const std::string name = action.substr(action.find('.') + 1);
        GActionMap* map = action.starts_with("app.") ? G_ACTION_MAP(gtk_app()) : G_ACTION_MAP(window_.get());
        EXPECT_TRUE(g_action_map_lookup_action(map, name.c_str())) << action;
    }
    // Order matters as well as the counts, which add up to the 66 shortcuts checked below. Adding
    // a command to the list means changing its group here and both totals.
    EXPECT_EQ(groups, (std::vector<std::pair<std::string, size_t>>{{"File", 8},
                                                                   {"Edit", 18},
                                                                   {"Search", 9},
                                                                   {"Code", 2},
                                                                   {"Bookmarks", 3},
                                                                   {"Text", 8},
                                                                   {"Markup", 5},
                                                                   {"View", 11},
                                                                   {"Tabs", 2}}));
    EXPECT_EQ(shortcuts, 66u);
    // The 66 shortcuts plus the 9 groups make 75, the sum when each of them has one translatable
    // property.
    EXPECT_EQ(declared.translatable, 75u);
}

TEST_F(ShortcutsWindowTest, CommandsNotInstalledLeaveTheirRowsAndEmptyGroupsOut) {
    // The predicate refuses names ending in "bookmark" and the exact name "win.find". The first
    // empties a whole group, which must then vanish with its title; the second takes one row from
    // a group that stays.
    const std::string description = ui::shortcuts_description(
        [](std::string_view action) { return !action.ends_with("bookmark") && action != "win.find"; });
    std::vector<std::string> groups, actions;
    for (const auto& object : read_description(description).objects) {
        if (object.type == "GtkShortcutsGroup") groups.push_back(object.properties.at("title"));
        if (object.type == "GtkShortcutsShortcut") actions.push_back(object.properties.at("action-name"));
    }
    EXPECT_EQ(std::find(groups.begin(), groups.end(), "Bookmarks"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "Search"), groups.end());
    EXPECT_EQ(std::find(actions.begin(), actions.end(), "win.find"), actions.end());
    // Shows that commands are matched by their whole name: "win.find-replace" begins with the
    // refused "win.find" and still keeps its row.
    EXPECT_NE(std::find(actions.begin(), actions.end(), "win.find-replace"), actions.end());
    EXPECT_FALSE(ui::has_shortcut_command(window_, "win.no-such-command"));
    // A name without its "win." or "app." prefix is not a command, although "app.quit" on the next
    // line is.
    EXPECT_FALSE(ui::has_shortcut_command(window_, "quit"));
    EXPECT_TRUE(ui::has_shortcut_command(window_, "app.quit"));
}

TEST_F(ShortcutsWindowTest, BuiltOnceReusedAndBuiltAgainWithChangedShortcuts) {
    GtkShortcutsWindow* first = show();
    ASSERT_TRUE(first);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(first)));
    auto accels = shown_accelerators(first);
    EXPECT_TRUE(config::same_shortcut(accels.at("Command palette"), "<Control><Shift>p"));
    EXPECT_TRUE(config::same_shortcut(accels.at("Find"), "<Control>f"));
    // The same pointer proves reuse: a second request while nothing has changed builds no new
    // window.
    EXPECT_EQ(show(), first);

    // Shown while the shortcuts change: kept.
    config::ShortcutOverrides overrides;
    overrides["win.find"] = {"<Control><Alt>g"};
    // ui::apply_shortcuts is given only the application, so the overrides reach it through what is
    // saved here. Saving must come first.
    ASSERT_TRUE(config::save_shortcut_overrides(overrides));
    ui::apply_shortcuts(gtk_app());
    EXPECT_EQ(show(), first);

    // Hidden: built again with the new accelerator.
    gtk_widget_set_visible(GTK_WIDGET(first), FALSE);
    ui::apply_shortcuts(gtk_app());
    // From here on first may point to a freed window. That is also why second isn't compared with
    // it: a new window could be given the same address.
    EXPECT_EQ(gtk_application_window_get_help_overlay(GTK_APPLICATION_WINDOW(window_.get())), nullptr);
    GtkShortcutsWindow* second = show();
    ASSERT_TRUE(second);
    EXPECT_TRUE(config::same_shortcut(shown_accelerators(second).at("Find"), "<Control><Alt>g"));
}

TEST_F(ShortcutsWindowTest, InVimModeTheKeysVimKeepsShowNoAccelerator) {
    // The keys are reserved in the application's services before ui::apply_shortcuts runs, since
    // that call is what carries the reservation over to the accelerators shown.
    ui::reserve_vim_keys(*ui::services(G_APPLICATION(gtk_app())), true);
    ui::apply_shortcuts(gtk_app());
    auto accels = shown_accelerators(show());
    for (const char* title : {"Select all", "Cut", "Paste", "Duplicate line", "Find", "Bold", "Italic",
                              "Close tab", "Open file", "Go to file", "Unindent lines"})
        EXPECT_EQ(accels.at(title), "") << title;
    // The counterpart to the list above: Vim mode doesn't blank every accelerator, and these two
    // commands keep theirs.
    EXPECT_TRUE(config::same_shortcut(accels.at("Save"), "<Control>s"));
    EXPECT_TRUE(config::same_shortcut(accels.at("Copy"), "<Control>c"));
}

TEST_F(ShortcutsWindowTest, ADescriptionWithoutTheWindowShowsNothing) {
    // Three ways to fail: a shortcuts window under another id, the right id on an object of
    // another class, and markup cut off inside a tag. Each must return null and leave no overlay
    // on the window.
    for (const char* description :
         {"<interface><object class=\"GtkShortcutsWindow\" id=\"other\"/></interface>",
          "<interface><object class=\"GtkLabel\" id=\"shortcuts\"/></interface>", "<interface><object"}) {
        EXPECT_EQ(ui::shortcuts_overlay(window_, description), nullptr) << description;
        EXPECT_EQ(gtk_application_window_get_help_overlay(GTK_APPLICATION_WINDOW(window_.get())), nullptr);
    }
}

// The window opens within the screen however tall a group is, its pages
// scrolling; the groups come in their order across the pages, File first;
// and no page's name carries a mnemonic's underscore to assistive technology.
TEST_F(ShortcutsWindowTest, ThePagesFitTheScreenKeepTheGroupOrderAndHaveNoMnemonicNames) {
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    GtkShortcutsWindow* overlay = show();
    ASSERT_TRUE(overlay);
    // A widget has no height until it has been laid out, so the main loop runs until there is one.
    // Measuring at once would give 0 and pass the limit below without testing anything.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_height(GTK_WIDGET(overlay)) > 0; }));
    ASSERT_TRUE(test::wait_for_paint(GTK_WIDGET(overlay)));

    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(overlay));
    // Asks for the monitor the window is really on, which matters with several screens. It needs
    // the window's surface, another reason to wait first.
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_surface(display, gtk_native_get_surface(GTK_NATIVE(overlay)));
    ASSERT_TRUE(monitor);
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    // Room left for the desktop's own panels.
    EXPECT_LE(gtk_widget_get_height(GTK_WIDGET(overlay)), screen.height * 3 / 4);

    std::vector<std::string> expected;
    // Builds the expected titles from the same table the window uses, skipping commands that
    // aren't installed and collapsing runs: rows in File, File, Edit give File, Edit. Only the
    // previous title is compared, so a group split in two would be expected twice.
    for (const ui::ShortcutsRow& row : ui::shortcuts_rows())
        if (ui::has_shortcut_command(window_, row.action) &&
            (expected.empty() || expected.back() != row.group))
            expected.emplace_back(row.group);
    std::vector<GtkWidget*> sections;
    collect(GTK_WIDGET(overlay), GTK_TYPE_SHORTCUTS_SECTION, sections);
    ASSERT_EQ(sections.size(), 1u);
    std::vector<GtkWidget*> stacks;
    collect(sections.front(), GTK_TYPE_STACK, stacks);
    ASSERT_FALSE(stacks.empty());
    // collect() lists outer widgets before inner ones, so the front stack is the first met below
    // the section, and it is taken as the one holding the pages.
    GtkStack* pages = GTK_STACK(stacks.front());
    std::vector<std::string> shown_groups;
    size_t n_pages = 0;
    for (GtkWidget* page = gtk_widget_get_first_child(GTK_WIDGET(pages)); page;
         page = gtk_widget_get_next_sibling(page), ++n_pages) {
        // The title belongs to the GtkStackPage object that the stack keeps for each child, not to
        // the child widget, hence the lookup.
        const std::string title = property(G_OBJECT(gtk_stack_get_page(pages, page)), "title");
        EXPECT_EQ(title.find('_'), std::string::npos) << title;
        std::vector<GtkWidget*> groups;
        collect(page, GTK_TYPE_SHORTCUTS_GROUP, groups);
        for (GtkWidget* group : groups) shown_groups.push_back(property(G_OBJECT(group), "title"));
    }
    // Titles were gathered page by page into one list, so this checks the order across page breaks
    // as well as within a page.
    EXPECT_EQ(shown_groups, expected);
    // Without a second page the order across pages would go untested.
    EXPECT_GT(n_pages, 1u);
}

}  // namespace
