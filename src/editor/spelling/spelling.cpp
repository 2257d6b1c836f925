/*
 * Marks misspelled words in one editor view with the buffer's "misspelled" tag and offers
 * corrections in the text menu. Edits, cursor moves and scrolling start timeouts that run either a
 * quick pass around one offset or a full pass over the visible lines; both split the text into
 * words and hand them to the same tagging step. That step reads verdicts the shared service
 * already has and collects the words without one, which are then asked for; when one comes back
 * misspelled, the view runs its full pass again. What the steps share lives in the view's
 * SpellState, looked up afresh through a weak reference by signal handlers and late answers, since
 * the view may be gone by then. A pass needs a dictionary and an enabled state; without them the
 * full pass just clears the marks.
 */
#include "editor/spelling/spelling.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "editor/view/change_hold.h"
#include "editor/view/cursors.h"
#include "editor/view/document.h"
#include "editor/view/text_menu.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "text/spelling/code_prose.h"

namespace tessarin::editor {

namespace {

// Ties a SpellState to its view: find gives null for a view without one, which callers take as "no
// spelling here", while get, used by attach_spelling, makes it.
const base::ObjectSlot<SpellState> SPELL_STATE{"tessarin-spell-state"};

// Longest list shown in the menu: of ten suggestions the first six are offered, in the order the
// service gave them.
constexpr std::size_t MAX_SUGGESTIONS = 6;

GtkTextBuffer* buffer_of(const SpellState& state) {
    return gtk_text_view_get_buffer(state.text);
}

// Null for a plain GtkTextBuffer: it has no highlighting classes to tell prose from code, so both
// passes leave such a buffer alone.
GtkSourceBuffer* source_buffer(const SpellState& state) {
    GtkTextBuffer* buffer = buffer_of(state);
    return GTK_SOURCE_IS_BUFFER(buffer) ? GTK_SOURCE_BUFFER(buffer) : nullptr;
}

int cursor_offset(GtkTextBuffer* buffer) {
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    return gtk_text_iter_get_offset(&cursor);
}

std::string visible_text(const GtkTextIter& start, const GtkTextIter& end) {
    char* text = gtk_text_iter_get_visible_text(&start, &end);
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

// Prose is checked throughout, without looking for comments or strings. A buffer with no language
// counts as prose, so plain text is checked.
bool is_prose(GtkSourceBuffer* buffer) {
    GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer);
    if (!language) return true;
    const std::string_view id = gtk_source_language_get_id(language);
    return std::find(SPELL_PROSE_LANGUAGES.begin(), SPELL_PROSE_LANGUAGES.end(), id) !=
           SPELL_PROSE_LANGUAGES.end();
}

// Most of the toolkit's languages give their whole code the class
// "no-spell-check" and lift it in comments and strings, without naming those
// "comment" or "string" (Go, YAML); a blank outside any token carries the
// class exactly when the language does so.
bool lifts_spell_check(GtkSourceLanguage* language) {
    // The probe is a throwaway buffer holding one blank. Highlighting normally runs later in idle
    // time, so it is forced here; read before that, the class would be missing whatever the
    // language.
    auto probe = base::adopt_ref(gtk_source_buffer_new_with_language(language));
    GtkTextBuffer* text = GTK_TEXT_BUFFER(probe.get());
    gtk_text_buffer_set_text(text, " ", -1);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(text, &start, &end);
    gtk_source_buffer_ensure_highlight(probe.get(), &start, &end);
    return gtk_source_buffer_iter_has_context_class(probe.get(), &start, "no-spell-check");
}

// Keeps the answer for the last language seen, because a probe builds and highlights a buffer and
// this is asked for each batch of words. A change of language makes the pointers differ and probes
// again.
bool language_lifts_spell_check(SpellState& state, GtkSourceBuffer* buffer) {
    GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer);
    if (language != state.probed_language) {
        state.probed_language = language;
        // A hidden language is a building block of others ("def" has no main
        // context, and highlighting a buffer in it crashes the toolkit).
        state.language_lifts_spell_check =
            language && !gtk_source_language_get_hidden(language) && lifts_spell_check(language);
    }
    return state.language_lifts_spell_check;
}

// Unlike visible_text, a slice keeps hidden text and puts one character in place of an embedded
// picture or widget. A position in the string is then also a distance in the buffer, which
// line_prose relies on when it adds positions to the line's start offset.
std::string slice(const GtkTextIter& start, const GtkTextIter& end) {
    char* text = gtk_text_iter_get_slice(&start, &end);
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

// The line's text without its line break. The test before moving matters on an empty line: an
// iterator already at a line's end would be carried on to the end of the next line.
std::string line_text(GtkTextBuffer* buffer, int line) {
    GtkTextIter start;
    gtk_text_buffer_get_iter_at_line(buffer, &start, line);
    GtkTextIter end = start;
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    return slice(start, end);
}

// What of one line the highlighting's classes misjudge, in buffer offsets:
// strings that name what an import loads, and a comment left among the code.
struct LineProse {
    // -1 equals no real line number, so the first word looked at makes tag_misspelled_words fill
    // this in.
    int line = -1;
    std::vector<text::CharSpan> names;
    // Where the comment's mark starts; none when the highlighting needs no correction on this
    // line.
    std::optional<int> comment_start;

    // Spans are half open: one of 10 to 14 holds offsets 10 to 13, and a word starting at 14 is
    // outside it.
    bool in_name(int offset) const {
        return std::any_of(names.begin(), names.end(),
                           [&](const text::CharSpan& s) { return offset >= s.start && offset < s.end; });
    }
};

// Works on the whole line that holds `at`. The text helpers count from the start of the line, so
// the line's own offset is added: in a line starting at 200, a span of 8 to 12 becomes 208 to 212.
// The buffer must be highlighted there already, since the comment test reads its classes.
LineProse line_prose(GtkSourceBuffer* buffer, const GtkTextIter& at) {
    LineProse out;
    out.line = gtk_text_iter_get_line(&at);
    GtkSourceLanguage* language = gtk_source_buffer_get_language(buffer);
    if (!language) return out;
    const std::string_view id = gtk_source_language_get_id(language);
    GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer);
    GtkTextIter start = at;
    gtk_text_iter_set_line_offset(&start, 0);
    const int base = gtk_text_iter_get_offset(&start);
    const std::string line = line_text(text_buffer, out.line);
    if (text::imports_by_string(id)) {
        const text::LineAbove above = [&](int n) -> std::optional<std::string> {
            if (n > out.line) return std::nullopt;
            return line_text(text_buffer, out.line - n);
        };
        for (const text::CharSpan& span : text::module_name_spans(id, line, above))
            out.names.push_back({base + span.start, base + span.end});
    }
    for (const int start_at : text::unnamed_comment_starts(id, line)) {
        GtkTextIter mark;
        gtk_text_buffer_get_iter_at_offset(text_buffer, &mark, base + start_at);
        // A candidate counts when the highlighting still holds it for code; one where checking is
        // already lifted needs no help. The first that counts is enough, as the words after it on
        // the line are let through.
        if (gtk_source_buffer_iter_has_context_class(buffer, &mark, "no-spell-check")) {
            out.comment_start = base + start_at;
            break;
        }
    }
    return out;
}

// Expects an iterator at the end of a line, where the offset within the line is its length in
// characters. A line of exactly SPELL_MAX_LINE_CHARS is still checked.
bool line_too_long(const GtkTextIter& line_end) {
    return gtk_text_iter_get_line_offset(&line_end) > SPELL_MAX_LINE_CHARS;
}

// Asks the service for the verdicts a pass lacked; the view is re-marked
// when one of them comes back misspelled.
void ask_verdicts(SpellState& state, std::vector<std::string> unjudged) {
    // The words are copied into `awaiting` before the vector is moved to the service. Those judged
    // right bring no signal and simply stay there until the next full pass clears the set.
    if (unjudged.empty() || !state.dictionary) return;
    state.awaiting.insert(unjudged.begin(), unjudged.end());
    state.service->request_verdicts(state.dictionary->name, std::move(unjudged));
}

// The service tells every listening view, so one that uses another dictionary, or waits for none
// of these words, skips the pass. `awaiting` need not be trimmed here: spell_check_visible empties
// it and asks again for what is still unjudged.
void on_misspelled_found(SpellState& state, const std::string& name, const std::vector<std::string>& words) {
    if (!state.dictionary || !state.enabled || state.dictionary->name != name) return;
    const bool ours = std::any_of(words.begin(), words.end(),
                                  [&](const std::string& word) { return state.awaiting.contains(word); });
    if (ours) spell_check_visible(state);
}

// The handle from use() is stored with the dictionary, so resetting state.dictionary also lets go
// of this view's hold on the judge. The word list is stored as a pointer and has to be refreshed
// when the words change.
void give_dictionary(SpellState& state, const std::string& name, SpellService::Loaded loaded) {
    state.dictionary =
        ViewDictionary{name, std::move(loaded), state.service->words(), state.service->use(name)};
    spell_check_visible(state);
}

// Connects a handler that wants the state in place of the emitting object: the first signal
// argument is dropped and the rest are passed on after the state. `Sig` must be spelled out with
// the signal's exact C signature, as GObject cannot check it.
template <typename Sig, typename F>
void connect_state(gpointer instance, const char* signal, TessarinEditorView* view, F&& fn,
                   bool after = false) {
    base::connect<Sig>(
        instance, signal,
        [weak = base::WeakRef<TessarinEditorView>(view), fn = std::forward<F>(fn)](auto*, auto... args) {
            auto v = weak.lock();
            if (!v) return;
            if (SpellState* state = SPELL_STATE.find(v.get())) fn(*state, args...);
        },
        after);
}

// Runs before the text goes in, while `location` is still the insertion point, and records where
// the new text will end: three characters put in at offset 10 give 13. That is where the cursor
// stands after typing, which is how a word still being typed is recognised.
void on_insert_text_spell_mark(SpellState& state, GtkTextIter* location, const char* text, int length) {
    state.edit_pending = true;
    auto view = state.view.lock();
    Document* doc = view ? document_of(view.get()) : nullptr;
    const int chars = doc ? int(doc->inserted_chars(text, length)) : int(g_utf8_strlen(text, length));
    state.edit_offset = gtk_text_iter_get_offset(location) + chars;
}

// After a deletion the text closes up at its start, so deleting 10 to 14 records 10, the place the
// cursor has after a backspace.
void on_delete_range_spell_mark(SpellState& state, GtkTextIter* start, GtkTextIter*) {
    state.edit_pending = true;
    state.edit_offset = gtk_text_iter_get_offset(start);
}

void on_buffer_changed_spell(SpellState& state) {
    // Restarting both timeouts at each of tens of thousands of edits costs
    // more than the checks: a held edit starts them once, when it is told.
    if (auto view = state.view.lock(); view && change_held(G_OBJECT(view.get()))) {
        // The document's change listener set up in attach_spelling sees this flag and calls this
        // function again once the held edit is told.
        state.changed_in_hold = true;
        return;
    }
    state.changed_in_hold = false;
    // The state lives as long as the view, and the timeout with it.
    state.line_check.start(
        0, [&state] { spell_check_line(state, cursor_offset(buffer_of(state))); }, G_PRIORITY_HIGH_IDLE);
    schedule_spell_check(state, SPELL_CHANGE_DELAY_MS);
}

// While the cursor sits where the last edit ended, the word there counts as unfinished and is
// spared. Once it moves elsewhere the word is finished: the pending flag is dropped first, or the
// check of the place just left would spare the word again.
void recheck_spelling_after_cursor_move(SpellState& state) {
    const int cursor = cursor_offset(buffer_of(state));
    if (state.edit_pending && state.edit_offset != cursor) {
        state.edit_pending = false;
        // The offset is captured by value, since another edit may overwrite edit_offset before the
        // timeout runs.
        state.left_word_check.start(
            0, [&state, left = state.edit_offset] { spell_check_line(state, left); }, G_PRIORITY_HIGH_IDLE);
    }
    schedule_spell_check(state, SPELL_CURSOR_DELAY_MS);
}

// Puts the actions on the text widget under the prefix "spell", which is how the menu items name
// them. Each looks up the state when activated, so an action outliving the view's state does
// nothing.
void add_spell_actions(TessarinEditorView* view, GtkWidget* text) {
    auto group = base::adopt_ref(g_simple_action_group_new());
    auto add = [&](const char* name, const char* type, auto handler) {
        auto action = base::adopt_ref(g_simple_action_new(name, G_VARIANT_TYPE(type)));
        base::connect<void(GSimpleAction*, GVariant*)>(
            action.get(), "activate",
            [weak = base::WeakRef<TessarinEditorView>(view), handler](GSimpleAction*, GVariant* parameter) {
                auto v = weak.lock();
                SpellState* state = v ? SPELL_STATE.find(v.get()) : nullptr;
                if (state && parameter) handler(*state, parameter);
            });
        g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(action.get()));
    };
    add("replace", "(iiss)", [](SpellState& state, GVariant* p) {
        if (!g_variant_is_of_type(p, G_VARIANT_TYPE("(iiss)"))) return;
        gint32 start = 0, end = 0;
        const char *word = nullptr, *replacement = nullptr;
        // "&s" borrows the strings from the variant instead of copying them; they are good only
        // while `p` lives, which covers the call below.
        g_variant_get(p, "(ii&s&s)", &start, &end, &word, &replacement);
        replace_misspelled_word(state, start, end, word, replacement);
    });
    add("add", "s", [](SpellState& state, GVariant* p) {
        add_word_to_dictionary(state, g_variant_get_string(p, nullptr), true);
    });
    add("ignore", "s", [](SpellState& state, GVariant* p) {
        add_word_to_dictionary(state, g_variant_get_string(p, nullptr), false);
    });
    gtk_widget_insert_action_group(text, "spell", G_ACTION_GROUP(group.get()));
}

