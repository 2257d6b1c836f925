/*
 * Expands snippets in an editor view by two routes: Tab after a trigger word, and a completion
 * provider that lists matching snippets. Both delete the typed word and go through
 * insert_snippet_at_cursor to insert_snippet, which fills variables, indents, parses the body and
 * pushes a GtkSourceView snippet. A record on the view holds the switch, the library and the
 * snippets pushed so far; has_active_snippet prunes that list and tells the Tab handler whether
 * the key belongs to a snippet in progress. attach_snippets must run before either route has
 * anything to offer.
 */
#include "editor/snippets/snippets.h"

#include <unicode/uchar.h>

#include <ctime>
#include <vector>

#include "base/gobject.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/editing/line_commands.h"
#include "editor/editing/word_index.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "editor/view/key_handlers.h"
#include "editor/vim/vim.h"
#include "text/snippets/snippet_syntax.h"

namespace {

// The reference is weak because the view's completion object holds the provider: a strong one
// would close a cycle and keep the view alive.
struct ProviderState {
    tessarin::base::WeakRef<TessarinEditorView> view;
};

struct ProposalState {
    tessarin::config::Snippet snippet;
};

}  // namespace

// GObject allocates instances as plain memory and runs no C++ constructors, so the C++ members
// live in a separate state object, created in the init function and deleted in finalize. The
// proposal type does the same.
struct _TessarinSnippetProvider {
    GObject parent_instance;
    ProviderState* state;
};

struct _TessarinSnippetProposal {
    GObject parent_instance;
    ProposalState* state;
};

// Declared ahead because the type macro below names it, while its body needs the provider
// functions near the end.
static void snippet_provider_iface_init(GtkSourceCompletionProviderInterface* iface);

G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinSnippetProvider, tessarin_snippet_provider, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROVIDER,
                                                    snippet_provider_iface_init))
G_DEFINE_FINAL_TYPE_WITH_CODE(TessarinSnippetProposal, tessarin_snippet_proposal, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(GTK_SOURCE_TYPE_COMPLETION_PROPOSAL, nullptr))

namespace tessarin::editor {

namespace {

// The record kept on each view. The switch starts on, and the library stays null until
// attach_snippets supplies one.
struct Snippets {
    bool enabled = true;
    std::shared_ptr<config::SnippetLibrary> library;
    // Snippets pushed into the text widget that may still be in progress.
    std::vector<base::Ref<GtkSourceSnippet>> active;
    // Guards the one-time wiring in attach_snippets, so that a second call adds no second key
    // handler or provider.
    bool provider_added = false;
};
const base::ObjectSlot<Snippets> SNIPPETS{"tessarin-snippets"};

bool editable(GtkSourceView* text) {
    return gtk_text_view_get_editable(GTK_TEXT_VIEW(text));
}

// The language definition of the buffer is asked first. Without a language, or when it names no
// line comment, the document's language name is looked up in lower case and the prefix is trimmed
// of its surrounding space.
std::string line_comment_of(TessarinEditorView* view, GtkSourceView* text) {
    auto* buffer = GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)));
    if (GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer))
        if (const char* start = gtk_source_language_get_metadata(language, "line-comment-start"))
            return start;
    const Document* doc = document_of(view);
    std::string name = base::lower_case(doc ? doc->language_name : std::string());
    return std::string(base::trim_space(line_comment_prefix(name)));
}

// GLib reports "Unknown" when the system has no real name for the user; that and an empty name
// fall back to the login name.
std::string user_name() {
    std::string real = base::make_valid_utf8(g_get_real_name());
    if (!real.empty() && real != "Unknown") return real;
    return base::make_valid_utf8(g_get_user_name());
}

std::string indentation_unit(GtkSourceView* text) {
    if (!gtk_source_view_get_insert_spaces_instead_of_tabs(text)) return "\t";
    int width = gtk_source_view_get_indent_width(text);
    // An indent width of -1 means "same as the tab width" in GtkSourceView, so -1 with a tab width
    // of 4 gives four spaces.
    if (width < 1) width = int(gtk_source_view_get_tab_width(text));
    return std::string(size_t(std::max(width, 0)), ' ');
}

