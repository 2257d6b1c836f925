#include "editor/view/text_menu.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/cursors.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

int clamp_to_int(double v) {
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// The text widget's own "extra menu" holds the handed-down commands, so
// they go wherever the widget goes.
void add_extra_menu(GtkTextView* text) {
    auto commands = base::adopt_ref(g_menu_new());
    gtk_text_view_set_extra_menu(text, G_MENU_MODEL(commands.get()));
}

// The one popover of a text widget, built on first use and kept, and the
// sections a feature puts before the editing rows.
struct TextMenuPopover {
    GtkWidget* popover = nullptr;
    TextMenuLeadingSections leading;
    GActionMap* actions = nullptr;  // the `textmenu` group, which the widget holds
    TextMenuCommandAccel command_accel;
    bool watched = false;  // the text's own signals drop the popover
};

const base::ObjectSlot<TextMenuPopover> TEXT_MENU_POPOVER{"tessarin-text-menu-popover"};

bool focus_inside(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// A popover hidden or taken away while it holds the keyboard focus is kept
// alive by its window until the window's next frame, without a surface once
// the window is gone; the toolkit's tooltip timer, started when the menu took
// the pointer, then asks it where the pointer is and finds no surface. So the
// focus goes back to the text the moment the menu closes, and the menu goes
// with the text's surface, to be built again when next opened.
void drop_text_menu_popover(GtkWidget* text) {
    TextMenuPopover* menu = TEXT_MENU_POPOVER.find(text);
    if (!menu || !menu->popover) return;
    GtkWidget* popover = std::exchange(menu->popover, nullptr);
    if (focus_inside(popover)) gtk_root_set_focus(gtk_widget_get_root(popover), nullptr);
    // A shown menu holds its window's input grab until it is hidden, which
    // taking it away does not do: every key and click of the window would
    // go on to the menu no longer there (the text gone while its menu was
    // open, say when a tab is closed from outside).
    gtk_popover_popdown(GTK_POPOVER(popover));
    gtk_widget_unparent(popover);
}

// The accelerator a row shows: the first of its application action, or the
// widget's own when no application action has taken that key; none without
// an application.
std::optional<std::string> shown_accel(GtkTextView* text, const TextMenuEntry& row) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(text));
    GtkApplication* app = GTK_IS_WINDOW(root) ? gtk_window_get_application(GTK_WINDOW(root)) : nullptr;
    if (!app) return std::nullopt;
    std::optional<std::string> accel;
    if (row.accel_action) {
        TextMenuPopover* slot = TEXT_MENU_POPOVER.find(text);
        if (slot && slot->command_accel) accel = slot->command_accel(row.accel_action);
    } else if (row.fixed_accel) {
        char** actions = gtk_application_get_actions_for_accel(app, row.fixed_accel);
        if (!actions || !actions[0]) accel = row.fixed_accel;
        g_strfreev(actions);
    }
    return accel;
}

base::Ref<GMenuModel> text_menu_model(GtkTextView* text, const TextMenuLeadingSections* leading = nullptr,
                                      double x = 0, double y = 0) {
    auto menu = base::adopt_ref(g_menu_new());
    if (leading && *leading) (*leading)(menu.get(), x, y);
    for (const auto& rows : text_menu_sections()) {
        auto section = base::adopt_ref(g_menu_new());
        for (const auto& row : rows) {
            const std::string action = std::string("textmenu.") + row.name;
            auto item = base::adopt_ref(g_menu_item_new(row.label, action.c_str()));
            if (auto accel = shown_accel(text, row))
                g_menu_item_set_attribute(item.get(), "accel", "s", accel->c_str());
            g_menu_append_item(section.get(), item.get());
        }
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    }
    GMenuModel* extra = gtk_text_view_get_extra_menu(text);
    if (extra && g_menu_model_get_n_items(extra) > 0) g_menu_append_section(menu.get(), nullptr, extra);
    return base::Ref<GMenuModel>(base::adopt_ref(G_MENU_MODEL(menu.release())));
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
    TEXT_MENU_POPOVER.get(text).actions = G_ACTION_MAP(group.get());
}

}  // namespace

