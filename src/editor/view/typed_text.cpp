/*
 * Folds the answers of a view's stages into one. The stages sit in a slot tied to the view; each
 * query copies that list and walks it, skipping stages that leave the asked part null. One yes is
 * enough to hold the keys and one no to stop taking text, while pasted text passes from each stage
 * to the next and a feature's own edit is wrapped by the stages in turn.
 */
#include "editor/view/typed_text.h"

#include <algorithm>
#include <utility>

#include "base/gobject.h"

namespace tessarin::editor {

namespace {

const base::ObjectSlot<std::vector<TypedTextStage>> TYPED_TEXT_STAGES{"tessarin-typed-text-stages"};

// The view's stages, copied: a stage may add another while it runs.
std::vector<TypedTextStage> stages_of(TessarinEditorView* view) {
    // A null view counts as one without stages: it holds no keys, takes text and runs an edit
    // unwrapped.
    const std::vector<TypedTextStage>* stages = view ? TYPED_TEXT_STAGES.find(view) : nullptr;
    return stages ? *stages : std::vector<TypedTextStage>{};
}

}  // namespace

void add_typed_text_stage(TessarinEditorView* view, const TypedTextStage& stage) {
    if (!view) return;
    auto& stages = TYPED_TEXT_STAGES.get(view);
    // Equality compares every function pointer, so a stage that differs in just one is added as a
    // second entry.
    if (std::find(stages.begin(), stages.end(), stage) == stages.end()) stages.push_back(stage);
}

bool typed_text_held(TessarinEditorView* view) {
    for (const TypedTextStage& stage : stages_of(view))
        if (stage.holds_keys && stage.holds_keys(view)) return true;
    return false;
}

TypedTextRules typed_text_rules(TessarinEditorView* view, char32_t c) {
    std::vector<TypedTextRules> each;
    for (const TypedTextStage& stage : stages_of(view))
        if (stage.rules) each.push_back(stage.rules(view, c));
    TypedTextRules rules;
    for (const TypedTextRules& r : each) {
        if (r.surround_closer) {
            rules.surround_closer = r.surround_closer;
            break;
        }
    }
    // Must follow the search for a closer, since a stage may give a closer but no caret rule.
    std::erase_if(each, [](const TypedTextRules& r) { return !r.at_caret; });
    if (each.size() == 1) {
        rules.at_caret = std::move(each.front().at_caret);
    } else if (!each.empty()) {
        // The closure owns the collected rules, so stages are not asked again at each caret. Given
        // Insert, StepOver and InsertPair, it returns StepOver and never calls the third.
        rules.at_caret = [each = std::move(each)](std::string_view before, std::optional<char32_t> next) {
            for (const TypedTextRules& r : each) {
                const TypedTextAction action = r.at_caret(before, next);
                if (action.kind != TypedTextAction::Kind::Insert) return action;
            }
            return TypedTextAction{};
        };
    }
    return rules;
}

std::vector<std::string> typed_text_state(TessarinEditorView* view) {
    std::vector<std::string> state;
    for (const TypedTextStage& stage : stages_of(view))
        if (stage.rules_state) state.push_back(stage.rules_state(view));
    return state;
}

PastedText clean_pasted_text(TessarinEditorView* view, std::string_view text, bool at_line_start) {
    PastedText pasted{std::string(text), 0};
    for (const TypedTextStage& stage : stages_of(view)) {
        if (!stage.clean_pasted) continue;
        PastedText cleaned = stage.clean_pasted(pasted.text, at_line_start);
        pasted.text = std::move(cleaned.text);
        pasted.removed += cleaned.removed;
    }
    return pasted;
}

bool typed_text_taken(TessarinEditorView* view) {
    for (const TypedTextStage& stage : stages_of(view))
        if (stage.takes_text && !stage.takes_text(view)) return false;
    return true;
}

bool type_for_feature(TessarinEditorView* view, char32_t c, const std::function<bool()>& edit) {
    std::function<bool()> run = edit;
    const std::vector<TypedTextStage> stages = stages_of(view);
    // Wrapping backwards leaves the first stage outermost: with A then B, run becomes B around
    // edit, then A around that.
    for (auto it = stages.rbegin(); it != stages.rend(); ++it) {
        if (!it->around_feature_typing) continue;
        run = [around = it->around_feature_typing, view, c, inner = std::move(run)] {
            return around(view, c, inner);
        };
    }
    return run();
}

}  // namespace tessarin::editor
