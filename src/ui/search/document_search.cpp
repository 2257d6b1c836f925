#include "ui/search/document_search.h"

#include <string>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "ui/window/actions.h"
#include "ui/window/document_bars.h"
#include "ui/search/search.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::search::document_search");

using WeakWindow = base::WeakRef<MainWindow>;

// A reference of the window's own: the bar is the window's child as well.
const base::ObjectSlot<base::Ref<TessarinSearchBar>> SEARCH_BAR{"tessarin-search-bar"};

TessarinSearchBar* bar_of(MainWindow* window) {
    return search_bar_of(window);
}

editor::SearchQuery bar_query(TessarinSearchBar* bar) {
    const SearchBarState& state = search_bar_state(bar);
    return {gtk_editable_get_text(GTK_EDITABLE(state.search_entry)),
            bool(gtk_toggle_button_get_active(state.case_toggle)),
            bool(gtk_toggle_button_get_active(state.regex_toggle)),
            bool(gtk_toggle_button_get_active(state.word_toggle))};
}

void schedule_count_refresh(MainWindow* window) {
    base::run_after(MATCH_COUNT_REFRESH_MS, [weak = WeakWindow(window)] {
        if (auto w = weak.lock()) refresh_match_count(w.get());
    });
}

// A fresh search for the view. GtkSourceView counts in idle steps, which on
// a large document outlast the timed refresh; when it has the count, the bar
// shows it, as long as the view is still the current one and this is still
// its search.
void new_search(MainWindow* window, TessarinEditorView* view, const editor::SearchQuery& query) {
    editor::set_search(view, query);
    const auto& context = editor::search_context(view);
    if (!context) return;
    base::connect<void(GObject*, GParamSpec*)>(
        context.get(), "notify::occurrences-count",
        [weak_window = WeakWindow(window), weak_view = base::WeakRef<TessarinEditorView>(view)](
            GObject* counted, GParamSpec*) {
            auto w = weak_window.lock();
            auto v = weak_view.lock();
            if (!w || !v || current_view(w.get()) != v.get()) return;
            if (G_OBJECT(editor::search_context(v.get()).get()) != counted) return;
            refresh_match_count(w.get());
        });
}

// The start of the selection, or the cursor without one.
GtkTextIter selection_start(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        gtk_text_buffer_get_iter_at_mark(buffer, &start, gtk_text_buffer_get_insert(buffer));
    return start;
}

}  // namespace

TessarinSearchBar* add_search_bar(MainWindow* window) {
    TessarinSearchBar* bar = new_search_bar();
    SEARCH_BAR.get(window) = base::sink_ref(bar);
    add_document_bar(window, GTK_WIDGET(bar));
    return bar;
}

TessarinSearchBar* search_bar_of(MainWindow* window) {
    const base::Ref<TessarinSearchBar>* bar = window ? SEARCH_BAR.find(window) : nullptr;
    return bar ? bar->get() : nullptr;
}

void show_search_bar(MainWindow* window, bool with_replace) {
    if (TessarinSearchBar* bar = bar_of(window)) show_search_bar(bar, with_replace);
}

void start_document_search(MainWindow* window, const editor::SearchQuery& query) {
    if (TessarinEditorView* view = current_view(window)) {
        new_search(window, view, query);
        // From the current match, so typing on keeps it while it still matches.
        if (GtkTextBuffer* buffer = editor::text_buffer(view))
            editor::find_match_from(view, editor::SearchDirection::Forward, selection_start(buffer));
    }
    schedule_count_refresh(window);
}

void find_in_document(MainWindow* window, editor::SearchDirection direction) {
    TessarinSearchBar* bar = bar_of(window);
    if (!bar) return;
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    const editor::SearchQuery query = bar_query(bar);
    if (query.text.empty()) {
        show_search_bar(window, false);
        return;
    }
    // A toggle changed since the search started makes a fresh one.
    if (editor::current_search(view) != query) new_search(window, view, query);
    if (direction == editor::SearchDirection::Forward) {
        editor::find_next_match(view);
    } else if (GtkTextBuffer* buffer = editor::text_buffer(view)) {
        editor::find_match_from(view, editor::SearchDirection::Backward, selection_start(buffer));
    }
    schedule_count_refresh(window);
}

