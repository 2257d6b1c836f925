/*
 * Carries out the Git menu's commands on the current view and sets up the change marks they depend
 * on. The commands share the view's GitViewState, which holds the committed text and the hunks.
 * Comparing makes a diff on a worker, moving picks a hunk by the cursor's line, and reverting
 * edits the buffer and then recomputes the hunks. When there is nothing to act on,
 * why_no_committed_text supplies the status message if it knows a reason, and each command has its
 * own fallback.
 */
#include "ui/git/git_commands.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/git/git.h"
#include "git/committed_text.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "base/main_loop.h"
#include "text/git/line_diff.h"
#include "ui/git/git_status.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/tabs.h"
#include "ui/documents/opening.h"
#include "ui/git/git_status.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"
#include "config/git/git_settings.h"
#include "ui/preferences/preference_rows.h"

namespace tessarin::ui {

namespace {

constexpr const char* NO_CHANGES = "No changes since the last commit";
constexpr const char* NOT_ON_CHANGE = "The cursor is not on a change since the last commit";

std::string document_name(TessarinEditorView* view) {
    const auto path = editor::view_file_path(base::WeakRef<TessarinEditorView>(view));
    // An untitled document gets a neutral name. A file name can hold arbitrary bytes, so it is
    // made valid UTF-8 before it reaches GTK labels and messages.
    if (!path || path->filename().empty()) return "document";
    return base::make_valid_utf8(path->filename().native());
}

// What keeps the view from having a committed text, when git told more
// than that there is none: the file lies outside every repository, or git
// refused the repository. None otherwise.
std::optional<std::string> why_no_committed_text(TessarinEditorView* view) {
    const editor::GitViewState& state = editor::git_state(view);
    // `base_missing` is read only while there is no committed text; a present `base` means there
    // is nothing to explain.
    if (state.base) return std::nullopt;
    switch (state.base_missing) {
        case git::NoCommittedText::OutsideRepository:
            return fmt::format("\u201c{}\u201d is not in a Git repository", document_name(view));
        case git::NoCommittedText::Refused:
            return fmt::format("Git refuses to read \u201c{}\u201d: {}", document_name(view),
                               state.git_refusal);
        case git::NoCommittedText::NotCommitted: break;
    }
    return std::nullopt;
}

int cursor_line(GtkTextBuffer* buffer) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    return std::max(0, gtk_text_iter_get_line(&iter));
}

// The cursor at the start of `line`, or at the end of the buffer when the
// line does not exist.
void place_cursor_at(GtkTextBuffer* buffer, std::uint32_t line) {
    GtkTextIter iter;
    // The range test comes first because the cast to int would turn a larger line number into a
    // wrong one; `||` then skips the GTK call and the end of the buffer is used.
    if (line > std::uint32_t(G_MAXINT) || !gtk_text_buffer_get_iter_at_line(buffer, &iter, int(line)))
        gtk_text_buffer_get_end_iter(buffer, &iter);
    gtk_text_buffer_place_cursor(buffer, &iter);
}

// Tells whether a byte continues a UTF-8 character, that is, has the form 10xxxxxx. In "é" (C3
// A9), C3 gives 0xC0 and is a start, while A9 gives 0x80 and is a continuation.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Replaces only the characters that differ between the buffer's text and
// `wanted`, so the undo step and the marks of untouched lines stay small.
void replace_difference(GtkTextBuffer* buffer, const std::string& old_text, const std::string& wanted) {
    // `p` counts the equal bytes at the front and `s` those at the back; what lies between is
    // replaced. From "a\nX\nc" to "a\nYY\nc", p is 2 and s is 2, so "X" is deleted and "YY"
    // inserted.
    std::size_t p = 0;
    const std::size_t shorter = std::min(old_text.size(), wanted.size());
    while (p < shorter && old_text[p] == wanted[p]) ++p;
    // Steps back to a character's first byte. "é" (C3 A9) and "è" (C3 A8) share C3, so p stops at
    // 1, inside the character, and returns to 0.
    while (p > 0 && ((p < old_text.size() && is_continuation(old_text[p])) ||
                     (p < wanted.size() && is_continuation(wanted[p]))))
        --p;
    // The suffix may not reach into the prefix, hence the limit `shorter - p`. From "aa" to "aaa",
    // p is 2 and s stays 0, which inserts one "a" at the end. The suffix then shrinks until it
    // begins on a whole character.
    std::size_t s = 0;
    while (s < shorter - p && old_text[old_text.size() - 1 - s] == wanted[wanted.size() - 1 - s]) ++s;
    while (s > 0 && is_continuation(old_text[old_text.size() - s])) --s;

    // GtkTextBuffer offsets count characters, not bytes, so the byte positions are converted; "é"
    // is two bytes but one offset.
    const glong start = g_utf8_strlen(old_text.data(), gssize(p));
    const glong removed = g_utf8_strlen(old_text.data() + p, gssize(old_text.size() - s - p));
    const std::string_view inserted(wanted.data() + p, wanted.size() - s - p);
    // Groups the deletion and the insertion, so that one undo takes back both.
    gtk_text_buffer_begin_user_action(buffer);
    GtkTextIter from;
    GtkTextIter to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, int(start));
    gtk_text_buffer_get_iter_at_offset(buffer, &to, int(start + removed));
    if (removed > 0) gtk_text_buffer_delete(buffer, &from, &to);
    if (!inserted.empty()) {
        // The deletion removed text only from `start` onwards, so the same offset is where the new
        // text belongs.
        gtk_text_buffer_get_iter_at_offset(buffer, &from, int(start));
        gtk_text_buffer_insert(buffer, &from, inserted.data(), int(inserted.size()));
    }
    gtk_text_buffer_end_user_action(buffer);
}

}  // namespace

