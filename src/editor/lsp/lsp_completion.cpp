/*
 * Fills the GtkSourceView completion popup from a language server. GtkSourceView calls the
 * provider functions near the end, which turn iterators into character offsets and pass them to
 * the functions in tessarin::editor. Populating sends a completion request, turns the reply into a
 * list store of proposals and wraps that store in a filter and a sort model for the word being
 * typed. Further typing filters the same store again, and asks the server anew only if the last
 * reply was incomplete. Activating a proposal replaces the word and applies the server's extra
 * edits if the logged changes allow it. The state shared between these steps lives in one
 * ProviderState per view, whose generation count lets late refresh replies be dropped.
 */
#include "editor/lsp/lsp_completion.h"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "base/text.h"
#include "editor/editing/auto_close.h"
#include "editor/view/document.h"
#include "editor/lsp/lsp_view.h"
#include "editor/snippets/snippets.h"
#include "editor/lsp/text_edits.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/lsp/protocol_positions.h"
#include "lsp/client.h"
#include "lsp/reply.h"

namespace {

// Holds the view and the manager weakly, so the provider keeps neither alive. Code that needs them
// locks them at each use and has to cope with either being gone.
struct ProviderState {
    tessarin::base::WeakRef<TessarinEditorView> view;
    std::weak_ptr<tessarin::lsp::LspManager> manager;
    // Only the newest request since the last populate may show its list.
    uint64_t generation = 0;
    // The last reply that was shown said more typing brings more items.
    bool incomplete = false;
    // Read anew for each request, so a change applies from the next request on.
    std::chrono::milliseconds reply_limit = tessarin::lsp::POPUP_REPLY_LIMIT;
    // May be empty; activate_proposal tests it before the call.
    std::function<void()> on_call_inserted;
    // The recent edits of the document, oldest first: whether the text
    // changed since a request outside what a proposal replaces.
    std::deque<tessarin::editor::TextChange> changes;
    // The handler behind this connection captures the provider as a raw pointer, so the connection
    // must not outlast this state.
    tessarin::base::Connection changed;
    // Where the caret stood when the list was last asked for by name (the
    // command, not typing): a list asked for there may complete nothing yet.
    std::optional<int> asked_at;
};

// The data is null until new_lsp_proposal fills it, and proposal_data dereferences it unchecked.
// Proposals must therefore be made through new_lsp_proposal, not with a bare g_object_new.
struct ProposalState {
    std::shared_ptr<const tessarin::lsp::ProposalData> data;
};

}  // namespace

// GObject hands out zeroed memory and runs no C++ constructors on it, so the C++ members sit
// behind a pointer that init creates and finalize deletes. The parent instance has to stay the
// first field for GObject casts to work.
struct _TessarinLspCompletionProvider {
    GObject parent_instance;
    ProviderState* state;
};

struct _TessarinLspProposal {
    GObject parent_instance;
    ProposalState* state;
};

static void lsp_provider_iface_init(GtkSourceCompletionProviderInterface* iface);

// The proposal type claims its interface with no functions filled in: what a row shows is decided
// by provider_display, not by the proposal itself.
G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinLspCompletionProvider, tessarin_lsp_completion_provider, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROVIDER,
                                                    lsp_provider_iface_init))
G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinLspProposal, tessarin_lsp_proposal, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROPOSAL, nullptr))

