/*
 * Keeps a list of page entries in step with the tabs of a GtkNotebook, so that features can
 * address pages by id while GTK knows them by widget. Adding puts the entry and the tab at the
 * same position, chosen by order. Showing and testing go from the id to the entry's widget, then
 * ask the notebook for that widget's index. Removal drops the entry and then the tab; a tab's
 * close button takes the same path and afterwards tells the page-closed listeners.
 */
#include "ui/terminal.h"

#include <vector>

#include "base/gobject.h"

namespace {

struct Page {
    std::string id;
    // Sort key among the tabs; pages with equal values stay in the order they were added.
    int order = 0;
    tessarin::base::Ref<GtkWidget> widget;
};

struct PanelState {
    std::vector<Page> pages;  // in notebook order
    tessarin::base::Signal<const std::string&> page_closed;
};

}  // namespace

// The C++ members sit behind a pointer because GObject hands out the instance as zeroed memory and
// runs no C++ constructors on it. The notebook is a child of the box, which owns it.
struct _TessarinTerminalPanel {
    GtkBox parent_instance;
    GtkNotebook* notebook;
    PanelState* state;
};

G_DEFINE_FINAL_TYPE(TessarinTerminalPanel, tessarin_terminal_panel, GTK_TYPE_BOX)

static void tessarin_terminal_panel_init(TessarinTerminalPanel* self) {
    self->state = new PanelState();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    self->notebook = GTK_NOTEBOOK(gtk_notebook_new());
    gtk_notebook_set_scrollable(self->notebook, TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(self->notebook), TRUE);
    gtk_box_append(GTK_BOX(self), GTK_WIDGET(self->notebook));
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Bottom panel", -1);
}

// Deleting the state runs the C++ destructors, which release the widget reference of each page
// still registered. This waits for finalize because methods may still be called between dispose
// and the last unref.
static void tessarin_terminal_panel_finalize(GObject* object) {
    delete TESSARIN_TERMINAL_PANEL(object)->state;
    G_OBJECT_CLASS(tessarin_terminal_panel_parent_class)->finalize(object);
}

static void tessarin_terminal_panel_class_init(TessarinTerminalPanelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = tessarin_terminal_panel_finalize;
}

namespace tessarin::ui {

namespace {

// The result points into the vector, so adding or removing a page invalidates it.
Page* find_page(TessarinTerminalPanel* panel, std::string_view id) {
    for (Page& page : panel->state->pages)
        if (page.id == id) return &page;
    return nullptr;
}

GtkWidget* tab_label(TessarinTerminalPanel* panel, const std::string& id, std::string_view title,
                     bool closable) {
    const std::string text(title);
    GtkWidget* label = gtk_label_new(text.c_str());
    if (!closable) return label;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_append(GTK_BOX(box), label);
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_button_set_has_frame(GTK_BUTTON(close), FALSE);
    gtk_widget_set_focus_on_click(close, FALSE);
    gtk_widget_add_css_class(close, "flat");
    gtk_widget_set_tooltip_text(close, ("Close " + text).c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   ("Close " + text).c_str(), -1);
    gtk_box_append(GTK_BOX(box), close);
    // The handler copies the id because the caller's string is moved into the page list later. It
    // holds the panel weakly because the button lives inside the panel, and a strong reference
    // would form a cycle.
    base::connect<void(GtkButton*)>(close, "clicked",
                                    [weak = base::WeakRef<TessarinTerminalPanel>(panel), id](GtkButton*) {
                                        auto p = weak.lock();
                                        if (!p || !find_page(p.get(), id)) return;
                                        // The page is removed before the event is raised, so a
                                        // listener finds the id free and can register it again.
                                        remove_page(p.get(), id);
                                        p->state->page_closed.emit(id);
                                    });
    return box;
}

}  // namespace

TessarinTerminalPanel* new_terminal_panel() {
    return TESSARIN_TERMINAL_PANEL(g_object_new(TESSARIN_TYPE_TERMINAL_PANEL, nullptr));
}

GtkNotebook* terminal_panel_notebook(TessarinTerminalPanel* panel) {
    return panel->notebook;
}

void add_page(TessarinTerminalPanel* panel, std::string_view id, std::string_view title, GtkWidget* widget,
              bool closable, int order) {
    if (find_page(panel, id) || gtk_notebook_page_num(panel->notebook, widget) >= 0) return;
    auto& pages = panel->state->pages;
    // Skips every page of a lower or equal order. With pages of order 0, 10, 10, 20, a new page of
    // order 10 gets position 3, behind its equals.
    size_t position = 0;
    while (position < pages.size() && pages[position].order <= order) ++position;
    Page page{std::string(id), order, base::take_ref(widget)};
    // The tab needs page.id, so it is built before the entry is moved into the list. Handlers that
    // run during the insertion do not find the id yet.
    gtk_notebook_insert_page(panel->notebook, widget, tab_label(panel, page.id, title, closable),
                             int(position));
    pages.insert(pages.begin() + std::ptrdiff_t(position), std::move(page));
}

bool show_page(TessarinTerminalPanel* panel, std::string_view id) {
    Page* page = find_page(panel, id);
    if (!page) return false;
    const int index = gtk_notebook_page_num(panel->notebook, page->widget.get());
    if (index < 0) return false;
    gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
    gtk_notebook_set_current_page(panel->notebook, index);
    return true;
}

// Looks the widget up by pointer: one already registered under another id is shown under that id,
// and the label goes unused.
void show_page(TessarinTerminalPanel* panel, GtkWidget* page, const char* label) {
    for (const Page& known : panel->state->pages)
        if (known.widget.get() == page) {
            show_page(panel, known.id);
            return;
        }
    add_page(panel, label, label, page);
    show_page(panel, label);
}

void remove_page(TessarinTerminalPanel* panel, std::string_view id) {
    auto& pages = panel->state->pages;
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it->id != id) continue;
        // The entry's reference keeps the widget alive past its removal.
        Page page = std::move(*it);
        // The entry goes before the tab, so handlers run by the notebook's page switch no longer
        // find the id. The id argument is not read after the move, so it may be a view of the
        // entry's own string.
        pages.erase(it);
        const int index = gtk_notebook_page_num(panel->notebook, page.widget.get());
        if (index >= 0) gtk_notebook_remove_page(panel->notebook, index);
        return;
    }
}

bool is_page_current(TessarinTerminalPanel* panel, GtkWidget* page) {
    if (!page || !gtk_widget_is_visible(GTK_WIDGET(panel))) return false;
    const int index = gtk_notebook_page_num(panel->notebook, page);
    // An empty notebook reports -1 as its current page and a foreign widget also has index -1, so
    // the test for index >= 0 keeps those two from matching.
    return index >= 0 && index == gtk_notebook_get_current_page(panel->notebook);
}

bool is_page_current(TessarinTerminalPanel* panel, std::string_view id) {
    Page* page = find_page(panel, id);
    return page && is_page_current(panel, page->widget.get());
}

GtkWidget* page_widget(TessarinTerminalPanel* panel, std::string_view id) {
    Page* page = find_page(panel, id);
    return page ? page->widget.get() : nullptr;
}

base::Connection on_page_closed(TessarinTerminalPanel* panel,
                                std::function<void(const std::string& id)> listener) {
    return panel->state->page_closed.connect(std::move(listener));
}

}  // namespace tessarin::ui
