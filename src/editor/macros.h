#pragma once
// Macro recording as typing features meet it: the steps a recording holds,
// and each view's typed-input flag that tells the recorder whether inserted
// text was typed.

#include <optional>
#include <string>
#include <variant>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// A window command run while recording.
struct ActionStep {
    std::string action;
    // The parameter as annotated GVariant text.
    std::optional<std::string> parameter;
};

// Text typed as from the keyboard; played back character by character.
struct TypeStep {
    std::string text;
};

using MacroStep = std::variant<ActionStep, TypeStep>;

// Appends the step to the macro being recorded; with no recorder yet, nothing is kept.
void record_macro_step(const MacroStep& step);

// Set while a plain character key is being typed during a recording, so the
// recorder takes the text inserted then as typing. Off until set.
bool typed_input(TessarinEditorView* view);
void set_typed_input(TessarinEditorView* view, bool on);

}  // namespace tessarin::editor