namespace tessarin::editor {

namespace {

using json = nlohmann::json;

// Edits kept for the check at activation; a proposal older than these has
// its extra edits left out.
constexpr size_t KEPT_CHANGES = 1024;

// One provider for each view, held by a counted reference. The provider refers back to the view
// only weakly, so the two form no reference cycle.
const base::ObjectSlot<base::Ref<TessarinLspCompletionProvider>> PROVIDER{"tessarin-lsp-completion"};

ProviderState& state_of(TessarinLspCompletionProvider* provider) {
    return *provider->state;
}

// Gives callers a real, empty store instead of null. It is the answer when there is no server to
// ask, and also the start of a successful reply, which is then filled in place.
CompletionReply empty_reply() {
    CompletionReply reply;
    reply.proposals = base::adopt_ref(g_list_store_new(TESSARIN_TYPE_LSP_PROPOSAL));
    return reply;
}

// g_unichar_to_utf8 writes no terminator, so the length comes from its return value: 'é' gives a
// string of two bytes.
std::string utf8_of(gunichar c) {
    char buffer[8] = {};
    return std::string(buffer, size_t(g_unichar_to_utf8(c, buffer)));
}

// An offset past the end gives the end iterator, so callers need no upper bound check of their
// own.
GtkTextIter iter_at(GtkTextBuffer* buffer, int32_t offset) {
    GtkTextIter iter;
    // A negative offset would mean the end to GTK.
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, std::max(offset, 0));
    return iter;
}

// Whether every edit since `version` lies inside `stretch`, in the text as
// it is now.
bool changed_only_inside(const ProviderState& state, const Document& document, uint64_t version,
                         lsp::Stretch stretch) {
    // The edits are folded into one hull, the smallest range that covers them, kept in the
    // coordinates of the text after the latest edit. Typing one letter at 10 gives 10 to 11, and
    // another at 11 gives 10 to 12, which fits a stretch of 8 to 12. One more letter typed at 3
    // moves the hull to 3 to 13, outside the stretch, which by then is 9 to 13.
    if (document.version() <= version) return true;
    const auto& changes = state.changes;
    // The log must reach back to the first edit after the request. For a request at version 40
    // whose oldest kept edit is 42, edit 41 may have been dropped, so the answer is the cautious
    // false.
    if (changes.empty() || changes.front().version > version + 1) return false;
    std::optional<std::pair<int64_t, int64_t>> hull;
    for (const TextChange& change : changes) {
        if (change.version <= version) continue;
        const int64_t start = change.start;
        const int64_t removed_end = start + change.removed;
        const int64_t delta = int64_t(change.inserted) - int64_t(change.removed);
        // Carries a position from before this edit to after it. With start 10, 4 characters
        // removed and 1 inserted, 8 stays 8, 12 lay in the removed text and becomes 10, and 14
        // becomes 11. The hull is mapped before the new edit is merged in, since both must be in
        // the same coordinates.
        const auto map = [&](int64_t p) { return p < start ? p : p >= removed_end ? p + delta : start; };
        const int64_t inserted_end = start + change.inserted;
        if (hull)
            hull = std::pair{std::min(map(hull->first), start), std::max(map(hull->second), inserted_end)};
        else
            hull = std::pair{start, inserted_end};
    }
    // Edits that touch the borders of the stretch still count as inside, as typing at the end of
    // the word does.
    return !hull || (hull->first >= stretch.start && hull->second <= stretch.end);
}

// The lower-cased words a store was last filtered for and the tier each
// proposal got (-1 for none), so that a longer word looks at fewer.
struct LastFilter {
    // Results may be reused only for a word that begins with this one.
    std::string word;
    std::shared_ptr<const std::vector<int8_t>> tiers;
};
// Hangs on the store, so a new reply, which brings a new store, starts without old tiers.
const base::ObjectSlot<LastFilter> LAST_FILTER{"tessarin-lsp-completion-filter"};

// One query is shared by the filter and the sorter of a model, so both judge a proposal by the
// same tiers and matching is not repeated for each comparison.
struct ModelQuery {
    std::string word;
    std::shared_ptr<const std::vector<int8_t>> tiers;

    // The table is indexed by the proposal's own index, not by its place in the store. An index
    // beyond the table is matched on the spot, while -1 inside it means a known mismatch.
    std::optional<int> tier(const lsp::ProposalData& data) const {
        if (data.index < tiers->size()) {
            const int8_t t = (*tiers)[data.index];
            return t < 0 ? std::nullopt : std::optional<int>(t);
        }
        return lsp::proposal_matches(data, word);
    }
    // Objects that are no proposals get a default key; the filter rejects them, so they do not
    // reach the sorted list.
    lsp::ProposalSortKey key(gpointer item) const {
        if (!TESSARIN_IS_LSP_PROPOSAL(item)) return {};
        const lsp::ProposalData& data = proposal_data(TESSARIN_LSP_PROPOSAL(item));
        return {tier(data), data.index};
    }
};

void show_status(TessarinEditorView* view, std::string_view text) {
    report_status(view, std::string(text));
}

}  // namespace

