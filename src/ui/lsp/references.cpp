/*
 * Asks a document's language server where a name is defined or used, and shows the answers in a
 * bottom panel page or jumps to them. Both commands go through request_locations, which checks the
 * feature, sends the cursor's position, and passes the reply through line resolution to a callback
 * that runs later. Callbacks hold the window and view weakly, since either may close while a
 * request is out. Places count from 0 as the server sends them and turn into numbers from 1 just
 * before a jump or a listed row. The panel lives in a slot on its window; its rows and its
 * references vector must stay in step.
 */
#include "ui/lsp/references.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/signal.h"
#include "base/text.h"
#include "config/folder_search.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "editor/lsp/word_at_cursor.h"
#include "lsp/client.h"
#include "lsp/locations.h"
#include "lsp/manager.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/window/go_back.h"
#include "ui/widgets/search_results.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

// show_references passes this id both to look for the page and to add it; with two different ids
// the page would not be found again on the next search.
constexpr std::string_view REFERENCES_PAGE_ID = "references";

using WeakWindow = base::WeakRef<MainWindow>;

// The slot on the window that owns its panel; it is empty until references_panel fills it.
const base::ObjectSlot<std::shared_ptr<ReferencesPanel>> REFERENCES_PANEL{"tessarin-references-panel"};

// A null widget gives a null manager, so callers need just one check for both cases.
lsp::LspManager* manager_of(GtkWidget* widget) {
    std::shared_ptr<lsp::LspManager> lsp_service = widget ? lsp_manager_of(widget) : nullptr;
    return lsp_service.get();
}

// Replies can outlive the window, so the text is dropped silently once the window is gone.
void status(const WeakWindow& weak, std::string_view text) {
    if (auto w = weak.lock()) show_status_message(w.get(), text);
}

// What a request needs: the document's record and its client, or the
// sentence that says why none can be asked.
tl::expected<std::shared_ptr<lsp::DocumentSync>, std::string> check_feature(TessarinEditorView* view,
                                                                            lsp::LspFeature feature) {
    lsp::LspManager* manager = manager_of(GTK_WIDGET(view));
    if (!manager) return tl::unexpected(std::string("No language server is following this document"));
    return manager->check_lsp_feature(editor::lsp_view(view).get(), feature);
}

// Columns are counted in the encoding agreed with this client, so the position has to be built
// with the same client's capabilities as the request it goes into. Without a cursor the default
// position is sent.
nlohmann::json cursor_params(TessarinEditorView* view, const lsp::DocumentSync& record) {
    const auto encoding = record.client->capabilities().position_encoding;
    lsp::LspPosition position;
    if (auto cursor = editor::cursor_iter(view))
        position = editor::lsp_position_of_iter(view, &*cursor, encoding);
    return lsp::text_document_position_params(record.uri, position);
}

// The locations of a reply with their lines, handed to `done` on the main
// thread.
void resolve(TessarinEditorView* view, std::vector<lsp::LspLocation> locations,
             lsp::PositionEncoding encoding, std::function<void(std::vector<Reference>)> done) {
    lsp::LspManager* manager = manager_of(GTK_WIDGET(view));
    // An empty list is still handed on rather than nothing, so that the callers reach their "not
    // found" message and the user gets an answer.
    if (!manager) {
        done({});
        return;
    }
    lsp::resolve_location_lines(*manager, std::move(locations), encoding, std::move(done));
}

// Asks the view's server for `method` at the cursor and hands the reply's
// locations, with their lines, to `done` with the server's root; a request
// that cannot be made or fails says why in the status bar.
void request_locations(TessarinEditorView* view, const WeakWindow& weak, lsp::LspFeature feature,
                       const char* method, const nlohmann::json& context,
                       std::function<void(std::vector<Reference>, const std::optional<fs::path>&)> done) {
    // A refusal is reported here and `done` is never called, so the callbacks only have to deal
    // with replies that came.
    auto record = check_feature(view, feature);
    if (!record) {
        status(weak, record.error());
        return;
    }
    auto client = (*record)->client;
    const auto encoding = client->capabilities().position_encoding;
    auto params = cursor_params(view, **record);
    // Definition requests pass a null context and send no such key; reference requests pass an
    // object.
    if (!context.is_null()) params["context"] = context;
    auto reply = client->request(method, std::move(params), lsp::SEARCH_REPLY_LIMIT);
    // A strong reference here would keep a closed document's view alive until the server answered.
    base::WeakRef<TessarinEditorView> weak_view(view);
    lsp::await_response(
        reply, [weak, weak_view, encoding, done = std::move(done)](lsp::ReplyOutcome outcome) {
            if (!outcome) {
                status(weak, outcome.error());
                return;
            }
            auto v = weak_view.lock();
            // A view closed in the meantime ends the request without a message: the lines are
            // resolved through the view's manager.
            if (!v) return;
            // The root is read now, while the view is held, and travels with the callback, because
            // resolving the lines may finish after the view has closed. The encoding is the one
            // the request was made with.
            resolve(v.get(), lsp::locations_from_reply(*outcome), encoding,
                    [done, root = server_root_for_view(v.get())](std::vector<Reference> references) {
                        done(std::move(references), root);
                    });
        });
}

