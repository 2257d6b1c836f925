#pragma once
// Text edits a language server computed, put into a document's buffer as
// one undoable step: formatting, rename, code actions, workspace edits and
// completion's extra edits all go through here.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "lsp/protocol.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Applies the edits as one user action (a single undo step). Every range is
// placed in the text as it is before the call: a line past the last one is
// the buffer's end, a column past a line's end that line's end. Inserts at
// one place keep the server's order (A then B gives "AB"). Edits whose
// ranges overlap change nothing at all: the server's intent is unknown and
// some of them would land at wrong places; so does a range whose start
// comes after its end, and a text that is not UTF-8 or holds a NUL (the
// reason is logged). False then, and when the view has no text or edits
// still go into it a slice at a time (below); true otherwise (an empty list
// included). Through the view, the document's listeners hear the edits as
// one change spanning them (editor/view/quiet_access.h).
bool apply_text_edits(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding);

// Whether apply_text_edits would take the edits now, changing nothing: so
// that an edit of several documents can be checked whole before any of
// them changes.
bool text_edits_fit(TessarinEditorView* view, const std::vector<lsp::TextEdit>& edits,
                    lsp::PositionEncoding encoding);

// Why edits were refused, for the words that tell the user.
enum class EditsRefused {
    // The view has no text, or edits still go into it a slice at a time.
    Busy,
    // A new text is not UTF-8 or holds a NUL.
    NotText,
    // A range ends before it starts.
    Backwards,
    // Two ranges overlap.
    Overlapping,
};

// A list longer than this goes in a slice of the main loop at a time: ten
// thousand edits of a whole document's formatting take a third of a second.
inline constexpr size_t EDITS_AT_ONCE = 1000;
// A slice makes at least this many edits, then goes on until its time is
// spent.
inline constexpr size_t EDIT_SLICE_MIN = 100;
inline constexpr int64_t EDIT_SLICE_BUDGET_US = 8000;

// Applies the edits as apply_text_edits does, still one undo step and one
// change for the document's listeners, but a list longer than EDITS_AT_ONCE
// a slice at a time, from the end of the text towards its start. Meanwhile
// the view is read-only and every other change of its text, Undo and Redo
// included, is refused and the status says why; a key pressed in the view
// first puts the rest of the edits in at once, so what is typed is not
// lost and lands in the text as formatted. `done` is told why the edits
// were refused (nothing changed then), or none when they were applied: at
// once for a list refused or short, else when the last slice is in; not
// when the view goes first.
void apply_text_edits_in_slices(TessarinEditorView* view, std::vector<lsp::TextEdit> edits,
                                lsp::PositionEncoding encoding,
                                std::function<void(std::optional<EditsRefused> refused)> done);

// Whether edits go into the view's text a slice at a time.
bool applying_text_edits(TessarinEditorView* view);
// The name of the view's key controller that puts them in at once.
inline constexpr const char* TEXT_EDITS_KEYS = "tessarin-text-edits-keys";

// Puts the rest of the edits going in a slice at a time in at once.
void finish_text_edits(TessarinEditorView* view);

// Sets the time a slice may take for this view (0: EDIT_SLICE_MIN edits a
// slice, as tests want).
void set_text_edit_slice_budget(TessarinEditorView* view, int64_t microseconds);
bool apply_text_edits(GtkTextBuffer* buffer, const std::vector<lsp::TextEdit>& edits,
                      lsp::PositionEncoding encoding);

}  // namespace tessarin::editor
