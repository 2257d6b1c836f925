#include "ui/lsp/problems.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <utility>

#include "base/excerpt.h"
#include "base/css.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/text.h"
#include "editor/lsp/diagnostics.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "editor/view/navigation.h"
#include "lsp/diagnostics.h"
#include "text/paths.h"
#include "ui/window/actions.h"
#include "ui/build/build_panel.h"
#include "ui/window/go_back.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

using WeakWindow = base::WeakRef<MainWindow>;

// Where rows come from: an open view the manager follows, or the
// diagnostics it keeps for a file that is not open (no view).
struct RowSource {
    bool open = false;
    base::WeakRef<TessarinEditorView> view;
    fs::path path;
    // While a view's publication is still being marked, the list as
    // published gives its rows, so that none is missing meanwhile.
    bool published = false;
    lsp::PositionEncoding encoding = lsp::PositionEncoding::Utf16;
};

// A long list rebuilt a slice of the main loop at a time: each source's
// rows are read and sorted in turn, then the sources are put in path order
// and the page takes them all at once, so that it never shows part of a
// list. Each slice looks its source up again, as the manager may have
// replaced it meanwhile; the next rebuild (the refresh that follows the
// manager's notification) starts anew.
struct PendingRebuild {
    std::vector<RowSource> sources;
    std::vector<std::vector<ProblemRow>> groups;
    // Where the next slice goes on: the source read (while joining, the
    // group taken in `order`) and the diagnostic (row) in it.
    size_t current = 0;
    size_t next = 0;
    // Once every source is read: the groups in list order (those of one
    // path merged into the first), and the list as far as it is joined.
    // Its room is taken at once but filled over slices, as touching that
    // much new memory is itself slow.
    std::optional<std::vector<size_t>> order;
    std::vector<ProblemRow> joined;
    base::Timeout slicer;
};

struct ProblemsState {
    std::shared_ptr<ProblemsPanel> panel;
    base::Timeout refresh;
    uint64_t refreshes = 0;
    std::unique_ptr<PendingRebuild> pending;
    // Gives the list its first rows a few at a time (show_rows).
    base::Timeout reveal;
    int64_t slice_budget_us = PROBLEMS_SLICE_BUDGET_US;
    std::vector<base::Connection> connections;
};

const base::ObjectSlot<ProblemsState> PROBLEMS{"tessarin-problems"};

const char* const PROBLEMS_CSS =
    ".problems image.error { color: #e01b24; } .problems image.warning { color: #e5a50a; }";

// Paths order component by component, as the sort and the walk both need.
// Most rows compared share their file, and equal texts are equal paths
// without walking their components.
int compare_paths(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return 0;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The order of rows of one file.
bool place_before(const ProblemRow& a, const ProblemRow& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.severity < b.severity;
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

std::string shown_path(const fs::path& path, const fs::path& folder) {
    if (!folder.empty() && text::lies_within(path, folder) && !text::same_components(path, folder))
        return base::make_valid_utf8(path.lexically_relative(folder).string());
    return base::make_valid_utf8(path.string());
}

}  // namespace

}  // namespace tessarin::ui

// The list's model: as many items as the panel has rows, each made when the
// list view asks for it. The rows stay in the panel, so that a list of tens
// of thousands costs no object per row, and a new list one change.
struct _TessarinProblemsModel {
    GObject parent_instance;
    guint count;
};

static void tessarin_problems_model_list_init(GListModelInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinProblemsModel, tessarin_problems_model, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, tessarin_problems_model_list_init))

static void tessarin_problems_model_class_init(TessarinProblemsModelClass*) {}
static void tessarin_problems_model_init(TessarinProblemsModel* self) {
    self->count = 0;
}

static GType problems_model_item_type(GListModel*) {
    return G_TYPE_OBJECT;
}
static guint problems_model_n_items(GListModel* model) {
    return TESSARIN_PROBLEMS_MODEL(model)->count;
}
static gpointer problems_model_item(GListModel* model, guint position) {
    if (position >= TESSARIN_PROBLEMS_MODEL(model)->count) return nullptr;
    return g_object_new(G_TYPE_OBJECT, nullptr);
}

