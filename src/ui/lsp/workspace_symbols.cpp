/*
 * Runs the project-wide symbol picker, from a typed query to an opened file. Each change of the
 * entry raises the generation in the shared WorkspaceSymbolSearch and queues a main-loop task that
 * sends the query to the servers fitting the window. Replies gather in one QueryAnswers per query,
 * are merged and ranked, and refill the rows and the state's symbols together, so that a chosen
 * row number can be looked up there. Everything asynchronous holds the state weakly and compares
 * generations before it touches the picker, so a closed picker or an outdated query ends quietly.
 * A path that ends the current query must also end the pending state of the rows, since Enter
 * waits on it.
 */
#include "ui/lsp/workspace_symbols.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/excerpt.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/project.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "lsp/client.h"
#include "lsp/location_lines.h"
#include "lsp/manager.h"
#include "editor/view/view_access.h"
#include "text/paths.h"
#include "text/ranking.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/go_back.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/main_window.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_project.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakSearch = std::weak_ptr<WorkspaceSymbolSearch>;

// Stands in the status line while the query is empty, both when the picker opens without a first
// query and when the entry is cleared.
constexpr const char* TYPE_TO_SEARCH = "Type to search the project";

// What to say when the document's own server runs but has no search of
// its project: the other servers' silence says nothing of its files.
std::optional<std::string> cannot_search(const lsp::LspClient& client) {
    // Only a running server is judged by its capabilities; one still starting gives none here, so
    // no_server_message can go on to say that it is starting.
    if (client.state() != lsp::ClientState::Running || client.capabilities().workspace_symbols)
        return std::nullopt;
    return fmt::format("{} cannot search the project", client.name());
}

// Why no server can be asked: servers off, the view's own server unable
// or starting, the view's own reason, or none running at all.
std::string no_server_message(lsp::LspManager* manager, TessarinEditorView* view) {
    // The first reason that fits wins, from the most general to the view's own; a null manager or
    // a null view falls through to the last text.
    if (manager && !manager->enabled()) return "Language servers are turned off in Preferences";
    if (manager && view) {
        auto served = editor::lsp_view(view);
        if (auto client = manager->client_for_view(*served)) {
            if (auto cannot = cannot_search(*client)) return *cannot;
            if (client->state() == lsp::ClientState::Starting)
                return fmt::format("{} is still starting; try again in a moment", client->name());
        }
        if (served->status_message) return *served->status_message;
    }
    return "No language server is running: open one of the project's source files first";
}

// The file column: the path inside the server's root when it lies there,
// and the 1-based line of the range's start when there is one.
std::string place_text(const FoundSymbol& found) {
    const fs::path& path = found.symbol.path;
    std::string shown = base::make_valid_utf8(path.native());
    if (found.root && text::lies_within(path, *found.root)) {
        const std::string relative = base::make_valid_utf8(path.lexically_relative(*found.root).native());
        if (!relative.empty() && relative != ".") shown = relative;
    }
    // The line is widened to 64 bits before 1 is added, so the highest 32-bit line number does not
    // wrap round to 0.
    if (found.symbol.range) return fmt::format("{}:{}", shown, uint64_t(found.symbol.range->start.line) + 1);
    return shown;
}

// Builds one row from left to right: the kind's letter or icon, the name, the kind with its
// container, and the place. The caller passes the new widget on to the picker.
GtkWidget* symbol_row(const FoundSymbol& found) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);

    const lsp::SymbolKindLook look = lsp::symbol_kind_look(found.symbol.kind);
    if (!look.letter.empty()) {
        GtkWidget* letter = gtk_label_new(std::string(look.letter).c_str());
        gtk_label_set_width_chars(GTK_LABEL(letter), 2);
        gtk_box_append(GTK_BOX(box), letter);
    } else {
        // A kind with neither letter nor icon still gets an empty image of the same 16 pixels, so
        // its name does not slide to the left of the others.
        GtkWidget* icon = look.icon.empty() ? gtk_image_new()
                                            : gtk_image_new_from_icon_name(std::string(look.icon).c_str());
        gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
        gtk_box_append(GTK_BOX(box), icon);
    }

    gtk_box_append(GTK_BOX(box), bold_label(found.symbol.name));

    const std::string kind = found.symbol.container_name
                                 ? fmt::format("{} in {}", look.label, *found.symbol.container_name)
                                 : std::string(look.label);
    GtkWidget* kind_label = gtk_label_new(kind.c_str());
    gtk_widget_add_css_class(kind_label, "dim-label");
    gtk_label_set_xalign(GTK_LABEL(kind_label), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(kind_label), PANGO_ELLIPSIZE_END);
    // The kind label takes the spare width, which pushes the place to the right edge of the row.
    gtk_widget_set_hexpand(kind_label, TRUE);
    gtk_box_append(GTK_BOX(box), kind_label);

    GtkWidget* place = gtk_label_new(place_text(found).c_str());
    gtk_widget_add_css_class(place, "dim-label");
    // Cut at its start, a long path keeps the file name and the line number in sight; the tooltip
    // has the full path.
    gtk_label_set_ellipsize(GTK_LABEL(place), PANGO_ELLIPSIZE_START);
    gtk_label_set_max_width_chars(GTK_LABEL(place), 40);
    gtk_widget_set_tooltip_text(place, base::make_valid_utf8(found.symbol.path.native()).c_str());
    gtk_box_append(GTK_BOX(box), place);
    return box;
}

