/*
 * Drives the picker in which a project's symbols are searched by name and opened.
 * show_workspace_symbols builds the shared state and connects the entry to
 * on_workspace_symbol_query_changed and a chosen row to on_workspace_symbol_chosen. Each change of
 * the text raises the state's generation, and a search queued on the main loop drops its outcome
 * when the number has moved on. A choice comes back as an index, so the picker's rows and the
 * state's symbols are always replaced together.
 */
#include "ui/workspace_symbols.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/view.h"
#include "editor/view_access.h"
#include "text/paths.h"
#include "text/ranking.h"
#include "ui/actions.h"
#include "ui/dialogs.h"
#include "ui/jump.h"
#include "ui/services.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakSearch = std::weak_ptr<WorkspaceSymbolSearch>;

constexpr const char* TYPE_TO_SEARCH = "Type to search the project";

// Why no server can be asked for the view's project.
std::string no_server_message(GtkWidget* any_widget) {
    // The widget may be null, when the picker or its parent window is gone; the general message
    // then serves.
    Services* s = any_widget ? services_of(any_widget) : nullptr;
    if (s && !s->lsp->enabled()) return "Language servers are turned off in Preferences";
    return "No language server is running: open one of the project's source files first";
}

// The file column: the path inside the server's root when it lies there,
// and the 1-based line of the range's start when there is one.
std::string place_text(const FoundSymbol& found) {
    const fs::path& path = found.symbol.path;
    // A path is plain bytes on Linux, while GTK labels need valid UTF-8.
    std::string shown = base::make_valid_utf8(path.native());
    if (found.root && text::lies_within(path, *found.root)) {
        const std::string relative = base::make_valid_utf8(path.lexically_relative(*found.root).native());
        // The root itself gives ".", and a path that can't be made relative gives an empty one;
        // both keep the full path.
        if (!relative.empty() && relative != ".") shown = relative;
    }
    // The line is widened before 1 is added, so the largest 32-bit line doesn't wrap to 0.
    if (found.symbol.range) return fmt::format("{}:{}", shown, uint64_t(found.symbol.range->start.line) + 1);
    return shown;
}

// Builds icon, name, kind and place from left to right. The kind label takes the spare width,
// which pushes the place to the right edge.
GtkWidget* symbol_row(const FoundSymbol& found) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);

    const lsp::SymbolKindLook look = lsp::symbol_kind_look(found.symbol.kind);
    // A kind without an icon still gets an image widget, so each row has the same four children.
    GtkWidget* icon =
        look.icon.empty() ? gtk_image_new() : gtk_image_new_from_icon_name(std::string(look.icon).c_str());
    gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
    gtk_box_append(GTK_BOX(box), icon);

    gtk_box_append(GTK_BOX(box), bold_label(found.symbol.name));

    const std::string kind = found.symbol.container_name
                                 ? fmt::format("{} in {}", look.label, *found.symbol.container_name)
                                 : std::string(look.label);
    // gtk_label_new takes plain text, so a container such as vector<int> isn't read as markup.
    GtkWidget* kind_label = gtk_label_new(kind.c_str());
    gtk_widget_add_css_class(kind_label, "dim-label");
    gtk_label_set_xalign(GTK_LABEL(kind_label), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(kind_label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(kind_label, TRUE);
    gtk_box_append(GTK_BOX(box), kind_label);

    GtkWidget* place = gtk_label_new(place_text(found).c_str());
    gtk_widget_add_css_class(place, "dim-label");
    // Cutting at the start keeps the file name and line in view; the tooltip has the whole path.
    gtk_label_set_ellipsize(GTK_LABEL(place), PANGO_ELLIPSIZE_START);
    gtk_label_set_max_width_chars(GTK_LABEL(place), 40);
    gtk_widget_set_tooltip_text(place, base::make_valid_utf8(found.symbol.path.native()).c_str());
    gtk_box_append(GTK_BOX(box), place);
    return box;
}

// Shows a message instead of rows.
void show_message(WorkspaceSymbolSearch& state, const std::string& message) {
    // This empties state.symbols too, so an index from the earlier rows no longer finds a symbol.
    workspace_symbol_row(state, {});
    gtk_label_set_text(state.picker->status.get(), message.c_str());
}

// One query's search, as a main-loop task: asks the servers that can search
// their workspace and shows the outcome only while it belongs to the latest
// query.
void search_workspace_symbols(std::string query, WeakSearch weak, uint64_t generation) {
    // The task owns its query but holds the state weakly, so waiting in the queue doesn't keep a
    // closed picker's state alive.
    base::queue_on_main([query = std::move(query), weak = std::move(weak), generation] {
        auto state = weak.lock();
        if (!state || state->generation != generation) return;
        // No server follows a document yet, so none can be asked.
        auto window = state->picker->window.lock();
        GtkWidget* parent = window ? GTK_WIDGET(gtk_window_get_transient_for(window.get())) : nullptr;
        show_message(*state, no_server_message(parent));
    });
}

}  // namespace

