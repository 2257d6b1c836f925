#include "editor/lsp/text_edits.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "editor/view/change_hold.h"
#include "editor/view/document.h"
#include "editor/view/quiet_access.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

TESSARIN_LOGGER(log, "tessarin::editor::lsp::text_edits");

bool is_backwards(const lsp::LspRange& range) {
    const auto& [start, end] = range;
    return start.line != end.line ? start.line > end.line : start.character > end.character;
}

struct PlacedEdit {
    int start = 0;
    int end = 0;
    size_t index = 0;
};

// The character offset of a protocol position in the buffer as it is.
int offset_of(GtkTextBuffer* buffer, const lsp::LspPosition& position, lsp::PositionEncoding encoding,
              int line_count, std::string& line_cache, int& cached_line) {
    GtkTextIter iter;
    if (int64_t(position.line) > int64_t(line_count) - 1) {
        gtk_text_buffer_get_end_iter(buffer, &iter);
        return gtk_text_iter_get_offset(&iter);
    }
    const int line = int(position.line);
    // Formatting sends many edits per line; each line's text is read once.
    if (cached_line != line) {
        line_cache = line_text(buffer, line);
        cached_line = line;
    }
    const uint32_t chars = lsp::protocol_column_to_chars(line_cache, position.character, encoding);
    gtk_text_buffer_get_iter_at_line_offset(buffer, &iter, line, int(chars));
    return gtk_text_iter_get_offset(&iter);
}

// The edits placed in the text as it is, in text order; why not when they
// cannot be applied faithfully (see apply_text_edits).
tl::expected<std::vector<PlacedEdit>, EditsRefused> place_edits(GtkTextBuffer* buffer,
                                                                const std::vector<lsp::TextEdit>& edits,
                                                                lsp::PositionEncoding encoding) {
    // The buffer takes only UTF-8 without NUL; it would drop such a text
    // with a warning and leave the other edits of the step applied.
    for (const auto& edit : edits) {
        if (!g_utf8_validate(edit.new_text.data(), gssize(edit.new_text.size()), nullptr)) {
            log().info("Edits not applied: a new text is not UTF-8 or holds a NUL");
            return tl::unexpected(EditsRefused::NotText);
        }
        // Nothing says which text such a range means; taking it as the
        // text between its ends could replace the whole document.
        if (is_backwards(edit.range)) {
            log().info("Edits not applied: a range ends ({}:{}) before it starts ({}:{})",
                       edit.range.end.line, edit.range.end.character, edit.range.start.line,
                       edit.range.start.character);
            return tl::unexpected(EditsRefused::Backwards);
        }
    }
    const int line_count = gtk_text_buffer_get_line_count(buffer);
    std::string line_cache;
    int cached_line = -1;
    std::vector<PlacedEdit> placed;
    placed.reserve(edits.size());
    for (size_t i = 0; i < edits.size(); ++i) {
        const auto& range = edits[i].range;
        const int start = offset_of(buffer, range.start, encoding, line_count, line_cache, cached_line);
        // Both ends past the last line, or past their line's end, come to
        // one place; the end never lands before the start.
        const int end =
            std::max(start, offset_of(buffer, range.end, encoding, line_count, line_cache, cached_line));
        placed.push_back({start, end, i});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedEdit& a, const PlacedEdit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (size_t i = 1; i < placed.size(); ++i) {
        if (placed[i].start < placed[i - 1].end) {
            log().info("Edits not applied: two of their ranges overlap");
            return tl::unexpected(EditsRefused::Overlapping);
        }
    }
    return placed;
}

// Makes one placed edit. From the end towards the start, the offsets of
// the edits still to come stay valid; inserts at one place go last-sent
// first, which leaves their texts in the order they were sent.
void make_edit(GtkTextBuffer* buffer, const PlacedEdit& placed, const std::vector<lsp::TextEdit>& edits) {
    // One lookup per edit: the end is counted from the start, and the
    // buffer leaves the start iterator valid at the place of a deletion.
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, placed.start);
    if (placed.end != placed.start) {
        GtkTextIter end = at;
        gtk_text_iter_forward_chars(&end, placed.end - placed.start);
        gtk_text_buffer_delete(buffer, &at, &end);
    }
    const std::string& text = edits[placed.index].new_text;
    if (!text.empty()) gtk_text_buffer_insert(buffer, &at, text.data(), int(text.size()));
}

