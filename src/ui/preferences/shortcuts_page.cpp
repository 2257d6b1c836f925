/*
 * Lists the commands found in a window's menus, each with its shortcuts, and lets the user add,
 * replace, remove, restore or reset them. Every change takes the same path: load the overrides
 * from the file, edit that copy, then save, apply and redraw through save_and_apply. The Set
 * Shortcut dialog lives in page.capture, which its key, Reassign and close handlers read, so it
 * must be filled before the dialog is shown. Handlers hold the page weakly and do nothing to it
 * once it is gone. Commands and rows are parallel lists, and one index names an entry in both.
 */
#include "ui/preferences/shortcuts_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/signal.h"
#include "base/text.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/menus.h"
#include "ui/window/services.h"
#include "ui/window/shortcut_contributors.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::shortcuts_page");

// Refused in on_capture_key_pressed before the overrides are even loaded. It is compared with
// same_shortcut rather than as text, since GTK may write the modifiers in another order.
constexpr std::string_view RESERVED_SHORTCUT = "<Control><Shift>u";

// Open Recent entries and the insensitive placeholders of empty submenus
// change with the user's files; they have no shortcut of their own.
constexpr std::array<std::string_view, 3> EXCLUDED_PREFIXES = {"win.recent-file-", "win.open-recent-project",
                                                               "win.no-"};

constexpr const char* HINT_NEEDS_MODIFIER =
    "Use Ctrl, Alt or Super with it (or a function key), so typing still works.";
constexpr const char* HINT_NOT_A_SHORTCUT = "That key cannot be a shortcut.";
constexpr const char* HINT_RESERVED =
    "Ctrl+Shift+U types a character by its number (Ctrl+Shift+U, 2014, Space types \u2014), so it stays "
    "free for that.";

// Menu labels and accelerator labels go into Pango markup here, where a bare & or < would make the
// whole string invalid. The length is passed along, so the view needs no terminating zero.
std::string escape_markup(std::string_view text) {
    return base::take_string(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
}

// The target is part of the name, so one action with two targets counts as two commands:
// "win.mode" with the string target "dark" becomes "win.mode::dark". This text is the key used for
// overrides, duplicates and excluded prefixes alike.
std::string detailed_name(const MenuCommand& command) {
    return base::take_string(g_action_print_detailed_name(command.action.c_str(), command.target.get()));
}

// Tells keys that only lead up to a shortcut from the key that completes it. Pressing Ctrl+K first
// delivers Control_L as a key press of its own, and the dialog has to wait through that one.
bool is_modifier_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
        case GDK_KEY_Caps_Lock:
        case GDK_KEY_Shift_Lock:
        case GDK_KEY_Meta_L:
        case GDK_KEY_Meta_R:
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
        case GDK_KEY_Super_L:
        case GDK_KEY_Super_R:
        case GDK_KEY_Hyper_L:
        case GDK_KEY_Hyper_R:
        case GDK_KEY_ISO_Lock:
        case GDK_KEY_ISO_Level2_Latch:
        case GDK_KEY_ISO_Level3_Shift:
        case GDK_KEY_ISO_Level3_Latch:
        case GDK_KEY_ISO_Level3_Lock:
        case GDK_KEY_ISO_Level5_Shift:
        case GDK_KEY_ISO_Level5_Latch:
        case GDK_KEY_ISO_Level5_Lock:
        case GDK_KEY_ISO_Group_Latch:
        case GDK_KEY_ISO_Group_Lock:
        case GDK_KEY_Mode_switch:
        case GDK_KEY_Num_Lock: return true;
        default: return false;
    }
}

// Relies on GDK numbering F1 to F35 without gaps. These are the keys accepted without Ctrl, Alt or
// Super, as they type no text.
bool is_function_key(guint keyval) {
    return keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35;
}

// GTK reads up to a terminating zero, which a string_view does not promise, hence the copy. The
// text is shown literally; use set_label_markup for tags, and escape whatever is put into it.
void set_label_text(const base::Ref<GtkWidget>& label, std::string_view text) {
    const std::string owned(text);
    gtk_label_set_text(GTK_LABEL(label.get()), owned.c_str());
}

