#include "ui/window/statusbar.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "base/excerpt.h"
#include "base/text.h"
#include "editor/view/caret_view.h"
#include "editor/view/document.h"
#include "text/codec.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"

namespace {

// The last whole-document counts: the view they belong to (by identity, not
// kept alive) and its change counter when they were taken.
struct CountsCache {
    tessarin::base::WeakRef<TessarinEditorView> view;
    uint64_t change_count = 0;
    tessarin::ui::DocumentCounts counts;
};

// A range of a view's buffer counted a slice at a time, good while the
// view's change counter keeps the value it had when the count began.
struct SlicedCount {
    uint64_t change_count = 0;
    int start = 0;
    int end = 0;
    int next = 0;
    // The selection's count leaves out text hidden by folding.
    bool visible_only = false;
    tessarin::ui::TextCounter counter;

    bool done() const { return next >= end; }
};

// A field a feature added; the list keeps the order they were added in.
struct FeatureField {
    std::string name;
    tessarin::ui::StatusPlace place;
    int rank = 0;
    GtkLabel* label = nullptr;
};

struct StatusBarState {
    std::optional<CountsCache> counts_cache;
    GtkLabel* position_label = nullptr;
    GtkLabel* selection_label = nullptr;
    GtkLabel* language_label = nullptr;
    GtkLabel* encoding_field = nullptr;
    GtkLabel* line_ending_label = nullptr;
    GtkLabel* indentation_label = nullptr;
    GtkLabel* message_label = nullptr;
    // The room between the message and the document's fields.
    GtkWidget* spacer = nullptr;
    std::vector<FeatureField> feature_fields;
    tessarin::base::Signal<TessarinEditorView*> view_shown;
    tessarin::base::Timeout message_timer;
    guint message_ms = tessarin::ui::STATUS_MESSAGE_MS;
    GtkLabel* counts_label = nullptr;
    tessarin::base::Timeout counts_timer;
    guint counts_ms = tessarin::ui::COUNTS_DELAY_MS;
    // The count under way: the view it is for, its document and selection
    // parts (a part is absent when not needed), and the source that counts
    // one slice per turn of the main loop.
    tessarin::base::WeakRef<TessarinEditorView> counting_view;
    std::optional<SlicedCount> document_count;
    std::optional<SlicedCount> selection_count;
    tessarin::base::Timeout counts_slices;
    int slice_chars = tessarin::ui::COUNTS_SLICE_CHARS;
};

}  // namespace

struct _TessarinStatusBar {
    GtkBox parent_instance;
    StatusBarState* state;
};

G_DEFINE_FINAL_TYPE(TessarinStatusBar, tessarin_status_bar, GTK_TYPE_BOX)

namespace {

GtkLabel* dim_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_add_css_class(label, "dim-label");
    return GTK_LABEL(label);
}

GtkWidget* separator() {
    return gtk_separator_new(GTK_ORIENTATION_VERTICAL);
}

// A click anywhere on the label (on release) activates a window action; the
// action is looked up from the label, so it is found in the label's window.
void activate_on_click(GtkLabel* label, const char* action) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    tessarin::base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "released", [label, action = std::string(action)](GtkGestureClick*, int, double, double) {
            gtk_widget_activate_action(GTK_WIDGET(label), action.c_str(), nullptr);
        });
    gtk_widget_add_controller(GTK_WIDGET(label), GTK_EVENT_CONTROLLER(click));
    gtk_widget_set_cursor_from_name(GTK_WIDGET(label), "pointer");
}

