#pragma once
// How a transformed text goes back into a document: the range a transform
// takes (the selection, widened to whole lines for line transforms, or the
// whole document when nothing is selected) and the write-back that makes
// the change one undo step, selects the new text (or puts the cursor at the
// start of the document) and keeps bookmarks on their lines. The Text menu
// and the text dialogs all write their results this way.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/editing/bookmarks.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

using TextTransform = std::function<std::string(std::string_view)>;

struct TransformRange {
    GtkTextIter start;
    GtkTextIter end;
    bool selection = false;
};

// The selection (start before end; an empty one counts as none) or the
// whole buffer. With `whole_lines` a selection grows to the whole lines it
// touches, without the line break after the last one; a selection that
// ends at the start of a line leaves that line out.
TransformRange transform_range(GtkTextBuffer* buffer, bool whole_lines);

// The range's text, hidden (folded) text included.
std::string range_text(GtkTextBuffer* buffer, const TransformRange& range);

// Writes `new_text` over the range, whose text is `old_text`, as one undo
// step: over a selection the new text is then selected; over the whole
// document the bookmarks stay on their line numbers and the cursor goes to
// the start. An unchanged text changes nothing at all. Returns whether the
// text changed.
bool write_back(GtkTextBuffer* buffer, Bookmarks& marks, TransformRange range, std::string_view old_text,
                std::string_view new_text);

// Reads the range, transforms it and writes it back.
bool transform_buffer(GtkTextBuffer* buffer, Bookmarks& marks, bool whole_lines,
                      const TextTransform& transform);

// Transforms the view's selection as selected, or its whole text.
void apply_transform(TessarinEditorView* view, const TextTransform& transform);
// Transforms the whole lines of the view's selection, or its whole text.
void apply_line_transform(TessarinEditorView* view, const TextTransform& transform);

// Replaces `old_text`, which the buffer holds from character `start_offset`,
// with `new_text` as one undo step. Only the part between their common
// start and common end is deleted and inserted, so marks outside it stay
// where they are and the undo history holds only what changed.
void replace_changed_part(GtkTextBuffer* buffer, uint32_t start_offset, std::string_view old_text,
                          std::string_view new_text);

// What Zap Gremlins says after finding `count` characters to remove.
std::string zap_gremlins_message(size_t count);
// Removes the gremlins of the selection or the whole buffer; returns the message.
std::string zap_gremlins_in_buffer(GtkTextBuffer* buffer, Bookmarks& marks);
// The same in a view, the message going to its status-message hook.
void zap_gremlins_in_view(TessarinEditorView* view);

}  // namespace tessarin::editor
