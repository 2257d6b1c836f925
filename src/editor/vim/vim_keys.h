#pragma once
// Keys as vim mode takes them, for a macro that records and replays them:
// written in vim's own notation ("A(q<Esc>j0"), read back, and handed to the
// view's vim input method as the keyboard would hand them.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

struct VimKey {
    guint keyval = 0;
    // Control, Alt and Shift only; Shift only for a key that is no character.
    GdkModifierType state = GdkModifierType(0);
    bool operator==(const VimKey&) const = default;
};

// The key in vim's notation: a character without Control or Alt stands for
// itself ("<lt>" for "<"), any other key is a name in angle brackets with
// its modifiers ("<Esc>", "<CR>", "<C-r>", "<S-Left>", "<F5>"). None for a
// modifier key pressed alone.
std::optional<std::string> vim_key_notation(guint keyval, GdkModifierType state);

// The keys written in `text` in that notation, in order. A "<" that begins
// no name it knows is the key "<"; a tab and a line feed are Tab and Return.
std::vector<VimKey> parse_vim_keys(std::string_view text);

// Hands the key to the view's vim input method as a key press. False when
// vim mode is off in the view, or when vim leaves the key to the text (a
// character typed in insert mode).
bool feed_vim_key(TessarinEditorView* view, const VimKey& key);

}  // namespace tessarin::editor
