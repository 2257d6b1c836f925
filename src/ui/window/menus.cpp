#include "ui/window/menus.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <map>
#include <utility>

#include "base/gobject.h"
#include "base/widget.h"
#include "text/encodings.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

namespace {

using Items = std::initializer_list<std::pair<const char*, const char*>>;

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

void add_submenu(GMenu* menu, const char* label, GMenu* child) {
    g_menu_append_submenu(menu, label, G_MENU_MODEL(child));
    g_object_unref(child);
}

// An item whose action takes a string; the target is set as a value so that
// any text (the empty one included) survives unparsed.
void add_targeted(GMenu* menu, std::string_view label, const char* action, std::string_view target) {
    const std::string owned_label(label);
    const std::string owned_target(target);
    GMenuItem* item = g_menu_item_new(owned_label.c_str(), nullptr);
    g_menu_item_set_action_and_target_value(item, action, g_variant_new_string(owned_target.c_str()));
    g_menu_append_item(menu, item);
    g_object_unref(item);
}

// A named place in a menu of the skeleton: where a feature's items go, so
// that the order features attach in never decides where an item lands.
struct Slot {
    base::Ref<GMenu> menu;
    std::string name;  // empty for the skeleton's own items
    int count = 0;     // items standing in the slot now
};

struct MenuPlaces {
    std::vector<Slot> slots;  // per menu in the order their items stand
};

const base::ObjectSlot<MenuPlaces> PLACES{"tessarin-menu-places"};

// Marks the end of `menu` as the place `name`: the items appended to the
// menu before it stand before whatever the place receives, those after it
// after. `window` may be null (a model built for a test).
void add_place(TessarinMainWindow* window, GMenu* menu, const char* name) {
    if (!window) return;
    auto& slots = PLACES.get(window).slots;
    int recorded = 0;
    for (const Slot& slot : slots)
        if (slot.menu.get() == menu) recorded += slot.count;
    const int fixed = g_menu_model_get_n_items(G_MENU_MODEL(menu)) - recorded;
    if (fixed > 0) slots.push_back(Slot{base::take_ref(menu), {}, fixed});
    slots.push_back(Slot{base::take_ref(menu), name, 0});
}

// A new section of `menu` holding nothing but the place `name`.
void add_section_place(TessarinMainWindow* window, GMenu* menu, const char* name) {
    GMenu* section = g_menu_new();
    add_place(window, section, name);
    add_section(menu, section);
}

GMenu* file_menu(TessarinMainWindow* window) {
    GMenu* menu = menu_of({{"New", "win.new-file"},
                           {"New Window", "app.new-window"},
                           {"Open...", "win.open-file"},
                           {"Open Location...", "win.open-location"}});
    GMenu* recent = g_menu_new();
    g_menu_append_submenu(menu, "Open Recent", G_MENU_MODEL(recent));
    // The window's recent files fill it (ui/documents/opening.h).
    window_state(window).recent_files_menu = base::adopt_ref(recent);
    add_section(menu, menu_of({{"Save", "win.save-file"}, {"Save As...", "win.save-file-as"}}));
    add_section(menu, menu_of({{"Print...", "win.print"}}));
    add_section(menu, menu_of({{"Close Tab", "win.close-tab"}, {"Quit", "app.quit"}}));
    return menu;
}

GMenu* edit_menu(TessarinMainWindow* window) {
    GMenu* menu = menu_of({{"Undo", "win.undo"}, {"Redo", "win.redo"}});
    add_section(menu, menu_of({{"Cut", "win.cut"},
                               {"Copy", "win.copy"},
                               {"Copy as Rich Text", "win.copy-rich-text"},
                               {"Paste", "win.paste"}}));
    GMenu* selecting = menu_of({{"Select All", "win.select-all"}});
    GMenu* cursors = g_menu_new();
    add_section(cursors, menu_of({{"Add Cursor Above", "win.add-cursor-above"},
                                  {"Add Cursor Below", "win.add-cursor-below"}}));
    add_section(cursors, menu_of({{"Add Next Occurrence", "win.add-next-occurrence"},
                                  {"Select All Occurrences", "win.select-all-occurrences"},
                                  {"Split Selection into Lines", "win.split-selection-into-lines"}}));
    add_section(cursors, menu_of({{"Single Cursor", "win.single-cursor"}}));
    add_submenu(selecting, "Multiple Cursors", cursors);
    add_section(menu, selecting);
    add_section(menu, menu_of({{"Duplicate Line", "win.duplicate-line"},
                               {"Delete Line", "win.delete-line"},
                               {"Move Line Up", "win.move-line-up"},
                               {"Move Line Down", "win.move-line-down"}}));
    add_section(menu, menu_of({{"Toggle Comment", "win.toggle-comment"},
                               {"Indent", "win.indent"},
                               {"Unindent", "win.unindent"}}));
    GMenu* recorded = g_menu_new();
    add_place(window, recorded, "Edit.snippets");
    add_place(window, recorded, "Edit.macros");
    add_section(menu, recorded);
    add_section(menu, menu_of({{"Preferences", "app.preferences"}}));
    return menu;
}

GMenu* text_menu() {
    GMenu* menu = g_menu_new();
    add_submenu(menu, "Change Case",
                menu_of({{"UPPERCASE", "win.text-uppercase"},
                         {"lowercase", "win.text-lowercase"},
                         {"Title Case", "win.text-title-case"},
                         {"Toggle Case", "win.text-toggle-case"}}));
    add_submenu(menu, "Lines",
                menu_of({{"Sort Lines", "win.text-sort"},
                         {"Sort Lines (Descending)", "win.text-sort-desc"},
                         {"Sort Lines...", "win.text-sort-dialog"},
                         {"Process Lines...", "win.text-process-lines"},
                         {"Remove Duplicate Lines", "win.text-dedup"},
                         {"Reverse Lines", "win.text-reverse"},
                         {"Add Line Numbers", "win.text-add-line-numbers"},
                         {"Remove Line Numbers", "win.text-remove-line-numbers"},
                         {"Prefix/Suffix Lines...", "win.text-prefix-suffix"}}));
    add_submenu(menu, "Whitespace",
                menu_of({{"Hard Wrap", "win.text-hard-wrap"},
                         {"Remove Line Breaks", "win.text-remove-line-breaks"},
                         {"Trim Trailing Whitespace", "win.text-trim-trailing"},
                         {"Entab (Spaces to Tabs)", "win.text-entab"},
                         {"Detab (Tabs to Spaces)", "win.text-detab"},
                         {"Zap Gremlins (Invisible Characters)", "win.text-zap-gremlins"}}));
    add_submenu(menu, "Quotes",
                menu_of({{"Straighten Quotes", "win.text-straighten-quotes"},
                         {"Educate Quotes", "win.text-educate-quotes"}}));
    add_section(menu, menu_of({{"Columns...", "win.text-columns"}, {"Text Factory...", "win.text-factory"}}));
    return menu;
}

GMenu* markup_menu() {
    GMenu* menu = g_menu_new();
    add_section(menu, menu_of({{"Bold", "win.markup-bold"},
                               {"Italic", "win.markup-italic"},
                               {"Code", "win.markup-code"},
                               {"Link", "win.markup-anchor"}}));
    add_section(menu, menu_of({{"Paragraph", "win.markup-p"},
                               {"Heading 1", "win.markup-h1"},
                               {"Heading 2", "win.markup-h2"},
                               {"Heading 3", "win.markup-h3"},
                               {"Unordered List", "win.markup-ul"},
                               {"List Item", "win.markup-li"},
                               {"Blockquote", "win.markup-blockquote"},
                               {"Preformatted", "win.markup-pre"}}));
    add_section(menu, menu_of({{"Line Break", "win.markup-br"},
                               {"Horizontal Rule", "win.markup-hr"},
                               {"Close Current Tag", "win.markup-close-tag"},
                               {"HTML Entities...", "win.markup-entities"}}));
    return menu;
}

GMenu* search_menu(TessarinMainWindow* window) {
    GMenu* menu = menu_of({{"Find...", "win.find"},
                           {"Find and Replace...", "win.find-replace"},
                           {"Find Next", "win.find-next"},
                           {"Find Previous", "win.find-previous"},
                           {"Find in Files...", "win.find-in-files"},
                           {"Replace in Files...", "win.replace-in-files"}});
    add_place(window, menu, "Search.find-differences");
    add_section(menu, menu_of({{"Go to Line...", "win.goto-line"}, {"Go to Symbol...", "win.goto-symbol"}}));
    add_section_place(window, menu, "Search.bookmarks");
    return menu;
}

GMenu* view_menu() {
    GMenu* menu = menu_of({{"Show Sidebar", "win.toggle-sidebar"},
                           {"Toggle Terminal", "win.toggle-terminal"},
                           {"Toggle Preview", "win.toggle-preview"},
                           {"Focus Mode", "win.focus-mode"},
                           {"Vi Mode", "win.vim-mode"}});
    add_section(menu, menu_of({{"Split Horizontally", "win.split-horizontal"},
                               {"Split Vertically", "win.split-vertical"},
                               {"Unsplit", "win.unsplit"},
                               {"Focus Other Pane", "win.focus-other-pane"},
                               {"Move Tab to Other Pane", "win.move-to-other-pane"}}));
    add_section(menu, menu_of({{"Zoom In", "win.zoom-in"},
                               {"Zoom Out", "win.zoom-out"},
                               {"Reset Zoom", "win.zoom-reset"}}));
    add_section(menu,
                menu_of({{"Fold Current Block", "win.fold-current"}, {"Unfold All", "win.unfold-all"}}));
    return menu;
}

GMenu* document_menu(TessarinMainWindow* window) {
    GMenu* menu = menu_of({{"Language...", "win.choose-language"}});
    GMenu* endings = g_menu_new();
    add_targeted(endings, "Unix and macOS (LF)", "win.line-ending", "lf");
    add_targeted(endings, "Windows (CRLF)", "win.line-ending", "crlf");
    add_targeted(endings, "Classic Mac OS (CR)", "win.line-ending", "cr");
    add_submenu(menu, "Line Endings", endings);
    GMenu* indentation = g_menu_new();
    GMenu* style = g_menu_new();
    add_targeted(style, "Indent with Spaces", "win.indent-style", "spaces");
    add_targeted(style, "Indent with Tabs", "win.indent-style", "tabs");
    add_section(indentation, style);
    GMenu* widths = g_menu_new();
    for (const char* width : {"2", "3", "4", "8"})
        add_targeted(widths, std::string("Width: ") + width, "win.indent-width", width);
    add_section(indentation, widths);
    add_submenu(menu, "Indentation", indentation);
    add_submenu(menu, "Encoding", encoding_menu());
    add_submenu(menu, "Reopen with Encoding", reopen_with_encoding_menu());
    add_section_place(window, menu, "Document.spelling");
    add_section(menu, menu_of({{"Reload from Disk", "win.reload-file"}}));
    return menu;
}

GMenu* code_menu(TessarinMainWindow* window) {
    GMenu* menu = g_menu_new();
    GMenu* moving = menu_of({{"Go to Symbol in Project...", "win.workspace-symbols"}});
    add_place(window, moving, "Code.references");
    add_place(window, moving, "Code.problems");
    add_section(menu, moving);
    GMenu* changing = g_menu_new();
    for (const char* place :
         {"Code.code-actions", "Code.completion", "Code.signature-help", "Code.rename-format"})
        add_place(window, changing, place);
    add_section(menu, changing);
    add_section_place(window, menu, "Code.language-servers");
    return menu;
}

GMenu* project_menu(TessarinMainWindow* window) {
    GMenu* menu = g_menu_new();
    GMenu* opening =
        menu_of({{"New Project...", "win.new-project"}, {"Open Project...", "win.open-project"}});
    add_place(window, opening, "Project.recent-projects");
    add_section(menu, opening);
    add_section(menu, menu_of({{"Go to File...", "win.go-to-file"}}));
    add_section(menu, menu_of({{"Project Settings...", "win.project-settings"},
                               {"Close Project", "win.close-project"}}));
    return menu;
}

GMenu* build_menu(TessarinMainWindow* window) {
    GMenu* menu = g_menu_new();
    GMenu* running = g_menu_new();
    add_place(window, running, "Build.build");
    add_place(window, running, "Build.run");
    add_section(menu, running);
    add_section_place(window, menu, "Build.problems");
    add_section_place(window, menu, "Build.commands");
    return menu;
}

// The debugger and git commands come in sections of their own feature.
GMenu* feature_menu(TessarinMainWindow* window, const char* place) {
    GMenu* menu = g_menu_new();
    add_place(window, menu, place);
    return menu;
}

GMenu* tools_menu(TessarinMainWindow* window) {
    GMenu* menu = g_menu_new();
    add_section(menu, menu_of({{"Command Palette...", "win.command-palette"},
                               {"Apply Filter...", "win.apply-filter"}}));
    // The Scripts section and the folders' section.
    add_place(window, menu, "Tools.scripts");
    return menu;
}

GMenu* help_menu(TessarinMainWindow* window) {
    GMenu* menu = menu_of({{"Keyboard Shortcuts", "win.show-shortcuts"}});
    add_place(window, menu, "Help.updates");
    add_section(menu, menu_of({{"Support Tessarin", "win.support"}, {"About Tessarin", "app.about"}}));
    return menu;
}

GtkApplication* gtk_application_of(GApplication* app) {
    return app && GTK_IS_APPLICATION(app) ? GTK_APPLICATION(app) : nullptr;
}

}  // namespace

