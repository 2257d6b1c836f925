#pragma once
// The diagnostics a language server published for a view's document, shown
// in the view: a gutter mark at each one's start, an underline over its
// range and the mark's tooltip. Each shown diagnostic is anchored by two
// text marks, so its place follows the edits made after publication; the
// Problems page, the hover and the code actions read them from here.

#include <gtksourceview/gtksource.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "lsp/protocol.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// One shown diagnostic: its gutter mark (category lsp-error, lsp-warning or
// lsp-info) at the start, a right-gravity mark at the end.
struct DiagnosticMark {
    // The gutter draws only marks that sit at the start of a line, so the
    // source mark stays there and the range has marks of its own (its start
    // is the source mark when the range starts its line).
    base::Ref<GtkSourceMark> mark;
    base::Ref<GtkTextMark> start_mark;
    base::Ref<GtkTextMark> end_mark;
    lsp::Diagnostic diagnostic;
};

// A new publication first takes the earlier one's marks away, then marks
// its own, in slices of the main loop so that typing goes on meanwhile:
// each slice does at least this many of either, then goes on until its time
// is spent, or until the lines it underlined would take the text view that
// long to lay out again after it. How long one mark takes depends on the
// machine, its load and the text, so the slices are sized by time.
inline constexpr size_t DIAGNOSTIC_SLICE_MIN = 50;
inline constexpr int64_t DIAGNOSTIC_SLICE_BUDGET_US = 8000;

// The underline tags of the three severities, "lsp-error", "lsp-warning"
// and "lsp-info" in rising priority, in the view's buffer. Made once per
// view as it is made, before any other feature's tags, so that every tag
// made later (the misspelling tag first) stands above them.
void add_diagnostic_tags(TessarinEditorView* view);

// Gives the view's gutter the looks of the three categories and the
// diagnostics' text as their tooltips. Once per view, as it joins a window,
// before any diagnostic is shown.
void install_diagnostic_categories(TessarinEditorView* view);

// The view's shown diagnostics in published order, hints left out; empty
// for a view that never had any.
const std::vector<DiagnosticMark>& diagnostic_marks(TessarinEditorView* view);

// Replaces the view's shown diagnostics by the published list, its columns
// in the server's encoding; diagnostic_marks gives the new ones only, as
// they are marked. Hints are skipped; a zero-width range is
// widened to one character (or to the next line's end from an empty line)
// so that it shows.
void show_diagnostics(TessarinEditorView* view, const std::vector<lsp::Diagnostic>& diagnostics,
                      lsp::PositionEncoding encoding);
// The same without copying the list, which it keeps until all is marked.
void show_shared_diagnostics(TessarinEditorView* view,
                             std::shared_ptr<const std::vector<lsp::Diagnostic>> diagnostics,
                             lsp::PositionEncoding encoding);

// Removes every diagnostic mark and underline, and any marking still under
// way (at once for a few, in slices for many).
void clear_diagnostics(TessarinEditorView* view);

// Whether a publication is still being marked, or earlier marks taken away.
bool marking_diagnostics(TessarinEditorView* view);

// Sets the time a slice may take for this view (0: DIAGNOSTIC_SLICE_MIN
// steps a slice, as tests want).
void set_diagnostic_slice_budget(TessarinEditorView* view, int64_t microseconds);

// Copies of the shown diagnostics whose marked range touches the character
// offsets start..end (both included), errors first; equal severities keep
// their shown order.
std::vector<lsp::Diagnostic> diagnostics_in_range(TessarinEditorView* view, int32_t start, int32_t end);

// The tooltip of a gutter mark: the text of the diagnostic it marks, empty
// for any other mark.
std::string diagnostic_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark);

}  // namespace tessarin::editor
