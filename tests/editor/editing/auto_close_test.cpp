/*
 * Checks what typing a bracket or quote does: put in a pair, step over a closer that is already
 * there, surround the selection, or leave the key to ordinary typing. The first tests hand plain
 * values to the decision functions and need no display. The AutoCloseView tests each get a new
 * editor view with the default settings and "c" as its language; they set text and cursor, type a
 * character or press a key, then read text, cursor, selection bound and undo state back from the
 * buffer. A handler that returns true has dealt with the character; on false the buffer is
 * unchanged and the character is still to be typed.
 */
#include "editor/editing/auto_close.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "config/settings.h"
#include "editor/macros/macros.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/vim/vim.h"
#include "support/home.h"

using namespace tessarin;
using editor::AutoCloseAction;
using editor::AutoCloseKind;
using editor::AutoCloseOptions;

namespace {

// The closer is 0 because there is nothing to insert; describe() leaves it out for every kind but
// InsertPair.
constexpr AutoCloseAction NOT_HANDLED{AutoCloseKind::NotHandled, 0};
constexpr AutoCloseAction STEP_OVER{AutoCloseKind::StepOver, 0};
constexpr AutoCloseAction pair(char32_t closer) {
    return {AutoCloseKind::InsertPair, closer};
}

// The string replaces the default pairs and names them by their openers: with "[{" a "(" is no
// longer completed, and its ")" is no longer stepped over.
AutoCloseOptions with_pairs(std::string pairs) {
    AutoCloseOptions options;
    options.pairs = std::move(pairs);
    return options;
}
// Like the two helpers below, changes one switch and leaves the others at their defaults, so a
// case shows the effect of that switch alone.
AutoCloseOptions brackets_off() {
    AutoCloseOptions options;
    options.brackets = false;
    return options;
}
AutoCloseOptions quotes_in_prose() {
    AutoCloseOptions options;
    options.quotes_in_prose = true;
    return options;
}
AutoCloseOptions surround_off() {
    AutoCloseOptions options;
    options.surround = false;
    return options;
}

// Makes a failed comparison readable and spares the action an equality operator. The closer is
// written as its code point, so the pair for "(" reads "InsertPair 41".
std::string describe(AutoCloseAction action) {
    switch (action.kind) {
        case AutoCloseKind::NotHandled: return "NotHandled";
        case AutoCloseKind::StepOver: return "StepOver";
        case AutoCloseKind::InsertPair:
            return "InsertPair " + std::to_string(static_cast<int>(action.closer));
    }
    // Reached just for a kind outside the cases above, which a switch without a default lets
    // through.
    return "?";
}

}  // namespace

