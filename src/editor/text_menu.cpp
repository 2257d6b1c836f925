/*
 * Gives a text widget its context-menu rows, the actions behind them and the input that opens the
 * menu. One static table drives the `textmenu` group, whose actions only forward to actions found
 * from the text widget. Mouse and keyboard take separate paths that meet in show_text_menu: a
 * click may first move the cursor, while the key leaves cursor and selection alone.
 */
#include "editor/text_menu.h"

#include <string>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/cursors.h"
#include "editor/spelling.h"
#include "editor/view.h"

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
    // The text widget takes its own reference to the model, and the model to its section, so both
    // local references may go at the end of the scope.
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
                    // Once the widget is gone the lock fails and the activation does nothing.
                    if (auto w = weak_text.lock())
                        gtk_widget_activate_action_variant(w.get(), target.c_str(), nullptr);
                });
            g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(action.get()));
        }
    }
    // The prefix makes the row `undo` reachable as `textmenu.undo` from the widget and its
    // descendants; a second call replaces the group.
    gtk_widget_insert_action_group(text, "textmenu", G_ACTION_GROUP(group.get()));
}

}  // namespace

const std::vector<std::vector<TextMenuEntry>>& text_menu_sections() {
    using A = TextMenuEntry::Accel;
    // The first value decides what the second holds: a window action's name, an accelerator string
    // for Fixed, or null for None. Built on the first call, the table lives until exit, so callers
    // may keep the reference.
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

void on_secondary_click(TessarinEditorView* view, double x, double y) {
    GtkSourceView* widget = view ? view_state(view).text_view : nullptr;
    if (!widget) return;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    gtk_widget_grab_focus(GTK_WIDGET(text));
    auto [bx, by] = widget_to_buffer(text, x, y);
    GtkTextIter at;
    // False when the point is not over text, such as past a line's end; cursor and selection then
    // stay as they are.
    if (gtk_text_view_get_iter_at_location(text, &at, bx, by)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
        GtkTextIter start, end;
        // Both ends count as inside: with 5 to 9 selected, a click on the character at 9 keeps the
        // selection. An empty selection gives false, so the cursor moves.
        const bool in_selection = gtk_text_buffer_get_selection_bounds(buffer, &start, &end) &&
                                  gtk_text_iter_compare(&at, &start) >= 0 &&
                                  gtk_text_iter_compare(&at, &end) <= 0;
        if (!in_selection) gtk_text_buffer_place_cursor(buffer, &at);
    }
    show_text_menu(view, x, y);
}

bool on_text_menu_key(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    GtkSourceView* widget = view ? view_state(view).text_view : nullptr;
    if (!widget) return false;
    // Drops lock states such as Caps Lock, which would otherwise defeat the exact comparisons
    // below.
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
    // The cursor's rectangle is in buffer coordinates, but the menu wants widget ones. A bottom
    // edge at 418 in a view scrolled down by 300 lands near 118.
    gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, r.x, r.y + r.height, &wx, &wy);
    show_text_menu(view, wx, wy);
    return true;
}

// Needs a non-null view whose text widget already exists; without the widget no gesture is added.
void install_text_menu_click(TessarinEditorView* view) {
    GtkSourceView* widget = view_state(view).text_view;
    if (!widget) return;
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed",
        [weak = base::WeakRef<TessarinEditorView>(view)](GtkGestureClick* gesture, int, double x, double y) {
            auto v = weak.lock();
            if (!v) return;
            // Claiming the press keeps the text widget's own gestures from also acting on it,
            // which would bring up its built-in menu.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            on_secondary_click(v.get(), x, y);
        });
    // The widget takes ownership of the gesture, so it is not released here.
    gtk_widget_add_controller(GTK_WIDGET(widget), GTK_EVENT_CONTROLLER(click));
}

}  // namespace tessarin::editor