void tessarin_status_bar_build(TessarinStatusBar* self) {
    StatusBarState& s = *self->state;
    GtkBox* box = GTK_BOX(self);
    GtkWidget* widget = GTK_WIDGET(self);
    gtk_orientable_set_orientation(GTK_ORIENTABLE(self), GTK_ORIENTATION_HORIZONTAL);
    gtk_box_set_spacing(box, 12);
    gtk_widget_set_margin_start(widget, 8);
    gtk_widget_set_margin_end(widget, 8);
    gtk_widget_set_margin_top(widget, 4);
    gtk_widget_set_margin_bottom(widget, 4);
    gtk_widget_add_css_class(widget, "statusbar");

    s.position_label = dim_label("Ln 1, Col 1");
    s.counts_label = dim_label("");
    s.selection_label = dim_label("");

    s.message_label = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_ellipsize(s.message_label, PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(s.message_label, 0.0f);
    gtk_widget_set_hexpand(GTK_WIDGET(s.message_label), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(s.message_label), FALSE);

    s.spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(s.spacer, TRUE);

    s.language_label = dim_label("Plain Text");
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.language_label), "Click to change the document's language");
    activate_on_click(s.language_label, "win.choose-language");

    s.encoding_field = dim_label("UTF-8");
    s.line_ending_label = dim_label("LF");
    s.indentation_label = dim_label("Spaces: 4");

    GtkWidget* children[] = {
        GTK_WIDGET(s.position_label),    separator(),
        GTK_WIDGET(s.counts_label),      GTK_WIDGET(s.selection_label),
        GTK_WIDGET(s.message_label),     s.spacer,
        GTK_WIDGET(s.language_label),    separator(),
        GTK_WIDGET(s.encoding_field),    separator(),
        GTK_WIDGET(s.line_ending_label), separator(),
        GTK_WIDGET(s.indentation_label),
    };
    for (GtkWidget* child : children) gtk_box_append(box, child);
}

void tessarin_status_bar_finalize(GObject* object) {
    TessarinStatusBar* self = TESSARIN_STATUS_BAR(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(tessarin_status_bar_parent_class)->finalize(object);
}

void tessarin_status_bar_dispose(GObject* object) {
    // A pending timeout must not outlive the labels it touches.
    TessarinStatusBar* self = TESSARIN_STATUS_BAR(object);
    if (self->state) {
        self->state->message_timer.stop();
        self->state->counts_timer.stop();
        self->state->counts_slices.stop();
    }
    G_OBJECT_CLASS(tessarin_status_bar_parent_class)->dispose(object);
}

}  // namespace

static void tessarin_status_bar_class_init(TessarinStatusBarClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = tessarin_status_bar_dispose;
    G_OBJECT_CLASS(klass)->finalize = tessarin_status_bar_finalize;
    gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_GROUP);
}

static void tessarin_status_bar_init(TessarinStatusBar* self) {
    self->state = new StatusBarState();
    tessarin_status_bar_build(self);
    gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_LABEL, "Status bar", -1);
}

namespace tessarin::ui {

StatusBar* new_status_bar() {
    return TESSARIN_STATUS_BAR(g_object_new(TESSARIN_TYPE_STATUS_BAR, nullptr));
}

void show_status_message(StatusBar* bar, std::string_view text) {
    if (!bar) return;
    StatusBarState& s = *bar->state;
    // Messages quote outside text (a file's line, a server's words).
    const std::string owned = base::bounded_message(text);
    gtk_label_set_text(s.message_label, owned.c_str());
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.message_label), owned.c_str());
    gtk_widget_set_visible(GTK_WIDGET(s.message_label), TRUE);
    // The timeout holds the bar weakly; dispose stops it in any case.
    base::WeakRef<StatusBar> weak(bar);
    s.message_timer.start(s.message_ms, [weak] {
        if (auto strong = weak.lock())
            gtk_widget_set_visible(GTK_WIDGET(strong->state->message_label), FALSE);
    });
}

void set_message_duration(StatusBar* bar, guint ms) {
    if (bar) bar->state->message_ms = ms;
}

void set_position(StatusBar* bar, unsigned line, unsigned column) {
    if (!bar) return;
    gtk_label_set_text(bar->state->position_label, fmt::format("Ln {}, Col {}", line, column).c_str());
}

void set_selected_lines(StatusBar* bar, unsigned count) {
    if (!bar) return;
    const std::string text = count >= 2 ? base::counted(count, "line", "lines") + " selected" : std::string();
    gtk_label_set_text(bar->state->selection_label, text.c_str());
}

void set_cursor_count(StatusBar* bar, unsigned count) {
    if (!bar || count < 2) return;
    gtk_label_set_text(bar->state->selection_label, base::counted(count, "cursor", "cursors").c_str());
}

unsigned caret_count(TessarinEditorView* view) {
    auto carets = editor::caret_view(view);
    return carets ? 1u + static_cast<unsigned>(editor::extra_carets(carets.get()).size()) : 1u;
}

