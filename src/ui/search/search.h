#pragma once
// The find bar of a main window: the find row (find text, Previous, Next,
// Match Case, Use Regular Expression, Match Whole Word, Close), the replace
// row, and the count line. It knows nothing of documents: it keeps its
// history of searched texts and tells its owner what the user did through
// seven hooks, which the owner installs.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

G_BEGIN_DECLS
#define TESSARIN_TYPE_SEARCH_BAR (tessarin_search_bar_get_type())
G_DECLARE_FINAL_TYPE(TessarinSearchBar, tessarin_search_bar, TESSARIN, SEARCH_BAR, GtkBox)
G_END_DECLS

namespace tessarin::ui {

// The history keeps at most this many texts.
constexpr std::size_t SEARCH_HISTORY_LIMIT = 50;

// The bar's fields (main thread only). The widgets belong to the bar.
struct SearchBarState {
    // Searched texts, oldest first: never empty, never twice, at most
    // SEARCH_HISTORY_LIMIT. Not kept across runs.
    std::vector<std::string> search_history;
    GtkSearchEntry* search_entry = nullptr;
    GtkEntry* replace_entry = nullptr;
    GtkBox* replace_row = nullptr;
    GtkLabel* count_label = nullptr;
    GtkToggleButton* case_toggle = nullptr;
    GtkToggleButton* regex_toggle = nullptr;
    GtkToggleButton* word_toggle = nullptr;

    // The hooks; an empty one is skipped.
    // The find text changed to a non-empty text: the text, then Match Case,
    // Use Regular Expression and Match Whole Word as they are now.
    std::function<void(const std::string& text, bool case_sensitive, bool regex, bool whole_word)>
        on_search_changed;
    std::function<void()> on_next;
    std::function<void()> on_previous;
    // Given the replacement text.
    std::function<void(const std::string& replacement)> on_replace;
    std::function<void(const std::string& replacement)> on_replace_all;
    // Drop the current document's search and its highlighting.
    std::function<void()> on_clear;
    // The bar closed while it held the keyboard focus, which would otherwise
    // stay on a container that takes no keys: give it to the document.
    std::function<void()> on_focus_return;

    // Which history entry the find text shows while Up and Down browse; none
    // when not browsing.
    std::optional<std::size_t> history_index;
    // Set while the bar puts a history entry into the find text: the text
    // passes through empty on the way, which is no search of the user's.
    bool replacing_text = false;
};

// A new, hidden bar (a floating reference, as GTK widgets come).
TessarinSearchBar* new_search_bar();

SearchBarState& search_bar_state(TessarinSearchBar* bar);

// Shows the bar with the replace row or without it, stops browsing the
// history and gives the find text the keyboard focus, neither changing nor
// selecting it.
void show_search_bar(TessarinSearchBar* bar, bool with_replace);

// Hides the bar, then runs on_clear, and on_focus_return when the keyboard
// focus was inside the bar. The texts, toggles and history stay.
void close_search_bar(TessarinSearchBar* bar);

// "{position} of {count} matches", or "No matches" when the count is 0.
std::string match_count_text(uint32_t position, uint32_t count);
void update_match_count(TessarinSearchBar* bar, uint32_t position, uint32_t count);

// Records a searched text at the end of the history: an empty text is not
// recorded, an equal older entry goes, and the oldest entries go past the limit.
void record_search(std::vector<std::string>& history, std::string_view text);

enum class HistoryDirection { Older, Newer };
// Up (older) and Down (newer) in the find text: shows the history entry, with
// the cursor at its end. Newer past the newest entry, or while not browsing,
// empties the find text.
void browse_history(TessarinSearchBar* bar, HistoryDirection direction);

// The keys the find text treats itself: Shift+Return steps back, Escape
// closes the bar, Up and Down browse the history. Returns whether the key
// was taken.
bool on_search_entry_key(TessarinSearchBar* bar, guint keyval, GdkModifierType state);

}  // namespace tessarin::ui