// Replaces the "Looking for suggestions…" line with the answer. Each item carries the word's
// offsets and its text along with the replacement, so that replace_misspelled_word can tell
// whether the word is still there.
void fill_suggestions(GMenu* section, const MarkedWord& word, const std::vector<std::string>& suggestions) {
    g_menu_remove_all(section);
    for (std::size_t i = 0; i < suggestions.size() && i < MAX_SUGGESTIONS; ++i) {
        auto item = base::adopt_ref(g_menu_item_new(suggestions[i].c_str(), nullptr));
        g_menu_item_set_action_and_target_value(item.get(), "spell.replace",
                                                g_variant_new("(iiss)", gint32(word.start), gint32(word.end),
                                                              word.text.c_str(), suggestions[i].c_str()));
        g_menu_append_item(section, item.get());
    }
    // No action called "none" is in the "spell" group, so GTK shows this line greyed out.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) == 0)
        g_menu_append(section, "(No suggestions)", "spell.none");
}

// The spelling sections of the text menu: suggestions (filled in when the
// worker answers; the menu never waits), then Add and Ignore.
void spelling_menu_sections(TessarinEditorView* view, GMenu* menu, double x, double y) {
    SpellState* state = SPELL_STATE.find(view);
    if (!state) return;
    // Raised before looking for a word, so that a menu opened away from any mark also makes
    // answers to earlier menus stale.
    const unsigned serial = ++state->menu_serial;
    auto word = marked_word_at(*state, x, y);
    if (!word) return;

    auto suggestions = base::adopt_ref(g_menu_new());
    if (state->dictionary) {
        g_menu_append(suggestions.get(), "Looking for suggestions…", "spell.none");
        // The word is asked for in the form the checker looks up, while the menu keeps the text as
        // it stands in the buffer. The callback holds its own reference to the section, which
        // keeps it valid if the answer arrives after the menu is gone.
        state->service->request_suggestions(
            state->dictionary->name, text::plain_apostrophes(word->text),
            [weak = base::WeakRef<TessarinEditorView>(view), section = base::take_ref(suggestions.get()),
             serial, w = *word](std::vector<std::string> found) {
                auto v = weak.lock();
                SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
                // An answer for a menu that closed, or for an older one, is dropped.
                if (!s || s->menu_serial != serial || !text_menu_open(s->text)) return;
                when_text_menu_mapped(s->text, [weak, section, serial, w, found = std::move(found)] {
                    // This may run later than the answer itself, so the view, the serial and the
                    // open menu are tested again; the earlier test says nothing about this moment.
                    auto v = weak.lock();
                    SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
                    if (!s || s->menu_serial != serial || !text_menu_open(s->text)) return;
                    fill_suggestions(section.get(), w, found);
                });
            });
    } else {
        // With no dictionary there is nobody to ask, so the section shows "(No suggestions)" at
        // once.
        fill_suggestions(suggestions.get(), *word, {});
    }
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(suggestions.get()));

    auto words = base::adopt_ref(g_menu_new());
    const std::string add_label = "Add “" + word->text + "” to Dictionary";
    auto add = base::adopt_ref(g_menu_item_new(add_label.c_str(), nullptr));
    g_menu_item_set_action_and_target_value(add.get(), "spell.add", g_variant_new_string(word->text.c_str()));
    g_menu_append_item(words.get(), add.get());
    auto ignore = base::adopt_ref(g_menu_item_new("Ignore", nullptr));
    g_menu_item_set_action_and_target_value(ignore.get(), "spell.ignore",
                                            g_variant_new_string(word->text.c_str()));
    g_menu_append_item(words.get(), ignore.get());
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(words.get()));
}

}  // namespace

