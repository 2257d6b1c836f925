/*
 * Builds a searchable list of languages and puts it to use in two places: behind a menu button
 * that shows the current choice, and in a popover on the status bar's language field that sets the
 * current document's language. A choice is known everywhere by its index in one shared vector that
 * must not change while a list uses it; store items and row labels carry that index, so filtering
 * never alters what a row means. Typing updates the query, the filter and then the headings, while
 * Enter or a click reports the index to the owner's callback. The owner applies the choice and
 * closes its popover; the list itself does neither.
 */
#include "ui/documents/language_picker.h"

#include <fmt/format.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <utility>

#include "ui/window/actions.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/settings.h"
#include "ui/documents/opening.h"
#include "editor/view/view_access.h"
#include "ui/window/apply_settings.h"
#include "ui/window/statusbar.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::documents::language_picker");

// The name of the choice that has no language id. It also labels a document without a language in
// the popover.
constexpr const char* PLAIN_TEXT = "Plain Text";
// The first key sits on the box that new_language_list returns, the second on store items and row
// labels, the third on the picker's menu button.
constexpr const char* STATE_KEY = "tessarin-language-list";
constexpr const char* INDEX_KEY = "tessarin-language-index";
constexpr const char* PICKER_KEY = "tessarin-language-picker";

// What one searchable list shares among its handlers. Widget pointers are
// borrowed: the widgets own the handlers, never the other way round.
struct ListState {
    // Has to be set before the model is bound, as the filter, the rows and the headings all read
    // it.
    LanguageChoices choices;
    // An index into `choices`, not a row number: with a search active, row 0 can be choice 40.
    // None when the current language is not among the choices.
    std::optional<std::size_t> selected;
    std::function<void(std::size_t)> on_chosen;
    // Already in the form language_query gives, since language_matches compares it as it stands.
    std::string query;
    GtkSearchEntry* entry = nullptr;
    GtkListBox* list = nullptr;
    GtkScrolledWindow* scroller = nullptr;
    GtkFilter* filter = nullptr;
};

using SharedList = std::shared_ptr<ListState>;

// Frees one heap-held copy of the shared pointer. The ListState itself goes with the last copy.
void free_shared_list(gpointer data) {
    delete static_cast<SharedList*>(data);
}

// `list` is the outer box from new_language_list, not the GtkListBox inside it; another widget
// gives null, which the accessors below answer with null or an empty result.
ListState* list_state(GtkWidget* list) {
    auto* shared = static_cast<SharedList*>(g_object_get_data(G_OBJECT(list), STATE_KEY));
    return shared ? shared->get() : nullptr;
}

// Index 0 is stored as a null pointer, which GObject data cannot tell from a missing key. Both
// read back as 0, so the first choice needs no special case.
std::size_t item_index(gpointer item) {
    return GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), INDEX_KEY));
}

// The list box wraps each label from create_row in a row of its own, so the index is found on the
// row's child.
std::size_t row_index(GtkListBoxRow* row) {
    return item_index(gtk_list_box_row_get_child(row));
}

// Runs for every item when the model is built, with the query still empty, so that all choices
// start out shown.
gboolean filter_choice(gpointer item, gpointer data) {
    const ListState& state = **static_cast<SharedList*>(data);
    return language_matches(state.choices->at(item_index(item)), state.query);
}