// The order of the rules matters where two apply. For a quote typed after x = "a with a quote
// next, both the letter before the caret and the open string would refuse, yet the answer is to
// step over, so that comes first. In prose the opposite holds for quotes: the language is asked
// before stepping over, and the apostrophe after "it" is simply typed.
TEST(AutoClose, DecisionRulesInOrder) {
    // An empty optional means that no character follows the caret. For a bracket this counts like
    // a line end, and the pair goes in.
    const std::optional<char32_t> end_of_buffer;
    struct Case {
        const char* what;
        char32_t typed;
        // The text of the line up to the caret, which decides for quotes. A letter, a number or
        // the same quote directly before refuses the pair. So does an odd count of that quote: say
        // "hi has one, so the string is still open, while a "b" has two and a new pair may start.
        // The other kind of quote does not count.
        const char* before;
        // The character after the caret, which decides for brackets: a line end, white space, a
        // closer or punctuation such as ";" or "." allows the pair, while a letter, a digit, an
        // opener, a quote or "-" refuses it.
        std::optional<char32_t> next;
        // No value means plain text, which counts as prose: quotes are left alone unless
        // quotes_in_prose is on, and brackets pair as they do in code.
        std::optional<std::string_view> language;
        // The pairs string picks from a fixed set of openers and cannot add to it: "<" stays an
        // ordinary character even when listed. Switching brackets off stops stepping over ")" as
        // well.
        AutoCloseOptions options;
        AutoCloseAction expected;
    } cases[] = {
        // Brackets: what may follow the caret.
        {"( at a line's end", U'(', "f", U'\n', "c", {}, pair(U')')},
        {"( at the buffer's end", U'(', "", end_of_buffer, "c", {}, pair(U')')},
        {"( before a letter", U'(', "f", U'x', "c", {}, NOT_HANDLED},
        {"( before a digit", U'(', "", U'1', "c", {}, NOT_HANDLED},
        {"( before a letter beyond ASCII", U'(', "", U'\u00e9', "c", {}, NOT_HANDLED},
        {"( before a space", U'(', "f", U' ', "c", {}, pair(U')')},
        {"( before a no-break space", U'(', "", U'\u00a0', "c", {}, pair(U')')},
        {"( before an ideographic space", U'(', "", U'\u3000', "c", {}, pair(U')')},
        {"( before )", U'(', "", U')', "c", {}, pair(U')')},
        {"( before ;", U'(', "", U';', "c", {}, pair(U')')},
        {"( before >", U'(', "", U'>', "c", {}, pair(U')')},
        {"( before .", U'(', "", U'.', "c", {}, pair(U')')},
        {"( before (", U'(', "", U'(', "c", {}, NOT_HANDLED},
        {"( before a quote", U'(', "", U'"', "c", {}, NOT_HANDLED},
        {"( before -", U'(', "", U'-', "c", {}, NOT_HANDLED},
        {"[ gives ]", U'[', "a", U'\n', "c", {}, pair(U']')},
        {"{ gives }", U'{', "a ", U'\n', "c", {}, pair(U'}')},
        {"` gives `", U'`', "a ", U'\n', "c", {}, pair(U'`')},
        // Stepping over.
        {") over )", U')', "f(", U')', "c", {}, STEP_OVER},
        {"] over ]", U']', "", U']', "c", {}, STEP_OVER},
        {") over ] is typed", U')', "", U']', "c", {}, NOT_HANDLED},
        {") over ) when ( is not a pair", U')', "", U')', "c", with_pairs("[{"), NOT_HANDLED},
        {"\" over \"", U'"', "x = \"a", U'"', "c", {}, STEP_OVER},
        {"' over ' in prose is typed", U'\'', "it", U'\'', "markdown", {}, NOT_HANDLED},
        // Quotes.
        {"\" after = and a space", U'"', "x = ", U'\n', "c", {}, pair(U'"')},
        {"\" after a letter", U'"', "x", U'\n', "c", {}, NOT_HANDLED},
        {"\" after a digit", U'"', "3", U'\n', "c", {}, NOT_HANDLED},
        {"\" after a letter beyond ASCII", U'"', "caf\u00e9", U'\n', "c", {}, NOT_HANDLED},
        {"\" after an Arabic-Indic digit", U'"', "\u0663", U'\n', "c", {}, NOT_HANDLED},
        {"\" after a vulgar fraction (a number)", U'"', "\u00bd", U'\n', "c", {}, NOT_HANDLED},
        {"\" after a quote", U'"', "x = \"\"", U'\n', "c", {}, NOT_HANDLED},
        {"\" after the other quote", U'"', "x = '", U'\n', "c", {}, pair(U'"')},
        {"\" inside an open string", U'"', "say \"hi ", U'\n', "c", {}, NOT_HANDLED},
        {"\" after a closed string", U'"', "a \"b\" ", U'\n', "c", {}, pair(U'"')},
        {"' after a word is an apostrophe", U'\'', "don", U'\n', "c", {}, NOT_HANDLED},
        {"' at a line's start", U'\'', "", U'\n', "python", {}, pair(U'\'')},
        // Prose.
        {"' in Markdown", U'\'', "", U'\n', "markdown", {}, NOT_HANDLED},
        {"' in plain text", U'\'', "", U'\n', std::nullopt, {}, NOT_HANDLED},
        {"\" in LaTeX", U'"', "", U'\n', "latex", {}, NOT_HANDLED},
        {"' in Markdown, quotes in prose on", U'\'', "", U'\n', "markdown", quotes_in_prose(), pair(U'\'')},
        {"( in Markdown", U'(', "", U'\n', "markdown", {}, pair(U')')},
        {"( in plain text", U'(', "", U'\n', std::nullopt, {}, pair(U')')},
        // The settings.
        {"( with brackets off", U'(', "", U'\n', "c", brackets_off(), NOT_HANDLED},
        {") over ) with brackets off", U')', "", U')', "c", brackets_off(), NOT_HANDLED},
        {"( not among the pairs", U'(', "", U'\n', "c", with_pairs("[\""), NOT_HANDLED},
        {"[ among the pairs", U'[', "", U'\n', "c", with_pairs("[\""), pair(U']')},
        {"< among the pairs is no opener", U'<', "", U'\n', "c", with_pairs("(<"), NOT_HANDLED},
        {"* is no opener", U'*', "", U'\n', "c", {}, NOT_HANDLED},
        {"a letter", U'a', "", U'\n', "c", {}, NOT_HANDLED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(editor::auto_close_decision(c.typed, c.before, c.next, c.language, c.options)),
                  describe(c.expected))
            << c.what;
    }
}

