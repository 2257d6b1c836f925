#include "app/features.h"

#include "ui/apply_settings.h"
#include "ui/bookmark_commands.h"
#include "ui/build_commands_dialog.h"
#include "ui/build_panel.h"
#include "ui/caret_commands.h"
#include "ui/code_actions.h"
#include "ui/command_palette.h"
#include "ui/completion_commands.h"
#include "ui/debugger.h"
#include "ui/document_search.h"
#include "ui/edit_commands.h"
#include "ui/entity_picker.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/auto_close.h"
#include "editor/bookmarks.h"
#include "editor/drafts.h"
#include "editor/vim.h"
#include "editor/word_index.h"
#include "ui/features.h"
#include "ui/file_dialogs.h"
#include "ui/find_differences.h"
#include "ui/find_in_files.h"
#include "ui/focus_mode.h"
#include "ui/git_blame.h"
#include "ui/git_commands.h"
#include "ui/git_status.h"
#include "ui/go_to_file.h"
#include "ui/go_to_line.h"
#include "ui/go_to_symbol.h"
#include "ui/language_picker.h"
#include "ui/language_servers.h"
#include "ui/line_actions.h"
#include "ui/macro_commands.h"
#include "ui/main_window.h"
#include "ui/markup_commands.h"
#include "ui/open_location.h"
#include "ui/opening.h"
#include "ui/preview_pane.h"
#include "ui/printing.h"
#include "ui/problems.h"
#include "ui/projects.h"
#include "ui/references.h"
#include "ui/rename_format.h"
#include "ui/rich_text_copy.h"
#include "ui/saving.h"
#include "ui/script_runs.h"
#include "ui/scripts_menu.h"
#include "ui/shortcuts_window.h"
#include "ui/signature_help.h"
#include "ui/snippet_commands.h"
#include "ui/spelling_commands.h"
#include "ui/status_follow.h"
#include "ui/terminal_commands.h"
#include "ui/text_actions.h"
#include "ui/update_check_flow.h"
#include "ui/vim_mode.h"
#include "ui/watch.h"
#include "ui/window_shell.h"
#include "ui/workspace_symbols.h"

namespace tessarin::app {

namespace {

// A module whose commands are rows of the window's action tables: attaching
// it binds its handlers to them.
ui::Feature binding(const char* name, void (*bind)(TessarinMainWindow*)) {
    return ui::Feature{name, [bind](ui::WindowShell& shell) { bind(shell.main_window()); }, nullptr, nullptr};
}

// A behaviour of the editor alone, with nothing in the window: it sets itself
// up on each view the window gets, from the window's settings.
ui::Feature per_view(const char* name, void (*attach)(TessarinEditorView*, const config::Settings&)) {
    return ui::Feature{
        name, nullptr,
        [attach](ui::WindowShell& shell, TessarinEditorView* view) { attach(view, shell.settings()); },
        nullptr};
}

}  // namespace

void register_features(GApplication* app) {
    const ui::Feature features[] = {
        // First: each view gets these before any other feature's attach,
        // which may rely on them (key handlers, completion providers).
        per_view("drafts",
                 [](TessarinEditorView* view, const config::Settings&) { editor::attach_drafts(view); }),
        per_view("auto-close", editor::set_auto_close_options),
        per_view("bookmark-gutter", [](TessarinEditorView* view,
                                       const config::Settings&) { editor::connect_bookmark_gutter(view); }),
        per_view("word-index",
                 [](TessarinEditorView* view, const config::Settings& settings) {
                     editor::attach_word_index(view, settings.word_completion);
                 }),
        per_view("vim",
                 [](TessarinEditorView* view, const config::Settings& settings) {
                     editor::set_vim_mode(view, settings.vim_mode);
                 }),
        ui::status_follow_feature(),
        ui::preview_feature(),
        binding("edit-commands", ui::bind_edit_commands),
        binding("caret-commands", ui::bind_caret_commands),
        binding("file-dialogs", ui::bind_file_dialog_actions),
        binding("open-location", ui::bind_open_location_actions),
        binding("saving", ui::bind_saving_actions),
        binding("recent-files", ui::bind_recent_files_actions),
        binding("language-picker", ui::bind_language_picker_actions),
        ui::Feature{"document-search",
                    [](ui::WindowShell& shell) {
                        ui::install_search_bar_hooks(shell.main_window());
                        ui::bind_document_search_actions(shell.main_window());
                    },
                    nullptr, nullptr},
        binding("go-to-line", ui::bind_go_to_line_actions),
        binding("find-in-files", ui::bind_find_in_files_actions),
        binding("go-to-file", ui::bind_go_to_file_actions),
        binding("go-to-symbol", ui::bind_go_to_symbol_actions),
        binding("workspace-symbols", ui::bind_workspace_symbol_actions),
        ui::Feature{"file-watch",
                    [](ui::WindowShell& shell) {
                        ui::bind_document_format_actions(shell.main_window());
                        // Files changed by other programs while the window was in the background.
                        base::connect<void(GObject*, GParamSpec*)>(
                            shell.main_window(), "notify::is-active", [](GObject* w, GParamSpec*) {
                                ui::recheck_files_on_activate(TESSARIN_MAIN_WINDOW(w));
                            });
                    },
                    nullptr, nullptr},
        binding("zoom", ui::bind_zoom_actions),
        binding("printing", ui::bind_printing_actions),
        binding("command-palette", ui::bind_command_palette_actions),
        ui::focus_mode_feature(),
        binding("shortcuts-window", ui::bind_shortcuts_window_actions),
        binding("text-actions", ui::bind_text_actions),
        binding("text-dialogs", ui::bind_text_dialog_actions),
        binding("line-actions", ui::bind_line_actions),
        binding("folding", ui::bind_folding_actions),
        ui::bookmarks_feature(),
        ui::snippets_feature(),
        binding("markup", ui::bind_markup_actions),
        ui::rich_text_copy_feature(),
        ui::entity_picker_feature(),
        ui::vim_mode_feature(),
        binding("projects", ui::bind_project_actions),
        ui::git_status_feature(),
        ui::git_commands_feature(),
        ui::git_blame_feature(),
        ui::find_differences_feature(),
        ui::build_feature(),
        // After the build: it hears the build panel's end.
        ui::debugger_feature(),
        ui::terminal_feature(),
        ui::build_commands_feature(),
        ui::references_feature(),
        ui::code_actions_feature(),
        ui::rename_format_feature(),
        ui::language_servers_feature(),
        ui::problems_feature(),
        ui::language_server_popups_feature(),
        // After the snippets: its provider follows theirs in each view.
        ui::completion_feature(),
        ui::scripts_menu_feature(),
        ui::script_runs_feature(),
        ui::update_check_feature(),
        ui::spelling_feature(),
        // Last: it records the commands the features before it installed.
        ui::macros_feature(),
    };
    for (const ui::Feature& feature : features) ui::register_feature(app, feature);
}

}  // namespace tessarin::app
