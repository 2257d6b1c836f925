#include "editor/view/typed_text.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/view.h"
#include "support/home.h"

using namespace tessarin;
using editor::PastedText;
using editor::TypedTextAction;
using editor::TypedTextRules;
using editor::TypedTextStage;
using Kind = TypedTextAction::Kind;

namespace {

base::Ref<TessarinEditorView> make_view() {
    auto* view = editor::new_editor_view(config::default_settings());
    g_object_ref_sink(view);
    return base::adopt_ref(view);
}

// Two stages with rules: the first closes parentheses and surrounds with
// them, the second steps over anything before a closing bracket and
// surrounds with brackets.
TypedTextRules parentheses(TessarinEditorView*, char32_t c) {
    TypedTextRules rules;
    if (c == U'(') rules.surround_closer = U')';
    // The typed character is captured by value, because the rule is called after this function has
    // returned. An action left at its default means no answer, which lets a later stage be asked.
    rules.at_caret = [c](std::string_view, std::optional<char32_t>) {
        return c == U'(' ? TypedTextAction{Kind::InsertPair, U')'} : TypedTextAction{};
    };
    return rules;
}

TypedTextRules brackets(TessarinEditorView*, char32_t) {
    TypedTextRules rules;
    // Set for whatever is typed, so this closer is the result whenever an earlier stage offers
    // none.
    rules.surround_closer = U']';
    rules.at_caret = [](std::string_view, std::optional<char32_t> next) {
        // An empty `next`, as at the end of the text, compares unequal to the bracket and gives
        // the default action.
        return next == U']' ? TypedTextAction{Kind::StepOver} : TypedTextAction{};
    };
    return rules;
}

std::string state_one(TessarinEditorView*) {
    return "one";
}

bool always(TessarinEditorView*) {
    return true;
}

// Leaves out every `drop`, and only in text that begins a line.
template <char drop>
PastedText without(std::string_view text, bool at_line_start) {
    // Counts what it leaves out, so the caller can tell how much was removed. Each `drop` makes a
    // function of its own, so two stages built from it are not the same stage. Going byte by byte
    // is enough as long as `drop` is an ASCII character.
    PastedText out;
    for (char c : text) {
        if (c == drop && at_line_start)
            ++out.removed;
        else
            out.text += c;
    }
    return out;
}

class TypedText : public test::HomeTest {};

}  // namespace

TEST_F(TypedText, AViewWithoutStagesInsertsWhatIsTypedAndPastedAsItIs) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    EXPECT_FALSE(editor::typed_text_held(view.get()));
    const TypedTextRules rules = editor::typed_text_rules(view.get(), U'(');
    EXPECT_FALSE(rules.surround_closer);
    // With no stages the rule itself is an empty function, so it has to be tested before it is
    // called.
    EXPECT_FALSE(rules.at_caret);
    EXPECT_TRUE(editor::typed_text_state(view.get()).empty());
    const PastedText pasted = editor::clean_pasted_text(view.get(), "xy", true);
    EXPECT_EQ(pasted.text, "xy");
    EXPECT_EQ(pasted.removed, 0u);
}