namespace {

bool is_ascii_space(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x0B || c == 0x0C;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return is_ascii_space(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Letters and digits in Unicode's sense (Alphabetic or Numeric).
bool is_word_character(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The length of the UTF-8 sequence a lead byte starts, with the bits it
// gives and the least value its length may encode; 0 for a byte that starts
// no sequence.
size_t sequence_length(unsigned char b0, char32_t& value, char32_t& minimum) {
    if (b0 >= 0xC2 && b0 <= 0xDF) return value = b0 & 0x1F, minimum = 0x80, 2;
    if (b0 >= 0xE0 && b0 <= 0xEF) return value = b0 & 0x0F, minimum = 0x800, 3;
    if (b0 >= 0xF0 && b0 <= 0xF4) return value = b0 & 0x07, minimum = 0x10000, 4;
    return 0;
}

// The scalar value of the `length`-byte sequence at `i` (all of it within
// `text`), advancing `i` past it. A malformed sequence yields U+FFFD for its
// first byte only.
char32_t decode_sequence(std::string_view text, size_t& i, size_t length, char32_t value, char32_t minimum) {
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return value;
}

void show_counts(StatusBarState& s, const DocumentCounts& document,
                 const std::optional<DocumentCounts>& selection) {
    gtk_label_set_text(s.counts_label, counts_label_text(document, selection).c_str());
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.counts_label), counts_tooltip_text(document, selection).c_str());
}

// The counts of a view's whole text kept up to date edit by edit, from the
// text each edit removes and inserts and the runs at its edges, so that the
// cost of a keystroke does not grow with the document. Good from the first
// whole count onwards; an edit that went by unseen (the buffer's length
// disagrees) makes it wait for the next whole count.
struct LiveCounts {
    bool valid = false;
    tessarin::ui::DocumentCounts counts;  // lines holds the line feeds
    int64_t all_characters = 0;
    // Taken before an edit, applied once the buffer has made it: an edit a
    // handler stops never happens.
    std::optional<tessarin::ui::CountsChange> pending;
    bool tracking = false;
};

const tessarin::base::ObjectSlot<LiveCounts> LIVE_COUNTS{"tessarin-live-counts"};

bool is_separator(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x2013 || c == 0x2014 || is_white_space(c);
}

// Whether the run of non-separators next to `at` (before it or after it)
// holds a letter or digit. Stops at the first letter or digit, so it reads
// only a few characters of ordinary text.
bool word_next_to(const GtkTextIter* at, bool forward) {
    GtkTextIter it = *at;
    while (forward ? !gtk_text_iter_is_end(&it) : gtk_text_iter_backward_char(&it)) {
        const gunichar c = gtk_text_iter_get_char(&it);
        if (is_separator(c)) return false;
        if (is_word_character(c)) return true;
        if (forward) gtk_text_iter_forward_char(&it);
    }
    return false;
}

void apply_pending(GtkTextBuffer* buffer, LiveCounts& live) {
    if (!live.valid || !live.pending) return;
    const tessarin::ui::CountsChange change = *live.pending;
    live.pending.reset();
    const auto add = [](uint64_t& field, int64_t delta) {
        field = static_cast<uint64_t>(static_cast<int64_t>(field) + delta);
    };
    add(live.counts.words, change.words);
    add(live.counts.characters, change.characters);
    add(live.counts.characters_without_spaces, change.characters_without_spaces);
    add(live.counts.lines, change.line_feeds);
    live.all_characters += change.all_characters;
    if (live.all_characters != gtk_text_buffer_get_char_count(buffer)) live.valid = false;
}

void track_counts(TessarinEditorView* view, GtkTextBuffer* buffer) {
    LiveCounts& live = LIVE_COUNTS.get(view);
    if (live.tracking) return;
    live.tracking = true;
    tessarin::base::WeakRef<TessarinEditorView> weak(view);
    const auto with_live = [weak](auto&& fn) {
        if (auto v = weak.lock())
            if (LiveCounts* l = LIVE_COUNTS.find(v.get()); l && l->valid) fn(*l);
    };
    using InsertText = void(GtkTextBuffer*, GtkTextIter*, char*, int);
    using DeleteRange = void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*);
    tessarin::base::connect<InsertText>(
        buffer, "insert-text", [weak, with_live](GtkTextBuffer*, GtkTextIter* at, char* text, int length) {
            with_live([&](LiveCounts& l) {
                auto v = weak.lock();
                tessarin::editor::Document* doc = v ? tessarin::editor::document_of(v.get()) : nullptr;
                l.pending = tessarin::ui::count_change(
                    {}, std::string_view(text, static_cast<size_t>(length)), word_next_to(at, false),
                    word_next_to(at, true),
                    doc ? std::optional<uint64_t>(doc->inserted_chars(text, length)) : std::nullopt);
            });
        });
    tessarin::base::connect<DeleteRange>(
        buffer, "delete-range", [with_live](GtkTextBuffer* b, GtkTextIter* from, GtkTextIter* to) {
            with_live([&](LiveCounts& l) {
                GtkTextIter start = *from, end = *to;
                gtk_text_iter_order(&start, &end);
                auto removed = tessarin::base::take_string(gtk_text_buffer_get_text(b, &start, &end, TRUE));
                l.pending = tessarin::ui::count_change(removed, {}, word_next_to(&start, false),
                                                       word_next_to(&end, true));
            });
        });
    // Counted from inside the buffer's own handler of the edit: an
    // after-handler may edit the text again (a snippet rewrites its mirrored
    // places there) and note its own change over this one.
    tessarin::base::connect<void(GtkTextBuffer*)>(buffer, "changed", [with_live](GtkTextBuffer* b) {
        with_live([&](LiveCounts& l) { apply_pending(b, l); });
    });
}

// The counts of the whole text as a whole count gives them.
tessarin::ui::DocumentCounts live_result(GtkTextBuffer* buffer, const LiveCounts& live) {
    tessarin::ui::DocumentCounts counts = live.counts;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    if (gtk_text_iter_backward_char(&end) && gtk_text_iter_get_char(&end) != '\n') ++counts.lines;
    return counts;
}

// A whole count of the view's text as it is now starts the live counts.
void start_live_counts(TessarinEditorView* view, GtkTextBuffer* buffer,
                       const tessarin::ui::DocumentCounts& whole) {
    LiveCounts& live = LIVE_COUNTS.get(view);
    track_counts(view, buffer);
    live.counts = whole;
    live.counts.lines = 0;
    // 1 when the last line ends without a line feed.
    const uint64_t open_line = live_result(buffer, live).lines;
    live.counts.lines = whole.lines - open_line;
    live.all_characters = gtk_text_buffer_get_char_count(buffer);
    live.pending.reset();
    live.valid = true;
}

// Counts up to `budget` characters of the part; gives what is left of the budget.
int count_slice(GtkTextBuffer* buffer, SlicedCount& part, int budget) {
    const int stop = part.end - part.next > budget ? part.next + budget : part.end;
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, part.next);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, stop);
    auto text = base::take_string(gtk_text_buffer_get_text(buffer, &from, &to, !part.visible_only));
    part.counter.add(text);
    budget -= stop - part.next;
    part.next = stop;
    return budget;
}