// The word is used only in messages; the server works from the cursor's position. One definition
// is jumped to directly. Several are listed as well, and the first in the server's order is still
// opened.
void request_definitions(std::string word, TessarinEditorView* view, WeakWindow weak) {
    request_locations(
        view, weak, lsp::LspFeature::Definition, "textDocument/definition", nullptr,
        [word, weak](std::vector<Reference> references, const std::optional<fs::path>& root) {
            auto w = weak.lock();
            if (!w) return;
            if (references.empty()) {
                show_status_message(w.get(), fmt::format("No definition found for \u201c{}\u201d", word));
                return;
            }
            // Copied, because the vector is moved into show_references before the jump needs this
            // entry.
            const Reference first = references.front();
            // Counted before the list is handed on: arguments are
            // evaluated in no fixed order.
            if (const size_t count = references.size(); count > 1) {
                const std::string title = fmt::format("{} definitions of \u201c{}\u201d", count, word);
                show_references(w.get(), title, std::move(references), root);
            }
            // The sum is made in 64 bits and capped, so a huge line can neither wrap to 0 nor turn
            // negative in the int32_t. A line of 41 becomes 42; UINT32_MAX becomes INT32_MAX.
            jump_to_location(w.get(), first.path,
                             int32_t(std::min<uint64_t>(uint64_t(first.line) + 1, INT32_MAX)),
                             first.column + 1);
        });
}

// Asks for the declaration along with the uses, so a symbol that is used nowhere can still give
// one row.
void request_references(std::string word, TessarinEditorView* view, WeakWindow weak) {
    request_locations(
        view, weak, lsp::LspFeature::References, "textDocument/references", {{"includeDeclaration", true}},
        [word, weak](std::vector<Reference> references, const std::optional<fs::path>& root) {
            auto w = weak.lock();
            if (!w) return;
            // Sorted and cleared of repeats before anything is counted, so the numbers in the
            // summary agree with the rows listed.
            references = sorted_references(std::move(references));
            if (references.empty()) {
                show_status_message(w.get(), fmt::format("No references to \u201c{}\u201d found", word));
                return;
            }
            // The set counts each file once: two references in a.cpp and one in b.cpp give 3
            // references in 2 files.
            std::set<fs::path> files;
            for (const Reference& r : references) files.insert(r.path);
            // Built before the vector is moved away below; the same sentence serves as status
            // message and page title.
            const std::string summary = references_summary(references.size(), word, files.size());
            show_status_message(w.get(), summary);
            show_references(w.get(), summary, std::move(references), root);
        });
}

// Control and a single press of the primary button on a word asks for its
// definition, when the view's server can answer.
void on_ctrl_click(GtkGestureClick* gesture, int presses, double x, double y,
                   const base::WeakRef<TessarinEditorView>& weak) {
    auto view = weak.lock();
    // The second press of a double click arrives with a count of 2 and is left to the text widget.
    if (!view || presses != 1) return;
    const GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    if (!(state & GDK_CONTROL_MASK)) return;
    GtkSourceView* text = editor::text_widget(view.get());
    lsp::LspManager* manager = manager_of(GTK_WIDGET(view.get()));
    if (!text || !manager) return;
    // Checked before the press is claimed, so that where the server offers no definitions
    // Ctrl+click keeps its usual effect.
    auto capabilities = manager->capabilities_for_view(*editor::lsp_view(view.get()));
    if (!capabilities || !lsp::offers(*capabilities, lsp::LspFeature::Definition)) return;
    // Converting a double outside the range of int is undefined in C++, so it is clamped first,
    // and NaN, which a clamp would let through, becomes 0.
    auto clamp = [](double v) {
        return std::isnan(v) ? 0 : int(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
    };
    int bx = 0, by = 0;
    // The press comes in widget coordinates; the lookup below needs buffer coordinates, which take
    // scrolling into account.
    gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(text), GTK_TEXT_WINDOW_WIDGET, clamp(x), clamp(y),
                                          &bx, &by);
    GtkTextIter iter;
    // False when the point is not over text, such as the blank space past a line's end; the press
    // then goes on as an ordinary click.
    if (!gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(text), &iter, bx, by)) return;
    auto* window =
        TESSARIN_MAIN_WINDOW(gtk_widget_get_ancestor(GTK_WIDGET(view.get()), TESSARIN_TYPE_MAIN_WINDOW));
    if (!window) return;
    // Claimed only after every check has passed. From here on the text widget's own click handling
    // no longer gets this press, so it cannot move the cursor or change the selection.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    // go_to_definition asks about the cursor's place, so the cursor must be moved to the clicked
    // word first.
    gtk_text_buffer_place_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), &iter);
    go_to_definition(window);
}