GtkWidget* create_row(gpointer item, gpointer data) {
    const ListState& state = **static_cast<SharedList*>(data);
    const std::size_t index = item_index(item);
    GtkWidget* label = gtk_label_new(state.choices->at(index).name.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_margin_start(label, 6);
    // Copied from the store item to the label, because the handlers later get a row and have no
    // way back to its item.
    g_object_set_data(G_OBJECT(label), INDEX_KEY, GSIZE_TO_POINTER(index));
    return label;
}

// Each non-empty section is headed once, on its first row shown.
void section_header(GtkListBoxRow* row, GtkListBoxRow* before, gpointer data) {
    // Relies on the choices of one section standing together. Rows with the sections "",
    // "Scripts", "Scripts", "Sources" get no heading, "Scripts", no heading and "Sources".
    // `before` is the previous row shown, so when a search hides the first "Scripts" row the
    // second one takes over the heading.
    const ListState& state = **static_cast<SharedList*>(data);
    const std::string& section = state.choices->at(row_index(row)).section;
    if (section.empty() || (before && state.choices->at(row_index(before)).section == section)) {
        if (gtk_list_box_row_get_header(row)) gtk_list_box_row_set_header(row, nullptr);
        return;
    }
    // A heading that already has the right text stays, which saves building a new label each time
    // the headings are gone through again.
    if (GtkWidget* header = gtk_list_box_row_get_header(row);
        header && GTK_IS_LABEL(header) && section == gtk_label_get_text(GTK_LABEL(header)))
        return;
    GtkWidget* label = gtk_label_new(section.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_add_css_class(label, "heading");
    gtk_widget_add_css_class(label, "dim-label");
    gtk_widget_set_margin_start(label, 6);
    gtk_widget_set_margin_top(label, 8);
    gtk_widget_set_margin_bottom(label, 2);
    gtk_list_box_row_set_header(row, label);
}

// The row of a choice; none while the filter hides it. Rows are made only
// for the choices the filter keeps, so it is looked for.
GtkListBoxRow* choice_row(const ListState& state, std::size_t index) {
    for (int i = 0;; ++i) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(state.list, i);
        // One exit for both ends of the search: past the last row `row` is null, and that null is
        // the answer for a hidden choice.
        if (!row || row_index(row) == index) return row;
    }
}

void select_choice(ListState& state) {
    // Cleared first, so that nothing stays selected when there is no current choice or the filter
    // hides its row.
    gtk_list_box_unselect_all(state.list);
    if (!state.selected) return;
    if (GtkListBoxRow* row = choice_row(state, *state.selected)) gtk_list_box_select_row(state.list, row);
}

void refilter(ListState& state) {
    // The query must be in place before the filter is told to run again, as filter_choice reads it
    // from the state. The change counts as "different" because an edited search can both show and
    // hide rows. The headings come last, since the row that carried one may have gone.
    state.query = language_query(gtk_editable_get_text(GTK_EDITABLE(state.entry)));
    gtk_filter_changed(state.filter, GTK_FILTER_CHANGE_DIFFERENT);
    gtk_list_box_invalidate_headers(state.list);
}

void choose_row(const SharedList& shared, GtkListBoxRow* row) {
    // Enter in a search without results arrives here with no row.
    if (!row) return;
    // The handler may destroy the list: keep what it needs.
    auto on_chosen = shared->on_chosen;
    // The index is read from the row before the call starts, so the handler is free to destroy the
    // row.
    if (on_chosen) on_chosen(row_index(row));
}

// For a language missing from the choices, such as a hidden one. An id the manager does not know
// stands in for its own name.
std::string lookup_language_name(const std::string& id) {
    GtkSourceLanguage* language =
        gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), id.c_str());
    if (language && gtk_source_language_get_name(language)) return gtk_source_language_get_name(language);
    return id;
}

// What a picker's menu button remembers. It is freed with the button; `list` is borrowed from the
// button's popover.
struct PickerState {
    LanguageChoices choices;
    std::size_t selected = 0;
    GtkWidget* list = nullptr;
};

void free_picker_state(gpointer data) {
    delete static_cast<PickerState*>(data);
}

PickerState* picker_state(gpointer picker) {
    return static_cast<PickerState*>(g_object_get_data(G_OBJECT(picker), PICKER_KEY));
}

}  // namespace

bool language_order(const LanguageChoice& a, const LanguageChoice& b) {
    const bool a_other = a.section == "Other";
    const bool b_other = b.section == "Other";
    // "Other" goes behind every other section: compared with "Scientific" it would come first by
    // the alphabet, but here a_other is true and b_other false, so the answer is false and
    // "Scientific" leads. When both or neither are "Other", the section and then the name decide,
    // ignoring case.
    if (a_other != b_other) return b_other;
    const std::string a_section = base::lower_case(a.section);
    const std::string b_section = base::lower_case(b.section);
    if (a_section != b_section) return a_section < b_section;
    return base::lower_case(a.name) < base::lower_case(b.name);
}

std::vector<LanguageChoice> sorted_language_choices(std::vector<LanguageChoice> languages) {
    // Stable, so entries that differ in neither section nor name apart from case keep the order
    // they came in.
    std::stable_sort(languages.begin(), languages.end(), language_order);
    // Added after the sort, so it is at index 0 whatever the other names are, and the result is
    // never empty. Its empty section keeps it free of a heading.
    languages.insert(languages.begin(), LanguageChoice{PLAIN_TEXT, "", std::nullopt});
    return languages;
}