static void tessarin_problems_model_list_init(GListModelInterface* iface) {
    iface->get_item_type = problems_model_item_type;
    iface->get_n_items = problems_model_n_items;
    iface->get_item = problems_model_item;
}

namespace tessarin::ui {

namespace {

// How many row widgets a list view makes at most (GTK 4.8's own bound).
constexpr size_t LIST_VIEW_ROWS = 200;

// Only the difference in length is told to the list view: told that every
// item changed, it would make all of its row widgets again (up to 200 of
// them, tens of milliseconds) and first ask for each new item in turn,
// looking for ones it keeps. The rows it keeps are bound to their new
// problem by the panel (show_rows).
void set_row_count(TessarinProblemsModel* model, size_t count) {
    const guint old = model->count;
    model->count = guint(std::min<size_t>(count, G_MAXUINT));
    if (model->count > old) g_list_model_items_changed(G_LIST_MODEL(model), old, 0, model->count - old);
    if (model->count < old)
        g_list_model_items_changed(G_LIST_MODEL(model), model->count, old - model->count, 0);
}

void setup_row(GtkSignalListItemFactory*, GtkListItem* item) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 8);
    gtk_widget_set_margin_end(box, 8);
    gtk_widget_set_margin_top(box, 2);
    gtk_widget_set_margin_bottom(box, 2);
    gtk_box_append(GTK_BOX(box), gtk_image_new());
    GtkWidget* location = gtk_label_new(nullptr);
    gtk_widget_add_css_class(location, "dim-label");
    gtk_box_append(GTK_BOX(box), location);
    GtkWidget* message = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(message), 0.0f);
    gtk_widget_set_hexpand(message, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(message), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(box), message);
    gtk_list_item_set_child(item, box);
}

void bind_row(ProblemsPanel& panel, GtkListItem* item) {
    const guint position = gtk_list_item_get_position(item);
    GtkWidget* box = gtk_list_item_get_child(item);
    if (!box || position >= panel.rows.size()) return;
    const ProblemRow& row = panel.rows[position];
    GtkWidget* image = gtk_widget_get_first_child(box);
    GtkWidget* location = gtk_widget_get_next_sibling(image);
    GtkWidget* message = gtk_widget_get_next_sibling(location);
    gtk_widget_remove_css_class(image, "error");
    gtk_widget_remove_css_class(image, "warning");
    const char* icon = "dialog-information-symbolic";
    if (row.severity == lsp::DiagnosticSeverity::Error) {
        icon = "dialog-error-symbolic";
        gtk_widget_add_css_class(image, "error");
    } else if (row.severity == lsp::DiagnosticSeverity::Warning) {
        icon = "dialog-warning-symbolic";
        gtk_widget_add_css_class(image, "warning");
    }
    gtk_image_set_from_icon_name(GTK_IMAGE(image), icon);
    const std::string place = fmt::format("{}:{}:{}", shown_path(row.path, panel.folder),
                                          uint64_t(row.line) + 1, uint64_t(row.column) + 1);
    gtk_label_set_text(GTK_LABEL(location), place.c_str());
    // A server's words, of any length.
    const std::string text = base::bounded_message(row.text);
    gtk_label_set_text(GTK_LABEL(message), first_line(text).c_str());
    gtk_widget_set_tooltip_text(message, text.c_str());
}