const std::vector<std::vector<TextMenuEntry>>& text_menu_sections() {
    static const std::vector<std::vector<TextMenuEntry>> sections = {
        {
            {"undo", "Undo", "text.undo", nullptr, "undo", TextMenuRule::CanUndo},
            {"redo", "Redo", "text.redo", nullptr, "redo", TextMenuRule::CanRedo},
        },
        {
            {"cut", "Cut", "clipboard.cut", nullptr, "cut", TextMenuRule::EditableSelection},
            {"copy", "Copy", "clipboard.copy", nullptr, "copy", TextMenuRule::Selection},
            {"paste", "Paste", "clipboard.paste", nullptr, "paste", TextMenuRule::Editable},
            {"delete", "Delete", "selection.delete", nullptr, nullptr, TextMenuRule::EditableSelection},
        },
        {
            {"select-all", "Select All", "selection.select-all", nullptr, "select-all", TextMenuRule::Always},
            {"insert-emoji", "Insert Emoji", "misc.insert-emoji", "<Control>semicolon", nullptr,
             TextMenuRule::Editable},
        },
    };
    return sections;
}

void install_text_menu(GtkTextView* text) {
    add_extra_menu(text);
    add_text_menu_actions(GTK_WIDGET(text));
}

void set_text_menu_commands(GtkTextView* text, const std::vector<TextMenuCommand>& commands) {
    GMenuModel* extra = text ? gtk_text_view_get_extra_menu(text) : nullptr;
    if (!extra || !G_IS_MENU(extra)) return;
    g_menu_remove_all(G_MENU(extra));
    for (const TextMenuCommand& command : commands)
        g_menu_append(G_MENU(extra), command.label.c_str(), command.action.c_str());
    // A popover built before holds the old sections.
    if (TextMenuPopover* slot = TEXT_MENU_POPOVER.find(text); slot && slot->popover)
        gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(slot->popover), text_menu_model(text).get());
}

void set_text_menu_leading_sections(GtkTextView* text, TextMenuLeadingSections sections) {
    TEXT_MENU_POPOVER.get(text).leading = std::move(sections);
}

bool text_menu_open(GtkTextView* text) {
    TextMenuPopover* slot = text ? TEXT_MENU_POPOVER.find(text) : nullptr;
    return slot && slot->popover && gtk_widget_get_visible(slot->popover);
}

void when_text_menu_mapped(GtkTextView* text, std::function<void()> then) {
    TextMenuPopover* slot = text ? TEXT_MENU_POPOVER.find(text) : nullptr;
    GtkWidget* popover = slot ? slot->popover : nullptr;
    if (!popover || gtk_widget_get_mapped(popover)) {
        then();
        return;
    }
    struct Pending {
        std::function<void()> then;
        gulong handler = 0;
    };
    auto* pending = new Pending{std::move(then)};
    pending->handler = g_signal_connect_data(
        popover, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            std::function<void()> run = std::move(p->then);
            // Frees `p`: once is enough.
            g_signal_handler_disconnect(widget, p->handler);
            run();
        }),
        pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
}

void set_text_menu_command_accel(GtkTextView* text, TextMenuCommandAccel lookup) {
    TEXT_MENU_POPOVER.get(text).command_accel = std::move(lookup);
}

GActionGroup* text_menu_actions(GtkTextView* text) {
    TextMenuPopover* slot = text ? TEXT_MENU_POPOVER.find(text) : nullptr;
    return slot && slot->actions ? G_ACTION_GROUP(slot->actions) : nullptr;
}

void update_text_menu_actions(GtkTextView* text) {
    TextMenuPopover* slot = TEXT_MENU_POPOVER.find(text);
    GActionMap* group = slot ? slot->actions : nullptr;
    if (!group) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    const bool editable = gtk_text_view_get_editable(text);
    const bool selection = gtk_text_buffer_get_has_selection(buffer);
    for (const auto& section : text_menu_sections()) {
        for (const auto& row : section) {
            bool enabled = true;
            switch (row.rule) {
                case TextMenuRule::CanUndo: enabled = editable && gtk_text_buffer_get_can_undo(buffer); break;
                case TextMenuRule::CanRedo: enabled = editable && gtk_text_buffer_get_can_redo(buffer); break;
                case TextMenuRule::EditableSelection: enabled = editable && selection; break;
                case TextMenuRule::Selection: enabled = selection; break;
                case TextMenuRule::Editable: enabled = editable; break;
                case TextMenuRule::Always: break;
            }
            GAction* action = g_action_map_lookup_action(group, row.name);
            if (G_IS_SIMPLE_ACTION(action)) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
        }
    }
}