GMenu* build_menu_model(TessarinMainWindow* window) {
    PLACES.reset(window);
    GMenu* root = g_menu_new();
    add_submenu(root, "File", file_menu(window));
    add_submenu(root, "Edit", edit_menu(window));
    add_submenu(root, "Text", text_menu());
    add_submenu(root, "Markup", markup_menu());
    add_submenu(root, "Search", search_menu(window));
    add_submenu(root, "View", view_menu());
    add_submenu(root, "Document", document_menu(window));
    add_submenu(root, "Code", code_menu(window));
    add_submenu(root, "Project", project_menu(window));
    add_submenu(root, "Build", build_menu(window));
    add_submenu(root, "Debug", feature_menu(window, "Debug.debugger"));
    add_submenu(root, "Git", feature_menu(window, "Git.git"));
    add_submenu(root, "Tools", tools_menu(window));
    add_submenu(root, "Help", help_menu(window));
    window_state(window).menu_model = base::take_ref(root);
    return root;
}

GMenu* menu_bar_stand_in(GMenuModel* model) {
    GMenu* stand_in = g_menu_new();
    for (int i = 0, n = g_menu_model_get_n_items(model); i < n; ++i) {
        char* label = nullptr;
        g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        base::GCharPtr owned(label);
        auto empty = base::adopt_ref(g_menu_new());
        g_menu_append_submenu(stand_in, label, G_MENU_MODEL(empty.get()));
    }
    return stand_in;
}