std::vector<LanguageChoice> list_languages() {
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    std::vector<LanguageChoice> languages;
    const char* const* ids = gtk_source_language_manager_get_language_ids(manager);
    for (const char* const* id = ids; id && *id; ++id) {
        GtkSourceLanguage* language = gtk_source_language_manager_get_language(manager, *id);
        // Languages marked hidden are left out, so a document may have a language that
        // find_language_choice does not find here.
        if (!language || gtk_source_language_get_hidden(language)) continue;
        const char* name = gtk_source_language_get_name(language);
        const char* section = gtk_source_language_get_section(language);
        // A language without a name is listed under its id, and one without a section gets no
        // heading.
        languages.push_back({name ? name : *id, section ? section : "", std::string(*id)});
    }
    return sorted_language_choices(std::move(languages));
}

std::optional<std::size_t> find_language_choice(const std::vector<LanguageChoice>& choices,
                                                std::optional<std::string_view> id) {
    // An empty id counts as no id and so finds the choice without one, which is "Plain Text" at
    // index 0 in a sorted list.
    if (id && id->empty()) id.reset();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& own = choices[i].id;
        // Either both ids are absent, or both are present and equal. An id that is not listed ends
        // in none rather than falling back to "Plain Text".
        if (own.has_value() == id.has_value() && (!id || *own == *id)) return i;
    }
    return std::nullopt;
}

std::string language_query(std::string_view text) {
    return base::lower_case(base::trim_space(text));
}

// Expects a query from language_query: the name is lowered here, the query is not. Searching "cpp"
// finds C++ through its id, as the lowered name "c++" does not contain it.
bool language_matches(const LanguageChoice& choice, std::string_view query) {
    if (query.empty()) return true;
    if (base::lower_case(choice.name).find(query) != std::string::npos) return true;
    return choice.id && choice.id->find(query) != std::string::npos;
}