namespace {

bool ends_words(gunichar c) {
    // The characters GtkSourceCompletion takes into the word it completes.
    return !g_unichar_isalnum(c) && c != '_';
}

// Answers false when the view, the manager or the completion capability is missing. In
// caret_left_word a character that ends words then counts as having left the word.
bool is_trigger_character(ProviderState& state, gunichar c) {
    auto view = state.view.lock();
    auto manager = state.manager.lock();
    auto served = view ? lsp_view(view.get()) : nullptr;
    if (!served || !manager) return false;
    auto capabilities = manager->capabilities_for_view(*served);
    if (!capabilities || !capabilities->completion) return false;
    char buffer[8] = {};
    const std::string typed(buffer, size_t(g_unichar_to_utf8(c, buffer)));
    return lsp::is_completion_trigger(typed, capabilities->completion_trigger_characters);
}

int caret_offset(GtkTextBuffer* buffer) {
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_offset(&caret);
}

// The list is for a word the caret has left: the character behind the
// caret ends words and is no character the server completes after, and the
// list was not asked for right there.
bool caret_left_word(ProviderState& state, GtkTextBuffer* buffer) {
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    // An unset asked_at equals no offset. At the start of the buffer there is no character behind
    // the caret to judge.
    if (state.asked_at == gtk_text_iter_get_offset(&caret) || gtk_text_iter_is_start(&caret)) return false;
    GtkTextIter behind = caret;
    gtk_text_iter_backward_char(&behind);
    const gunichar c = gtk_text_iter_get_char(&behind);
    // If the server completes after '.', then "foo." keeps the list open, while "foo;" ends it.
    return ends_words(c) && !is_trigger_character(state, c);
}

// Closes the list once the typed character (or a closer typed over) ends
// the word it completes, and keeps Return from completing such a word: it
// hides the list and goes on to the text.
void guard_word_end(TessarinEditorView* view, TessarinLspCompletionProvider* provider) {
    GtkSourceView* text = text_widget(view);
    if (!text) return;
    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    // The handlers capture the provider weakly: the completion holds its providers, so a strong
    // reference in a handler on it would keep both alive.
    base::WeakRef<TessarinLspCompletionProvider> weak(provider);
    base::connect<void(GtkSourceCompletion*)>(completion, "show", [weak, buffer](GtkSourceCompletion*) {
        // Spares a list asked for after a space, say, from being closed at once by the cursor
        // handler. At another caret offset the usual test applies again.
        if (auto p = weak.lock()) state_of(p.get()).asked_at = caret_offset(buffer);
    });
    // The buffer may outlive the view: the completion is looked up anew.
    base::connect<void(GObject*, GParamSpec*)>(
        buffer, "notify::cursor-position", [weak](GObject* object, GParamSpec*) {
            // Each step yields null once the provider, the view or its text widget is gone; t is
            // then null and nothing is hidden.
            auto p = weak.lock();
            auto v = p ? state_of(p.get()).view.lock() : nullptr;
            GtkSourceView* t = v ? text_widget(v.get()) : nullptr;
            if (t && completion_visible(v.get()) &&
                caret_left_word(state_of(p.get()), GTK_TEXT_BUFFER(object)))
                gtk_source_completion_hide(gtk_source_view_get_completion(t));
        });
    // On the view, which holds the text: its capture comes before the
    // completion's own keys on the text.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    base::connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
        keys, "key-pressed",
        [weak, completion, buffer](GtkEventControllerKey*, guint key, guint, GdkModifierType) -> gboolean {
            if (key != GDK_KEY_Return && key != GDK_KEY_KP_Enter && key != GDK_KEY_ISO_Enter) return FALSE;
            auto p = weak.lock();
            auto v = p ? state_of(p.get()).view.lock() : nullptr;
            if (v && completion_visible(v.get()) && caret_left_word(state_of(p.get()), buffer))
                gtk_source_completion_hide(completion);
            // The key is not consumed in either case. If the list is still up, the completion gets
            // Return and can complete with it; if it was just hidden, Return acts on the text.
            return FALSE;
        });
    // The widget takes over the reference to the controller, so it is not released here.
    gtk_widget_add_controller(GTK_WIDGET(view), keys);
}

}  // namespace

// Can be called again for the same view: a second call only swaps the manager and returns the
// provider already there, so no handler is connected twice. The returned pointer is borrowed from
// the view's slot.
TessarinLspCompletionProvider* attach_lsp_completion(TessarinEditorView* view,
                                                     std::weak_ptr<lsp::LspManager> manager) {
    auto& slot = PROVIDER.get(view);
    if (slot) {
        state_of(slot.get()).manager = std::move(manager);
        return slot.get();
    }
    GtkSourceView* text = text_widget(view);
    auto provider = base::adopt_ref(
        TESSARIN_LSP_COMPLETION_PROVIDER(g_object_new(TESSARIN_TYPE_LSP_COMPLETION_PROVIDER, nullptr)));
    ProviderState& state = state_of(provider.get());
    state.view.set(view);
    state.manager = std::move(manager);
    // Logs edits from the moment of attaching. The provider is captured raw because a counted
    // reference stored within its own state would keep it alive for good.
    state.changed = document(view).changed.connect([raw = provider.get()](const TextChange& change) {
        auto& changes = state_of(raw).changes;
        changes.push_back(change);
        // Edit 1025 pushes the oldest one out. changed_only_inside detects the gap by the version
        // at the front, so entries must stay in version order.
        if (changes.size() > KEPT_CHANGES) changes.pop_front();
    });
    // A view without a text widget still gets a provider, which can be used directly through the
    // functions here but is registered with no popup.
    if (text)
        gtk_source_completion_add_provider(gtk_source_view_get_completion(text),
                                           GTK_SOURCE_COMPLETION_PROVIDER(provider.get()));
    guard_word_end(view, provider.get());
    slot = provider;
    return provider.get();
}

void set_on_call_inserted(TessarinLspCompletionProvider* provider, std::function<void()> hook) {
    state_of(provider).on_call_inserted = std::move(hook);
}

// Unlike attach_lsp_completion this creates nothing: a null view, or one with no provider
// attached, gives null.
TessarinLspCompletionProvider* lsp_completion_provider(TessarinEditorView* view) {
    auto* slot = view ? PROVIDER.find(view) : nullptr;
    return slot ? slot->get() : nullptr;
}

void set_completion_reply_limit(TessarinLspCompletionProvider* provider, std::chrono::milliseconds limit) {
    state_of(provider).reply_limit = limit;
}

// The caller owns the returned reference. The data is const from here on, so references from
// proposal_data see no later change while the proposal lives.
TessarinLspProposal* new_lsp_proposal(lsp::ProposalData data) {
    auto* proposal = TESSARIN_LSP_PROPOSAL(g_object_new(TESSARIN_TYPE_LSP_PROPOSAL, nullptr));
    proposal->state->data = std::make_shared<const lsp::ProposalData>(std::move(data));
    return proposal;
}