SpellState* spell_state(TessarinEditorView* view) {
    return view ? SPELL_STATE.find(view) : nullptr;
}

// Creates the tag, without properties, unless the buffer has it; a second tag of the same name
// would be refused by GTK. GTK gives a new tag the highest priority, so the moment of this call
// decides which tags rank above it. attach_spelling takes over the tag made here.
void add_misspelled_tag(TessarinEditorView* view) {
    GtkSourceView* widget = view ? text_widget(view) : nullptr;
    if (!widget) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    if (!gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "misspelled"))
        gtk_text_buffer_create_tag(buffer, "misspelled", nullptr);
}

// Does nothing without a text widget or a service, and nothing on a second call for the same view,
// which would otherwise connect each handler twice. The state's fields are filled before the first
// signal is connected, because the handlers read them.
void attach_spelling(TessarinEditorView* view, std::shared_ptr<SpellService> service, bool enabled,
                     std::string language) {
    GtkSourceView* widget = text_widget(view);
    if (!widget || !service || SPELL_STATE.find(view)) return;
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextTagTable* tags = gtk_text_buffer_get_tag_table(buffer);
    GtkTextTag* tag = gtk_text_tag_table_lookup(tags, "misspelled");
    if (!tag) tag = gtk_text_buffer_create_tag(buffer, "misspelled", nullptr);

    SpellState& state = SPELL_STATE.get(view);
    state.view = base::WeakRef<TessarinEditorView>(view);
    state.text = text;
    state.tag = tag;
    state.service = std::move(service);
    state.language = std::move(language);
    state.enabled = enabled;

    connect_state<void(GtkTextBuffer*)>(buffer, "changed", view,
                                        [](SpellState& s) { on_buffer_changed_spell(s); });
    connect_state<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", view,
        [](SpellState& s, GtkTextIter* at, char* t, int n) { on_insert_text_spell_mark(s, at, t, n); });
    connect_state<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range", view,
        [](SpellState& s, GtkTextIter* a, GtkTextIter* b) { on_delete_range_spell_mark(s, a, b); });
    connect_state<void(GtkTextBuffer*, GParamSpec*)>(
        buffer, "notify::cursor-position", view,
        [](SpellState& s, GParamSpec*) { recheck_spelling_after_cursor_move(s); });
    // A full pass covers just the visible lines and a margin, so scrolling can bring up lines that
    // were not checked yet.
    if (GtkAdjustment* vadjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(text)))
        connect_state<void(GtkAdjustment*)>(vadjustment, "value-changed", view, [](SpellState& s) {
            schedule_spell_check(s, SPELL_SCROLL_DELAY_MS);
        });

    add_spell_actions(view, GTK_WIDGET(text));
    set_text_menu_leading_sections(
        text, [weak = base::WeakRef<TessarinEditorView>(view)](GMenu* menu, double x, double y) {
            if (auto v = weak.lock()) spelling_menu_sections(v.get(), menu, x, y);
        });

    auto weak = base::WeakRef<TessarinEditorView>(view);
    state.words_listener = state.service->words_changed.connect([weak] {
        auto v = weak.lock();
        SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
        if (!s) return;
        // The dictionary entry holds the pointer to the word list it was given; without taking the
        // new one, the pass below would go on marking a word just added.
        if (s->dictionary) s->dictionary->words = s->service->words();
        if (auto problem = s->service->take_word_file_problem()) {
            show_banner(v.get(), *problem,
                        {BannerButton{"OK", [](TessarinEditorView* b) { hide_banner(b); }}});
        }
        spell_check_visible(*s);
    });
    state.verdicts_listener = state.service->misspelled_found.connect(
        [weak](const std::string& name, const std::vector<std::string>& words) {
            auto v = weak.lock();
            if (SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr) on_misspelled_found(*s, name, words);
        });
    // Told in the status bar of a view that uses the dictionary, once.
    const auto tell = [weak](const std::string& name) {
        auto v = weak.lock();
        SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
        // A view with another dictionary must leave the notice alone: taking it removes it, and
        // the views it concerns would not see it.
        if (!s || !s->dictionary || s->dictionary->name != name) return;
        if (auto notice = s->service->take_give_up_notice(name)) report_status(v.get(), *notice);
    };
    state.give_up_listener = state.service->word_given_up.connect(tell);
    state.stopped_listener = state.service->judging_stopped.connect(tell);
    // The dictionary read again once it changed on disk: checked afresh with it.
    state.reload_listener = state.service->dictionary_reloaded.connect([weak](const std::string& name) {
        auto v = weak.lock();
        SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
        if (!s || !s->dictionary || s->dictionary->name != name) return;
        // setup_spell_check returns at once while a dictionary is set, so the old one has to go
        // first. If the new one is not cached yet, the pass below clears the marks until it
        // arrives.
        s->dictionary.reset();
        s->wanted.clear();
        setup_spell_check(*s);
        spell_check_visible(*s);
    });
    // Second half of on_buffer_changed_spell: starts the checks that were put off during a held
    // edit. Edits outside a hold leave the flag unset and are not handled twice.
    state.change_listener = document(view).changed.connect([weak](const TextChange&) {
        auto v = weak.lock();
        SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
        if (s && s->changed_in_hold) on_buffer_changed_spell(*s);
    });
    // The language decides which parts of the text count as prose, so the same words may need
    // marks, or lose them, when it changes.
    state.language_listener = document(view).language_changed.connect([weak] {
        auto v = weak.lock();
        if (SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr) spell_check_visible(*s);
    });
    // Comes last because a cached dictionary runs a full pass right away, which needs the text
    // widget, tag and service in place.
    setup_spell_check(state);
}

