/*
 * Shows a language server's diagnostics in a view as a text tag over the range, a source mark on
 * its first line and two marks that follow the range through edits. show_diagnostics clears the
 * previous publication, marks a first slice at once and leaves the rest to an idle timer, which
 * works through the state kept for the view. Range queries and tooltips read the same list of
 * marks, so they know only what has been marked so far. Clearing stops the timer before it takes
 * anything away.
 */
#include "editor/diagnostics.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view_parts.h"
#include "editor/view_access.h"
#include "editor/protocol_positions.h"
#include "lsp/diagnostics.h"

namespace tessarin::editor {

namespace {

// category_of must give names from this list: clear_diagnostics removes tags by it, and a name
// missing here would leave its tags in the text.
const char* const CATEGORIES[] = {"lsp-error", "lsp-warning", "lsp-info"};

struct DiagnosticsState {
    std::vector<DiagnosticMark> marks;
    // What is left of a long publication, marked a slice at a time.
    std::vector<lsp::Diagnostic> pending;
    size_t next = 0;
    // Kept with the pending diagnostics because later slices still have to convert the server's
    // columns.
    lsp::PositionEncoding encoding = lsp::PositionEncoding::Utf16;
    base::Timeout slicer;
    bool tooltips_connected = false;
};

const base::ObjectSlot<DiagnosticsState> DIAGNOSTICS{"tessarin-diagnostics"};

const char* category_of(lsp::DiagnosticSeverity severity) {
    switch (severity) {
        case lsp::DiagnosticSeverity::Error: return "lsp-error";
        case lsp::DiagnosticSeverity::Warning: return "lsp-warning";
        default: return "lsp-info";
    }
}

// The view build registers the three categories; their tooltips are
// connected the first time the view shows a diagnostic.
void connect_tooltips(TessarinEditorView* view, DiagnosticsState& state) {
    GtkSourceView* text = text_widget(view);
    if (state.tooltips_connected || !text) return;
    // Set so that later publications do not connect a second handler. A view without a text widget
    // returns before this and is tried again next time.
    state.tooltips_connected = true;
    for (const char* category : CATEGORIES) {
        GtkSourceMarkAttributes* attrs = gtk_source_view_get_mark_attributes(text, category, nullptr);
        if (!attrs) continue;
        base::connect<char*(GtkSourceMarkAttributes*, GtkSourceMark*)>(
            attrs, "query-tooltip-text",
            [weak = base::WeakRef<TessarinEditorView>(view)](GtkSourceMarkAttributes*, GtkSourceMark* mark) {
                auto v = weak.lock();
                // The signal's caller frees the string it gets, so it must be a copy even when
                // empty.
                return g_strdup(v ? diagnostic_mark_tooltip(v.get(), mark).c_str() : "");
            });
    }
}

void mark_one(TessarinEditorView* view, GtkSourceBuffer* buffer, const lsp::Diagnostic& diagnostic,
              lsp::PositionEncoding encoding, std::vector<DiagnosticMark>& marks) {
    if (diagnostic.severity == lsp::DiagnosticSeverity::Hint) return;
    // The protocol's line is unsigned: 4294967295 would turn into -1 in the cast, and the clamp
    // makes it 2147483647 instead.
    auto start = iter_at_position(view, int32_t(std::min<uint32_t>(diagnostic.range.start.line, INT32_MAX)),
                                  diagnostic.range.start.character, encoding);
    auto end = iter_at_position(view, int32_t(std::min<uint32_t>(diagnostic.range.end.line, INT32_MAX)),
                                diagnostic.range.end.character, encoding);
    if (!start || !end) return;
    if (gtk_text_iter_compare(&*end, &*start) < 0) std::swap(*start, *end);
    // A tag over an empty range would show nothing, so on a line with text the range takes in one
    // character. In a line "ab", an empty range at column 1 grows forward over "b"; at column 2,
    // the line's end, its start steps back over "b".
    if (gtk_text_iter_equal(&*start, &*end)) {
        if (!gtk_text_iter_ends_line(&*end))
            gtk_text_iter_forward_char(&*end);
        else if (gtk_text_iter_starts_line(&*start))
            gtk_text_iter_forward_to_line_end(&*end);
        else
            gtk_text_iter_backward_char(&*start);
    }
    GtkTextBuffer* text = GTK_TEXT_BUFFER(buffer);
    const char* category = category_of(diagnostic.severity);
    if (GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(text), category))
        gtk_text_buffer_apply_tag(text, tag, &*start, &*end);
    GtkTextIter line_start = *start;
    gtk_text_iter_set_line_offset(&line_start, 0);
    GtkSourceMark* mark = gtk_source_buffer_create_source_mark(buffer, nullptr, category, &line_start);
    // Left gravity at the start and right gravity at the end keep text typed at either edge inside
    // the range: with 10 to 14, two characters inserted at 10 or at 14 both give 10 to 16.
    GtkTextMark* start_mark = gtk_text_buffer_create_mark(text, nullptr, &*start, TRUE);
    GtkTextMark* end_mark = gtk_text_buffer_create_mark(text, nullptr, &*end, FALSE);
    // The references keep the mark objects alive after the buffer deletes them, so later code can
    // still ask whether they were deleted.
    marks.push_back(DiagnosticMark{base::take_ref(mark), base::take_ref(start_mark), base::take_ref(end_mark),
                                   diagnostic});
}

// Marks the next slice; false once the publication is all marked.
bool mark_slice(TessarinEditorView* view, DiagnosticsState& state) {
    auto buffer = source_buffer(view);
    if (!buffer) {
        state.pending.clear();
        return false;
    }
    // If a slice were 100, then 250 pending diagnostics would stop at 100, 200 and 250, and the
    // third call would give false.
    const size_t stop = std::min(state.pending.size(), state.next + DIAGNOSTIC_SLICE);
    for (; state.next < stop; ++state.next)
        mark_one(view, buffer.get(), state.pending[state.next], state.encoding, state.marks);
    if (state.next < state.pending.size()) return true;
    // marking_diagnostics goes by this list being empty, so it must be cleared when the work ends.
    state.pending.clear();
    state.next = 0;
    return false;
}

}  // namespace