const lsp::ProposalData& proposal_data(TessarinLspProposal* proposal) {
    // Set right after the proposal is made.
    return *proposal->state->data;
}

// The offsets bound the word being completed, and the server is asked about its end. Having no
// view, server or completion support gives an empty reply, not an error, so that it reads as
// nothing to offer; errors are left to a request that failed. Since done may run before this
// function returns, callers must have their own state in order first.
void request_completion(TessarinLspCompletionProvider* provider, int32_t begin, int32_t end,
                        std::function<void(CompletionResult)> done) {
    ProviderState& state = state_of(provider);
    auto view = state.view.lock();
    auto manager = state.manager.lock();
    if (!view || !manager) return done(empty_reply());
    // Asked before the document is brought up to date: a server without
    // completion would get the whole text at each word's first letter.
    auto client = manager->client_for_view(*lsp_view(view.get()));
    if (!client || !client->capabilities().completion) return done(empty_reply());
    auto record = manager->synced_document(*lsp_view(view.get()));
    if (!record || !record->client) return done(empty_reply());
    // Read from the client that will receive the request, so the encoding and trigger characters
    // match the server that answers.
    const lsp::ServerCapabilities capabilities = record->client->capabilities();
    GtkTextBuffer* buffer = text_widget(view.get()) ? text_buffer(view.get()) : nullptr;
    if (!buffer || !capabilities.completion) return done(empty_reply());

    GtkTextIter begin_iter = iter_at(buffer, begin);
    GtkTextIter end_iter = iter_at(buffer, end);
    std::string before;
    GtkTextIter previous = begin_iter;
    // The character before the caret matters only while no word has begun. Right after "foo." it
    // is ".", but for "foo.ba" the bounds differ and the string stays empty, as it does at the
    // start of the buffer, where there is no step back.
    if (gtk_text_iter_equal(&begin_iter, &end_iter) && gtk_text_iter_backward_char(&previous))
        before = utf8_of(gtk_text_iter_get_char(&previous));
    // The position is counted in the units agreed with the server, while the offsets kept in the
    // request are GTK characters. An emoji beyond the basic plane is one character to GTK but two
    // UTF-16 units, so the two must not be mixed.
    const lsp::PositionEncoding encoding = capabilities.position_encoding;
    const lsp::LspPosition position = lsp_position_of_iter(view.get(), &end_iter, encoding);
    json params = json::object();
    params["textDocument"] = lsp::text_document_identifier(record->uri);
    params["position"] = lsp::position_json(position.line, position.character);
    params["context"] = lsp::completion_context(before, gtk_text_iter_equal(&begin_iter, &end_iter),
                                                capabilities.completion_trigger_characters);
    // A snapshot, by value, of where the caret was and what its line held. The reply may come
    // after more typing, and its ranges make sense only against this text. The version is what
    // changed_only_inside later compares with the log.
    lsp::ProposalRequest request;
    request.request_offset = gtk_text_iter_get_offset(&end_iter);
    request.encoding = encoding;
    request.request_version = document(view.get()).version();
    request.request_line = gtk_text_iter_get_line(&end_iter);
    // With the caret at offset 120 and 7 characters into its line, the line starts at 113.
    request.request_line_start = request.request_offset - gtk_text_iter_get_line_offset(&end_iter);
    request.request_line_text = line_text(buffer, request.request_line);
    lsp::Reply reply =
        record->client->request("textDocument/completion", std::move(params), state.reply_limit);
    // The view may be closed before the reply arrives. The proposals are still built then, but
    // their ranges resolve to nothing.
    base::WeakRef<TessarinEditorView> weak(view.get());
    lsp::await_response(reply, [weak, request, done = std::move(done)](lsp::ReplyOutcome outcome) {
        if (!outcome) return done(tl::unexpected(outcome.error()));
        CompletionReply result = empty_reply();
        lsp::CompletionList list = lsp::read_completion_list(*outcome);
        result.incomplete = list.incomplete;
        auto view = weak.lock();
        // The range is placed in the line as the request saw it: what was
        // typed since moves its end when the proposal is chosen, and placed
        // in today's text that would count twice.
        const auto resolve = [&](const lsp::LspRange& range) -> std::optional<std::pair<int32_t, int32_t>> {
            // Counts each attempt, including those that find no range.
            ++result.range_resolutions;
            if (!view) return std::nullopt;
            return lsp::range_in_request_line(range, request);
        };
        // resolve captures locals by reference, so it is good only during this call and must not
        // be stored in a proposal.
        std::vector<lsp::ProposalData> data = lsp::make_proposals(std::move(list.items), request, resolve);
        std::vector<gpointer> proposals;
        proposals.reserve(data.size());
        for (lsp::ProposalData& d : data) proposals.push_back(new_lsp_proposal(std::move(d)));
        // One splice adds the whole batch with a single change signal. The store takes references
        // of its own, so those from new_lsp_proposal are dropped right after; without that the
        // proposals would leak.
        g_list_store_splice(result.proposals.get(), 0, 0, proposals.data(), guint(proposals.size()));
        for (gpointer p : proposals) g_object_unref(p);
        done(std::move(result));
    });
}

