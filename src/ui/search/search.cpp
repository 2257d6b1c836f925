/*
 * Implements the find bar as a GtkBox subclass whose data sits in a separately allocated
 * SearchBarState. The state is created in instance init, before the constructed step builds the
 * children and stores pointers to them in it, and is deleted in finalize. User input arrives
 * through signal handlers, which read the widgets and call the owner's hooks through run_hook.
 * Browsing the history writes to the same entry the user types in, so replacing_text mutes the
 * change handler during that write.
 */
#include "ui/search/search.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/gobject.h"
#include "base/signal.h"

// The state is a pointer because GObject hands out zeroed memory and runs no C++ constructors for
// the members.
struct _TessarinSearchBar {
    GtkBox parent_instance;
    tessarin::ui::SearchBarState* state;
};

G_DEFINE_FINAL_TYPE(TessarinSearchBar, tessarin_search_bar, GTK_TYPE_BOX)

namespace tessarin::ui {

namespace {

void set_margins(GtkWidget* widget, int start, int end, int top, int bottom) {
    gtk_widget_set_margin_start(widget, start);
    gtk_widget_set_margin_end(widget, end);
    gtk_widget_set_margin_top(widget, top);
    gtk_widget_set_margin_bottom(widget, bottom);
}

void set_accessible_label(GtkWidget* widget, const char* label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
}

// A flat button or toggle showing an icon (or a short label) and naming
// itself for assistive technology, since the icon says nothing to it.
GtkWidget* flat_button(GtkWidget* button, const char* icon, const char* label, const char* tooltip,
                       const char* accessible) {
    if (icon)
        gtk_button_set_icon_name(GTK_BUTTON(button), icon);
    else
        gtk_button_set_label(GTK_BUTTON(button), label);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_widget_add_css_class(button, "flat");
    set_accessible_label(button, accessible);
    return button;
}

// Runs a hook with the bar kept alive, since the hook may close windows.
template <typename Hook, typename... Args>
void run_hook(TessarinSearchBar* bar, Hook SearchBarState::*hook, Args&&... args) {
    auto keep = base::take_ref(bar);
    // The hook is copied first, so it may replace or clear its own slot in the state while
    // running.
    Hook copy = search_bar_state(bar).*hook;
    if (copy) copy(std::forward<Args>(args)...);
}

std::string entry_text(GtkWidget* entry) {
    return gtk_editable_get_text(GTK_EDITABLE(entry));
}

void on_search_entry_changed(TessarinSearchBar* bar) {
    SearchBarState& state = search_bar_state(bar);
    // Without this check the empty text in the middle of a history step would clear the document's
    // search.
    if (state.replacing_text) return;
    const std::string text = entry_text(GTK_WIDGET(state.search_entry));
    if (text.empty()) {
        // An emptied entry is reported as a clear and not as a search for an empty text; the label
        // then reads "No matches".
        update_match_count(bar, 0, 0);
        run_hook(bar, &SearchBarState::on_clear);
        return;
    }
    run_hook(bar, &SearchBarState::on_search_changed, text,
             bool(gtk_toggle_button_get_active(state.case_toggle)),
             bool(gtk_toggle_button_get_active(state.regex_toggle)),
             bool(gtk_toggle_button_get_active(state.word_toggle)));
}

// Enter in the find entry: this is where a text enters the history, not while typing. An empty
// entry still steps to the next match.
void on_search_entry_activate(TessarinSearchBar* bar) {
    SearchBarState& state = search_bar_state(bar);
    const std::string text = entry_text(GTK_WIDGET(state.search_entry));
    if (!text.empty()) {
        record_search(state.search_history, text);
        // Recording can shift the entries, so an index kept from browsing could point at another
        // text.
        state.history_index.reset();
    }
    run_hook(bar, &SearchBarState::on_next);
}

// Lays out the three rows before connecting any handler, so each handler finds all the state's
// widget pointers set.
void build(TessarinSearchBar* bar) {
    SearchBarState& state = search_bar_state(bar);
    GtkWidget* self = GTK_WIDGET(bar);

    GtkWidget* find_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    set_margins(find_row, 4, 4, 4, 4);
    GtkWidget* search_entry = gtk_search_entry_new();
    state.search_entry = GTK_SEARCH_ENTRY(search_entry);
    gtk_widget_set_hexpand(search_entry, TRUE);
    g_object_set(search_entry, "placeholder-text", "Find...", nullptr);
    set_accessible_label(search_entry, "Find");
    GtkWidget* previous = flat_button(gtk_button_new(), "go-up-symbolic", nullptr,
                                      "Previous Match (Shift+Enter)", "Previous Match");
    GtkWidget* next =
        flat_button(gtk_button_new(), "go-down-symbolic", nullptr, "Next Match (Enter)", "Next Match");
    GtkWidget* case_toggle = flat_button(gtk_toggle_button_new(), "format-text-uppercase-symbolic", nullptr,
                                         "Match Case", "Match Case");
    GtkWidget* regex_toggle = flat_button(gtk_toggle_button_new(), nullptr, ".*", "Use Regular Expression",
                                          "Use Regular Expression");
    GtkWidget* word_toggle = flat_button(gtk_toggle_button_new(), "format-text-underline-symbolic", nullptr,
                                         "Match Whole Word", "Match Whole Word");
    GtkWidget* close =
        flat_button(gtk_button_new(), "window-close-symbolic", nullptr, "Close (Escape)", "Close");
    state.case_toggle = GTK_TOGGLE_BUTTON(case_toggle);
    state.regex_toggle = GTK_TOGGLE_BUTTON(regex_toggle);
    state.word_toggle = GTK_TOGGLE_BUTTON(word_toggle);
    for (GtkWidget* child : {search_entry, previous, next, case_toggle, regex_toggle, word_toggle, close})
        gtk_box_append(GTK_BOX(find_row), child);

    GtkWidget* replace_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    state.replace_row = GTK_BOX(replace_row);
    set_margins(replace_row, 4, 4, 0, 4);
    gtk_widget_set_visible(replace_row, FALSE);
    GtkWidget* replace_entry = gtk_entry_new();
    state.replace_entry = GTK_ENTRY(replace_entry);
    gtk_widget_set_hexpand(replace_entry, TRUE);
    gtk_entry_set_placeholder_text(GTK_ENTRY(replace_entry), "Replace with...");
    set_accessible_label(replace_entry, "Replace with");
    GtkWidget* replace = gtk_button_new_with_label("Replace");
    gtk_widget_add_css_class(replace, "flat");
    GtkWidget* replace_all = gtk_button_new_with_label("Replace All");
    gtk_widget_add_css_class(replace_all, "flat");
    for (GtkWidget* child : {replace_entry, replace, replace_all})
        gtk_box_append(GTK_BOX(replace_row), child);

    GtkWidget* count_label = gtk_label_new("");
    state.count_label = GTK_LABEL(count_label);
    gtk_label_set_xalign(GTK_LABEL(count_label), 0);
    gtk_widget_set_halign(count_label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(count_label, 8);
    gtk_widget_set_margin_bottom(count_label, 4);
    gtk_widget_add_css_class(count_label, "dim-label");

    gtk_box_append(GTK_BOX(self), find_row);
    gtk_box_append(GTK_BOX(self), replace_row);
    gtk_box_append(GTK_BOX(self), count_label);

    // The handlers sit on the bar's own children, which live no longer than
    // the bar, so they hold it by pointer; run_hook keeps it while a hook runs.
    base::connect<void(GtkSearchEntry*)>(search_entry, "search-changed",
                                         [bar](GtkSearchEntry*) { on_search_entry_changed(bar); });
    base::connect<void(GtkSearchEntry*)>(search_entry, "activate",
                                         [bar](GtkSearchEntry*) { on_search_entry_activate(bar); });
    GtkEventController* keys = gtk_event_controller_key_new();
    // Capture phase: the entry's text field would take Up, Down and Escape first.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [bar](GtkEventControllerKey*, guint keyval, guint, GdkModifierType mods) -> gboolean {
            return on_search_entry_key(bar, keyval, mods);
        });
    gtk_widget_add_controller(search_entry, keys);
    // Escape anywhere else in the bar (the Replace entry, a button) closes it
    // as the Find entry's does.
    GtkEventController* bar_keys = gtk_event_controller_key_new();
    // This controller keeps the default bubble phase, so the focused child sees the key first and
    // the bar gets what it left unhandled.
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        bar_keys, "key-pressed",
        [bar](GtkEventControllerKey*, guint keyval, guint, GdkModifierType mods) -> gboolean {
            // Masking drops lock keys such as Caps Lock, so only real modifiers count: Ctrl+Escape
            // passes on, Escape with Caps Lock closes the bar.
            if (keyval != GDK_KEY_Escape || (mods & gtk_accelerator_get_default_mod_mask()) != 0)
                return FALSE;
            close_search_bar(bar);
            return TRUE;
        });
    gtk_widget_add_controller(self, bar_keys);
    base::connect<void(GtkButton*)>(previous, "clicked",
                                    [bar](GtkButton*) { run_hook(bar, &SearchBarState::on_previous); });
    base::connect<void(GtkButton*)>(next, "clicked",
                                    [bar](GtkButton*) { run_hook(bar, &SearchBarState::on_next); });
    base::connect<void(GtkButton*)>(close, "clicked", [bar](GtkButton*) { close_search_bar(bar); });
    base::connect<void(GtkButton*)>(replace, "clicked", [bar](GtkButton*) {
        run_hook(bar, &SearchBarState::on_replace,
                 entry_text(GTK_WIDGET(search_bar_state(bar).replace_entry)));
    });
    base::connect<void(GtkButton*)>(replace_all, "clicked", [bar](GtkButton*) {
        run_hook(bar, &SearchBarState::on_replace_all,
                 entry_text(GTK_WIDGET(search_bar_state(bar).replace_entry)));
    });
}

}  // namespace

}  // namespace tessarin::ui