void set_label_markup(const base::Ref<GtkWidget>& label, std::string_view markup) {
    const std::string owned(markup);
    gtk_label_set_markup(GTK_LABEL(label.get()), owned.c_str());
}

// The -1 ends the variable argument list of property and value pairs; without it GTK would read on
// past the arguments.
void set_accessible_label(GtkWidget* widget, const char* text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
}

// An icon has no text of its own, so the tooltip also serves as the name a screen reader speaks.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_set_tooltip_text(button, tooltip);
    set_accessible_label(button, tooltip);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    return button;
}

// Forgets the page's dialog first, so its close-request handler has nothing
// to report, then destroys it.
void destroy_capture(ShortcutsPage& page) {
    // Moving the dialog out before the reset keeps a reference to it until gtk_window_destroy has
    // run. Unlike close_capture, this does not go through the close-request signal.
    if (!page.capture) return;
    auto dialog = std::move(page.capture->dialog);
    page.capture.reset();
    if (dialog) gtk_window_destroy(GTK_WINDOW(dialog.get()));
}

// A wrapping label of the Set Shortcut dialog. Its labels keep one width, so
// the dialog does not change size when a conflict or a refusal replaces
// their text.
GtkWidget* capture_label(const char* text) {
    // Passing null is fine and gives an empty label, which is how the prompt starts before its
    // markup is set.
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

// Closes the page's dialog; its close-request handler forgets it.
void close_capture(ShortcutsPage& page) {
    // The copied reference matters: on_capture_close_request resets page.capture while
    // gtk_window_close is still running, which drops the page's own reference. Any reference into
    // page.capture is dangling after this call.
    if (!page.capture || !page.capture->dialog) return;
    auto dialog = page.capture->dialog;
    gtk_window_close(GTK_WINDOW(dialog.get()));
}

// The page's label of a command, else its detailed action name.
std::string command_display_name(const ShortcutsPage& page, std::string_view action) {
    // A linear search is enough for the few names a conflict message needs. The fallback covers a
    // command that holds a shortcut but is not listed on the page, such as one a script declares.
    for (const auto& command : page.commands)
        if (command.action == action) return command.label;
    return std::string(action);
}

// The accelerators the application's features declare for their own
// commands (the scripts'); none without an application.
config::ShortcutMap scripts_of(const ShortcutsPage& page) {
    // The weak handle is locked on each call, so the scripts' shortcuts are asked for afresh and a
    // closed application simply contributes none.
    auto app = page.app.lock();
    Services* services = app ? ui::services(G_APPLICATION(app.get())) : nullptr;
    return services ? contributed_shortcuts(*services) : config::ShortcutMap{};
}

// Writes the changed map, hands the file's content to the application and
// redraws the rows. A failed save is only logged: the rows then show what
// the file still holds.
void save_and_apply(ShortcutsPage& page, const config::ShortcutOverrides& overrides) {
    if (auto saved = config::save_shortcut_overrides(overrides); !saved)
        log().error("Could not save the shortcuts: {}", saved.error().message);
    // Both steps come after the save because they work from the file and not from the map passed
    // in. Without an application the rows are still redrawn.
    if (auto app = page.app.lock()) apply_shortcuts(app.get());
    refresh_shortcut_rows(page);
}

// Takes the accelerator away from the command, keeping its other shortcuts.
void remove_shortcut(config::ShortcutOverrides& overrides, const std::string& command,
                     std::string_view accelerator, const config::ShortcutMap& scripts) {
    // Starts from the effective list, not from the stored override, so a usual shortcut can be
    // taken away too. With usual shortcuts A and B and no override, removing A stores just B.
    // Removing the last one passes an empty list, the same call Backspace makes in the dialog.
    std::vector<std::string> kept;
    for (auto& accel : config::effective_shortcuts(overrides, command, scripts))
        if (!config::same_shortcut(accel, accelerator)) kept.push_back(accel);
    config::set_shortcut_override(overrides, command, std::move(kept), scripts);
}

// A refused key: only the hint changes; any conflict waiting is dropped.
void refuse_key(ShortcutCapture& capture, const char* hint) {
    // Dropping the pending accelerator goes together with hiding Reassign: a button left visible
    // would otherwise offer a key the user has already moved on from.
    set_label_text(capture.hint, hint);
    gtk_widget_set_visible(capture.reassign.get(), FALSE);
    capture.pending.reset();
}

}  // namespace