// This is the partner used to surround a selection. The function takes no language, so quotes have
// a partner even where prose rules would refuse a pair at the caret. A closer such as ")" has
// none, and neither has an opener missing from the pairs string or one whose switch is off.
TEST(AutoClose, ClosingPartnerFollowsThePairsAndTheSurroundSwitchButNotTheLanguage) {
    struct Case {
        char32_t typed;
        AutoCloseOptions options;
        std::optional<char32_t> expected;
    } cases[] = {
        {U'(', {}, U')'},
        {U'[', {}, U']'},
        {U'{', {}, U'}'},
        {U'"', {}, U'"'},
        {U'\'', {}, U'\''},
        {U'`', {}, U'`'},
        {U')', {}, std::nullopt},
        {U'<', with_pairs("(<"), std::nullopt},
        {U'(', with_pairs("[{"), std::nullopt},
        {U'(', surround_off(), std::nullopt},
        {U'(', brackets_off(), std::nullopt},
    };
    // The character is cast for the message because an ordinary output stream does not print a
    // char32_t as a character.
    for (const auto& c : cases)
        EXPECT_EQ(editor::closing_partner(c.options, c.typed), c.expected) << static_cast<int>(c.typed);
}

// Ids are compared whole and by case: "markdown" is prose, but "Markdown" and "markdown-extra" are
// not. A file without a language counts as prose.
TEST(AutoClose, ProseLanguagesAreNoneAndTheMarkupOfRunningText) {
    for (const char* prose : {"rst", "t2t", "latex", "texinfo", "markdown", "asciidoc", "mediawiki"})
        EXPECT_TRUE(editor::is_prose_language(prose)) << prose;
    EXPECT_TRUE(editor::is_prose_language(std::nullopt));
    for (const char* code : {"c", "html", "markdown-extra", "Markdown", ""})
        EXPECT_FALSE(editor::is_prose_language(code)) << code;
}

namespace {

class AutoCloseView : public test::HomeTest {
protected:
    void SetUp() override {
        // Has to come first, since the view below is a widget and cannot be built without a
        // display.
        TESSARIN_REQUIRE_DISPLAY();
        view_ = base::sink_ref(editor::new_editor_view(config::default_settings()));
        // Code, not prose, so the quote rules for running text stay out of the way until a test
        // picks another language.
        editor::set_language(view_.get(), "c");
    }
    GtkTextBuffer* buffer() { return editor::text_buffer(view_.get()); }
    // Sets the text and puts the cursor at the character offset.
    void set(const char* text, int cursor) {
        // GTK does not make this an undoable step and drops the history with it, so can_undo()
        // afterwards speaks solely of what the test typed.
        gtk_text_buffer_set_text(buffer(), text, -1);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer(), &iter, cursor);
        gtk_text_buffer_place_cursor(buffer(), &iter);
    }
    // The cursor's end comes first: select(5, 2) selects 2 to 5 with the cursor at 5, and
    // select(2, 5) the same text with the cursor at 2.
    void select(int insert, int bound) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(buffer(), &a, insert);
        gtk_text_buffer_get_iter_at_offset(buffer(), &b, bound);
        gtk_text_buffer_select_range(buffer(), &a, &b);
    }
    std::string text() { return editor::document_text(view_.get()); }
    int mark_offset(GtkTextMark* mark) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_mark(buffer(), &iter, mark);
        return gtk_text_iter_get_offset(&iter);
    }
    int insert() { return mark_offset(gtk_text_buffer_get_insert(buffer())); }
    int bound() { return mark_offset(gtk_text_buffer_get_selection_bound(buffer())); }
    bool type(char32_t c) { return editor::handle_typed_char(view_.get(), c); }
    void undo() {
        // A failed assertion leaves just this helper; the test that called it goes on.
        ASSERT_TRUE(gtk_text_buffer_get_can_undo(buffer()));
        gtk_text_buffer_undo(buffer());
    }

    // A new widget has a floating reference; sink_ref turns it into one that the fixture owns.
    base::Ref<TessarinEditorView> view_;
};

}  // namespace