// Chooses and fetches a dictionary if spelling is on and none is set, so it can be called again
// freely. When no installed dictionary fits, the state stays without one and the passes mark
// nothing.
void setup_spell_check(SpellState& state) {
    if (!state.enabled || state.dictionary) return;
    const char* lang = std::getenv("LANG");
    // A LANG that is unset or not valid UTF-8 is passed on as empty text.
    const std::string lang_text =
        lang && g_utf8_validate(lang, -1, nullptr) ? std::string(lang) : std::string();
    auto name = text::choose_dictionary(state.service->installed(), state.language, lang_text);
    if (!name) return;
    // Recorded before the request, since the callback compares it with the name it was started for
    // and drops a load that is no longer wanted.
    state.wanted = *name;
    if (auto loaded = state.service->cached(*name)) {
        give_dictionary(state, *name, loaded);
        return;
    }
    state.service->request(*name, [weak = state.view, name = *name](SpellService::Loaded loaded) {
        auto v = weak.lock();
        SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr;
        // A view that chose another language while this one loaded keeps its choice.
        if (!s || s->wanted != name) return;
        give_dictionary(*s, name, std::move(loaded));
    });
}

// A new language drops the dictionary even while spelling is off; the next one is then fetched
// when it is turned on. Clearing `wanted` makes a load still under way for the old language go
// unused. The closing pass runs in each case, as it is also what removes the marks.
void apply_spell_settings(SpellState& state, bool enabled, const std::string& language) {
    if (state.language != language) {
        state.language = language;
        state.dictionary.reset();
        state.wanted.clear();
    }
    state.enabled = enabled;
    if (enabled) setup_spell_check(state);
    spell_check_visible(state);
}