// Tiers are worked out once for each proposal up front, then a filter and a sorter read them. The
// caller owns the returned model, and the store remains the caller's as well.
GListModel* completion_model(GListStore* store, std::string_view word) {
    auto query = std::make_shared<ModelQuery>();
    query->word = base::lower_case(word);

    const guint n = g_list_model_get_n_items(G_LIST_MODEL(store));
    LastFilter& last = LAST_FILTER.get(store);
    // Going from "pri" to "prin" can skip what already failed. Going back to "pri" starts over,
    // because a proposal that failed the longer word may match the shorter one. This raw pointer
    // looks into the remembered tiers, so those must not be replaced before the loop ends.
    const std::vector<int8_t>* previous =
        last.tiers && query->word.starts_with(last.word) ? last.tiers.get() : nullptr;
    // A new table instead of an update in place: models built earlier may still be shown and share
    // the old one.
    auto tiers = std::make_shared<std::vector<int8_t>>();
    for (guint i = 0; i < n; ++i) {
        // g_list_model_get_item returns a new reference, which is adopted so that it is released
        // after each round.
        auto item = base::adopt_ref(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(store), i)));
        if (!TESSARIN_IS_LSP_PROPOSAL(item.get())) continue;
        const lsp::ProposalData& data = proposal_data(TESSARIN_LSP_PROPOSAL(item.get()));
        // Indexes may come in any order; a first item with index 4 makes a table of five entries,
        // each -1. This must precede the skip below: a skipped proposal needs its -1 entry, or
        // ModelQuery::tier could find no entry and match it again.
        if (data.index >= tiers->size()) tiers->resize(size_t(data.index) + 1, -1);
        // What failed a shorter word fails this one too.
        if (previous && (data.index >= previous->size() || (*previous)[data.index] < 0)) continue;
        // Tiers are kept in a signed byte with negative values meaning no match, so a tier has to
        // lie between 0 and 127.
        if (auto tier = lsp::proposal_matches(data, query->word)) (*tiers)[data.index] = int8_t(*tier);
    }
    query->tiers = tiers;
    last = LastFilter{query->word, tiers};

    // GTK keeps only a plain pointer and a function to free it, so the filter and the sorter each
    // own a heap copy of the shared pointer. The query lives until the last of them is gone.
    auto* filter_query = new std::shared_ptr<ModelQuery>(query);
    GtkCustomFilter* filter = gtk_custom_filter_new(
        [](gpointer item, gpointer data) -> gboolean {
            if (!TESSARIN_IS_LSP_PROPOSAL(item)) return FALSE;
            const auto& q = *static_cast<std::shared_ptr<ModelQuery>*>(data);
            return q->tier(proposal_data(TESSARIN_LSP_PROPOSAL(item))).has_value();
        },
        filter_query, [](gpointer data) { delete static_cast<std::shared_ptr<ModelQuery>*>(data); });
    auto* sorter_query = new std::shared_ptr<ModelQuery>(query);
    GtkCustomSorter* sorter = gtk_custom_sorter_new(
        [](gconstpointer a, gconstpointer b, gpointer data) -> int {
            const auto& q = *static_cast<std::shared_ptr<ModelQuery>*>(data);
            const auto ka = q->key(const_cast<gpointer>(a));
            const auto kb = q->key(const_cast<gpointer>(b));
            return ka < kb ? GTK_ORDERING_SMALLER : kb < ka ? GTK_ORDERING_LARGER : GTK_ORDERING_EQUAL;
        },
        sorter_query, [](gpointer data) { delete static_cast<std::shared_ptr<ModelQuery>*>(data); });
    // The filter model takes over a reference to the store. This extra one makes up for it, so the
    // caller's own reference stays valid.
    g_object_ref(store);
    GtkFilterListModel* filtered = gtk_filter_list_model_new(G_LIST_MODEL(store), GTK_FILTER(filter));
    // Sorting sits outside filtering, so only proposals that match are compared. completion_store
    // unwraps the layers in this same order and has to change along with it.
    return G_LIST_MODEL(gtk_sort_list_model_new(G_LIST_MODEL(filtered), GTK_SORTER(sorter)));
}

// Finds the unfiltered store behind a model made by completion_model, so a new word can be tried
// on all proposals without asking the server. Any other model gives null. The result is borrowed
// from the model.
GListStore* completion_store(GListModel* model) {
    if (!GTK_IS_SORT_LIST_MODEL(model)) return nullptr;
    GListModel* inner = gtk_sort_list_model_get_model(GTK_SORT_LIST_MODEL(model));
    if (!GTK_IS_FILTER_LIST_MODEL(inner)) return nullptr;
    GListModel* store = gtk_filter_list_model_get_model(GTK_FILTER_LIST_MODEL(inner));
    return G_IS_LIST_STORE(store) ? G_LIST_STORE(store) : nullptr;
}