// The page is made with make_shared, so by now the weak pointers in the handlers no longer lock,
// and none of them can reach the half-destroyed page.
ShortcutsPage::~ShortcutsPage() {
    // A dialog left open has nothing to report to any more.
    destroy_capture(*this);
}

// Keeps the order in which the commands are collected, which becomes the order of the rows. If a
// command occurs in several menus, the first occurrence supplies the label.
std::vector<ShortcutCommand> shortcut_commands(GMenuModel* menu_model) {
    std::vector<MenuCommand> items;
    collect_menu_commands(menu_model, "", items);
    std::vector<ShortcutCommand> commands;
    std::set<std::string> seen;
    for (const auto& item : items) {
        std::string action = detailed_name(item);
        // The dash in "win.no-" counts: "win.no-recent" is left out while "win.notes" stays.
        // Targets come after the action name, so "win.open-recent-project" matches whatever
        // project follows it.
        const bool excluded =
            std::any_of(EXCLUDED_PREFIXES.begin(), EXCLUDED_PREFIXES.end(),
                        [&](std::string_view prefix) { return action.starts_with(prefix); });
        // The exclusion is tested first, so an excluded name never enters the set of names seen.
        // The insert both tests for a duplicate and records the name.
        if (excluded || !seen.insert(action).second) continue;
        commands.push_back({item.name, std::move(action)});
    }
    // The tab keys work without a menu item; they are listed all the same.
    if (!seen.count("win.next-tab")) commands.push_back({"View \u25b8 Next Tab", "win.next-tab"});
    if (!seen.count("win.prev-tab")) commands.push_back({"View \u25b8 Previous Tab", "win.prev-tab"});
    return commands;
}

