#pragma once
// The Problems page of the bottom panel: every diagnostic the language
// servers published, for open documents and for files that are not open,
// sorted by file and place under a summary line; Next and Previous Problem
// walk it (or the last build's problems, whichever the user looks at). It
// follows the manager's notifications 200 ms after the last of a burst, and
// is rebuilt before it is shown or walked (a long list over a few turns of
// the main loop).

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "lsp/manager.h"
#include "lsp/protocol.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

G_BEGIN_DECLS
#define TESSARIN_TYPE_PROBLEMS_MODEL (tessarin_problems_model_get_type())
G_DECLARE_FINAL_TYPE(TessarinProblemsModel, tessarin_problems_model, TESSARIN, PROBLEMS_MODEL, GObject)
G_END_DECLS

namespace tessarin::ui {

// The page's id in the bottom panel.
inline constexpr std::string_view PROBLEMS_PAGE_ID = "problems";
// The quiet after the manager's last notification before the list follows.
inline constexpr guint PROBLEMS_REFRESH_MS = 200;
// A list of at most this many problems is rebuilt at once; a longer one a
// slice of the main loop at a time, each slice reading rows until its time
// is spent (at least PROBLEMS_SLICE_MIN of them), so that the window keeps
// answering while tens of thousands come in.
inline constexpr size_t PROBLEMS_AT_ONCE = 2000;
inline constexpr size_t PROBLEMS_SLICE_MIN = 100;
inline constexpr int64_t PROBLEMS_SLICE_BUDGET_US = 8000;
// The most rows the list is given in one turn while it has few.
inline constexpr size_t PROBLEMS_ROWS_MADE_AT_ONCE = 50;

// One listed diagnostic.
struct ProblemRow {
    std::filesystem::path path;
    std::string text;
    // For a file that is not open: the start as the server sent it, placed
    // in the document once it is open.
    std::optional<lsp::DocumentPosition> protocol_position;
    // From 0: where the mark stands now in an open document, the start as
    // sent otherwise.
    uint32_t line = 0;
    uint32_t column = 0;
    lsp::DiagnosticSeverity severity = lsp::DiagnosticSeverity::Error;
    bool operator==(const ProblemRow&) const = default;
};

// Every problem the manager knows of (hints left out), sorted: the shown
// diagnostics of those open views the manager has attached, and those it
// keeps for files that are not open.
std::vector<ProblemRow> collect_problem_rows(const lsp::LspManager& manager,
                                             const std::vector<base::Ref<TessarinEditorView>>& views);

// Stable: by path (component by component), line, column, then severity.
void sort_problem_rows(std::vector<ProblemRow>& rows);

// The summary line of the rows.
std::string problem_rows_summary(const std::vector<ProblemRow>& rows);

// Where the cursor stands, from 0, in the current document's file.
struct ProblemCursor {
    std::filesystem::path path;
    uint32_t line = 0;
    uint32_t column = 0;
};

// The row Next (forward) or Previous Problem goes to: after a selected row
// the next one (wrapping); without one, the first row after the cursor (or
// the last before it), wrapping to the first (or last); without a cursor,
// the first (or last). None for no rows.
std::optional<size_t> step_problem_target(const std::vector<ProblemRow>& rows, std::optional<size_t> selected,
                                          const std::optional<ProblemCursor>& cursor, bool forward);

struct ProblemsPanel {
    base::Ref<GtkWidget> page;
    GtkLabel* summary = nullptr;
    GtkListView* list = nullptr;
    // One item per row, standing for the row at its position.
    base::Ref<TessarinProblemsModel> model;
    base::Ref<GtkSingleSelection> selection;
    std::vector<ProblemRow> rows;
    // The list's rows that show one of `rows` now.
    std::vector<GtkListItem*> bound;
    // The folder row paths are shown relative to.
    std::filesystem::path folder;
    // What activating a row does; the window installs open_problem_location.
    std::function<void(const ProblemRow&)> on_activate;
};

// The window's panel, made with its page on first use.
ProblemsPanel& problems_panel(TessarinMainWindow* window);
// The panel when it was made; null otherwise.
ProblemsPanel* find_problems_panel(TessarinMainWindow* window);

// Rebuilds the rows, the list and the summary, keeping the selection on the
// same problem (path and text) when it is still there. A list longer than
// PROBLEMS_AT_ONCE is read over the next turns of the main loop, and the
// page keeps the list before until it is whole.
void rebuild_problems(TessarinMainWindow* window);
// Whether a rebuild is under way over turns of the main loop.
bool rebuilding_problems(TessarinMainWindow* window);
// Sets the time a slice of a long rebuild may take for this window (0:
// PROBLEMS_SLICE_MIN rows a slice, as tests want).
void set_problems_slice_budget(TessarinMainWindow* window, int64_t microseconds);
// Selects row `index` and activates it; nothing past the end.
void open_problem(ProblemsPanel& panel, size_t index);
// Opens the row's file at its place through the go-back history.
void open_problem_location(TessarinMainWindow* window, const ProblemRow& row);
// win.next-error (forward) and win.previous-error.
void step_problem(TessarinMainWindow* window, bool forward);
// win.show-problems: rebuilds at once and shows the page.
void show_problems(TessarinMainWindow* window);
// The manager's listener: restarts the 200 ms refresh.
void on_language_servers_changed(TessarinMainWindow* window);
// Rebuilds caused by the manager's notifications so far (for tests).
uint64_t problems_refresh_count(TessarinMainWindow* window);

Feature problems_feature();

}  // namespace tessarin::ui