// The word is passed as a function because it is read when the reply arrives: letters typed
// meanwhile then already narrow the first list.
void completion_task(TessarinLspCompletionProvider* provider, bool has_bounds, int32_t begin, int32_t end,
                     std::function<std::string()> word,
                     std::function<void(tl::expected<base::Ref<GListModel>, std::string>)> done) {
    ProviderState& state = state_of(provider);
    // Raised even when nothing will be requested, so a refresh still under way from before is
    // outdated: if it was sent as 7, it finds 8 and is dropped.
    ++state.generation;
    if (!state.view.lock() || !has_bounds) {
        CompletionReply empty = empty_reply();
        // This is the bare store, without filter and sorter, so completion_store gives null for it
        // and a later refilter leaves it as it is.
        return done(base::adopt_ref(G_LIST_MODEL(empty.proposals.release())));
    }
    // Keeps the provider alive until the reply, which writes to its state.
    auto keep = base::take_ref(provider);
    request_completion(provider, begin, end,
                       [keep, word = std::move(word), done = std::move(done)](CompletionResult result) {
                           // A failed request passes its error on and leaves the incomplete flag
                           // as it was.
                           if (!result) return done(tl::unexpected(result.error()));
                           state_of(keep.get()).incomplete = result->incomplete;
                           done(base::adopt_ref(completion_model(result->proposals.get(), word())));
                       });
}

// The caller raises the generation and passes the new value. Unlike completion_task this reports
// no errors, since a list is already on screen.
void refresh_incomplete_proposals(TessarinLspCompletionProvider* provider, uint64_t generation, int32_t begin,
                                  int32_t end, CompletionTarget target) {
    auto keep = base::take_ref(provider);
    request_completion(
        provider, begin, end, [keep, generation, target = std::move(target)](CompletionResult result) {
            ProviderState& state = state_of(keep.get());
            // A failed refresh leaves the proposals shown; a
            // newer request has the last word.
            if (!result || state.generation != generation) return;
            state.incomplete = result->incomplete;
            // Read at reply time, so the new list fits what has been typed by then, not the word
            // the request was sent for.
            auto model = base::adopt_ref(completion_model(result->proposals.get(), target.word()));
            target.show(model.get());
        });
}

void refresh_if_incomplete(TessarinLspCompletionProvider* provider, int32_t begin, int32_t end,
                           CompletionTarget target) {
    ProviderState& state = state_of(provider);
    // A complete list holds all the server has to offer, so filtering it locally is enough.
    if (!state.incomplete || !state.view.lock()) return;
    // Each refresh takes a new number. After two quick letters with numbers 8 and 9, the reply to
    // 8 is dropped in whichever order the two arrive.
    refresh_incomplete_proposals(provider, ++state.generation, begin, end, std::move(target));
}

bool completion_incomplete(TessarinLspCompletionProvider* provider) {
    return state_of(provider).incomplete;
}

// Replaces the stretch with the proposal's text, then applies the server's other edits or reports
// that they were left out.
void activate_proposal(TessarinLspCompletionProvider* provider, TessarinLspProposal* proposal,
                       int32_t word_start, int32_t cursor) {
    ProviderState& state = state_of(provider);
    auto view = state.view.lock();
    if (!view || !text_widget(view.get())) return;
    GtkTextBuffer* buffer = text_buffer(view.get());
    const lsp::ProposalData& data = proposal_data(proposal);
    const lsp::CompletionItem& item = data.item;
    // The stretch and the check below must be worked out before the buffer is touched: the
    // replacement is itself an edit that changes the character count and is logged with a newer
    // version.
    const lsp::Stretch stretch =
        lsp::completion_stretch(data, word_start, cursor, gtk_text_buffer_get_char_count(buffer));
    const bool other_edits = !item.additional_edits.empty();
    const bool edits_fit =
        other_edits && changed_only_inside(state, document(view.get()), data.request_version, stretch);

    // Groups the deletion, the insertion and the other edits into one undo step. The matching end
    // must be reached on every path, so nothing may return in between.
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter start = iter_at(buffer, stretch.start);
    GtkTextIter end = iter_at(buffer, stretch.end);
    // GTK sets both iterators to the place of the deletion, so start remains valid for the
    // insertion.
    gtk_text_buffer_delete(buffer, &start, &end);
    // Only a snippet with a '$' can hold stops or variables. One without is plain text once its
    // escapes are undone, and an item that is no snippet goes in as it stands, even with a '$' as
    // in "$HOME".
    if (item.is_snippet && item.insert_text.find('$') != std::string::npos) {
        insert_snippet(view.get(), item.insert_text, "", &start);
    } else {
        const std::string text =
            item.is_snippet ? lsp::unescape_snippet_text(item.insert_text) : item.insert_text;
        // The length is in bytes, not characters. The insertion moves start behind the new text,
        // which is where the cursor is then put.
        gtk_text_buffer_insert(buffer, &start, text.data(), int(text.size()));
        gtk_text_buffer_place_cursor(buffer, &start);
    }
    // The server placed the other edits in the text of the request.
    if (edits_fit)
        apply_text_edits(view.get(), item.additional_edits, data.encoding);
    else if (other_edits)
        show_status(view.get(), OTHER_EDITS_LEFT_OUT);
    gtk_text_buffer_end_user_action(buffer);

    // Runs last, when the text is final and the user action has been closed.
    if (lsp::inserts_call(item.insert_text) && state.on_call_inserted) state.on_call_inserted();
}