TEST_F(TypedText, StagesAreAskedInTheOrderAddedAndTheFirstAnswerWins) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    editor::add_typed_text_stage(view.get(), TypedTextStage{.rules = parentheses, .rules_state = state_one});
    editor::add_typed_text_stage(view.get(), TypedTextStage{.rules = brackets});
    // Added again, a stage is not asked twice.
    editor::add_typed_text_stage(view.get(), TypedTextStage{.rules = parentheses, .rules_state = state_one});
    // A single entry: the second stage has no state to give, and the repeated first stage is not
    // counted again.
    EXPECT_EQ(editor::typed_text_state(view.get()), std::vector<std::string>{"one"});
    EXPECT_FALSE(editor::typed_text_held(view.get()));

    struct Case {
        const char* what;
        char32_t typed;
        std::optional<char32_t> next;
        std::optional<char32_t> surround;
        Kind kind;
    };
    // In the first case both stages have an answer, a pair for "(" and a step over "]", and the
    // earlier one wins. For "a" the first stage has neither a closer nor an action, so both come
    // from the second, and before "b" only its closer is left.
    const Case cases[] = {
        {"the first stage's pair", U'(', U']', U')', Kind::InsertPair},
        {"the second stage when the first inserts", U'a', U']', U']', Kind::StepOver},
        {"neither", U'a', U'b', U']', Kind::Insert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TypedTextRules rules = editor::typed_text_rules(view.get(), c.typed);
        EXPECT_EQ(rules.surround_closer, c.surround);
        ASSERT_TRUE(rules.at_caret);
        EXPECT_EQ(rules.at_caret("", c.next).kind, c.kind);
    }

    // One stage that holds the keys is enough, though the ones before it say nothing about it.
    editor::add_typed_text_stage(view.get(), TypedTextStage{.holds_keys = always});
    EXPECT_TRUE(editor::typed_text_held(view.get()));
}

TEST_F(TypedText, PastedTextIsCleanedByEveryStageInTurn) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    editor::add_typed_text_stage(view.get(), TypedTextStage{.clean_pasted = without<'x'>});
    editor::add_typed_text_stage(view.get(), TypedTextStage{.clean_pasted = without<'y'>});
    // The first stage turns "axbycy" into "abycy" and removes 1, the second turns that into "abc"
    // and removes 2, and the counts add up to 3.
    PastedText pasted = editor::clean_pasted_text(view.get(), "axbycy", true);
    EXPECT_EQ(pasted.text, "abc");
    EXPECT_EQ(pasted.removed, 3u);
    // Where the text begins is handed on to each stage.
    pasted = editor::clean_pasted_text(view.get(), "axbycy", false);
    EXPECT_EQ(pasted.text, "axbycy");
    EXPECT_EQ(pasted.removed, 0u);
}

namespace {

// Shared by the wrappers and the edit, since the wrappers are plain functions that cannot capture
// a local. The test empties it before use.
std::vector<std::string> account;

bool never(TessarinEditorView*) {
    return false;
}

// Notes when it is entered and left, and hands the edit's result outwards unchanged. The order of
// the notes therefore shows how the stages are nested.
template <char name>
bool around(TessarinEditorView*, char32_t c, const std::function<bool()>& edit) {
    account.push_back(std::string(1, name) + " before " + std::string(1, static_cast<char>(c)));
    const bool done = edit();
    account.push_back(std::string(1, name) + (done ? " done" : " not done"));
    return done;
}

}  // namespace

TEST_F(TypedText, AFeaturesOwnTypingRunsInsideEveryStagesAccountTheFirstOutermost) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    account.clear();
    // Without stages the edit runs alone, and typed keys are text.
    EXPECT_TRUE(editor::type_for_feature(view.get(), U'(', [] { return true; }));
    EXPECT_TRUE(account.empty());
    EXPECT_TRUE(editor::typed_text_taken(view.get()));

    editor::add_typed_text_stage(view.get(), TypedTextStage{.around_feature_typing = around<'a'>});
    editor::add_typed_text_stage(view.get(), TypedTextStage{.around_feature_typing = around<'b'>});
    // The edit reports failure, so the account shows that the result passes through both stages on
    // its way out, the inner one first.
    EXPECT_FALSE(editor::type_for_feature(view.get(), U'[', [] {
        account.push_back("edit");
        return false;
    }));
    EXPECT_EQ(account,
              (std::vector<std::string>{"a before [", "b before [", "edit", "b not done", "a not done"}));

    // One stage that takes keys as commands is enough.
    editor::add_typed_text_stage(view.get(), TypedTextStage{.takes_text = never});
    EXPECT_FALSE(editor::typed_text_taken(view.get()));
}
