#pragma once
// The editor view: the widget that shows one document (editor/view/document.h
// holds what the document is: its path, format, disk state, draft and
// language). Its text and modified flag are those of the view's
// GtkSourceBuffer. Features keep their own per-view state on the view in
// their own modules.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/view/caret_view.h"
#include "editor/view/document.h"

G_DECLARE_FINAL_TYPE(TessarinEditorView, tessarin_editor_view, TESSARIN, EDITOR_VIEW, GtkBox)

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

// The message bar above the text. The widgets are children of the view.
struct Banner {
    GtkRevealer* revealer = nullptr;
    GtkLabel* message = nullptr;
    GtkBox* buttons = nullptr;
};

// One button of the banner: its action receives the view. A click never
// hides the banner by itself; the action does when it means to.
struct BannerButton {
    std::string label;
    std::function<void(TessarinEditorView*)> action;
};

// What the view itself uses. A feature keeps its own per-view state in its
// module, on the view (base::ObjectSlot): the focus layout, Git marks,
// bookmarks, build marks, snippets, auto-closing, the file watch, drafts,
// vim mode, the word index. What every feature reaches of a view (its text
// widget, its status messages) is in editor/view/view_parts.h.
struct EditorViewState {
    // Widgets and look. The widgets are owned by the widget tree.
    GtkSourceView* text_view = nullptr;
    GtkScrolledWindow* scroller = nullptr;
    // Built the first time it is shown (show_minimap).
    GtkSourceMap* minimap = nullptr;
    // The box the text's scroller and the minimap share.
    GtkBox* text_row = nullptr;
    GtkPaned* split = nullptr;
    std::optional<Banner> banner;
    base::Ref<GtkCssProvider> font_css;
    uint32_t font_size = 12;
};

GType editor_view_type();
bool is_editor_view(GtkWidget* widget);

// The fields of a view (main thread only).
EditorViewState& view_state(TessarinEditorView* view);

// A new view (a floating reference, as GTK widgets come) built from the
// settings; empty and untitled until an opener fills it. The same as a
// bare view dressed at once.
TessarinEditorView* new_editor_view(const config::Settings& settings);
// The view with only what its text needs: the text widget with its looks,
// its buffer and the document that follows the buffer. An opener that
// already holds the file's text gives it to a bare view, and then dresses
// it before anyone else sees the view.
TessarinEditorView* new_bare_editor_view(const config::Settings& settings);
// Installs the rest of the view (the banner, the minimap, keys, menus,
// gestures, marks, indentation settings) with the settings the view was
// made with. Once: a view already dressed is left as it is.
void dress_editor_view(TessarinEditorView* view);

// Replaces the banner's message and buttons (left to right) and reveals it.
void show_banner(TessarinEditorView* view, const std::string& message, std::vector<BannerButton> buttons);
// Hides the banner; its message and buttons stay until the next show_banner.
void hide_banner(TessarinEditorView* view);
// Takes the file's present state on disk as known and hides the banner.
void adopt_disk_state(TessarinEditorView* view);

// Shows the text in the font `family` at `size` points.
void set_view_font(TessarinEditorView* view, std::string_view family, uint32_t size);

// The view's parts beside its text widget; null once the view is disposed.
// The scrolled window around the text:
GtkScrolledWindow* text_scroller(TessarinEditorView* view);
// The map of the whole document beside the text; null until it is first
// shown:
GtkSourceMap* view_minimap(TessarinEditorView* view);
// Shows or hides the map beside the text. The map is built the first time
// it is shown: building one loads a font of its own and sets up a second
// font configuration, time a window's start would spend on a map most
// users never show.
void show_minimap(TessarinEditorView* view, bool shown);
// The split between the text and a pane beside it:
GtkPaned* view_split(TessarinEditorView* view);

// "textview { font-family: '…'; font-size: …pt; }". Quotes, backslashes and
// control characters of the family are escaped, so any name gives valid CSS.
std::string font_css_text(std::string_view family, uint32_t size);

// Puts the split's divider `preview_width` pixels from its right edge once
// the split has been laid out, leaving that width to the preview.
void place_split_divider(TessarinEditorView* view, int preview_width);

}  // namespace tessarin::editor
