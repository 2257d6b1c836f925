#pragma once
// What playback does to one view for the steps that are edits: text typed
// as from the keyboard, text inserted as it is, and editing keys replayed
// through the text widget's own key-binding signals. A read-only document
// is left as it is, as the keyboard would leave it.

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/macros/macros_file.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// Replaces the selection with `text` at the cursor, in one user action, and
// scrolls the cursor into view.
void insert_as_typed(TessarinEditorView* view, std::string_view text);

// Replays a recorded key name ("Ctrl+Shift+Left"; "Escape" drops the extra
// carets), at every caret when there are several. Fails with "no document"
// without a text widget and "unknown key “{}”" for a name it does not know.
base::Status replay_key(TessarinEditorView* view, std::string_view name);

// Presses the keys of a vim step (in vim's notation, editor/vim/vim_keys.h)
// as the keyboard would: what vim leaves to the text is typed there. Vim is
// brought to `mode` first, the mode the keys were recorded from, when it is
// in the other of the two. Fails with "no document" without a text widget,
// and while vim mode is off.
base::Status replay_vim_keys(TessarinEditorView* view, std::string_view keys,
                             config::Step::VimMode mode = config::Step::VimMode::Normal);

// Types `text` character by character: a tab as the Tab key, a line feed as
// Return, any other character through the auto-closing of typed characters
// first; with extra carets, at every caret as the keyboard types there.
void type_text(TessarinEditorView* view, std::string_view text);

}  // namespace tessarin::editor
