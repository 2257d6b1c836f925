/*
 * Lists a window's enabled menu commands in a picker, narrows them as the user types and runs the
 * chosen one. The commands are collected once, when the palette opens; shown holds indexes into
 * them in row order and is rebuilt for each query, so a chosen row leads through shown to its
 * command. An action can vanish or be disabled while the palette is open, so it is looked up again
 * before it is activated.
 */
#include "ui/window/command_palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/log.h"
#include "base/signal.h"
#include "base/text.h"
#include "text/ranking.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::window::command_palette");

constexpr std::string_view PATH_STEP = " \u25b8 ";

// Accelerators are registered under the detailed name, so the target has to be printed into it:
// "win.encoding" with the target "utf-8" is looked up as "win.encoding::utf-8". Of several
// accelerators only the first is shown; with none, or one that does not parse, the label is empty.
std::string accelerator_label(GtkApplication* app, const MenuCommand& command) {
    const std::string detailed =
        base::take_string(g_action_print_detailed_name(command.action.c_str(), command.target.get()));
    base::GStrvPtr accels(gtk_application_get_accels_for_action(app, detailed.c_str()));
    if (!accels || !accels.get()[0]) return {};
    guint key = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(accels.get()[0], &key, &mods)) return {};
    return base::take_string(
        gtk_accelerator_get_label(key, static_cast<GdkModifierType>(mods & GDK_MODIFIER_MASK)));
}

GtkWidget* command_row(const MenuCommand& command) {
    const std::string_view name = command.name;
    // Splits at the last step: "File ▸ Encoding ▸ UTF-8" gives the item "UTF-8" and the path "File
    // ▸ Encoding". A name without a step is all item and has an empty path.
    const size_t step = name.rfind(PATH_STEP);
    const std::string item(step == std::string_view::npos ? name : name.substr(step + PATH_STEP.size()));
    const std::string path(step == std::string_view::npos ? std::string_view() : name.substr(0, step));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);

    // Labels come from menus other features fill (script names among them):
    // escaped, never read as markup.
    gtk_box_append(GTK_BOX(box), bold_label(item));

    GtkWidget* path_label = gtk_label_new(path.c_str());
    gtk_widget_add_css_class(path_label, "dim-label");
    gtk_label_set_xalign(GTK_LABEL(path_label), 0.0f);
    gtk_widget_set_hexpand(path_label, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(path_label), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(box), path_label);

    GtkWidget* accel_label = gtk_label_new(command.accelerator_label.c_str());
    gtk_widget_add_css_class(accel_label, "dim-label");
    gtk_box_append(GTK_BOX(box), accel_label);
    return box;
}

void on_palette_search_changed(GtkSearchEntry* entry, const std::weak_ptr<CommandPalette>& weak) {
    if (auto palette = weak.lock())
        fill_command_palette(*palette, gtk_editable_get_text(GTK_EDITABLE(entry)));
}

// Activates `name` of `group` with `target` when the action is there, enabled
// and takes that parameter; GIO would complain about anything else.
void activate_if_possible(GActionGroup* group, const std::string& name, GVariant* target) {
    gboolean enabled = FALSE;
    const GVariantType* parameter = nullptr;
    if (!g_action_group_query_action(group, name.c_str(), &enabled, &parameter, nullptr, nullptr, nullptr)) {
        log().debug("The command {} is gone", name);
        return;
    }
    // An action with a parameter type needs a target of that type, and one without must get none:
    // an action taking "s" runs with the string "utf-8" but not with a null target.
    const bool fits = parameter ? target && g_variant_is_of_type(target, parameter) : !target;
    if (!enabled || !fits) {
        log().debug("The command {} cannot run now", name);
        return;
    }
    g_action_group_activate_action(group, name.c_str(), target);
}

}  // namespace

std::vector<MenuCommand> palette_commands(MainWindow* window) {
    std::vector<MenuCommand> all;
    if (GMenu* model = menu_model_of(window)) collect_menu_commands(G_MENU_MODEL(model), "", all);
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    std::vector<MenuCommand> enabled;
    for (auto& command : all) {
        // command.action has to come without its target, which is kept apart in command.target,
        // because action_enabled never matches a name that includes one.
        if (!action_enabled(window, G_APPLICATION(app), command.action)) continue;
        // A window that belongs to no application still lists its commands, with empty accelerator
        // labels.
        if (app) command.accelerator_label = accelerator_label(app, command);
        enabled.push_back(std::move(command));
    }
    return enabled;
}

