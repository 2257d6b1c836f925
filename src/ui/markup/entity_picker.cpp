#include "ui/markup/entity_picker.h"

#include <fmt/format.h>

#include "base/signal.h"
#include "base/text.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

const HtmlEntity HTML_ENTITIES[27] = {
    {"Ampersand &", "&amp;"},
    {"Less-than <", "&lt;"},
    {"Greater-than >", "&gt;"},
    {"Double quote \"", "&quot;"},
    {"Non-breaking space", "&nbsp;"},
    {"Copyright ©", "&copy;"},
    {"Registered ®", "&reg;"},
    {"Trademark ™", "&trade;"},
    {"Em dash —", "&mdash;"},
    {"En dash –", "&ndash;"},
    {"Ellipsis …", "&hellip;"},
    {"Bullet •", "&bull;"},
    {"Left double quote “", "&ldquo;"},
    {"Right double quote ”", "&rdquo;"},
    {"Left single quote ‘", "&lsquo;"},
    {"Right single quote ’", "&rsquo;"},
    {"Euro €", "&euro;"},
    {"Pound £", "&pound;"},
    {"Cent ¢", "&cent;"},
    {"Degree °", "&deg;"},
    {"Plus-minus ±", "&plusmn;"},
    {"Multiply ×", "&times;"},
    {"Divide ÷", "&divide;"},
    {"Arrow right →", "&rarr;"},
    {"Arrow left ←", "&larr;"},
    {"Heart ♥", "&hearts;"},
    {"Check ✓", "&check;"},
};

std::vector<std::string> matching_entities(std::string_view filter) {
    const std::string wanted = base::lower_case(filter);
    std::vector<std::string> matches;
    for (const HtmlEntity& entity : HTML_ENTITIES) {
        if (wanted.empty() || base::lower_case(entity.entity_label).find(wanted) != std::string::npos ||
            base::lower_case(entity.entity_text).find(wanted) != std::string::npos)
            matches.emplace_back(entity.entity_text);
    }
    return matches;
}

void filter_entity_list(EntityPicker& state, std::string_view filter) {
    if (!state.list) return;
    while (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(state.list)))
        gtk_list_box_remove(state.list, row);
    state.shown = matching_entities(filter);
    for (const std::string& text : state.shown) {
        std::string_view label;
        for (const HtmlEntity& entity : HTML_ENTITIES)
            if (entity.entity_text == text) label = entity.entity_label;
        GtkWidget* row = gtk_label_new(fmt::format("{}    {}", text, label).c_str());
        gtk_label_set_xalign(GTK_LABEL(row), 0);
        gtk_widget_set_halign(row, GTK_ALIGN_START);
        gtk_widget_set_margin_top(row, 3);
        gtk_widget_set_margin_bottom(row, 3);
        gtk_widget_set_margin_start(row, 6);
        gtk_list_box_append(state.list, row);
    }
}

void insert_picked_entity(EntityPicker& state, int index) {
    if (index < 0 || static_cast<size_t>(index) >= state.shown.size()) return;
    const std::string text = state.shown[static_cast<size_t>(index)];
    if (auto window = state.window.lock()) {
        if (TessarinEditorView* view = current_view(window.get())) editor::insert_at_cursor(view, text);
    }
    if (auto picker = state.picker.lock()) gtk_window_destroy(picker.get());
}

std::shared_ptr<EntityPicker> show_entity_picker(TessarinMainWindow* window) {
    auto state = std::make_shared<EntityPicker>();
    state->window.set(window);
    GtkWidget* picker = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(picker), "HTML Entities");
    gtk_window_set_modal(GTK_WINDOW(picker), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(picker), GTK_WINDOW(window));
    gtk_window_set_default_size(GTK_WINDOW(picker), 380, 460);
    state->picker.set(GTK_WINDOW(picker));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    GtkWidget* search = gtk_search_entry_new();
    gtk_box_append(GTK_BOX(box), search);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scroller, TRUE);
    GtkWidget* list = gtk_list_box_new();
    gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, "HTML entities", -1);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
    gtk_box_append(GTK_BOX(box), scroller);
    gtk_window_set_child(GTK_WINDOW(picker), box);
    state->list = GTK_LIST_BOX(list);

    filter_entity_list(*state, "");
    base::connect<void(GtkSearchEntry*)>(search, "search-changed", [state](GtkSearchEntry* entry) {
        filter_entity_list(*state, gtk_editable_get_text(GTK_EDITABLE(entry)));
    });
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(
        list, "row-activated", [state](GtkListBox*, GtkListBoxRow* row) {
            insert_picked_entity(*state, gtk_list_box_row_get_index(row));
        });
    // Enter right after the last letter comes before the entry's delayed
    // "search-changed": the list is made for the text as it is now first.
    base::connect<void(GtkSearchEntry*)>(search, "activate", [state](GtkSearchEntry* entry) {
        filter_entity_list(*state, gtk_editable_get_text(GTK_EDITABLE(entry)));
        insert_picked_entity(*state, 0);
    });
    close_on_escape(GTK_WINDOW(picker));
    gtk_window_present(GTK_WINDOW(picker));
    gtk_widget_grab_focus(search);
    return state;
}

Feature entity_picker_feature() {
    return Feature{"entity-picker",
                   [](WindowShell& shell) {
                       shell.add_action(plain_action("markup-entities"), [](WindowShell& s, GVariant*) {
                           show_entity_picker(s.main_window());
                       });
                       add_menu_items(shell.main_window(), "Markup.entities",
                                      {{"HTML Entities...", "win.markup-entities"}});
                   },
                   nullptr, nullptr};
}

}  // namespace tessarin::ui
