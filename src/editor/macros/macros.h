#pragma once
// Macro recording as the views see it: the one recorder the application
// shares between all its windows, and each view's observers that turn key
// presses and typed text into steps. Window commands become steps through
// the window's action recorder (ui/window/actions.h), which feeds the same recorder.

#include <gtksourceview/gtksource.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/macros/macros_file.h"

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::editor {

// How long a replayed Paste may take before playback gives up on it.
inline constexpr std::chrono::milliseconds PASTE_WAIT = std::chrono::milliseconds(2000);

// The recording state of the whole application: one recording at a time,
// in whichever view or window the user works.
struct MacroRecorder {
    bool recording = false;
    // Set while playback runs steps or waits for a paste: its edits are not
    // recorded, and a second playback does not start.
    bool playing = false;
    std::vector<config::Step> recorded_steps;
    // The macro recorded last; replaced only by a recording that caught a step.
    std::vector<config::Step> last_macro;
    std::chrono::milliseconds paste_wait = PASTE_WAIT;

    // Appends the step while recording and not playing; a Type after a
    // Type, a Text after a Text and vim keys after vim keys join the last
    // step instead.
    void record(const config::Step& step);
};

// Gives the view the application's recorder, connects the observers of
// its text widget `text` (typed text, clicks, focus), each holding the view
// weakly, and watches the view's keys (record_key_step). Called once per
// view when it joins a window.
void attach_macro_recorder(TessarinEditorView* view, GtkSourceView* text,
                           std::shared_ptr<MacroRecorder> recorder);
// The view's recorder; null before it joined a window.
MacroRecorder* macro_recorder(TessarinEditorView* view);

// Passes the step to the view's recorder; a view without one records nothing.
void record_macro_step(TessarinEditorView* view, const config::Step& step);

// Set while a plain character key is being typed during a recording, so the
// recorder takes the text inserted then as typing. Off until set.
bool typed_input(TessarinEditorView* view);
void set_typed_input(TessarinEditorView* view, bool on);

// The name an editing key is recorded under ("Ctrl+Shift+Left", "Shift+Tab"),
// none for keys that are not editing keys. Caps Lock plays no part.
std::optional<std::string> editing_key_name(guint keyval, GdkModifierType state);

// The view's first look at every key press while it has no other use for
// it: blocks or unblocks the view's completion pop-ups to follow the
// recording, records editing keys and notes whether the key was plain
// typing. Never takes the key.
bool record_key_step(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Text arriving in the buffer: recorded as typing after a plain key press.
void record_typed_text(TessarinEditorView* view, std::string_view text);

}  // namespace tessarin::editor
