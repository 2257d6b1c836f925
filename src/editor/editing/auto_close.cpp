/*
 * Turns one typed character into a pair of characters, a step over a closer or a surrounded
 * selection. A key enters at on_key_auto_close, which filters it and passes type_for_feature a
 * callback to handle_typed_char; type_auto_closed then reads the buffer, asks auto_close_decision
 * and carries out the answer. The same decision is wrapped in the typed-text stage for several
 * carets, so both ways follow one set of rules. The options sit in a slot on the view and are read
 * afresh for each character. Escape takes a separate handler, which hides a visible completion
 * list.
 */
#include "editor/editing/auto_close.h"

#include <gtksourceview/gtksource.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/view/key_handlers.h"
#include "editor/view/typed_text.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

const base::ObjectSlot<AutoCloseOptions> AUTO_CLOSE{"tessarin-auto-close"};

struct Pair {
    char32_t open;
    char32_t close;
};
// The quotes are their own partners, so a typed quote may open or close; auto_close_decision tries
// closing first. The table says who belongs to whom, while the pairs option says which openers are
// in use.
constexpr std::array<Pair, 6> PAIRS = {
    Pair{U'(', U')'}, Pair{U'[', U']'},   Pair{U'{', U'}'},
    Pair{U'"', U'"'}, Pair{U'\'', U'\''}, Pair{U'`', U'`'},
};

constexpr std::array<std::string_view, 7> PROSE_LANGUAGES = {
    "rst", "t2t", "latex", "texinfo", "markdown", "asciidoc", "mediawiki",
};

// What may follow the caret for a pair to be inserted, besides white space.
constexpr std::u32string_view CLOSING_CONTEXT = U")]}>,;:.";

std::optional<char32_t> partner_of(char32_t open) {
    for (const Pair& pair : PAIRS)
        if (pair.open == open) return pair.close;
    return std::nullopt;
}

bool is_quote(char32_t c) {
    return c == U'"' || c == U'\'' || c == U'`';
}

std::string utf8(char32_t c) {
    char buffer[6];
    const int length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
    return std::string(buffer, static_cast<size_t>(length));
}

// Whether the UTF-8 text `pairs` holds the character (a valid UTF-8
// sequence never matches inside another character's bytes).
bool among_pairs(const std::string& pairs, char32_t c) {
    return pairs.find(utf8(c)) != std::string::npos;
}

// Line breaks count as white space here, so a pair can be inserted at the end of a line.
bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_isUAlphabetic(u)) return true;
    const int8_t type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The last character of UTF-8 text; none when it is empty or ends in a
// broken sequence.
std::optional<char32_t> last_char(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    const char* start = g_utf8_find_prev_char(text.data(), end);
    if (!start) return std::nullopt;
    const gunichar c = g_utf8_get_char_validated(start, end - start);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
    return static_cast<char32_t>(c);
}

int offset_of(const GtkTextIter& iter) {
    return gtk_text_iter_get_offset(&iter);
}

// Each edit makes existing iterators invalid, so positions travel as character offsets and become
// fresh iterators here.
GtkTextIter iter_at(GtkTextBuffer* buffer, int offset) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
    return iter;
}

void insert_text(GtkTextBuffer* buffer, int offset, const std::string& text) {
    GtkTextIter iter = iter_at(buffer, offset);
    gtk_text_buffer_insert(buffer, &iter, text.data(), static_cast<int>(text.size()));
}

bool surround_selection(GtkTextBuffer* buffer, char32_t open, const GtkTextIter& start,
                        const GtkTextIter& end, const AutoCloseOptions& options) {
    const auto close = closing_partner(options, open);
    if (!close) return false;
    GtkTextIter insert;
    gtk_text_buffer_get_iter_at_mark(buffer, &insert, gtk_text_buffer_get_insert(buffer));
    // Remembered so that the selection keeps its direction: Shift with an arrow key goes on moving
    // the same end.
    const bool cursor_at_start = gtk_text_iter_equal(&insert, &start);
    const int from = offset_of(start);
    const int to = offset_of(end);
    GtkTextIter second = start;
    gtk_text_iter_forward_char(&second);
    // get_slice puts a placeholder character where an embedded object stands, while get_text would
    // leave it out; the comparison for keep_first relies on that.
    const std::string first = base::take_string(gtk_text_buffer_get_slice(buffer, &start, &second, TRUE));
    // Undo selects text again only where it undoes a deletion, and only when
    // that is the last step it takes back. So the first change takes the
    // first character out and puts it back after the opener. Not for a line
    // break or an embedded object, which would carry a line's marks or the
    // object away.
    const bool keep_first = first == "\n" || first == "\r" || first == "\xEF\xBF\xBC";
    gtk_text_buffer_begin_user_action(buffer);
    if (keep_first) {
        insert_text(buffer, from, utf8(open));
    } else {
        GtkTextIter a = iter_at(buffer, from);
        GtkTextIter b = iter_at(buffer, from + 1);
        gtk_text_buffer_delete(buffer, &a, &b);
        insert_text(buffer, from, utf8(open) + first);
    }
    // Either branch makes the text one character longer before the old end, which is now at to +
    // 1. With "abc" at offsets 2 to 5 and "(" typed, ")" goes in at 6 and 3 to 6 are selected,
    // which is "abc" again.
    insert_text(buffer, to + 1, utf8(*close));
    GtkTextIter cursor = iter_at(buffer, cursor_at_start ? from + 1 : to + 1);
    GtkTextIter bound = iter_at(buffer, cursor_at_start ? to + 1 : from + 1);
    gtk_text_buffer_select_range(buffer, &cursor, &bound);
    gtk_text_buffer_end_user_action(buffer);
    return true;
}

}  // namespace

