/*
 * Builds the window's status bar as a GtkBox of labels and keeps their texts in step with a view.
 * Setters write single labels at once and update_from_view refreshes those that describe a view,
 * while counting words and characters is put off by schedule_counts to a timeout, since it can
 * read the whole document. That timeout ends in update_counts, which reuses the last document
 * count while the same view has not changed. Labels, timers and cache live in one StatusBarState,
 * made in init, quieted in dispose and freed in finalize. Selected lines and caret count share a
 * label, so the caret count must be written last.
 */
#include "ui/statusbar.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <string>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/caret_view.h"
#include "text/codec.h"
#include "editor/view.h"
#include "editor/view_access.h"
#include "lsp/manager.h"
#include "ui/main_window.h"
#include "ui/menus.h"
#include "ui/services.h"

namespace {

// The last whole-document counts: the view they belong to (by identity, not
// kept alive) and its change counter when they were taken.
struct CountsCache {
    tessarin::base::WeakRef<TessarinEditorView> view;
    uint64_t change_count = 0;
    tessarin::ui::DocumentCounts counts;
};

// The label pointers are borrowed: the box owns the labels once build has appended them, and they
// go when it does.
struct StatusBarState {
    std::optional<CountsCache> counts_cache;
    GtkLabel* position_label = nullptr;
    GtkLabel* selection_label = nullptr;
    GtkLabel* language_label = nullptr;
    GtkLabel* encoding_field = nullptr;
    GtkLabel* line_ending_label = nullptr;
    GtkLabel* indentation_label = nullptr;
    GtkLabel* problems_label = nullptr;
    GtkLabel* message_label = nullptr;
    GtkLabel* git_label = nullptr;
    tessarin::base::Timeout message_timer;
    GtkLabel* recording_label = nullptr;
    GtkLabel* counts_label = nullptr;
    tessarin::base::Timeout counts_timer;
};

}  // namespace

struct _TessarinStatusBar {
    GtkBox parent_instance;
    // On the heap because GObject hands out zeroed instance memory without running C++
    // constructors; init makes it and finalize deletes it.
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
    // Button 0 lets any mouse button trigger the gesture, which by default answers to the primary
    // one only.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    tessarin::base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "released", [label, action = std::string(action)](GtkGestureClick*, int, double, double) {
            gtk_widget_activate_action(GTK_WIDGET(label), action.c_str(), nullptr);
        });
    // The label takes over the gesture here, so the handler's plain label pointer does not outlast
    // the label.
    gtk_widget_add_controller(GTK_WIDGET(label), GTK_EVENT_CONTROLLER(click));
    gtk_widget_set_cursor_from_name(GTK_WIDGET(label), "pointer");
}

