#pragma once
// Indentation of a document's text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessarin::editor {

// The indentation found in a loaded file.
struct DetectedIndent {
    // More of the examined lines begin with a tab than with spaces.
    bool use_tabs = false;
    // One of 2, 3, 4, 8; never set together with `use_tabs`.
    std::optional<uint32_t> width;

    bool operator==(const DetectedIndent&) const = default;
};

// Lines examined at most, blank ones included.
inline constexpr size_t INDENT_DETECTION_LINES = 10000;

// Guesses the indentation from the first lines of `text` (tabs against
// spaces, and the most frequent step between consecutive space indents);
// none when no examined line is indented with either. One pass over those
// lines; the rest of the text is never touched.
std::optional<DetectedIndent> detect_indentation(std::string_view text);

}  // namespace tessarin::editor

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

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

// Applies the effective indentation to the view's text widget, then calls
// its document-settings-changed hook.
void apply_indentation(TessarinEditorView* view);

// Takes the view's indentation and margin inputs from the settings, then
// applies the effective indentation.
void apply_indentation_settings(TessarinEditorView* view, const config::Settings& settings);

}  // namespace tessarin::editor