std::shared_ptr<ProblemsPanel> build_panel_widgets(MainWindow* window) {
    auto panel = std::make_shared<ProblemsPanel>();
    // The widgets may outlive the window's state by a little while the
    // bottom panel lets go of its pages.
    std::weak_ptr<ProblemsPanel> weak_panel = panel;
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(page, "problems");
    panel->page = base::take_ref(page);
    GtkWidget* summary = gtk_label_new("No problems");
    gtk_label_set_xalign(GTK_LABEL(summary), 0.0f);
    gtk_widget_set_margin_start(summary, 8);
    gtk_widget_set_margin_top(summary, 4);
    gtk_widget_set_margin_bottom(summary, 4);
    gtk_widget_add_css_class(summary, "dim-label");
    gtk_box_append(GTK_BOX(page), summary);
    panel->summary = GTK_LABEL(summary);

    panel->model =
        base::adopt_ref(TESSARIN_PROBLEMS_MODEL(g_object_new(tessarin_problems_model_get_type(), nullptr)));
    panel->selection =
        base::adopt_ref(gtk_single_selection_new(G_LIST_MODEL(g_object_ref(panel->model.get()))));
    gtk_single_selection_set_autoselect(panel->selection.get(), FALSE);
    gtk_single_selection_set_can_unselect(panel->selection.get(), TRUE);
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", G_CALLBACK(setup_row), nullptr);
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "bind", [weak_panel](GtkSignalListItemFactory*, GtkListItem* item) {
            auto p = weak_panel.lock();
            if (!p) return;
            if (std::find(p->bound.begin(), p->bound.end(), item) == p->bound.end()) p->bound.push_back(item);
            bind_row(*p, item);
        });
    base::connect<void(GtkSignalListItemFactory*, GtkListItem*)>(
        factory, "unbind", [weak_panel](GtkSignalListItemFactory*, GtkListItem* item) {
            if (auto p = weak_panel.lock()) std::erase(p->bound, item);
        });
    GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(g_object_ref(panel->selection.get())), factory);
    gtk_list_view_set_single_click_activate(GTK_LIST_VIEW(list), FALSE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(list), GTK_ACCESSIBLE_PROPERTY_LABEL, "Problems", -1);
    base::connect<void(GtkListView*, guint)>(list, "activate", [weak_panel](GtkListView*, guint position) {
        if (auto p = weak_panel.lock()) open_problem(*p, position);
    });
    panel->list = GTK_LIST_VIEW(list);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
    gtk_box_append(GTK_BOX(page), scroller);

    WeakWindow weak(window);
    panel->on_activate = [weak](const ProblemRow& row) {
        if (auto w = weak.lock()) open_problem_location(w.get(), row);
    };
    base::install_display_css(gtk_widget_get_display(GTK_WIDGET(window)), "tessarin-problems", PROBLEMS_CSS);
    return panel;
}

std::optional<size_t> selected_row(const ProblemsPanel& panel) {
    const guint selected = gtk_single_selection_get_selected(panel.selection.get());
    if (selected == GTK_INVALID_LIST_POSITION) return std::nullopt;
    return size_t(selected);
}

// Whether a row lies after (or before) the cursor.
bool after_cursor(const ProblemRow& row, const ProblemCursor& cursor) {
    const int c = compare_paths(row.path, cursor.path);
    if (c != 0) return c > 0;
    if (row.line != cursor.line) return row.line > cursor.line;
    return row.column > cursor.column;
}

bool before_cursor(const ProblemRow& row, const ProblemCursor& cursor) {
    const int c = compare_paths(row.path, cursor.path);
    if (c != 0) return c < 0;
    if (row.line != cursor.line) return row.line < cursor.line;
    return row.column < cursor.column;
}

std::optional<ProblemCursor> cursor_of(MainWindow* window) {
    TessarinEditorView* view = tab_view_of(window) ? current_view(tab_view_of(window)) : nullptr;
    auto path = tab_view_of(window) ? current_path(tab_view_of(window)) : std::nullopt;
    if (!view || !path) return std::nullopt;
    const auto [line, column] = editor::cursor_line_column(view);
    return ProblemCursor{*path, line > 0 ? line - 1 : 0, column > 0 ? column - 1 : 0};
}

// The views of every window of the application: the servers serve them all.
std::vector<base::Ref<TessarinEditorView>> open_views(MainWindow* window) {
    std::vector<base::Ref<TessarinEditorView>> views;
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    GList* windows = app ? gtk_application_get_windows(app) : nullptr;
    if (!windows) return window_shell(window).views();
    for (GList* w = windows; w; w = w->next) {
        if (!TESSARIN_IS_MAIN_WINDOW(w->data)) continue;
        for (auto& view : window_shell(TESSARIN_MAIN_WINDOW(w->data)).views())
            views.push_back(std::move(view));
    }
    return views;
}