// Turning spelling off keeps the dictionary, so turning it on again marks the text without another
// load.
bool toggle_spell_check(SpellState& state) {
    state.enabled = !state.enabled;
    if (state.enabled) setup_spell_check(state);
    spell_check_visible(state);
    return state.enabled;
}

// Adds marks but removes none: the caller must have cleared the old ones, highlighted the range
// and made sure a dictionary is set. `base` is the buffer offset of the text that `found` was
// split from. A word passes the tests on its place in the text first, then the personal words,
// then the verdict; those without a verdict are added to `unjudged`.
void tag_misspelled_words(SpellState& state, GtkSourceBuffer* buffer, const WordSet& words, int base,
                          const std::vector<text::SpellWord>& found, std::vector<std::string>& unjudged) {
    GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer);
    const bool anywhere_lifted = is_prose(buffer) || language_lifts_spell_check(state, buffer);
    const int cursor = cursor_offset(text_buffer);
    LineProse prose;
    for (const text::SpellWord& word : found) {
        const int start = base + word.start;
        const int end = base + word.end;
        // Spares the word being typed. With "teh" at 10 to 13 and both cursor and last edit at 13,
        // it is skipped; after a space both are at 14, past its end, and it is checked.
        if (state.edit_pending && cursor >= start && cursor <= end && state.edit_offset >= start &&
            state.edit_offset <= end)
            continue;
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(text_buffer, &at, start);
        // Words come in text order, so the line's details are worked out once and reused until a
        // word on another line turns up.
        if (gtk_text_iter_get_line(&at) != prose.line) prose = line_prose(buffer, at);
        if (prose.in_name(start)) continue;
        // Code is skipped unless the word lies after a comment mark the highlighting missed: with
        // the mark at 40, a word at 42 goes on to the next test.
        if (gtk_source_buffer_iter_has_context_class(buffer, &at, "no-spell-check") &&
            !(prose.comment_start && start > *prose.comment_start))
            continue;
        // In a language that does not lift the class itself, a word must be in a comment or a
        // string to be checked.
        if (!anywhere_lifted && !gtk_source_buffer_iter_has_context_class(buffer, &at, "comment") &&
            !gtk_source_buffer_iter_has_context_class(buffer, &at, "string"))
            continue;
        std::string normal = text::plain_apostrophes(word.text);
        // The lower case form is tried too, so a listed "foo" also accepts "Foo" and "FOO". It
        // does not work the other way: a listed "Foo" does not accept "foo".
        if (!words.empty() && (words.contains(normal) || words.contains(base::lower_case(normal)))) continue;
        const std::optional<bool> right = state.service->verdict(state.dictionary->name, normal);
        // An unjudged word stays unmarked for now; if it proves misspelled, on_misspelled_found
        // runs the pass that marks it.
        if (!right) {
            unjudged.push_back(std::move(normal));
            continue;
        }
        if (*right) continue;
        GtkTextIter to;
        gtk_text_buffer_get_iter_at_offset(text_buffer, &to, end);
        gtk_text_buffer_apply_tag(text_buffer, state.tag, &at, &to);
    }
}

