#include "ui/widgets/picker.h"

#include <algorithm>
#include <string>

#include "base/main_loop.h"
#include "base/signal.h"

namespace tessarin::ui {

namespace {

using WeakPicker = std::weak_ptr<PickerParts>;

size_t index_of(GtkListBoxRow* row) {
    return row ? static_cast<size_t>(std::max(gtk_list_box_row_get_index(row), 0)) : 0;
}

// Rows beyond the visible part that take their texts with it. Scrolling
// and selecting show the rows they bring into view before the next frame;
// these few cover a row half in view and the allocation that follows a
// refill.
constexpr size_t ROWS_AROUND_VIEW = 4;
// The rows shown while the list has no size yet: more than a window holds.
constexpr size_t ROWS_BEFORE_LAYOUT = 40;

// Makes a row maker's child show row `index` if it does not yet.
void show_row_now(const Picker& picker, size_t index, GtkListBoxRow* row) {
    if (!row || index >= picker->stale.size() || !picker->stale[index] || !picker->show_row) return;
    picker->stale[index] = false;
    picker->show_row(gtk_list_box_row_get_child(row), index);
}

// The rows in view, and a few around them, show their rows.
void show_rows_in_view(const Picker& picker) {
    const size_t count = picker->stale.size();
    if (count == 0) return;
    GtkListBox* list = picker->list.get();
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(picker->scroller.get());
    const double value = gtk_adjustment_get_value(adjustment);
    const double page = gtk_adjustment_get_page_size(adjustment);
    size_t from = 0;
    size_t to = std::min(count, ROWS_BEFORE_LAYOUT);
    GtkListBoxRow* first = page > 0 ? gtk_list_box_get_row_at_y(list, static_cast<int>(value)) : nullptr;
    if (first) {
        GtkListBoxRow* last = gtk_list_box_get_row_at_y(list, static_cast<int>(value + page));
        from = index_of(first);
        from -= std::min(from, ROWS_AROUND_VIEW);
        to = std::min(count, (last ? index_of(last) + 1 : count) + ROWS_AROUND_VIEW);
    }
    for (size_t i = from; i < to; ++i)
        show_row_now(picker, i, gtk_list_box_get_row_at_index(list, static_cast<int>(i)));
}

void choose(const Picker& picker, size_t index) {
    if (index >= picker->shown || !picker->on_choose) return;
    // A copy: the callback may replace on_choose or close the window.
    std::shared_ptr<PickerChoice> callback = picker->on_choose;
    (*callback)(index);
}

// The row's top and height in the list, when the row has been laid out. A
// row not yet allocated has bounds all the same (its padding, at the top of
// the list), which say nothing of where it will be.
std::optional<std::pair<double, double>> row_bounds(GtkWidget* row, GtkWidget* list) {
    graphene_rect_t bounds;
    if (gtk_widget_get_height(row) <= 0 || !gtk_widget_compute_bounds(row, list, &bounds))
        return std::nullopt;
    return std::pair<double, double>{bounds.origin.y, bounds.size.height};
}

// The entry's "search-changed", before its users hear it. The entry's own
// one after a pause in the typing, once Enter sent that text early, is
// dropped: the rows are already those of that text.
void on_picker_search_changed(const Picker& picker, GtkSearchEntry* entry) {
    std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
    const bool twin = picker->sent_early == text;
    picker->sent_early.reset();
    if (twin) {
        g_signal_stop_emission_by_name(entry, "search-changed");
        return;
    }
    picker->searched = std::move(text);
}

// Sends the entry's text to its users now when they have not had it yet.
void send_search_now(const Picker& picker) {
    GtkSearchEntry* entry = picker->entry.get();
    const std::string text = gtk_editable_get_text(GTK_EDITABLE(entry));
    if (text == picker->searched) return;
    g_signal_emit_by_name(entry, "search-changed");
    picker->sent_early = text;
}

}  // namespace

Picker new_picker(GtkWindow* parent, std::string_view title, std::string_view placeholder) {
    auto picker = std::make_shared<PickerParts>();
    const std::string title_text(title);
    const std::string placeholder_text(placeholder);

    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), title_text.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(window), GTK_ACCESSIBLE_PROPERTY_LABEL, title_text.c_str(),
                                   -1);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 460);
    picker->window.set(GTK_WINDOW(window));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_top(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_widget_set_margin_start(box, 12);
    gtk_widget_set_margin_end(box, 12);
    gtk_window_set_child(GTK_WINDOW(window), box);

    GtkWidget* entry = gtk_search_entry_new();
    // GTK 4.8 has no setter for the search entry's placeholder.
    g_object_set(entry, "placeholder-text", placeholder_text.c_str(), nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, title_text.c_str(),
                                   -1);
    picker->entry = base::sink_ref(GTK_SEARCH_ENTRY(entry));
    gtk_box_append(GTK_BOX(box), entry);

    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), FALSE);
    picker->list = base::sink_ref(GTK_LIST_BOX(list));
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
    picker->scroller = base::sink_ref(GTK_SCROLLED_WINDOW(scroller));
    gtk_box_append(GTK_BOX(box), scroller);
    // Rows coming into view, by scrolling or by a larger window, show
    // their rows.
    WeakPicker weak_rows = picker;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    for (const char* signal : {"value-changed", "changed"})
        base::connect<void(GtkAdjustment*)>(adjustment, signal, [weak_rows](GtkAdjustment*) {
            if (auto p = weak_rows.lock()) show_rows_in_view(p);
        });

    GtkWidget* status = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(status), PANGO_ELLIPSIZE_END);
    gtk_widget_add_css_class(status, "dim-label");
    picker->status = base::sink_ref(GTK_LABEL(status));
    gtk_box_append(GTK_BOX(box), status);

    WeakPicker weak = picker;
    // Connected before any user's handler: it sees every "search-changed"
    // first, and can keep the users from refilling twice for one text.
    base::connect<void(GtkSearchEntry*)>(entry, "search-changed", [weak](GtkSearchEntry* e) {
        if (auto p = weak.lock()) on_picker_search_changed(p, e);
    });
    base::connect<void(GtkEditable*)>(entry, "changed", [weak](GtkEditable*) {
        if (auto p = weak.lock()) p->sent_early.reset();
    });
    base::connect<void(GtkSearchEntry*)>(entry, "activate", [weak](GtkSearchEntry*) {
        if (auto p = weak.lock()) on_picker_entry_activate(p);
    });
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(list, "row-activated",
                                                     [weak](GtkListBox*, GtkListBoxRow* row) {
                                                         if (auto p = weak.lock())
                                                             on_picker_row_activated(p, row);
                                                     });
    base::connect<void(GtkSearchEntry*)>(
        entry, "stop-search", [weak_window = base::WeakRef<GtkWindow>(GTK_WINDOW(window))](GtkSearchEntry*) {
            if (auto w = weak_window.lock()) gtk_window_close(w.get());
        });
    // In the capture phase, so the entry's text never moves its cursor on
    // these keys first.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak](GtkEventControllerKey*, guint keyval, guint, GdkModifierType) -> gboolean {
            auto p = weak.lock();
            return p && on_picker_key_pressed(p, keyval);
        });
    gtk_widget_add_controller(entry, keys);
    return picker;
}