// Only the text between the line's start and the location is examined. After "    if" the result
// is four spaces, but with the location two columns into that indentation it is two.
std::string base_indentation(const GtkTextIter* location) {
    GtkTextIter start = *location;
    gtk_text_iter_set_line_offset(&start, 0);
    base::GCharPtr before(gtk_text_iter_get_slice(&start, location));
    std::string text = before.get();
    size_t n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
    return text.substr(0, n);
}

// Turns the parsed items into chunks in the same order. The caller owns the returned snippet and
// must adopt it.
GtkSourceSnippet* build_snippet(const std::vector<text::SnippetItem>& items) {
    GtkSourceSnippet* snippet = gtk_source_snippet_new(nullptr, nullptr);
    for (const text::SnippetItem& item : items) {
        GtkSourceSnippetChunk* chunk = gtk_source_snippet_chunk_new();
        if (const auto* t = std::get_if<text::SnippetText>(&item)) {
            gtk_source_snippet_chunk_set_text(chunk, t->text.c_str());
            // Marks the text as given, so that GtkSourceView keeps it and does not replace it with
            // an expanded spec.
            gtk_source_snippet_chunk_set_text_set(chunk, TRUE);
        } else if (const auto* place = std::get_if<text::SnippetPlace>(&item)) {
            gtk_source_snippet_chunk_set_text(chunk, place->text.c_str());
            gtk_source_snippet_chunk_set_text_set(chunk, TRUE);
            gtk_source_snippet_chunk_set_focus_position(chunk, gint(place->focus));
        } else if (const auto* mirror = std::get_if<text::SnippetMirror>(&item)) {
            // A spec such as "$2" makes the chunk repeat what is typed at place 2, and it follows
            // later changes there.
            gtk_source_snippet_chunk_set_spec(chunk, ("$" + std::to_string(mirror->focus)).c_str());
        } else {
            // The remaining kind of item is the final stop: an empty chunk at focus position 0,
            // which GtkSourceView visits after all the numbered places.
            gtk_source_snippet_chunk_set_spec(chunk, "");
            gtk_source_snippet_chunk_set_focus_position(chunk, 0);
        }
        gtk_source_snippet_add_chunk(snippet, chunk);  // takes the floating chunk
    }
    return snippet;
}

std::string selected_text(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) return {};
    base::GCharPtr text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    return text.get();
}

// The snippets that fit the view's language, in the order snippets_for_language gives. They are
// copied because the pointers come from `all`, which ends with this function. Without a library
// the list is empty.
std::vector<config::Snippet> candidates(TessarinEditorView* view) {
    std::vector<config::Snippet> out;
    auto library = snippet_library(view);
    if (!library) return out;
    auto all = config::load_snippets(*library);
    for (const config::Snippet* s : config::snippets_for_language(all, language_id(view))) out.push_back(*s);
    return out;
}

// A widget outside any window has no root and counts as unfocused.
bool has_focus(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    return root && gtk_root_get_focus(root) == widget;
}

}  // namespace