GMenu* build_main_menu() {
    GMenu* menu = g_menu_new();
    add_section(menu, menu_of({{"New Window", "app.new-window"}, {"Save As...", "win.save-file-as"}}));
    add_section(menu, menu_of({{"Find...", "win.find"},
                               {"Find and Replace...", "win.find-replace"},
                               {"Find in Files...", "win.find-in-files"},
                               {"Replace in Files...", "win.replace-in-files"},
                               {"Go to Line...", "win.goto-line"}}));
    add_section(menu, menu_of({{"Show Sidebar", "win.toggle-sidebar"},
                               {"Toggle Terminal", "win.toggle-terminal"},
                               {"Focus Mode", "win.focus-mode"},
                               {"Split Horizontally", "win.split-horizontal"},
                               {"Split Vertically", "win.split-vertical"}}));
    add_section(menu, menu_of({{"Preferences", "app.preferences"},
                               {"Keyboard Shortcuts", "win.show-shortcuts"},
                               {"About Tessarin", "app.about"}}));
    return menu;
}

bool add_menu_items(TessarinMainWindow* window, std::string_view place, GMenuModel* items) {
    MenuPlaces* places = window && items ? PLACES.find(window) : nullptr;
    if (!places) return false;
    std::map<GMenu*, int> before;  // items standing before the slot, per menu
    for (Slot& slot : places->slots) {
        int& position = before[slot.menu.get()];
        if (slot.name != place) {
            position += slot.count;
            continue;
        }
        const int count = g_menu_model_get_n_items(items);
        for (int i = 0; i < count; ++i) {
            GMenuItem* item = g_menu_item_new_from_model(items, i);
            g_menu_insert_item(slot.menu.get(), position + slot.count, item);
            g_object_unref(item);
            ++slot.count;
        }
        return true;
    }
    return false;
}

