/*
 * Builds the keyboard shortcuts window of a main window and adds the commands and menu items that
 * open it. A fixed table of rows is filtered by the actions the window and application have,
 * written out as GtkBuilder XML, and built into a GtkShortcutsWindow. The pages GTK made are then
 * taken apart and laid out again before the result is set as the window's help overlay. That
 * overlay is the only state kept: once it is set, later calls present it again and leave the
 * table, the XML and the layout out of it.
 */
#include "ui/preferences/shortcuts_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/log.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::preferences::shortcuts_window");

// Each row gives a group title, a row title and a detailed action name. Rows of one group must
// stay next to each other, because shortcuts_description opens a new group element each time the
// group text changes; a stray row further down would produce a second group with the same title.
const ShortcutsRow ROWS[] = {
    {"File", "Command palette", "win.command-palette"},
    {"File", "New file", "win.new-file"},
    {"File", "Open file", "win.open-file"},
    {"File", "Open location", "win.open-location"},
    {"File", "Save", "win.save-file"},
    {"File", "Save as", "win.save-file-as"},
    {"File", "Close tab", "win.close-tab"},
    {"File", "Quit", "app.quit"},
    {"Edit", "Undo", "win.undo"},
    {"Edit", "Redo", "win.redo"},
    {"Edit", "Cut", "win.cut"},
    {"Edit", "Copy", "win.copy"},
    {"Edit", "Paste", "win.paste"},
    {"Edit", "Select all", "win.select-all"},
    {"Edit", "Duplicate line", "win.duplicate-line"},
    {"Edit", "Delete line", "win.delete-line"},
    {"Edit", "Move line up", "win.move-line-up"},
    {"Edit", "Move line down", "win.move-line-down"},
    {"Edit", "Toggle comment", "win.toggle-comment"},
    {"Edit", "Add a cursor below", "win.add-cursor-below"},
    {"Edit", "Add a cursor above", "win.add-cursor-above"},
    {"Edit", "Add a cursor at the next occurrence", "win.add-next-occurrence"},
    {"Edit", "Select all occurrences", "win.select-all-occurrences"},
    {"Edit", "Split the selection into lines", "win.split-selection-into-lines"},
    {"Edit", "Indent lines", "win.indent"},
    {"Edit", "Unindent lines", "win.unindent"},
    {"Search", "Find", "win.find"},
    {"Search", "Find and replace", "win.find-replace"},
    {"Search", "Find next", "win.find-next"},
    {"Search", "Find previous", "win.find-previous"},
    {"Search", "Find in files", "win.find-in-files"},
    {"Search", "Replace in files", "win.replace-in-files"},
    {"Search", "Go to line", "win.goto-line"},
    {"Search", "Go to file", "win.go-to-file"},
    {"Search", "Go to symbol", "win.goto-symbol"},
    {"Code", "Show completions", "win.show-completions"},
    {"Code", "Go to symbol in project", "win.workspace-symbols"},
    {"Bookmarks", "Toggle bookmark", "win.toggle-bookmark"},
    {"Bookmarks", "Next bookmark", "win.next-bookmark"},
    {"Bookmarks", "Previous bookmark", "win.previous-bookmark"},
    {"Text", "lowercase", "win.text-lowercase"},
    {"Text", "Title Case", "win.text-title-case"},
    {"Text", "Sort lines", "win.text-sort-dialog"},
    {"Text", "Process lines", "win.text-process-lines"},
    {"Text", "Columns", "win.text-columns"},
    {"Text", "Text factory", "win.text-factory"},
    {"Text", "Trim trailing whitespace", "win.text-trim-trailing"},
    {"Text", "Hard wrap", "win.text-hard-wrap"},
    {"Markup", "Bold", "win.markup-bold"},
    {"Markup", "Italic", "win.markup-italic"},
    {"Markup", "Link", "win.markup-anchor"},
    {"Markup", "Close current tag", "win.markup-close-tag"},
    {"Markup", "HTML entities", "win.markup-entities"},
    {"View", "Toggle sidebar", "win.toggle-sidebar"},
    {"View", "Toggle terminal", "win.toggle-terminal"},
    {"View", "Toggle preview", "win.toggle-preview"},
    {"View", "Focus mode (Escape leaves)", "win.focus-mode"},
    {"View", "Fold current block", "win.fold-current"},
    {"View", "Unfold all", "win.unfold-all"},
    {"View", "Split horizontally", "win.split-horizontal"},
    {"View", "Split vertically", "win.split-vertical"},
    {"View", "Zoom in", "win.zoom-in"},
    {"View", "Zoom out", "win.zoom-out"},
    {"View", "Reset zoom", "win.zoom-reset"},
    {"Tabs", "Next tab", "win.next-tab"},
    {"Tabs", "Previous tab", "win.prev-tab"},
};