gboolean query_recording_tooltip(GtkWidget* widget, int, int, gboolean, GtkTooltip* tooltip) {
    // Asked at each query, so a changed shortcut shows at once.
    const std::string text = tessarin::ui::tooltip_with_shortcut(
        widget, "Stop with Edit \u25b8 Macros \u25b8 Record Macro", "win.record-macro");
    gtk_tooltip_set_text(tooltip, text.c_str());
    return TRUE;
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

    s.recording_label = GTK_LABEL(gtk_label_new("\u25cf Recording macro"));
    gtk_widget_add_css_class(GTK_WIDGET(s.recording_label), "error");
    gtk_widget_set_visible(GTK_WIDGET(s.recording_label), FALSE);
    gtk_widget_set_has_tooltip(GTK_WIDGET(s.recording_label), TRUE);
    tessarin::base::connect<gboolean(GtkWidget*, int, int, gboolean, GtkTooltip*)>(
        s.recording_label, "query-tooltip", &query_recording_tooltip);

    s.message_label = GTK_LABEL(gtk_label_new(""));
    gtk_label_set_ellipsize(s.message_label, PANGO_ELLIPSIZE_END);
    gtk_label_set_xalign(s.message_label, 0.0f);
    gtk_widget_set_hexpand(GTK_WIDGET(s.message_label), TRUE);
    gtk_widget_set_visible(GTK_WIDGET(s.message_label), FALSE);

    // While the message is hidden, the expanding spacer takes the free room and keeps the labels
    // after it at the right edge; while it shows, both expand and share that room.
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);

    s.problems_label = dim_label("");
    gtk_label_set_ellipsize(s.problems_label, PANGO_ELLIPSIZE_END);
    // Caps the natural width, so a long summary is cut with an ellipsis instead of squeezing its
    // neighbours; the tooltip carries the full text.
    gtk_label_set_max_width_chars(s.problems_label, 48);
    activate_on_click(s.problems_label, "win.show-problems");

    s.git_label = dim_label("");
    gtk_widget_set_visible(GTK_WIDGET(s.git_label), FALSE);

    s.language_label = dim_label("Plain Text");
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.language_label), "Click to change the document's language");
    activate_on_click(s.language_label, "win.choose-language");

    s.encoding_field = dim_label("UTF-8");
    s.line_ending_label = dim_label("LF");
    s.indentation_label = dim_label("Spaces: 4");

    GtkWidget* children[] = {
        GTK_WIDGET(s.position_label),
        separator(),
        GTK_WIDGET(s.counts_label),
        GTK_WIDGET(s.selection_label),
        GTK_WIDGET(s.recording_label),
        GTK_WIDGET(s.message_label),
        spacer,
        GTK_WIDGET(s.problems_label),
        GTK_WIDGET(s.git_label),
        GTK_WIDGET(s.language_label),
        separator(),
        GTK_WIDGET(s.encoding_field),
        separator(),
        GTK_WIDGET(s.line_ending_label),
        separator(),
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
    // Dispose may run more than once and finalize comes after it, so the state is only quieted
    // here and deleted there.
    if (self->state) {
        self->state->message_timer.stop();
        self->state->counts_timer.stop();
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
    // The state must exist before build, which stores its labels there.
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
    // A string_view need not end in a null byte, which the GTK calls require.
    const std::string owned(text);
    gtk_label_set_text(s.message_label, owned.c_str());
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.message_label), owned.c_str());
    gtk_widget_set_visible(GTK_WIDGET(s.message_label), TRUE);
    // The timeout holds the bar weakly; dispose stops it in any case.
    base::WeakRef<StatusBar> weak(bar);
    // Starting the timer again replaces a running one, so a second message gets its full time
    // before it is hidden.
    s.message_timer.start(STATUS_MESSAGE_MS, [weak] {
        if (auto strong = weak.lock())
            gtk_widget_set_visible(GTK_WIDGET(strong->state->message_label), FALSE);
    });
}

void set_position(StatusBar* bar, unsigned line, unsigned column) {
    if (!bar) return;
    gtk_label_set_text(bar->state->position_label, fmt::format("Ln {}, Col {}", line, column).c_str());
}

void set_selected_lines(StatusBar* bar, unsigned count) {
    if (!bar) return;
    // Below two lines the label is emptied, which also clears an earlier caret count.
    const std::string text = count >= 2 ? fmt::format("{} lines selected", count) : std::string();
    gtk_label_set_text(bar->state->selection_label, text.c_str());
}

void set_cursor_count(StatusBar* bar, unsigned count) {
    // With a single caret the label is left alone, so the text from set_selected_lines stands.
    // With three carets, "3 cursors" replaces it.
    if (!bar || count < 2) return;
    gtk_label_set_text(bar->state->selection_label, fmt::format("{} cursors", count).c_str());
}

unsigned caret_count(TessarinEditorView* view) {
    auto carets = editor::caret_view(view);
    // The main caret is not among the extra ones: two extra carets make 3. Without a caret view
    // there is just the main one.
    return carets ? 1u + static_cast<unsigned>(editor::extra_carets(carets.get()).size()) : 1u;
}

