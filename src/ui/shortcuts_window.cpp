/*
 * Turns a fixed table of commands into GtkBuilder XML, and that XML into a GtkShortcutsWindow
 * installed as the main window's help overlay. show_shortcuts_window drives it:
 * shortcuts_description writes the XML, shortcuts_overlay parses it or returns the overlay the
 * window already has, and the result is presented. The rows name actions, not keys; GTK looks up
 * the accelerators bound to each action, so the table needs no change when a shortcut does.
 */
#include "ui/shortcuts_window.h"

#include <fmt/format.h>

#include "base/gobject.h"
#include "base/log.h"
#include "ui/actions.h"
#include "ui/dialogs.h"

namespace tessarin::ui {

namespace {

// The logger is looked up on the first call, and the static reference serves later ones.
auto& log() {
    static auto& l = base::logger("tessarin::ui::shortcuts_window");
    return l;
}

// Rows of one group must stand together, because shortcuts_description starts a new group whenever
// the group text differs from the row before. A "File" row placed among the "Edit" rows would give
// a second "File" group and split "Edit" in two. The order here is also the order in the window.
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
    {"Edit", "Copy as rich text (HTML)", "win.copy-rich-text"},
    {"Edit", "Paste", "win.paste"},
    {"Edit", "Select all", "win.select-all"},
    {"Edit", "Duplicate line", "win.duplicate-line"},
    {"Edit", "Delete line", "win.delete-line"},
    {"Edit", "Move line up", "win.move-line-up"},
    {"Edit", "Move line down", "win.move-line-down"},
    {"Edit", "Toggle comment", "win.toggle-comment"},
    {"Edit", "Check spelling", "win.spell-check"},
    {"Edit", "Insert snippet", "win.insert-snippet"},
    {"Edit", "Add a cursor below", "win.add-cursor-below"},
    {"Edit", "Add a cursor above", "win.add-cursor-above"},
    {"Edit", "Add a cursor at the next occurrence", "win.add-next-occurrence"},
    {"Edit", "Select all occurrences", "win.select-all-occurrences"},
    {"Edit", "Split the selection into lines", "win.split-selection-into-lines"},
    {"Edit", "Record macro (again to stop)", "win.record-macro"},
    {"Edit", "Play macro", "win.play-macro"},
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
    {"Search", "Find differences", "win.find-differences"},
    {"Build", "Build", "win.build"},
    {"Build", "Run", "win.run"},
    {"Build", "Stop", "win.stop"},
    {"Build", "Next problem (build or language server)", "win.next-error"},
    {"Build", "Previous problem", "win.previous-error"},
    {"Debug", "Start debugging, or continue", "win.debug-start"},
    {"Debug", "Stop debugging", "win.debug-stop"},
    {"Debug", "Step over", "win.debug-step-over"},
    {"Debug", "Step into", "win.debug-step-in"},
    {"Debug", "Step out", "win.debug-step-out"},
    {"Debug", "Toggle breakpoint", "win.toggle-breakpoint"},
    {"Code", "Show completions", "win.show-completions"},
    {"Code", "Show signature hints", "win.signature-help"},
    {"Code", "Problems", "win.show-problems"},
    {"Code", "Quick fix", "win.quick-fix"},
    {"Code", "Go to symbol in project", "win.workspace-symbols"},
    {"Code", "Go to definition (or Ctrl+click)", "win.go-to-definition"},
    {"Code", "Find references", "win.find-references"},
    {"Code", "Go back", "win.go-back"},
    {"Code", "Rename symbol", "win.rename-symbol"},
    {"Code", "Format document", "win.format-document"},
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

// The length is passed because a string_view need not end in a zero byte. Escaping keeps a
// character such as & or < in a title from breaking the XML.
std::string escaped(std::string_view text) {
    return base::take_string(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace

// The span points at the static table, so it stays valid for the life of the program and callers
// need not copy the rows.
std::span<const ShortcutsRow> shortcuts_rows() {
    return ROWS;
}

std::string shortcuts_description() {
    // The id "shortcuts" is the one shortcuts_overlay asks the builder for, so the two must change
    // together. The section and window elements opened here are closed after the loop.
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
        // The comparison is by text, not by pointer. Traced from the start: the first row finds
        // group empty, closes nothing and opens "File"; the next seven rows add to it; "Undo" then
        // closes "File" and opens "Edit".
        if (row.group != group) {
            if (!group.empty()) xml += "          </object>\n        </child>\n";
            group = row.group;
            xml += fmt::format(
                "        <child>\n"
                "          <object class=\"GtkShortcutsGroup\">\n"
                "            <property name=\"title\" translatable=\"yes\">{}</property>\n",
                escaped(group));
        }
        xml += fmt::format(
            "            <child>\n"
            "              <object class=\"GtkShortcutsShortcut\">\n"
            "                <property name=\"title\" translatable=\"yes\">{}</property>\n"
            "                <property name=\"action-name\">{}</property>\n"
            "              </object>\n"
            "            </child>\n",
            escaped(row.title), escaped(row.action));
    }
    // The loop closes a group when the next one starts, so the last one, "Tabs", is still open
    // here. With an empty table no group would have been opened, and nothing is closed.
    if (!group.empty()) xml += "          </object>\n        </child>\n";
    xml +=
        "      </object>\n"
        "    </child>\n"
        "  </object>\n"
        "</interface>\n";
    return xml;
}

// Builds the overlay at most once per window: if one is already installed, it is returned and the
// description is ignored. Null means that the description did not parse or held no shortcuts
// window under the expected id; nothing is installed then, so a later call tries again.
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
    // The builder lends this pointer and drops its own reference when the function returns.
    // Installing the object as the help overlay gives the main window a reference, which is what
    // keeps the returned pointer valid. The type check comes first because the id could name
    // another kind of object in a description passed in by a caller.
    GObject* object = gtk_builder_get_object(builder.get(), "shortcuts");
    if (!object || !GTK_IS_SHORTCUTS_WINDOW(object)) return nullptr;
    gtk_application_window_set_help_overlay(app_window, GTK_SHORTCUTS_WINDOW(object));
    return GTK_SHORTCUTS_WINDOW(object);
}

// Does nothing visible when the overlay could not be built; a parse error has been logged by then.
void show_shortcuts_window(MainWindow* window) {
    if (GtkShortcutsWindow* overlay = shortcuts_overlay(window, shortcuts_description()))
        gtk_window_present(GTK_WINDOW(overlay));
}

void open_support_page(MainWindow* window) {
    open_uri(GTK_WINDOW(window), SUPPORT_PAGE);
}

void bind_shortcuts_window_actions(MainWindow* window) {
    bind_action(window, "show-shortcuts", show_shortcuts_window);
    bind_action(window, "support", open_support_page);
}

}  // namespace tessarin::ui
