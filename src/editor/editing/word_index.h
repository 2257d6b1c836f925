#pragma once
// The word completion's index of the open documents: one words provider per
// display, with the buffer of every view registered, so completion offers the
// words of every open document. The provider keeps, per document, the
// stretches of text it has still to scan; each edit made before it scans
// again adds one and walks all the others, so a burst of many edits in one go
// (Replace All, undoing it, a transform) would cost time growing with the
// square of its edits. A document therefore leaves the index during such a
// burst and comes back, scanned afresh in the background, once it is over.
// A document whose file is still going in stays out until its text is whole,
// and one too large to index stays out: the provider would read the whole
// of it (every number and id of a large log a word of its own) for seconds
// to minutes after it opens, and keep every distinct word.

#include <gtksourceview/gtksource.h>

#include <functional>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Edits within one turn of the main loop beyond which the document leaves
// the index until the turn is over. Typing makes one edit a turn.
constexpr unsigned WORD_INDEX_BURST = 64;

// Characters beyond which a document stays out of the index; it comes in
// when edits bring it back under. The bound of highlighting, so the text a
// user sees highlighted is also the text completion reads.
constexpr int WORD_INDEX_LIMIT_CHARS = 4 << 20;

// The display's words provider, made on first use.
GtkSourceCompletionWords* word_provider(GtkWidget* widget);

// Puts the view's buffer into the index and follows its edits until the
// document closes.
void index_words(TessarinEditorView* view, GtkTextBuffer* buffer);

// The word index's attach to a new view: indexes its buffer and offers the
// shared provider in its completion when `completion` is on.
void attach_word_index(TessarinEditorView* view, bool completion);

// Adds or removes the shared word-completion provider on the view.
void set_word_completion(TessarinEditorView* view, bool on);
// Whether the shared provider is among the view's completion providers.
bool word_completion(TessarinEditorView* view);

// Takes the view's buffer out of the index for good (the view is going).
void unindex_words(TessarinEditorView* view);

// Whether the view's document is in the index now.
bool words_indexed(TessarinEditorView* view);

// Keeps the document out of the index while `out` says so; it is asked at
// each edit and once the edits of a turn are over. A snippet in progress
// rewrites its mirrored places inside its own after-handlers of an edit,
// and the provider's after-handlers, connected later, would read the edit's
// iterators after the text changed under them.
void keep_out_of_word_index_while(TessarinEditorView* view, std::function<bool()> out);

}  // namespace tessarin::editor