// The window may be null; the page is then built without a menu model and without an application
// to apply changes to. The widgets are made first, then filled by refresh_shortcut_rows, and the
// filter and signals come last. The caller has to keep the returned pointer, since nothing in the
// widgets keeps the page alive.
std::shared_ptr<ShortcutsPage> build_shortcuts_page(MainWindow* window, GtkWindow*) {
    auto page = std::make_shared<ShortcutsPage>();
    // The page holds references to its widgets, and their handlers hold the page. A strong pointer
    // in those handlers would close the circle, and neither side would ever be freed.
    std::weak_ptr<ShortcutsPage> weak = page;

    GMenuModel* model = nullptr;
    if (window) {
        if (GMenu* menu = menu_model_of(window)) model = G_MENU_MODEL(menu);
        GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
        if (app) page->app.set(app);
    }
    page->commands = shortcut_commands(model);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    // A new widget carries a floating reference. Sinking it makes it a real one, which the page
    // then owns, so the box stays valid even before it is put into a notebook or window.
    page->box = base::adopt_ref(GTK_WIDGET(g_object_ref_sink(box)));
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);

    GtkWidget* intro = gtk_label_new(
        "Click a command, then press its new shortcut (Backspace takes its shortcuts away). + adds another "
        "shortcut to those it has, and clicking a shortcut takes that one away.");
    gtk_label_set_wrap(GTK_LABEL(intro), TRUE);
    // Filling the width, so the text wraps at the page's edge rather than
    // at the narrow width GTK picks for a wrapped label of its own.
    gtk_label_set_xalign(GTK_LABEL(intro), 0.0f);
    gtk_widget_add_css_class(intro, "dim-label");
    gtk_box_append(GTK_BOX(box), intro);

    GtkWidget* search = gtk_search_entry_new();
    g_object_set(search, "placeholder-text", "Find a command or shortcut", nullptr);
    set_accessible_label(search, "Find a command or shortcut");
    page->search_entry = base::sink_ref(search);
    gtk_box_append(GTK_BOX(box), search);

    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scroller, TRUE);
    GtkWidget* list = gtk_list_box_new();
    // Rows are there to be clicked, not selected; "row-activated" is still sent without a
    // selection.
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    gtk_widget_add_css_class(list, "rich-list");
    set_accessible_label(list, "Commands and their shortcuts");
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
    page->list_box = base::sink_ref(list);
    gtk_box_append(GTK_BOX(box), scroller);

    GtkWidget* reset = gtk_button_new_with_label("Reset All Shortcuts");
    gtk_widget_set_halign(reset, GTK_ALIGN_START);
    page->reset_button = base::sink_ref(reset);
    gtk_box_append(GTK_BOX(box), reset);

    // Exactly one row is made per command, in the same order, so a row's index in the list box is
    // also its index in page->commands and page->rows. Sorting the list box or skipping a command
    // here would break that.
    for (const auto& command : page->commands) {
        ShortcutRow row;
        GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* label = gtk_label_new(command.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        // The scroller never scrolls sideways, so a long label would otherwise widen the whole
        // page. Cutting the middle keeps the menu and the item's ending readable, and the tooltip
        // has the full text.
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
        gtk_widget_set_halign(label, GTK_ALIGN_FILL);
        gtk_widget_set_hexpand(label, TRUE);
        gtk_widget_set_tooltip_text(label, command.label.c_str());
        GtkWidget* shortcuts = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        GtkWidget* add = icon_button("list-add-symbolic", "Add another shortcut");
        GtkWidget* restore = icon_button("edit-undo-symbolic", "Give it back its usual shortcut");
        gtk_box_append(GTK_BOX(line), label);
        gtk_box_append(GTK_BOX(line), shortcuts);
        gtk_box_append(GTK_BOX(line), add);
        gtk_box_append(GTK_BOX(line), restore);
        GtkWidget* list_row = gtk_list_box_row_new();
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(list_row), line);
        gtk_list_box_append(GTK_LIST_BOX(list), list_row);
        row.row = base::sink_ref(list_row);
        row.label = base::sink_ref(label);
        row.shortcut_box = base::sink_ref(shortcuts);
        row.add_button = base::sink_ref(add);
        row.restore_button = base::sink_ref(restore);
        page->rows.push_back(std::move(row));
    }

    // Has to run before the filter is installed, as it fills the search_text that the filter
    // compares with.
    refresh_shortcut_rows(*page);

    // The list box keeps a plain pointer as user data, so the weak pointer lives on the heap, and
    // the destroy function given with the filter deletes it when the filter is replaced or the
    // list goes.
    auto* filter_data = new std::weak_ptr<ShortcutsPage>(weak);
    gtk_list_box_set_filter_func(
        GTK_LIST_BOX(list),
        [](GtkListBoxRow* row, gpointer data) -> gboolean {
            auto page = static_cast<std::weak_ptr<ShortcutsPage>*>(data)->lock();
            // The list box can outlive the page if another owner still holds it; its rows then
            // simply stay visible.
            if (!page) return TRUE;
            const int index = gtk_list_box_row_get_index(row);
            return index < 0 || shortcut_row_visible(*page, static_cast<size_t>(index));
        },
        filter_data, [](gpointer data) { delete static_cast<std::weak_ptr<ShortcutsPage>*>(data); });

    // "changed" comes with each edit, whereas a search entry's own "search-changed" waits for a
    // pause in typing. Only the filter runs again; the rows are not rebuilt.
    base::connect<void(GtkEditable*)>(search, "changed", [weak](GtkEditable*) {
        if (auto page = weak.lock()) gtk_list_box_invalidate_filter(GTK_LIST_BOX(page->list_box.get()));
    });
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(
        list, "row-activated", [weak](GtkListBox*, GtkListBoxRow* row) {
            const int index = gtk_list_box_row_get_index(row);
            if (index >= 0) on_shortcut_row_activated(weak, static_cast<size_t>(index));
        });
    // The add and restore buttons live as long as their row, so they are connected once, by index.
    // The buttons of the single shortcuts are replaced at every redraw and are connected in
    // refresh_shortcut_rows.
    for (size_t i = 0; i < page->rows.size(); ++i) {
        base::connect<void(GtkButton*)>(page->rows[i].add_button.get(), "clicked",
                                        [weak, i](GtkButton*) { on_add_shortcut_clicked(weak, i); });
        base::connect<void(GtkButton*)>(page->rows[i].restore_button.get(), "clicked",
                                        [weak, i](GtkButton*) { on_restore_usual_shortcuts(weak, i); });
    }
    base::connect<void(GtkButton*)>(reset, "clicked", [weak](GtkButton*) { on_reset_all_shortcuts(weak); });
    return page;
}