void step_build_problem(MainWindow* window, bool forward) {
    BuildPanel* panel = build_panel(window);
    if (!panel || panel->problems.empty()) return;
    const size_t count = panel->problems.size();
    size_t next = forward ? 0 : count - 1;
    if (panel->current_problem && *panel->current_problem < count)
        next =
            forward ? (*panel->current_problem + 1) % count : (*panel->current_problem + count - 1) % count;
    select_build_problem(*panel, next);
}

// The sources of the rows, in the order their rows are listed before
// sorting: the open views the manager has attached, then the files it keeps
// diagnostics for.
std::vector<RowSource> row_sources(const lsp::LspManager& manager,
                                   const std::vector<base::Ref<TessarinEditorView>>& views) {
    std::vector<RowSource> sources;
    for (const auto& view : views) {
        auto served = editor::lsp_view(view.get());
        const auto& uri = served ? served->lsp_uri().uri() : std::nullopt;
        auto record = uri ? manager.document(*uri) : nullptr;
        if (!record || record->view.lock() != served || !editor::text_widget(view.get())) continue;
        const lsp::PositionEncoding encoding =
            record->client ? record->client->capabilities().position_encoding : lsp::PositionEncoding::Utf16;
        sources.push_back(RowSource{true, base::WeakRef<TessarinEditorView>(view.get()), record->path,
                                    editor::marking_diagnostics(view.get()), encoding});
    }
    for (const auto& [path, kept] : manager.closed_diagnostics())
        sources.push_back(RowSource{false, {}, path, false, kept.second});
    return sources;
}

// How many diagnostics the sources hold, hints included.
size_t diagnostics_count(const lsp::LspManager& manager, const std::vector<RowSource>& sources) {
    size_t count = 0;
    for (const RowSource& source : sources) {
        if (source.open) {
            auto view = source.view.lock();
            auto served = view ? editor::lsp_view(view.get()) : nullptr;
            count += served ? served->diagnostics().size() : 0;
        } else if (auto found = manager.closed_diagnostics().find(source.path);
                   found != manager.closed_diagnostics().end()) {
            count += found->second.first.size();
        }
    }
    return count;
}

// Where a read of a source's rows stopped: the next diagnostic to read, and
// whether that is past its last.
struct ReadUpTo {
    size_t next = 0;
    bool whole = false;
};

// Appends the rows of at most `most` diagnostics of the source, from its
// diagnostic `from` on. None when the source went, or no longer is as it
// was when its reading began (its rows then start again).
std::optional<ReadUpTo> read_rows(const lsp::LspManager& manager, const RowSource& source, size_t from,
                                  size_t most, std::vector<ProblemRow>& rows) {
    auto add_published = [&](const std::vector<lsp::Diagnostic>& list) -> std::optional<ReadUpTo> {
        if (from > list.size()) return std::nullopt;
        const size_t until = std::min(list.size(), from + most);
        for (size_t i = from; i < until; ++i) {
            const lsp::Diagnostic& d = list[i];
            if (d.severity == lsp::DiagnosticSeverity::Hint) continue;
            const lsp::LspPosition& start = d.range.start;
            rows.push_back(ProblemRow{source.path, lsp::diagnostic_text(d),
                                      lsp::DocumentPosition{start.line, start.character, source.encoding},
                                      start.line, start.character, d.severity});
        }
        return ReadUpTo{until, until == list.size()};
    };
    if (!source.open) {
        auto found = manager.closed_diagnostics().find(source.path);
        if (found == manager.closed_diagnostics().end()) return std::nullopt;
        return add_published(found->second.first);
    }
    auto view = source.view.lock();
    auto served = view ? editor::lsp_view(view.get()) : nullptr;
    if (!served || editor::marking_diagnostics(view.get()) != source.published) return std::nullopt;
    if (source.published) return add_published(served->diagnostics());
    const auto& marks = editor::diagnostic_marks(view.get());
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    if (!buffer || from > marks.size()) return std::nullopt;
    const size_t until = std::min(marks.size(), from + most);
    for (size_t i = from; i < until; ++i) {
        const editor::DiagnosticMark& mark = marks[i];
        GtkTextMark* start = mark.start_mark.get();
        if (gtk_text_mark_get_deleted(start)) continue;
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_mark(buffer, &iter, start);
        rows.push_back(ProblemRow{source.path, lsp::diagnostic_text(mark.diagnostic), std::nullopt,
                                  uint32_t(std::max(0, gtk_text_iter_get_line(&iter))),
                                  uint32_t(std::max(0, gtk_text_iter_get_line_offset(&iter))),
                                  mark.diagnostic.severity});
    }
    return ReadUpTo{until, until == marks.size()};
}