void show_text_menu(TessarinEditorView* view, double x, double y) {
    GtkSourceView* widget = view ? text_widget(view) : nullptr;
    if (!widget) return;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    TextMenuPopover& slot = TEXT_MENU_POPOVER.get(text);
    update_text_menu_actions(text);
    // A new model each time: the sections before the editing rows depend on
    // the point, and the accelerators may have changed.
    auto model = text_menu_model(text, &slot.leading, x, y);
    if (!slot.popover) {
        slot.popover = gtk_popover_menu_new_from_model(model.get());
        gtk_widget_set_parent(slot.popover, GTK_WIDGET(text));
        gtk_popover_set_has_arrow(GTK_POPOVER(slot.popover), FALSE);
        gtk_widget_set_halign(slot.popover, GTK_ALIGN_START);
        base::connect<void(GtkWidget*)>(slot.popover, "closed", [](GtkWidget* popover) {
            GtkWidget* owner = gtk_widget_get_parent(popover);
            if (owner && focus_inside(popover)) gtk_widget_grab_focus(owner);
        });
        // A child the text widget does not know of must leave it before it goes.
        if (!slot.watched) {
            slot.watched = true;
            base::connect<void(GtkWidget*)>(text, "unrealize", drop_text_menu_popover);
            base::connect<void(GtkWidget*)>(text, "destroy", drop_text_menu_popover);
        }
    } else {
        gtk_popover_menu_set_menu_model(GTK_POPOVER_MENU(slot.popover), model.get());
    }
    gtk_popover_set_position(GTK_POPOVER(slot.popover), GTK_POS_BOTTOM);
    GdkRectangle at{clamp_to_int(x), clamp_to_int(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(slot.popover), &at);
    gtk_popover_popup(GTK_POPOVER(slot.popover));
}

void on_secondary_click(TessarinEditorView* view, double x, double y) {
    GtkSourceView* widget = view ? text_widget(view) : nullptr;
    if (!widget) return;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    gtk_widget_grab_focus(GTK_WIDGET(text));
    auto [bx, by] = widget_to_buffer(text, x, y);
    GtkTextIter at;
    if (gtk_text_view_get_iter_at_location(text, &at, bx, by)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
        GtkTextIter start, end;
        const bool in_selection = gtk_text_buffer_get_selection_bounds(buffer, &start, &end) &&
                                  gtk_text_iter_compare(&at, &start) >= 0 &&
                                  gtk_text_iter_compare(&at, &end) <= 0;
        if (!in_selection) gtk_text_buffer_place_cursor(buffer, &at);
    }
    show_text_menu(view, x, y);
}

bool on_text_menu_key(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    GtkSourceView* widget = view ? text_widget(view) : nullptr;
    if (!widget) return false;
    const GdkModifierType mods = GdkModifierType(state & gtk_accelerator_get_default_mod_mask());
    const bool menu_key = keyval == GDK_KEY_Menu && mods == 0;
    const bool shift_f10 = keyval == GDK_KEY_F10 && mods == GDK_SHIFT_MASK;
    if (!menu_key && !shift_f10) return false;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    GdkRectangle r;
    gtk_text_view_get_iter_location(text, &cursor, &r);
    int wx = 0, wy = 0;
    // The last pixel row of the cursor's line, so the point still lies on the
    // word the cursor is at and the menu opens just below it.
    gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, r.x, r.y + std::max(r.height - 1, 0),
                                          &wx, &wy);
    show_text_menu(view, wx, wy);
    return true;
}

void install_text_menu_click(TessarinEditorView* view) {
    GtkSourceView* widget = text_widget(view);
    if (!widget) return;
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed",
        [weak = base::WeakRef<TessarinEditorView>(view)](GtkGestureClick* gesture, int, double x, double y) {
            auto v = weak.lock();
            if (!v) return;
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            on_secondary_click(v.get(), x, y);
        });
    gtk_widget_add_controller(GTK_WIDGET(widget), GTK_EVENT_CONTROLLER(click));
}

}  // namespace tessarin::editor