// One turn's share of the count under way: a slice of the document, then of
// the selection; the label once both are counted. False when nothing is
// left to do, having shown the counts or dropped a count the text outran.
bool count_next_slice(StatusBarState& s) {
    auto view = s.counting_view.lock();
    const auto drop = [&s] {
        s.document_count.reset();
        s.selection_count.reset();
        return false;
    };
    if (!view) return drop();
    const auto& doc = editor::document(view.get());
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    for (const auto* part : {&s.document_count, &s.selection_count})
        if (*part && (!buffer || (*part)->change_count != doc.version())) return drop();

    int budget = s.slice_chars;
    for (auto* part : {&s.document_count, &s.selection_count})
        if (*part && !(*part)->done() && budget > 0) budget = count_slice(buffer, **part, budget);
    if ((s.document_count && !s.document_count->done()) || (s.selection_count && !s.selection_count->done()))
        return true;

    if (s.document_count) {
        s.counts_cache.emplace();
        s.counts_cache->view.set(view.get());
        s.counts_cache->change_count = s.document_count->change_count;
        s.counts_cache->counts = s.document_count->counter.result();
        s.document_count.reset();
        start_live_counts(view.get(), buffer, s.counts_cache->counts);
    }
    std::optional<DocumentCounts> selection;
    if (s.selection_count) selection = s.selection_count->counter.result();
    s.selection_count.reset();
    const LiveCounts* live = LIVE_COUNTS.find(view.get());
    DocumentCounts document;
    if (live && live->valid)
        document = live_result(buffer, *live);
    else if (s.counts_cache)
        document = s.counts_cache->counts;
    show_counts(s, document, selection);
    return false;
}