bool add_menu_section(TessarinMainWindow* window, std::string_view place, GMenuModel* section,
                      std::string_view label) {
    if (!section) return false;
    auto holder = base::adopt_ref(g_menu_new());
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
        auto submenu =
            base::adopt_ref(g_menu_model_get_item_link(G_MENU_MODEL(root), i, G_MENU_LINK_SUBMENU));
        return submenu && G_IS_MENU(submenu.get()) ? G_MENU(submenu.get()) : nullptr;
    }
    return nullptr;
}

GMenu* encoding_menu() {
    GMenu* menu = g_menu_new();
    for (const auto& choice : text::ENCODING_CHOICES)
        add_targeted(menu, choice.label, "win.encoding", choice.id);
    return menu;
}

GMenu* reopen_with_encoding_menu() {
    GMenu* menu = g_menu_new();
    for (const auto& choice : text::ENCODING_CHOICES) {
        // A file read as UTF-8 with a byte-order mark reads exactly as UTF-8.
        if (choice.bom && choice.encoding == text::Encoding::Utf8) continue;
        add_targeted(menu, choice.label, "win.reopen-with-encoding", choice.id);
    }
    return menu;
}

std::string tooltip_with_shortcut(std::string_view text, std::string_view action) {
    return base::text_with_first_accelerator(gtk_application_of(g_application_get_default()), text, action);
}

std::string tooltip_with_shortcut(GtkWidget* widget, std::string_view text, std::string_view action) {
    GtkWindow* window = window_of(widget);
    GtkApplication* app = window ? gtk_window_get_application(window) : nullptr;
    if (!app) app = gtk_application_of(g_application_get_default());
    return base::text_with_first_accelerator(app, text, action);
}

namespace {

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
            if (GVariant* target =
                    g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr))
                command.target = std::shared_ptr<GVariant>(target, g_variant_unref);
            out.push_back(std::move(command));
        }

        if (auto submenu = base::adopt_ref(g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)))
            collect_menu_commands(submenu.get(), joined, out);
        if (auto section = base::adopt_ref(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)))
            collect_menu_commands(section.get(), joined, out);
    }
}

void connect_tooltip_with_shortcut(GtkWidget* widget, std::string text, std::string action) {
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
    gtk_accessible_update_property(GTK_ACCESSIBLE(toggle), GTK_ACCESSIBLE_PROPERTY_LABEL, "Show Sidebar", -1);
    connect_tooltip_with_shortcut(toggle, "Show Sidebar", "win.toggle-sidebar");
    return toggle;
}

}  // namespace tessarin::ui