// Decides where a trigger word ends, for expand_trigger's walk back from the cursor. Letters and
// numbers of any script count, even "²", while spaces, line breaks and brackets do not.
bool is_snippet_trigger_char(gunichar c) {
    if (c == '!' || c == '#' || c == '-' || c == '.' || c == '@' || c == '_') return true;
    if (u_isUAlphabetic(UChar32(c))) return true;
    auto type = u_charType(UChar32(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool snippets_enabled(TessarinEditorView* view) {
    const Snippets* snippets = SNIPPETS.find(view);
    return !snippets || snippets->enabled;
}

void set_snippets_enabled(TessarinEditorView* view, bool on) {
    SNIPPETS.get(view).enabled = on;
}

void attach_snippets(TessarinEditorView* view, std::shared_ptr<config::SnippetLibrary> library) {
    Snippets& snippets = SNIPPETS.get(view);
    // The library is replaced on every call, even when the wiring below was done before or the
    // view has no text widget yet.
    snippets.library = std::move(library);
    GtkSourceView* text = text_widget(view);
    if (!text || snippets.provider_added) return;
    snippets.provider_added = true;
    add_view_key_handler(view, handle_snippet_tab);
    // While a snippet is in progress its half-filled text is kept out of the word index.
    keep_out_of_word_index_while(view, [view] { return has_active_snippet(view); });
    auto provider = base::adopt_ref(new_snippet_provider(view));
    gtk_source_completion_add_provider(gtk_source_view_get_completion(text),
                                       GTK_SOURCE_COMPLETION_PROVIDER(provider.get()));
}

std::shared_ptr<config::SnippetLibrary> snippet_library(TessarinEditorView* view) {
    const Snippets* snippets = SNIPPETS.find(view);
    return snippets ? snippets->library : nullptr;
}

// `location` must be a valid iterator of the view's buffer, and nothing may edit the buffer before
// the push. The snippet variables are built from the selection, file name, line comment, user name
// and local time.
void insert_snippet(TessarinEditorView* view, std::string_view body, std::string_view selection,
                    const GtkTextIter* location) {
    GtkSourceView* text = text_widget(view);
    // A read-only document takes no snippet, as it takes no typing.
    if (!text || !editable(text)) return;

    text::SnippetSources sources;
    sources.selection = std::string(selection);
    if (const Document* doc = document_of(view); doc && doc->file_path)
        sources.file_name = base::make_valid_utf8(doc->file_path->filename().string());
    sources.line_comment = line_comment_of(view, text);
    sources.user_name = user_name();
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &sources.now);

    // Variables are filled before indenting, so the lines of a multi-line selection pass through
    // the indentation step as well. Parsing comes last because it works on the final text.
    std::string filled = text::fill_snippet_variables(body, text::snippet_variables(sources));
    std::string indented =
        text::indent_snippet_text(filled, indentation_unit(text), base_indentation(location));
    auto snippet = base::adopt_ref(build_snippet(text::parse_snippet(indented)));

    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    // The inserted text is not typing: it should not pop up completion.
    gtk_source_completion_block_interactive(completion);
    // handle_snippet_tab switches this off when no snippet is in progress, so it has to be on
    // again before the push.
    gtk_source_view_set_enable_snippets(text, TRUE);
    // A copy is passed because the push moves the iterator it is given, while `location` is const.
    // The caller's own iterator is out of date afterwards.
    GtkTextIter at = *location;
    gtk_source_view_push_snippet(text, snippet.get(), &at);
    gtk_source_completion_unblock_interactive(completion);
    // Remembered so that has_active_snippet can tell later whether the user is still moving
    // through it.
    SNIPPETS.get(view).active.push_back(snippet);
}

void insert_snippet_at_cursor(TessarinEditorView* view, std::string_view body) {
    GtkSourceView* text = text_widget(view);
    // Checked here as well as in insert_snippet, whose own check would come only after the
    // selection had been deleted.
    if (!text || !editable(text)) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    // The selection is read before it is deleted, since the snippet may put it back in one of its
    // places.
    std::string selection = selected_text(buffer);
    // The deletion and the insertion form one user action, so a single undo reverts both. Callers
    // may open an action of their own around this one, as GTK counts nested actions.
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete_selection(buffer, TRUE, editable(text));
    GtkTextIter at;
    // Fetched only now because the deletion makes earlier iterators invalid.
    gtk_text_buffer_get_iter_at_mark(buffer, &at, gtk_text_buffer_get_insert(buffer));
    insert_snippet(view, body, selection, &at);
    gtk_text_buffer_end_user_action(buffer);
}

// Replaces the word before the cursor with the snippet it triggers. Returns false with the text
// untouched when expansion does not apply or no trigger matches, so that Tab keeps its usual
// meaning.
bool expand_trigger(TessarinEditorView* view) {
    if (!snippets_enabled(view) || !in_insert_mode(view) || has_active_snippet(view)) return false;
    GtkSourceView* text = text_widget(view);
    if (!text || !editable(text)) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    if (gtk_text_buffer_get_has_selection(buffer)) return false;

    GtkTextIter end;
    gtk_text_buffer_get_iter_at_mark(buffer, &end, gtk_text_buffer_get_insert(buffer));
    GtkTextIter start = end;
    // Walks back one character at a time: in "x = for" with the cursor at the end it passes r, o
    // and f and stops at the space, leaving "for". A line break stops it too, so the word never
    // spans lines.
    while (!gtk_text_iter_is_start(&start)) {
        GtkTextIter before = start;
        gtk_text_iter_backward_char(&before);
        if (!is_snippet_trigger_char(gtk_text_iter_get_char(&before))) break;
        start = before;
    }
    if (gtk_text_iter_equal(&start, &end)) return false;
    base::GCharPtr word(gtk_text_iter_get_slice(&start, &end));

    // The whole word must equal the trigger, case included, unlike the completion list, which
    // matches prefixes in any case. The first match wins.
    for (const config::Snippet& snippet : candidates(view)) {
        if (snippet.trigger != word.get()) continue;
        gtk_text_buffer_begin_user_action(buffer);
        gtk_text_buffer_delete(buffer, &start, &end);
        insert_snippet_at_cursor(view, snippet.body);
        gtk_text_buffer_end_user_action(buffer);
        return true;
    }
    return false;
}

// Drops finished snippets from the record as it looks, so the list does not grow with every
// insertion. GtkSourceView clears a snippet's buffer property when the snippet ends, which is the
// sign used here.
bool has_active_snippet(TessarinEditorView* view) {
    Snippets* snippets = SNIPPETS.find(view);
    if (!snippets) return false;
    std::erase_if(snippets->active, [](const base::Ref<GtkSourceSnippet>& snippet) {
        GtkTextBuffer* buffer = nullptr;
        g_object_get(snippet.get(), "buffer", &buffer, nullptr);
        // g_object_get handed over a reference; only whether the pointer is null matters, so the
        // reference is given back at once.
        if (buffer) g_object_unref(buffer);
        return buffer == nullptr;
    });
    return !snippets->active.empty();
}

// Returns true only when the key was used up by an expansion. False passes it on, either to
// GtkSourceView, which moves between the places of an active snippet, or to ordinary Tab handling.
bool handle_snippet_tab(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab) return false;
    GtkSourceView* text = text_widget(view);
    if (!text || !has_focus(GTK_WIDGET(text))) return false;
    // GtkSourceView's own snippet keys serve only snippets of ours in progress.
    const bool active = has_active_snippet(view);
    gtk_source_view_set_enable_snippets(text, active);
    GtkSourceCompletion* completion = gtk_source_view_get_completion(text);
    if (active) {
        // Tab moves between the places even when what was typed into one
        // opened the completion list, which would otherwise take the key.
        gtk_source_completion_hide(completion);
        return false;
    }
    constexpr auto MODIFIERS =
        GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
    // Shift+Tab usually arrives as ISO_Left_Tab. That key, or Tab with any of these modifiers,
    // never expands a trigger.
    if (keyval == GDK_KEY_ISO_Left_Tab || (state & MODIFIERS) || !expand_trigger(view)) return false;
    // The word the list was completing is gone.
    gtk_source_completion_hide(completion);
    return true;
}

// Builds the completion list for the word being typed; the caller owns the returned store. The
// store is empty but never null when the word is too short, the view is gone or snippets are off.
GListStore* snippet_proposals(TessarinSnippetProvider* provider, GtkSourceCompletionContext* context) {
    GListStore* store = g_list_store_new(TESSARIN_TYPE_SNIPPET_PROPOSAL);
    base::GCharPtr word_text(gtk_source_completion_context_get_word(context));
    std::string word = word_text ? word_text.get() : "";
    glong length = g_utf8_strlen(word.c_str(), -1);
    bool asked = gtk_source_completion_context_get_activation(context) ==
                 GTK_SOURCE_COMPLETION_ACTIVATION_USER_REQUESTED;
    // Two characters are needed while typing, but one is enough when the user asked for
    // completion. Characters are counted, not bytes, so a single "é" is still one.
    if (!(length >= 2 || (asked && length >= 1))) return store;
    auto view = provider->state->view.lock();
    if (!view || !snippets_enabled(view.get())) return store;

    std::string prefix = base::lower_case(word);
    std::vector<gpointer> proposals;
    for (config::Snippet& snippet : candidates(view.get())) {
        // Finding the prefix at position 0 is a starts-with test on lower-cased text: "Fo" offers
        // both "for" and "Foreach".
        if (snippet.trigger.empty() || base::lower_case(snippet.trigger).rfind(prefix, 0) != 0) continue;
        auto* proposal = TESSARIN_SNIPPET_PROPOSAL(g_object_new(TESSARIN_TYPE_SNIPPET_PROPOSAL, nullptr));
        proposal->state->snippet = std::move(snippet);
        proposals.push_back(proposal);
    }
    g_list_store_splice(store, 0, 0, proposals.data(), guint(proposals.size()));
    // The store took its own references in the splice, so the ones from creation are released
    // here.
    for (gpointer p : proposals) g_object_unref(p);
    return store;
}

const config::Snippet& proposal_snippet(TessarinSnippetProposal* proposal) {
    return proposal->state->snippet;
}

TessarinSnippetProvider* new_snippet_provider(TessarinEditorView* view) {
    auto* provider = TESSARIN_SNIPPET_PROVIDER(g_object_new(TESSARIN_TYPE_SNIPPET_PROVIDER, nullptr));
    provider->state->view.set(view);
    return provider;
}

}  // namespace tessarin::editor

