#include "editor/text_menu.h"

#include <string>

#include "base/gobject.h"
#include "base/signal.h"

namespace tessarin::editor {

namespace {

void add_extra_menu(GtkTextView* text) {
    auto menu = base::adopt_ref(g_menu_new());
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Go to Definition", "win.go-to-definition");
    g_menu_append(section.get(), "Find References", "win.find-references");
    g_menu_append(section.get(), "Quick Fix...", "win.quick-fix");
    g_menu_append(section.get(), "Rename Symbol...", "win.rename-symbol");
    g_menu_append(section.get(), "Format Document", "win.format-document");
    g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    gtk_text_view_set_extra_menu(text, G_MENU_MODEL(menu.get()));
}

void add_text_menu_actions(GtkWidget* text) {
    auto group = base::adopt_ref(g_simple_action_group_new());
    for (const auto& section : text_menu_sections()) {
        for (const auto& row : section) {
            auto action = base::adopt_ref(g_simple_action_new(row.name, nullptr));
            // Weakly: the widget holds the group, which holds the action.
            base::connect<void(GSimpleAction*, GVariant*)>(
                action.get(), "activate",
                [weak_text = base::WeakRef<GtkWidget>(text), target = std::string(row.target)](GSimpleAction*,
                                                                                               GVariant*) {
                    if (auto w = weak_text.lock())
                        gtk_widget_activate_action_variant(w.get(), target.c_str(), nullptr);
                });
            g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(action.get()));
        }
    }
    gtk_widget_insert_action_group(text, "textmenu", G_ACTION_GROUP(group.get()));
}

}  // namespace

const std::vector<std::vector<TextMenuEntry>>& text_menu_sections() {
    using A = TextMenuEntry::Accel;
    static const std::vector<std::vector<TextMenuEntry>> sections = {
        {
            {A::WindowAction, "win.undo", "undo", "Undo", "text.undo"},
            {A::WindowAction, "win.redo", "redo", "Redo", "text.redo"},
        },
        {
            {A::WindowAction, "win.cut", "cut", "Cut", "clipboard.cut"},
            {A::WindowAction, "win.copy", "copy", "Copy", "clipboard.copy"},
            {A::WindowAction, "win.paste", "paste", "Paste", "clipboard.paste"},
            {A::None, nullptr, "delete", "Delete", "selection.delete"},
        },
        {
            {A::WindowAction, "win.select-all", "select-all", "Select All", "selection.select-all"},
            {A::Fixed, "<Control>semicolon", "insert-emoji", "Insert Emoji", "misc.insert-emoji"},
        },
    };
    return sections;
}

void install_text_menu(GtkTextView* text) {
    add_extra_menu(text);
    add_text_menu_actions(GTK_WIDGET(text));
}

}  // namespace tessarin::editor
