// The keyboard belongs to what has it: keys typed in a bar's entry, a
// dialog, a terminal or a read-only text act there, and never on the
// document behind; typed in the document, the same keys act on it. Keys go
// through the X server as a user's keys do.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <vte/vte.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/view_parts.h"
#include "editor/vim/vim_state.h"
#include "support/app.h"
#include "support/child.h"
#include "support/keys.h"
#include "support/test_shell.h"
#include "ui/build/build_panel.h"
#include "ui/debug/debug_page.h"
#include "ui/debug/debugger.h"
#include "ui/documents/language_picker.h"
#include "ui/lsp/problems.h"
#include "ui/search/document_search.h"
#include "ui/search/search.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"
#include "ui/window/terminal.h"
#include "ui/window/window_shell.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

constexpr const char* CONTENT = "alpha\nbeta\ngamma\n";
constexpr const char* CLIPBOARD = "CLIP";

// The toplevel window that has the keyboard, or null.
GtkWindow* active_window() {
    GtkWindow* active = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !active; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (gtk_window_is_active(window)) active = window;
        g_object_unref(window);
    }
    return active;
}

// The first text field under `widget` on screen, one of a spin button only
// when `spin` (it takes any text until it is activated).
GtkWidget* first_text_field(GtkWidget* widget, bool spin = false) {
    if (GTK_IS_SPIN_BUTTON(widget) && !spin) return nullptr;
    if (GTK_IS_TEXT(widget) && gtk_widget_get_mapped(widget) && gtk_widget_is_sensitive(widget))
        return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = first_text_field(child, spin)) return found;
    return nullptr;
}

std::string editable_text(GtkWidget* field) {
    return field && GTK_IS_EDITABLE(field) ? gtk_editable_get_text(GTK_EDITABLE(field)) : "";
}

std::pair<int, int> editable_selection(GtkWidget* field) {
    int start = 0, end = 0;
    if (field && GTK_IS_EDITABLE(field)) gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end);
    return {start, end};
}

std::pair<int, int> buffer_selection(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
    return {gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)};
}

void select_offsets(GtkTextBuffer* buffer, int from, int to) {
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, to);
    gtk_text_buffer_select_range(buffer, &start, &end);
}

// Whether the X server's answer to `text` giving up the primary selection
// has come in, if it gave it up. A text with a selection owns the primary
// selection, and new text or a lost selection gives it up; the answer comes
// later, and GTK takes an answer stamped in the same millisecond as the next
// claim for another program's claim and drops the selection just made. A user's
// keys are never that quick.
bool primary_given_up(GtkWidget* text) {
    GdkClipboard* primary = gtk_widget_get_primary_clipboard(text);
    return test::run_until(
        [&] { return !gdk_clipboard_is_local(primary) || gdk_clipboard_get_content(primary); });
}

// The clipboard's text as a reader last heard it. Each look starts a new
// read once the last one is answered, so a change shows within two reads.
class ClipboardReader {
public:
    explicit ClipboardReader(GdkClipboard* clipboard) : clipboard_(clipboard) {}
    std::optional<std::string> text() {
        if (!state_->pending) {
            state_->pending = true;
            gdk_clipboard_read_text_async(clipboard_, nullptr, on_read, new std::shared_ptr<State>(state_));
        }
        return state_->text;
    }
    // Waits until a read started after this call gives `wanted`.
    bool holds(const std::string& wanted) {
        const int after = state_->reads + 1 + (state_->pending ? 1 : 0);
        return test::run_until([&] {
            (void)text();
            return state_->reads >= after && state_->text == wanted;
        });
    }

private:
    struct State {
        bool pending = false;
        int reads = 0;
        std::optional<std::string> text;
    };
    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        (*state)->text = text ? std::optional<std::string>(text) : std::nullopt;
        g_free(text);
        (*state)->pending = false;
        ++(*state)->reads;
    }
    GdkClipboard* clipboard_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The processes whose command line holds `token` as one of its words.
std::vector<pid_t> processes_with(const std::string& token) {
    std::vector<pid_t> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto line = test::read_proc_file(entry.path() / "cmdline");
        if (!line) continue;
        size_t at = 0;
        while (at < line->size()) {
            size_t end = line->find('\0', at);
            if (end == std::string::npos) end = line->size();
            if (line->compare(at, end - at, token) == 0) out.push_back(pid_t(std::stoi(name)));
            at = end + 1;
        }
    }
    return out;
}

// Whether every process with `token` is stopped (state T).
bool all_stopped(const std::string& token) {
    auto pids = processes_with(token);
    if (pids.empty()) return false;
    for (pid_t pid : pids) {
        auto stat = test::read_proc_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t paren = stat ? stat->rfind(')') : std::string::npos;
        if (paren == std::string::npos || paren + 2 >= stat->size() || (*stat)[paren + 2] != 'T')
            return false;
    }
    return true;
}

