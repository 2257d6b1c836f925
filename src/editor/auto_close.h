#pragma once
// Auto-closing of typed brackets and quotes: each view's options, taken from
// the settings and kept on the view.

#include <string>

typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

struct AutoCloseOptions {
    // The opening characters that get their closing partner.
    std::string pairs = "([{\"'`";
    bool brackets = true;
    bool quotes_in_prose = false;
    // Typing an opening character over a selection surrounds it.
    bool surround = true;
};

// The view's options; the defaults until set.
AutoCloseOptions auto_close_options(TessarinEditorView* view);
void set_auto_close_options(TessarinEditorView* view, const config::Settings& settings);

}  // namespace tessarin::editor