// Runs before the constructed step, so build can rely on the state.
static void tessarin_search_bar_init(TessarinSearchBar* self) {
    self->state = new tessarin::ui::SearchBarState();
}

// The parent's constructed goes first; the children are built last, into a box already vertical
// and hidden until show_search_bar.
static void tessarin_search_bar_constructed(GObject* object) {
    G_OBJECT_CLASS(tessarin_search_bar_parent_class)->constructed(object);
    TessarinSearchBar* self = TESSARIN_SEARCH_BAR(object);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_visible(GTK_WIDGET(self), FALSE);
    gtk_widget_add_css_class(GTK_WIDGET(self), "search-bar");
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Find and replace",
                                   -1);
    tessarin::ui::build(self);
}

// The mirror of instance init: the state is deleted first and the parent's finalize comes last, as
// GObject expects.
static void tessarin_search_bar_finalize(GObject* object) {
    delete TESSARIN_SEARCH_BAR(object)->state;
    G_OBJECT_CLASS(tessarin_search_bar_parent_class)->finalize(object);
}

static void tessarin_search_bar_class_init(TessarinSearchBarClass* klass) {
    G_OBJECT_CLASS(klass)->constructed = tessarin_search_bar_constructed;
    G_OBJECT_CLASS(klass)->finalize = tessarin_search_bar_finalize;
}

