#pragma once
// Spelling in one view: misspelled words around what is on screen get the
// buffer's "misspelled" tag (drawn as a wavy underline), in prose everywhere
// and in code only in comments and strings; the word being typed waits
// until the cursor leaves it. The checker's verdicts come from the service:
// a word it has not judged yet is left unmarked and asked for, and is
// marked once the answer comes. Also the view's `spell` actions (replace, add,
// ignore) and the spelling sections of its text menu.

#include <gtksourceview/gtksource.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/spelling/spell_service.h"
#include "text/spelling/spell_words.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The GtkSourceView languages whose documents are prose (a buffer without
// a language is prose too); in every other language only comments and
// strings are checked.
inline constexpr std::array<std::string_view, 8> SPELL_PROSE_LANGUAGES = {
    "rst", "dtd", "latex", "mallard", "texinfo", "gtk-doc", "markdown", "asciidoc"};

// Lines checked above and below the visible ones; the longest line checked.
inline constexpr int SPELL_MARGIN_LINES = 150;
inline constexpr int SPELL_MAX_LINE_CHARS = 20000;
// spell_check_line's reach around an edit, and how near a word must be.
inline constexpr int SPELL_LINE_REACH = 64;
inline constexpr int SPELL_WORD_NEAR = 32;
// Delays of the visible-lines check after a change, a cursor move, a scroll.
inline constexpr guint SPELL_CHANGE_DELAY_MS = 400;
inline constexpr guint SPELL_CURSOR_DELAY_MS = 500;
inline constexpr guint SPELL_SCROLL_DELAY_MS = 150;

// The dictionary a view uses: its name, the loaded dictionary and the words
// the user has added or ignored.
struct ViewDictionary {
    std::string name;
    SpellService::Loaded loaded;
    std::shared_ptr<const WordSet> words;
    // Keeps the dictionary's judge for as long as the view spells with it.
    SpellService::Use use;
};

struct SpellState {
    base::WeakRef<TessarinEditorView> view;
    GtkTextView* text = nullptr;  // the view's text widget; lives as long as the state
    GtkTextTag* tag = nullptr;    // "misspelled"
    std::shared_ptr<SpellService> service;
    // The `spell_language` setting last applied; empty for the user's language.
    std::string language;
    // The name asked of the service; a late answer for another name is dropped.
    std::string wanted;
    std::optional<ViewDictionary> dictionary;
    base::Timeout timer;
    // The caret's line checked once the edit is over: inside "changed" the
    // highlighting engine has not caught up with the edit (a snippet's
    // insertion is several edits in one), and asking it to highlight then
    // corrupts its bookkeeping.
    base::Timeout line_check;
    // The same for the word the caret left: the caret also moves inside a
    // deletion, before the engine has seen it.
    base::Timeout left_word_check;
    bool edit_pending = false;
    int edit_offset = 0;
    // An edit made while the document's changes were held (an edit at
    // every caret): the checks wait for the one change told at its end.
    bool changed_in_hold = false;
    bool enabled = true;
    // Whether the buffer's language marks all its code "no-spell-check" and
    // lifts the class where prose may stand, asked once per language.
    GtkSourceLanguage* probed_language = nullptr;
    bool language_lifts_spell_check = false;
    // Words this view asked the service to judge: a verdict of misspelled
    // for one of them re-marks the view.
    WordSet awaiting;
    base::Connection words_listener;
    base::Connection language_listener;
    base::Connection verdicts_listener;
    base::Connection give_up_listener;
    base::Connection stopped_listener;
    base::Connection reload_listener;
    base::Connection change_listener;
    // Counts menus opened, so suggestions for an older one are dropped.
    unsigned menu_serial = 0;
};

// The "misspelled" tag in the view's buffer, which marks the words the caret
// view underlines. Made once per view as it is made, right after the
// diagnostics' tags, so that it stands above them and below every later tag.
void add_misspelled_tag(TessarinEditorView* view);

// Gives the view its spelling state and handlers, its `spell` actions and
// the spelling sections of its text menu, and chooses its dictionary.
void attach_spelling(TessarinEditorView* view, std::shared_ptr<SpellService> service, bool enabled,
                     std::string language);
// The view's spelling state; null before attach_spelling.
SpellState* spell_state(TessarinEditorView* view);

// Chooses the dictionary when checking is on and none is held: at once from
// the service's cache, else when its load ends.
void setup_spell_check(SpellState& state);
// Applies the `spell_check` and `spell_language` settings: a changed
// language drops the dictionary; a per-view toggle is undone.
void apply_spell_settings(SpellState& state, bool enabled, const std::string& language);
// Check Spelling for one view: flips `enabled` and re-marks; the new value.
bool toggle_spell_check(SpellState& state);

// Applies the tag to each of `found` (offsets from `base`) that is neither
// among `words` nor judged right by the service; the caller has cleared the
// range and made sure it is highlighted. A word not judged yet is left
// unmarked and added to `unjudged`.
void tag_misspelled_words(SpellState& state, GtkSourceBuffer* buffer, const WordSet& words, int base,
                          const std::vector<text::SpellWord>& found, std::vector<std::string>& unjudged);
// Re-checks the words near a character offset at once (those not judged
// yet are marked when the answer comes).
void spell_check_line(SpellState& state, int offset);
// Re-marks the visible lines and their margins, or clears every mark when
// checking is off or there is no dictionary.
void spell_check_visible(SpellState& state);
// (Re)arms the view's one pending check.
void schedule_spell_check(SpellState& state, guint delay_ms);

// `spell.add` (persist) and `spell.ignore`.
void add_word_to_dictionary(SpellState& state, std::string_view word, bool persist);
// `spell.replace`: replaces [start, end) by `replacement` as one undo step
// when it still reads `word`; false when the text changed meanwhile.
bool replace_misspelled_word(SpellState& state, int start, int end, std::string_view word,
                             std::string_view replacement);

// The marked word under a point of the text widget (widget coordinates), or
// just before it: its text and character offsets.
struct MarkedWord {
    std::string text;
    int start = 0;
    int end = 0;
};
std::optional<MarkedWord> marked_word_at(SpellState& state, double x, double y);

}  // namespace tessarin::editor