// Called for one cell at a time, so it fills only the column that cell stands for. Every path sets
// something, with null clearing the cell, so nothing shown there earlier remains.
void display_proposal(const lsp::ProposalData& data, std::string_view lowered_word,
                      GtkSourceCompletionCell* cell) {
    const lsp::CompletionItem& item = data.item;
    const auto set = [cell](const std::optional<std::string>& text) {
        gtk_source_completion_cell_set_text(cell, text ? text->c_str() : nullptr);
    };
    switch (gtk_source_completion_cell_get_column(cell)) {
        case GTK_SOURCE_COMPLETION_COLUMN_ICON:
            // A letter takes precedence over an icon; a kind that has neither leaves the cell
            // blank.
            if (const char* letter = lsp::completion_kind_letter(item.kind))
                gtk_source_completion_cell_set_text(cell, letter);
            else if (const char* icon = lsp::completion_kind_icons(item.kind))
                gtk_source_completion_cell_set_icon_name(cell, icon);
            else
                gtk_source_completion_cell_set_text(cell, nullptr);
            break;
        case GTK_SOURCE_COMPLETION_COLUMN_TYPED_TEXT: {
            // The highlight function needs a terminated string, which a string_view does not
            // promise.
            const std::string word(lowered_word);
            PangoAttrList* attributes =
                gtk_source_completion_fuzzy_highlight(item.label.c_str(), word.c_str());
            // Without a match to highlight, the label is shown plain. Otherwise the attribute list
            // belongs to the caller and is released once the cell has it.
            if (attributes) {
                gtk_source_completion_cell_set_text_with_attributes(cell, item.label.c_str(), attributes);
                pango_attr_list_unref(attributes);
            } else {
                gtk_source_completion_cell_set_text(cell, item.label.c_str());
            }
            break;
        }
        case GTK_SOURCE_COMPLETION_COLUMN_AFTER: set(item.detail); break;
        case GTK_SOURCE_COMPLETION_COLUMN_COMMENT: set(lsp::completion_comment(item)); break;
        case GTK_SOURCE_COMPLETION_COLUMN_DETAILS: set(lsp::completion_details(item)); break;
        default: gtk_source_completion_cell_set_text(cell, nullptr); break;
    }
}

}  // namespace tessarin::editor

namespace {

using namespace tessarin;

TessarinLspCompletionProvider* provider_of(GtkSourceCompletionProvider* self) {
    return TESSARIN_LSP_COMPLETION_PROVIDER(self);
}

// The context returns a newly allocated string, freed by the smart pointer; a null word reads as
// an empty one.
std::string context_word(GtkSourceCompletionContext* context) {
    base::GCharPtr word(gtk_source_completion_context_get_word(context));
    return word ? word.get() : "";
}

// Both functions hold counted references, so the context and the provider last until a refresh
// reply comes in. The word is read when asked for, not captured now.
editor::CompletionTarget target_of(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context) {
    auto keep = base::take_ref(context);
    auto provider = base::take_ref(self);
    return {[keep] { return context_word(keep.get()); },
            [keep, provider](GListModel* model) {
                gtk_source_completion_context_set_proposals_for_provider(keep.get(), provider.get(), model);
            }};
}

char* provider_get_title(GtkSourceCompletionProvider*) {
    return nullptr;
}

int provider_get_priority(GtkSourceCompletionProvider*, GtkSourceCompletionContext*) {
    return editor::LSP_PROVIDER_PRIORITY;
}

// Answers from capabilities already known, without a request, as it is asked about characters
// while the user types.
gboolean provider_is_trigger(GtkSourceCompletionProvider* self, const GtkTextIter*, gunichar c) {
    ProviderState& state = *provider_of(self)->state;
    auto view = state.view.lock();
    auto manager = state.manager.lock();
    if (!view || !manager) return FALSE;
    auto capabilities = manager->capabilities_for_view(*editor::lsp_view(view.get()));
    if (!capabilities || !capabilities->completion) return FALSE;
    char buffer[8] = {};
    const std::string typed(buffer, size_t(g_unichar_to_utf8(c, buffer)));
    return lsp::is_completion_trigger(typed, capabilities->completion_trigger_characters);
}

// No key is claimed here, so only the completion's own keys, such as Return, activate a proposal.
gboolean provider_key_activates(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                                GtkSourceCompletionProposal*, guint, GdkModifierType) {
    return FALSE;
}

// The server's answer cannot be had without blocking, so the synchronous way reports an error;
// lists come from provider_populate_async.
GListModel* provider_populate(GtkSourceCompletionProvider*, GtkSourceCompletionContext*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "completion is asynchronous");
    return nullptr;
}