AutoCloseOptions auto_close_options(TessarinEditorView* view) {
    const AutoCloseOptions* options = AUTO_CLOSE.find(view);
    return options ? *options : AutoCloseOptions{};
}

namespace {

// The same rules at every caret: what the core asks for a character typed
// at several carets at once.
TypedTextRules typed_text_rules_of(TessarinEditorView* view, char32_t c) {
    const AutoCloseOptions options = auto_close_options(view);
    TypedTextRules rules;
    rules.surround_closer = closing_partner(options, c);
    // The closure owns copies of the options and the language, so it needs no view when called;
    // typed_text_rules_state spells out those same inputs.
    rules.at_caret = [c, options, language = language_id(view)](std::string_view before,
                                                                std::optional<char32_t> next) {
        const std::optional<std::string_view> language_view =
            language ? std::optional<std::string_view>(*language) : std::nullopt;
        const AutoCloseAction decision = auto_close_decision(c, before, next, language_view, options);
        switch (decision.kind) {
            case AutoCloseKind::InsertPair:
                return TypedTextAction{TypedTextAction::Kind::InsertPair, decision.closer};
            case AutoCloseKind::StepOver: return TypedTextAction{TypedTextAction::Kind::StepOver};
            case AutoCloseKind::NotHandled: break;
        }
        return TypedTextAction{};
    };
    return rules;
}

// The options and the language, which the rules follow.
std::string typed_text_rules_state(TessarinEditorView* view) {
    const AutoCloseOptions options = auto_close_options(view);
    const auto language = language_id(view);
    std::string state = options.pairs;
    // The pairs "([" with brackets and surround on, prose quotes off and language "c" give "([", a
    // zero byte, "101", a zero byte and "c". Without a language the second zero byte is missing
    // too, which sets it apart from an empty id.
    state += '\0';
    state += options.brackets ? '1' : '0';
    state += options.quotes_in_prose ? '1' : '0';
    state += options.surround ? '1' : '0';
    if (language) state += '\0' + *language;
    return state;
}

}  // namespace

void set_auto_close_options(TessarinEditorView* view, const config::Settings& settings) {
    AutoCloseOptions& options = AUTO_CLOSE.get(view);
    options.pairs = settings.auto_close_pairs;
    options.brackets = settings.auto_close_brackets;
    options.quotes_in_prose = settings.auto_close_quotes_in_prose;
    options.surround = settings.auto_close_surround;
    add_typed_text_stage(view,
                         TypedTextStage{.rules = typed_text_rules_of, .rules_state = typed_text_rules_state});
}

void attach_auto_close(TessarinEditorView* view, const config::Settings& settings) {
    set_auto_close_options(view, settings);
    add_view_key_handler(view, on_escape_hide_completion, KeyStage::BeforeCarets);
    add_view_key_handler(view, on_key_auto_close, KeyStage::Text);
}

bool is_prose_language(std::optional<std::string_view> language) {
    // Text without a language counts as prose: under the default options its quotes stay single
    // while its brackets still pair.
    if (!language) return true;
    return std::find(PROSE_LANGUAGES.begin(), PROSE_LANGUAGES.end(), *language) != PROSE_LANGUAGES.end();
}

bool auto_close_enabled(const AutoCloseOptions& options, char32_t c,
                        std::optional<std::string_view> language) {
    if (!options.brackets || !among_pairs(options.pairs, c)) return false;
    if (is_quote(c)) return options.quotes_in_prose || !is_prose_language(language);
    return true;
}

std::optional<char32_t> closing_partner(const AutoCloseOptions& options, char32_t c) {
    if (!options.brackets || !options.surround || !among_pairs(options.pairs, c)) return std::nullopt;
    // Still none for a character that the options list but PAIRS lacks.
    return partner_of(c);
}