std::shared_ptr<CommandPalette> show_command_palette(MainWindow* window) {
    auto palette = std::make_shared<CommandPalette>();
    palette->commands = palette_commands(window);
    palette->window.set(window);
    palette->picker = new_picker(GTK_WINDOW(window), "Command Palette", "Command");
    // The palette owns the picker and the picker's entry holds this callback, so a strong pointer
    // in it would form a cycle and neither would be freed.
    std::weak_ptr<CommandPalette> weak = palette;
    base::connect<void(GtkSearchEntry*)>(
        palette->picker->entry.get(), "search-changed",
        [weak](GtkSearchEntry* entry) { on_palette_search_changed(entry, weak); });
    set_picker_choice(palette->picker, [weak](size_t index) { run_palette_command(weak, index); });
    // Gets the strong pointer, unlike the two callbacks above. The menu action drops the returned
    // one, so the open palette cannot count on its caller to keep it alive.
    connect_picker_close_request(palette->picker, palette);
    // "search-changed" comes only when the text is edited, so the first list is filled here; the
    // empty query shows every command in menu order.
    fill_command_palette(*palette, "");
    if (auto picker_window = palette->picker->window.lock()) gtk_window_present(picker_window.get());
    gtk_widget_grab_focus(GTK_WIDGET(palette->picker->entry.get()));
    return palette;
}

// Rebuilds shown and the picker's rows together, so that row i always stands for shown[i];
// run_palette_command relies on this.
void fill_command_palette(CommandPalette& palette, std::string_view query) {
    palette.shown.clear();
    if (base::trim_space(query).empty()) {
        for (size_t i = 0; i < palette.commands.size(); ++i) palette.shown.push_back(i);
    } else {
        std::vector<std::string> names;
        names.reserve(palette.commands.size());
        // Whole names are ranked, so a query can also match the menu path. They are in the order
        // of commands, which makes the returned indexes valid for both.
        for (const auto& command : palette.commands) names.push_back(command.name);
        palette.shown = text::rank_paths(query, names);
        // Fuzzy scores favour short labels and early letters, so a longer
        // label can outrank the one the user typed in full ("Vi Mode" under
        // "Focus Mode"); the typed label comes first, and Enter runs it.
        const std::string typed = base::lower_case(base::trim_space(query));
        // Typing "vi mode" moves "View ▸ Vi Mode" to the front, as its item equals the query
        // without regard to case; typing the full name does the same. The partition is stable, so
        // the other rows keep their ranking. It only reorders and cannot bring back a command the
        // ranking left out.
        std::stable_partition(palette.shown.begin(), palette.shown.end(), [&](size_t index) {
            const std::string_view name = palette.commands[index].name;
            const size_t step = name.rfind(PATH_STEP);
            const std::string_view item =
                step == std::string_view::npos ? name : name.substr(step + PATH_STEP.size());
            return base::lower_case(item) == typed || base::lower_case(name) == typed;
        });
    }
    std::vector<GtkWidget*> rows;
    rows.reserve(palette.shown.size());
    for (size_t index : palette.shown) rows.push_back(command_row(palette.commands[index]));
    gtk_label_set_text(palette.picker->status.get(),
                       base::counted(rows.size(), "command", "commands").c_str());
    fill_picker_rows(palette.picker, std::move(rows));
}

void run_palette_command(const std::weak_ptr<CommandPalette>& weak, size_t index) {
    // This lock keeps the palette alive to the end of the function, even if closing the picker
    // releases its other owners.
    auto palette = weak.lock();
    if (!palette || index >= palette->shown.size()) return;
    const MenuCommand& command = palette->commands[palette->shown[index]];
    const std::string action = command.action;
    const std::shared_ptr<GVariant> target = command.target;
    auto window = palette->window.lock();
    // The picker closes before the command runs, and also when the main window is already gone and
    // nothing will run.
    if (auto picker_window = palette->picker->window.lock()) gtk_window_close(picker_window.get());
    if (!window) return;
    // The action groups know their actions without the prefix, so "win.zoom-in" becomes the group
    // "win" and the name "zoom-in". The first dot decides, which leaves later dots in the name. A
    // prefix other than "win" or "app" runs nothing.
    const size_t dot = action.find('.');
    if (dot == std::string::npos) return;
    const std::string prefix = action.substr(0, dot);
    const std::string name = action.substr(dot + 1);
    if (prefix == "win") {
        activate_if_possible(G_ACTION_GROUP(window.get()), name, target.get());
    } else if (prefix == "app") {
        if (GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window.get())))
            activate_if_possible(G_ACTION_GROUP(app), name, target.get());
    }
}

void attach_command_palette_actions(WindowShell& shell) {
    shell.add_action(plain_action("command-palette"),
                     [](WindowShell& s, GVariant*) { show_command_palette(s.main_window()); });
}

}  // namespace tessarin::ui
