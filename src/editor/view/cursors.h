#pragma once
// Editing at several places at once: typing, Return, Tab, Shift+Tab,
// deleting and the cursor keys at every caret, per-caret copy, cut and
// paste, and the commands, clicks and the column drag that create carets.
// Edits walk the carets from the document's start to its end, each read
// afresh from its marks, so that carets that touch keep their own text.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "editor/view/caret_view.h"

namespace tessarin::editor {

// Each edit below is one user action (one Undo takes it back at every
// caret), ends by merging the carets and keeps the insert mark in sight.
// Typing is grouped as at one caret: the characters of a word typed with
// nothing else in between are one undo step. What a typed character does
// beyond its insertion (a closed pair, a step over a closer, a surrounded
// selection) the view's typed-text stages say (editor/view/typed_text.h).
void delete_at_carets(TessarinEditorView* view, TessarinCaretView* carets, bool forward, bool by_word);
void type_at_carets(TessarinEditorView* view, TessarinCaretView* carets, char32_t c);
void newline_at_carets(TessarinEditorView* view, TessarinCaretView* carets);
// Tab: a tab character, or spaces up to the next multiple of the indent width.
void tab_at_carets(TessarinEditorView* view, TessarinCaretView* carets);
// Removes up to one indent width of leading blanks from each caret's line.
void unindent_at_carets(TessarinEditorView* view, TessarinCaretView* carets);

// Moves every caret for the key (Home, End, Left, Right, Up, Down and their
// keypad keys); any other key changes nothing.
void move_carets(TessarinEditorView* view, TessarinCaretView* carets, guint keyval, bool by_word,
                 bool extend);

// Puts the carets' texts, in document order and joined by line feeds, on
// the text widget's clipboard; false (clipboard untouched) when every
// caret's text is empty or there is no caret view.
bool copy_carets_text(TessarinEditorView* view);

// The multi-caret cut: copies, then deletes every caret's selection as one
// user action. Nothing is deleted when no caret selects anything.
void cut_at_carets(TessarinEditorView* view);

// Pastes `text` at every caret with the paste clean-up on: one line per
// caret (in document order) when the text has as many lines as there are
// carets, else the whole text at each.
void paste_text_at_carets(TessarinEditorView* view, std::string_view text);

// The view's capture-phase key handler while extra carets exist: true when
// the key was handled at every caret and must go no further. Every key is
// left alone while a typed-text stage holds the keys.
bool on_multi_caret_key_pressed(TessarinEditorView* view, guint keyval, GdkModifierType state);
// The same key at every caret whichever widget has the keyboard: for a
// replayed key, which comes from no keyboard.
bool multi_caret_key(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Adds a caret on the display line above the topmost or below the
// bottommost caret, at the remembered x.
void add_caret_vertically(TessarinEditorView* view, bool downwards);

// The text the occurrence commands look for: the last caret's selection.
// With the main cursor alone in a word and nothing selected, selects the
// word and gives none; outside a word it says so and gives none.
std::optional<std::string> select_word_at_carets(TessarinEditorView* view, TessarinCaretView* carets);

// The next match of `needle` from `from` (up to `limit` when given) whose
// start is not among `taken`: (start, end).
std::optional<std::pair<GtkTextIter, GtkTextIter>> next_free_occurrence(std::string_view needle,
                                                                        const GtkTextIter* from,
                                                                        const GtkTextIter* limit,
                                                                        const std::set<int32_t>& taken);

// Adds a caret selecting the next occurrence of the selected text, wrapping
// around to the start.
void add_next_occurrence(TessarinEditorView* view);
// Puts a caret on every other occurrence of the main selection.
void select_all_occurrences(TessarinEditorView* view);
// Carets at the ends of the lines a selection spans.
void split_selection_into_lines(TessarinEditorView* view);

// The distance a middle-button drag must move to select a column.
constexpr double COLUMN_DRAG_THRESHOLD = 4.0;

// Adds the caret click (Ctrl+Shift+button 1) and the middle-button column
// drag with its primary paste to a view whose text widget is a caret view.
void install_caret_gestures(TessarinEditorView* view);

// The button-1 press on the text widget at widget coordinates; true when
// the press was taken for a caret. `state` holds the modifiers.
bool on_caret_click(TessarinEditorView* view, double x, double y, GdkModifierType state);

// The middle-button drag's three steps; `start` and offsets in widget
// coordinates. The end of a drag shorter than the threshold pastes the
// primary selection at the start point.
void on_middle_drag_begin(TessarinEditorView* view, double x, double y);
void on_middle_drag_update(TessarinEditorView* view, double start_x, double start_y, double dx, double dy);
void on_middle_drag_end(TessarinEditorView* view, double dx, double dy);

// Widget coordinates of the text widget to buffer coordinates, clamped to
// 32 bits (a value that is not a number counts as 0).
std::pair<int32_t, int32_t> widget_to_buffer(GtkTextView* text, double x, double y);

}  // namespace tessarin::editor
