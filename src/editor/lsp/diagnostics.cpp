#include "editor/lsp/diagnostics.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "lsp/diagnostics.h"

namespace tessarin::editor {

namespace {

using Clock = std::chrono::steady_clock;

// The gutter mark of a line and category within one publication, shared by
// all its diagnostics there: the gutter shows one icon per line anyway, and
// source marks piled on one line (a minified file's) cost the buffer time
// in proportion to their number with every new one.
using LineMarks = std::unordered_map<uint64_t, GtkSourceMark*>;


struct Category {
    const char* name;
    const char* icon;
    int priority;
};

constexpr size_t MAX_DIAGNOSTICS_PER_TOOLTIP = 20;

const Category CATEGORIES[] = {
    {"lsp-error", "dialog-error-symbolic", 28},
    {"lsp-warning", "dialog-warning-symbolic", 18},
    {"lsp-info", "dialog-information-symbolic", 4},
};

struct DiagnosticsState {
    std::vector<DiagnosticMark> marks;
    // The marks of earlier publications, taken away a slice at a time
    // before the newest one is marked: the underlines of both would merge.
    std::vector<DiagnosticMark> retiring;
    size_t retired = 0;
    // The publication, marked a slice at a time; shared with the list the
    // document keeps, so that a long one is not copied at once.
    std::shared_ptr<const std::vector<lsp::Diagnostic>> pending;
    size_t next = 0;
    LineMarks line_marks;
    lsp::PositionEncoding encoding = lsp::PositionEncoding::Utf16;
    int64_t slice_budget_us = DIAGNOSTIC_SLICE_BUDGET_US;
    // An underline put on or taken off lays its line out again, after the
    // slice, in the text view's own validation (of up to 2000 lines a turn,
    // before idle work like ours): a slice's true cost is its own time and
    // that aftermath. The aftermath per step is learned from the time the
    // loop spent between two slices (none while the view is unknown).
    std::optional<Clock::time_point> slice_ended;
    size_t last_steps = 0;
    double aftermath_us = -1;
    base::Timeout slicer;
};

const base::ObjectSlot<DiagnosticsState> DIAGNOSTICS{"tessarin-diagnostics"};

const char* category_of(lsp::DiagnosticSeverity severity) {
    switch (severity) {
        case lsp::DiagnosticSeverity::Error: return "lsp-error";
        case lsp::DiagnosticSeverity::Warning: return "lsp-warning";
        default: return "lsp-info";
    }
}

GtkSourceMark* line_mark(GtkSourceBuffer* buffer, const char* category, int category_index,
                         const GtkTextIter& line_start, LineMarks& made) {
    const int line = gtk_text_iter_get_line(&line_start);
    const uint64_t key = (uint64_t(uint32_t(line)) << 2) | uint64_t(category_index);
    auto found = made.find(key);
    if (found != made.end()) {
        GtkTextMark* mark = GTK_TEXT_MARK(found->second);
        GtkTextIter at;
        // Text typed between slices may have moved it to another line.
        if (!gtk_text_mark_get_deleted(mark)) {
            gtk_text_buffer_get_iter_at_mark(GTK_TEXT_BUFFER(buffer), &at, mark);
            if (gtk_text_iter_equal(&at, &line_start)) return GTK_SOURCE_MARK(g_object_ref(mark));
        }
    }
    GtkSourceMark* mark = gtk_source_buffer_create_source_mark(buffer, nullptr, category, &line_start);
    made[key] = mark;
    return GTK_SOURCE_MARK(g_object_ref(mark));
}

void mark_one(TessarinEditorView* view, GtkSourceBuffer* buffer, const lsp::Diagnostic& diagnostic,
              lsp::PositionEncoding encoding, std::vector<DiagnosticMark>& marks, LineMarks& line_marks) {
    if (diagnostic.severity == lsp::DiagnosticSeverity::Hint) return;
    auto start = iter_at_position(view, int32_t(std::min<uint32_t>(diagnostic.range.start.line, INT32_MAX)),
                                  diagnostic.range.start.character, encoding);
    auto end = iter_at_position(view, int32_t(std::min<uint32_t>(diagnostic.range.end.line, INT32_MAX)),
                                diagnostic.range.end.character, encoding);
    if (!start || !end) return;
    if (gtk_text_iter_compare(&*end, &*start) < 0) std::swap(*start, *end);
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
    const int category_index = diagnostic.severity == lsp::DiagnosticSeverity::Error     ? 0
                               : diagnostic.severity == lsp::DiagnosticSeverity::Warning ? 1
                                                                                         : 2;
    if (GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(text), category))
        gtk_text_buffer_apply_tag(text, tag, &*start, &*end);
    GtkTextIter line_start = *start;
    gtk_text_iter_set_line_offset(&line_start, 0);
    // A reference of our own, adopted below.
    GtkSourceMark* mark = line_mark(buffer, category, category_index, line_start, line_marks);
    // A source mark keeps to the left like the start mark, so a range that
    // starts its line needs no second mark there.
    base::Ref<GtkTextMark> start_mark =
        gtk_text_iter_starts_line(&*start)
            ? base::take_ref(GTK_TEXT_MARK(mark))
            : base::take_ref(gtk_text_buffer_create_mark(text, nullptr, &*start, TRUE));
    GtkTextMark* end_mark = gtk_text_buffer_create_mark(text, nullptr, &*end, FALSE);
    marks.push_back(
        DiagnosticMark{base::adopt_ref(mark), std::move(start_mark), base::take_ref(end_mark), diagnostic});
}

// Takes one shown diagnostic out of the buffer: its underline, then its
// marks.
void retire_one(GtkTextBuffer* buffer, const DiagnosticMark& shown) {
    GtkTextMark* start = shown.start_mark.get();
    GtkTextMark* end = shown.end_mark.get();
    if (gtk_text_mark_get_buffer(start) == buffer && gtk_text_mark_get_buffer(end) == buffer) {
        GtkTextIter from;
        GtkTextIter to;
        gtk_text_buffer_get_iter_at_mark(buffer, &from, start);
        gtk_text_buffer_get_iter_at_mark(buffer, &to, end);
        const char* category = gtk_source_mark_get_category(shown.mark.get());
        if (GtkTextTag* tag = category
                                  ? gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), category)
                                  : nullptr)
            gtk_text_buffer_remove_tag(buffer, tag, &from, &to);
    }
    for (GtkTextMark* m : {GTK_TEXT_MARK(shown.mark.get()), start, end})
        if (GtkTextBuffer* owner = gtk_text_mark_get_buffer(m)) gtk_text_buffer_delete_mark(owner, m);
}