// The order of the groups (each read whole and sorted) in the list, as
// sort_problem_rows would give it: by path, the rows of groups of one path
// merged, in their order, into the first of them (the others left empty).
std::vector<size_t> order_groups(const std::vector<RowSource>& sources,
                                 std::vector<std::vector<ProblemRow>>& groups) {
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return compare_paths(sources[a].path, sources[b].path) < 0; });
    std::vector<size_t> kept;
    for (size_t i = 0; i < order.size();) {
        std::vector<ProblemRow>& first = groups[order[i]];
        size_t j = i + 1;
        for (; j < order.size() && compare_paths(sources[order[i]].path, sources[order[j]].path) == 0; ++j) {
            std::vector<ProblemRow>& other = groups[order[j]];
            std::vector<ProblemRow> merged;
            merged.reserve(first.size() + other.size());
            std::merge(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()),
                       std::make_move_iterator(other.begin()), std::make_move_iterator(other.end()),
                       std::back_inserter(merged), place_before);
            first = std::move(merged);
            other.clear();
        }
        kept.push_back(order[i]);
        i = j;
    }
    return kept;
}

// Puts the rows in the panel: the summary, the list and the selection, kept
// on the same problem (path and text) when it is still there.
void show_rows(MainWindow* window, ProblemsPanel& panel, std::vector<ProblemRow> rows) {
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
    std::optional<std::pair<fs::path, std::string>> remembered;
    if (auto selected = selected_row(panel); selected && *selected < panel.rows.size())
        remembered.emplace(panel.rows[*selected].path, panel.rows[*selected].text);

    panel.folder = active_folder(window);
    std::string summary = problem_rows_summary(rows);
    if (const uint64_t not_shown = lsp_service ? lsp_service->diagnostics_not_shown() : 0)
        summary += "; " + lsp::not_shown_text(not_shown);
    gtk_label_set_text(panel.summary, summary.c_str());
    panel.rows = std::move(rows);
    // The list view makes a row widget for each of its first 200 or so
    // items as they come, a few tenths of a millisecond each: a list that
    // starts from few rows gets its first ones over a few turns. The rest
    // make no widget until scrolled to.
    const size_t shown = panel.model->count;
    if (shown >= LIST_VIEW_ROWS || panel.rows.size() <= shown + PROBLEMS_ROWS_MADE_AT_ONCE)
        set_row_count(panel.model.get(), panel.rows.size());
    else
        set_row_count(panel.model.get(), shown + PROBLEMS_ROWS_MADE_AT_ONCE);
    ProblemsState& state = PROBLEMS.get(window);
    if (panel.model->count < panel.rows.size() && !state.reveal.active()) {
        state.reveal.start_repeating(
            0,
            [weak = WeakWindow(window)] {
                auto w = weak.lock();
                ProblemsPanel* p = w ? find_problems_panel(w.get()) : nullptr;
                if (!p || p->model->count >= p->rows.size()) return false;
                const size_t at = p->model->count;
                set_row_count(p->model.get(),
                              at >= LIST_VIEW_ROWS
                                  ? p->rows.size()
                                  : std::min(p->rows.size(), at + PROBLEMS_ROWS_MADE_AT_ONCE));
                return p->model->count < p->rows.size();
            },
            G_PRIORITY_DEFAULT_IDLE);
    }
    // The rows the list kept stand for new problems now.
    for (GtkListItem* item : std::vector<GtkListItem*>(panel.bound)) bind_row(panel, item);

    guint reselect = GTK_INVALID_LIST_POSITION;
    if (remembered) {
        for (size_t i = 0; i < panel.rows.size(); ++i) {
            if (panel.rows[i].text == remembered->second &&
                text::same_components(panel.rows[i].path, remembered->first)) {
                reselect = guint(i);
                break;
            }
        }
    }
    gtk_single_selection_set_selected(panel.selection.get(), reselect);
}