namespace {

using namespace tessarin;

char* provider_get_title(GtkSourceCompletionProvider*) {
    return nullptr;
}

int provider_get_priority(GtkSourceCompletionProvider*, GtkSourceCompletionContext*) {
    return editor::SNIPPET_PROVIDER_PRIORITY;
}

// No single character opens the list by itself.
gboolean provider_is_trigger(GtkSourceCompletionProvider*, const GtkTextIter*, gunichar) {
    return FALSE;
}

gboolean provider_key_activates(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                                GtkSourceCompletionProposal*, guint, GdkModifierType) {
    return FALSE;
}

GListModel* provider_populate(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context,
                              GError**) {
    return G_LIST_MODEL(editor::snippet_proposals(TESSARIN_SNIPPET_PROVIDER(self), context));
}

// The list is built before this function returns; the task only delivers it in the form the
// interface expects. If nobody collects the result, the task frees it with g_object_unref.
void provider_populate_async(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    GTask* task = g_task_new(self, cancellable, callback, user_data);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(provider_populate_async));
    g_task_return_pointer(task, editor::snippet_proposals(TESSARIN_SNIPPET_PROVIDER(self), context),
                          g_object_unref);
    g_object_unref(task);
}

GListModel* provider_populate_finish(GtkSourceCompletionProvider*, GAsyncResult* result, GError** error) {
    return G_LIST_MODEL(g_task_propagate_pointer(G_TASK(result), error));
}