// The pointer is borrowed: the page keeps its reference, and a container that adopts the widget
// takes one of its own.
GtkWidget* shortcuts_page_widget(const ShortcutsPage& page) {
    return page.box.get();
}

// Reads the overrides from the file again instead of taking them from the caller, so the rows show
// what was really stored. It replaces all the shortcut buttons, including one whose click led
// here, so pointers to them must not be kept across this call.
void refresh_shortcut_rows(ShortcutsPage& page) {
    const config::ShortcutOverrides overrides = config::load_shortcut_overrides();
    const config::ShortcutMap scripts = scripts_of(page);
    const std::weak_ptr<ShortcutsPage> weak = page.weak_from_this();
    // Taking the smaller count keeps both index accesses in range should the two lists differ in
    // length.
    const size_t count = std::min(page.commands.size(), page.rows.size());
    for (size_t i = 0; i < count; ++i) {
        const std::string& command = page.commands[i].action;
        ShortcutRow& row = page.rows[i];
        const std::vector<std::string> accels = config::effective_shortcuts(overrides, command, scripts);
        GtkWidget* box = row.shortcut_box.get();
        while (GtkWidget* child = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), child);
        for (const std::string& accel : accels) {
            const std::string label_text = accelerator_labels({accel});
            GtkWidget* button = gtk_button_new();
            gtk_widget_add_css_class(button, "flat");
            GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
            gtk_box_append(GTK_BOX(inner), gtk_label_new(label_text.c_str()));
            GtkWidget* icon = gtk_image_new_from_icon_name("window-close-symbolic");
            gtk_image_set_pixel_size(GTK_IMAGE(icon), 10);
            gtk_widget_add_css_class(icon, "dim-label");
            gtk_box_append(GTK_BOX(inner), icon);
            gtk_button_set_child(GTK_BUTTON(button), inner);
            const std::string tooltip = fmt::format("Take {} away", label_text);
            gtk_widget_set_tooltip_text(button, tooltip.c_str());
            set_accessible_label(button, tooltip.c_str());
            gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
            // The accelerator is captured by value because the list it comes from ends with this
            // loop pass. The click passes on the stored form, not the translated label.
            base::connect<void(GtkButton*)>(button, "clicked", [weak, i, accel](GtkButton*) {
                on_shortcut_button_clicked(weak, i, accel);
            });
            gtk_box_append(GTK_BOX(box), button);
        }
        // Stored in the form the user sees, so typing "ctrl+k" finds a row that shows Ctrl+K.
        row.search_text = accelerator_labels(accels);
        // Only a command with an entry of its own has something to undo. An entry with an empty
        // list counts as well.
        gtk_widget_set_visible(row.restore_button.get(), overrides.count(command) > 0);
    }
    // A changed shortcut can make a row start or stop matching the search text, so the filter has
    // to look at the rows again.
    if (page.list_box) gtk_list_box_invalidate_filter(GTK_LIST_BOX(page.list_box.get()));
}

bool shortcut_row_visible(const ShortcutsPage& page, size_t index) {
    if (!page.search_entry) return true;
    const std::string needle =
        base::lower_case(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(page.search_entry.get()))));
    if (needle.empty()) return true;
    if (index >= page.commands.size()) return true;
    if (base::lower_case(page.commands[index].label).find(needle) != std::string::npos) return true;
    return index < page.rows.size() &&
           base::lower_case(page.rows[index].search_text).find(needle) != std::string::npos;
}

