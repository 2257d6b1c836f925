#pragma once
// The identifier a language-server command is about: the run of letters,
// digits and underscores touching the cursor on its line. Unlike the
// scripts' word at the caret, which follows GTK's word boundaries, this
// one keeps "_" inside a word and stops at "-" and ".".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// The word of `line` (UTF-8) around the character offset `cursor`
// (limited to the line's length): starting after the last non-word
// character before the cursor, reaching over the word characters from the
// cursor on. None when the cursor touches no word character.
std::optional<std::string> word_around(std::string_view line, size_t cursor);

// word_around for the view's cursor; none without a text widget.
std::optional<std::string> word_at_cursor(TessarinEditorView* view);

}  // namespace tessarin::editor
