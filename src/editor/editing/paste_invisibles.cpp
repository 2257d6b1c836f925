/*
 * Adapts the stripper of leading invisible characters to the form a typed-text stage takes and
 * registers it for pasted text, handing on the cleaned text with the count of removed characters.
 */
#include "editor/editing/paste_invisibles.h"

#include <string_view>
#include <utility>

#include "editor/editing/transforms.h"
#include "editor/view/typed_text.h"

namespace tessarin::editor {

namespace {

PastedText without_leading_invisibles(std::string_view text, bool at_line_start) {
    StrippedText stripped = strip_leading_invisibles(text, at_line_start);
    return PastedText{std::move(stripped.text), stripped.removed};
}

}  // namespace

void attach_paste_invisibles(TessarinEditorView* view) {
    add_typed_text_stage(view, TypedTextStage{.clean_pasted = without_leading_invisibles});
}

}  // namespace tessarin::editor
