/*
 * Builds the window's menu models as a skeleton of fixed commands with named, initially empty
 * places, then lets features insert items at those places in whatever order they attach. While a
 * menu is built, add_place records in a per-window list how many fixed items stand before each
 * place; add_at_place later sums those counts to find the insertion index and updates them. A
 * model must therefore be built before anything is added to it, and items ahead of a recorded
 * place must be inserted through the same list. The remaining functions read the models back, by
 * label or as a flat command list, and make tooltips that look up the current accelerator when
 * shown.
 */
#include "ui/window/menus.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>

#include "base/gobject.h"
#include "base/widget.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

namespace {

using Items = std::initializer_list<std::pair<const char*, const char*>>;

// Returns a new reference, which callers either return in turn or hand to add_section. The menu
// can still take places and further items after this.
GMenu* menu_of(Items items) {
    GMenu* menu = g_menu_new();
    for (auto [label, action] : items) g_menu_append(menu, label, action);
    return menu;
}

// The append helpers take over the child's reference.
void add_section(GMenu* menu, GMenu* child, const char* label = nullptr) {
    g_menu_append_section(menu, label, G_MENU_MODEL(child));
    g_object_unref(child);
}

// The parent item holds its own reference to the child, so dropping the creation reference leaves
// the parent as owner. The link is live: items inserted into the child later show up under the
// parent without relinking.
void add_submenu(GMenu* menu, const char* label, GMenu* child) {
    g_menu_append_submenu(menu, label, G_MENU_MODEL(child));
    g_object_unref(child);
}

// An item whose action takes a string; the target is set as a value so that
// any text (the empty one included) survives unparsed.
void add_targeted(GMenu* menu, std::string_view label, const char* action, std::string_view target) {
    // The views need not end in a null byte, which the C calls require, hence the copies. The
    // target must be valid UTF-8 for g_variant_new_string.
    const std::string owned_label(label);
    const std::string owned_target(target);
    GMenuItem* item = g_menu_item_new(owned_label.c_str(), nullptr);
    // The new variant is floating and the item sinks it, so it needs no unref here; only the item
    // itself is released below.
    g_menu_item_set_action_and_target_value(item, action, g_variant_new_string(owned_target.c_str()));
    g_menu_append_item(menu, item);
    g_object_unref(item);
}

// A named place in a menu of the skeleton: where a feature's items go, so
// that the order features attach in never decides where an item lands.
struct Slot {
    // Holding a reference keeps the menu's address from being reused, which matters because slots
    // are matched to their menu by pointer.
    base::Ref<GMenu> menu;
    std::string name;  // empty for the skeleton's own items
    int count = 0;     // items standing in the slot now
};

// One flat list covers a menu and all its nested sections, so slots of different menus may be
// interleaved. Only the relative order of slots with the same menu pointer has a meaning.
struct MenuPlaces {
    std::vector<Slot> slots;  // per menu in the order their items stand
};

// The menu bar's places and the main menu's, each built apart.
const base::ObjectSlot<MenuPlaces> BAR_PLACES{"tessarin-menu-places"};
// Kept apart from the bar's record so that rebuilding one model leaves the places of the other
// intact.
const base::ObjectSlot<MenuPlaces> MAIN_MENU_PLACES{"tessarin-main-menu-places"};

// Marks the end of `menu` as the place `name`: the items appended to the
// menu before it stand before whatever the place receives, those after it
// after. `places` may be null (a model without a window).
void add_place(MenuPlaces* places, GMenu* menu, const char* name) {
    if (!places) return;
    auto& slots = places->slots;
    int recorded = 0;
    for (const Slot& slot : slots)
        if (slot.menu.get() == menu) recorded += slot.count;
    // Items not yet covered by a slot were appended by the skeleton since the last place. In the
    // File menu, "File.new" is placed at 0 items, so nothing is fixed; after "New Window" is
    // appended, "File.open" sees 1 item and 0 recorded, giving an unnamed slot of 1 before it;
    // "File.open-location" then sees 1 item and 1 recorded, so it gets no unnamed slot.
    const int fixed = g_menu_model_get_n_items(G_MENU_MODEL(menu)) - recorded;
    if (fixed > 0) slots.push_back(Slot{base::take_ref(menu), {}, fixed});
    // A place starts with count 0 and only add_at_place raises it. Items appended after the last
    // place of a menu are never recorded, which is harmless because they stand behind every
    // insertion point.
    slots.push_back(Slot{base::take_ref(menu), name, 0});
}

// Several places, one after another, at the end of `menu`.
void add_places(MenuPlaces* places, GMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) add_place(places, menu, name);
}