// What an underline may still hold after its marks went (text the user put
// at a range's edge can take the tag without moving the marks) goes in one
// pass. Only the stretches still holding a tag are named: removing a tag
// lays out again every line of the range it is given, held or not, and over
// the whole text that is the whole document.
void remove_underlines(GtkTextBuffer* buffer) {
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    for (const Category& category : CATEGORIES) {
        GtkTextTag* tag = gtk_text_tag_table_lookup(table, category.name);
        if (!tag) continue;
        GtkTextIter from;
        gtk_text_buffer_get_start_iter(buffer, &from);
        while (gtk_text_iter_has_tag(&from, tag) || gtk_text_iter_forward_to_tag_toggle(&from, tag)) {
            GtkTextIter to = from;
            gtk_text_iter_forward_to_tag_toggle(&to, tag);
            const int end = gtk_text_iter_get_offset(&to);
            if (end <= gtk_text_iter_get_offset(&from)) break;
            gtk_text_buffer_remove_tag(buffer, tag, &from, &to);
            // Taking a tag off changes the text's segments: the iterators are stale.
            gtk_text_buffer_get_iter_at_offset(buffer, &from, end);
        }
    }
}

// Moves the shown marks to those being taken away.
void retire_shown(DiagnosticsState& state) {
    if (state.retired > 0) {
        state.retiring.erase(state.retiring.begin(), state.retiring.begin() + ptrdiff_t(state.retired));
        state.retired = 0;
    }
    if (state.retiring.empty()) {
        state.retiring = std::move(state.marks);
    } else {
        state.retiring.insert(state.retiring.end(), std::make_move_iterator(state.marks.begin()),
                              std::make_move_iterator(state.marks.end()));
    }
    state.marks.clear();
}

