#pragma once
// Snippets in a view: inserting a snippet body with its places to type,
// expanding a trigger word with Tab, moving through the places of a snippet
// in progress, and the completion provider that offers snippets while
// typing. The list of snippets comes from the application's snippet library
// (config/snippets/snippets_file.h), which the window gives each view it gets.

#include <gtksourceview/gtksource.h>

#include <memory>
#include <string_view>

#include "config/snippets/snippets_file.h"

typedef struct _TessarinEditorView TessarinEditorView;

#define TESSARIN_TYPE_SNIPPET_PROVIDER (tessarin_snippet_provider_get_type())
#define TESSARIN_TYPE_SNIPPET_PROPOSAL (tessarin_snippet_proposal_get_type())
G_DECLARE_FINAL_TYPE(TessarinSnippetProvider, tessarin_snippet_provider, TESSARIN, SNIPPET_PROVIDER, GObject)
G_DECLARE_FINAL_TYPE(TessarinSnippetProposal, tessarin_snippet_proposal, TESSARIN, SNIPPET_PROPOSAL, GObject)

namespace tessarin::editor {

// Whether a character can be part of a trigger word: alphabetic, numeric,
// or one of "!", "#", "-", ".", "@" and "_".
bool is_snippet_trigger_char(gunichar c);

// Whether Tab expansion and completion offer snippets (the setting
// `snippets`); on until set otherwise. Snippets inserted by other means and
// moving through their places work either way.
bool snippets_enabled(TessarinEditorView* view);
void set_snippets_enabled(TessarinEditorView* view, bool on);

// Gives the view the library its snippets come from, and (once) adds the
// snippet completion provider to its text widget and handle_snippet_tab to
// its keys.
void attach_snippets(TessarinEditorView* view, std::shared_ptr<config::SnippetLibrary> library);
// The view's library; null before attach_snippets.
std::shared_ptr<config::SnippetLibrary> snippet_library(TessarinEditorView* view);

// Puts `body` into the view at `location` as a snippet whose places Tab and
// Shift+Tab visit: variables filled in ($SELECTION from `selection`), leading
// tabs made the document's indentation, later lines given the location's
// indentation. Opens no user action of its own. Nothing happens without a
// text widget or when the text widget is not editable.
void insert_snippet(TessarinEditorView* view, std::string_view body, std::string_view selection,
                    const GtkTextIter* location);

// Replaces the selection, if any, with the snippet as one undo step; the
// replaced text is the snippet's selection.
void insert_snippet_at_cursor(TessarinEditorView* view, std::string_view body);

// Expands the snippet whose trigger is the word before the cursor; false
// when none was inserted (snippets off, vim outside insert mode, a snippet
// in progress, a selection, no such trigger, a read-only document).
bool expand_trigger(TessarinEditorView* view);

// Whether a snippet this view inserted is still in progress; forgets the
// finished ones.
bool has_active_snippet(TessarinEditorView* view);

// The view's Tab key: expands a trigger word, else leaves Tab and Shift+Tab
// to the text widget, which moves through the places of a snippet in
// progress. True when it took the key.
bool handle_snippet_tab(TessarinEditorView* view, guint keyval, GdkModifierType state);

// The snippet completion provider of a view, and its proposals.
TessarinSnippetProvider* new_snippet_provider(TessarinEditorView* view);
// The proposals for the completion context's word.
GListStore* snippet_proposals(TessarinSnippetProvider* provider, GtkSourceCompletionContext* context);
const config::Snippet& proposal_snippet(TessarinSnippetProposal* proposal);

// Priority among completion providers (higher is listed first).
inline constexpr int SNIPPET_PROVIDER_PRIORITY = 200;

}  // namespace tessarin::editor
