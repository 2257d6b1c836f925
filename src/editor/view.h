#pragma once
// The editor view: one open document. There is no separate document object;
// a document's path, format, disk state, draft and per-feature state are
// fields of its view, and its text, modified flag and language are those of
// the view's GtkSourceBuffer. The view reports to its owners only through
// hooks (callables installed in its fields), never through signals.

#include <gtksourceview/gtksource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/caret_view.h"
#include "editor/drafts.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "text/editorconfig.h"
#include "text/encodings.h"
#include "editor/git.h"
#include "editor/indent.h"

G_DECLARE_FINAL_TYPE(TessarinEditorView, tessarin_editor_view, TESSARIN, EDITOR_VIEW, GtkBox)

namespace tessarin::config {
struct Settings;
}

namespace tessarin::editor {

struct VimCommand;
// Per-document state of other subsystems; each is defined where its
// subsystem lives and only held here.
struct SpellCheckState;
struct SignatureHint;
struct VimState;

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

struct FileWatch {
    std::filesystem::path path;
    base::Ref<GFileMonitor> monitor;
};

// The look a view had before it entered the focus layout.
struct SavedLook {
    GtkWrapMode wrap_mode = GTK_WRAP_NONE;
    bool highlight_current_line = false;
    bool left_gutter_visible = true;
    bool minimap_visible = false;
    int32_t left_margin = 0;
    int32_t right_margin = 0;
    int32_t top_margin = 0;
    int32_t bottom_margin = 0;
    int32_t pixels_above_lines = 0;
    int32_t pixels_below_lines = 0;
    int32_t pixels_inside_wrap = 0;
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

struct BuildMark {
    base::Ref<GtkSourceMark> mark;
    std::string message;
};

// The text context menu's state: the text widget, the `textmenu` action
// group and the open popover menu, if any.
struct TextMenuState {
    base::WeakRef<GtkWidget> text_widget;
    base::Ref<GSimpleActionGroup> group;
    GtkWidget* popover = nullptr;
};

// One row of the text context menu.
struct TextMenuEntry {
    enum class Accel { WindowAction, Fixed, None };
    Accel accel_kind;
    const char* accel;  // the window action ("win.undo") or the fixed accelerator
    const char* name;   // the action's name in the `textmenu` group
    const char* label;
    const char* target;  // the GtkTextView action it activates
};

// The three sections of the text context menu.
const std::vector<std::vector<TextMenuEntry>>& text_menu_sections();

struct EditorViewState {
    // Document state.
    std::optional<std::filesystem::path> file_path;
    std::optional<std::string> draft_id;
    std::string language_name = "Plain Text";
    bool language_chosen = false;
    text::TextFormat text_format;
    // Chosen with Reopen with text::Encoding; reloads decode with it.
    std::optional<text::Encoding> forced_encoding;
    std::optional<text::LoadWarning> load_warning;
    std::optional<text::DiskState> disk_state;
    std::optional<MissingFile> missing_file;
    std::optional<FileWatch> monitor;
    guint monitor_timer = 0;
    guint draft_timer = 0;
    // How long after the first edit since the last draft the next one is
    // written (drafts.h).
    guint draft_delay_ms = DRAFT_DELAY_MS;
    uint64_t change_count = 0;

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
    bool focus_layout = false;
    bool page_size_handler_connected = false;
    base::Ref<GtkCssProvider> focus_css;
    std::optional<SavedLook> saved_look;
    std::string auto_close_pairs = "([{\"'`";
    bool auto_close_brackets = true;
    bool auto_close_quotes_in_prose = false;
    bool auto_close_surround = true;
    bool word_completion = false;

    // Per-feature state of other subsystems.
    std::vector<base::Ref<GtkSourceMark>> bookmarks;
    std::vector<BuildMark> build_marks;
    uint64_t build_generation = 0;
    std::optional<std::string> lsp_uri;
    std::optional<std::string> lsp_status_note;
    base::Ref<GtkSourceSearchContext> search_context;
    std::vector<base::Ref<GtkTextMark>> active_snippet;
    std::shared_ptr<bool> snippets_enabled = std::make_shared<bool>(true);
    std::shared_ptr<VimState> vim;
    std::shared_ptr<SpellCheckState> spelling;
    std::shared_ptr<GitState> git_marks;
    std::shared_ptr<SignatureHint> signature_hint;
    std::shared_ptr<TextMenuState> text_menu;
    bool pasting = false;
    bool had_extra_carets = false;
    bool typed_input = false;
    bool completion_blocked = false;

    // Hooks; installing one replaces the previous one.
    std::function<void(bool modified)> on_modified_changed;
    std::function<void(uint32_t line, uint32_t column)> on_cursor_moved;
    std::function<void()> on_text_changed;
    std::function<void(TessarinEditorView*)> on_breakpoints_changed;
    std::function<void(const std::string&)> on_status_message;
    std::function<void(TessarinEditorView*)> on_go_to_definition;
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
// the split has been laid out (used when the preview is attached).
void place_split_divider(TessarinEditorView* view, int preview_width);

// Where the draft of a document with this id lives.
std::filesystem::path draft_path(const std::string& draft_id);
// Stops the pending draft timeout and deletes the view's draft file.
void discard_draft(TessarinEditorView* view);

}  // namespace tessarin::editor