// The 150 ms timeout's work: the counts of the document (unless its text is
// as last counted) and of the selection, begun now and finished across
// turns of the main loop when they are larger than a slice. A count under
// way for the same text and selection goes on where it is.
void update_counts(StatusBar* bar, TessarinEditorView* view) {
    StatusBarState& s = *bar->state;
    const auto& doc = editor::document(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    if (s.counting_view.lock().get() != view) {
        s.counting_view.set(view);
        s.document_count.reset();
        s.selection_count.reset();
    }
    if (!buffer) {
        // A view without its text widget holds no text.
        s.counts_slices.stop();
        s.document_count.reset();
        s.selection_count.reset();
        s.counts_cache.emplace();
        s.counts_cache->view.set(view);
        s.counts_cache->change_count = doc.version();
        show_counts(s, s.counts_cache->counts, std::nullopt);
        return;
    }
    const auto starts_anew = [&](const std::optional<SlicedCount>& part, int start, int end) {
        return !part || part->change_count != doc.version() || part->start != start || part->end != end;
    };

    const LiveCounts* live = LIVE_COUNTS.find(view);
    const bool cached =
        (live && live->valid) || (s.counts_cache && s.counts_cache->view.lock().get() == view &&
                                  s.counts_cache->change_count == doc.version());
    const int length = gtk_text_buffer_get_char_count(buffer);
    if (cached)
        s.document_count.reset();
    else if (starts_anew(s.document_count, 0, length))
        s.document_count = SlicedCount{doc.version(), 0, length, 0, false, {}};

    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        s.selection_count.reset();
    } else {
        const int from = gtk_text_iter_get_offset(&start);
        const int to = gtk_text_iter_get_offset(&end);
        if (starts_anew(s.selection_count, from, to))
            s.selection_count = SlicedCount{doc.version(), from, to, from, true, {}};
    }

    // The first slice now, so a small document shows its counts at once.
    if (!count_next_slice(s)) {
        s.counts_slices.stop();
        return;
    }
    if (s.counts_slices.active()) return;
    base::WeakRef<StatusBar> weak(bar);
    // Below drawing, so the screen keeps up, and above the text view's
    // layout of lines off the screen, which can take minutes in a large
    // document and would keep the counts waiting.
    s.counts_slices.start_repeating(
        0,
        [weak] {
            auto strong = weak.lock();
            return strong && count_next_slice(*strong->state);
        },
        GDK_PRIORITY_REDRAW + 4);
}

}  // namespace

size_t TextCounter::scan(std::string_view text, size_t limit, bool at_end) {
    size_t i = 0;
    while (i < limit) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c;
        if (b0 < 0x80) {
            c = b0;
            ++i;
        } else {
            char32_t value = 0, minimum = 0;
            const size_t length = sequence_length(b0, value, minimum);
            if (length == 0) {
                c = 0xFFFD;
                ++i;
            } else if (i + length > text.size()) {
                // The rest of the character may be in the next piece.
                if (!at_end) return i;
                c = 0xFFFD;
                ++i;
            } else {
                c = decode_sequence(text, i, length, value, minimum);
            }
        }
        bool separator;
        if (c == '\n' || c == '\r') {
            if (c == '\n') ++counts_.lines;
            separator = true;
        } else {
            ++counts_.characters;
            const bool space = is_white_space(c);
            if (!space) ++counts_.characters_without_spaces;
            separator = space || c == 0x2013 || c == 0x2014;
        }
        if (separator) {
            if (in_word_) ++counts_.words;
            in_word_ = false;
        } else if (!in_word_ && is_word_character(c)) {
            in_word_ = true;
        }
    }
    return i;
}

void TextCounter::add(std::string_view piece) {
    if (piece.empty()) return;
    empty_ = false;
    ends_with_line_feed_ = piece.back() == '\n';
    if (!carry_.empty()) {
        // A character begun in the last piece ends within this one's first
        // three bytes, or this piece is shorter and it goes on further.
        std::string joined = carry_;
        joined.append(piece.substr(0, std::min<size_t>(piece.size(), 3)));
        const size_t used = scan(joined, carry_.size(), false);
        if (used < carry_.size()) {
            carry_ = joined.substr(used);
            return;
        }
        piece.remove_prefix(used - carry_.size());
        carry_.clear();
    }
    const size_t used = scan(piece, piece.size(), false);
    carry_.assign(piece.substr(used));
}