std::string terminal_screen(VteTerminal* terminal) {
    char* text = vte_terminal_get_text(terminal, nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::string file_text(const fs::path& path) {
    auto bytes = base::read_file(path);
    return bytes ? *bytes : "";
}

// A visible window other than `window`, or null.
GtkWindow* toplevel_other_than(GtkWindow* window) {
    GtkWindow* other = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !other; ++i) {
        auto* item = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        if (item != window && gtk_widget_get_visible(GTK_WIDGET(item))) other = item;
        g_object_unref(item);
    }
    return other;
}

// Each place the keyboard can be, as a user puts it there.
enum class Place {
    FindEntry,
    ReplaceEntry,
    GoToLine,
    CommandPalette,
    GoToFile,
    FindInFiles,
    Preferences,
    BuildCommandsDialog,
    DebugConsoleEntry,
    DebugConsole,
    BuildOutput,
    Terminal,
    RunPage,
};

const char* place_name(Place place) {
    switch (place) {
        case Place::FindEntry: return "the Find bar's entry";
        case Place::ReplaceEntry: return "the Replace entry";
        case Place::GoToLine: return "Go to Line";
        case Place::CommandPalette: return "the command palette";
        case Place::GoToFile: return "Go to File";
        case Place::FindInFiles: return "Find in Files";
        case Place::Preferences: return "Preferences";
        case Place::BuildCommandsDialog: return "the build commands dialog";
        case Place::DebugConsoleEntry: return "the debug console's entry";
        case Place::DebugConsole: return "the debug console";
        case Place::BuildOutput: return "the Build output";
        case Place::Terminal: return "a terminal page";
        case Place::RunPage: return "the Run page";
    }
    return "";
}

class FocusedKeys : public test::WindowTest {
protected:
    void SetUp() override {
        g_setenv("SHELL", test::controlled_bash(home_.work()).c_str(), TRUE);
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
        view_ = open_file(home_.work() / "three.txt", CONTENT);
        ASSERT_TRUE(view_ && test::run_until([&] { return editor::document_text(view_) == CONTENT; }));
        // An edit to undo, and a selection to copy, cut or paste over.
        test::type_at_end(view_, "delta\n");
        select_offsets(buffer(), 11, 16);  // "gamma"
        ASSERT_TRUE(test::run_until([&] {
            gdk_clipboard_set_text(clipboard(), CLIPBOARD);
            gdk_display_sync(gdk_clipboard_get_display(clipboard()));
            test::drain_main_context();
            return gdk_clipboard_is_local(clipboard());
        }));
    }
    void TearDown() override {
        for (pid_t pid : stray_)
            if (!test::process_ended(pid)) kill(pid, SIGKILL);
        WindowTest::TearDown();
    }

    GtkTextBuffer* buffer() { return editor::text_buffer(view_); }
    GtkWidget* document_text() { return GTK_WIDGET(editor::text_widget(view_)); }
    GdkClipboard* clipboard() { return gtk_widget_get_clipboard(GTK_WIDGET(window_.get())); }
    ui::WindowShell& shell() { return ui::window_shell(window_.get()); }
    void activate(const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    }

    // The document as a key could have changed it. The selection is told
    // only whole or not: a find bar's search moves it as its text changes.
    struct DocumentState {
        std::string text;
        bool all_selected = false;
        bool open = false;
        bool asked = false;
        bool operator==(const DocumentState&) const = default;
    };
    DocumentState document_state() {
        return {editor::document_text(view_),
                buffer_selection(buffer()) == std::pair{0, gtk_text_buffer_get_char_count(buffer())},
                ui::notebook_of(tabs_, GTK_WIDGET(view_)) != nullptr, !test::open_message_dialogs().empty()};
    }

    // Closes every window but the main one.
    void close_other_windows() {
        std::vector<GtkWindow*> others;
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
            if (window != GTK_WINDOW(window_.get())) others.push_back(window);
            g_object_unref(window);
        }
        for (GtkWindow* window : others) gtk_window_destroy(window);
        test::drain_main_context();
    }

    // Puts the keyboard in the document's text.
    void into_document() {
        close_other_windows();
        gtk_widget_grab_focus(document_text());
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
        ASSERT_TRUE(test::run_until([&] { return gtk_widget_has_focus(document_text()); }));
    }

    // Opens a window with `open`, waits until it has the keyboard, and
    // gives its first text field the keyboard.
    GtkWidget* text_field_of_new_window(const std::function<void()>& open) {
        into_document();
        open();
        GtkWidget* field = nullptr;
        EXPECT_TRUE(test::run_until([&] {
            GtkWindow* active = active_window();
            if (!active || active == GTK_WINDOW(window_.get())) return false;
            field = first_text_field(GTK_WIDGET(active));
            if (!field) field = first_text_field(GTK_WIDGET(active), true);
            if (field && !gtk_widget_has_focus(field)) gtk_widget_grab_focus(field);
            return field && gtk_widget_has_focus(field);
        }));
        return field;
    }

    // Gives `widget` (in the main window) the keyboard.
    GtkWidget* focus_in_window(GtkWidget* widget) {
        close_other_windows();
        gtk_widget_grab_focus(widget);
        EXPECT_TRUE(test::run_until([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
            return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
        }));
        return gtk_root_get_focus(GTK_ROOT(window_.get()));
    }

    GtkWidget* bar_field(bool replace) {
        into_document();
        ui::show_search_bar(window_.get(), replace);
        ui::SearchBarState& state = ui::search_bar_state(ui::search_bar_of(window_.get()));
        GtkWidget* entry = replace ? GTK_WIDGET(state.replace_entry) : GTK_WIDGET(state.search_entry);
        return focus_in_window(entry);
    }

    void show_page(std::string_view id, const char* title, GtkWidget* page) {
        if (!ui::page_widget(ui::terminal_panel_of(window_.get()), id)) shell().add_page(id, title, page);
        shell().show_page(id);
    }

    ui::DebugPage& debug_page() {
        ui::DebugPage& page = ui::get_debug_page(window_.get());
        show_page(ui::DEBUG_PAGE_ID, "Debug", page.widget.get());
        return page;
    }

    // A read-only text holding two lines, the second selected.
    GtkWidget* read_only_text(GtkTextView* view) {
        GtkTextBuffer* text = gtk_text_view_get_buffer(view);
        gtk_text_buffer_set_text(text, "first line\nsecond line\n", -1);
        EXPECT_TRUE(primary_given_up(GTK_WIDGET(view)));
        select_offsets(text, 11, 22);
        return focus_in_window(GTK_WIDGET(view));
    }

    GtkWidget* build_output() {
        ui::BuildPanel* panel = ui::build_panel(window_.get());
        show_page(ui::BUILD_PAGE_ID, "Build", panel->page.get());
        return read_only_text(panel->output_view);
    }

    // A new terminal page with the keyboard in its shell, once the shell
    // has drawn its prompt.
    GtkWidget* shell_page() {
        close_other_windows();
        TessarinTerminalPanel* panel = ui::terminal_panel_of(window_.get());
        ui::new_terminal(panel);
        gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
        ui::focus_current_page(panel);
        GtkWidget* terminal = nullptr;
        EXPECT_TRUE(test::run_until([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window_.get()));
            if (!focus || !VTE_IS_TERMINAL(focus)) return false;
            terminal = focus;
            return terminal_screen(VTE_TERMINAL(focus)).find_first_not_of(" \n") != std::string::npos;
        }));
        return terminal;
    }

    // Puts the keyboard in `place` as a user does; the widget that then has it.
    GtkWidget* enter(Place place) {
        switch (place) {
            case Place::FindEntry: return bar_field(false);
            case Place::ReplaceEntry: return bar_field(true);
            case Place::GoToLine: return text_field_of_new_window([&] { activate("goto-line"); });
            case Place::CommandPalette: return text_field_of_new_window([&] { activate("command-palette"); });
            case Place::GoToFile: return text_field_of_new_window([&] { activate("go-to-file"); });
            case Place::FindInFiles: return text_field_of_new_window([&] { activate("find-in-files"); });
            case Place::Preferences:
                return text_field_of_new_window([&] {
                    g_action_group_activate_action(G_ACTION_GROUP(gtk_app()), "preferences", nullptr);
                });
            case Place::BuildCommandsDialog:
                return text_field_of_new_window([&] { activate("configure-build"); });
            case Place::DebugConsoleEntry: return focus_in_window(GTK_WIDGET(debug_page().evaluate_entry));
            case Place::DebugConsole: return read_only_text(debug_page().console);
            case Place::BuildOutput: return build_output();
            case Place::Terminal: return shell_page();
            case Place::RunPage: into_document(); return document_text();
        }
        return nullptr;
    }

    TessarinEditorView* view_ = nullptr;
    std::vector<pid_t> stray_;
};

}  // namespace