namespace tessarin::ui {

TessarinSearchBar* new_search_bar() {
    return TESSARIN_SEARCH_BAR(g_object_new(TESSARIN_TYPE_SEARCH_BAR, nullptr));
}

// The reference is good only while the bar lives, which is why run_hook holds the bar during a
// hook.
SearchBarState& search_bar_state(TessarinSearchBar* bar) {
    return *bar->state;
}

void show_search_bar(TessarinSearchBar* bar, bool with_replace) {
    SearchBarState& state = search_bar_state(bar);
    gtk_widget_set_visible(GTK_WIDGET(bar), TRUE);
    state.history_index.reset();
    gtk_widget_set_visible(GTK_WIDGET(state.replace_row), with_replace);
    gtk_widget_grab_focus(GTK_WIDGET(state.search_entry));
}

void close_search_bar(TessarinSearchBar* bar) {
    // The focus is looked up before hiding, because GTK moves it out of a widget that is hidden.
    // The ancestor test is needed since the entries pass the focus to an inner text widget. A bar
    // outside a window has no root and counts as not focused.
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(bar));
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    const bool held_focus = focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(bar));
    gtk_widget_set_visible(GTK_WIDGET(bar), FALSE);
    run_hook(bar, &SearchBarState::on_clear);
    if (held_focus) run_hook(bar, &SearchBarState::on_focus_return);
}

