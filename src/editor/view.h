#pragma once
// The editor view: one open document. There is no separate document object;
// a document's path, format, disk state and draft are fields of its view, and
// its text, modified flag and language are those of the view's
// GtkSourceBuffer. Features keep their own per-view state on the view in
// their own modules. The view reports to its owners only through hooks
// (callables installed in its fields), never through signals.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "editor/caret_view.h"
#include "editor/drafts.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "text/editorconfig.h"
#include "text/encodings.h"
#include "editor/indent.h"
#include "lsp/manager.h"

G_DECLARE_FINAL_TYPE(TessarinEditorView, tessarin_editor_view, TESSARIN, EDITOR_VIEW, GtkBox)

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

struct VimCommand;

// The indentation chosen for this one document (Document ▸ Indentation).
struct OwnIndentation {
    uint32_t width = 4;
    bool use_tabs = false;
};

// Set when the file was found missing: whether the buffer was modified then,
// and the change count at that moment.
struct MissingFile {
    bool was_modified = false;
    uint64_t change_count = 0;
};

// The message bar above the text. The widgets are children of the view.
struct Banner {
    GtkRevealer* revealer = nullptr;
    GtkLabel* message = nullptr;
    GtkBox* buttons = nullptr;
};

// The vim command bar under the text, hidden until vim mode shows it.
struct CommandBar {
    GtkBox* box = nullptr;
    GtkLabel* left = nullptr;
    GtkLabel* right = nullptr;
};

// One button of the banner: its action receives the view. A click never
// hides the banner by itself; the action does when it means to.
struct BannerButton {
    std::string label;
    std::function<void(TessarinEditorView*)> action;
};

// What the view itself uses. A feature keeps its own per-view state in its
// module, on the view (base::ObjectSlot): the focus layout, Git marks,
// bookmarks, build marks, snippets, auto-closing, the file watch.
struct EditorViewState {
    // Document state.
    std::optional<std::filesystem::path> file_path;
    std::optional<std::string> draft_id;
    std::string language_name = "Plain Text";
    bool language_chosen = false;
    text::TextFormat text_format;
    // Chosen with Reopen with Encoding; reloads decode with it.
    std::optional<text::Encoding> forced_encoding;
    std::optional<text::LoadWarning> load_warning;
    std::optional<text::DiskState> disk_state;
    std::optional<MissingFile> missing_file;
    // Writes the draft of unsaved changes, started by the first edit after one.
    base::Timeout draft_timer;
    // How long after the first edit since the last draft the next one is
    // written (drafts.h).
    guint draft_delay_ms = DRAFT_DELAY_MS;
    uint64_t change_count = 0;
    // The document's address with its language server while it is attached.

    // Widgets and look. The widgets are owned by the widget tree.
    GtkSourceView* text_view = nullptr;
    GtkScrolledWindow* scroller = nullptr;
    GtkSourceMap* minimap = nullptr;
    GtkPaned* split = nullptr;
    std::optional<Banner> banner;
    std::optional<CommandBar> command_bar;
    base::Ref<GtkCssProvider> font_css;
    uint32_t font_size = 12;
    bool show_right_margin = false;
    uint32_t right_margin_position = 80;
    uint32_t tab_width = 4;
    bool use_spaces = true;
    bool detect_indentation = true;
    bool use_editorconfig = true;
    std::optional<text::DetectedIndent> detected_indent;
    std::optional<OwnIndentation> own_indent;
    text::EditorConfigProperties editorconfig;
    bool word_completion = false;
    // Whether interactive completion is blocked because extra carets exist.
    bool completion_blocked = false;
    // Set around the insertions of a paste, which are cleaned of invisible
    // characters at line starts (paste_cleanup.h).
    bool pasting = false;

    // The document as its language server has it open, if it has.
    lsp::OpenDocument lsp_document;

    // Hooks; installing one replaces the previous one.
    std::function<void(bool modified)> on_modified_changed;
    std::function<void(uint32_t line, uint32_t column)> on_cursor_moved;
    std::function<void()> on_text_changed;
    std::function<void(const std::string&)> on_status_message;
    std::function<bool(TessarinEditorView*, const VimCommand&)> on_file_command;
    std::function<void()> on_document_settings_changed;
};

GType editor_view_type();
bool is_editor_view(GtkWidget* widget);

// The fields of a view (main thread only).
EditorViewState& view_state(TessarinEditorView* view);

// A new view (a floating reference, as GTK widgets come) built from the
// settings; empty and untitled until an opener fills it.
TessarinEditorView* new_editor_view(const config::Settings& settings);

// Replaces the banner's message and buttons (left to right) and reveals it.
void show_banner(TessarinEditorView* view, const std::string& message, std::vector<BannerButton> buttons);
// Hides the banner; its message and buttons stay until the next show_banner.
void hide_banner(TessarinEditorView* view);
// Takes the file's present state on disk as known and hides the banner.
void adopt_disk_state(TessarinEditorView* view);

// "textview { font-family: '…'; font-size: …pt; }". Quotes, backslashes and
// control characters of the family are escaped, so any name gives valid CSS.
std::string font_css_text(std::string_view family, uint32_t size);

// Adds or removes the shared word-completion provider on the view.
void set_word_completion(TessarinEditorView* view, bool on);

// Puts the split's divider `preview_width` pixels from its right edge once
// the split has been laid out, leaving that width to the preview.
void place_split_divider(TessarinEditorView* view, int preview_width);

// Where the draft of a document with this id lives; the error of
// `drafts_dir` without a configuration folder.
base::Result<std::filesystem::path> draft_path(const std::string& draft_id);
// Stops the pending draft timeout and deletes the view's draft file.
void discard_draft(TessarinEditorView* view);

}  // namespace tessarin::editor
