/*
 * Keeps one flag per view as data attached to the object, read as off while none is attached, and
 * drops the recorded steps it is handed.
 */
#include "editor/macros.h"

#include "base/gobject.h"

namespace tessarin::editor {

namespace {
struct TypedInput {
    bool on = false;
};
const base::ObjectSlot<TypedInput> TYPED_INPUT{"tessarin-macro-typed-input"};
}  // namespace

void record_macro_step(const MacroStep&) {}

bool typed_input(TessarinEditorView* view) {
    const TypedInput* flag = TYPED_INPUT.find(view);
    return flag && flag->on;
}

void set_typed_input(TessarinEditorView* view, bool on) {
    TYPED_INPUT.get(view).on = on;
}

}  // namespace tessarin::editor