// Sorts pairs of tier and index, then moves the symbols out in that order; lower tiers come first.
// Tiers 2, 0, 2, 1 give the indexes 1, 3, 0, 2: the stable sort keeps equal tiers in the order
// they came in.
std::vector<FoundSymbol> rank_workspace_symbols(std::vector<FoundSymbol> symbols, std::string_view query) {
    const std::string lowered = base::lower_case(query);
    std::vector<std::pair<int, size_t>> tiers;
    tiers.reserve(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i)
        tiers.emplace_back(text::workspace_symbol_tier(symbols[i].symbol.name, lowered), i);
    std::stable_sort(tiers.begin(), tiers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FoundSymbol> out;
    out.reserve(std::min(tiers.size(), WORKSPACE_SYMBOL_ROWS));
    // The cut is made after sorting, so a good match late in the input still gets a row. Each
    // index occurs once, so no symbol is moved from twice.
    for (size_t i = 0; i < tiers.size() && out.size() < WORKSPACE_SYMBOL_ROWS; ++i)
        out.push_back(std::move(symbols[tiers[i].second]));
    return out;
}

// A count exactly at the limit also reads as "the first" ones: rank_workspace_symbols drops the
// surplus, so the number alone can't tell a full list from a cut one.
std::string workspace_symbol_status(std::string_view query, size_t shown) {
    if (shown == 0) return fmt::format("No symbols match \u201c{}\u201d", query);
    if (shown >= WORKSPACE_SYMBOL_ROWS)
        return fmt::format("The first {} symbols: type more to narrow them",
                           base::format_count(WORKSPACE_SYMBOL_ROWS));
    return base::counted(shown, "symbol", "symbols");
}

// Row i must show symbols[i], as on_workspace_symbol_chosen looks the choice up by index. The rows
// are built before the vector is moved into the state.
void workspace_symbol_row(WorkspaceSymbolSearch& state, std::vector<FoundSymbol> symbols) {
    std::vector<GtkWidget*> rows;
    rows.reserve(symbols.size());
    for (const FoundSymbol& found : symbols) rows.push_back(symbol_row(found));
    fill_picker_rows(state.picker, std::move(rows));
    state.symbols = std::move(symbols);
}

void on_workspace_symbol_query_changed(const WeakSearch& weak, std::string_view text) {
    auto state = weak.lock();
    if (!state) return;
    // Raised before the test for an empty query, so clearing the entry also makes a waiting search
    // stale.
    const uint64_t generation = ++state->generation;
    const std::string_view query = base::trim_space(text);
    if (query.empty()) {
        show_message(*state, TYPE_TO_SEARCH);
        return;
    }
    gtk_label_set_text(state->picker->status.get(), "Searching\u2026");
    // `query` is a view into the entry's text, which may change before the task runs, so the task
    // gets a copy.
    search_workspace_symbols(std::string(query), weak, generation);
}

void on_workspace_symbol_chosen(const WeakSearch& weak, size_t index) {
    auto state = weak.lock();
    if (!state || index >= state->symbols.size()) return;
    // Copied before the window closes, since closing runs handlers that may change the state.
    const lsp::WorkspaceSymbol symbol = state->symbols[index].symbol;
    const lsp::LspPosition start = symbol.range ? symbol.range->start : lsp::LspPosition{};
    if (auto window = state->picker->window.lock()) gtk_window_close(window.get());
    if (state->open)
        state->open(symbol.path,
                    static_cast<int32_t>(std::min<uint64_t>(uint64_t(start.line) + 1, INT32_MAX)),
                    start.character == UINT32_MAX ? start.character : start.character + 1);
}

std::shared_ptr<WorkspaceSymbolSearch> show_workspace_symbols(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    std::optional<std::string> first_query;
    if (view) {
        if (GtkTextBuffer* buffer = editor::text_buffer(view)) {
            GtkTextIter start, end;
            if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
                std::string selected =
                    base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
                // A selection across lines is no symbol name, so it leaves the search empty.
                if (selected.find('\n') == std::string::npos && selected.find('\r') == std::string::npos)
                    first_query = std::move(selected);
            }
        }
    }
    auto state = std::make_shared<WorkspaceSymbolSearch>();
    state->picker =
        new_picker(GTK_WINDOW(window), "Go to Symbol in Project", "Function, type, or other name");
    if (view) state->view = base::WeakRef<TessarinEditorView>(view);
    // The state holds this function, so a weak reference keeps an open search from prolonging the
    // main window's life.
    state->open = [weak = base::WeakRef<MainWindow>(window)](const fs::path& path, int32_t line,
                                                             uint32_t column) {
        if (auto w = weak.lock()) jump_to_location(w.get(), path, line, column);
    };

    // The state owns the picker and the picker its entry, so a handler that owned the state would
    // close a circle and none of them would be freed.
    WeakSearch weak = state;
    GtkSearchEntry* entry = state->picker->entry.get();
    base::connect<void(GtkSearchEntry*)>(entry, "search-changed", [weak](GtkSearchEntry* e) {
        on_workspace_symbol_query_changed(weak, gtk_editable_get_text(GTK_EDITABLE(e)));
    });
    set_picker_choice(state->picker, [weak](size_t index) { on_workspace_symbol_chosen(weak, index); });
    connect_picker_close_request(state->picker, state);
    if (first_query) {
        // The signal is connected by now, so this text is searched just like a typed one.
        // Selecting it lets the first key typed replace it.
        gtk_editable_set_text(GTK_EDITABLE(entry), first_query->c_str());
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    } else {
        gtk_editable_set_text(GTK_EDITABLE(entry), "");
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
        // Setting an empty entry to empty text need not emit a change, so the hint is put there
        // directly.
        gtk_label_set_text(state->picker->status.get(), TYPE_TO_SEARCH);
    }
    if (auto picker_window = state->picker->window.lock()) {
        gtk_window_present(picker_window.get());
        gtk_widget_grab_focus(GTK_WIDGET(entry));
    }
    return state;
}

namespace {

// The name must read the same here and in the bind_action call below.
const ActionEntry WORKSPACE_SYMBOL_ACTIONS[] = {
    plain_action("workspace-symbols"),
};

}  // namespace

void bind_workspace_symbol_actions(MainWindow* window) {
    add_action_entries(window, WORKSPACE_SYMBOL_ACTIONS);
    bind_action(window, "workspace-symbols", [](MainWindow* w) { show_workspace_symbols(w); });
}

}  // namespace tessarin::ui