std::string match_count_text(uint32_t position, uint32_t count) {
    if (count == 0) return "No matches";
    return fmt::format("{} of {} matches", position, count);
}

void update_match_count(TessarinSearchBar* bar, uint32_t position, uint32_t count) {
    gtk_label_set_text(search_bar_state(bar).count_label, match_count_text(position, count).c_str());
}

// An equal entry is erased before the append, so a repeated search moves to the newest place: a,
// b, c with a recorded becomes b, c, a. The text must not be a view into the history itself,
// because the erase would change it before it is appended.
void record_search(std::vector<std::string>& history, std::string_view text) {
    if (text.empty()) return;
    std::erase(history, text);
    history.emplace_back(text);
    // With 51 entries and a limit of 50, end minus 50 is one past begin, so just the oldest goes.
    if (history.size() > SEARCH_HISTORY_LIMIT)
        history.erase(history.begin(), history.end() - std::ptrdiff_t(SEARCH_HISTORY_LIMIT));
}

// Steps through the history by index, oldest at 0. With three entries, Up from not browsing shows
// 2, 1, 0 and then stays at 0; Down goes back to 1 and 2, then leaves browsing with an empty text.
// What was typed before is overwritten and not kept.
void browse_history(TessarinSearchBar* bar, HistoryDirection direction) {
    SearchBarState& state = search_bar_state(bar);
    const auto& history = state.search_history;
    if (history.empty()) return;
    auto& index = state.history_index;
    // Brings an index past the end back to the newest entry, should the history have become
    // shorter meanwhile.
    if (index && *index >= history.size()) index = history.size() - 1;
    if (direction == HistoryDirection::Older) {
        if (!index)
            index = history.size() - 1;
        else if (*index > 0)
            --*index;
    } else if (index && *index + 1 < history.size()) {
        ++*index;
    } else {
        index.reset();
    }
    GtkEditable* entry = GTK_EDITABLE(state.search_entry);
    // Taken before the text changes: "search-changed" may run hooks at once.
    const std::string text = index ? history[*index] : std::string();
    // A new text reaches the hooks once the entry reports it, after its usual delay.
    state.replacing_text = !text.empty();
    // With an empty target the flag stays down, so the emptied entry is handled as a clear. For
    // other texts it covers just this call, which empties the entry before filling it.
    gtk_editable_set_text(entry, text.c_str());
    // Lowered again before the delayed "search-changed" arrives, or the new text would not be
    // searched.
    state.replacing_text = false;
    gtk_editable_set_position(entry, -1);
}

// Called in the capture phase, so a key reported as taken does not reach the entry.
bool on_search_entry_key(TessarinSearchBar* bar, guint keyval, GdkModifierType state) {
    switch (keyval) {
        case GDK_KEY_Return:
            // Plain Return is left to the entry, whose "activate" signal leads to
            // on_search_entry_activate.
            if (!(state & GDK_SHIFT_MASK)) return false;
            run_hook(bar, &SearchBarState::on_previous);
            return true;
        // Escape, Up and Down are taken whatever modifiers are held, and the arrows even with an
        // empty history.
        case GDK_KEY_Escape: close_search_bar(bar); return true;
        case GDK_KEY_Up: browse_history(bar, HistoryDirection::Older); return true;
        case GDK_KEY_Down: browse_history(bar, HistoryDirection::Newer); return true;
        default: return false;
    }
}

}  // namespace tessarin::ui