void open_diff_tab(MainWindow* window, std::string_view title, std::string_view text) {
    TabView* tabs = window ? tab_view_of(window) : nullptr;
    if (!tabs) return;
    TessarinEditorView* view = new_untitled_view(tabs);
    if (!view) return;
    editor::set_text(view, text);
    editor::set_language(view, "diff");
    if (GtkTextBuffer* buffer = editor::text_buffer(view)) {
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_place_cursor(buffer, &start);
        // Comes after the text is set, because changing a GtkTextBuffer's content marks it as
        // modified.
        gtk_text_buffer_set_modified(buffer, FALSE);
    }
    // A result to read: nothing typed into it can make closing ask.
    if (GtkSourceView* text_view = editor::text_widget(view))
        gtk_text_view_set_editable(GTK_TEXT_VIEW(text_view), FALSE);
    if (GtkLabel* label = tab_label_of(tabs, GTK_WIDGET(view))) {
        gtk_label_set_text(label, std::string(title).c_str());
        fit_tab_label(label);
    }
}

void compare_with_last_commit(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    if (!view) return;
    const std::string name = document_name(view);
    // Holding the shared pointer keeps this committed text alive for the worker, even if the view
    // gets another one meanwhile.
    const std::shared_ptr<const std::string> base = editor::git_state(view).base;
    if (!base) {
        show_status_message(window, why_no_committed_text(view).value_or(fmt::format(
                                        "\u201c{}\u201d is not in the last commit of a Git checkout", name)));
        return;
    }
    // The diff's time grows with the lines times the edits: a worker makes
    // it, and the tab opens when it is done.
    base::run_in_thread<std::string>(
        [base, text = editor::document_text(view), name] {
            // The document's text was read in the capture list, on the calling thread, so the
            // worker handles plain strings and no GTK object.
            return text::line_diff(*base, text, fmt::format("{} (last commit)", name), name);
        },
        [weak = base::WeakRef<MainWindow>(window), title = fmt::format("{} \u2194 last commit", name)](base::Result<std::string> diff) {
            auto w = weak.lock();
            // A window that has gone or a diff that failed ends here without a message; an empty
            // diff is a valid result and means that the texts do not differ.
            if (!w || !diff) return;
            if (diff->empty()) {
                show_status_message(w.get(), NO_CHANGES);
                return;
            }
            open_diff_tab(w.get(), title, *diff);
        });
}

void goto_git_change(MainWindow* window, bool forward) {
    TessarinEditorView* view = current_view(window);
    GtkTextBuffer* buffer = view ? editor::text_buffer(view) : nullptr;
    if (!buffer || editor::git_state(view).hunks.empty()) {
        // Covers three cases: no view, no committed text for a reason worth telling, and a text
        // without hunks. The first and last give NO_CHANGES.
        show_status_message(window, (view ? why_no_committed_text(view) : std::nullopt).value_or(NO_CHANGES));
        return;
    }
    const std::vector<editor::ChangeHunk>& hunks = editor::git_state(view).hunks;
    const std::uint32_t line = std::uint32_t(cursor_line(buffer));
    const editor::ChangeHunk* target = nullptr;
    if (forward) {
        for (const auto& hunk : hunks) {
            if (hunk.start > line) {
                target = &hunk;
                break;
            }
        }
        if (!target) target = &hunks.front();
    } else {
        // A hunk holding the cursor's line is where the user is, not where
        // they go back to.
        for (const auto& hunk : hunks) {
            const bool before =
                hunk.count == 0 ? hunk.start < line : std::uint64_t(hunk.start) + hunk.count <= line;
            // No break here: later matches overwrite earlier ones, which leaves the hunk nearest
            // above the cursor.
            if (before) target = &hunk;
        }
        if (!target) target = &hunks.back();
    }
    place_cursor_at(buffer, target->start);
    // With alignment off, the view scrolls only as far as needed to bring the cursor inside a
    // margin of a tenth of the visible area.
    if (GtkSourceView* text = editor::text_widget(view))
        gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(text), gtk_text_buffer_get_insert(buffer), 0.1, FALSE, 0.0,
                                     0.3);
}

