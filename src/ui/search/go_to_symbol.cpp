/*
 * Offers the symbols of the current document in a picker and moves the cursor to the chosen one.
 * Opening it marks the rows as pending and asks the language server; with no usable server, a
 * failed request or an empty list, a pattern scan on a worker thread serves instead. Either source
 * fills the same entries and source note in the shared state, redraws for the text now in the
 * entry, and then lifts the pending mark. A choice is mapped from row to entry through the order
 * the last redraw kept. The asynchronous callbacks hold the state weakly, so a late answer does
 * not keep a closed picker's state alive.
 */
#include "ui/search/go_to_symbol.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/lsp/lsp_view.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "editor/view/navigation.h"
#include "text/ranking.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/go_back.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace {

using WeakState = std::weak_ptr<OutlineState>;

GtkWidget* dim_label(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, "dim-label");
    return label;
}

// Builds one row: icon or glyph, bold name, description and line number. An empty query shows the
// outline as a tree, while a search shows a flat list, so indentation and container text depend on
// query_empty.
GtkWidget* outline_row(const lsp::OutlineEntry& entry, bool query_empty) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    // Each level indents by 18 pixels, so depth 2 starts at 6 + 36 = 42. The cap of 64 levels
    // keeps the margin at 1158 or less, however deep the nesting reported.
    gtk_widget_set_margin_start(
        box, query_empty ? 6 + 18 * static_cast<int>(std::min<uint32_t>(entry.depth, 64)) : 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 3);
    gtk_widget_set_margin_bottom(box, 3);

    if (entry.icon) {
        GtkWidget* icon = gtk_image_new_from_icon_name(entry.icon->c_str());
        gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
        gtk_box_append(GTK_BOX(box), icon);
    } else {
        GtkWidget* glyph = gtk_label_new(entry.glyph.c_str());
        // Asking for two characters of width gives narrow and wide glyphs similar space, so the
        // names after them line up better.
        gtk_label_set_width_chars(GTK_LABEL(glyph), 2);
        gtk_box_append(GTK_BOX(box), glyph);
    }

    gtk_box_append(GTK_BOX(box), bold_label(entry.name));

    // The symbol's own detail wins over the general kind label. In a search the indentation no
    // longer shows the parent, so the container is added: detail "int" in container "Parser" reads
    // "int — in Parser".
    std::string description = entry.detail ? *entry.detail : entry.kind_label;
    if (!query_empty && entry.container)
        description = fmt::format("{} \u2014 in {}", description, *entry.container);
    GtkWidget* described = dim_label(description);
    gtk_label_set_xalign(GTK_LABEL(described), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(described), PANGO_ELLIPSIZE_END);
    // The description takes the spare width, which pushes the line number to the end of the row; a
    // text too long for it is cut at its end.
    gtk_widget_set_hexpand(described, TRUE);
    gtk_box_append(GTK_BOX(box), described);

    gtk_box_append(GTK_BOX(box), dim_label(fmt::format("line {}", uint64_t(entry.line) + 1)));
    return box;
}

// The entries found by the built-in patterns, scanned on a task thread over
// a copy of the text, so that a huge document never stalls the window.
void load_pattern_symbols(TessarinEditorView* view, WeakState weak, std::string note) {
    // Both strings are copied out before the job starts, so the worker never touches the view or
    // its buffer.
    std::string language = editor::document(view).language_name;
    std::string text = editor::document_text(view);
    base::run_in_thread<std::vector<lsp::OutlineEntry>>(
        [language = std::move(language), text = std::move(text)]() {
            return lsp::symbol_outline_regexes(language, text);
        },
        [weak = std::move(weak),
         note = std::move(note)](base::Result<std::vector<lsp::OutlineEntry>> entries) {
            auto state = weak.lock();
            if (!state) return;
            // A failed scan counts as an empty one, so the status line is still written and the
            // pending mark still lifted.
            state->entries = entries ? std::move(*entries) : std::vector<lsp::OutlineEntry>{};
            state->source_note = note;
            show_outline_results(*state, gtk_editable_get_text(GTK_EDITABLE(state->picker->entry.get())));
            // Lifted only after the rows are filled, so that an Enter that waited finds the new
            // rows to choose from.
            set_picker_rows_pending(state->picker, false);
        });
}

