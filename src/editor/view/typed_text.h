#pragma once
// The stages features add to what is typed and pasted at a view's carets:
// the view edits at every caret itself (editor/view/cursors.h) and cleans
// pasted text (editor/view/paste_cleanup.h), and asks the stages what a
// character does (brackets and quotes closed, stepped over, a selection
// surrounded), whether a feature holds the keys from the carets (vim's
// modes), and what to leave out of pasted text. As with the key handlers
// (editor/view/key_handlers.h), the view runs the stages; a feature adding
// one reaches nothing of the view's editing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// What typing one character at a caret without a selection does.
struct TypedTextAction {
    enum class Kind { Insert, InsertPair, StepOver };
    Kind kind = Kind::Insert;
    // The character inserted after the typed one (InsertPair only).
    char32_t closer = 0;
};

// A stage's rules for one character typed at every caret, asked once for
// the character and kept while it is typed at each caret.
struct TypedTextRules {
    // The partner typed after a selection the character surrounds; none:
    // the character replaces the selection.
    std::optional<char32_t> surround_closer;
    // What the character does at a caret without a selection, given the
    // caret's line from its start to the caret (UTF-8) and the character
    // after the caret (the line break at a line's end, none at the buffer's
    // end). None: the character is inserted.
    std::function<TypedTextAction(std::string_view before, std::optional<char32_t> next)> at_caret;
};

// Pasted text with what a stage left out of it.
struct PastedText {
    std::string text;
    size_t removed = 0;
};

// A feature's stage; any part may be left out.
struct TypedTextStage {
    // True while the feature takes the view's keys before the carets do:
    // the carets then leave every key alone.
    bool (*holds_keys)(TessarinEditorView* view) = nullptr;
    // The rules for the character `c` typed at the carets now.
    TypedTextRules (*rules)(TessarinEditorView* view, char32_t c) = nullptr;
    // What the rules depend on now (options, language), compared between
    // keys: characters typed at several carets join one undo step only
    // while it stays the same.
    std::string (*rules_state)(TessarinEditorView* view) = nullptr;
    // Cleans text pasted at a place; `at_line_start` tells whether the text
    // begins a line.
    PastedText (*clean_pasted)(std::string_view text, bool at_line_start) = nullptr;
    // False while typed keys are commands rather than text (vim's normal
    // mode): features then leave typed characters alone.
    bool (*takes_text)(TessarinEditorView* view) = nullptr;
    // Runs `edit`, a feature's own typing of `c` (auto-close inserting a
    // pair, say), and keeps the stage's account of it: the macro recorder
    // records the character typed, not the text the edit inserts. Returns
    // what `edit` returned.
    bool (*around_feature_typing)(TessarinEditorView* view, char32_t c,
                                  const std::function<bool()>& edit) = nullptr;

    bool operator==(const TypedTextStage&) const = default;
};

// Adds a feature's stage after any added before it. A stage the view has
// already is not added again, so a feature may add it each time it attaches.
void add_typed_text_stage(TessarinEditorView* view, const TypedTextStage& stage);

// For the view's editing: the stages' answers, each stage asked in the
// order added.
// Whether a stage holds the keys from the carets now.
bool typed_text_held(TessarinEditorView* view);
// The rules for `c`: the first stage's surround closer that has one, and at
// a caret the first answer that is not a plain insertion.
TypedTextRules typed_text_rules(TessarinEditorView* view, char32_t c);
// Every stage's state, in order.
std::vector<std::string> typed_text_state(TessarinEditorView* view);
// `text` cleaned by every stage in turn, with the characters left out in all.
PastedText clean_pasted_text(TessarinEditorView* view, std::string_view text, bool at_line_start);
// Whether every stage takes typed keys as text now.
bool typed_text_taken(TessarinEditorView* view);
// Runs a feature's own typing of `c` inside every stage's account of it,
// the first stage added outermost.
bool type_for_feature(TessarinEditorView* view, char32_t c, const std::function<bool()>& edit);

}  // namespace tessarin::editor