// Works on for one slice of the main loop: reads rows, then joins them;
// false once the rebuild is over (its rows shown, or the window or the
// manager gone).
bool rebuild_slice(MainWindow* window, ProblemsState& state) {
    PendingRebuild& pending = *state.pending;
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
    if (!lsp_service || !state.panel) {
        state.pending.reset();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(state.slice_budget_us);
    size_t done = 0;
    auto spent = [&] { return done >= PROBLEMS_SLICE_MIN && std::chrono::steady_clock::now() >= deadline; };
    while (!pending.order && pending.current < pending.sources.size()) {
        RowSource& source = pending.sources[pending.current];
        std::vector<ProblemRow>& group = pending.groups[pending.current];
        const auto got = read_rows(*lsp_service, source, pending.next, PROBLEMS_SLICE_MIN, group);
        if (!got) {
            // Changed since its reading began, or since the rebuild looked at
            // it (a view began or ended marking): read again as it is now.
            // Left out when it went, or when it fails from its start as it is.
            group.clear();
            bool again = pending.next > 0;
            pending.next = 0;
            if (source.open)
                if (auto view = source.view.lock(); view && editor::lsp_view(view.get())) {
                    const bool marking = editor::marking_diagnostics(view.get());
                    again = again || marking != source.published;
                    source.published = marking;
                }
            if (!again) ++pending.current;
            continue;
        }
        done += got->next - pending.next;
        pending.next = got->next;
        if (got->whole) {
            std::stable_sort(group.begin(), group.end(), place_before);
            ++pending.current;
            pending.next = 0;
        }
        if (spent()) return true;
    }
    if (!pending.order) {
        pending.order = order_groups(pending.sources, pending.groups);
        size_t total = 0;
        for (const auto& group : pending.groups) total += group.size();
        pending.joined.reserve(total);
        pending.current = 0;
        pending.next = 0;
        if (spent()) return true;
    }
    while (pending.current < pending.order->size()) {
        std::vector<ProblemRow>& group = pending.groups[(*pending.order)[pending.current]];
        const size_t until = std::min(group.size(), pending.next + PROBLEMS_SLICE_MIN);
        std::move(group.begin() + ptrdiff_t(pending.next), group.begin() + ptrdiff_t(until),
                  std::back_inserter(pending.joined));
        done += until - pending.next;
        pending.next = until;
        if (pending.next == group.size()) {
            std::vector<ProblemRow>().swap(group);
            ++pending.current;
            pending.next = 0;
        }
        if (spent()) return true;
    }
    auto finished = std::move(state.pending);
    show_rows(window, *state.panel, std::move(finished->joined));
    return false;
}

}  // namespace

std::vector<ProblemRow> collect_problem_rows(const lsp::LspManager& manager,
                                             const std::vector<base::Ref<TessarinEditorView>>& views) {
    std::vector<ProblemRow> rows;
    for (const RowSource& source : row_sources(manager, views))
        (void)read_rows(manager, source, 0, SIZE_MAX, rows);
    sort_problem_rows(rows);
    return rows;
}

void sort_problem_rows(std::vector<ProblemRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ProblemRow& a, const ProblemRow& b) {
        if (const int c = compare_paths(a.path, b.path)) return c < 0;
        return place_before(a, b);
    });
}

std::string problem_rows_summary(const std::vector<ProblemRow>& rows) {
    uint64_t counts[3] = {0, 0, 0};
    std::vector<const fs::path*> paths;
    for (const ProblemRow& row : rows) {
        if (row.severity == lsp::DiagnosticSeverity::Hint) continue;
        ++counts[size_t(row.severity)];
        // Sorted rows come a file at a time: the last one seen is the one
        // to look at first.
        if (!paths.empty() && compare_paths(*paths.back(), row.path) == 0) continue;
        if (std::none_of(paths.begin(), paths.end(),
                         [&](const fs::path* p) { return compare_paths(*p, row.path) == 0; }))
            paths.push_back(&row.path);
    }
    return lsp::problem_summary(counts[0], counts[1], counts[2], paths.size());
}