void revert_git_change(MainWindow* window) {
    TessarinEditorView* view = current_view(window);
    GtkTextBuffer* buffer = view ? editor::text_buffer(view) : nullptr;
    if (!buffer) {
        show_status_message(window, NOT_ON_CHANGE);
        return;
    }
    editor::GitViewState& state = editor::git_state(view);
    // Lines typed since the last comparison would shift the hunks onto the
    // wrong lines: compare the text as it is now first.
    if (editor::git_marks_pending(state)) editor::compute_change_marks_now(state);
    const std::uint32_t line = std::uint32_t(cursor_line(buffer));
    const editor::ChangeHunk* target = nullptr;
    for (const auto& hunk : state.hunks) {
        const bool holds = hunk.count == 0
                               ? hunk.start == line
                               : hunk.start <= line && line < std::uint64_t(hunk.start) + hunk.count;
        if (holds) {
            target = &hunk;
            break;
        }
    }
    if (!target) {
        show_status_message(window, why_no_committed_text(view).value_or(NOT_ON_CHANGE));
        return;
    }
    // Copied because `target` points into `state.hunks`, which may change once the buffer is
    // edited, and the start line is still needed afterwards.
    const editor::ChangeHunk hunk = *target;
    const std::string old_text = editor::document_text(view);
    // revert_hunk gives the whole document as it should become; replace_difference reduces that to
    // the span that really changes.
    replace_difference(buffer, old_text, text::revert_hunk(old_text, hunk));
    GtkTextIter iter;
    // The text above the hunk is untouched, so its start line is still the right place. If that
    // line no longer exists, the cursor stays where the edit left it.
    if (gtk_text_buffer_get_iter_at_line(buffer, &iter, int(hunk.start)))
        gtk_text_buffer_place_cursor(buffer, &iter);
    // Compares again at once, so that a following move or revert finds hunks that match the new
    // text.
    editor::compute_change_marks_now(state);
}

namespace {

void attach(WindowShell& shell) {
    // Editor ▸ Text in Preferences.
    add_preference_row(shell.main_window(),
                       key_toggle_row("Editor", "Text", "spell_check", config::GIT_CHANGES,
                                      "Mark lines changed since the last Git commit"));
    shell.add_action(plain_action("git-compare"),
                     [](WindowShell& s, GVariant*) { compare_with_last_commit(s.main_window()); });
    shell.add_action(plain_action("git-next-change"),
                     [](WindowShell& s, GVariant*) { goto_git_change(s.main_window(), true); });
    shell.add_action(plain_action("git-previous-change"),
                     [](WindowShell& s, GVariant*) { goto_git_change(s.main_window(), false); });
    shell.add_action(plain_action("git-revert"),
                     [](WindowShell& s, GVariant*) { revert_git_change(s.main_window()); });

    auto compare = base::adopt_ref(g_menu_new());
    g_menu_append(compare.get(), "Compare with Last Commit", "win.git-compare");
    // Installed by the blame feature (ui/git/git_blame.h).
    g_menu_append(compare.get(), "Show Blame", "win.git-blame");
    add_menu_section(shell.main_window(), "Git.git", G_MENU_MODEL(compare.get()));
    auto moves = base::adopt_ref(g_menu_new());
    g_menu_append(moves.get(), "Next Change", "win.git-next-change");
    g_menu_append(moves.get(), "Previous Change", "win.git-previous-change");
    g_menu_append(moves.get(), "Revert Change", "win.git-revert");
    add_menu_section(shell.main_window(), "Git.git", G_MENU_MODEL(moves.get()));
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    editor::install_git_marks(view);
    editor::GitViewState& state = editor::git_state(view);
    // Every window of the application hears of recomputed marks.
    state.marks_recomputed = [weak_view = base::WeakRef<TessarinEditorView>(view)] {
        // Held weakly because the callback lives in the view's own state, where a strong reference
        // would keep the view alive. The services are looked up at each call, so a view that has
        // none emits nothing.
        auto v = weak_view.lock();
        if (Services* services = v ? services_of(GTK_WIDGET(v.get())) : nullptr)
            git_marks_recomputed(*services).emit();
    };
    state.enabled = shell.settings()[config::GIT_CHANGES];
    // Only a view that starts with the marks turned off is refreshed here; an enabled one is
    // refreshed when its document is loaded or saved, see attach_document.
    if (!state.enabled) editor::refresh_git_marks(view);
}

void attach_document(WindowShell&, editor::Document& document) {
    auto view = document.view();
    if (!view) return;
    base::WeakRef<TessarinEditorView> weak(view.get());
    auto refresh = [weak] {
        if (auto v = weak.lock()) editor::refresh_git_marks(v.get());
    };
    // Stored in the view's own Git state, so the document's signals are heard for as long as that
    // state keeps them.
    auto& connections = editor::git_state(view.get()).connections;
    connections.push_back(document.loaded.connect(refresh));
    connections.push_back(document.saved.connect(refresh));
}

}  // namespace

Feature git_commands_feature() {
    return Feature{"change-marks", attach, attach_view, attach_document};
}

}  // namespace tessarin::ui