void provider_populate_async(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(self, cancellable, callback, user_data);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(provider_populate_async));
    GtkTextIter begin, end;
    const bool has_bounds = gtk_source_completion_context_get_bounds(context, &begin, &end);
    // Offsets are taken right away because iterators become invalid as soon as the text changes.
    // Without bounds the zeros are placeholders that completion_task does not use.
    const int32_t begin_offset = has_bounds ? gtk_text_iter_get_offset(&begin) : 0;
    const int32_t end_offset = has_bounds ? gtk_text_iter_get_offset(&end) : 0;
    auto keep = base::take_ref(context);
    // The lambda holds the task's only local reference as a raw pointer and releases it at its
    // end. completion_task must therefore call it exactly once: not at all would leave the popup
    // waiting and leak the task, and twice would use a released task.
    editor::completion_task(
        provider_of(self), has_bounds, begin_offset, end_offset, [keep] { return context_word(keep.get()); },
        [task](tl::expected<base::Ref<GListModel>, std::string> result) {
            if (result)
                g_task_return_pointer(task, result->release(), g_object_unref);
            else
                g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", result.error().c_str());
            g_object_unref(task);
        });
}

// Hands the model's reference over to the caller, or gives null with the error set.
GListModel* provider_populate_finish(GtkSourceCompletionProvider*, GAsyncResult* result, GError** error) {
    return G_LIST_MODEL(g_task_propagate_pointer(G_TASK(result), error));
}

// First narrows the proposals at hand, so the list follows typing at once, then asks the server
// again if it had more to give. The refreshed list replaces this one when it arrives.
void provider_refilter(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context,
                       GListModel* model) {
    if (GListStore* store = editor::completion_store(model)) {
        auto refiltered = base::adopt_ref(editor::completion_model(store, context_word(context)));
        gtk_source_completion_context_set_proposals_for_provider(context, self, refiltered.get());
    }
    GtkTextIter begin, end;
    if (!gtk_source_completion_context_get_bounds(context, &begin, &end)) return;
    editor::refresh_if_incomplete(provider_of(self), gtk_text_iter_get_offset(&begin),
                                  gtk_text_iter_get_offset(&end), target_of(self, context));
}

void provider_display(GtkSourceCompletionProvider*, GtkSourceCompletionContext* context,
                      GtkSourceCompletionProposal* proposal, GtkSourceCompletionCell* cell) {
    if (!TESSARIN_IS_LSP_PROPOSAL(proposal)) return;
    editor::display_proposal(editor::proposal_data(TESSARIN_LSP_PROPOSAL(proposal)),
                             base::lower_case(context_word(context)), cell);
}

// The bounds are those at the moment of choosing, so letters typed since the request are part of
// what gets replaced.
void provider_activate(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context,
                       GtkSourceCompletionProposal* proposal) {
    if (!TESSARIN_IS_LSP_PROPOSAL(proposal)) return;
    GtkTextIter begin, end;
    if (!gtk_source_completion_context_get_bounds(context, &begin, &end)) return;
    editor::activate_proposal(provider_of(self), TESSARIN_LSP_PROPOSAL(proposal),
                              gtk_text_iter_get_offset(&begin), gtk_text_iter_get_offset(&end));
}

// An empty array stands for no alternates. The caller owns it, and its free function would release
// any objects put in.
GPtrArray* provider_list_alternates(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                                    GtkSourceCompletionProposal*) {
    return g_ptr_array_new_with_free_func(g_object_unref);
}

}  // namespace

static void lsp_provider_iface_init(GtkSourceCompletionProviderInterface* iface) {
    iface->get_title = provider_get_title;
    iface->get_priority = provider_get_priority;
    iface->is_trigger = provider_is_trigger;
    iface->key_activates = provider_key_activates;
    iface->populate = provider_populate;
    iface->populate_async = provider_populate_async;
    iface->populate_finish = provider_populate_finish;
    iface->refilter = provider_refilter;
    iface->display = provider_display;
    iface->activate = provider_activate;
    iface->list_alternates = provider_list_alternates;
}

// Paired with the delete in finalize; code here relies on the state being there for the provider's
// whole life.
static void tessarin_lsp_completion_provider_init(TessarinLspCompletionProvider* self) {
    self->state = new ProviderState();
}

// Deleting the state runs the C++ destructors of its members, which GObject knows nothing of.
// Finalize must then chain up to the parent class.
static void lsp_completion_provider_finalize(GObject* object) {
    delete TESSARIN_LSP_COMPLETION_PROVIDER(object)->state;
    G_OBJECT_CLASS(tessarin_lsp_completion_provider_parent_class)->finalize(object);
}

static void tessarin_lsp_completion_provider_class_init(TessarinLspCompletionProviderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = lsp_completion_provider_finalize;
}

// Only the holder is made here; its data is still null until new_lsp_proposal sets it.
static void tessarin_lsp_proposal_init(TessarinLspProposal* self) {
    self->state = new ProposalState();
}

static void lsp_proposal_finalize(GObject* object) {
    delete TESSARIN_LSP_PROPOSAL(object)->state;
    G_OBJECT_CLASS(tessarin_lsp_proposal_parent_class)->finalize(object);
}

static void tessarin_lsp_proposal_class_init(TessarinLspProposalClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = lsp_proposal_finalize;
}