TEST_F(AutoCloseView, APairGoesInAroundTheCursorAsOneUndoStep) {
    if (HasFatalFailure()) return;
    // Character offsets, not bytes: the text before the cursor is not ASCII.
    set("\u65e5\u672c x", 2);
    ASSERT_TRUE(type(U'('));
    EXPECT_EQ(text(), "\u65e5\u672c() x");
    EXPECT_EQ(insert(), 3);
    // One undo must take out both brackets. Two steps would leave a lone "(" behind.
    undo();
    EXPECT_EQ(text(), "\u65e5\u672c x");
}

TEST_F(AutoCloseView, StepsOverTheCloserWithoutAnUndoStep) {
    if (HasFatalFailure()) return;
    set("f(\u00e9)", 3);
    ASSERT_TRUE(type(U')'));
    EXPECT_EQ(text(), "f(\u00e9)");
    EXPECT_EQ(insert(), 4);
    // Stepping over moves the cursor and inserts nothing, so there is nothing to undo.
    EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer()));
    // Not handled: the character is typed the ordinary way.
    set("ab", 1);
    EXPECT_FALSE(type(U'('));
    EXPECT_EQ(text(), "ab");
}

// The opener goes in before the selection, so both ends move by one: 2 and 5 become 3 and 6, and
// the brackets themselves stay unselected.
TEST_F(AutoCloseView, SurroundKeepsTheSelectionAndTheCursorsSide) {
    if (HasFatalFailure()) return;
    struct Case {
        int insert, bound;
        int insert_after, bound_after;
    } cases[] = {
        {5, 2, 6, 3},  // the cursor at the selection's end
        {2, 5, 3, 6},  // the cursor at its start
    };
    for (const auto& c : cases) {
        set("x \u00e9t\u00e9 y", 0);
        select(c.insert, c.bound);
        ASSERT_TRUE(type(U'['));
        EXPECT_EQ(text(), "x [\u00e9t\u00e9] y");
        EXPECT_EQ(insert(), c.insert_after);
        EXPECT_EQ(bound(), c.bound_after);
        undo();
        EXPECT_EQ(text(), "x \u00e9t\u00e9 y");
        EXPECT_FALSE(gtk_text_buffer_get_can_undo(buffer())) << "one undo step";
        // The same text selected again, the cursor at its start.
        EXPECT_EQ(std::pair(insert(), bound()), std::pair(2, 5));
    }
    // A selection that starts with a line break is surrounded too.
    set("ab\ncd", 0);
    // Selects "\nc". The "d" after the selection does not prevent surrounding either.
    select(2, 4);
    ASSERT_TRUE(type(U'('));
    EXPECT_EQ(text(), "ab(\nc)d");
    EXPECT_EQ(std::pair(insert(), bound()), std::pair(3, 5));
    undo();
    EXPECT_EQ(text(), "ab\ncd");
}