DocumentCounts TextCounter::result() const {
    TextCounter end = *this;
    end.scan(end.carry_, end.carry_.size(), true);
    DocumentCounts counts = end.counts_;
    if (end.in_word_) ++counts.words;
    counts.lines = end.counts_.lines + (empty_ || ends_with_line_feed_ ? 0 : 1);
    return counts;
}

TextCounter::Tally TextCounter::tally() const {
    TextCounter end = *this;
    end.scan(end.carry_, end.carry_.size(), true);
    return {end.counts_, end.in_word_};
}

CountsChange count_change(std::string_view removed, std::string_view inserted, bool word_before,
                          bool word_after, std::optional<uint64_t> inserted_chars) {
    // The runs at the edges end at separators (or the document's ends), so
    // no word reaches past them: the words of the stretch from one edge to
    // the other, before and after, are all that changes.
    const auto stretch = [&](std::string_view middle) {
        TextCounter counter(word_before);
        counter.add(middle);
        TextCounter::Tally t = counter.tally();
        if (t.in_word || word_after) ++t.counts.words;
        return t.counts;
    };
    const DocumentCounts before = stretch(removed);
    const DocumentCounts after = stretch(inserted);
    const auto diff = [](uint64_t a, uint64_t b) {
        return static_cast<int64_t>(a) - static_cast<int64_t>(b);
    };
    CountsChange change;
    change.words = diff(after.words, before.words);
    change.characters = diff(after.characters, before.characters);
    change.characters_without_spaces =
        diff(after.characters_without_spaces, before.characters_without_spaces);
    change.line_feeds = diff(after.lines, before.lines);
    change.all_characters =
        static_cast<int64_t>(inserted_chars
                                 ? *inserted_chars
                                 : g_utf8_strlen(inserted.data(), static_cast<gssize>(inserted.size()))) -
        static_cast<int64_t>(g_utf8_strlen(removed.data(), static_cast<gssize>(removed.size())));
    return change;
}

DocumentCounts count_text(std::string_view text) {
    TextCounter counter;
    counter.add(text);
    return counter.result();
}

std::string counts_label_text(const DocumentCounts& document,
                              const std::optional<DocumentCounts>& selection) {
    if (!selection)
        return base::counted(document.words, "word", "words") + ", " +
               base::counted(document.characters, "character", "characters");
    return fmt::format("{} of {} words, {} of {} characters", base::format_count(selection->words),
                       base::format_count(document.words), base::format_count(selection->characters),
                       base::format_count(document.characters));
}

std::string counts_tooltip_text(const DocumentCounts& document,
                                const std::optional<DocumentCounts>& selection) {
    std::string text = fmt::format(
        "Words: {}\nCharacters: {} ({} without spaces)\nLines: {}", base::format_count(document.words),
        base::format_count(document.characters), base::format_count(document.characters_without_spaces),
        base::format_count(document.lines));
    if (selection)
        text += fmt::format("\n\nSelected: {}, {} ({} without spaces), {}",
                            base::counted(selection->words, "word", "words"),
                            base::counted(selection->characters, "character", "characters"),
                            base::format_count(selection->characters_without_spaces),
                            base::counted(selection->lines, "line", "lines"));
    return text;
}

void schedule_counts(StatusBar* bar, TessarinEditorView* view) {
    if (!bar || !view) return;
    base::WeakRef<StatusBar> weak_bar(bar);
    base::WeakRef<TessarinEditorView> weak_view(view);
    // Restarting is the debounce: counting happens once typing pauses.
    bar->state->counts_timer.start(bar->state->counts_ms, [weak_bar, weak_view] {
        auto strong_bar = weak_bar.lock();
        auto strong_view = weak_view.lock();
        if (strong_bar && strong_view) update_counts(strong_bar.get(), strong_view.get());
    });
}

void set_counts_delay(StatusBar* bar, guint ms) {
    if (bar) bar->state->counts_ms = ms;
}

void set_counts_slice(StatusBar* bar, int chars) {
    if (bar) bar->state->slice_chars = chars < 1 ? 1 : chars;
}