// A new section of `menu` holding nothing but the places `names`.
void add_section_places(MenuPlaces* places, GMenu* menu, std::initializer_list<const char*> names) {
    // The places are recorded against the section, not against the parent, so filling them leaves
    // the parent's indices alone. With null places the section is still appended, but stays empty.
    GMenu* section = g_menu_new();
    add_places(places, section, names);
    add_section(menu, section);
}

// The skeleton: each menu's own items (the window's and the application's
// commands) and, in their order, the places the features fill. A place
// holds one feature's items; where several features share a section, each
// has its own place in it.

GMenu* file_menu(TessarinMainWindow* window, MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_place(places, menu, "File.new");
    g_menu_append(menu, "New Window", "app.new-window");
    add_places(places, menu, {"File.open", "File.open-location"});
    // The creation reference goes to the window's state instead of being dropped, so add_submenu
    // is not used here. Filling this submenu later does not change the item count of the File
    // menu, where it remains one item.
    GMenu* recent = g_menu_new();
    g_menu_append_submenu(menu, "Open Recent", G_MENU_MODEL(recent));
    // The window's recent files fill it (ui/documents/opening.h).
    window_state(window).recent_files_menu = base::adopt_ref(recent);
    add_section_places(places, menu, {"File.save"});
    add_section_places(places, menu, {"File.print"});
    add_section(menu, menu_of({{"Close Tab", "win.close-tab"}, {"Quit", "app.quit"}}));
    return menu;
}

// Places that share a section follow one another by count: with three items in "Edit.clipboard"
// and one in "Edit.rich-text", the first item of "Edit.paste" goes to index 4 of that section.
GMenu* edit_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_place(places, menu, "Edit.undo");
    add_section_places(places, menu, {"Edit.clipboard", "Edit.rich-text", "Edit.paste"});
    add_section_places(places, menu, {"Edit.select-all", "Edit.cursors"});
    add_section_places(places, menu, {"Edit.lines"});
    add_section_places(places, menu, {"Edit.indenting"});
    add_section_places(places, menu, {"Edit.snippets", "Edit.macros"});
    add_section(menu, menu_of({{"Preferences", "app.preferences"}}));
    return menu;
}

// The single place lies directly in the menu, so the menu stays empty until a feature fills it.
GMenu* text_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_place(places, menu, "Text.editing");
    return menu;
}

GMenu* markup_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    // The tag sections, then the section the entity picker shares.
    add_place(places, menu, "Markup.markup");
    add_section_places(places, menu, {"Markup.inserts", "Markup.entities"});
    return menu;
}

GMenu* search_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_places(places, menu, {"Search.find", "Search.find-in-files", "Search.find-differences"});
    add_section_places(places, menu, {"Search.go-to-line", "Search.go-to-symbol"});
    add_section_places(places, menu, {"Search.bookmarks"});
    return menu;
}

GMenu* view_menu(MenuPlaces* places) {
    GMenu* menu =
        menu_of({{"Show Sidebar", "win.toggle-sidebar"}, {"Toggle Terminal", "win.toggle-terminal"}});
    // The two toggles above become an unnamed slot of 2 when the first place is recorded, so
    // "View.preview" starts at index 2. The sections appended below stay behind all three places
    // however many items these receive.
    add_places(places, menu, {"View.preview", "View.focus", "View.vim"});
    add_section(menu, menu_of({{"Split Horizontally", "win.split-horizontal"},
                               {"Split Vertically", "win.split-vertical"},
                               {"Unsplit", "win.unsplit"},
                               {"Focus Other Pane", "win.focus-other-pane"},
                               {"Move Tab to Other Pane", "win.move-to-other-pane"}}));
    add_section(menu, menu_of({{"Zoom In", "win.zoom-in"},
                               {"Zoom Out", "win.zoom-out"},
                               {"Reset Zoom", "win.zoom-reset"}}));
    add_section_places(places, menu, {"View.folding"});
    return menu;
}

GMenu* document_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_places(places, menu,
               {"Document.language", "Document.line-endings", "Document.indentation", "Document.encodings"});
    add_section_places(places, menu, {"Document.spelling"});
    add_section_places(places, menu, {"Document.reload"});
    return menu;
}