// Works on for one slice of the main loop: the earlier marks go first, then
// the publication is marked. At least DIAGNOSTIC_SLICE_MIN steps, then
// until the slice's time is spent. False once nothing is left.
bool work_slice(TessarinEditorView* view, DiagnosticsState& state) {
    auto buffer = source_buffer(view);
    if (!buffer) {
        state.retiring.clear();
        state.retired = 0;
        state.pending.reset();
        state.next = 0;
        return false;
    }
    GtkTextBuffer* text = GTK_TEXT_BUFFER(buffer.get());
    const auto now = Clock::now();
    const auto deadline = now + std::chrono::microseconds(state.slice_budget_us);
    if (state.slice_ended && state.last_steps > 0) {
        const double sample = std::chrono::duration<double, std::micro>(now - *state.slice_ended).count() /
                              double(state.last_steps);
        state.aftermath_us = state.aftermath_us < 0 ? sample : (state.aftermath_us + sample) / 2;
    }
    // As many steps as leave the aftermath within the budget too; before
    // the first aftermath is known, a few times the least.
    const size_t most =
        state.aftermath_us > 0
            ? std::max<size_t>(DIAGNOSTIC_SLICE_MIN,
                               size_t(std::min(1e9, double(state.slice_budget_us) / state.aftermath_us)))
            : 4 * DIAGNOSTIC_SLICE_MIN;
    const size_t count = state.pending ? state.pending->size() : 0;
    size_t steps = 0;
    auto spent = [&] {
        return ++steps >= DIAGNOSTIC_SLICE_MIN && (steps >= most || Clock::now() >= deadline);
    };
    // Every way out notes when this slice ended and how much it did.
    struct Ended {
        DiagnosticsState& state;
        const size_t& steps;
        ~Ended() {
            state.slice_ended = Clock::now();
            state.last_steps = steps;
        }
    } ended{state, steps};
    while (state.retired < state.retiring.size()) {
        // Each retired diagnostic is let go of here, so that freeing them is
        // spread over the slices too.
        const DiagnosticMark gone = std::move(state.retiring[state.retired++]);
        retire_one(text, gone);
        if (spent()) return true;
    }
    if (!state.retiring.empty()) {
        state.retiring.clear();
        state.retired = 0;
        remove_underlines(text);
        if (spent() && state.next < count) return true;
    }
    while (state.next < count) {
        mark_one(view, buffer.get(), (*state.pending)[state.next++], state.encoding, state.marks,
                 state.line_marks);
        if (spent() && state.next < count) return true;
    }
    state.pending.reset();
    state.next = 0;
    state.line_marks.clear();
    return false;
}

void keep_working(TessarinEditorView* view, DiagnosticsState& state) {
    // The time since an earlier run of slices says nothing of this one's.
    state.slice_ended.reset();
    if (!work_slice(view, state)) {
        state.slicer.stop();
        return;
    }
    if (state.slicer.active()) return;
    state.slicer.start_repeating(
        0,
        [weak = base::WeakRef<TessarinEditorView>(view)] {
            auto v = weak.lock();
            auto* s = v ? DIAGNOSTICS.find(v.get()) : nullptr;
            return s && work_slice(v.get(), *s);
        },
        G_PRIORITY_DEFAULT_IDLE);
}

}  // namespace

void add_diagnostic_tags(TessarinEditorView* view) {
    GtkTextBuffer* buffer = view ? text_buffer(view) : nullptr;
    if (!buffer) return;
    struct Tag {
        const char* name;
        PangoUnderline underline;
        GdkRGBA colour;
    };
    const Tag tags[] = {
        {"lsp-error", PANGO_UNDERLINE_ERROR, {0.88f, 0.11f, 0.14f, 1.0f}},
        {"lsp-warning", PANGO_UNDERLINE_ERROR, {0.9f, 0.45f, 0.0f, 1.0f}},
        {"lsp-info", PANGO_UNDERLINE_SINGLE, {0.21f, 0.52f, 0.89f, 1.0f}},
    };
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
    for (const auto& t : tags) {
        if (gtk_text_tag_table_lookup(table, t.name)) continue;
        gtk_text_buffer_create_tag(buffer, t.name, "underline", t.underline, "underline-rgba", &t.colour,
                                   nullptr);
    }
}