AutoCloseAction auto_close_decision(char32_t typed, std::string_view before, std::optional<char32_t> next,
                                    std::optional<std::string_view> language,
                                    const AutoCloseOptions& options) {
    const AutoCloseAction not_handled;
    // Step over a closer that is already there.
    if (next == typed) {
        // The question goes to the opener: for a typed ")" the options are asked about "(". Coming
        // first, this makes a quote typed in front of the same quote move past it instead of
        // adding two more. At the end of the buffer next is none and equals nothing.
        for (const Pair& pair : PAIRS) {
            if (pair.close == typed && auto_close_enabled(options, pair.open, language))
                return {AutoCloseKind::StepOver, 0};
        }
    }
    const auto close = partner_of(typed);
    if (!close) return not_handled;
    if (!auto_close_enabled(options, typed, language)) return not_handled;
    // Typing "(" in front of "foo" is left alone, while in front of a space, a ")" or the end of
    // the buffer it makes a pair.
    if (next && !is_white_space(*next) && CLOSING_CONTEXT.find(*next) == std::u32string_view::npos)
        return not_handled;
    if (!is_quote(typed)) return {AutoCloseKind::InsertPair, *close};

    // An apostrophe inside a word, or the second of two quotes.
    if (auto last = last_char(before); last && (is_alphanumeric(*last) || *last == typed)) return not_handled;
    // Inside a string opened earlier on the line.
    const auto quote = static_cast<char>(typed);
    // After the text say "hi and a space, a typed double quote finds one earlier quote, an odd
    // number, so it is taken as the closing one and no partner is added. Just the typed kind is
    // counted.
    if (std::count(before.begin(), before.end(), quote) % 2 != 0) return not_handled;
    return {AutoCloseKind::InsertPair, typed};
}

bool type_auto_closed(GtkTextBuffer* buffer, char32_t c, std::optional<std::string_view> language,
                      const AutoCloseOptions& options) {
    if (!buffer) return false;
    GtkTextIter start, end;
    // Over a selection this answer is final: false leaves the selected text to ordinary typing.
    if (gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return surround_selection(buffer, c, start, end, options);

    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    GtkTextIter line_start = cursor;
    gtk_text_iter_set_line_offset(&line_start, 0);
    // FALSE leaves hidden text out, so quotes in a folded part of the line do not count.
    const std::string before =
        base::take_string(gtk_text_buffer_get_text(buffer, &line_start, &cursor, FALSE));
    std::optional<char32_t> next;
    // GTK returns 0 as the character at the end of the buffer, so the end is tested and passed on
    // as none.
    if (!gtk_text_iter_is_end(&cursor)) next = gtk_text_iter_get_char(&cursor);

    const AutoCloseAction action = auto_close_decision(c, before, next, language, options);
    const int offset = offset_of(cursor);
    switch (action.kind) {
        case AutoCloseKind::InsertPair: {
            gtk_text_buffer_begin_user_action(buffer);
            insert_text(buffer, offset, utf8(c) + utf8(action.closer));
            GtkTextIter between = iter_at(buffer, offset + 1);
            gtk_text_buffer_place_cursor(buffer, &between);
            gtk_text_buffer_end_user_action(buffer);
            return true;
        }
        case AutoCloseKind::StepOver: {
            GtkTextIter after = iter_at(buffer, offset + 1);
            gtk_text_buffer_place_cursor(buffer, &after);
            return true;
        }
        case AutoCloseKind::NotHandled: return false;
    }
    return false;
}

bool handle_typed_char(TessarinEditorView* view, char32_t c) {
    if (!view) return false;
    GtkSourceView* text = text_widget(view);
    if (!text || !gtk_text_view_get_editable(GTK_TEXT_VIEW(text))) return false;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
    const auto language = language_id(view);
    if (!type_auto_closed(buffer, c, language, auto_close_options(view))) return false;
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(text), gtk_text_buffer_get_insert(buffer));
    return true;
}

bool on_key_auto_close(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (!view) return false;
    // Shift is missing from the mask because many layouts need it to type a bracket or a quote.
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return false;
    if (!typed_text_taken(view)) return false;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    if (c == 0 || !g_unichar_validate(c)) return false;
    return type_for_feature(view, c, [view, c] { return handle_typed_char(view, c); });
}

bool on_escape_hide_completion(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (!view || keyval != GDK_KEY_Escape) return false;
    // The mask holds the modifiers used in shortcuts and leaves out Caps Lock, so Shift+Escape
    // passes on and Caps Lock makes no difference.
    if (state & gtk_accelerator_get_default_mod_mask()) return false;
    if (!completion_visible(view)) return false;
    hide_completion(view);
    // A feature holding the keys (vim leaves insert mode) has the same key.
    return !typed_text_held(view);
}

bool completion_visible(TessarinEditorView* view) {
    GtkSourceView* text = view ? text_widget(view) : nullptr;
    if (!text) return false;
    // The list is a private class, known only by its type name.
    const GType list_type = g_type_from_name("GtkSourceCompletionList");
    // The name is unknown to GObject until the class is first registered; no list can be showing
    // before that.
    if (!list_type) return false;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(text)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(child, list_type) && gtk_widget_get_visible(child)) return true;
    }
    return false;
}

void hide_completion(TessarinEditorView* view) {
    // Also covers a view without a text widget, which the next line could not take.
    if (!completion_visible(view)) return;
    gtk_source_completion_hide(gtk_source_view_get_completion(text_widget(view)));
}

}  // namespace tessarin::editor