// Every place here is inside a section, so the menu itself has no slot and its three sections keep
// their indices.
GMenu* code_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_section_places(places, menu, {"Code.workspace-symbols", "Code.references", "Code.problems"});
    add_section_places(places, menu,
                       {"Code.code-actions", "Code.completion", "Code.signature-help", "Code.rename-format"});
    add_section_places(places, menu, {"Code.language-servers"});
    return menu;
}

GMenu* project_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_section_places(places, menu, {"Project.projects", "Project.recent-projects"});
    add_section_places(places, menu, {"Project.go-to-file"});
    add_section_places(places, menu, {"Project.settings"});
    return menu;
}

GMenu* build_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_section_places(places, menu, {"Build.build", "Build.run"});
    add_section_places(places, menu, {"Build.problems"});
    add_section_places(places, menu, {"Build.commands"});
    return menu;
}

// The debugger and git commands come in sections of their own feature.
GMenu* feature_menu(MenuPlaces* places, const char* place) {
    GMenu* menu = g_menu_new();
    add_place(places, menu, place);
    return menu;
}

GMenu* tools_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    GMenu* commands = menu_of({{"Command Palette...", "win.command-palette"}});
    // This place must be recorded on the inner section while it holds just the palette command, so
    // that filter items follow that command at index 1.
    add_place(places, commands, "Tools.filter");
    add_section(menu, commands);
    // The Scripts section and the folders' section.
    add_place(places, menu, "Tools.scripts");
    return menu;
}

GMenu* help_menu(MenuPlaces* places) {
    GMenu* menu = g_menu_new();
    add_places(places, menu, {"Help.shortcuts", "Help.updates"});
    // The place is recorded before "About Tessarin" is appended, which keeps About last: each
    // support item inserted pushes it down by one.
    GMenu* about = g_menu_new();
    add_place(places, about, "Help.support");
    g_menu_append(about, "About Tessarin", "app.about");
    add_section(menu, about);
    return menu;
}

// Null for no application as well as for one that is not a GtkApplication, so callers can pass on
// the default application unchecked.
GtkApplication* gtk_application_of(GApplication* app) {
    return app && GTK_IS_APPLICATION(app) ? GTK_APPLICATION(app) : nullptr;
}

}  // namespace

GMenu* build_menu_model(TessarinMainWindow* window) {
    // Clearing the record first keeps places of an earlier build from receiving items meant for
    // the new menus.
    BAR_PLACES.reset(window);
    MenuPlaces* places = &BAR_PLACES.get(window);
    GMenu* root = g_menu_new();
    add_submenu(root, "File", file_menu(window, places));
    add_submenu(root, "Edit", edit_menu(places));
    add_submenu(root, "Text", text_menu(places));
    add_submenu(root, "Markup", markup_menu(places));
    add_submenu(root, "Search", search_menu(places));
    add_submenu(root, "View", view_menu(places));
    add_submenu(root, "Document", document_menu(places));
    add_submenu(root, "Code", code_menu(places));
    add_submenu(root, "Project", project_menu(places));
    add_submenu(root, "Build", build_menu(places));
    add_submenu(root, "Debug", feature_menu(places, "Debug.debugger"));
    add_submenu(root, "Git", feature_menu(places, "Git.git"));
    add_submenu(root, "Tools", tools_menu(places));
    add_submenu(root, "Help", help_menu(places));
    // Takes a second reference for the window's state, as the creation reference goes to the
    // caller. Features then edit the same object the menu bar shows.
    window_state(window).menu_model = base::take_ref(root);
    return root;
}

GMenu* menu_bar_stand_in(GMenuModel* model) {
    GMenu* stand_in = g_menu_new();
    for (int i = 0, n = g_menu_model_get_n_items(model); i < n; ++i) {
        char* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        // Frees the label at the end of each pass, after the append has copied it.
        base::GCharPtr owned(label);
        auto empty = base::adopt_ref(g_menu_new());
        g_menu_append_submenu(stand_in, label, G_MENU_MODEL(empty.get()));
    }
    return stand_in;
}

