#pragma once
// Completion from the language server that follows a view: the provider
// GtkSourceView asks while the user types (which characters open the list,
// the proposals of a request, filtered and ordered again at every
// keystroke, asked for again while the server says its list is
// incomplete), each proposal's row, and what choosing one does to the text.

#include <gtksourceview/gtksource.h>
#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/gobject.h"
#include "lsp/completion.h"
#include "lsp/manager.h"

typedef struct _TessarinEditorView TessarinEditorView;

#define TESSARIN_TYPE_LSP_COMPLETION_PROVIDER (tessarin_lsp_completion_provider_get_type())
#define TESSARIN_TYPE_LSP_PROPOSAL (tessarin_lsp_proposal_get_type())
G_DECLARE_FINAL_TYPE(TessarinLspCompletionProvider, tessarin_lsp_completion_provider, TESSARIN,
                     LSP_COMPLETION_PROVIDER, GObject)
G_DECLARE_FINAL_TYPE(TessarinLspProposal, tessarin_lsp_proposal, TESSARIN, LSP_PROPOSAL, GObject)

namespace tessarin::editor {

// Listed after the snippets (higher comes first).
inline constexpr int LSP_PROVIDER_PRIORITY = 100;

// Said when a proposal's extra edits (an include, an import) were not made:
// the server placed them in a text that has changed since.
inline constexpr std::string_view OTHER_EDITS_LEFT_OUT =
    "The completion's other edits were left out: the document changed since the list was made";

// Adds the view's language-server provider to its completion, once; it asks
// the servers of `manager`. Gives the provider (owned by the view).
TessarinLspCompletionProvider* attach_lsp_completion(TessarinEditorView* view,
                                                     std::weak_ptr<lsp::LspManager> manager);
// What choosing a proposal that inserted a call does next: the window
// shows the call's signature.
void set_on_call_inserted(TessarinLspCompletionProvider* provider, std::function<void()> hook);
// The view's provider; null before attach_lsp_completion.
TessarinLspCompletionProvider* lsp_completion_provider(TessarinEditorView* view);
// How long a request waits for its reply (the client's popup limit unless
// set); for tests.
void set_completion_reply_limit(TessarinLspCompletionProvider* provider, std::chrono::milliseconds limit);

// A new proposal holding `data` (a full reference).
TessarinLspProposal* new_lsp_proposal(lsp::ProposalData data);
const lsp::ProposalData& proposal_data(TessarinLspProposal* proposal);

// A reply as the popup takes it.
struct CompletionReply {
    // TessarinLspProposal, in index order.
    base::Ref<GListStore> proposals;
    bool incomplete = false;
    // How many edit ranges were looked up in the buffer.
    uint32_t range_resolutions = 0;
};
using CompletionResult = tl::expected<CompletionReply, std::string>;

// Asks the view's server for completions of the word between the character
// offsets begin and end (the cursor). No server, no completion capability
// or no text give an empty list; a failed request its error text.
void request_completion(TessarinLspCompletionProvider* provider, int32_t begin, int32_t end,
                        std::function<void(CompletionResult)> done);

// The model the popup shows for a word: the store's proposals that match
// it (filter model), prefix matches first, each tier in index order (sort
// model). A word that extends the one the store was last filtered for
// looks only at that word's matches.
GListModel* completion_model(GListStore* store, std::string_view word);
// The store under a model completion_model made; null for any other model.
GListStore* completion_store(GListModel* model);

// Where proposals go: the word typed now and the popup's list.
struct CompletionTarget {
    std::function<std::string()> word;
    std::function<void(GListModel*)> show;
};

// The body of the provider's populate: a request for begin…end whose
// proposals come as the model for the word; an error text when it failed.
// Without bounds or a view, an empty list.
void completion_task(TessarinLspCompletionProvider* provider, bool has_bounds, int32_t begin, int32_t end,
                     std::function<std::string()> word,
                     std::function<void(tl::expected<base::Ref<GListModel>, std::string>)> done);

// Asks again for a list the server said was incomplete; only the newest
// request started since the last populate shows its proposals.
void refresh_incomplete_proposals(TessarinLspCompletionProvider* provider, uint64_t generation, int32_t begin,
                                  int32_t end, CompletionTarget target);
// What the provider's refilter does after the new model is shown: while the
// list is incomplete, starts a refresh as the newest request.
void refresh_if_incomplete(TessarinLspCompletionProvider* provider, int32_t begin, int32_t end,
                           CompletionTarget target);
bool completion_incomplete(TessarinLspCompletionProvider* provider);

// Replaces the proposal's stretch (the word from word_start to the cursor,
// or the server's range) with its text as one undo step, applies its extra
// edits when the text has not changed elsewhere since the request, and
// calls the on_call_inserted hook when a call was inserted.
void activate_proposal(TessarinLspCompletionProvider* provider, TessarinLspProposal* proposal,
                       int32_t word_start, int32_t cursor);

// Fills one cell of a proposal's row for the lower-cased word.
void display_proposal(const lsp::ProposalData& data, std::string_view lowered_word,
                      GtkSourceCompletionCell* cell);

}  // namespace tessarin::editor