// Shows a message instead of rows.
void show_message(WorkspaceSymbolSearch& state, const std::string& message) {
    // Emptying the rows through workspace_symbol_row empties the state's symbols too, so no row
    // number can lead to a symbol of an earlier answer.
    workspace_symbol_row(state, {});
    gtk_label_set_text(state.picker->status.get(), base::bounded_message(message).c_str());
}

// The folder the window works in: its project's, else the one its sidebar
// shows; none when it has neither.
std::optional<fs::path> window_folder(MainWindow* window) {
    if (const auto& project = window_project(window)) return config::project_folder(*project);
    if (TessarinSidebar* sidebar = sidebar_of(window)) return root_folder(sidebar);
    return std::nullopt;
}

// Whether a server's workspace is the window's: its root and the window's
// folder lie one within the other. A window without a folder has the
// workspaces of the documents it shows. The servers of other projects,
// started by other windows, would list symbols the user cannot mean here.
bool serves_window(lsp::LspManager& manager, const lsp::LspClient& client, MainWindow* window) {
    // Both directions count: a server rooted at /work/app serves a window on /work/app/src, and
    // one rooted at /work/app/src serves a window on /work/app. Siblings such as /work/app and
    // /work/lib do not match.
    if (auto folder = window_folder(window))
        return text::lies_within(client.root(), *folder) || text::lies_within(*folder, client.root());
    // Without a folder there is no path to compare, so the server must be the very client of one
    // of the window's open views.
    TabView* tabs = tab_view_of(window);
    if (!tabs) return false;
    for (const auto& view : views(tabs)) {
        auto served = editor::lsp_view(view.get());
        if (auto own = served ? manager.client_for_view(*served) : nullptr; own.get() == &client) return true;
    }
    return false;
}

// The servers to ask, in order: the view's own first when it runs, then
// the other running ones in the manager's order; only those that search
// their workspace and whose workspace is the window's.
std::vector<std::shared_ptr<lsp::LspClient>> symbol_servers(lsp::LspManager& manager,
                                                            TessarinEditorView* view, MainWindow* window) {
    std::vector<std::shared_ptr<lsp::LspClient>> servers;
    for (const auto& client : manager.clients())
        if (client->state() == lsp::ClientState::Running) servers.push_back(client);
    if (view) {
        if (auto own = manager.client_for_view(*editor::lsp_view(view))) {
            // Taken out before it is put in front, so the view's own server is not asked twice and
            // its symbols do not appear twice.
            std::erase(servers, own);
            if (own->state() == lsp::ClientState::Running) servers.insert(servers.begin(), own);
        }
    }
    std::erase_if(servers, [&](const auto& client) {
        // Without a main window no workspace can be matched, so every server is dropped and the
        // caller reports that none can be asked. The null test has to come before serves_window,
        // which uses the window.
        return !client->capabilities().workspace_symbols || !window ||
               !serves_window(manager, *client, window);
    });
    return servers;
}

// The answers of one query as they come: each server's symbols (none until
// it answered) and errors, in server order.
struct QueryAnswers {
    std::string query;
    // Compared with the state's generation when a reply comes, to tell whether this is still the
    // query the user wants.
    uint64_t generation = 0;
    // Entry i here, in symbols and in errors belongs to the same server. The shared pointers keep
    // the clients alive as long as a reply callback holds these answers.
    std::vector<std::shared_ptr<lsp::LspClient>> servers;
    std::vector<std::vector<FoundSymbol>> symbols;
    std::vector<std::optional<std::string>> errors;
    // Servers that have not replied yet, whether with symbols or with an error.
    size_t pending = 0;
    // The document's own server cannot search (cannot_search).
    std::optional<std::string> own_cannot_search;
};