// The rows of a server's symbols, placed in the view's text.
std::vector<lsp::OutlineEntry> entries_from_symbols(TessarinEditorView* view,
                                                    const std::vector<lsp::OutlineSymbol>& symbols,
                                                    lsp::PositionEncoding encoding) {
    std::vector<lsp::OutlineEntry> entries;
    entries.reserve(symbols.size());
    for (const lsp::OutlineSymbol& symbol : symbols) {
        const lsp::SymbolKindLook look = lsp::symbol_kind_look(symbol.kind);
        lsp::OutlineEntry entry;
        entry.name = symbol.name;
        entry.kind_label = look.label;
        entry.detail = symbol.detail;
        entry.container = symbol.container;
        // A kind without a letter gets a bullet, so a row without an icon still has something in
        // that place.
        entry.glyph = look.letter.empty() ? "\u2022" : std::string(look.letter);
        if (!look.icon.empty()) entry.icon = std::string(look.icon);
        entry.depth = symbol.depth;
        // The server's line stands as a fallback for a position that cannot be placed in the
        // buffer.
        entry.line = symbol.selection_start.line;
        std::optional<GtkTextIter> iter;
        // The lookup takes a signed line, so a larger one skips it instead of turning negative in
        // the cast.
        if (symbol.selection_start.line <= uint32_t(INT32_MAX))
            iter = editor::iter_at_position(view, int32_t(symbol.selection_start.line),
                                            symbol.selection_start.character, encoding);
        if (iter) {
            // The iterator replaces the server's position. Its column is a count of characters,
            // whereas the server's counts units of the negotiated encoding: in UTF-16, a symbol
            // after one emoji is at 2 there and at 1 here.
            entry.line = uint32_t(std::max(gtk_text_iter_get_line(&*iter), 0));
            entry.column = uint32_t(std::max(gtk_text_iter_get_line_offset(&*iter), 0));
        }
        // The range keeps the server's zero-based lines; show_outline_results compares them with
        // the cursor's line to find the symbol around it.
        entry.first_line = symbol.range.start.line;
        entry.last_line = symbol.range.end.line;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Asks the document's server for its outline; when it cannot answer, does
// not answer in time or lists nothing, the patterns serve and the note says
// why.
void load_document_symbols(TessarinEditorView* view, WeakState weak) {
    std::shared_ptr<lsp::LspManager> manager = lsp_manager_of(GTK_WIDGET(view));
    // A missing manager is turned into the same kind of error as a failed feature check, so one
    // branch below handles both and puts the reason into the note.
    auto server =
        manager ? manager->check_lsp_feature(editor::lsp_view(view).get(), lsp::LspFeature::DocumentSymbols)
                : tl::unexpected(std::string("No language server is following this document"));
    if (!server) {
        load_pattern_symbols(view, std::move(weak),
                             fmt::format("found by Tessarin \u2014 {}", server.error()));
        return;
    }
    auto client = (*server)->client;
    auto reply = client->request("textDocument/documentSymbol",
                                 {{"textDocument", lsp::text_document_identifier((*server)->uri)}},
                                 lsp::POPUP_REPLY_LIMIT);
    lsp::await_response(reply, [weak = std::move(weak), weak_view = base::WeakRef<TessarinEditorView>(view),
                                client](lsp::ReplyOutcome outcome) {
        auto v = weak_view.lock();
        // The view is needed to place positions or copy the text, and the state to receive the
        // entries. If either is gone, the reply is dropped and no scan starts.
        if (!v || weak.expired()) return;
        if (!outcome) {
            load_pattern_symbols(v.get(), weak, fmt::format("found by Tessarin \u2014 {}", outcome.error()));
            return;
        }
        const auto symbols = lsp::read_document_symbols(*outcome);
        // An empty list is treated like a failure, but the note names the server that found none.
        if (symbols.empty()) {
            load_pattern_symbols(v.get(), weak,
                                 fmt::format("found by Tessarin ({} found none)", client->name()));
            return;
        }
        auto state = weak.lock();
        state->entries = entries_from_symbols(v.get(), symbols, client->capabilities().position_encoding);
        state->source_note = fmt::format("from {}", client->name());
        show_outline_results(*state, gtk_editable_get_text(GTK_EDITABLE(state->picker->entry.get())));
        // Only this branch lifts the pending mark itself; the fallbacks above leave it set until
        // load_pattern_symbols has filled the rows.
        set_picker_rows_pending(state->picker, false);
    });
}

}  // namespace

// Rebuilds all rows and the status line from the state's entries. It runs on every change of the
// search text and again when the entries arrive, so it must cope with an empty list.
void show_outline_results(OutlineState& state, std::string_view text) {
    // Trimming makes a query of blanks count as empty, and lowering the case makes " Foo " search
    // as "foo".
    const std::string query = base::lower_case(base::trim_space(text));
    std::vector<size_t> order;
    size_t selected = 0;
    if (query.empty()) {
        for (size_t i = 0; i < state.entries.size(); ++i) order.push_back(i);
        for (size_t i = state.entries.size(); i-- > 0;) {
            const lsp::OutlineEntry& entry = state.entries[i];
            if (entry.first_line <= state.cursor_line && state.cursor_line <= entry.last_line) {
                selected = i;
                break;
            }
        }
    } else {
        std::vector<std::pair<int, size_t>> tiered;
        for (size_t i = 0; i < state.entries.size(); ++i)
            if (text::subsequence_match(state.entries[i].name, query))
                tiered.emplace_back(text::outline_match_tier(state.entries[i].name, query), i);
        // Pairs sort by tier, then by index, so lower tiers come first and equal ones keep the
        // outline's order. Tiers 1, 0, 1 for entries 0, 1, 2 give the order 1, 0, 2.
        std::sort(tiered.begin(), tiered.end());
        for (const auto& [tier, index] : tiered) order.push_back(index);
    }

    std::vector<GtkWidget*> rows;
    rows.reserve(order.size());
    for (size_t index : order) rows.push_back(outline_row(state.entries[index], query.empty()));
    fill_picker_rows(state.picker, std::move(rows));
    // With a query, selected is still 0, the best match. The empty check matters because
    // order.size() - 1 would wrap around for no rows.
    if (!order.empty()) select_picker_row(state.picker, std::min(selected, order.size() - 1));

    // The source note ends each form of the status, so it has to read on from the count, as in "3
    // of 40 symbols" followed by "from" and the server's name.
    std::string status;
    if (query.empty())
        status = fmt::format("{} {}", base::counted(order.size(), "symbol", "symbols"), state.source_note);
    else if (!order.empty())
        status = fmt::format("{} of {} {}", order.size(),
                             base::counted(state.entries.size(), "symbol", "symbols"), state.source_note);
    else
        status = fmt::format("No symbols match \u201c{}\u201d {}", query, state.source_note);
    gtk_label_set_text(state.picker->status.get(), status.c_str());
    // Kept in step with the rows just filled: on_outline_chosen gets a row number and needs this
    // order to find the entry.
    state.shown_order = std::move(order);
}

void on_outline_chosen(const WeakState& weak, size_t index) {
    auto state = weak.lock();
    if (!state || index >= state->shown_order.size()) return;
    // The row number leads to an entry index first. Both are checked against their lists, so a
    // choice that no longer fits does nothing and leaves the picker open.
    const size_t entry_index = state->shown_order[index];
    if (entry_index >= state->entries.size()) return;
    const uint32_t line = state->entries[entry_index].line;
    const uint32_t column = state->entries[entry_index].column;
    // The picker closes before the jump, so the jump's focus change comes after the close. The
    // local shared pointer keeps on_activate alive even if closing releases the other owners.
    if (auto window = state->picker->window.lock()) gtk_window_close(window.get());
    if (state->on_activate) state->on_activate(line, column);
}

void go_to_outline_entry(MainWindow* window, TessarinEditorView* view, uint32_t line, uint32_t column) {
    if (!window || !view) return;
    // Converts the zero-based line to a one-based one, so 41 becomes 42. The sum is made in 64
    // bits and capped at INT32_MAX, so it neither wraps nor turns negative.
    const int32_t to_line = static_cast<int32_t>(std::min<uint64_t>(uint64_t(line) + 1, INT32_MAX));
    // The largest column value passes through unchanged, as adding one would wrap it to 0; any
    // other moves up by one, so 4 becomes 5.
    const uint32_t to_column = column == UINT32_MAX ? column : column + 1;
    // A document with a file goes through jump_to_location by its path. One without a path can't
    // be named that way, so its view is moved and focused directly.
    if (const auto& path = editor::document(view).file_path) {
        jump_to_location(window, *path, to_line, to_column);
        return;
    }
    editor::go_to_line_column(view, to_line, to_column);
    if (GtkSourceView* text_view = editor::text_widget(view)) gtk_widget_grab_focus(GTK_WIDGET(text_view));
}

std::shared_ptr<OutlineState> show_go_to_symbol(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view) return nullptr;
    auto state = std::make_shared<OutlineState>();
    state->picker = new_picker(GTK_WINDOW(window), "Go to Symbol", "Name of a function, type, or heading");
    // Read once, when the picker opens: this is the line whose enclosing symbol is preselected
    // while the query is empty.
    if (auto cursor = editor::cursor_iter(view))
        state->cursor_line = static_cast<uint32_t>(std::max(gtk_text_iter_get_line(&*cursor), 0));
    // Weak references keep the picker's state from prolonging the life of the window or the view;
    // if either is gone, the choice has no effect.
    state->on_activate = [weak_window = base::WeakRef<MainWindow>(window),
                          weak_view = base::WeakRef<TessarinEditorView>(view)](uint32_t line,
                                                                               uint32_t column) {
        auto w = weak_window.lock();
        auto v = weak_view.lock();
        if (w && v) go_to_outline_entry(w.get(), v.get(), line, column);
    };

    // The state holds the picker, so handlers on the picker that held the state strongly would
    // form a cycle. They take this weak pointer instead.
    WeakState weak = state;
    base::connect<void(GtkSearchEntry*)>(
        state->picker->entry.get(), "search-changed", [weak](GtkSearchEntry* entry) {
            if (auto s = weak.lock()) show_outline_results(*s, gtk_editable_get_text(GTK_EDITABLE(entry)));
        });
    set_picker_choice(state->picker, [weak](size_t index) { on_outline_chosen(weak, index); });
    connect_picker_close_request(state->picker, state);
    gtk_label_set_text(state->picker->status.get(), "Loading\u2026");
    // Enter before the symbols came chooses among them once they are here.
    set_picker_rows_pending(state->picker, true);
    // Comes after the status text and the pending mark are set, so that even an answer that came
    // at once would not have its own status and lifted mark overwritten.
    load_document_symbols(view, weak);
    if (auto picker_window = state->picker->window.lock()) {
        gtk_window_present(picker_window.get());
        gtk_widget_grab_focus(GTK_WIDGET(state->picker->entry.get()));
    }
    return state;
}

void attach_go_to_symbol_actions(WindowShell& shell) {
    shell.add_action(plain_action("goto-symbol"),
                     [](WindowShell& s, GVariant*) { show_go_to_symbol(s.main_window()); });
    // The menu names the action with the window's "win." prefix, while it is registered without
    // it; the two names must change together.
    add_menu_items(shell.main_window(), "Search.go-to-symbol", {{"Go to Symbol...", "win.goto-symbol"}});
}

}  // namespace tessarin::ui