// Every key a text field, a read-only text or a terminal owns acts there,
// and the document behind (edited, with a selection) keeps its text, its
// selection and its tab; nothing asks to close it.
TEST_F(FocusedKeys, KeysTypedOutsideTheDocumentActWhereTheyAreTypedAndNeverOnTheDocument) {
    // One key in one place: what readies the widget for it, the key, what
    // is typed after it (its effect shows the key was handled before), and
    // whether the widget shows it took the key.
    struct Case {
        const char* key;
        std::function<void(GtkWidget*)> ready;
        std::string typed_after;
        std::function<bool(GtkWidget*)> took;
        const char* key_after = nullptr;
    };
    // A field holding `text`, the caret at its end or all of it selected.
    auto entry_with = [](const char* text, bool select_all) {
        return [text, select_all](GtkWidget* field) {
            // A find entry searches its new text a moment later, and the
            // match it selects in the document takes the primary selection,
            // and with it the selection the key is about. Replacing the text
            // empties it first, and an empty text is searched at once: only
            // the search of the new text is the one to wait for.
            GtkWidget* search = gtk_widget_get_ancestor(field, GTK_TYPE_SEARCH_ENTRY);
            struct Searched {
                const char* text;
                bool done;
            } searched{text, !search || editable_text(field) == text};
            const gulong handler =
                search ? g_signal_connect(
                             search, "search-changed", G_CALLBACK(+[](GtkEditable* entry, Searched* s) {
                                 s->done = s->done || editable_text(GTK_WIDGET(entry)) == s->text;
                             }),
                             &searched)
                       : 0;
            gtk_editable_set_text(GTK_EDITABLE(field), text);
            const bool settled = test::run_until([&] { return searched.done; });
            if (handler) g_signal_handler_disconnect(search, handler);
            ASSERT_TRUE(settled);
            ASSERT_TRUE(primary_given_up(field));
            if (select_all)
                gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
            else
                gtk_editable_set_position(GTK_EDITABLE(field), -1);
        };
    };
    auto entry_shows = [](const char* text) {
        return [text](GtkWidget* field) { return editable_text(field) == text; };
    };
    GdkClipboard* board = clipboard();
    ClipboardReader reader(board);
    const std::vector<Case> field_cases = {
        {"ctrl+a", entry_with("beta", false), "",
         [](GtkWidget* field) {
             return editable_selection(field) == std::pair{0, 4};
         }},
        {"ctrl+v", entry_with("beta", false), "", entry_shows("betaCLIP")},
        {"ctrl+x", entry_with("beta", true), "", entry_shows("")},
        {"ctrl+c", entry_with("beta", true), "", [&](GtkWidget*) { return reader.text() == "beta"; }},
        {"ctrl+z",
         [&](GtkWidget* field) {
             entry_with("beta", false)(field);
             ASSERT_TRUE(test::type_keys("q"));
             ASSERT_TRUE(test::run_until([&] { return editable_text(field) == "betaq"; }));
         },
         "", [](GtkWidget* field) { return editable_text(field) != "betaq"; }},
        {"ctrl+d", entry_with("beta", false), "q", entry_shows("betaq")},
        {"ctrl+w", entry_with("beta", false), "q", entry_shows("betaq")},
    };
    // A read-only text takes no typing: Ctrl+A after a key shows the key
    // was handled, as the whole text then is selected.
    auto all_selected = [](GtkWidget* text) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        return buffer_selection(buffer) == std::pair{0, gtk_text_buffer_get_char_count(buffer)};
    };
    auto then_select_all = [&](const char* key) { return Case{key, nullptr, "", all_selected, "ctrl+a"}; };
    const std::vector<Case> read_only_cases = {
        {"ctrl+c", nullptr, "", [&](GtkWidget*) { return reader.text() == "second line"; }},
        {"ctrl+a", nullptr, "", all_selected},
        then_select_all("ctrl+v"),
        then_select_all("ctrl+x"),
        then_select_all("ctrl+z"),
        then_select_all("ctrl+d"),
        then_select_all("ctrl+w"),
    };
    const fs::path work = home_.work();
    auto typed = [](const std::string& text) {
        return [text](GtkWidget*) { ASSERT_TRUE(test::type_keys(text)); };
    };
    auto running = [&](const std::string& token, const std::string& command) {
        return [&, token, command](GtkWidget*) {
            ASSERT_TRUE(test::type_keys(command + "\n"));
            ASSERT_TRUE(test::run_until([&] { return !processes_with(token).empty(); }));
            for (pid_t pid : processes_with(token)) stray_.push_back(pid);
        };
    };
    auto ended = [](const std::string& token) {
        return [token](GtkWidget*) { return processes_with(token).empty(); };
    };
    auto file_holds = [work](const char* name, const char* text) {
        return [work, name, text](GtkWidget*) { return file_text(work / name) == text; };
    };
    // A command run to its end, which leaves `text` in `name`.
    auto ran = [&](const std::string& command, const char* name, const char* text) {
        return [&, command, name, text](GtkWidget* widget) {
            ASSERT_TRUE(test::type_keys(command + "\n"));
            ASSERT_TRUE(test::run_until([&] { return file_holds(name, text)(widget); }));
        };
    };
    // All of a terminal's text selected, once `line` is part of it: a
    // terminal takes in what its program wrote when it next gets to it.
    auto select_all_holding = [](VteTerminal* terminal, const std::string& line) {
        ASSERT_TRUE(
            test::run_until([&] { return terminal_screen(terminal).find(line) != std::string::npos; }));
        vte_terminal_select_all(terminal);
        ASSERT_TRUE(vte_terminal_get_has_selection(terminal));
    };
    // A command that runs on, all the terminal's text selected.
    auto copying = [&](const std::string& token, const std::string& command) {
        return [&, token, command](GtkWidget* widget) {
            running(token, command)(widget);
            select_all_holding(VTE_TERMINAL(widget), command);
        };
    };
    auto copied = [&](const std::string& token) {
        return [&, token](GtkWidget*) {
            const std::optional<std::string> text = reader.text();
            return text && text->find("sleep " + token) != std::string::npos &&
                   !processes_with(token).empty();
        };
    };
    const std::string eof_file = (work / "eof.txt").string();
    const std::vector<Case> terminal_cases = {
        {"ctrl+c", running("4321.1", "sleep 4321.1"), "", ended("4321.1")},
        {"ctrl+z", running("4321.2", "sleep 4321.2"), "", [](GtkWidget*) { return all_stopped("4321.2"); }},
        {"ctrl+d", running("of=" + eof_file, "dd status=none of=" + eof_file), "", ended("of=" + eof_file)},
        {"ctrl+w", typed("echo one two"), "three > " + (work / "w.txt").string() + "\n",
         file_holds("w.txt", "one three\n")},
        {"ctrl+u", typed("echo one"), "echo four > " + (work / "u.txt").string() + "\n",
         file_holds("u.txt", "four\n")},
        // bash's history search and previous line; Ctrl+P is Print's key
        // too. Return ends the search and runs the line found (a line feed,
        // which "\n" types, would end it and run nothing).
        {"ctrl+r", ran("echo again >> " + (work / "r.txt").string(), "r.txt", "again\n"), "again\r",
         file_holds("r.txt", "again\nagain\n")},
        {"ctrl+p", ran("echo again >> " + (work / "p.txt").string(), "p.txt", "again\n"), "\n",
         file_holds("p.txt", "again\nagain\n")},
        // The desktop terminal's copy and paste: the program runs on.
        {"ctrl+shift+c", copying("4321.3", "sleep 4321.3"), "", copied("4321.3")},
        {"ctrl+shift+v", typed("echo "), " > " + (work / "v.txt").string() + "\n",
         file_holds("v.txt", "CLIP\n")},
    };
    auto run_page = [&](const std::string& token) {
        return [&, token](GtkWidget*) {
            ui::run_in_terminal(ui::terminal_panel_of(window_.get()), "sleep " + token, work.string());
            ASSERT_TRUE(test::run_until([&] { return !processes_with(token).empty(); }));
            for (pid_t pid : processes_with(token)) stray_.push_back(pid);
        };
    };
    const std::vector<Case> run_page_cases = {
        {"ctrl+c", run_page("4321.9"), "", ended("4321.9")},
        {"ctrl+shift+c",
         [&](GtkWidget* widget) {
             run_page("4321.8")(widget);
             select_all_holding(ui::run_terminal(ui::terminal_panel_of(window_.get())), "sleep 4321.8");
         },
         "", copied("4321.8")},
    };

    const std::vector<std::pair<Place, const std::vector<Case>*>> table = {
        {Place::FindEntry, &field_cases},         {Place::ReplaceEntry, &field_cases},
        {Place::GoToLine, &field_cases},          {Place::CommandPalette, &field_cases},
        {Place::GoToFile, &field_cases},          {Place::FindInFiles, &field_cases},
        {Place::Preferences, &field_cases},       {Place::BuildCommandsDialog, &field_cases},
        {Place::DebugConsoleEntry, &field_cases}, {Place::DebugConsole, &read_only_cases},
        {Place::BuildOutput, &read_only_cases},   {Place::Terminal, &terminal_cases},
        {Place::RunPage, &run_page_cases},
    };
    for (const auto& [place, cases] : table) {
        for (const Case& c : *cases) {
            const std::string what = std::string(place_name(place)) + ", " + c.key;
            SCOPED_TRACE(what);
            GtkWidget* widget = enter(place);
            ASSERT_TRUE(widget);
            ASSERT_TRUE(reader.holds(CLIPBOARD));
            if (c.ready) c.ready(widget);
            if (HasFatalFailure()) return;
            // A Run takes the keyboard to its page.
            if (place == Place::RunPage) {
                ASSERT_TRUE(test::run_until([&] {
                    widget = gtk_root_get_focus(GTK_ROOT(window_.get()));
                    return widget && VTE_IS_TERMINAL(widget);
                }));
            }
            const DocumentState before = document_state();
            ASSERT_TRUE(test::press_keys({c.key}));
            if (c.key_after) {
                ASSERT_TRUE(test::press_keys({c.key_after}));
            }
            if (!c.typed_after.empty()) {
                ASSERT_TRUE(test::type_keys(c.typed_after));
            }
            // The key landed somewhere: in the widget, or on the document
            // (which a copy reads into the clipboard).
            EXPECT_TRUE(test::run_until(
                [&] { return c.took(widget) || document_state() != before || reader.text() != CLIPBOARD; }));
            EXPECT_TRUE(c.took(widget)) << "the widget did not take the key";
            const DocumentState after = document_state();
            EXPECT_EQ(after.text, before.text);
            EXPECT_FALSE(after.all_selected) << "the whole document was selected";
            EXPECT_TRUE(after.open) << "the document was closed";
            EXPECT_FALSE(after.asked) << "closing the document was asked";
            // Whatever the key did to the document is undone for the next.
            for (GtkMessageDialog* alert : test::open_message_dialogs())
                gtk_window_destroy(GTK_WINDOW(alert));
            if (!after.open) return;
            if (after.text != before.text) {
                gtk_text_buffer_set_text(buffer(), CONTENT, -1);
                test::type_at_end(view_, "delta\n");
            }
            select_offsets(buffer(), 11, 16);
            gdk_clipboard_set_text(board, CLIPBOARD);
        }
    }
}