// Edits going into a view a slice of the main loop at a time: the buffer's
// user action and the document's change hold stay open until the last is
// in, so that they are one undo step and one change.
struct SlicedEdits {
    base::Ref<GtkTextBuffer> buffer;
    std::vector<lsp::TextEdit> edits;
    std::vector<PlacedEdit> placed;
    // placed[0, left) are still to make, from the back.
    size_t left = 0;
    std::function<void(std::optional<EditsRefused>)> done;
    bool was_editable = true;
    bool own_edit = false;
    std::vector<gulong> refusals;
    base::Timeout slicer;

    // A view that goes first leaves its buffer with the step closed.
    ~SlicedEdits() {
        for (gulong id : refusals) g_signal_handler_disconnect(buffer.get(), id);
        gtk_text_buffer_end_user_action(buffer.get());
    }
};

struct EditsState {
    std::unique_ptr<SlicedEdits> running;
    int64_t slice_budget_us = EDIT_SLICE_BUDGET_US;
    // The view's key controller that finishes edits going in (it does
    // nothing when none are).
    bool keys_installed = false;
};

const base::ObjectSlot<EditsState> EDITS{"tessarin-text-edits"};

constexpr const char* STILL_GOING_IN =
    "The language server's changes are still going in; the document can be changed once they are all in";

// Makes edits for one slice, or all that are left when `budget_us` is
// negative; false once none is left.
bool edit_slice(TessarinEditorView* view, SlicedEdits& sliced, int64_t budget_us) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::max<int64_t>(0, budget_us));
    GtkSourceView* text = text_widget(view);
    size_t made = 0;
    sliced.own_edit = true;
    // Each slice quiets the accessibility bridge and the buffer's property
    // notifications as one edit would; the document's listeners wait for
    // the last slice.
    run_as_one_change(text ? GTK_TEXT_VIEW(text) : nullptr, nullptr, [&] {
        while (sliced.left > 0) {
            make_edit(sliced.buffer.get(), sliced.placed[--sliced.left], sliced.edits);
            if (budget_us >= 0 && ++made >= EDIT_SLICE_MIN && std::chrono::steady_clock::now() >= deadline)
                break;
        }
    });
    sliced.own_edit = false;
    return sliced.left > 0;
}

// Closes the step, lets the view be edited again and tells the document's
// listeners and the caller.
void end_sliced(TessarinEditorView* view, EditsState& state) {
    std::unique_ptr<SlicedEdits> sliced = std::move(state.running);
    sliced->slicer.stop();
    if (GtkSourceView* text = text_widget(view))
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text), sliced->was_editable);
    auto done = std::move(sliced->done);
    sliced.reset();
    const std::optional<HeldRange> range = end_change_hold(G_OBJECT(view));
    if (Document* document = document_of(view); range && document)
        document->changed.emit(
            TextChange{range->start, range->removed, range->inserted, document->version()});
    if (done) done(std::nullopt);
}

void refuse_while_sliced(TessarinEditorView* view, GtkTextBuffer* buffer, const char* signal) {
    EditsState* state = EDITS.find(view);
    if (!state || !state->running || state->running->own_edit) return;
    g_signal_stop_emission_by_name(buffer, signal);
    report_status(view, STILL_GOING_IN);
}

}  // namespace

namespace {

std::optional<EditsRefused> apply_to_buffer(GtkTextBuffer* buffer, const std::vector<lsp::TextEdit>& edits,
                                            lsp::PositionEncoding encoding) {
    if (!buffer) return EditsRefused::Busy;
    if (edits.empty()) return std::nullopt;
    auto placed = place_edits(buffer, edits, encoding);
    if (!placed) return placed.error();
    gtk_text_buffer_begin_user_action(buffer);
    for (auto it = placed->rbegin(); it != placed->rend(); ++it) make_edit(buffer, *it, edits);
    gtk_text_buffer_end_user_action(buffer);
    return std::nullopt;
}

std::optional<EditsRefused> apply_to_view(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                                          lsp::PositionEncoding encoding) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer || applying_text_edits(view)) return EditsRefused::Busy;
    // A formatting reply holds thousands of edits: the document's listeners
    // (the server's sync, change marks, completion, the status counts) hear
    // them as the one change they make together, so that none of them works
    // once per edit.
    std::optional<EditsRefused> refused;
    GtkSourceView* text = text_widget(view);
    run_as_one_change(text ? GTK_TEXT_VIEW(text) : nullptr, view,
                      [&] { refused = apply_to_buffer(buffer, edits, encoding); });
    return refused;
}

}  // namespace

bool apply_text_edits(GtkTextBuffer* buffer, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding) {
    return !apply_to_buffer(buffer, edits, encoding);
}

bool apply_text_edits(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding) {
    return !apply_to_view(view, edits, encoding);
}