TEST_F(AutoCloseView, SelectionIsReplacedWhenNothingSurroundsIt) {
    if (HasFatalFailure()) return;
    // A quote surrounds in prose too.
    editor::set_language(view_.get(), "markdown");
    set("abc", 0);
    select(3, 0);
    EXPECT_TRUE(type(U'"'));
    EXPECT_EQ(text(), "\"abc\"");

    // Neither character has a partner. The handler returns false with "abc" untouched, and
    // replacing the selection is left to ordinary typing.
    for (char32_t c : {U'<', U'*'}) {
        set("abc", 0);
        select(3, 0);
        EXPECT_FALSE(type(c));
        EXPECT_EQ(text(), "abc");
    }
    // Only the surround switch differs from the defaults, so "[" is refused because of the
    // selection and not because brackets are off.
    config::Settings settings = config::default_settings();
    settings.auto_close_surround = false;
    editor::set_auto_close_options(view_.get(), settings);
    set("abc", 0);
    select(3, 0);
    EXPECT_FALSE(type(U'['));
}

// A key counts when it yields a character and none of Control, Alt and Super is held. Shift has to
// be let through, since many keyboards need it to type "(".
TEST_F(AutoCloseView, KeysWithoutACharacterChordsAndVimNormalModePass) {
    if (HasFatalFailure()) return;
    struct Case {
        const char* what;
        guint keyval;
        GdkModifierType state;
    } cases[] = {
        {"Control", GDK_KEY_parenleft, GDK_CONTROL_MASK},
        {"Alt", GDK_KEY_parenleft, GDK_ALT_MASK},
        {"Super", GDK_KEY_parenleft, GDK_SUPER_MASK},
        {"F5", GDK_KEY_F5, GdkModifierType(0)},
        {"a dead key", GDK_KEY_dead_acute, GdkModifierType(0)},
        {"Shift alone", GDK_KEY_Shift_L, GDK_SHIFT_MASK},
    };
    for (const auto& c : cases) {
        set("", 0);
        EXPECT_FALSE(editor::on_key_auto_close(view_.get(), c.keyval, c.state)) << c.what;
        EXPECT_EQ(text(), "") << c.what;
    }
    set("", 0);
    EXPECT_TRUE(editor::on_key_auto_close(view_.get(), GDK_KEY_parenleft, GDK_SHIFT_MASK));
    EXPECT_EQ(text(), "()");

    // Turning the mode on starts in normal mode, where keys are commands. The same key press that
    // gave "()" a moment ago must now pass.
    editor::set_vim_mode(view_.get(), true);
    set("", 0);
    EXPECT_FALSE(editor::on_key_auto_close(view_.get(), GDK_KEY_parenleft, GDK_SHIFT_MASK));
    EXPECT_EQ(text(), "");
}

// The flag tells the macro recorder that the next insertion comes from typing. A key that is
// passed on must leave it set, because the text widget inserts the character afterwards; for a
// handled key the insertion is already done.
TEST_F(AutoCloseView, TheTypedInputFlagIsClearedOnlyForAHandledKey) {
    if (HasFatalFailure()) return;
    // The flag is the macro recorder's, which every window's view has.
    editor::attach_macro_recorder(view_.get(), nullptr, nullptr);
    set("", 0);
    editor::set_typed_input(view_.get(), true);
    EXPECT_FALSE(editor::on_key_auto_close(view_.get(), GDK_KEY_x, GdkModifierType(0)));
    EXPECT_TRUE(editor::typed_input(view_.get())) << "restored for the text widget's own insertion";
    // The flag is still true from the key before, so finding it false next shows that this press
    // cleared it.
    EXPECT_TRUE(editor::on_key_auto_close(view_.get(), GDK_KEY_bracketleft, GdkModifierType(0)));
    EXPECT_FALSE(editor::typed_input(view_.get())) << "the pair is not recorded as typing";
}

TEST_F(AutoCloseView, ReadOnlyTextAndAViewWithoutTextAreLeftAlone) {
    if (HasFatalFailure()) return;
    set("", 0);
    // The lock is on the text widget, not the buffer. Changing the buffer from code would still
    // work, so the handler has to look at this itself.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(editor::view_state(view_.get()).text_view), FALSE);
    EXPECT_FALSE(type(U'('));
    EXPECT_EQ(text(), "");
    EXPECT_FALSE(editor::handle_typed_char(nullptr, U'('));
    // False lets Escape go on to whatever else listens for it.
    EXPECT_FALSE(editor::on_escape_hide_completion(view_.get(), GDK_KEY_Escape, GdkModifierType(0)))
        << "no completion list is showing";
}