// With the keyboard in the document the same keys act on it.
TEST_F(FocusedKeys, TheSameKeysTypedInTheDocumentActOnIt) {
    struct Case {
        const char* key;
        std::function<bool()> done;
    };
    GdkClipboard* board = clipboard();
    ClipboardReader reader(board);
    const Case cases[] = {
        {"ctrl+a",
         [&] {
             return buffer_selection(buffer()) == std::pair{0, 23};
         }},
        {"ctrl+x", [&] { return editor::document_text(view_) == "alpha\nbeta\n\ndelta\n"; }},
        {"ctrl+v", [&] { return editor::document_text(view_) == "alpha\nbeta\nCLIP\ndelta\n"; }},
        {"ctrl+z", [&] { return editor::document_text(view_) == CONTENT; }},
        {"ctrl+d", [&] { return editor::document_text(view_) == "alpha\nbeta\ngamma\ngamma\ndelta\n"; }},
        {"ctrl+w", [&] { return !test::open_message_dialogs().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        into_document();
        gtk_text_buffer_set_text(buffer(), CONTENT, -1);
        test::type_at_end(view_, "delta\n");
        ASSERT_TRUE(primary_given_up(document_text()));
        select_offsets(buffer(), 11, 16);
        gdk_clipboard_set_text(board, CLIPBOARD);
        ASSERT_TRUE(reader.holds(CLIPBOARD));
        ASSERT_TRUE(test::press_keys({c.key}));
        EXPECT_TRUE(test::run_until(c.done)) << editor::document_text(view_);
    }
    for (GtkMessageDialog* alert : test::open_message_dialogs()) gtk_window_destroy(GTK_WINDOW(alert));
}

namespace {

bool focus_within(GtkWindow* window, GtkWidget* widget) {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return focus && widget && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

}  // namespace

// A debug step shows its line; the keyboard stays where the user had it, so
// an expression typed next goes to the console and not into the source. With
// the keyboard in the document it follows the step into the file.
TEST_F(FocusedKeys, ADebugStepTakenFromTheConsoleLeavesTheKeyboardThere) {
    const fs::path other = home_.work() / "other.txt";
    TessarinEditorView* other_view = open_file(other, "one\ntwo\nthree\n");
    ASSERT_TRUE(other_view);
    struct Case {
        const char* place;
        std::function<GtkWidget*()> enter;
        bool keyboard_follows;
    };
    const Case cases[] = {
        {"the console's entry", [&] { return focus_in_window(GTK_WIDGET(debug_page().evaluate_entry)); },
         false},
        {"the console", [&] { return focus_in_window(GTK_WIDGET(debug_page().console)); }, false},
        {"the document",
         [&] {
             into_document();
             return document_text();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        ui::focus_tab_for_path(tabs_, home_.work() / "three.txt");
        GtkWidget* had = c.enter();
        ASSERT_TRUE(had);
        ui::show_execution_line(window_.get(), other, 2);
        test::drain_main_context();
        EXPECT_EQ(ui::current_view(tabs_), other_view) << "the step's file is not shown";
        EXPECT_EQ(editor::cursor_line_column(other_view).first, 2u);
        GtkWidget* text = GTK_WIDGET(editor::text_widget(other_view));
        if (c.keyboard_follows)
            EXPECT_TRUE(test::run_until([&] { return gtk_widget_has_focus(text); }));
        else
            EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window_.get())), had);
    }
}

// In vim's command line (":" or "/") the keys are the line's, though the
// text has the keyboard: Ctrl+Z there leaves the document's edits alone.
TEST_F(FocusedKeys, UndoTypedInVimsCommandLineLeavesTheDocumentAlone) {
    g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                       g_variant_new_boolean(TRUE));
    ASSERT_TRUE(test::run_until([&] { return editor::vim_mode(view_); }));
    for (const char* line : {":", "/"}) {
        SCOPED_TRACE(line);
        into_document();
        const std::string before = editor::document_text(view_);
        ASSERT_TRUE(test::type_keys(std::string(line) + "ga"));
        ASSERT_TRUE(test::run_until([&] { return editor::in_command_line(view_); }));
        ASSERT_TRUE(test::press_keys({"ctrl+z", "Escape"}));
        ASSERT_TRUE(test::run_until([&] { return !editor::in_command_line(view_); }));
        EXPECT_EQ(editor::document_text(view_), before);
    }
    // Outside the command line the same key still undoes.
    ASSERT_TRUE(test::press_keys({"ctrl+z"}));
    EXPECT_TRUE(test::run_until([&] { return editor::document_text(view_) == CONTENT; }));
}

// Code ▸ Problems gives its list the keyboard.
TEST_F(FocusedKeys, ProblemsTakesTheKeyboardToItsList) {
    into_document();
    activate("show-problems");
    ui::ProblemsPanel* panel = ui::find_problems_panel(window_.get());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(test::run_until([&] {
        return gtk_widget_get_mapped(GTK_WIDGET(panel->list)) &&
               focus_within(GTK_WINDOW(window_.get()), GTK_WIDGET(panel->list));
    }));
}

// The window commands that skip a terminal run from there, and the program
// in it reads nothing of their keys; every other key is the program's (the
// terminal rows above).
TEST_F(FocusedKeys, TheWindowKeysThatSkipATerminalRunTheirCommandAndTheProgramReadsNothing) {
    // Another document, for the keys that change tabs.
    ASSERT_TRUE(open_file(home_.work() / "second.txt", "second\n"));
    struct Case {
        const char* key;
        const char* command;
    };
    const Case cases[] = {
        {"ctrl+shift+p", "command-palette"},
        {"ctrl+e", "go-to-file"},
        {"ctrl+shift+b", "build"},
        {"F5", "run"},
        {"shift+F5", "stop"},
        {"ctrl+Page_Down", "next-tab"},
        {"ctrl+Page_Up", "prev-tab"},
        {"F4", "toggle-terminal"},
    };
    TessarinTerminalPanel* panel = ui::terminal_panel_of(window_.get());
    GtkNotebook* pages = ui::terminal_panel_notebook(panel);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        GtkWidget* terminal = shell_page();
        ASSERT_TRUE(terminal);
        // What the program reads, byte for byte; the file is in its
        // arguments, so the program is found by it.
        const std::string heard = (home_.work() / ("heard-" + std::to_string(++row) + ".txt")).string();
        ASSERT_TRUE(test::type_keys("tee " + heard + " > /dev/null\n"));
        ASSERT_TRUE(test::run_until([&] { return !processes_with(heard).empty(); }));
        for (pid_t pid : processes_with(heard)) stray_.push_back(pid);

        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window_.get()), c.command);
        ASSERT_TRUE(action);
        int runs = 0;
        const gulong handler = g_signal_connect(
            action, "activate",
            G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }), &runs);
        ASSERT_TRUE(test::press_keys({c.key}));
        EXPECT_TRUE(test::run_until([&] { return runs > 0; })) << "the command did not run";
        g_signal_handler_disconnect(action, handler);

        // A window the command opened takes the keyboard; closed before it
        // did, the keyboard could follow it after the main window took it
        // back. Then whatever it opened is closed, and the keyboard is back.
        test::drain_main_context();
        if (GtkWindow* opened = toplevel_other_than(GTK_WINDOW(window_.get()))) {
            ASSERT_TRUE(test::run_until([&] { return gtk_window_is_active(opened); }));
            const base::WeakRef<GtkWindow> weak(opened);
            ASSERT_TRUE(test::press_keys({"Escape"}));
            ASSERT_TRUE(test::run_until([&] { return !weak.lock(); }));
        }
        for (GtkMessageDialog* alert : test::open_message_dialogs()) gtk_window_destroy(GTK_WINDOW(alert));
        close_other_windows();
        gtk_widget_set_visible(GTK_WIDGET(panel), TRUE);
        gtk_notebook_set_current_page(pages, gtk_notebook_page_num(pages, gtk_widget_get_parent(terminal)));
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
        ASSERT_EQ(focus_in_window(terminal), terminal);
        ASSERT_TRUE(test::type_keys("end\n"));
        EXPECT_TRUE(test::run_until([&] { return file_text(heard).find("end") != std::string::npos; }));
        EXPECT_EQ(file_text(heard), "end\n");
        ASSERT_TRUE(test::press_keys({"ctrl+d"}));
    }
}