// Shows what has come so far, merged in server order and ranked again, so
// the last answer leaves the same list as waiting for all of them would.
void show_answers(WorkspaceSymbolSearch& state, const QueryAnswers& answers) {
    std::vector<FoundSymbol> merged;
    // Copied rather than moved, because the next answer merges the same lists again.
    for (const auto& list : answers.symbols) merged.insert(merged.end(), list.begin(), list.end());
    if (merged.empty()) {
        // An empty answer proves nothing while others are outstanding, so the picker is left as it
        // is until the last one.
        if (answers.pending > 0) return;
        std::string errors;
        // Errors are shown only when all servers have replied and none found a symbol; with even
        // one symbol the list is shown and the errors are not. They outrank the note that the
        // document's own server cannot search.
        for (const auto& error : answers.errors) {
            if (!error) continue;
            if (!errors.empty()) errors += "; ";
            errors += *error;
        }
        if (!errors.empty()) {
            show_message(state, errors);
            return;
        }
        if (answers.own_cannot_search) {
            show_message(state, *answers.own_cannot_search);
            return;
        }
    }
    auto ranked = rank_workspace_symbols(std::move(merged), answers.query);
    // The count is read before the ranked list is moved away in the next statement.
    const std::string status = workspace_symbol_status(answers.query, ranked.size());
    workspace_symbol_row(state, std::move(ranked));
    gtk_label_set_text(state.picker->status.get(), status.c_str());
}

// One query's search, as a main-loop task: asks the servers that can search
// their workspace at once and shows each answer as it arrives, only while
// the query is the latest.
void search_workspace_symbols(std::string query, WeakSearch weak, uint64_t generation) {
    // The work waits for a later turn of the main loop; if the query has changed again by then,
    // the generation check returns before any server is asked.
    base::queue_on_main([query = std::move(query), weak, generation] {
        auto state = weak.lock();
        if (!state || state->generation != generation) return;
        auto window = state->picker->window.lock();
        // The picker is transient for the window it was opened from, and that parent leads to the
        // manager and to the window whose servers may be asked.
        GtkWidget* parent = window ? GTK_WIDGET(gtk_window_get_transient_for(window.get())) : nullptr;
        std::shared_ptr<lsp::LspManager> lsp_service = parent ? lsp_manager_of(parent) : nullptr;
        lsp::LspManager* manager = lsp_service.get();
        auto view = state->view.lock();
        auto* main_window =
            parent && TESSARIN_IS_MAIN_WINDOW(parent) ? TESSARIN_MAIN_WINDOW(parent) : nullptr;
        auto servers = manager && manager->enabled() ? symbol_servers(*manager, view.get(), main_window)
                                                     : std::vector<std::shared_ptr<lsp::LspClient>>{};
        if (servers.empty()) {
            show_message(*state, no_server_message(manager, view.get()));
            // No reply will come to end the waiting, so it ends here; otherwise a pressed Enter
            // would go on waiting for rows.
            set_picker_rows_pending(state->picker, false);
            return;
        }
        auto answers = std::make_shared<QueryAnswers>();
        answers->query = query;
        answers->generation = generation;
        answers->servers = servers;
        // Sized before any request, so each reply writes to its own slot and the order of arrival
        // does not change the order of the merge.
        answers->symbols.resize(servers.size());
        answers->errors.resize(servers.size());
        // Set to the full count before the first request, so an early reply cannot bring it to
        // zero while other servers are still to be asked.
        answers->pending = servers.size();
        if (auto own = view ? manager->client_for_view(*editor::lsp_view(view.get())) : nullptr)
            answers->own_cannot_search = cannot_search(*own);
        for (size_t i = 0; i < servers.size(); ++i) {
            auto reply = servers[i]->request("workspace/symbol", {{"query", query}}, lsp::POPUP_REPLY_LIMIT);
            lsp::await_response(reply, [weak, answers, i](lsp::ReplyOutcome outcome) {
                const auto& server = answers->servers[i];
                if (outcome) {
                    for (auto& symbol : lsp::workspace_symbols_from_reply(*outcome))
                        answers->symbols[i].push_back({std::move(symbol), server->root(), server});
                } else {
                    // The client's own texts ("{} did not answer", "{} stopped")
                    // name the server already.
                    const std::string& error = outcome.error();
                    // For a server named "abc", "abc stopped" is kept and "timed out" becomes
                    // "abc: timed out". The space in the compared prefix keeps a text starting
                    // with "abcdef" from passing as already named.
                    answers->errors[i] = error.starts_with(server->name() + " ")
                                             ? error
                                             : fmt::format("{}: {}", server->name(), error);
                }
                // Counted down for failures as well, or one failing server would leave the rows
                // pending for good.
                --answers->pending;
                auto state = weak.lock();
                if (!state || state->generation != answers->generation) return;
                show_answers(*state, *answers);
                // The last answer makes the rows whole: a choice that waited
                // for them takes the best of every server's.
                if (answers->pending == 0) set_picker_rows_pending(state->picker, false);
            });
        }
    });
}

}  // namespace