GtkWidget* new_language_list(LanguageChoices choices, std::optional<std::size_t> selected,
                             std::function<void(std::size_t)> on_chosen) {
    auto shared = std::make_shared<ListState>();
    ListState& state = *shared;
    state.choices = std::move(choices);
    // An index beyond the choices is treated as no current choice, so later uses of `selected`
    // need no range check.
    if (selected && *selected < state.choices->size()) state.selected = selected;
    state.on_chosen = std::move(on_chosen);

    GListStore* store = g_list_store_new(GTK_TYPE_STRING_OBJECT);
    for (std::size_t i = 0; i < state.choices->size(); ++i) {
        GtkStringObject* item = gtk_string_object_new(state.choices->at(i).name.c_str());
        g_object_set_data(G_OBJECT(item), INDEX_KEY, GSIZE_TO_POINTER(i));
        g_list_store_append(store, item);
        // The store holds its own reference, so the one from creating the item is given up.
        g_object_unref(item);
    }
    // Each callback gets its own heap copy of the shared pointer together with the function that
    // frees it. The state thus lives as long as any of the filter, the rows, the headings or the
    // box can still ask for it.
    GtkCustomFilter* filter = gtk_custom_filter_new(filter_choice, new SharedList(shared), free_shared_list);
    state.filter = GTK_FILTER(filter);
    // The model takes both the store and the filter.
    GtkFilterListModel* model = gtk_filter_list_model_new(G_LIST_MODEL(store), GTK_FILTER(filter));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    GtkWidget* entry = gtk_search_entry_new();
    g_object_set(entry, "placeholder-text", "Find a language", nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL, "Find a language",
                                   -1);
    state.entry = GTK_SEARCH_ENTRY(entry);

    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 360);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), 240);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_widget_set_vexpand(scroller, TRUE);
    state.scroller = GTK_SCROLLED_WINDOW(scroller);

    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
    gtk_widget_add_css_class(list, "navigation-sidebar");
    gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, "Languages", -1);
    state.list = GTK_LIST_BOX(list);
    // Makes the rows at once through create_row. The list box keeps its own reference to the
    // model, so ours is dropped right after.
    gtk_list_box_bind_model(GTK_LIST_BOX(list), G_LIST_MODEL(model), create_row, new SharedList(shared),
                            free_shared_list);
    g_object_unref(model);
    gtk_list_box_set_header_func(GTK_LIST_BOX(list), section_header, new SharedList(shared),
                                 free_shared_list);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);

    gtk_box_append(GTK_BOX(box), entry);
    gtk_box_append(GTK_BOX(box), scroller);
    // The copy on the box is what list_state finds, so callers need nothing but the returned
    // widget to reach the entry and the rows.
    g_object_set_data_full(G_OBJECT(box), STATE_KEY, new SharedList(shared), free_shared_list);
    // Has to follow the binding, as there are no rows to select before it.
    select_choice(state);

    // The signal handlers below hold the state weakly and do nothing once the widgets have let go
    // of the last copy.
    std::weak_ptr<ListState> weak = shared;
    // "changed" comes with each edit, while a search entry's "search-changed" waits a moment.
    // reset_language_list depends on the rows being back as soon as it has cleared the text.
    base::connect<void(GtkEditable*)>(entry, "changed", [weak](GtkEditable*) {
        if (auto s = weak.lock()) refilter(*s);
    });
    // The entry keeps Escape for "stop-search", so the popover holding the
    // list would never see it: the search's end closes the popover.
    base::connect<void(GtkSearchEntry*)>(entry, "stop-search", [](GtkSearchEntry* stopped) {
        if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(stopped), GTK_TYPE_POPOVER))
            gtk_popover_popdown(GTK_POPOVER(popover));
    });
    base::connect<void(GtkSearchEntry*)>(entry, "activate", [weak](GtkSearchEntry*) {
        auto s = weak.lock();
        // Enter takes the first row shown, whichever row is selected. After a search that row can
        // be any choice, and choose_row reports its index in the full list.
        if (s) choose_row(s, gtk_list_box_get_row_at_index(s->list, 0));
    });
    base::connect<void(GtkListBox*, GtkListBoxRow*)>(list, "row-activated",
                                                     [weak](GtkListBox*, GtkListBoxRow* row) {
                                                         if (auto s = weak.lock()) choose_row(s, row);
                                                     });
    GtkEventController* keys = gtk_event_controller_key_new();
    // Capture phase: the entry's own text field would take Down first.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed", [weak](GtkEventControllerKey*, guint key, guint, GdkModifierType) -> gboolean {
            auto s = weak.lock();
            // Other keys go on to the entry as usual.
            if (!s || (key != GDK_KEY_Down && key != GDK_KEY_KP_Down)) return FALSE;
            GtkListBoxRow* first = gtk_list_box_get_row_at_index(s->list, 0);
            // With no rows shown there is nowhere to go, so the key is left to the entry.
            if (!first) return FALSE;
            gtk_widget_grab_focus(GTK_WIDGET(first));
            return TRUE;
        });
    gtk_widget_add_controller(entry, keys);
    // Each time the list is shown, the current choice's row stands a third
    // of a page down, whichever row the keyboard last selected; without a
    // current choice the list stays where it is.
    base::connect<void(GtkWidget*)>(box, "map", [weak](GtkWidget*) {
        auto s = weak.lock();
        // While a search hides the current choice, choice_row finds nothing and the list is not
        // scrolled either.
        if (!s || !s->selected) return;
        if (GtkListBoxRow* row = choice_row(*s, *s->selected))
            scroll_into_view_later(GTK_WIDGET(row), GTK_WIDGET(s->list), s->scroller);
    });
    return box;
}

GtkSearchEntry* language_list_entry(GtkWidget* list) {
    ListState* state = list_state(list);
    return state ? state->entry : nullptr;
}

GtkListBox* language_list_box(GtkWidget* list) {
    ListState* state = list_state(list);
    return state ? state->list : nullptr;
}

// Gives indices into the choices, in the order the rows are shown, not row numbers.
std::vector<std::size_t> shown_language_rows(GtkWidget* list) {
    std::vector<std::size_t> out;
    ListState* state = list_state(list);
    if (!state) return out;
    for (int i = 0;; ++i) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(state->list, i);
        if (!row) break;
        out.push_back(row_index(row));
    }
    return out;
}

