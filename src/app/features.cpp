/*
 * Puts the program together from its features: one ordered table names each of them, and a loop
 * hands the entries to the application one by one. An entry pairs a name with callables, one that
 * takes a window's shell and one that takes a shell and a view; a null stands where a feature has
 * nothing to do at that level. Behaviours that live in the editor alone go through a small
 * adapter, which turns plain functions on a view and its settings into such an entry. Registration
 * happens while the application object is being made, and the features are started later, at
 * start-up, with the loaded settings. A separate function answers for the child program that
 * shares this executable.
 */
#include "app/features.h"

#include "ui/window/apply_settings.h"
#include "ui/editing/bookmark_commands.h"
#include "ui/build/build_commands_dialog.h"
#include "ui/build/build_panel.h"
#include "ui/build/run_command.h"
#include "ui/editing/caret_commands.h"
#include "ui/lsp/code_actions.h"
#include "ui/window/command_palette.h"
#include "ui/lsp/completion_commands.h"
#include "ui/debug/debugger.h"
#include "ui/search/document_search.h"
#include "ui/editing/edit_commands.h"
#include "ui/markup/entity_picker.h"
#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/vim/vim_settings.h"
#include "config/editing/editing_settings.h"
#include "editor/editing/auto_close.h"
#include "editor/editing/paste_invisibles.h"
#include "editor/documents/drafts.h"
#include "editor/lsp/diagnostics.h"
#include "editor/spelling/spelling.h"
#include "editor/vim/vim.h"
#include "editor/editing/word_index.h"
#include "text/spelling/spell_judge.h"
#include "ui/window/features.h"
#include "ui/window/window_shell.h"
#include "ui/documents/file_dialogs.h"
#include "ui/git/find_differences.h"
#include "ui/search/find_in_files.h"
#include "ui/focus/focus_mode.h"
#include "ui/git/git_blame.h"
#include "ui/git/git_commands.h"
#include "ui/git/git_status.h"
#include "ui/search/go_to_file.h"
#include "ui/search/go_to_line.h"
#include "ui/search/go_to_symbol.h"
#include "ui/search/jump.h"
#include "ui/documents/language_picker.h"
#include "ui/lsp/language_servers.h"
#include "ui/editing/line_actions.h"
#include "ui/macros/macro_commands.h"
#include "ui/markup/markup_commands.h"
#include "ui/remote/open_location.h"
#include "ui/documents/closing.h"
#include "ui/documents/opening.h"
#include "ui/passed_over/passed_over_notices.h"
#include "ui/markup/preview.h"
#include "ui/markup/preview_pane.h"
#include "ui/documents/printing.h"
#include "ui/lsp/problems.h"
#include "ui/projects/projects.h"
#include "ui/projects/recent_projects_menu.h"
#include "ui/lsp/references.h"
#include "ui/remote/remote_openers.h"
#include "ui/remote/remote_status.h"
#include "ui/lsp/rename_format.h"
#include "ui/markup/rich_text_copy.h"
#include "ui/documents/saving.h"
#include "ui/documents/session_restore.h"
#include "ui/scripts/script_runs.h"
#include "ui/scripts/scripts_menu.h"
#include "ui/preferences/shortcuts_window.h"
#include "ui/lsp/signature_help.h"
#include "ui/snippets/snippet_commands.h"
#include "ui/spelling/spelling_commands.h"
#include "ui/window/status_follow.h"
#include "ui/window/terminal_commands.h"
#include "ui/editing/text_actions.h"
#include "ui/updates/update_check_flow.h"
#include "ui/vim/vim_mode.h"
#include "ui/documents/watch.h"
#include "ui/lsp/workspace_symbols.h"

