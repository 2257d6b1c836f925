#pragma once
// The one-line bar at the bottom of a main window: cursor position, counts,
// the document's format, and transient messages. A feature adds a field of
// its own at one of the bar's places and keeps it up to date.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/signal.h"

G_BEGIN_DECLS
#define TESSARIN_TYPE_STATUS_BAR (tessarin_status_bar_get_type())
G_DECLARE_FINAL_TYPE(TessarinStatusBar, tessarin_status_bar, TESSARIN, STATUS_BAR, GtkBox)
G_END_DECLS

typedef struct _TessarinEditorView TessarinEditorView;
typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

using StatusBar = TessarinStatusBar;

// How long a status message stays visible after it was posted, unless the
// bar is told otherwise (set_message_duration).
inline constexpr guint STATUS_MESSAGE_MS = 6000;

// How long after the last request the word and character counts are taken,
// unless the bar is told otherwise (set_counts_delay).
inline constexpr guint COUNTS_DELAY_MS = 150;

// The counts of one text.
struct DocumentCounts {
    uint64_t words = 0;
    // Every character but line feeds and carriage returns.
    uint64_t characters = 0;
    // Nor Unicode white space.
    uint64_t characters_without_spaces = 0;
    uint64_t lines = 0;

    bool operator==(const DocumentCounts&) const = default;
};

// Counts a UTF-8 text in one pass. A word is a run between separators (line
// breaks, white space, en and em dashes) holding at least one letter or
// digit; lines are split at line feeds, a final one starting no new line.
// Malformed bytes count as one character each.
DocumentCounts count_text(std::string_view text);

// count_text over a text handed over in pieces, so a large document is
// counted a slice at a time: however the bytes are split (inside a word,
// between a carriage return and its line feed, inside a character), the
// result is count_text of the pieces joined.
class TextCounter {
public:
    TextCounter() = default;
    // Counts a text that goes on from a run of characters holding a letter
    // or digit: its first characters join that word.
    explicit TextCounter(bool in_word) : in_word_(in_word) {}

    void add(std::string_view piece);
    DocumentCounts result() const;

    // The counts so far with the last run left open: lines holds the line
    // feeds, and words only the words that a separator has ended.
    struct Tally {
        DocumentCounts counts;
        // Whether the open run holds a letter or digit.
        bool in_word = false;
    };
    Tally tally() const;

private:
    // Counts the characters that start before `limit`, reading on to the
    // end of `text` for their bytes; gives the bytes used. Unless `at_end`,
    // stops before a character whose bytes may go on in the next piece.
    size_t scan(std::string_view text, size_t limit, bool at_end);

    DocumentCounts counts_;  // lines holds the line feeds until result()
    bool in_word_ = false;
    bool empty_ = true;
    bool ends_with_line_feed_ = false;
    // The first bytes of a character that the next piece may finish.
    std::string carry_;
};

// The counts a change makes to a text: those of the inserted text less those
// of the replaced text, with the words of the runs the change touches at its
// edges counted again. `word_before` tells whether the run of characters
// from the last separator before the change up to it holds a letter or
// digit, `word_after` the same of the run after the change up to the next
// separator; a word there may grow, split, join another or vanish. Lines
// stand for line feeds here. `inserted_chars`, when the caller knows it,
// spares counting the inserted characters again.
struct CountsChange {
    int64_t words = 0;
    int64_t characters = 0;
    int64_t characters_without_spaces = 0;
    int64_t line_feeds = 0;
    // Every character, line breaks included, as the text buffer counts them.
    int64_t all_characters = 0;
};
CountsChange count_change(std::string_view removed, std::string_view inserted, bool word_before,
                          bool word_after, std::optional<uint64_t> inserted_chars = std::nullopt);

// The counts field's text and tooltip for a document and, when there is
// one, the selection.
std::string counts_label_text(const DocumentCounts& document, const std::optional<DocumentCounts>& selection);
std::string counts_tooltip_text(const DocumentCounts& document,
                                const std::optional<DocumentCounts>& selection);