GMenu* build_main_menu(TessarinMainWindow* window) {
    // Without a window there is nowhere to keep the record, so places stay null and add_place does
    // nothing; the fixed commands are still built.
    MenuPlaces* places = nullptr;
    if (window) {
        MAIN_MENU_PLACES.reset(window);
        places = &MAIN_MENU_PLACES.get(window);
    }
    GMenu* menu = g_menu_new();
    GMenu* windows = menu_of({{"New Window", "app.new-window"}});
    add_place(places, windows, "Main.save");
    add_section(menu, windows);
    add_section_places(places, menu, {"Main.find", "Main.find-in-files", "Main.go-to-line"});
    GMenu* showing =
        menu_of({{"Show Sidebar", "win.toggle-sidebar"}, {"Toggle Terminal", "win.toggle-terminal"}});
    // Recorded between the toggles and the splits: the place starts at index 2, and one item added
    // there moves "Split Horizontally" from 2 to 3.
    add_place(places, showing, "Main.focus");
    g_menu_append(showing, "Split Horizontally", "win.split-horizontal");
    g_menu_append(showing, "Split Vertically", "win.split-vertical");
    add_section(menu, showing);
    GMenu* about = menu_of({{"Preferences", "app.preferences"}});
    add_place(places, about, "Main.shortcuts");
    g_menu_append(about, "About Tessarin", "app.about");
    add_section(menu, about);
    return menu;
}

namespace {

bool add_at_place(MenuPlaces* places, std::string_view place, GMenuModel* items) {
    if (!places) return false;
    // Positions are kept per menu because the flat list mixes menus; slots of other menus must not
    // shift the index.
    std::map<GMenu*, int> before;  // items standing before the slot, per menu
    for (Slot& slot : places->slots) {
        int& position = before[slot.menu.get()];
        if (slot.name != place) {
            position += slot.count;
            continue;
        }
        const int count = g_menu_model_get_n_items(items);
        // Inserting at the slot's end keeps earlier items first. If "File.new" already holds two
        // items, "File.open" has position 2 + 1 = 3, just after "New Window", and its second item
        // goes to 4. The count rises with each insertion so that later places in this menu shift
        // too.
        for (int i = 0; i < count; ++i) {
            GMenuItem* item = g_menu_item_new_from_model(items, i);
            g_menu_insert_item(slot.menu.get(), position + slot.count, item);
            g_object_unref(item);
            ++slot.count;
        }
        // A known place reports success even when there were no items to add.
        return true;
    }
    return false;
}

}  // namespace

bool add_menu_items(TessarinMainWindow* window, std::string_view place, GMenuModel* items) {
    if (!window || !items) return false;
    // The main menu is tried only when the bar has no such place, so items go to one model and
    // never both. A model not yet built has no record and counts as an unknown place.
    return add_at_place(BAR_PLACES.find(window), place, items) ||
           add_at_place(MAIN_MENU_PLACES.find(window), place, items);
}

bool add_menu_items(TessarinMainWindow* window, std::string_view place,
                    std::initializer_list<MenuItem> items) {
    // The temporary menu can go when this returns, since each item is copied into the target menu.
    auto menu = new_menu(items);
    return add_menu_items(window, place, G_MENU_MODEL(menu.get()));
}

bool add_menu_section(TessarinMainWindow* window, std::string_view place, GMenuModel* section,
                      std::string_view label) {
    if (!section) return false;
    // Wrapping the section in a holder makes it a single item, so it takes one index at the place.
    // The copied item links to the caller's own section model, so later changes to that section
    // still appear.
    auto holder = base::adopt_ref(g_menu_new());
    // The temporary string lives until the end of the full call, long enough for the label to be
    // copied.
    g_menu_append_section(holder.get(), label.empty() ? nullptr : std::string(label).c_str(), section);
    return add_menu_items(window, place, G_MENU_MODEL(holder.get()));
}

GMenu* menu_bar_menu(TessarinMainWindow* window, std::string_view label) {
    GMenu* root = window ? menu_model_of(window) : nullptr;
    if (!root) return nullptr;
    for (int i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(root)); ++i) {
        char* raw = nullptr;
        if (!g_menu_model_get_item_attribute(G_MENU_MODEL(root), i, G_MENU_ATTRIBUTE_LABEL, "s", &raw))
            continue;
        if (base::take_string(raw) != label) continue;
        // The reference taken here is dropped on return, so the caller gets a borrowed pointer,
        // kept alive by the root's item. The type check is needed because a link may be any
        // GMenuModel, not just an editable GMenu.
        auto submenu =
            base::adopt_ref(g_menu_model_get_item_link(G_MENU_MODEL(root), i, G_MENU_LINK_SUBMENU));
        return submenu && G_IS_MENU(submenu.get()) ? G_MENU(submenu.get()) : nullptr;
    }
    return nullptr;
}