namespace tessarin::app {

namespace {

using PerView = void (*)(TessarinEditorView*, const config::Settings&);

// The window's listeners of the behaviours that follow its settings.
const base::ObjectSlot<std::vector<base::Connection>> FOLLOWING{"tessarin-per-view-following"};

// A behaviour of the editor alone, with nothing in the window: it sets itself
// up on each view the window gets, from the window's settings, and with a
// `follow`, follows each record the window pushes into its views.
ui::Feature per_view(const char* name, PerView attach, PerView follow = nullptr) {
    // Captures the function pointer by value, because the closure is called long after per_view
    // has returned. It is made even when follow is null, but is then left out of the feature
    // below, so a null is never connected.
    auto attach_window = [follow](ui::WindowShell& shell) {
        // The behaviours that follow settings share one list per main window, so each appends its
        // connection and must not replace the list: both "auto-close" and "word-index" add theirs
        // here. The signal hands over a view and a settings record, which is why follow has the
        // same shape as attach.
        FOLLOWING.get(shell.main_window()).push_back(shell.view_settings_applied.connect(follow));
    };
    // With a follow, as for "auto-close", the feature has both a window part and a view part;
    // without one, as for "drafts", the window part is empty and the view part does all the work.
    // The explicit std::function gives both sides of the choice one type, since a capturing lambda
    // and nullptr have none in common. The settings are asked of the shell when a view is
    // attached, not when the feature is registered, so a new view starts from the window's
    // settings of that moment.
    return ui::Feature{
        name, follow ? std::function<void(ui::WindowShell&)>(attach_window) : nullptr,
        [attach](ui::WindowShell& shell, TessarinEditorView* view) { attach(view, shell.settings()); },
        nullptr};
}

}  // namespace

// Called from tessarin_app_init, right after the services are attached to the application and
// before its actions are added. No settings are loaded yet, so an entry must not need them here;
// they reach the features through ui::start_features at start-up.
void register_features(GApplication* app) {
    // Position in this table is the order of registration, so a new feature goes after whatever it
    // relies on and before whatever relies on it. The notes between the entries mark the places
    // where moving one would break another. The lambdas given to per_view must capture nothing, as
    // they are turned into plain function pointers.
    const ui::Feature features[] = {
        // First: the text tags of the diagnostics and the misspellings, in
        // this order, before any other tag of the view's buffer: a tag made
        // later takes a higher priority.
        per_view("diagnostic-tags", [](TessarinEditorView* view,
                                       const config::Settings&) { editor::add_diagnostic_tags(view); }),
        per_view("misspelled-tag",
                 [](TessarinEditorView* view, const config::Settings&) { editor::add_misspelled_tag(view); }),
        // Then: each view gets these before any other feature's attach,
        // which may rely on them (key handlers, completion providers).
        per_view("drafts",
                 [](TessarinEditorView* view, const config::Settings&) { editor::attach_drafts(view); }),
        per_view("auto-close", editor::attach_auto_close, editor::set_auto_close_options),
        per_view("paste-invisibles", [](TessarinEditorView* view,
                                        const config::Settings&) { editor::attach_paste_invisibles(view); }),
        per_view(
            "word-index",
            [](TessarinEditorView* view, const config::Settings& settings) {
                // Sets the starting value for a new view. The follow function below reads the same
                // key; if the two differed, a view opened after a change would behave unlike one
                // that was already open.
                editor::attach_word_index(view, settings[config::WORD_COMPLETION]);
            },
            [](TessarinEditorView* view, const config::Settings& settings) {
                // Runs for a view that already has its word index, so it only passes on the new
                // value and does not attach a second time.
                editor::set_word_completion(view, settings[config::WORD_COMPLETION]);
            }),
        per_view("vim",
                 [](TessarinEditorView* view, const config::Settings& settings) {
                     // This entry has no follow function, so it sets the mode once, when the view
                     // is attached; a later change of the setting does not reach open views
                     // through it.
                     editor::set_vim_mode(view, settings[config::VIM_MODE]);
                 }),
        ui::status_follow_feature(),
        ui::preview_feature(),
        ui::Feature{"preview-width", ui::attach_preview_width_keeping, nullptr, nullptr},
        ui::Feature{"edit-commands", ui::attach_edit_commands, nullptr, nullptr},
        ui::Feature{"caret-commands", ui::attach_caret_commands, nullptr, nullptr},
        ui::Feature{"file-dialogs", ui::attach_file_dialog_actions, nullptr, nullptr},
        ui::Feature{"open-location", ui::attach_open_location_actions, nullptr, nullptr},
        ui::remote_status_feature(),
        ui::remote_openers_feature(),
        ui::Feature{"saving", ui::attach_saving_actions, nullptr, nullptr},
        ui::Feature{"recent-files", ui::attach_recent_files_actions, nullptr, nullptr},
        ui::Feature{"opening", ui::attach_opening, nullptr, nullptr},
        ui::Feature{"closing", ui::attach_closing, nullptr, nullptr},
        ui::Feature{"session-documents", ui::attach_session_documents, nullptr, nullptr},
        ui::Feature{"language-picker", ui::attach_language_picker_actions, nullptr, nullptr},
        ui::Feature{"document-search", ui::attach_document_search_actions, nullptr, nullptr},
        ui::Feature{"go-to-line", ui::attach_go_to_line_actions, nullptr, nullptr},
        ui::Feature{"find-in-files", ui::attach_find_in_files_actions, nullptr, nullptr},
        ui::Feature{"go-to-file", ui::attach_go_to_file_actions, nullptr, nullptr},
        ui::location_opener_feature(),
        ui::Feature{"go-to-symbol", ui::attach_go_to_symbol_actions, nullptr, nullptr},
        ui::Feature{"workspace-symbols", ui::attach_workspace_symbol_actions, nullptr, nullptr},
        ui::Feature{"file-watch", ui::attach_document_format_actions, nullptr, nullptr},
        ui::Feature{"zoom", ui::attach_zoom_actions, nullptr, nullptr},
        ui::Feature{"printing", ui::attach_printing_actions, nullptr, nullptr},
        ui::Feature{"command-palette", ui::attach_command_palette_actions, nullptr, nullptr},
        ui::focus_mode_feature(),
        ui::Feature{"shortcuts-window", ui::attach_shortcuts_window_actions, nullptr, nullptr},
        ui::Feature{"text-actions", ui::attach_text_actions, nullptr, nullptr},
        ui::Feature{"text-dialogs", ui::attach_text_dialog_actions, nullptr, nullptr},
        ui::Feature{"line-actions", ui::attach_line_actions, nullptr, nullptr},
        ui::Feature{"folding", ui::attach_folding_actions, nullptr, nullptr},
        ui::bookmarks_feature(),
        ui::snippets_feature(),
        ui::Feature{"markup", ui::attach_markup_actions, nullptr, nullptr},
        ui::rich_text_copy_feature(),
        ui::entity_picker_feature(),
        ui::vim_mode_feature(),
        ui::recent_projects_menu_feature(),
        ui::Feature{"projects", ui::attach_project_actions, nullptr, nullptr},
        ui::git_status_feature(),
        ui::git_commands_feature(),
        ui::git_blame_feature(),
        ui::find_differences_feature(),
        ui::build_feature(),
        // After the build: it hears the build panel's end.
        ui::debugger_feature(),
        ui::terminal_feature(),
        ui::run_command_feature(),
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
        ui::passed_over_feature(),
        ui::update_check_feature(),
        ui::spelling_feature(),
        // Last: it records the commands the features before it installed.
        ui::macros_feature(),
    };
    // Goes from top to bottom with one call for each entry; nothing here sorts or skips, so the
    // table alone decides the order.
    for (const ui::Feature& feature : features) ui::register_feature(app, feature);
}

// An empty result and a result of 0 mean different things, so a caller has to test whether there
// is a value, not whether the number is zero.
std::optional<int> run_child_program_if_asked(int argc, char** argv) {
    // The spelling judge is the one child program tried here, and its answer is passed on
    // unchanged. A second one would have to be tried only when this result is empty.
    return text::run_spell_judge_if_asked(argc, argv);
}

}  // namespace tessarin::app