void replace_current_match(MainWindow* window, std::string_view replacement) {
    TessarinEditorView* view = current_view(window);
    if (!view || !editor::text_widget(view)) return;
    // A reference of our own: the edit's handlers may replace the view's search.
    auto context = editor::search_context(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (!context || !buffer) return;
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) return;
    const std::string text(replacement);
    base::GErrorHolder error;
    // GtkSourceView replaces only a range that is exactly a match.
    if (!gtk_source_search_context_replace(context.get(), &start, &end, text.c_str(), int(text.size()),
                                           error.out()) &&
        error)
        log().debug("Replace refused: {}", error.message());
    editor::find_next_match(view);
}

void replace_all_matches(MainWindow* window, std::string_view replacement) {
    TessarinEditorView* view = current_view(window);
    if (view) {
        auto context = editor::search_context(view);
        if (context) {
            const std::string text(replacement);
            base::GErrorHolder error;
            // The buffer tells of its cursor after every edit, and the window
            // refreshes the status bar each time; held back, it tells once.
            auto buffer = base::take_ref(G_OBJECT(editor::text_buffer(view)));
            if (buffer) g_object_freeze_notify(buffer);
            gtk_source_search_context_replace_all(context.get(), text.c_str(), int(text.size()), error.out());
            if (buffer) g_object_thaw_notify(buffer);
            if (error) log().debug("Replace All refused: {}", error.message());
        }
    }
    TessarinSearchBar* bar = bar_of(window);
    if (!bar) return;
    // What the search finds now; a count still running arrives when it is done.
    const editor::MatchPosition position = view ? editor::match_position(view) : editor::MatchPosition{};
    update_match_count(bar, position.position, position.count);
}

void clear_document_search(MainWindow* window) {
    if (TessarinEditorView* view = current_view(window)) editor::search_context(view).reset();
}

void refresh_match_count(MainWindow* window) {
    TessarinSearchBar* bar = bar_of(window);
    TessarinEditorView* view = current_view(window);
    if (!bar || !view) return;
    const editor::MatchPosition position = editor::match_position(view);
    update_match_count(bar, position.position, position.count);
}

void install_search_bar_hooks(MainWindow* window) {
    TessarinSearchBar* bar = bar_of(window);
    if (!bar) return;
    SearchBarState& state = search_bar_state(bar);
    // The bar lives as long as the window: its hooks hold the window weakly.
    const WeakWindow weak(window);
    state.on_search_changed = [weak](const std::string& text, bool case_sensitive, bool regex,
                                     bool whole_word) {
        if (auto w = weak.lock()) start_document_search(w.get(), {text, case_sensitive, regex, whole_word});
    };
    state.on_next = [weak] {
        if (auto w = weak.lock()) find_in_document(w.get(), editor::SearchDirection::Forward);
    };
    state.on_previous = [weak] {
        if (auto w = weak.lock()) find_in_document(w.get(), editor::SearchDirection::Backward);
    };
    state.on_replace = [weak](const std::string& replacement) {
        if (auto w = weak.lock()) replace_current_match(w.get(), replacement);
    };
    state.on_replace_all = [weak](const std::string& replacement) {
        if (auto w = weak.lock()) replace_all_matches(w.get(), replacement);
    };
    state.on_clear = [weak] {
        if (auto w = weak.lock()) clear_document_search(w.get());
    };
    state.on_focus_return = [weak] {
        auto w = weak.lock();
        if (TessarinEditorView* view = w ? current_view(w.get()) : nullptr)
            gtk_widget_grab_focus(GTK_WIDGET(view));
    };
}

namespace {

const WindowCommand SEARCH_COMMANDS[] = {
    {plain_action("find"), [](MainWindow* w) { show_search_bar(w, false); }},
    {plain_action("find-replace"), [](MainWindow* w) { show_search_bar(w, true); }},
    {plain_action("find-next"), [](MainWindow* w) { find_in_document(w, editor::SearchDirection::Forward); }},
    {plain_action("find-previous"),
     [](MainWindow* w) { find_in_document(w, editor::SearchDirection::Backward); }},
};

}  // namespace

void attach_document_search_actions(WindowShell& shell) {
    add_search_bar(shell.main_window());
    install_search_bar_hooks(shell.main_window());
    shell.add_commands(SEARCH_COMMANDS);
    add_menu_items(shell.main_window(), "Search.find",
                   {{"Find...", "win.find"},
                    {"Find and Replace...", "win.find-replace"},
                    {"Find Next", "win.find-next"},
                    {"Find Previous", "win.find-previous"}});
    add_menu_items(shell.main_window(), "Main.find",
                   {{"Find...", "win.find"}, {"Find and Replace...", "win.find-replace"}});
}

}  // namespace tessarin::ui