void install_diagnostic_categories(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return;
    for (const Category& c : CATEGORIES) {
        auto attrs = base::adopt_ref(gtk_source_mark_attributes_new());
        gtk_source_mark_attributes_set_icon_name(attrs.get(), c.icon);
        // The attributes live as long as the text widget; the view may go
        // first.
        base::connect<char*(GtkSourceMarkAttributes*, GtkSourceMark*)>(
            attrs.get(), "query-tooltip-text",
            [weak = base::WeakRef<TessarinEditorView>(view)](GtkSourceMarkAttributes*, GtkSourceMark* mark) {
                auto v = weak.lock();
                return g_strdup(v ? diagnostic_mark_tooltip(v.get(), mark).c_str() : "");
            });
        gtk_source_view_set_mark_attributes(text, c.name, attrs.get(), c.priority);
    }
}

const std::vector<DiagnosticMark>& diagnostic_marks(TessarinEditorView* view) {
    static const std::vector<DiagnosticMark> NONE;
    auto* state = view ? DIAGNOSTICS.find(view) : nullptr;
    return state ? state->marks : NONE;
}

void show_diagnostics(TessarinEditorView* view, const std::vector<lsp::Diagnostic>& diagnostics,
                      lsp::PositionEncoding encoding) {
    show_shared_diagnostics(view, std::make_shared<const std::vector<lsp::Diagnostic>>(diagnostics),
                            encoding);
}

void show_shared_diagnostics(TessarinEditorView* view,
                             std::shared_ptr<const std::vector<lsp::Diagnostic>> diagnostics,
                             lsp::PositionEncoding encoding) {
    if (!view || !text_widget(view)) return;
    DiagnosticsState& state = DIAGNOSTICS.get(view);
    retire_shown(state);
    state.line_marks.clear();
    state.pending = std::move(diagnostics);
    state.next = 0;
    state.encoding = encoding;
    if (state.pending) state.marks.reserve(state.pending->size());
    keep_working(view, state);
}

void clear_diagnostics(TessarinEditorView* view) {
    auto* state = view ? DIAGNOSTICS.find(view) : nullptr;
    if (!state) return;
    retire_shown(*state);
    state->line_marks.clear();
    state->pending.reset();
    state->next = 0;
    keep_working(view, *state);
}

bool marking_diagnostics(TessarinEditorView* view) {
    auto* state = view ? DIAGNOSTICS.find(view) : nullptr;
    return state && (state->pending || !state->retiring.empty());
}

void set_diagnostic_slice_budget(TessarinEditorView* view, int64_t microseconds) {
    if (view) DIAGNOSTICS.get(view).slice_budget_us = std::max<int64_t>(0, microseconds);
}

std::vector<lsp::Diagnostic> diagnostics_in_range(TessarinEditorView* view, int32_t start, int32_t end) {
    GtkTextBuffer* buffer = view && text_widget(view) ? text_buffer(view) : nullptr;
    if (!buffer) return {};
    std::vector<lsp::PlacedDiagnostic> placed;
    for (const DiagnosticMark& shown : diagnostic_marks(view)) {
        GtkTextIter from;
        GtkTextIter to;
        if (gtk_text_mark_get_deleted(shown.start_mark.get()) ||
            gtk_text_mark_get_deleted(shown.end_mark.get()))
            continue;
        gtk_text_buffer_get_iter_at_mark(buffer, &from, shown.start_mark.get());
        gtk_text_buffer_get_iter_at_mark(buffer, &to, shown.end_mark.get());
        placed.push_back({gtk_text_iter_get_offset(&from), gtk_text_iter_get_offset(&to), &shown.diagnostic});
    }
    return lsp::diagnostics_touching(placed, start, end);
}

std::string diagnostic_mark_tooltip(TessarinEditorView* view, GtkSourceMark* mark) {
    // A line's diagnostics of one kind share its mark: all of them, up to a
    // bound.
    std::string text;
    size_t listed = 0;
    size_t left_out = 0;
    for (const DiagnosticMark& shown : diagnostic_marks(view)) {
        if (shown.mark.get() != mark) continue;
        if (listed == MAX_DIAGNOSTICS_PER_TOOLTIP) {
            ++left_out;
            continue;
        }
        if (listed++ > 0) text += '\n';
        text += lsp::diagnostic_text(shown.diagnostic);
    }
    if (left_out > 0) text += "\nand " + std::to_string(left_out) + " more";
    return text;
}

}  // namespace tessarin::editor