// The quick check after an edit: it looks at the words close to `offset` and leaves the other
// marks on the line as they are. The work is kept to a window of the line, cut at SPELL_LINE_REACH
// characters on either side and then widened to white space.
void spell_check_line(SpellState& state, int offset) {
    GtkSourceBuffer* buffer = source_buffer(state);
    if (!state.dictionary || !state.enabled || !buffer) return;
    GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer);
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(text_buffer, &at, offset);
    GtkTextIter line_start = at, line_end = at;
    gtk_text_iter_set_line_offset(&line_start, 0);
    if (!gtk_text_iter_ends_line(&line_end)) gtk_text_iter_forward_to_line_end(&line_end);
    if (line_too_long(line_end)) return;

    GtkTextIter start = at;
    // A move that runs into the start of the buffer or crosses into an earlier line falls back to
    // the start of this line.
    if (!gtk_text_iter_backward_chars(&start, SPELL_LINE_REACH) ||
        gtk_text_iter_compare(&start, &line_start) < 0)
        start = line_start;
    // Widens the window leftwards until the character before it is white space. Stopping inside a
    // word would have its tail judged as a word of its own.
    while (gtk_text_iter_compare(&start, &line_start) > 0) {
        GtkTextIter before = start;
        gtk_text_iter_backward_char(&before);
        if (g_unichar_isspace(gtk_text_iter_get_char(&before))) break;
        start = before;
    }
    GtkTextIter end = at;
    if (!gtk_text_iter_forward_chars(&end, SPELL_LINE_REACH) || gtk_text_iter_compare(&end, &line_end) > 0)
        end = line_end;
    // The same to the right: the window ends at white space or at the line's end, so the last word
    // is whole.
    while (gtk_text_iter_compare(&end, &line_end) < 0 && !g_unichar_isspace(gtk_text_iter_get_char(&end)))
        gtk_text_iter_forward_char(&end);

    const int window_start = gtk_text_iter_get_offset(&start);
    // The offset as counted within the window, like the words' positions: for offset 130 in a
    // window starting at 100 it is 30. A word is kept when some part of it, or its edge, lies
    // within SPELL_WORD_NEAR of that.
    const int d = offset - window_start;
    std::vector<text::SpellWord> near;
    for (text::SpellWord& word : text::spell_words(visible_text(start, end)))
        if (word.start <= d + SPELL_WORD_NEAR && word.end >= d - SPELL_WORD_NEAR)
            near.push_back(std::move(word));
    if (near.empty()) return;

    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(text_buffer, &from, window_start + near.front().start);
    gtk_text_buffer_get_iter_at_offset(text_buffer, &to, window_start + near.back().end);
    // The order counts: the classes must be up to date before the words are tested, and old marks
    // must go before new ones are set, or a corrected word would keep its mark. Clearing stops at
    // the outer edges of the words being checked.
    gtk_source_buffer_ensure_highlight(buffer, &from, &to);
    gtk_text_buffer_remove_tag(text_buffer, state.tag, &from, &to);
    std::vector<std::string> unjudged;
    tag_misspelled_words(state, buffer, *state.dictionary->words, window_start, near, unjudged);
    ask_verdicts(state, std::move(unjudged));
}