std::optional<size_t> step_problem_target(const std::vector<ProblemRow>& rows, std::optional<size_t> selected,
                                          const std::optional<ProblemCursor>& cursor, bool forward) {
    const size_t count = rows.size();
    if (count == 0) return std::nullopt;
    if (selected && *selected < count)
        return forward ? (*selected + 1) % count : (*selected + count - 1) % count;
    if (!cursor) return forward ? 0 : count - 1;
    if (forward) {
        for (size_t i = 0; i < count; ++i)
            if (after_cursor(rows[i], *cursor)) return i;
        return 0;
    }
    for (size_t i = count; i-- > 0;)
        if (before_cursor(rows[i], *cursor)) return i;
    return count - 1;
}

ProblemsPanel* find_problems_panel(MainWindow* window) {
    auto* state = window ? PROBLEMS.find(window) : nullptr;
    return state ? state->panel.get() : nullptr;
}

ProblemsPanel& problems_panel(MainWindow* window) {
    ProblemsState& state = PROBLEMS.get(window);
    if (!state.panel) {
        state.panel = build_panel_widgets(window);
        window_shell(window).add_page(PROBLEMS_PAGE_ID, "Problems", state.panel->page.get());
    }
    return *state.panel;
}

void rebuild_problems(MainWindow* window) {
    ProblemsPanel* panel = find_problems_panel(window);
    if (!panel) return;
    ProblemsState& state = PROBLEMS.get(window);
    // What a rebuild under way read may be out of date: this one starts anew.
    state.pending.reset();
    std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
    if (!lsp_service) {
        show_rows(window, *panel, {});
        return;
    }
    const auto views = open_views(window);
    std::vector<RowSource> sources = row_sources(*lsp_service, views);
    if (diagnostics_count(*lsp_service, sources) <= PROBLEMS_AT_ONCE) {
        show_rows(window, *panel, collect_problem_rows(*lsp_service, views));
        return;
    }
    state.pending = std::make_unique<PendingRebuild>();
    state.pending->groups.resize(sources.size());
    state.pending->sources = std::move(sources);
    // Below drawing and input, like the marking of a long publication.
    state.pending->slicer.start_repeating(
        0,
        [weak = WeakWindow(window)] {
            auto w = weak.lock();
            auto* s = w ? PROBLEMS.find(w.get()) : nullptr;
            return s && s->pending && rebuild_slice(w.get(), *s);
        },
        G_PRIORITY_DEFAULT_IDLE);
}

bool rebuilding_problems(MainWindow* window) {
    auto* state = window ? PROBLEMS.find(window) : nullptr;
    return state && state->pending;
}

void set_problems_slice_budget(MainWindow* window, int64_t microseconds) {
    if (window) PROBLEMS.get(window).slice_budget_us = std::max<int64_t>(0, microseconds);
}

void open_problem(ProblemsPanel& panel, size_t index) {
    if (index >= panel.rows.size()) return;
    gtk_single_selection_set_selected(panel.selection.get(), guint(index));
    const ProblemRow row = panel.rows[index];
    if (panel.on_activate) panel.on_activate(row);
}

void open_problem_location(MainWindow* window, const ProblemRow& row) {
    if (!row.protocol_position) {
        jump_to_location(window, row.path, int32_t(std::min<uint64_t>(uint64_t(row.line) + 1, INT32_MAX)),
                         uint32_t(std::min<uint64_t>(uint64_t(row.column) + 1, UINT32_MAX)));
        return;
    }
    jump_to_location(window, row.path, int32_t(std::min<uint64_t>(uint64_t(row.line) + 1, INT32_MAX)), 1);
    TessarinEditorView* view = current_view(window);
    editor::Document* document = editor::document_of(view);
    if (!document || !document->file_path || !text::same_file(*document->file_path, row.path)) return;
    const lsp::DocumentPosition& at = *row.protocol_position;
    if (at.line > uint32_t(INT32_MAX)) return;
    if (auto iter = editor::iter_at_position(view, int32_t(at.line), at.character, at.encoding))
        editor::go_to_line_column(view, gtk_text_iter_get_line(&*iter) + 1,
                                  uint32_t(gtk_text_iter_get_line_offset(&*iter)) + 1);
}