// Sorts pairs of tier and original index instead of the symbols themselves, then moves out only
// the ones that are kept. Tiers 2, 0, 2, 1 give the order 1, 3, 0, 2: the lower tier first, and
// equal tiers as they arrived.
std::vector<FoundSymbol> rank_workspace_symbols(std::vector<FoundSymbol> symbols, std::string_view query) {
    const std::string lowered = base::lower_case(query);
    std::vector<std::pair<int, size_t>> tiers;
    tiers.reserve(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i)
        tiers.emplace_back(text::workspace_symbol_tier(symbols[i].symbol.name, lowered), i);
    // The comparison looks at the tier alone, so only a stable sort keeps the server order within
    // a tier.
    std::stable_sort(tiers.begin(), tiers.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FoundSymbol> out;
    out.reserve(std::min(tiers.size(), WORKSPACE_SYMBOL_ROWS));
    for (size_t i = 0; i < tiers.size() && out.size() < WORKSPACE_SYMBOL_ROWS; ++i)
        out.push_back(std::move(symbols[tiers[i].second]));
    return out;
}

// The count comes after the cut, so a full list is announced as the first 300 with the advice to
// type more, while 299 rows get a plain count.
std::string workspace_symbol_status(std::string_view query, size_t shown) {
    if (shown == 0) return fmt::format("No symbols match \u201c{}\u201d", query);
    if (shown >= WORKSPACE_SYMBOL_ROWS)
        return fmt::format("The first {} symbols: type more to narrow them",
                           base::format_count(WORKSPACE_SYMBOL_ROWS));
    return base::counted(shown, "symbol", "symbols");
}

// The widgets are built while the symbols are still here, and only then is the list moved into the
// state. Rows and symbols must change together, because a choice arrives as a bare row number.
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
    // Raised before the empty check, so clearing the entry also makes the replies still under way
    // outdated.
    const uint64_t generation = ++state->generation;
    const std::string_view query = base::trim_space(text);
    if (query.empty()) {
        show_message(*state, TYPE_TO_SEARCH);
        set_picker_rows_pending(state->picker, false);
        return;
    }
    gtk_label_set_text(state->picker->status.get(), "Searching\u2026");
    set_picker_rows_pending(state->picker, true);
    // The trimmed query is only a view into the caller's text, so the queued task gets a copy of
    // its own.
    search_workspace_symbols(std::string(query), weak, generation);
}

namespace {

// Opens the symbol's place, its column counted in characters of its line.
void open_symbol(const WeakSearch& weak, const lsp::WorkspaceSymbol& symbol, lsp::PositionEncoding encoding,
                 lsp::LspManager* manager) {
    auto state = weak.lock();
    if (!state) return;
    const lsp::LspRange range = symbol.range.value_or(lsp::LspRange{});
    auto open = [weak](std::vector<lsp::Reference> places) {
        auto s = weak.lock();
        if (!s || places.empty()) return;
        const lsp::Reference place = places.front();
        // Closing the window can release the state's owner; the strong reference taken above keeps
        // the open function valid for the call that follows.
        if (auto window = s->picker->window.lock()) gtk_window_close(window.get());
        if (s->open)
            s->open(place.path, static_cast<int32_t>(std::min<uint64_t>(uint64_t(place.line) + 1, INT32_MAX)),
                    place.column == UINT32_MAX ? place.column : place.column + 1);
    };
    std::vector<lsp::LspLocation> locations = {{symbol.path, range}};
    if (manager) {
        lsp::resolve_location_lines(*manager, std::move(locations), encoding, open);
    } else {
        // Without a manager the column is not converted from the server's encoding, so the symbol
        // opens at the first column of its line.
        open({{symbol.path, "", range.start.line, 0}});
    }
}

}  // namespace

