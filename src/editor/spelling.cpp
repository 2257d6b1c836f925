/*
 * Shows a context menu over a view's text widget, at the point the caller gives. The first call
 * for a widget builds the menu model and a popover parented to that widget; later calls find the
 * popover in the widget's slot, move it and pop it up again. The model is therefore put together
 * once per popover, and the widget's extra menu is looked up only then.
 */
#include "editor/spelling.h"

#include <gtksourceview/gtksource.h>

#include <string>
#include <utility>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/text_menu.h"
#include "editor/view.h"

namespace tessarin::editor {

namespace {

// The one popover of a text widget, built on first use and kept.
struct TextMenuPopover {
    GtkWidget* popover = nullptr;
};
const base::ObjectSlot<TextMenuPopover> TEXT_MENU_POPOVER{"tessarin-text-menu-popover"};

base::Ref<GMenuModel> text_menu_model(GtkTextView* text) {
    auto menu = base::adopt_ref(g_menu_new());
    for (const auto& rows : text_menu_sections()) {
        auto section = base::adopt_ref(g_menu_new());
        for (const auto& row : rows) {
            // Resolved when the menu is used, by walking up from the popover through the text
            // widget, so a "textmenu" action group must be in place there.
            const std::string action = std::string("textmenu.") + row.name;
            auto item = base::adopt_ref(g_menu_item_new(row.label, action.c_str()));
            if (row.accel_kind == TextMenuEntry::Accel::Fixed && row.accel)
                g_menu_item_set_attribute(item.get(), "accel", "s", row.accel);
            g_menu_append_item(section.get(), item.get());
        }
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
    }
    if (GMenuModel* extra = gtk_text_view_get_extra_menu(text))
        g_menu_append_section(menu.get(), nullptr, extra);
    // The release hands over the one reference held, so the count stays balanced.
    return base::Ref<GMenuModel>(base::adopt_ref(G_MENU_MODEL(menu.release())));
}

}  // namespace

void show_text_menu(TessarinEditorView* view, double x, double y) {
    GtkSourceView* widget = view ? view_state(view).text_view : nullptr;
    if (!widget) return;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    TextMenuPopover& slot = TEXT_MENU_POPOVER.get(text);
    if (!slot.popover) {
        auto model = text_menu_model(text);
        slot.popover = gtk_popover_menu_new_from_model(model.get());
        // The parent now owns the popover; the slot keeps a plain pointer.
        gtk_widget_set_parent(slot.popover, GTK_WIDGET(text));
        gtk_popover_set_has_arrow(GTK_POPOVER(slot.popover), FALSE);
        gtk_widget_set_halign(slot.popover, GTK_ALIGN_START);
        // A child the text widget does not know of must leave it before it goes.
        base::connect<void(GtkWidget*)>(text, "destroy", [](GtkWidget* w) {
            TextMenuPopover& menu = TEXT_MENU_POPOVER.get(w);
            // The slot is emptied before unparenting, so a repeated "destroy" finds nothing to do.
            if (menu.popover) gtk_widget_unparent(std::exchange(menu.popover, nullptr));
        });
    }
    // Fractions are dropped: 10.7 becomes 10.
    GdkRectangle at{int(x), int(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(slot.popover), &at);
    gtk_popover_popup(GTK_POPOVER(slot.popover));
}

}  // namespace tessarin::editor