// The full pass: clears and sets the marks on the visible lines and a margin around them. Marks
// farther away stay as they are until scrolling brings their lines into a pass.
void spell_check_visible(SpellState& state) {
    GtkSourceBuffer* buffer = source_buffer(state);
    if (!buffer) return;
    GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer);
    // This pass asks afresh for what it lacks.
    state.awaiting.clear();
    // With spelling off or no dictionary, the marks go from the whole buffer and not just the
    // visible part, because no later pass would come to clear the rest.
    if (!state.dictionary || !state.enabled) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(text_buffer, &start, &end);
        gtk_text_buffer_remove_tag(text_buffer, state.tag, &start, &end);
        return;
    }
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(state.text, &visible);
    GtkTextIter top_iter, bottom_iter;
    gtk_text_view_get_line_at_y(state.text, &top_iter, visible.y, nullptr);
    gtk_text_view_get_line_at_y(state.text, &bottom_iter, visible.y + visible.height, nullptr);
    // Both ends are held inside the buffer; lines count from 0, so the last one is the line count
    // less one.
    const int first = std::max(0, gtk_text_iter_get_line(&top_iter) - SPELL_MARGIN_LINES);
    const int last = std::min(gtk_text_buffer_get_line_count(text_buffer) - 1,
                              gtk_text_iter_get_line(&bottom_iter) + SPELL_MARGIN_LINES);

    GtkTextIter range_start, range_end;
    if (!gtk_text_buffer_get_iter_at_line(text_buffer, &range_start, first))
        gtk_text_buffer_get_start_iter(text_buffer, &range_start);
    if (gtk_text_buffer_get_iter_at_line(text_buffer, &range_end, last)) {
        if (!gtk_text_iter_ends_line(&range_end)) gtk_text_iter_forward_to_line_end(&range_end);
    } else {
        gtk_text_buffer_get_end_iter(text_buffer, &range_end);
    }
    // Highlighting and clearing are done once for the whole range, before the loop reads classes
    // and adds marks line by line.
    gtk_source_buffer_ensure_highlight(buffer, &range_start, &range_end);
    gtk_text_buffer_remove_tag(text_buffer, state.tag, &range_start, &range_end);

    const WordSet& words = *state.dictionary->words;
    std::vector<std::string> unjudged;
    for (int line = first; line <= last; ++line) {
        GtkTextIter start, end;
        if (!gtk_text_buffer_get_iter_at_line(text_buffer, &start, line)) break;
        end = start;
        if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
        // The clearing above covered this line too, so a line that has grown too long loses its
        // marks and gets no new ones.
        if (line_too_long(end)) continue;
        tag_misspelled_words(state, buffer, words, gtk_text_iter_get_offset(&start),
                             text::spell_words(visible_text(start, end)), unjudged);
    }
    // Asked once with the words of the whole pass, so the service gets them as one batch.
    ask_verdicts(state, std::move(unjudged));
}