bool text_edits_fit(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                    lsp::PositionEncoding encoding) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer || applying_text_edits(view)) return false;
    return edits.empty() || place_edits(buffer, edits, encoding).has_value();
}

void apply_text_edits_in_slices(TessarinEditorView* view, std::vector<lsp::TextEdit> edits,
                                lsp::PositionEncoding encoding,
                                std::function<void(std::optional<EditsRefused> refused)> done) {
    GtkTextBuffer* buffer = text_buffer(view);
    GtkSourceView* text = text_widget(view);
    if (!buffer || !text || applying_text_edits(view) || edits.size() <= EDITS_AT_ONCE) {
        const std::optional<EditsRefused> refused = apply_to_view(view, edits, encoding);
        if (done) done(refused);
        return;
    }
    auto placed = place_edits(buffer, edits, encoding);
    if (!placed) {
        if (done) done(placed.error());
        return;
    }
    EditsState& state = EDITS.get(view);
    state.running = std::make_unique<SlicedEdits>();
    SlicedEdits& sliced = *state.running;
    sliced.buffer = base::take_ref(buffer);
    sliced.edits = std::move(edits);
    sliced.placed = std::move(*placed);
    sliced.left = sliced.placed.size();
    sliced.done = std::move(done);
    // Read-only as well as refused in the buffer: an edit refused there
    // comes after GtkSourceView's word completion has seen it, which then
    // loses track of its words.
    sliced.was_editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(text));
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    base::WeakRef<TessarinEditorView> weak(view);
    for (const char* signal : {"insert-text", "delete-range"}) {
        const bool inserts = std::string_view(signal) == "insert-text";
        sliced.refusals.push_back(
            inserts ? base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
                          buffer, signal,
                          [weak](GtkTextBuffer* b, GtkTextIter*, char*, int) {
                              if (auto v = weak.lock()) refuse_while_sliced(v.get(), b, "insert-text");
                          })
                    : base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
                          buffer, signal, [weak](GtkTextBuffer* b, GtkTextIter*, GtkTextIter*) {
                              if (auto v = weak.lock()) refuse_while_sliced(v.get(), b, "delete-range");
                          }));
    }
    // The window's Undo and Redo ask the buffer whatever the view allows.
    for (const char* signal : {"undo", "redo"})
        sliced.refusals.push_back(
            base::connect<void(GtkTextBuffer*)>(buffer, signal, [weak, signal](GtkTextBuffer* b) {
                if (auto v = weak.lock()) refuse_while_sliced(v.get(), b, signal);
            }));
    if (!state.keys_installed) {
        // Ahead of every handler of the text widget, which is inside the view.
        state.keys_installed = true;
        GtkEventController* keys = gtk_event_controller_key_new();
        gtk_event_controller_set_name(keys, TEXT_EDITS_KEYS);
        gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
            keys, "key-pressed", [weak](GtkEventControllerKey* k, guint, guint, GdkModifierType) -> gboolean {
                GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k));
                if (event && gdk_key_event_is_modifier(event)) return FALSE;
                if (auto v = weak.lock()) finish_text_edits(v.get());
                return FALSE;
            });
        gtk_widget_add_controller(GTK_WIDGET(view), keys);
    }
    begin_change_hold(G_OBJECT(view));
    gtk_text_buffer_begin_user_action(buffer);
    if (!edit_slice(view, sliced, state.slice_budget_us)) {
        end_sliced(view, state);
        return;
    }
    // Below drawing and input, like the marking of diagnostics: the text
    // view lays out the lines a slice changed between slices.
    sliced.slicer.start_repeating(
        0,
        [weak] {
            auto v = weak.lock();
            EditsState* s = v ? EDITS.find(v.get()) : nullptr;
            if (!s || !s->running) return false;
            if (edit_slice(v.get(), *s->running, s->slice_budget_us)) return true;
            end_sliced(v.get(), *s);
            return false;
        },
        G_PRIORITY_DEFAULT_IDLE);
}

bool applying_text_edits(TessarinEditorView* view) {
    EditsState* state = view ? EDITS.find(view) : nullptr;
    return state && state->running;
}

void finish_text_edits(TessarinEditorView* view) {
    EditsState* state = view ? EDITS.find(view) : nullptr;
    if (!state || !state->running) return;
    edit_slice(view, *state->running, -1);
    end_sliced(view, *state);
}

void set_text_edit_slice_budget(TessarinEditorView* view, int64_t microseconds) {
    if (view) EDITS.get(view).slice_budget_us = std::max<int64_t>(0, microseconds);
}

}  // namespace tessarin::editor
