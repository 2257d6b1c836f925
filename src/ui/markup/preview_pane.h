#pragma once
// The preview pane: the current document rendered beside it, inside that
// document's own split. Markdown is formatted, HTML and XML are shown as
// text, anything else as it is. While shown it follows the current tab,
// refreshes shortly after its document changes (once for a burst of
// typing), takes its colours from the colour scheme and its
// size from the editor font, keeps the width the user gave it, and opens
// the links of the rendered text when the user clicks or presses Enter on
// one. Conversion runs on a worker; the main thread only replaces the
// top-level blocks that changed.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window/features.h"
#include "ui/markup/preview.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::config {
struct Settings;
}

namespace tessarin::ui {

// Puts the shown pane into the view's split and renders that view.
void attach_preview(TessarinMainWindow* window, TessarinEditorView* view);
// Renders the current document into the pane unless its text is the one
// shown already.
void render_preview(TessarinMainWindow* window);

// The pane's style sheet for a colour scheme and a font size.
std::string preview_css_text(std::string_view scheme_id, uint32_t font_size);
// Loads it into the preview's provider, shared by every window of the display.
void preview_css(TessarinMainWindow* window, const config::Settings& settings);
// A colour the style sets ("background", "foreground"), as the scheme wrote it.
std::optional<std::string> style_color(GtkSourceStyle* style, const char* name);

// Follows a link of the preview: web and mail addresses go to the desktop,
// files open in a tab, anything else is refused with a status message.
void on_preview_link_activated(TessarinMainWindow* window, std::string_view address);

// The pane's text widget; null before the window has one.
GtkTextView* preview_text_view(TessarinMainWindow* window);
// The addresses of the links shown, in order, with their character ranges.
struct PreviewLink {
    int start = 0;
    int end = 0;
    std::string address;
};
std::vector<PreviewLink> preview_links(TessarinMainWindow* window);
// How many blocks the last refresh put into the pane (the others stayed).
size_t preview_blocks_replaced(TessarinMainWindow* window);
// Replaces how web addresses are handed to the desktop (open_uri).
void set_preview_uri_opener(TessarinMainWindow* window, std::function<void(std::string_view)> opener);

Feature preview_feature();

}  // namespace tessarin::ui