void set_picker_choice(const Picker& picker, PickerChoice choose) {
    picker->on_choose = std::make_shared<PickerChoice>(std::move(choose));
}

void connect_picker_close_request(const Picker& picker, std::shared_ptr<void> state) {
    auto window = picker->window.lock();
    if (!window) return;
    base::connect<gboolean(GtkWindow*)>(
        window.get(), "close-request",
        [slot = std::move(state)](GtkWindow*) mutable -> gboolean { return on_picker_close_request(slot); });
}

bool on_picker_close_request(std::shared_ptr<void>& slot) {
    slot.reset();
    return GDK_EVENT_PROPAGATE;
}

void fill_picker_rows(const Picker& picker, std::vector<GtkWidget*> rows) {
    GtkListBox* list = picker->list.get();
    // GTK 4.8 has no gtk_list_box_remove_all.
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list))) gtk_list_box_remove(list, child);
    picker->shown = rows.size();
    picker->stale.clear();
    for (GtkWidget* row : rows) gtk_list_box_append(list, row);
    if (!rows.empty()) select_picker_row(picker, 0);
}

void set_picker_row_maker(const Picker& picker, PickerRowMaker make, PickerRowShow show) {
    picker->make_row = std::move(make);
    picker->show_row = std::move(show);
}

void refill_picker_rows(const Picker& picker, size_t count) {
    if (!picker->make_row) return;
    GtkListBox* list = picker->list.get();
    size_t existing = 0;
    for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(list)); row;) {
        GtkWidget* next = gtk_widget_get_next_sibling(row);
        if (GTK_IS_LIST_BOX_ROW(row)) {
            if (existing >= count) gtk_list_box_remove(list, row);
            ++existing;
        }
        row = next;
    }
    for (size_t i = existing; i < count; ++i) gtk_list_box_append(list, picker->make_row());
    picker->stale.assign(count, true);
    picker->shown = count;
    if (count > 0) select_picker_row(picker, 0);
    show_rows_in_view(picker);
}