namespace {

// The first widget under `widget` (itself included) that `is` picks.
GtkWidget* find_widget(GtkWidget* widget, const std::function<bool(GtkWidget*)>& is) {
    if (is(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_widget(child, is)) return found;
    return nullptr;
}

}  // namespace

// A popover with a search field closes on Escape, and only it: the window
// that holds it stays, and the keyboard goes back where it was, so a key
// typed next lands in the document and not in the popover's field.
TEST_F(FocusedKeys, EscapeClosesAPopoverAndTheKeyboardGoesBack) {
    struct Case {
        const char* popover;
        // Opens the popover; the window that holds it.
        std::function<GtkWindow*()> open;
    };
    const Case cases[] = {
        {"the status bar's Language popover",
         [&] {
             activate("choose-language");
             return GTK_WINDOW(window_.get());
         }},
        {"Preferences' Language drop-down",
         [&]() -> GtkWindow* {
             g_action_group_activate_action(G_ACTION_GROUP(gtk_app()), "preferences", nullptr);
             GtkWindow* preferences = nullptr;
             EXPECT_TRUE(test::run_until([&] {
                 preferences = toplevel_other_than(GTK_WINDOW(window_.get()));
                 return preferences && gtk_window_is_active(preferences);
             }));
             if (!preferences) return nullptr;
             GtkWidget* picker = find_widget(GTK_WIDGET(preferences), [](GtkWidget* widget) {
                 return GTK_IS_MENU_BUTTON(widget) && ui::language_picker_list(widget);
             });
             if (!picker) return nullptr;
             GtkNotebook* pages = GTK_NOTEBOOK(gtk_widget_get_ancestor(picker, GTK_TYPE_NOTEBOOK));
             for (int i = 0; i < gtk_notebook_get_n_pages(pages); ++i)
                 if (gtk_widget_is_ancestor(picker, gtk_notebook_get_nth_page(pages, i)))
                     gtk_notebook_set_current_page(pages, i);
             gtk_menu_button_popup(GTK_MENU_BUTTON(picker));
             return preferences;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popover);
        into_document();
        const std::string before = editor::document_text(view_);
        GtkWindow* holder = c.open();
        ASSERT_TRUE(holder);
        // The popover's field has the keyboard, and takes what is typed.
        GtkWidget* field = nullptr;
        ASSERT_TRUE(test::run_until([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(holder));
            GtkWidget* popover = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) : nullptr;
            field = popover ? first_text_field(popover) : nullptr;
            return field && gtk_widget_has_focus(field);
        }));
        // A popover of its own may go when it closes.
        auto popover = base::take_ref(gtk_widget_get_ancestor(field, GTK_TYPE_POPOVER));
        auto held_field = base::take_ref(field);
        ASSERT_TRUE(test::type_keys("ru"));
        ASSERT_TRUE(test::run_until([&] { return editable_text(field) == "ru"; }));

        ASSERT_TRUE(test::press_keys({"Escape"}));
        EXPECT_TRUE(test::run_until([&] { return !gtk_widget_get_visible(popover.get()); }))
            << "the popover stayed open";
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(holder))) << "its window closed with it";
        EXPECT_TRUE(test::run_until([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(holder));
            return focus && !gtk_widget_is_ancestor(focus, popover.get());
        })) << "the keyboard stayed in the closed popover";
        if (holder != GTK_WINDOW(window_.get())) {
            // The window still has the keyboard: its own Escape closes it.
            ASSERT_TRUE(test::run_until([&] { return gtk_window_is_active(holder); }));
            const base::WeakRef<GtkWindow> weak(holder);
            ASSERT_TRUE(test::press_keys({"Escape"}));
            ASSERT_TRUE(test::run_until([&] { return !weak.lock(); })) << "the window did not close";
            // As a window manager gives it back.
            ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
        }
        ASSERT_TRUE(test::run_until([&] { return gtk_widget_has_focus(document_text()); }))
            << "the keyboard did not go back to the document";
        ASSERT_TRUE(test::type_keys("q"));
        EXPECT_TRUE(test::run_until([&] { return editor::document_text(view_) != before; }));
        EXPECT_NE(editor::document_text(view_).find('q'), std::string::npos) << editor::document_text(view_);
        EXPECT_EQ(editable_text(field).find('q'), std::string::npos) << "the popover's field took the key";
        gtk_text_buffer_set_text(buffer(), CONTENT, -1);
    }
}

