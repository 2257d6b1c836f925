#pragma once
// Auto-closing of typed brackets and quotes: typing an opening character
// adds its closing partner where that makes sense, typing a closing
// character that is already there steps over it, and typing an opening
// character over a selection surrounds it. The decision is pure, so that
// every caret of a view can apply the same rules. Also the Escape key that
// closes an open completion list before the text sees it.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

struct AutoCloseOptions {
    // The opening characters that get their closing partner.
    std::string pairs = "([{\"'`";
    // The master switch of everything here but the Escape key.
    bool brackets = true;
    bool quotes_in_prose = false;
    // Typing an opening character over a selection surrounds it.
    bool surround = true;

    bool operator==(const AutoCloseOptions&) const = default;
};

// The view's options; the defaults until set.
AutoCloseOptions auto_close_options(TessarinEditorView* view);
void set_auto_close_options(TessarinEditorView* view, const config::Settings& settings);

// Sets the view's options and gives the view its keys: typed brackets and
// quotes on the text widget (on_key_auto_close), and Escape closing the
// completion list before the carets see it (on_escape_hide_completion).
// Called once per view, as it joins a window.
void attach_auto_close(TessarinEditorView* view, const config::Settings& settings);

enum class AutoCloseKind { NotHandled, InsertPair, StepOver };

// What typing one character at a caret does.
struct AutoCloseAction {
    AutoCloseKind kind = AutoCloseKind::NotHandled;
    // The character inserted after the typed one (InsertPair only).
    char32_t closer = 0;

    bool operator==(const AutoCloseAction&) const = default;
};

// Prose documents: no language, or one of the markup languages of running text.
bool is_prose_language(std::optional<std::string_view> language);

// Whether `c` may be auto-closed: the switch is on, `c` is among the pairs,
// and a quote character is not typed into prose (unless quotes in prose are on).
bool auto_close_enabled(const AutoCloseOptions& options, char32_t c,
                        std::optional<std::string_view> language);

// The partner that surrounds a selection when `c` is typed over it; none when
// surrounding is off or `c` is not an enabled opening character. The
// language does not matter: quotes surround in prose too.
std::optional<char32_t> closing_partner(const AutoCloseOptions& options, char32_t c);

// The effect of typing `typed` at a caret without a selection. `before` is
// the caret's line from its start to the caret (UTF-8), `next` the character
// after the caret (the line break at a line's end, none at the buffer's end).
AutoCloseAction auto_close_decision(char32_t typed, std::string_view before, std::optional<char32_t> next,
                                    std::optional<std::string_view> language,
                                    const AutoCloseOptions& options);

// Carries out typing `c` at the buffer's cursor: surrounds a selection, or
// inserts a pair, or steps over a closer, each as at most one undo step.
// False when the character must be typed the ordinary way.
bool type_auto_closed(GtkTextBuffer* buffer, char32_t c, std::optional<std::string_view> language,
                      const AutoCloseOptions& options);

// type_auto_closed at the main cursor of a view, with its language and
// options; the cursor is kept in sight. False without a text widget or when
// the text is not editable.
bool handle_typed_char(TessarinEditorView* view, char32_t c);

// The typed-key handler of the view's text widget: true when the key was
// handled here and must go no further. Control, Alt and Super chords, keys
// without a character, and keys while vim is not inserting all pass.
bool on_key_auto_close(TessarinEditorView* view, guint keyval, GdkModifierType state);

// The Escape handler of the view widget: closes an open completion list and
// consumes the key, except in vim mode, where the key goes on to vim too.
bool on_escape_hide_completion(TessarinEditorView* view, guint keyval, GdkModifierType state);

// Whether the view's completion list is showing.
bool completion_visible(TessarinEditorView* view);
// Hides the view's completion list when it is showing.
void hide_completion(TessarinEditorView* view);

}  // namespace tessarin::editor