void on_workspace_symbol_chosen(const WeakSearch& weak, size_t index) {
    auto state = weak.lock();
    if (!state || index >= state->symbols.size()) return;
    // Copied, because a new answer may replace the state's symbols while a resolve is under way.
    const lsp::WorkspaceSymbol symbol = state->symbols[index].symbol;
    auto client = state->symbols[index].client.lock();
    auto window = state->picker->window.lock();
    GtkWidget* parent = window ? GTK_WIDGET(gtk_window_get_transient_for(window.get())) : nullptr;
    std::shared_ptr<lsp::LspManager> lsp_service = parent ? lsp_manager_of(parent) : nullptr;
    lsp::LspManager* manager = lsp_service.get();
    // UTF-16 is the protocol's default position encoding, used here when the server is already
    // gone.
    const auto encoding = client ? client->capabilities().position_encoding : lsp::PositionEncoding::Utf16;
    // A known range needs no further request; without a server, or with one that cannot resolve,
    // the symbol opens with what is known of it.
    if (symbol.range || !client || !client->capabilities().workspace_symbol_resolve) {
        open_symbol(weak, symbol, encoding, manager);
        return;
    }
    auto reply = client->request("workspaceSymbol/resolve", symbol.raw, lsp::POPUP_REPLY_LIMIT);
    // The callback holds the manager strongly, so it is still there for open_symbol however late
    // the reply comes, but the picker's state only weakly.
    lsp::await_response(
        reply, [weak, symbol, encoding, manager_ref = lsp_service](lsp::ReplyOutcome outcome) {
            auto s = weak.lock();
            if (!s) return;
            if (!outcome) {
                gtk_label_set_text(s->picker->status.get(), base::bounded_message(outcome.error()).c_str());
                return;
            }
            // The reply is a single symbol, wrapped in an array for the parser that reads lists.
            // If nothing can be read from it, the symbol as first sent is opened instead.
            auto resolved = lsp::workspace_symbols_from_reply(nlohmann::json::array({*outcome}));
            open_symbol(weak, resolved.empty() ? symbol : resolved.front(), encoding, manager_ref.get());
        });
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
                // A selection running over a line break is no symbol name, so the picker then
                // opens with an empty entry.
                if (selected.find('\n') == std::string::npos && selected.find('\r') == std::string::npos)
                    first_query = std::move(selected);
            }
        }
    }
    auto state = std::make_shared<WorkspaceSymbolSearch>();
    state->picker =
        new_picker(GTK_WINDOW(window), "Go to Symbol in Project", "Function, type, or other name");
    if (view) state->view = base::WeakRef<TessarinEditorView>(view);
    state->open = [weak = base::WeakRef<MainWindow>(window)](const fs::path& path, int32_t line,
                                                             uint32_t column) {
        if (auto w = weak.lock()) jump_to_location(w.get(), path, line, column);
    };

    WeakSearch weak = state;
    GtkSearchEntry* entry = state->picker->entry.get();
    base::connect<void(GtkSearchEntry*)>(entry, "search-changed", [weak](GtkSearchEntry* e) {
        on_workspace_symbol_query_changed(weak, gtk_editable_get_text(GTK_EDITABLE(e)));
    });
    set_picker_choice(state->picker, [weak](size_t index) { on_workspace_symbol_chosen(weak, index); });
    connect_picker_close_request(state->picker, state);
    if (first_query) {
        // The handlers are connected above, so putting the selection in the entry starts its
        // search just as typing would. It is then selected whole, and the first key typed replaces
        // it.
        gtk_editable_set_text(GTK_EDITABLE(entry), first_query->c_str());
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    } else {
        gtk_editable_set_text(GTK_EDITABLE(entry), "");
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
        // The hint is put in directly, without counting on the entry to report a change when empty
        // text is set.
        gtk_label_set_text(state->picker->status.get(), TYPE_TO_SEARCH);
    }
    if (auto picker_window = state->picker->window.lock()) {
        gtk_window_present(picker_window.get());
        gtk_widget_grab_focus(GTK_WIDGET(entry));
    }
    return state;
}

void attach_workspace_symbol_actions(WindowShell& shell) {
    // The name must match the menu item's "win.workspace-symbols", where "win." is the prefix of
    // the window's own actions.
    shell.add_action(plain_action("workspace-symbols"),
                     [](WindowShell& s, GVariant*) { show_workspace_symbols(s.main_window()); });
    add_menu_items(shell.main_window(), "Code.workspace-symbols",
                   {{"Go to Symbol in Project...", "win.workspace-symbols"}});
}

}  // namespace tessarin::ui