// Rebuilds the list for the current word instead of narrowing the old one. The context keeps its
// own reference to the new store, so the local one can go.
void provider_refilter(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context, GListModel*) {
    auto store = base::adopt_ref(editor::snippet_proposals(TESSARIN_SNIPPET_PROVIDER(self), context));
    gtk_source_completion_context_set_proposals_for_provider(context, self, G_LIST_MODEL(store.get()));
}

void provider_display(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                      GtkSourceCompletionProposal* proposal, GtkSourceCompletionCell* cell) {
    if (!TESSARIN_IS_SNIPPET_PROPOSAL(proposal)) return;
    const config::Snippet& snippet = editor::proposal_snippet(TESSARIN_SNIPPET_PROPOSAL(proposal));
    switch (gtk_source_completion_cell_get_column(cell)) {
        case GTK_SOURCE_COMPLETION_COLUMN_ICON:
            gtk_source_completion_cell_set_icon_name(cell, "completion-snippet-symbolic");
            break;
        case GTK_SOURCE_COMPLETION_COLUMN_TYPED_TEXT:
            gtk_source_completion_cell_set_text(cell, snippet.trigger.c_str());
            break;
        case GTK_SOURCE_COMPLETION_COLUMN_AFTER:
            gtk_source_completion_cell_set_text(cell, snippet.name.c_str());
            break;
        case GTK_SOURCE_COMPLETION_COLUMN_DETAILS:
            // The preview is made from the stored body: it is parsed and flattened to plain text,
            // but variables are not filled here.
            gtk_source_completion_cell_set_text(
                cell, text::snippet_plain_text(text::parse_snippet(snippet.body)).c_str());
            break;
        default: gtk_source_completion_cell_set_text(cell, nullptr); break;
    }
}