// Starting the timer again replaces the run still waiting, so a burst of edits or scroll steps
// ends in one pass, after the delay given last. The state is looked up when the timer fires.
void schedule_spell_check(SpellState& state, guint delay_ms) {
    if (!state.enabled) return;
    state.timer.start(delay_ms, [weak = state.view] {
        auto v = weak.lock();
        if (SpellState* s = v ? SPELL_STATE.find(v.get()) : nullptr) spell_check_visible(*s);
    });
}

void add_word_to_dictionary(SpellState& state, std::string_view word, bool persist) {
    // The service re-marks every view through words_changed.
    (void)state.service->add_word(word, persist);
}

// Replaces the word if it is still where the menu found it. The offsets date from when the menu
// opened: if "teh" stood at 10 to 13 and a character was typed before it, 10 to 13 now holds other
// text, and the call returns false with the buffer untouched.
bool replace_misspelled_word(SpellState& state, int start, int end, std::string_view word,
                             std::string_view replacement) {
    GtkTextBuffer* buffer = buffer_of(state);
    const int count = gtk_text_buffer_get_char_count(buffer);
    // Checked first, as GTK would otherwise move an offset beyond the text to its end and hide
    // that it is out of date.
    if (start < 0 || end < start || end > count) return false;
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
    if (visible_text(from, to) != word) return false;
    // Groups the deletion and the insertion, so that a single undo brings the old word back.
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_delete(buffer, &from, &to);
    // The deletion leaves `from` valid at the place where the text was, so the insertion can use
    // it. The length is in bytes, since a string_view need not end in a zero byte.
    gtk_text_buffer_insert(buffer, &from, replacement.data(), int(replacement.size()));
    gtk_text_buffer_end_user_action(buffer);
    return true;
}

// Finds the marked word at a point given in widget coordinates, or none. The position just after a
// word's last character counts as part of it.
std::optional<MarkedWord> marked_word_at(SpellState& state, double x, double y) {
    auto [bx, by] = widget_to_buffer(state.text, x, y);
    GtkTextIter at;
    if (!gtk_text_view_get_iter_at_location(state.text, &at, bx, by)) return std::nullopt;
    const bool inside = gtk_text_iter_has_tag(&at, state.tag);
    if (!inside && !gtk_text_iter_ends_tag(&at, state.tag)) return std::nullopt;
    GtkTextIter start = at;
    // The step back is left out when `at` is the word's first character, as it would land on an
    // earlier mark's edge. For a mark from 10 to 13, positions 11 and 13 both go back to 10,
    // position 10 stays, and the step forward then finds 13.
    if (!inside || !gtk_text_iter_starts_tag(&start, state.tag))
        gtk_text_iter_backward_to_tag_toggle(&start, state.tag);
    GtkTextIter end = start;
    gtk_text_iter_forward_to_tag_toggle(&end, state.tag);
    return MarkedWord{visible_text(start, end), gtk_text_iter_get_offset(&start),
                      gtk_text_iter_get_offset(&end)};
}

}  // namespace tessarin::editor