// Opens the dialog for one command. The add flag chooses the wording here, and later whether the
// key joins the existing shortcuts or replaces them. An index out of range opens nothing.
void open_shortcut_capture(const std::shared_ptr<ShortcutsPage>& page, size_t index, bool add) {
    if (!page || index >= page->commands.size()) return;
    std::weak_ptr<ShortcutsPage> weak = page;

    // A dialog left from before is forgotten and goes first.
    destroy_capture(*page);

    GtkWidget* dialog = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(dialog), "Set Shortcut");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // The page may not be inside a window yet, in which case the root is null and the dialog
    // stands on its own.
    GtkRoot* root = page->box ? gtk_widget_get_root(page->box.get()) : nullptr;
    if (root && GTK_IS_WINDOW(root)) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(root));
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_margin_top(box, 18);
    gtk_widget_set_margin_bottom(box, 18);
    gtk_widget_set_margin_start(box, 18);
    gtk_widget_set_margin_end(box, 18);

    const std::string& label = page->commands[index].label;
    GtkWidget* prompt = capture_label(nullptr);
    const std::string markup =
        fmt::format("Press {} shortcut for <b>{}</b>", add ? "another" : "the new", escape_markup(label));
    gtk_label_set_markup(GTK_LABEL(prompt), markup.c_str());
    gtk_box_append(GTK_BOX(box), prompt);

    GtkWidget* hint = capture_label(add ? "It is added to those it has. Escape leaves them as they are."
                                        : "It takes the place of those it has. Backspace takes them away; "
                                          "Escape leaves them as they are.");
    gtk_widget_add_css_class(hint, "dim-label");
    gtk_box_append(GTK_BOX(box), hint);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    close_window_on_click(GTK_BUTTON(cancel), GTK_WINDOW(dialog));
    GtkWidget* reassign = gtk_button_new_with_label("Reassign");
    gtk_widget_add_css_class(reassign, "destructive-action");
    // Shown only once on_capture_key_pressed finds the key in use elsewhere and has set a pending
    // accelerator.
    gtk_widget_set_visible(reassign, FALSE);
    base::connect<void(GtkButton*)>(reassign, "clicked", [weak](GtkButton*) { on_reassign_clicked(weak); });
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), reassign);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(GTK_WINDOW(dialog), box);

    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the dialog sees a key before the focused button does. Otherwise Space
    // or Return would press Cancel, and Tab would move the focus, instead of being judged as a
    // shortcut.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) -> gboolean {
            return on_capture_key_pressed(weak, keyval, state);
        });
    gtk_widget_add_controller(dialog, keys);
    base::connect<gboolean(GtkWindow*)>(dialog, "close-request", [weak](GtkWindow* self) -> gboolean {
        return on_capture_close_request(weak, self);
    });

    ShortcutCapture capture;
    capture.dialog = base::sink_ref(dialog);
    capture.prompt = base::sink_ref(prompt);
    capture.hint = base::sink_ref(hint);
    capture.reassign = base::sink_ref(reassign);
    capture.command = index;
    capture.add = add;
    // Stored before the window is presented, because the key and Reassign handlers act only on a
    // stored capture, and the close handler compares its dialog with the one kept here.
    page->capture = std::move(capture);
    gtk_window_present(GTK_WINDOW(dialog));
}

void on_shortcut_row_activated(const std::weak_ptr<ShortcutsPage>& page, size_t index) {
    if (auto p = page.lock()) open_shortcut_capture(p, index, false);
}

void on_add_shortcut_clicked(const std::weak_ptr<ShortcutsPage>& page, size_t index) {
    if (auto p = page.lock()) open_shortcut_capture(p, index, true);
}

void on_shortcut_button_clicked(const std::weak_ptr<ShortcutsPage>& weak, size_t index,
                                std::string_view accelerator_text) {
    // The clicked button goes when the rows are redrawn; keep its text.
    const std::string accelerator(accelerator_text);
    auto page = weak.lock();
    if (!page || index >= page->commands.size()) return;
    const std::string& command = page->commands[index].action;
    // Loaded at the time of the click, so the edit builds on what the file holds now and not on
    // what the rows showed when they were drawn.
    config::ShortcutOverrides overrides = config::load_shortcut_overrides();
    remove_shortcut(overrides, command, accelerator, scripts_of(*page));
    save_and_apply(*page, overrides);
}