void step_problem(MainWindow* window, bool forward) {
    TessarinTerminalPanel* terminal = window ? terminal_panel_of(window) : nullptr;
    if (!terminal) return;
    ProblemsPanel& panel = problems_panel(window);
    rebuild_problems(window);
    const bool problems_current = is_page_current(terminal, PROBLEMS_PAGE_ID);
    if (!problems_current && (is_page_current(terminal, BUILD_PAGE_ID) || panel.rows.empty())) {
        if (page_widget(terminal, BUILD_PAGE_ID)) step_build_problem(window, forward);
        return;
    }
    window_shell(window).show_page(PROBLEMS_PAGE_ID);
    const auto selected = selected_row(panel);
    if (auto target =
            step_problem_target(panel.rows, selected, selected ? std::nullopt : cursor_of(window), forward))
        open_problem(panel, *target);
}

void show_problems(MainWindow* window) {
    if (!window || !terminal_panel_of(window)) return;
    ProblemsPanel& panel = problems_panel(window);
    rebuild_problems(window);
    window_shell(window).show_page(PROBLEMS_PAGE_ID);
    // The user asked for the list: the keyboard walks it, and Return opens
    // the place, as in Find in Files' results.
    gtk_widget_grab_focus(GTK_WIDGET(panel.list));
}

void on_language_servers_changed(MainWindow* window) {
    if (!window) return;
    ProblemsState& state = PROBLEMS.get(window);
    WeakWindow weak(window);
    state.refresh.start(PROBLEMS_REFRESH_MS, [weak] {
        auto w = weak.lock();
        if (!w) return;
        ++PROBLEMS.get(w.get()).refreshes;
        rebuild_problems(w.get());
    });
}

uint64_t problems_refresh_count(MainWindow* window) {
    auto* state = window ? PROBLEMS.find(window) : nullptr;
    return state ? state->refreshes : 0;
}

Feature problems_feature() {
    Feature feature;
    feature.name = "problems";
    feature.attach = [](WindowShell& shell) {
        shell.add_action(plain_action("show-problems"),
                         [](WindowShell& s, GVariant*) { show_problems(s.main_window()); });
        shell.add_action(plain_action("next-error"),
                         [](WindowShell& s, GVariant*) { step_problem(s.main_window(), true); });
        shell.add_action(plain_action("previous-error"),
                         [](WindowShell& s, GVariant*) { step_problem(s.main_window(), false); });
        auto build = base::adopt_ref(g_menu_new());
        g_menu_append(build.get(), "Next Problem", "win.next-error");
        g_menu_append(build.get(), "Previous Problem", "win.previous-error");
        add_menu_items(shell.main_window(), "Build.problems", G_MENU_MODEL(build.get()));
        auto code = base::adopt_ref(g_menu_new());
        g_menu_append(code.get(), "Problems", "win.show-problems");
        add_menu_items(shell.main_window(), "Code.problems", G_MENU_MODEL(code.get()));

        MainWindow* window = shell.main_window();
        std::shared_ptr<lsp::LspManager> lsp_service = lsp_manager_of(GTK_WIDGET(window));
        if (!lsp_service) return;
        WeakWindow weak(window);
        PROBLEMS.get(window).connections.push_back(lsp_service->listeners.connect([weak] {
            auto w = weak.lock();
            if (w && gtk_window_get_application(GTK_WINDOW(w.get()))) on_language_servers_changed(w.get());
        }));
        PROBLEMS.get(window).connections.push_back(
            shell.closed.connect([&shell] { PROBLEMS.get(shell.main_window()).connections.clear(); }));
    };
    return feature;
}

}  // namespace tessarin::ui