GtkWidget* picker_row(const Picker& picker, size_t index) {
    if (index > static_cast<size_t>(G_MAXINT)) return nullptr;
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(picker->list.get(), static_cast<int>(index));
    if (!row) return nullptr;
    show_row_now(picker, index, row);
    return gtk_list_box_row_get_child(row);
}

void select_picker_row(const Picker& picker, size_t index) {
    if (index > static_cast<size_t>(G_MAXINT)) return;
    GtkListBox* list = picker->list.get();
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, static_cast<int>(index));
    if (!row) return;
    show_row_now(picker, index, row);
    gtk_list_box_select_row(list, row);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(picker->scroller.get());
    const auto bounds = row_bounds(GTK_WIDGET(row), GTK_WIDGET(list));
    if (bounds && bounds->second > 0) {
        const auto [y, h] = *bounds;
        const double value = gtk_adjustment_get_value(adjustment);
        const double page = gtk_adjustment_get_page_size(adjustment);
        if (value > y)
            gtk_adjustment_set_value(adjustment, y);
        else if (y + h > value + page)
            gtk_adjustment_set_value(adjustment, std::max(0.0, y - page / 3));
        return;
    }
    // A row just appended has no layout yet: look again at each frame until
    // it has one (a loaded machine may take many), while it is still the
    // selected row of this list.
    gtk_widget_add_tick_callback(
        GTK_WIDGET(list),
        [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
            auto* row = static_cast<GtkListBoxRow*>(data);
            GtkListBox* box = GTK_LIST_BOX(widget);
            if (gtk_widget_get_parent(GTK_WIDGET(row)) != widget || gtk_list_box_get_selected_row(box) != row)
                return G_SOURCE_REMOVE;
            const auto again = row_bounds(GTK_WIDGET(row), widget);
            if (!again || again->second <= 0) return G_SOURCE_CONTINUE;
            GtkWidget* scroller = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW);
            if (!scroller) return G_SOURCE_REMOVE;
            GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
            const auto [y, h] = *again;
            const double page = gtk_adjustment_get_page_size(adj);
            if (y + h > gtk_adjustment_get_value(adj) + page)
                gtk_adjustment_set_value(adj, std::max(0.0, y - page / 3));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(row), g_object_unref);
}

void set_picker_rows_pending(const Picker& picker, bool pending) {
    picker->rows_pending = pending;
    if (pending || !picker->choice_waits) return;
    picker->choice_waits = false;
    choose(picker, index_of(gtk_list_box_get_selected_row(picker->list.get())));
}

void on_picker_entry_activate(const Picker& picker) {
    // Enter typed right after the last letter comes before the entry's
    // delayed "search-changed": the rows shown are still an older text's.
    send_search_now(picker);
    if (picker->rows_pending) {
        picker->choice_waits = true;
        return;
    }
    choose(picker, index_of(gtk_list_box_get_selected_row(picker->list.get())));
}

void on_picker_row_activated(const Picker& picker, GtkListBoxRow* row) {
    choose(picker, index_of(row));
}

bool on_picker_key_pressed(const Picker& picker, guint keyval) {
    long step = 0;
    switch (keyval) {
        case GDK_KEY_Up: step = -1; break;
        case GDK_KEY_Down: step = 1; break;
        case GDK_KEY_Page_Up: step = -10; break;
        case GDK_KEY_Page_Down: step = 10; break;
        default: return false;
    }
    if (picker->shown == 0) return true;
    const auto current = static_cast<long>(index_of(gtk_list_box_get_selected_row(picker->list.get())));
    const long last = static_cast<long>(picker->shown) - 1;
    select_picker_row(picker, static_cast<size_t>(std::clamp(current + step, 0L, last)));
    return true;
}

}  // namespace tessarin::ui