namespace {

bool is_ascii_space(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x0B || c == 0x0C;
}

bool is_white_space(char32_t c) {
    // ASCII is answered directly, which spares an ICU lookup per character in plain ASCII text.
    if (c < 0x80) return is_ascii_space(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Letters and digits in Unicode's sense (Alphabetic or Numeric).
bool is_word_character(char32_t c) {
    // Setting bit 0x20 folds capitals to small letters: 'Q' (0x51) becomes 'q' (0x71), while '['
    // (0x5B) becomes 0x7B, just past 'z', and is refused.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const auto u = static_cast<UChar32>(c);
    // The numeric type adds characters that are numbers but not alphabetic, such as '½'.
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The scalar value starting at `i`, advancing `i` past it. A malformed or
// truncated sequence yields U+FFFD for its first byte only.
char32_t next_scalar(std::string_view text, size_t& i) {
    // Read as unsigned char, since a plain char may be signed and bytes from 0x80 up would then
    // compare as negative.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    size_t length = 0;
    char32_t value = 0;
    // The smallest value that needs this length; anything below it is an overlong form, refused
    // after decoding.
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, value = b0 & 0x07, minimum = 0x10000;
    }
    // Length 0 means a byte that cannot start a sequence: a stray continuation byte, 0xC0, 0xC1 or
    // one above 0xF4. Advancing by one byte lets decoding resume at the next, so a cut-off E2 82
    // at the end gives two U+FFFD.
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and then
        // 0x20AC, the euro sign.
        value = (value << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode can pass the byte tests above; E0 80
    // 80, for one, decodes to 0, below its minimum of 0x800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return value;
}

const char* plural(uint64_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

std::string counted(uint64_t count, const char* one, const char* many) {
    return fmt::format("{} {}", format_count(count), plural(count, one, many));
}

// The 150 ms timeout's work.
void update_counts(StatusBar* bar, TessarinEditorView* view) {
    StatusBarState& s = *bar->state;
    editor::EditorViewState& vs = editor::view_state(view);
    DocumentCounts document;
    // A moved caret schedules counts too, so the whole text is read again only when the view or
    // its change counter differs. The weak reference matters: a dead view locks to null, so a new
    // view at the same address is not taken for it.
    if (s.counts_cache && s.counts_cache->view.lock().get() == view &&
        s.counts_cache->change_count == vs.change_count) {
        document = s.counts_cache->counts;
    } else {
        document = count_text(editor::document_text(view));
        s.counts_cache.emplace();
        s.counts_cache->view.set(view);
        s.counts_cache->change_count = vs.change_count;
        s.counts_cache->counts = document;
    }
    std::optional<DocumentCounts> selection;
    if (vs.text_view) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(vs.text_view));
        GtkTextIter start, end;
        // FALSE means nothing is selected; the optional then stays empty and the label shows
        // document totals only.
        if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
            // Folded text is not part of what the user sees selected.
            auto text = base::take_string(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
            selection = count_text(text);
        }
    }
    gtk_label_set_text(s.counts_label, counts_label_text(document, selection).c_str());
    gtk_widget_set_tooltip_text(GTK_WIDGET(s.counts_label), counts_tooltip_text(document, selection).c_str());
}

}  // namespace

DocumentCounts count_text(std::string_view text) {
    DocumentCounts counts;
    if (text.empty()) return counts;
    uint64_t line_feeds = 0;
    // Words are counted when they end, so in_word carries over from one character to the next.
    bool in_word = false;
    for (size_t i = 0; i < text.size();) {
        const char32_t c = next_scalar(text, i);
        bool separator;
        if (c == '\n' || c == '\r') {
            // Only line feeds count as lines, and neither half of a CRLF counts as a character:
            // "a\r\nb" has 2 characters and 2 lines.
            if (c == '\n') ++line_feeds;
            separator = true;
        } else {
            ++counts.characters;
            const bool space = is_white_space(c);
            if (!space) ++counts.characters_without_spaces;
            // En and em dashes split words but hyphens and apostrophes do not: "a–b" is two words,
            // "well-known" and "don't" are one each.
            separator = space || c == 0x2013 || c == 0x2014;
        }
        if (separator) {
            // A run without a letter or digit never sets in_word, so a lone "+" is no word.
            if (in_word) ++counts.words;
            in_word = false;
        } else if (!in_word && is_word_character(c)) {
            in_word = true;
        }
    }
    // The text may end inside a word, with no separator to count it.
    if (in_word) ++counts.words;
    // A last line without a line feed counts as well: "a\nb" has 1 + 1 = 2 lines, "a\n" has 1 + 0
    // = 1.
    counts.lines = line_feeds + (text.back() == '\n' ? 0 : 1);
    return counts;
}

std::string format_count(uint64_t count) {
    std::string digits = std::to_string(count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the number of digits left is a multiple of three, but not at
        // the front: 1234567 has 6 left at i = 1 and 3 at i = 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string counts_label_text(const DocumentCounts& document,
                              const std::optional<DocumentCounts>& selection) {
    // Without a selection the label reads like "1 word, 5 characters"; with one, like "12 of 3,400
    // words, 60 of 20,000 characters".
    if (!selection)
        return counted(document.words, "word", "words") + ", " +
               counted(document.characters, "character", "characters");
    return fmt::format("{} of {} words, {} of {} characters", format_count(selection->words),
                       format_count(document.words), format_count(selection->characters),
                       format_count(document.characters));
}

std::string counts_tooltip_text(const DocumentCounts& document,
                                const std::optional<DocumentCounts>& selection) {
    std::string text =
        fmt::format("Words: {}\nCharacters: {} ({} without spaces)\nLines: {}", format_count(document.words),
                    format_count(document.characters), format_count(document.characters_without_spaces),
                    format_count(document.lines));
    if (selection)
        text += fmt::format(
            "\n\nSelected: {}, {} ({} without spaces), {}", counted(selection->words, "word", "words"),
            counted(selection->characters, "character", "characters"),
            format_count(selection->characters_without_spaces), counted(selection->lines, "line", "lines"));
    return text;
}

void set_problem_summary(StatusBar* bar, const std::optional<std::string>& summary) {
    if (!bar) return;
    GtkLabel* label = bar->state->problems_label;
    if (summary) {
        gtk_label_set_text(label, summary->c_str());
        const std::string tooltip =
            *summary + "\n" +
            tooltip_with_shortcut(GTK_WIDGET(bar), "Click to see every problem", "win.show-problems");
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), tooltip.c_str());
        gtk_widget_set_visible(GTK_WIDGET(label), TRUE);
    } else {
        gtk_label_set_text(label, "");
        gtk_widget_set_tooltip_text(GTK_WIDGET(label), nullptr);
        gtk_widget_set_visible(GTK_WIDGET(label), FALSE);
    }
}

void schedule_counts(StatusBar* bar, TessarinEditorView* view) {
    if (!bar || !view) return;
    // Both are held weakly, as either may be closed before the timeout runs; then nothing is
    // counted.
    base::WeakRef<StatusBar> weak_bar(bar);
    base::WeakRef<TessarinEditorView> weak_view(view);
    // Restarting is the debounce: counting happens once typing pauses.
    bar->state->counts_timer.start(COUNTS_DELAY_MS, [weak_bar, weak_view] {
        auto strong_bar = weak_bar.lock();
        auto strong_view = weak_view.lock();
        if (strong_bar && strong_view) update_counts(strong_bar.get(), strong_view.get());
    });
}

bool counts_pending(StatusBar* bar) {
    return bar && bar->state->counts_timer.active();
}

void update_from_view(StatusBar* bar, TessarinEditorView* view) {
    if (!bar || !view) return;
    StatusBarState& s = *bar->state;
    editor::EditorViewState& vs = editor::view_state(view);
    auto [line, column] = editor::cursor_line_column(view);
    set_position(bar, line, column);
    set_selected_lines(bar, editor::selected_line_count(view));
    schedule_counts(bar, view);
    // After the selected lines, so that several carets replace that text.
    set_cursor_count(bar, caret_count(view));
    gtk_label_set_text(s.language_label, vs.language_name.c_str());
    gtk_label_set_text(s.encoding_field,
                       text::encoding_label(vs.text_format.encoding, vs.text_format.bom).c_str());
    const char* ending = "LF";
    if (vs.text_format.line_ending == text::LineEnding::Crlf) ending = "CRLF";
    if (vs.text_format.line_ending == text::LineEnding::Cr) ending = "CR";
    gtk_label_set_text(s.line_ending_label, ending);
    bool spaces = true;
    int width = 4;
    if (vs.text_view) {
        spaces = gtk_source_view_get_insert_spaces_instead_of_tabs(vs.text_view);
        width = gtk_source_view_get_indent_width(vs.text_view);
        // GtkSourceView gives -1 as indent width when it follows the tab width: with tabs of 8 the
        // label reads "Tabs: 8".
        if (width < 1) width = static_cast<int>(gtk_source_view_get_tab_width(vs.text_view));
    }
    gtk_label_set_text(s.indentation_label, fmt::format("{}: {}", spaces ? "Spaces" : "Tabs", width).c_str());
    Services* services = services_of(GTK_WIDGET(bar));
    // Without services there is no summary to ask for, and the empty optional hides the problems
    // label.
    set_problem_summary(bar, services ? services->lsp->status_text(view) : std::nullopt);
}

void refresh_status_bar(TessarinMainWindow* window) {
    if (!window) return;
    MainWindowState& state = window_state(window);
    // Without tabs, a bar or a current view, nothing is refreshed and the labels keep their texts.
    if (!state.tab_view || !state.status_bar) return;
    if (TessarinEditorView* view = current_view(state.tab_view.get()))
        update_from_view(state.status_bar.get(), view);
}

// The label accessors, unlike the setters, take a bar that must not be null, and the label they
// return still belongs to the bar.
GtkLabel* position_label(StatusBar* bar) {
    return bar->state->position_label;
}
GtkLabel* selection_label(StatusBar* bar) {
    return bar->state->selection_label;
}
GtkLabel* counts_label(StatusBar* bar) {
    return bar->state->counts_label;
}
GtkLabel* recording_label(StatusBar* bar) {
    return bar->state->recording_label;
}
GtkLabel* message_label(StatusBar* bar) {
    return bar->state->message_label;
}
GtkLabel* problems_label(StatusBar* bar) {
    return bar->state->problems_label;
}
GtkLabel* git_label(StatusBar* bar) {
    return bar->state->git_label;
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