// The order of the groups, those of commands not installed included, so
// that a group comes in at its place whichever module installs its commands.
constexpr std::string_view GROUP_ORDER[] = {"File",      "Edit", "Search", "Build", "Debug", "Code",
                                            "Bookmarks", "Text", "Markup", "View",  "Tabs"};

// Makes text fit for XML content, so that a character such as & or < in a title cannot break the
// description. The length is passed along because a string_view need not end in a null character.
std::string escaped(std::string_view text) {
    return base::take_string(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

// Walks the widget tree depth first and appends each match before its descendants, the starting
// widget included. The search goes on below a match, so nested matches are found as well. The
// pointers are borrowed: a caller that takes widgets out of the tree must hold its own references.
void collect(GtkWidget* widget, GType type, std::vector<GtkWidget*>& out) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) out.push_back(widget);
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        collect(child, type, out);
}

// The first match in the order collect visits them, which can be the starting widget itself, or
// null when there is none.
GtkWidget* first_of(GtkWidget* widget, GType type) {
    std::vector<GtkWidget*> found;
    collect(widget, type, found);
    return found.empty() ? nullptr : found.front();
}

// Where a group comes in GROUP_ORDER; unknown groups go last.
size_t group_rank(GtkWidget* group) {
    char* owned = nullptr;
    g_object_get(group, "title", &owned, nullptr);
    const std::string title = base::take_string(owned);
    // The rank is the index in GROUP_ORDER: "File" gives 0, "Edit" 1 and "Tabs" 10. A title that
    // is not found leaves the end pointer, which gives 11 and so sorts after all the known ones.
    const auto* found = std::find(std::begin(GROUP_ORDER), std::end(GROUP_ORDER), title);
    return static_cast<size_t>(found - std::begin(GROUP_ORDER));
}

// A column box with the two size groups GtkShortcutsGroup lines its rows up by.
GtkWidget* new_column() {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 22);
    // The column owns both size groups through its object data, and they are released with it.
    // lay_out_pages fetches them again by these same keys, so the key texts must match there.
    g_object_set_data_full(G_OBJECT(column), "accel-size-group",
                           gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL), g_object_unref);
    g_object_set_data_full(G_OBJECT(column), "title-size-group",
                           gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL), g_object_unref);
    return column;
}

// GTK's section lays its groups out again for every group the builder adds,
// and each time takes the groups of its later pages before those of the
// earlier ones, so the built window shows them out of order; nor does a page
// ever scroll, so a tall group makes the window taller than the screen. The
// pages are laid out once more here: the groups in their order, two
// columns a page, a column as tall as the section's "max-height" or the
// tallest group if that is taller, each page scrolling within `max_height`
// pixels. Pages are titled "1", "2", … (GTK's "_1" shows as a mnemonic but
// reaches assistive technology with its underscore).
void lay_out_pages(GtkShortcutsWindow* overlay, int max_height) {
    GtkWidget* section = first_of(GTK_WIDGET(overlay), GTK_TYPE_SHORTCUTS_SECTION);
    GtkWidget* stack = section ? first_of(section, GTK_TYPE_STACK) : nullptr;
    // Without a section or its stack there is nothing to rearrange, and the window keeps the
    // layout GTK gave it.
    if (!stack) return;
    std::vector<GtkWidget*> found;
    collect(stack, GTK_TYPE_SHORTCUTS_GROUP, found);
    std::vector<base::Ref<GtkWidget>> groups;
    // The references keep the groups alive while they have no parent, between leaving GTK's pages
    // and joining the new columns.
    for (GtkWidget* group : found) groups.push_back(base::take_ref(group));
    // The sort is stable, so groups of equal rank, such as several unknown ones, stay in the order
    // they were found in the tree.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return group_rank(a.get()) < group_rank(b.get()); });
    guint budget = 0;
    g_object_get(section, "max-height", &budget, nullptr);
    // Raising the budget to the tallest group guarantees that any single group fits into an empty
    // column. With a section limit of 12 and a tallest group of 15, every column may hold 15.
    for (const auto& group : groups) {
        guint height = 0;
        g_object_get(group.get(), "height", &height, nullptr);
        budget = std::max(budget, height);
    }
    // The groups must be out of their old boxes before gtk_box_append can take them, since it
    // expects a widget without a parent. They leave first, then the old pages are dropped, so that
    // the stack holds just the pages added below.
    for (const auto& group : groups) gtk_widget_unparent(group.get());
    while (GtkWidget* page = gtk_widget_get_first_child(stack)) gtk_stack_remove(GTK_STACK(stack), page);

    std::vector<GtkWidget*> pages;
    GtkWidget* column = nullptr;
    guint rows = 0, columns = 0;
    for (const auto& group : groups) {
        guint height = 0;
        g_object_get(group.get(), "height", &height, nullptr);
        // A hidden group takes no room on the page, so it counts as zero and does not push later
        // groups into a new column.
        if (!gtk_widget_get_visible(group.get())) height = 0;
        // A group goes into the current column while the sum stays within the budget. With a
        // budget of 12 and heights 9, 3 and 8, the first two share a column (9 + 3 = 12) and the
        // third starts another (12 + 8 = 20). The first group starts a column whatever its height,
        // so column and pages.back() are valid from then on.
        if (!column || rows + height > budget) {
            column = new_column();
            // The count is tested before it is raised, so columns 0 and 1 share the first page and
            // column 2 opens the second. Five columns make three pages, the last with one column.
            if (columns % 2 == 0) pages.push_back(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 22));
            gtk_box_append(GTK_BOX(pages.back()), column);
            ++columns;
            rows = 0;
        }
        rows += height;
        // The group is moved to the size groups of its new column, so its rows line up with the
        // other groups there and no longer with those of its old column.
        g_object_set(group.get(), "accel-size-group", g_object_get_data(G_OBJECT(column), "accel-size-group"),
                     "title-size-group", g_object_get_data(G_OBJECT(column), "title-size-group"), nullptr);
        gtk_box_append(GTK_BOX(column), group.get());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        GtkWidget* scrolled = gtk_scrolled_window_new();
        // A page does not scroll sideways: it asks for its full width, and a vertical scrollbar
        // appears only when needed.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
        // A short page asks for just its own height; a taller one grows up to the limit set next
        // and scrolls beyond that.
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
        gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), max_height);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), pages[i]);
        const std::string name = std::to_string(i + 1);
        gtk_stack_add_titled(GTK_STACK(stack), scrolled, name.c_str(), name.c_str());
    }
    // The page buttons are left plain: the theme takes 6 pixels off each side
    // of a switcher button's label and gives a round button's label no
    // padding, so a round button's one-digit label measures below zero.
    if (GtkWidget* switcher = first_of(section, GTK_TYPE_STACK_SWITCHER)) {
        // With a single page, or none, there is nothing to switch between. With more, the parent
        // is shown too, because a visible switcher inside a hidden parent would not appear.
        gtk_widget_set_visible(switcher, pages.size() > 1);
        if (pages.size() > 1) gtk_widget_set_visible(gtk_widget_get_parent(switcher), TRUE);
    }
}