void on_restore_usual_shortcuts(const std::weak_ptr<ShortcutsPage>& weak, size_t index) {
    auto page = weak.lock();
    if (!page || index >= page->commands.size()) return;
    config::ShortcutOverrides overrides = config::load_shortcut_overrides();
    auto found = overrides.find(page->commands[index].action);
    // Erasing the entry, rather than storing the usual shortcuts as an override, lets the command
    // follow its usual shortcuts again, and hides the restore button at the next redraw.
    if (found != overrides.end()) overrides.erase(found);
    save_and_apply(*page, overrides);
}

void on_reset_all_shortcuts(const std::weak_ptr<ShortcutsPage>& weak) {
    auto page = weak.lock();
    if (!page) return;
    // An empty map means no command has an override, so this also clears entries for commands that
    // are not listed on the page.
    save_and_apply(*page, config::ShortcutOverrides{});
}

// Judges one key press in a fixed order: lone modifiers, Backspace and Escape, refusals,
// conflicts, and last the assignment. It returns true on every path, so no key travels on to the
// dialog's buttons.
bool on_capture_key_pressed(const std::weak_ptr<ShortcutsPage>& weak, guint keyval, GdkModifierType state) {
    auto page = weak.lock();
    if (!page || !page->capture || page->capture->command >= page->commands.size()) return true;
    // This refers into page->capture, which close_capture empties, so each branch below returns
    // right after closing.
    ShortcutCapture& capture = *page->capture;
    const std::string command = page->commands[capture.command].action;
    // The default mask drops lock states such as Caps Lock, so a plain Backspace or Escape still
    // compares equal to 0 while a lock is on.
    const auto mods = static_cast<GdkModifierType>(state & gtk_accelerator_get_default_mod_mask());

    // Has to come before the refusals: Ctrl pressed alone arrives with no modifier set yet, and
    // would be refused and cancel a waiting conflict.
    if (is_modifier_key(keyval)) return true;
    // Only the bare key clears the shortcuts; Ctrl+Backspace goes on below as a possible shortcut.
    // When adding, Backspace just closes the dialog and changes nothing.
    if (keyval == GDK_KEY_BackSpace && mods == 0) {
        if (!capture.add) {
            config::ShortcutOverrides overrides = config::load_shortcut_overrides();
            config::set_shortcut_override(overrides, command, {}, scripts_of(*page));
            save_and_apply(*page, overrides);
        }
        close_capture(*page);
        return true;
    }
    if (keyval == GDK_KEY_Escape && mods == 0) {
        close_capture(*page);
        return true;
    }

    // With Shift held the key arrives as a capital. Lowering it gives one spelling per shortcut,
    // so Ctrl+Shift+K is stored with "k" and Shift stays among the modifiers.
    const guint key = gdk_keyval_to_lower(keyval);
    // Shift is deliberately not in this list: Shift+A would take a letter away from typing and is
    // refused, while F5 and Shift+F5 pass.
    if (!(mods & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) && !is_function_key(key)) {
        refuse_key(capture, HINT_NEEDS_MODIFIER);
        return true;
    }
    if (!gtk_accelerator_valid(key, mods)) {
        refuse_key(capture, HINT_NOT_A_SHORTCUT);
        return true;
    }
    const std::string accelerator = base::take_string(gtk_accelerator_name(key, mods));
    if (config::same_shortcut(accelerator, RESERVED_SHORTCUT)) {
        refuse_key(capture, HINT_RESERVED);
        return true;
    }

    config::ShortcutOverrides overrides = config::load_shortcut_overrides();
    const config::ShortcutMap scripts = scripts_of(*page);
    const std::vector<std::string> others =
        config::commands_with_shortcut(overrides, accelerator, command, scripts);
    // With no other holder the key is stored at once and the dialog closes. Otherwise nothing is
    // written yet; the dialog stays open and a further key press is judged from the start.
    if (others.empty()) {
        assign_shortcut(overrides, command, accelerator, capture.add, scripts);
        save_and_apply(*page, overrides);
        close_capture(*page);
        return true;
    }

    std::string names;
    for (const auto& other : others) {
        if (!names.empty()) names += ", ";
        names += command_display_name(*page, other);
    }
    set_label_markup(capture.prompt,
                     fmt::format("<b>{}</b> is the shortcut for {}",
                                 escape_markup(accelerator_labels({accelerator})), escape_markup(names)));
    set_label_text(capture.hint, fmt::format("Reassign gives it to {} instead. Or press another shortcut.",
                                             page->commands[capture.command].label));
    gtk_widget_set_visible(capture.reassign.get(), TRUE);
    // Keeps the accelerator for on_reassign_clicked. A later conflict overwrites it, and a refused
    // key clears it.
    capture.pending = accelerator;
    return true;
}