bool counts_pending(StatusBar* bar) {
    return bar && (bar->state->counts_timer.active() || bar->state->counts_slices.active());
}

bool count_under_way(StatusBar* bar) {
    return bar && bar->state->counts_slices.active();
}

void update_from_view(StatusBar* bar, TessarinEditorView* view) {
    if (!bar || !view) return;
    StatusBarState& s = *bar->state;
    auto& doc = editor::document(view);
    auto [line, column] = editor::cursor_line_column(view);
    set_position(bar, line, column);
    set_selected_lines(bar, editor::selected_line_count(view));
    schedule_counts(bar, view);
    // After the selected lines, so that several carets replace that text.
    set_cursor_count(bar, caret_count(view));
    gtk_label_set_text(s.language_label, doc.language_name.c_str());
    gtk_label_set_text(s.encoding_field,
                       text::encoding_label(doc.text_format.encoding, doc.text_format.bom).c_str());
    const char* ending = "LF";
    if (doc.text_format.line_ending == text::LineEnding::Crlf) ending = "CRLF";
    if (doc.text_format.line_ending == text::LineEnding::Cr) ending = "CR";
    gtk_label_set_text(s.line_ending_label, ending);
    bool spaces = true;
    int width = 4;
    if (GtkSourceView* text = editor::text_widget(view)) {
        spaces = gtk_source_view_get_insert_spaces_instead_of_tabs(text);
        width = gtk_source_view_get_indent_width(text);
        if (width < 1) width = static_cast<int>(gtk_source_view_get_tab_width(text));
    }
    gtk_label_set_text(s.indentation_label, fmt::format("{}: {}", spaces ? "Spaces" : "Tabs", width).c_str());
    s.view_shown.emit(view);
}

GtkLabel* add_status_field(StatusBar* bar, std::string_view name, StatusPlace place, int rank,
                           GtkLabel* field) {
    if (!bar || !field) return nullptr;
    StatusBarState& s = *bar->state;
    if (GtkLabel* known = status_field(bar, name)) {
        g_object_ref_sink(field);
        g_object_unref(field);
        return known;
    }
    // Fields of a place stand by rank, then in the order they were added:
    // the new one follows the last that ranks no higher, or the bar's own
    // field that opens the place.
    GtkWidget* after = place == StatusPlace::AfterSelection ? GTK_WIDGET(s.selection_label) : s.spacer;
    const FeatureField* before = nullptr;
    for (const FeatureField& other : s.feature_fields)
        if (other.place == place && other.rank <= rank && (!before || other.rank >= before->rank))
            before = &other;
    if (before) after = GTK_WIDGET(before->label);
    s.feature_fields.push_back(FeatureField{std::string(name), place, rank, field});
    gtk_box_insert_child_after(GTK_BOX(bar), GTK_WIDGET(field), after);
    return field;
}

GtkLabel* status_field(StatusBar* bar, std::string_view name) {
    if (!bar) return nullptr;
    for (const FeatureField& field : bar->state->feature_fields)
        if (field.name == name) return field.label;
    return nullptr;
}

base::Connection on_view_shown(StatusBar* bar, std::function<void(TessarinEditorView*)> listener) {
    if (!bar) return {};
    return bar->state->view_shown.connect(std::move(listener));
}

void activate_on_click(GtkLabel* field, const char* action) {
    ::activate_on_click(field, action);
}

GtkLabel* position_label(StatusBar* bar) {
    return bar->state->position_label;
}
GtkLabel* selection_label(StatusBar* bar) {
    return bar->state->selection_label;
}
GtkLabel* counts_label(StatusBar* bar) {
    return bar->state->counts_label;
}
GtkLabel* message_label(StatusBar* bar) {
    return bar->state->message_label;
}
GtkLabel* language_label(StatusBar* bar) {
    return bar->state->language_label;
}
GtkLabel* encoding_field(StatusBar* bar) {
    return bar->state->encoding_field;
}
GtkLabel* line_ending_label(StatusBar* bar) {
    return bar->state->line_ending_label;
}
GtkLabel* indentation_label(StatusBar* bar) {
    return bar->state->indentation_label;
}

bool message_pending(StatusBar* bar) {
    return bar && bar->state->message_timer.active();
}

}  // namespace tessarin::ui