// Room for the pages on the monitor showing `window`: half its height, so
// the window with its header and page switcher stays well inside it.
int page_height_limit(GtkWidget* window) {
    constexpr int FALLBACK = 600;
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = nullptr;
    // A window that has not been realized has no surface yet; the display's first monitor then
    // stands in.
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window)))
        monitor = gdk_display_get_monitor_at_surface(display, surface);
    // g_list_model_get_item returns a new reference, which this holds. It is declared outside the
    // block so that the monitor stays valid until its geometry has been read.
    base::Ref<GdkMonitor> first;
    if (!monitor) {
        first = base::adopt_ref(
            static_cast<GdkMonitor*>(g_list_model_get_item(gdk_display_get_monitors(display), 0)));
        monitor = first.get();
    }
    if (!monitor) return FALLBACK;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // A monitor 1080 high gives 540. A height of zero is treated like having no monitor and gives
    // the fallback of 600.
    return area.height > 0 ? area.height / 2 : FALLBACK;
}

}  // namespace

// The full table, including rows whose commands are not installed. The span points at static data,
// so it stays valid for the whole run of the program.
std::span<const ShortcutsRow> shortcuts_rows() {
    return ROWS;
}

// Writes the builder XML in one pass over the table. An empty has_command lists every row;
// otherwise rows it refuses are left out, and a group that loses all its rows gets no element at
// all.
std::string shortcuts_description(const std::function<bool(std::string_view action)>& has_command) {
    // The id "shortcuts" is the one shortcuts_overlay looks up, and "max-height" is the value
    // lay_out_pages starts its column budget from; both must be kept in step with those functions.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<interface>\n"
        "  <object class=\"GtkShortcutsWindow\" id=\"shortcuts\">\n"
        "    <property name=\"modal\">1</property>\n"
        "    <child>\n"
        "      <object class=\"GtkShortcutsSection\">\n"
        "        <property name=\"section-name\">shortcuts</property>\n"
        "        <property name=\"max-height\">12</property>\n";
    std::string_view group;
    for (const ShortcutsRow& row : ROWS) {
        if (has_command && !has_command(row.action)) continue;
        // A change of group closes the open element, if there is one, and opens the next. If only
        // "app.quit" and "win.undo" pass the filter, Quit opens File, then Undo closes File and
        // opens Edit. The comparison follows the filter, so skipped rows cannot open a group.
        if (row.group != group) {
            if (!group.empty()) xml += "          </object>\n        </child>\n";
            group = row.group;
            xml += fmt::format(
                "        <child>\n"
                "          <object class=\"GtkShortcutsGroup\">\n"
                "            <property name=\"title\" translatable=\"yes\">{}</property>\n",
                escaped(group));
        }
        // Only the action name is given, not the keys: GTK shows the accelerators set for that
        // action in the application.
        xml += fmt::format(
            "            <child>\n"
            "              <object class=\"GtkShortcutsShortcut\">\n"
            "                <property name=\"title\" translatable=\"yes\">{}</property>\n"
            "                <property name=\"action-name\">{}</property>\n"
            "              </object>\n"
            "            </child>\n",
            escaped(row.title), escaped(row.action));
    }
    // The last group has no following row to close it. When no row passed the filter, none was
    // opened and nothing may be closed here.
    if (!group.empty()) xml += "          </object>\n        </child>\n";
    xml +=
        "      </object>\n"
        "    </child>\n"
        "  </object>\n"
        "</interface>\n";
    return xml;
}