// Escape typed in a field closes the bar or the window that holds it, the
// Replace entry's and the build commands dialog's as well.
TEST_F(FocusedKeys, EscapeInAFieldClosesTheBarOrWindowThatHoldsIt) {
    for (Place place :
         {Place::FindEntry, Place::ReplaceEntry, Place::GoToLine, Place::CommandPalette, Place::GoToFile,
          Place::FindInFiles, Place::Preferences, Place::BuildCommandsDialog}) {
        SCOPED_TRACE(place_name(place));
        GtkWidget* field = enter(place);
        ASSERT_TRUE(field);
        auto held = base::take_ref(field);
        ASSERT_TRUE(test::press_keys({"Escape"}));
        EXPECT_TRUE(test::run_until([&] { return !gtk_widget_get_mapped(field); })) << "it stayed open";
        EXPECT_EQ(editor::document_text(view_), "alpha\nbeta\ngamma\ndelta\n");
    }
}

namespace {

// The text of the first label under `widget`.
std::string label_under(GtkWidget* widget) {
    GtkWidget* label = widget ? find_widget(widget, [](GtkWidget* w) { return GTK_IS_LABEL(w); }) : nullptr;
    return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// The open menu of the menu bar, or null.
GtkWidget* open_menu(GtkWidget* bar) {
    return find_widget(bar, [](GtkWidget* w) { return GTK_IS_POPOVER(w) && gtk_widget_get_mapped(w); });
}

// Clicks the middle of `widget` once it is on screen.
bool click_middle(GtkWidget* widget) {
    return test::wait_for_paint(widget) &&
           test::click_at(widget, gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0);
}

}  // namespace

// A command chosen from the menu bar that opens a field gives the field the
// keyboard: what is typed next goes there, and never into the document,
// where with Vi Mode on it would run as commands.
TEST_F(FocusedKeys, AFieldOpenedFromTheMenuTakesWhatIsTypedNext) {
    struct Case {
        const char* menu;
        const char* item;
        bool vim;
    };
    const Case cases[] = {
        {"Search", "Find...", false},
        {"Search", "Find...", true},
        {"Search", "Find and Replace...", true},
        {"Search", "Go to Line...", true},
        {"Search", "Find in Files...", true},
        {"Search", "Replace in Files...", true},
        {"Search", "Go to Symbol...", true},
        {"Project", "Go to File...", true},
        {"Tools", "Command Palette...", true},
    };
    GtkWidget* bar = ui::menu_bar_of(window_.get());
    ASSERT_TRUE(bar);
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_first_child(bar) != nullptr; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " > " + c.item + (c.vim ? ", Vi Mode" : ""));
        g_action_group_change_action_state(G_ACTION_GROUP(window_.get()), "vim-mode",
                                           g_variant_new_boolean(c.vim));
        ASSERT_TRUE(test::run_until([&] { return editor::vim_mode(view_) == c.vim; }));
        ui::close_search_bar(ui::search_bar_of(window_.get()));
        into_document();
        const std::string before = editor::document_text(view_);