// One text per heading rather than per row: rows further down a section carry no header and are
// skipped.
std::vector<std::string> shown_language_headings(GtkWidget* list) {
    std::vector<std::string> out;
    ListState* state = list_state(list);
    if (!state) return out;
    for (int i = 0;; ++i) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(state->list, i);
        if (!row) break;
        GtkWidget* header = gtk_list_box_row_get_header(row);
        if (header && GTK_IS_LABEL(header)) out.emplace_back(gtk_label_get_text(GTK_LABEL(header)));
    }
    return out;
}

void reset_language_list(GtkWidget* list, std::optional<std::size_t> selected) {
    ListState* state = list_state(list);
    if (!state) return;
    state->selected = selected && *selected < state->choices->size() ? selected : std::nullopt;
    // Clearing the text runs refilter through the "changed" handler, which brings the hidden rows
    // back. An entry that is already empty is left alone.
    if (*gtk_editable_get_text(GTK_EDITABLE(state->entry)))
        gtk_editable_set_text(GTK_EDITABLE(state->entry), "");
    // Must come after the clearing, because a row that the search had hidden exists again only
    // then.
    select_choice(*state);
}

GtkWidget* new_language_picker(LanguageChoices choices, std::size_t selected,
                               std::function<void(std::size_t)> on_changed) {
    // An index out of range falls back to the first choice. With no choices at all the button
    // simply gets no label.
    if (selected >= choices->size()) selected = 0;
    GtkWidget* button = gtk_menu_button_new();
    gtk_menu_button_set_always_show_arrow(GTK_MENU_BUTTON(button), TRUE);
    if (!choices->empty())
        gtk_menu_button_set_label(GTK_MENU_BUTTON(button), choices->at(selected).name.c_str());

    // The list does not exist yet; its pointer is filled in below, before anything can open the
    // popover.
    auto* picker = new PickerState{choices, selected, nullptr};
    g_object_set_data_full(G_OBJECT(button), PICKER_KEY, picker, free_picker_state);

    GtkWidget* popover = gtk_popover_new();
    base::WeakRef<GtkMenuButton> weak_button(GTK_MENU_BUTTON(button));
    // The handler refers to the button weakly, since the button owns the popover and with it the
    // list that holds the handler; a strong reference would close a circle and keep them all
    // alive.
    GtkWidget* list = new_language_list(
        choices, selected, [weak_button, on_changed = std::move(on_changed)](std::size_t index) {
            auto b = weak_button.lock();
            if (!b) return;
            PickerState* state = picker_state(b.get());
            // Stored before the popover closes, because the "closed" handler below selects
            // whatever is stored here. The other way round the list would go back to the old
            // choice. `on_changed` comes last and is told even when the same language is picked
            // again.
            state->selected = index;
            gtk_menu_button_set_label(b.get(), state->choices->at(index).name.c_str());
            gtk_menu_button_popdown(b.get());
            if (on_changed) on_changed(index);
        });
    picker->list = list;
    gtk_widget_set_margin_start(list, 6);
    gtk_widget_set_margin_end(list, 6);
    gtk_widget_set_margin_top(list, 6);
    gtk_widget_set_margin_bottom(list, 6);
    gtk_popover_set_child(GTK_POPOVER(popover), list);
    // Lets the user type anywhere in the popover and have it land in the search.
    gtk_search_entry_set_key_capture_widget(language_list_entry(list), popover);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
    // A search left behind when the popover closed would hide rows next time.
    base::connect<void(GtkPopover*)>(popover, "closed", [weak_button](GtkPopover*) {
        auto b = weak_button.lock();
        if (!b) return;
        PickerState* state = picker_state(b.get());
        reset_language_list(state->list, state->selected);
    });
    return button;
}

// A widget that is not a picker gives 0, the same answer as for the first choice.
std::size_t language_picker_selected(GtkWidget* picker) {
    PickerState* state = picker_state(picker);
    return state ? state->selected : 0;
}

GtkWidget* language_picker_list(GtkWidget* picker) {
    PickerState* state = picker_state(picker);
    return state ? state->list : nullptr;
}

