#pragma once
// Pasting into a view: the clipboard is read as text and inserted at the
// cursor (or at every caret) as one user action, with the view's pasting
// flag set only around those insertions, so that what the typed-text stages
// leave out of pasted text (invisible characters at the starts of pasted
// lines, editor/view/typed_text.h) is left out, and typing never is.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Reads a clipboard's text; `done` runs on the main loop with the text, or
// none when the clipboard holds no text or the read failed.
void read_clipboard_text(GdkClipboard* clipboard, std::function<void(std::optional<std::string>)> done);

// Whether the view's pasting flag is set: a paste's insertions are under way.
bool pasting(TessarinEditorView* view);

// Runs `insert` with the view's pasting flag set, then gives the flag back
// its former value.
void with_pasting(TessarinEditorView* view, const std::function<void()>& insert);

// Replaces the selection with `text` at the cursor as one user action, the
// clean-up on, and scrolls the cursor into view.
void paste_text_at_cursor(TessarinEditorView* view, std::string_view text);

// The Paste command: reads the text widget's clipboard and pastes it at the
// cursor, or at every caret while extra carets exist. A view closed during
// the read is skipped; a clipboard without text inserts nothing. Either
// way the document hears `paste_finished` at the end.
void paste_clipboard(TessarinEditorView* view);

// The clean-up of one "insert-text" emission while the pasting flag is set:
// when the typed-text stages left characters out, the emission is
// stopped, the cleaned text inserted instead (`location` revalidated to its
// end) and the view's status hook told.
void on_insert_text_clean_paste(TessarinEditorView* view, GtkTextBuffer* buffer, GtkTextIter* location,
                                const char* text, int length);

// The buffer's "paste-done": the flag is cleared and the selection set anew.
void on_paste_done(TessarinEditorView* view);

// The status text for `removed` left-out characters.
std::string clean_paste_message(size_t removed);

// Connects the text widget's "paste-clipboard" (its own paste replaced by
// paste_clipboard), the buffer's "insert-text" clean-up and "paste-done".
// Called by the view's constructor before any other buffer handler.
void connect_paste_cleanup(TessarinEditorView* view, GtkTextView* text);

}  // namespace tessarin::editor