        // The menu and its item, each clicked as a user clicks them.
        GtkWidget* title = nullptr;
        for (GtkWidget* child = gtk_widget_get_first_child(bar); child && !title;
             child = gtk_widget_get_next_sibling(child))
            if (label_under(child) == c.menu) title = child;
        ASSERT_TRUE(title) << "no menu " << c.menu;
        ASSERT_TRUE(click_middle(title));
        GtkWidget* item = nullptr;
        ASSERT_TRUE(test::run_until([&] {
            GtkWidget* menu = open_menu(bar);
            item = menu
                       ? find_widget(menu,
                                     [&](GtkWidget* w) {
                                         return std::string_view(G_OBJECT_TYPE_NAME(w)) == "GtkModelButton" &&
                                                gtk_widget_get_mapped(w) && label_under(w) == c.item;
                                     })
                       : nullptr;
            return item != nullptr;
        })) << "no item "
            << c.item;
        ASSERT_TRUE(click_middle(item));

        // The field the command opened has the keyboard, in whichever window.
        GtkWidget* field = nullptr;
        ASSERT_TRUE(test::run_until([&] {
            GtkWindow* active = active_window();
            GtkWidget* focus = active ? gtk_root_get_focus(GTK_ROOT(active)) : nullptr;
            field = focus && GTK_IS_TEXT(focus) && !open_menu(bar) ? focus : nullptr;
            return field != nullptr;
        })) << "no field took the keyboard";
        ASSERT_TRUE(test::type_keys("xx"));
        EXPECT_TRUE(test::run_until([&] { return editable_text(field).ends_with("xx"); }))
            << "the field holds \"" << editable_text(field) << "\"";
        EXPECT_EQ(editor::document_text(view_), before);
    }
    ui::close_search_bar(ui::search_bar_of(window_.get()));
}