// Returns the window's help overlay, building it from the description on the first successful
// call. Once an overlay is set, the description passed in is ignored. Returns null when building
// fails; no overlay is set then, so the next call tries again.
GtkShortcutsWindow* shortcuts_overlay(MainWindow* window, std::string_view description) {
    GtkApplicationWindow* app_window = GTK_APPLICATION_WINDOW(window);
    if (GtkShortcutsWindow* overlay = gtk_application_window_get_help_overlay(app_window)) return overlay;
    // gtk_builder_new_from_string would end the process on a faulty description.
    auto builder = base::adopt_ref(gtk_builder_new());
    base::GErrorHolder error;
    if (!gtk_builder_add_from_string(builder.get(), description.data(),
                                     static_cast<gssize>(description.size()), error.out())) {
        log().warn("The keyboard shortcuts window could not be built: {}", error.message());
        return nullptr;
    }
    GObject* object = gtk_builder_get_object(builder.get(), "shortcuts");
    // Valid XML can still lack the expected object or have another type under that id, so both are
    // checked before the cast.
    if (!object || !GTK_IS_SHORTCUTS_WINDOW(object)) return nullptr;
    // The layout is done once, before the overlay is attached, and its page height comes from the
    // monitor at this moment; later calls return early and do not measure again.
    lay_out_pages(GTK_SHORTCUTS_WINDOW(object), page_height_limit(GTK_WIDGET(window)));
    gtk_application_window_set_help_overlay(app_window, GTK_SHORTCUTS_WINDOW(object));
    return GTK_SHORTCUTS_WINDOW(object);
}

// Splits the name at its first dot: "win.find" looks up "find" in the window, "app.quit" looks up
// "quit" in the application. A name without a dot, another prefix, or an "app" action while the
// window has no application gives false. Only the action's presence counts, so a disabled one is
// still listed.
bool has_shortcut_command(MainWindow* window, std::string_view action) {
    GApplication* app = G_APPLICATION(gtk_window_get_application(GTK_WINDOW(window)));
    const size_t dot = action.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string name(action.substr(dot + 1));
    const std::string_view prefix = action.substr(0, dot);
    GActionMap* map = prefix == "win"          ? G_ACTION_MAP(window)
                      : prefix == "app" && app ? G_ACTION_MAP(app)
                                               : nullptr;
    return map && g_action_map_lookup_action(map, name.c_str());
}

// The lambda's captured window is needed only while the description is being written, as the
// filter is not kept. When no overlay can be built, nothing is shown.
void show_shortcuts_window(MainWindow* window) {
    const std::string description = shortcuts_description(
        [window](std::string_view action) { return has_shortcut_command(window, action); });
    if (GtkShortcutsWindow* overlay = shortcuts_overlay(window, description))
        gtk_window_present(GTK_WINDOW(overlay));
}

void open_support_page(MainWindow* window) {
    open_uri(GTK_WINDOW(window), SUPPORT_PAGE);
}

namespace {

// The names here are the ones the menu items below refer to with the "win." prefix, so a renamed
// command must be changed in both places.
const WindowCommand HELP_COMMANDS[] = {
    {plain_action("show-shortcuts"), show_shortcuts_window},
    {plain_action("support"), open_support_page},
};

}  // namespace

// Installs the help commands on the shell, then adds the menu items that trigger them. Keyboard
// Shortcuts goes to two places, under Help and under Main, with the same action behind both.
void attach_shortcuts_window_actions(WindowShell& shell) {
    shell.add_commands(HELP_COMMANDS);
    for (const char* place : {"Help.shortcuts", "Main.shortcuts"})
        add_menu_items(shell.main_window(), place, {{"Keyboard Shortcuts", "win.show-shortcuts"}});
    add_menu_items(shell.main_window(), "Help.support", {{"Support Tessarin", "win.support"}});
}

}  // namespace tessarin::ui