// A new, floating status bar with its fields at their initial texts.
StatusBar* new_status_bar();

// Shows `text` (and the same tooltip) in the message field and hides it the
// message duration later; a newer message replaces it and restarts the time.
// Does nothing when `bar` is null.
void show_status_message(StatusBar* bar, std::string_view text);
// Sets how long the bar's messages stay; the next message uses it.
void set_message_duration(StatusBar* bar, guint ms);

// "Ln {line}, Col {column}", both counted from 1.
void set_position(StatusBar* bar, unsigned line, unsigned column);
// "{n} lines selected" for two lines or more, else empty.
void set_selected_lines(StatusBar* bar, unsigned count);
// "{n} cursors" for two carets or more; fewer leave the field unchanged.
void set_cursor_count(StatusBar* bar, unsigned count);
// The carets of the view: its own and the extra ones.
unsigned caret_count(TessarinEditorView* view);

// Recounts the view's words and characters the counts delay after the last
// call; the whole document is counted again only when its text changed
// since the last count. A count larger than a slice goes on across turns of
// the main loop; a change of the text meanwhile drops it, since the change
// asks for a count of its own. Holds the bar and the view weakly.
void schedule_counts(StatusBar* bar, TessarinEditorView* view);
// Sets the bar's counts delay; the next request uses it.
void set_counts_delay(StatusBar* bar, guint ms);
// How many characters one turn of the main loop counts, unless the bar is
// told otherwise (set_counts_slice): a large document is counted across
// turns, so typing and drawing go on meanwhile.
inline constexpr int COUNTS_SLICE_CHARS = 1 << 18;
void set_counts_slice(StatusBar* bar, int chars);
// Whether a recount is pending or under way.
bool counts_pending(StatusBar* bar);
// Whether a recount has begun and goes on in later turns of the main loop.
bool count_under_way(StatusBar* bar);

// Refreshes every field that belongs to the view's document; the features'
// fields hear on_view_shown last.
void update_from_view(StatusBar* bar, TessarinEditorView* view);

// Where a feature's field stands, between the bar's own fields.
enum class StatusPlace : uint8_t {
    // After the caret's place, the counts and the selection; before the
    // message: what the user is doing.
    AfterSelection,
    // After the room the message leaves; before the document's language and
    // format: what is known of the document.
    BeforeLanguage,
};

// Adds a feature's field, known by `name`, at its place: the fields of a
// place stand by `rank`, lowest first, then in the order they were added.
// The bar holds the field. A name added before keeps its field, which is
// given back (and `field` is dropped).
GtkLabel* add_status_field(StatusBar* bar, std::string_view name, StatusPlace place, int rank,
                           GtkLabel* field);
// The field added as `name`; null when there is none.
GtkLabel* status_field(StatusBar* bar, std::string_view name);
// Calls `listener` each time update_from_view refreshes the bar for a view,
// after the bar's own fields; the listener ends with the handle.
[[nodiscard]] base::Connection on_view_shown(StatusBar* bar,
                                             std::function<void(TessarinEditorView*)> listener);
// A click on the field (on release) activates the window action named, as
// looked up from the field, so it is found in the field's window.
void activate_on_click(GtkLabel* field, const char* action);

// The bar's own fields, for the window's own updates (the language
// chooser) and for tests.
GtkLabel* position_label(StatusBar* bar);
GtkLabel* selection_label(StatusBar* bar);
GtkLabel* counts_label(StatusBar* bar);
GtkLabel* message_label(StatusBar* bar);
GtkLabel* language_label(StatusBar* bar);
GtkLabel* encoding_field(StatusBar* bar);
GtkLabel* line_ending_label(StatusBar* bar);
GtkLabel* indentation_label(StatusBar* bar);

// Whether the message field's hide timeout is pending.
bool message_pending(StatusBar* bar);

}  // namespace tessarin::ui