const std::vector<DiagnosticMark>& diagnostic_marks(TessarinEditorView* view) {
    // Gives the returned reference something lasting to point at when the view has no state.
    static const std::vector<DiagnosticMark> NONE;
    auto* state = view ? DIAGNOSTICS.find(view) : nullptr;
    return state ? state->marks : NONE;
}

void show_diagnostics(TessarinEditorView* view, const std::vector<lsp::Diagnostic>& diagnostics,
                      lsp::PositionEncoding encoding) {
    if (!view || !text_widget(view)) return;
    clear_diagnostics(view);
    DiagnosticsState& state = DIAGNOSTICS.get(view);
    connect_tooltips(view, state);
    state.pending = diagnostics;
    state.next = 0;
    state.encoding = encoding;
    state.marks.reserve(diagnostics.size());
    // A publication that fits in one slice is finished here and never starts the timer.
    if (!mark_slice(view, state)) return;
    state.slicer.start_repeating(
        0,
        [weak = base::WeakRef<TessarinEditorView>(view)] {
            auto v = weak.lock();
            auto* s = v ? DIAGNOSTICS.find(v.get()) : nullptr;
            return s && mark_slice(v.get(), *s);
        },
        G_PRIORITY_DEFAULT_IDLE);
}

void clear_diagnostics(TessarinEditorView* view) {
    auto* state = view ? DIAGNOSTICS.find(view) : nullptr;
    if (!state) return;
    // A slice still to come would otherwise add marks of the old publication after the clearing.
    state->slicer.stop();
    state->pending.clear();
    state->next = 0;
    GtkTextBuffer* buffer = text_buffer(view);
    for (auto& shown : state->marks) {
        // Each mark is deleted from the buffer it belongs to, which is null for one already
        // deleted; deleting it again would be an error in GTK.
        for (GtkTextMark* m : {GTK_TEXT_MARK(shown.mark.get()), shown.start_mark.get(), shown.end_mark.get()})
            if (GtkTextBuffer* owner = gtk_text_mark_get_buffer(m)) gtk_text_buffer_delete_mark(owner, m);
    }
    state->marks.clear();
    if (!buffer) return;
    GtkTextIter start;
    GtkTextIter end;
    // A tag does not record which diagnostic applied it, so the three tags are taken off the whole
    // text rather than range by range.
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    for (const char* category : CATEGORIES)
        if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, category))
            gtk_text_buffer_remove_tag(buffer, tag, &start, &end);
}

bool marking_diagnostics(TessarinEditorView* view) {
    auto* state = view ? DIAGNOSTICS.find(view) : nullptr;
    return state && !state->pending.empty();
}

std::vector<lsp::Diagnostic> diagnostics_in_range(TessarinEditorView* view, int32_t start, int32_t end) {
    GtkTextBuffer* buffer = view && text_widget(view) ? text_buffer(view) : nullptr;
    if (!buffer) return {};
    std::vector<lsp::PlacedDiagnostic> placed;
    for (const DiagnosticMark& shown : diagnostic_marks(view)) {
        GtkTextIter from;
        GtkTextIter to;
        // A deleted mark has no place in the buffer, so its diagnostic is passed over before any
        // iterator is asked for.
        if (gtk_text_mark_get_deleted(shown.start_mark.get()) ||
            gtk_text_mark_get_deleted(shown.end_mark.get()))
            continue;
        gtk_text_buffer_get_iter_at_mark(buffer, &from, shown.start_mark.get());
        gtk_text_buffer_get_iter_at_mark(buffer, &to, shown.end_mark.get());
        // The pointer leads into the view's own list, which must not change before the call below
        // has picked its results.
        placed.push_back({gtk_text_iter_get_offset(&from), gtk_text_iter_get_offset(&to), &shown.diagnostic});
    }
    return lsp::diagnostics_touching(placed, start, end);
}

std::string diagnostic_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark) {
    // Marks are matched by identity, so one from a publication since cleared finds nothing and
    // gets an empty text.
    for (const DiagnosticMark& shown : diagnostic_marks(view))
        if (shown.mark.get() == mark) return lsp::diagnostic_text(shown.diagnostic);
    return {};
}

}  // namespace tessarin::editor
