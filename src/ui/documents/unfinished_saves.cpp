/*
 * Walks the user through interrupted saves one question at a time. The list is gathered once and
 * shared by the callbacks, which carry an index into it and a weak reference to the window. Each
 * answer is settled, on a worker thread when old content is put back, before its completion
 * callback asks about the next index. The chain ends when the list runs out or the window is gone.
 */
#include "ui/documents/unfinished_saves.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/text.h"

namespace tessarin::ui {

namespace {

// Positions in the button list of unfinished_save_alert; the two must be changed together, or an
// answer carries out another button's action.
constexpr int LATER = 0;
constexpr int KEEP_FILE = 1;
constexpr int PUT_BACK = 2;

// A window without an application counts as not the only one. GTK owns the returned list, so it is
// not freed here.
bool is_only_window(MainWindow* window) {
    GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window));
    if (!app) return false;
    GList* windows = gtk_application_get_windows(app);
    return windows && !windows->next && windows->data == window;
}

// File names may hold bytes that are not UTF-8, so this text is for display only; file operations
// use the save's own paths.
std::string shown(const std::filesystem::path& path) {
    return base::make_valid_utf8(path.native());
}

// Asks about the saves from `next` on, each once the answer to the one
// before is settled.
void ask_from(const base::WeakRef<MainWindow>& weak, std::shared_ptr<std::vector<text::UnfinishedSave>> saves,
              size_t next) {
    auto window = weak.lock();
    // With two saves, indexes 0 and 1 are asked about, and the call with 2 ends here.
    if (!window || next >= saves->size()) return;
    const text::UnfinishedSave save = (*saves)[next];
    show_alert(GTK_WINDOW(window.get()), unfinished_save_alert(save), [weak, saves, next, save](int answer) {
        auto w = weak.lock();
        if (!w) return;
        on_unfinished_save_answer(w.get(), save, answer,
                                  [weak, saves, next] { ask_from(weak, saves, next + 1); });
    });
}

}  // namespace

Alert unfinished_save_alert(const text::UnfinishedSave& save) {
    Alert alert;
    alert.message = "A Save Did Not Finish";
    alert.detail = fmt::format(
        "Tessarin stopped while it was saving {}, so the file may be incomplete. What it held before is kept "
        "in {}.",
        shown(save.target), shown(save.backup));
    alert.buttons = {"Decide Later", "Keep the File As It Is", "Put the Old Content Back"};
    alert.cancel_button = LATER;
    alert.default_button = PUT_BACK;
    return alert;
}

void on_unfinished_save_answer(MainWindow* window, const text::UnfinishedSave& save, int answer,
                               std::function<void()> done) {
    if (answer == KEEP_FILE) text::discard_unfinished_save(save);
    // Deciding later touches neither file, yet still moves on to the next question.
    if (answer != PUT_BACK) {
        if (done) done();
        return;
    }
    base::WeakRef<MainWindow> weak(window);
    base::run_in_thread<base::Status>(
        [save] { return text::restore_unfinished_save(save); },
        [weak, save, done = std::move(done)](base::Result<base::Status> ran) {
            auto w = weak.lock();
            // Folds a failure of the worker itself and a failed restore into one status, so both
            // reach the same dialog.
            const base::Status restored = ran ? *ran : base::Status(tl::unexpected(ran.error()));
            if (w && restored) {
                show_status_message(w.get(),
                                    fmt::format("Put back the old content of {}", shown(save.target)));
            } else if (w) {
                show_message_dialog(
                    GTK_WINDOW(w.get()), "Could Not Put the Old Content Back",
                    fmt::format("The old content could not be put back into {}: {}. It is still "
                                "kept in {}.",
                                shown(save.target), restored.error().message, shown(save.backup)));
            }
            if (done) done();
        });
}

void offer_unfinished_saves(MainWindow* window) {
    if (!window || !is_only_window(window)) return;
    auto saves = std::make_shared<std::vector<text::UnfinishedSave>>();
    if (const auto dir = text::backup_dir()) *saves = text::find_unfinished_saves(*dir);
    if (saves->empty()) return;
    ask_from(base::WeakRef<MainWindow>(window), saves, 0);
}

}  // namespace tessarin::ui