// Runs for a view to add the Ctrl+click gesture to its text widget; a view without one is left
// alone.
void attach_view(WindowShell&, TessarinEditorView* view) {
    GtkSourceView* text = editor::text_widget(view);
    if (!text) return;
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    // In the capture phase the gesture sees the press before the text widget's own gestures do;
    // claiming it would otherwise come too late.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    // The handler lives as long as the text widget, which belongs to the view; a strong reference
    // would make a cycle that keeps the view alive.
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed", [weak](GtkGestureClick* gesture, int presses, double x, double y) {
            on_ctrl_click(gesture, presses, x, y, weak);
        });
    // The widget takes over the reference to the controller, so it is not released here.
    gtk_widget_add_controller(GTK_WIDGET(text), GTK_EVENT_CONTROLLER(click));
}

// The menu items name the actions with the "win." prefix, so renaming an action here means
// changing its item too, or the item is greyed out.
void attach_window(WindowShell& shell) {
    shell.add_action(ActionEntry{"go-to-definition"},
                     [](WindowShell& s, GVariant*) { go_to_definition(s.main_window()); });
    shell.add_action(ActionEntry{"find-references"},
                     [](WindowShell& s, GVariant*) { find_references(s.main_window()); });
    shell.add_action(ActionEntry{"go-back"}, [](WindowShell& s, GVariant*) { go_back(s.main_window()); });
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Go to Definition", "win.go-to-definition");
    g_menu_append(section.get(), "Find References", "win.find-references");
    g_menu_append(section.get(), "Go Back", "win.go-back");
    add_menu_items(shell.main_window(), "Code.references", G_MENU_MODEL(section.get()));
}

}  // namespace

// Later calls return the panel already in the slot. The reference is good for as long as the
// window's slot holds the panel, so it should not be kept across turns of the main loop.
ReferencesPanel& references_panel(MainWindow* window) {
    auto& slot = REFERENCES_PANEL.get(window);
    if (slot) return *slot;
    slot = std::make_shared<ReferencesPanel>();
    ReferencesPanel& panel = *slot;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A new widget starts with a floating reference; sinking it makes the panel an owner, so the
    // page lives even before it is added to the bottom panel.
    panel.page = base::sink_ref(page);
    panel.title = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_xalign(panel.title, 0.0f);
    gtk_widget_set_margin_start(GTK_WIDGET(panel.title), 8);
    gtk_widget_set_margin_top(GTK_WIDGET(panel.title), 4);
    gtk_widget_set_margin_bottom(GTK_WIDGET(panel.title), 4);
    gtk_widget_add_css_class(GTK_WIDGET(panel.title), "dim-label");
    gtk_box_append(GTK_BOX(page), GTK_WIDGET(panel.title));
    SearchResultsView results = new_search_results_view();
    panel.results = results.view;
    panel.store = results.store;
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(results.view));
    gtk_box_append(GTK_BOX(page), scroller);
    // The panel owns the page, which holds this list and its handler; a shared_ptr in the handler
    // would close that circle and the panel would never be freed.
    std::weak_ptr<ReferencesPanel> weak_panel = slot;
    base::connect<void(GtkColumnView*, guint)>(results.view, "activate",
                                               [weak_panel](GtkColumnView*, guint position) {
                                                   if (auto p = weak_panel.lock())
                                                       on_reference_activated(*p, position);
                                               });
    // Weak for the same reason: the window owns the panel through its slot.
    panel.on_open = [weak = WeakWindow(window)](const fs::path& path, int32_t line, uint32_t column) {
        if (auto w = weak.lock()) open_reference_location(w.get(), path, line, column);
    };
    return panel;
}

