#pragma once
// A view's effective indentation and right margin.

#include <cstdint>
#include <optional>

#include "text/editorconfig.h"
#include "text/indentation.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

// The indentation chosen for this one document (Document ▸ Indentation).
struct OwnIndentation {
    uint32_t width = 4;
    bool use_tabs = false;
};

// What a view's indentation and right margin are worked out from, kept by
// this module on the view: the settings' inputs, what the document's text
// suggested when it was read, its EditorConfig properties and its own choice.
struct IndentationInputs {
    bool show_right_margin = false;
    uint32_t right_margin_position = 80;
    uint32_t tab_width = 4;
    bool use_spaces = true;
    bool detect_indentation = true;
    bool use_editorconfig = true;
    std::optional<text::DetectedIndent> detected_indent;
    std::optional<OwnIndentation> own_indent;
    text::EditorConfigProperties editorconfig;
};
IndentationInputs& indentation_inputs(TessarinEditorView* view);

// A view's effective indentation and right margin, worked out from its
// settings inputs, the detected indentation, EditorConfig and the
// document's own choice, each overriding the ones before.
struct EffectiveIndentation {
    bool tabs = false;
    uint32_t tab_width = 4;
    std::optional<uint32_t> indent_width;  // unset: the indent follows the tab width
    bool margin_shown = false;
    uint32_t margin_column = 80;

    bool operator==(const EffectiveIndentation&) const = default;
};
EffectiveIndentation effective_indentation(TessarinEditorView* view);

// Applies the effective indentation to the view's text widget, then tells
// the document's listeners that its settings changed.
void apply_indentation(TessarinEditorView* view);

// Makes `own` the document's own indentation, over every other input, and
// applies the effective indentation.
void set_own_indentation(TessarinEditorView* view, OwnIndentation own);

// Takes the view's indentation and margin inputs from the settings, then
// applies the effective indentation.
void apply_indentation_settings(TessarinEditorView* view, const config::Settings& settings);

}  // namespace tessarin::editor