// Replaces the typed word with the chosen snippet as one undo step. Nothing happens when the view
// is gone or the context has no bounds for the word.
void provider_activate(GtkSourceCompletionProvider* self, GtkSourceCompletionContext* context,
                       GtkSourceCompletionProposal* proposal) {
    auto view = TESSARIN_SNIPPET_PROVIDER(self)->state->view.lock();
    if (!view || !TESSARIN_IS_SNIPPET_PROPOSAL(proposal)) return;
    GtkTextIter start, end;
    if (!gtk_source_completion_context_get_bounds(context, &start, &end)) return;
    GtkSourceView* text = editor::text_widget(view.get());
    if (!text) return;
    // A copy, so that the text does not depend on the proposal while the edits below change the
    // buffer and the completion list.
    std::string body = editor::proposal_snippet(TESSARIN_SNIPPET_PROPOSAL(proposal)).body;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, &start, &end);
    editor::insert_snippet_at_cursor(view.get(), body);
    gtk_text_buffer_end_user_action(buffer);
}

GPtrArray* provider_list_alternates(GtkSourceCompletionProvider*, GtkSourceCompletionContext*,
                                    GtkSourceCompletionProposal*) {
    // An empty array, not null: no proposal has alternates, and the caller frees the array.
    return g_ptr_array_new_with_free_func(g_object_unref);
}

}  // namespace

static void snippet_provider_iface_init(GtkSourceCompletionProviderInterface* iface) {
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

static void tessarin_snippet_provider_init(TessarinSnippetProvider* self) {
    self->state = new ProviderState();
}

// The state is deleted first, because the parent's finalize, which must be called last, ends the
// instance.
static void snippet_provider_finalize(GObject* object) {
    delete TESSARIN_SNIPPET_PROVIDER(object)->state;
    G_OBJECT_CLASS(tessarin_snippet_provider_parent_class)->finalize(object);
}

static void tessarin_snippet_provider_class_init(TessarinSnippetProviderClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = snippet_provider_finalize;
}

static void tessarin_snippet_proposal_init(TessarinSnippetProposal* self) {
    self->state = new ProposalState();
}

static void snippet_proposal_finalize(GObject* object) {
    delete TESSARIN_SNIPPET_PROPOSAL(object)->state;
    G_OBJECT_CLASS(tessarin_snippet_proposal_parent_class)->finalize(object);
}

static void tessarin_snippet_proposal_class_init(TessarinSnippetProposalClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = snippet_proposal_finalize;
}