// Does nothing for a window without a bottom panel. Otherwise the new list replaces the one before
// it entirely, title included.
void show_references(MainWindow* window, std::string_view title, std::vector<Reference> references,
                     const std::optional<fs::path>& root) {
    if (!window || !terminal_panel_of(window)) return;
    ReferencesPanel& panel = references_panel(window);
    gtk_label_set_text(panel.title, std::string(title).c_str());
    std::vector<config::FileMatch> matches;
    matches.reserve(references.size());
    for (const Reference& reference : references) {
        // File names may hold bytes that are not UTF-8, which GTK text cannot show, so they are
        // made valid for display; the match keeps the real path.
        std::string label = base::make_valid_utf8(reference.path.native());
        if (root && text::lies_within(reference.path, *root)) {
            const std::string relative =
                base::make_valid_utf8(reference.path.lexically_relative(*root).native());
            // A file equal to the root gives "." as its relative path, which tells the reader
            // nothing, so the full path stays.
            if (!relative.empty() && relative != ".") label = relative;
        }
        matches.push_back({reference.path, std::move(label), std::string(base::trim_space(reference.text)),
                           uint32_t(std::min<uint64_t>(uint64_t(reference.line) + 1, UINT32_MAX))});
    }
    auto items = search_result_objects(matches);
    std::vector<gpointer> pointers;
    pointers.reserve(items.size());
    // Borrowed pointers: `items` has to live until the splice, in which the store takes its own
    // references.
    for (auto& item : items) pointers.push_back(item.get());
    // One splice removes the old rows and adds the new, so the list sees a single change instead
    // of one per row.
    g_list_store_splice(panel.store, 0, g_list_model_get_n_items(G_LIST_MODEL(panel.store)), pointers.data(),
                        guint(pointers.size()));
    // Moved only now, after the loop has read them, in the same order as the rows, so that a row's
    // position finds its reference.
    panel.references = std::move(references);
    WindowShell& shell = window_shell(window);
    // show_page reports failure while the page has not been added, so it is added then and shown
    // at the second try.
    if (!shell.show_page(REFERENCES_PAGE_ID)) {
        shell.add_page(REFERENCES_PAGE_ID, "References", panel.page.get());
        shell.show_page(REFERENCES_PAGE_ID);
    }
}

// A position past the end, or a panel without a callback, is ignored.
void on_reference_activated(ReferencesPanel& panel, guint position) {
    if (position >= panel.references.size() || !panel.on_open) return;
    // A copy, so the path stays valid even if opening it leads to a new list in the panel.
    const Reference reference = panel.references[position];
    panel.on_open(reference.path, int32_t(std::min<uint64_t>(uint64_t(reference.line) + 1, INT32_MAX)),
                  reference.column + 1);
}

void open_reference_location(MainWindow* window, const fs::path& path, int32_t line, uint32_t column) {
    if (window) jump_to_location(window, path, line, column);
}

// Each link may be missing (view, manager, record, client), and each gives no root;
// show_references then lists full paths.
std::optional<fs::path> server_root_for_view(TessarinEditorView* view) {
    lsp::LspManager* manager = view ? manager_of(GTK_WIDGET(view)) : nullptr;
    auto served = view ? editor::lsp_view(view) : nullptr;
    if (!manager || !served) return std::nullopt;
    auto record = manager->synced_document(*served);
    if (!record || !record->client) return std::nullopt;
    return record->client->root();
}

std::string references_summary(size_t references, std::string_view word, size_t files) {
    return fmt::format("{} reference{} to \u201c{}\u201d in {} file{}", references,
                       references == 1 ? "" : "s", word, files, files == 1 ? "" : "s");
}

// Sorting brings equal places together, which std::unique needs, as it drops only neighbours:
// a.cpp 4:2, b.cpp 1:0, a.cpp 4:2 becomes a, a, b and then a, b. The text is not part of the key,
// so entries at one place with different text keep the server's order and both stay.
std::vector<Reference> sorted_references(std::vector<Reference> references) {
    auto key = [](const Reference& r) { return std::tie(r.path, r.line, r.column); };
    std::stable_sort(references.begin(), references.end(),
                     [&](const Reference& a, const Reference& b) { return key(a) < key(b); });
    references.erase(std::unique(references.begin(), references.end()), references.end());
    return references;
}

// No word under the cursor does not stop the request; the server may still know something at that
// place, and only the message lacks a name.
void go_to_definition(MainWindow* window) {
    TessarinEditorView* view = window ? current_view(window) : nullptr;
    if (!view) return;
    request_definitions(editor::word_at_cursor(view).value_or(""), view, WeakWindow(window));
}

void find_references(MainWindow* window) {
    TessarinEditorView* view = window ? current_view(window) : nullptr;
    if (!view) return;
    const std::string word = editor::word_at_cursor(view).value_or("");
    // Shown before the request is made, because a refusal can come at once and its message must be
    // the one left standing.
    show_status_message(window, fmt::format("Finding references to \u201c{}\u201d\u2026", word));
    request_references(word, view, WeakWindow(window));
}

Feature references_feature() {
    return Feature{"references", attach_window, attach_view, nullptr};
}

}  // namespace tessarin::ui