// Carries out a conflict the user has confirmed. Without a pending accelerator it does nothing.
void on_reassign_clicked(const std::weak_ptr<ShortcutsPage>& weak) {
    auto page = weak.lock();
    if (!page || !page->capture || !page->capture->pending) return;
    if (page->capture->command >= page->commands.size()) return;
    const std::string command = page->commands[page->capture->command].action;
    // Copied out, like the command, so that neither depends on the capture, which is gone once the
    // dialog closes.
    const std::string pending = *page->capture->pending;
    config::ShortcutOverrides overrides = config::load_shortcut_overrides();
    const config::ShortcutMap scripts = scripts_of(*page);
    // The holders are looked up again rather than remembered from the key press, as the stored
    // shortcuts may have changed since. Removals and the assignment edit one map that is saved
    // once, so the file never holds a half-finished move.
    for (const auto& other : config::commands_with_shortcut(overrides, pending, command, scripts))
        remove_shortcut(overrides, other, pending, scripts);
    assign_shortcut(overrides, command, pending, page->capture->add, scripts);
    save_and_apply(*page, overrides);
    close_capture(*page);
}

bool on_capture_close_request(const std::weak_ptr<ShortcutsPage>& weak, GtkWindow* dialog) {
    auto page = weak.lock();
    // Comparing the dialogs keeps an older window that closes late from clearing the capture of a
    // newer one.
    if (page && page->capture && page->capture->dialog.get() == GTK_WIDGET(dialog)) page->capture.reset();
    // Returning false lets GTK go on and destroy the window.
    return false;
}

// Edits only the map; saving is up to the caller. Without add the list starts empty, so the new
// key replaces all others. With add it starts from the effective shortcuts: Ctrl+K plus Ctrl+J
// gives both, and adding Ctrl+K again leaves a single one.
void assign_shortcut(config::ShortcutOverrides& overrides, std::string_view command,
                     std::string_view accelerator, bool add, const config::ShortcutMap& scripts) {
    std::vector<std::string> list;
    if (add) list = config::effective_shortcuts(overrides, command, scripts);
    const bool present = std::any_of(list.begin(), list.end(), [&](const std::string& a) {
        return config::same_shortcut(a, accelerator);
    });
    if (!present) list.emplace_back(accelerator);
    config::set_shortcut_override(overrides, command, std::move(list), scripts);
}

// Turns stored accelerators into the text shown on buttons and used for the search, joined by ",
// ". Entries GTK cannot read are left out without a stray separator, so a list with none readable
// gives an empty string.
std::string accelerator_labels(const std::vector<std::string>& accelerators) {
    std::string out;
    for (const std::string& accel : accelerators) {
        guint key = 0;
        GdkModifierType mods{};
        // GTK also reads modifiers without a key ("<Control>"), which is no
        // shortcut and would show as a bare modifier.
        if (!gtk_accelerator_parse(accel.c_str(), &key, &mods) || key == 0) continue;
        std::string label = base::take_string(gtk_accelerator_get_label(key, mods));
        if (label.empty()) continue;
        if (!out.empty()) out += ", ";
        out += label;
    }
    return out;
}

}  // namespace tessarin::ui
