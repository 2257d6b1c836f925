/*
 * Compares the current document with a file the user picks and shows the result in a diff tab, or
 * in a message when there is nothing to show. The action opens the chooser, its callback starts
 * the comparison on a worker, and the worker's outcome comes back to the window. The window or
 * view may be gone after either wait, so only weak references cross them, and each is locked again
 * before use.
 */
#include "ui/git/find_differences.h"

#include <fmt/format.h>
#include <glib.h>

#include "base/file_io.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "text/git/line_diff.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/file_dialogs.h"
#include "ui/git/git_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

constexpr const char* TITLE = "Find Differences";

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

// The last component of the path, made valid UTF-8 because file names may hold other bytes:
// "/tmp/a.txt" gives "a.txt". The fallback serves a document without a path and a path ending in a
// slash, whose filename is empty.
std::string file_label(const std::optional<fs::path>& path, const char* fallback) {
    if (!path || path->filename().empty()) return fallback;
    return base::make_valid_utf8(path->filename().native());
}

}  // namespace

void choose_file_to_compare(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view) {
        show_message_dialog(GTK_WINDOW(window), TITLE, "Open a document to compare first.");
        return;
    }
    FileDialogOptions options;
    options.title = "Choose a file to compare against";
    options.folder = dialog_start_folder(window);
    show_open_file_dialog(
        GTK_WINDOW(window), options,
        [weak_window = base::WeakRef<MainWindow>(window),
         weak_view = base::WeakRef<TessarinEditorView>(view)](std::optional<fs::path> chosen) {
            if (auto w = weak_window.lock()) show_differences(w.get(), weak_view, chosen);
        });
}

void show_differences(MainWindow* window, const base::WeakRef<TessarinEditorView>& weak_view,
                      const std::optional<fs::path>& chosen) {
    if (!chosen) {
        // The dialog wrapper tells no reason apart from the dismissal itself.
        log().debug("Compare dialog dismissed: {}", "dismissed");
        return;
    }
    // The view may have been closed while the chooser was open; the comparison is then dropped
    // without a message.
    auto view = weak_view.lock();
    if (!view) return;
    // The open document is the old side of the diff and the chosen file the new one.
    const std::string old_label = file_label(editor::document(view.get()).file_path, "current document");
    const std::string new_label = file_label(chosen, "selected file");
    // The file is read and compared on a worker: both grow with the file,
    // the comparison with the lines times the edits.
    struct Outcome {
        // None means the file could not be used and `failure` says why; an empty string means the
        // texts do not differ.
        std::optional<std::string> diff;
        std::string failure;
    };
    // The document's text is taken here, as the closure is built, so the worker never touches the
    // view and later edits are not part of the diff.
    base::run_in_thread<Outcome>(
        [path = *chosen, old_text = editor::document_text(view.get()), old_label, new_label] {
            // Regular files only: a FIFO or a device would hold the worker.
            base::Result<std::string> bytes = base::read_file(path);
            if (!bytes) return Outcome{std::nullopt, bytes.error().message};
            // Given an explicit length, this check also rejects zero bytes, while an empty file
            // passes and is compared as empty text.
            if (!g_utf8_validate(bytes->data(), gssize(bytes->size()), nullptr))
                return Outcome{std::nullopt, "The file is not valid UTF-8 text"};
            return Outcome{text::line_diff(old_text, *bytes, old_label, new_label), {}};
        },
        [weak = base::WeakRef<MainWindow>(window), title = fmt::format("{} \u2194 {}", old_label, new_label)](base::Result<Outcome> outcome) {
            auto w = weak.lock();
            if (!w || !outcome) return;
            if (!outcome->diff) {
                show_message_dialog(GTK_WINDOW(w.get()), TITLE,
                                    fmt::format("Could not read file: {}", outcome->failure));
                return;
            }
            if (outcome->diff->empty()) {
                show_message_dialog(GTK_WINDOW(w.get()), TITLE, "The documents are identical.");
                return;
            }
            open_diff_tab(w.get(), title, *outcome->diff);
        });
}

Feature find_differences_feature() {
    return Feature{
        "find-differences",
        [](WindowShell& shell) {
            shell.add_action(plain_action("find-differences"),
                             [](WindowShell& s, GVariant*) { choose_file_to_compare(s.main_window()); });
            auto section = base::adopt_ref(g_menu_new());
            // The item finds its action by name, so "win." must be followed by the name registered
            // above.
            g_menu_append(section.get(), "Find Differences...", "win.find-differences");
            add_menu_items(shell.main_window(), "Search.find-differences", G_MENU_MODEL(section.get()));
        },
        nullptr, nullptr};
}

}  // namespace tessarin::ui