base::Ref<GMenu> new_menu(std::initializer_list<MenuItem> items) {
    auto menu = base::adopt_ref(g_menu_new());
    for (const MenuItem& item : items) g_menu_append(menu.get(), item.label, item.action);
    return menu;
}

void append_targeted_item(GMenu* menu, std::string_view label, const char* action, std::string_view target) {
    add_targeted(menu, label, action, target);
}

std::string tooltip_with_shortcut(std::string_view text, std::string_view action) {
    return base::text_with_first_accelerator(gtk_application_of(g_application_get_default()), text, action);
}

std::string tooltip_with_shortcut(GtkWidget* widget, std::string_view text, std::string_view action) {
    // A widget outside a window, or in a window without an application, falls back to the default
    // application.
    GtkWindow* window = window_of(widget);
    GtkApplication* app = window ? gtk_window_get_application(window) : nullptr;
    if (!app) app = gtk_application_of(g_application_get_default());
    return base::text_with_first_accelerator(app, text, action);
}

namespace {

// The search resumes after the inserted text, so replacements are not replaced again: "____" with
// "__" to "_" gives "__". `from` must not be empty, or the loop would match at every position and
// never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

void collect_menu_commands(GMenuModel* model, std::string_view prefix, std::vector<MenuCommand>& out) {
    if (!model) return;
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        char* raw_label = nullptr;
        const bool has_label =
            g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &raw_label);
        // An item without a label passes the prefix on unchanged. Under the prefix "View", an
        // unlabelled section holding "Zoom In" yields "View ▸ Zoom In", while a labelled section
        // adds its heading as a level.
        std::string joined(prefix);
        if (has_label) {
            // No label has a mnemonic: "__" only stands for an underscore shown.
            std::string label =
                replace_all(replace_all(base::take_string(raw_label), "...", "\u2026"), "__", "_");
            joined = prefix.empty() ? label : std::string(prefix) + " \u25b8 " + label;
        }

        char* raw_action = nullptr;
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &raw_action)) {
            MenuCommand command;
            command.name = joined;
            command.action = base::take_string(raw_action);
            // The lookup returns an owned reference, which the shared pointer takes over, so
            // copies of the command share one variant and the last one releases it.
            if (GVariant* target =
                    g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr))
                command.target = std::shared_ptr<GVariant>(target, g_variant_unref);
            out.push_back(std::move(command));
        }

        // An item's own command is added before those beneath it, and `out` is only appended to,
        // so results of several calls can be gathered in one vector.
        if (auto submenu = base::adopt_ref(g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)))
            collect_menu_commands(submenu.get(), joined, out);
        if (auto section = base::adopt_ref(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)))
            collect_menu_commands(section.get(), joined, out);
    }
}

void connect_tooltip_with_shortcut(GtkWidget* widget, std::string text, std::string action) {
    // GTK emits "query-tooltip" only for widgets with this flag set. The handler owns its strings
    // because it outlives this call, and it returns TRUE to have the tooltip shown.
    gtk_widget_set_has_tooltip(widget, TRUE);
    base::connect<gboolean(GtkWidget*, int, int, gboolean, GtkTooltip*)>(
        widget, "query-tooltip",
        [text = std::move(text), action = std::move(action)](GtkWidget* w, int, int, gboolean,
                                                             GtkTooltip* tooltip) -> gboolean {
            gtk_tooltip_set_text(tooltip, tooltip_with_shortcut(w, text, action).c_str());
            return TRUE;
        });
}

GtkWidget* new_sidebar_toggle(const char* icon_name) {
    GtkWidget* toggle = gtk_toggle_button_new();
    gtk_button_set_icon_name(GTK_BUTTON(toggle), icon_name);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(toggle), "win.toggle-sidebar");
    // The button shows only an icon, so assistive technology needs this label to name it.
    gtk_accessible_update_property(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_PROPERTY_LABEL, "Show Sidebar", -1);
    connect_tooltip_with_shortcut(toggle, "Show Sidebar", "win.toggle-sidebar");
    // The widget is returned with its floating reference, which the container or owner that takes
    // it sinks.
    return toggle;
}

}  // namespace tessarin::ui