// Builds a new popover with a fresh list of languages at each call. Nothing opens without a
// window, a current document and a status bar with a language field.
void show_language_popover(MainWindow* window) {
    if (!window) return;
    TessarinEditorView* view = current_view(window);
    StatusBar* bar = status_bar_of(window);
    if (!view || !bar) return;
    GtkLabel* field = language_label(bar);
    if (!field) return;

    const std::string new_document_language = config::load_settings().new_document_language;
    const std::optional<std::string> view_language = editor::language_id(view);
    auto choices = std::make_shared<const std::vector<LanguageChoice>>(list_languages());
    // None when the document's language is not listed. The list then opens without a selection,
    // and the name comes from lookup_language_name.
    const std::optional<std::size_t> current = find_language_choice(
        *choices, view_language ? std::optional<std::string_view>(*view_language) : std::nullopt);

    GtkWidget* popover = gtk_popover_new();
    gtk_widget_add_css_class(popover, "menu");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 6);
    gtk_widget_set_margin_bottom(box, 6);

    base::WeakRef<MainWindow> weak_window(window);
    base::WeakRef<TessarinEditorView> weak_view(view);
    base::WeakRef<GtkPopover> weak_popover(GTK_POPOVER(popover));
    // Captures by value: weak references to the widgets and a share in the choices, so the index
    // stays valid however long the popover is open.
    GtkWidget* list = new_language_list(choices, current, [=](std::size_t index) {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        auto p = weak_popover.lock();
        // Applies to the document that was current when the popover opened, and only while it
        // still exists. "Plain Text" passes no id.
        if (w && v) ui::set_view_language(w.get(), v.get(), choices->at(index).id);
        if (p) gtk_popover_popdown(p.get());
    });
    gtk_box_append(GTK_BOX(box), list);
    gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

    const std::string name = current ? choices->at(*current).name
                                     : (view_language ? lookup_language_name(*view_language) : PLAIN_TEXT);
    // No language on the document corresponds to an empty setting. A "python3" document with the
    // setting "python3" gives a disabled button that just states the fact; with any other setting
    // the button offers the change.
    const bool already_new_documents_language =
        view_language ? *view_language == new_document_language : new_document_language.empty();
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "flat");
    if (already_new_documents_language) {
        gtk_button_set_label(GTK_BUTTON(button), fmt::format("New documents start as {}", name).c_str());
        gtk_widget_set_sensitive(button, FALSE);
    } else {
        gtk_button_set_label(GTK_BUTTON(button), fmt::format("Start New Documents as {}", name).c_str());
        // Takes copies of the name and id as they were at opening. The popover passed on is null
        // if it has gone by then.
        base::connect<void(GtkButton*)>(button, "clicked", [=](GtkButton* clicked) {
            auto p = weak_popover.lock();
            set_new_document_language(clicked, name, view_language, p.get());
        });
    }
    gtk_box_append(GTK_BOX(box), button);
    gtk_popover_set_child(GTK_POPOVER(popover), box);
    gtk_search_entry_set_key_capture_widget(language_list_entry(list), popover);

    // The keyboard goes back where it was when the popover opened (the
    // text, mostly): the popover leaves it on its own hidden entry.
    GtkWidget* had = gtk_root_get_focus(GTK_ROOT(window));
    // The focused widget was noted before the popup, as opening moves the focus into the popover.
    // It gets the keyboard back only if it still exists and is mapped.
    base::connect<void(GtkPopover*)>(
        popover, "closed", [weak_window, weak_had = base::WeakRef<GtkWidget>(had)](GtkPopover* closed) {
            auto w = weak_window.lock();
            // A click elsewhere that closed it moves the keyboard after this.
            if (auto back = weak_had.lock(); w && back && gtk_widget_get_mapped(back.get()))
                gtk_widget_grab_focus(back.get());
            // Called even when the window has gone, with null in its place.
            on_language_popover_closed(closed, w.get());
        });
    // The popover needs a place in the widget tree before it can pop up. The label then holds it
    // until it is unparented.
    gtk_widget_set_parent(popover, GTK_WIDGET(field));
    gtk_popover_popup(GTK_POPOVER(popover));
    log().debug("Language popover opened for {}", name);
}

void attach_language_picker_actions(WindowShell& shell) {
    shell.add_action(plain_action("choose-language"),
                     [](WindowShell& s, GVariant*) { show_language_popover(s.main_window()); });
    add_menu_items(shell.main_window(), "Document.language", {{"Language...", "win.choose-language"}});
}

}  // namespace tessarin::ui
