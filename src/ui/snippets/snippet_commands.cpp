/*
 * Gives a main window its snippet commands: a picker that inserts a snippet, a dialog that makes
 * one from the document's text, and an action that opens the snippets file. They share one
 * SnippetLibrary, found through the services of the widget's window. snippets_feature supplies the
 * three hooks that add the actions and menu, prepare a view, and listen for saves. The dialog
 * extends the list read from the file, writes it and then puts it to use; saving the file in an
 * editor reads it back and replaces the list in use.
 */
#include "ui/snippets/snippet_commands.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/file_io.h"
#include "base/log.h"
#include "base/signal.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/toml_write.h"
#include "editor/view/document.h"
#include "editor/snippets/snippets.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "editor/view/view_access.h"
#include "text/snippets/snippet_syntax.h"
#include "ui/window/actions.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"
#include "ui/window/openers.h"
#include "ui/window/services.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"
#include "config/snippets/snippet_settings.h"
#include "ui/preferences/preference_rows.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

// Both limits count characters, not bytes. The ellipsis that snippet_preview may add comes on top,
// so a preview has at most 61 characters.
constexpr size_t PREVIEW_CHARS = 60;
constexpr size_t NAME_CHARS = 40;

// A document's listeners, ending with its view.
const base::ObjectSlot<std::vector<base::Connection>> LISTENERS{"tessarin-snippet-listeners"};

// The snippets in use in every window's views.
const ServiceSlot<config::SnippetLibrary> SNIPPETS;

// Null when the widget is not inside a window of an application that has services, so callers must
// check. A view that has not been placed in a window yet gives null too.
std::shared_ptr<config::SnippetLibrary> library_of(GtkWidget* widget) {
    Services* services = services_of(widget);
    return services ? SNIPPETS.get(*services) : nullptr;
}

// The first `n` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t n) {
    // Moves by whole characters, so the cut never falls inside a multi-byte one. For "añb" and n =
    // 2 the pointer moves by 1 byte and then by 2, and 3 bytes are returned. Text shorter than n
    // characters comes back whole.
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (n > 0 && p < end) {
        p = g_utf8_next_char(p);
        --n;
    }
    // If the text ended in a truncated character, the last step could land beyond the end; taking
    // the smaller pointer keeps the length within the text.
    return std::string(text.data(), size_t(std::min(p, end) - text.data()));
}

// The first line that is not blank, trimmed; and whether more text follows.
std::string first_non_blank_line(std::string_view text) {
    size_t start = 0;
    // The bound includes text.size() because start lands there after a final newline; substr then
    // gives an empty line and the search ends. For "\n  foo\nbar" the first line is blank, start
    // becomes 1, the next newline is at 6, and "foo" is returned. Text with nothing but blank
    // lines gives an empty string.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string_view trimmed = base::trim_space(line);
        if (!trimmed.empty()) return std::string(trimmed);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {};
}

GtkWidget* snippet_row(const config::Snippet& snippet) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(box, 6);
    gtk_widget_set_margin_end(box, 6);
    gtk_widget_set_margin_top(box, 4);
    gtk_widget_set_margin_bottom(box, 4);

    GtkWidget* name = gtk_label_new(nullptr);
    // The name goes into Pango markup, where a bare < or & would make the label's text invalid.
    // The trigger and the preview below are set as plain text and need no escaping.
    base::GCharPtr escaped(g_markup_escape_text(snippet.name.c_str(), -1));
    gtk_label_set_markup(GTK_LABEL(name), fmt::format("<b>{}</b>", escaped.get()).c_str());
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    gtk_box_append(GTK_BOX(box), name);

    if (!snippet.trigger.empty()) {
        GtkWidget* trigger = gtk_label_new(snippet.trigger.c_str());
        gtk_widget_add_css_class(trigger, "monospace");
        gtk_widget_add_css_class(trigger, "dim-label");
        gtk_widget_set_tooltip_text(trigger, "Type this, then Tab, to insert the snippet");
        gtk_box_append(GTK_BOX(box), trigger);
    }

    GtkWidget* preview = gtk_label_new(snippet_preview(snippet.body).c_str());
    gtk_widget_add_css_class(preview, "dim-label");
    gtk_widget_add_css_class(preview, "monospace");
    gtk_label_set_xalign(GTK_LABEL(preview), 1);
    // The preview takes the spare width and aligns its text to the right edge. Ellipsizing lets it
    // shrink in a narrow picker instead of widening the row.
    gtk_widget_set_hexpand(preview, TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(preview), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(box), preview);
    return box;
}

// The index counts rows as last filled by snippet_picker, which stores shown_snippets in the same
// order. An index past the end, or a state that is already gone, is ignored.
void choose_snippet_row(const std::weak_ptr<SnippetPickerState>& weak, size_t index) {
    auto state = weak.lock();
    if (!state || index >= state->shown_snippets.size()) return;
    // A copy, so the choice no longer depends on shown_snippets, which snippet_picker replaces on
    // each search.
    config::Snippet chosen = state->shown_snippets[index];
    auto view = state->view.lock();
    if (auto window = state->picker->window.lock()) gtk_window_close(window.get());
    // The view may have gone while the picker was open. The picker closes all the same, but there
    // is nowhere to insert.
    if (!view) return;
    editor::insert_snippet_at_cursor(view.get(), chosen.body);
    if (GtkSourceView* text = editor::text_widget(view.get())) gtk_widget_grab_focus(GTK_WIDGET(text));
}

// What the Add Snippet button works with.
struct NewSnippetData {
    // Taken when the dialog opens, so later edits or a changed selection do not alter the new
    // snippet.
    std::string text;
    std::optional<std::string> language_id;
    std::optional<std::string> language_name;
    GtkEntry* name = nullptr;
    GtkEntry* trigger = nullptr;
    // Stays null when the document has no language, as the dialog then shows no such check button.
    GtkCheckButton* only_language = nullptr;
    // The Add button's handler owns this struct, and the dialog owns the button. A strong
    // reference to the dialog would close that circle and keep them all alive.
    base::WeakRef<GtkWindow> dialog;
    base::WeakRef<TessarinMainWindow> window;
};

// Marks the entry and moves the focus there. The caller returns at once, so the dialog stays open
// for a correction.
void refuse(GtkEntry* entry, std::optional<std::string> tooltip) {
    gtk_widget_add_css_class(GTK_WIDGET(entry), "error");
    if (tooltip) gtk_widget_set_tooltip_text(GTK_WIDGET(entry), tooltip->c_str());
    gtk_widget_grab_focus(GTK_WIDGET(entry));
}

// The list to append a new snippet to: what snippets.toml holds now, or the
// list in use when it does not exist; an error when it exists but cannot be
// read as a snippets file, so that writing never replaces the user's snippets.
tl::expected<std::vector<config::Snippet>, std::string> snippets_to_extend(config::SnippetLibrary& library,
                                                                           const fs::path& path) {
    std::error_code ec;
    // Only a definite "does not exist" falls back to the list in use. If the check itself fails,
    // for instance because a folder may not be searched, ec is set and read_file gets to report
    // the problem; treating that as a missing file could overwrite one that is there.
    if (!fs::exists(path, ec) && !ec) return config::load_snippets(library);
    auto bytes = base::read_file(path);
    if (!bytes) return tl::unexpected(fmt::format("{}: {}", path.string(), bytes.error().message));
    if (!config::toml_write::is_valid_utf8(*bytes))
        return tl::unexpected(fmt::format("{}: the file is not UTF-8 text", path.string()));
    return config::parse_snippets_text(*bytes, path);
}

// Checks the two entries, builds the snippet, saves it and reports the outcome in the main window.
// A refused name or trigger returns before the file is touched.
void add_snippet_from_selection(const std::shared_ptr<NewSnippetData>& data) {
    std::string name(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(data->name))));
    if (name.empty()) return refuse(data->name, std::nullopt);
    std::string trigger(base::trim_space(gtk_editable_get_text(GTK_EDITABLE(data->trigger))));
    // Steps by character, not by byte, so the message can quote the whole offending character. An
    // empty trigger skips the loop and is accepted, since the trigger is optional.
    for (const char* p = trigger.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (editor::is_snippet_trigger_char(c)) continue;
        std::string shown(p, size_t(g_utf8_next_char(p) - p));
        return refuse(data->trigger, fmt::format("A trigger cannot contain \u201c{}\u201d", shown));
    }

    config::Snippet snippet;
    snippet.name = name;
    snippet.trigger = trigger;
    if (data->language_id && data->only_language && gtk_check_button_get_active(data->only_language))
        snippet.languages = {*data->language_id};
    // The selected text may contain characters that mean something in snippet syntax. Escaping
    // them makes the text come out as it is, as the note in the dialog says.
    snippet.body = text::escape_snippet_text(data->text);

    auto window = data->window.lock();
    auto library = window ? library_of(GTK_WIDGET(window.get())) : nullptr;
    std::optional<std::string> error;
    // Each condition declares the value that the next one needs, so the chain stops at the first
    // failure with its reason in error. The final branch runs only with a library, a path and a
    // readable list in hand.
    if (!library) {
        error = "the window is gone";
    } else if (auto path = library->path(); !path) {
        error = path.error().message;
    } else if (auto list = snippets_to_extend(*library, *path); !list) {
        error = list.error();
    } else {
        list->push_back(snippet);
        // The file is written before the library is updated. If writing fails, the list in use
        // stays as it was, and no snippet is offered that would be missing after a restart.
        if (auto written = config::write_snippets_file(*list, *path); !written)
            error = written.error().message;
        else
            config::store_snippets(*library, std::move(*list));
    }
    if (window) {
        if (error)
            show_message_dialog(GTK_WINDOW(window.get()), "New Snippet",
                                fmt::format("The snippet was not saved: {}", *error));
        else if (trigger.empty())
            show_status_message(window.get(), fmt::format("Added the snippet \u201c{}\u201d", name));
        else
            show_status_message(window.get(),
                                fmt::format("Added the snippet \u201c{}\u201d: type {} then Tab to insert it",
                                            name, trigger));
    }
    // Reached whether or not the snippet was saved, so a failed save closes the dialog too.
    if (auto dialog = data->dialog.lock()) gtk_window_close(dialog.get());
}

GtkWidget* right_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 1);
    return label;
}

}  // namespace

// Gives the same library as library_of, for callers that hold the application instead of a widget.
std::shared_ptr<config::SnippetLibrary> snippet_service(GApplication* app) {
    Services* s = services(app);
    return s ? SNIPPETS.get(*s) : nullptr;
}

std::string snippet_preview(std::string_view body) {
    std::string plain = text::snippet_plain_text(text::parse_snippet(body));
    std::string line = first_non_blank_line(plain);
    std::string cut = first_chars(line, PREVIEW_CHARS);
    // Text was left out if the line itself was cut or if another line follows. A first line of 60
    // characters is kept whole, while one of 61 is cut to 60 and gets the ellipsis. "for x\n  y"
    // gets it as well, because a newline remains after trimming; trimming first keeps line breaks
    // at the ends from counting.
    bool more = cut.size() < line.size() || base::trim_space(plain).find('\n') != std::string_view::npos;
    return more ? cut + "\u2026" : cut;
}

void snippet_picker(SnippetPickerState& state, std::string_view query_text) {
    std::string query = base::lower_case(base::trim_space(query_text));
    // The pointers refer to elements of language_snippets, which must not change until the rows
    // have been made.
    std::vector<std::pair<int, const config::Snippet*>> ranked;
    for (const config::Snippet& s : state.language_snippets) {
        // Lower ranks come first, and -1 drops the snippet. With the query "for", a trigger "for"
        // ranks 0 and a trigger "fore" 1; a snippet named "Format date" with the trigger "fd"
        // ranks 2, and one named "Loop for items" with the trigger "li" ranks 3. Both sides are
        // lowercased, so case does not matter.
        int rank = -1;
        if (query.empty()) {
            rank = 0;
        } else {
            std::string trigger = base::lower_case(s.trigger);
            std::string name = base::lower_case(s.name);
            if (trigger == query)
                rank = 0;
            else if (trigger.rfind(query, 0) == 0)
                rank = 1;
            else if (name.rfind(query, 0) == 0)
                rank = 2;
            else if (name.find(query) != std::string::npos || trigger.find(query) != std::string::npos)
                rank = 3;
        }
        if (rank >= 0) ranked.emplace_back(rank, &s);
    }
    // A stable sort keeps snippets of equal rank in the library's order. With an empty query they
    // all rank 0, so the picker opens in that order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<config::Snippet> shown;
    std::vector<GtkWidget*> rows;
    for (const auto& [rank, snippet] : ranked) {
        shown.push_back(*snippet);
        rows.push_back(snippet_row(*snippet));
    }
    // An empty result has two messages: the query matched nothing, or there was nothing to search
    // for this language.
    std::string status;
    if (rows.size() >= 2)
        status = fmt::format("{} snippets", rows.size());
    else if (rows.size() == 1)
        status = "1 snippet";
    else if (!state.language_snippets.empty())
        status = "No snippet matches";
    else
        status = "No snippets for this language. Edit \u25b8 Snippets \u25b8 Edit Snippets adds some.";
    gtk_label_set_text(state.picker->status.get(), status.c_str());
    // Replaced together with the rows and before them, so that a row's index finds its own snippet
    // in choose_snippet_row.
    state.shown_snippets = std::move(shown);
    fill_picker_rows(state.picker, std::move(rows));
}

// Returns null without a current view. Without a library the picker still opens, with an empty
// list.
std::shared_ptr<SnippetPickerState> insert_snippet_action(TessarinMainWindow* window) {
    TessarinEditorView* view = window_shell(window).current_view();
    if (!view) return nullptr;
    auto state = std::make_shared<SnippetPickerState>();
    state->picker = new_picker(GTK_WINDOW(window), "Insert Snippet", "Snippet name or trigger");
    state->view.set(view);
    if (auto library = library_of(GTK_WIDGET(window))) {
        auto all = config::load_snippets(*library);
        // The selected pointers refer to the local list, so the snippets are copied into the
        // state, which outlives this function.
        for (const config::Snippet* s : config::snippets_for_language(all, editor::language_id(view)))
            state->language_snippets.push_back(*s);
    }
    // The state owns the picker whose entry carries the search handler. Capturing the state
    // strongly there would let the two keep each other alive.
    std::weak_ptr<SnippetPickerState> weak = state;
    base::connect<void(GtkSearchEntry*)>(
        state->picker->entry.get(), "search-changed", [weak](GtkSearchEntry* entry) {
            if (auto s = weak.lock()) snippet_picker(*s, gtk_editable_get_text(GTK_EDITABLE(entry)));
        });
    set_picker_choice(state->picker, [weak](size_t index) { choose_snippet_row(weak, index); });
    connect_picker_close_request(state->picker, state);
    // The search handler runs when the entry's text changes, so the first, unfiltered list has to
    // be filled in here.
    snippet_picker(*state, "");
    if (auto picker_window = state->picker->window.lock()) {
        gtk_window_present(picker_window.get());
        gtk_widget_grab_focus(GTK_WIDGET(state->picker->entry.get()));
    }
    return state;
}

// Returns null, opening nothing, when there is no text view or its text is blank; in the second
// case the status bar says what to do.
GtkWindow* show_new_snippet_dialog(TessarinMainWindow* window) {
    TessarinEditorView* view = window_shell(window).current_view();
    if (!view || !editor::text_widget(view)) return nullptr;
    auto data = std::make_shared<NewSnippetData>();
    data->text = editor::selected_or_all_text(view);
    if (base::trim_space(data->text).empty()) {
        show_status_message(window, "Select the text to make a snippet of first");
        return nullptr;
    }
    // The assignment inside the condition is meant: it stores the language id, and the language
    // name is read only when there is an id.
    if ((data->language_id = editor::language_id(view)))
        data->language_name = editor::document(view).language_name;

    GtkWindow* dialog = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(dialog, "New Snippet");
    gtk_window_set_modal(dialog, TRUE);
    gtk_window_set_transient_for(dialog, GTK_WINDOW(window));
    gtk_window_set_default_size(dialog, 420, -1);
    gtk_window_set_resizable(dialog, FALSE);

    GtkGrid* grid = GTK_GRID(gtk_grid_new());
    gtk_grid_set_row_spacing(grid, 8);
    gtk_grid_set_column_spacing(grid, 12);
    gtk_widget_set_margin_start(GTK_WIDGET(grid), 16);
    gtk_widget_set_margin_end(GTK_WIDGET(grid), 16);
    gtk_widget_set_margin_top(GTK_WIDGET(grid), 16);
    gtk_widget_set_margin_bottom(GTK_WIDGET(grid), 16);

    data->name = GTK_ENTRY(gtk_entry_new());
    gtk_widget_set_hexpand(GTK_WIDGET(data->name), TRUE);
    // Enter in this entry, as in the trigger entry, activates the window's default widget, which
    // is set to the Add button further down.
    gtk_entry_set_activates_default(data->name, TRUE);
    // Suggests the first non-blank line, cut to 40 characters. It is not empty, because blank text
    // was turned away above.
    gtk_editable_set_text(GTK_EDITABLE(data->name),
                          first_chars(first_non_blank_line(data->text), NAME_CHARS).c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(data->name), GTK_ACCESSIBLE_PROPERTY_LABEL, "Name", -1);
    gtk_grid_attach(grid, right_label("Name"), 0, 0, 1, 1);
    gtk_grid_attach(grid, GTK_WIDGET(data->name), 1, 0, 1, 1);

    data->trigger = GTK_ENTRY(gtk_entry_new());
    gtk_entry_set_placeholder_text(data->trigger, "Optional: type it, then Tab");
    gtk_entry_set_activates_default(data->trigger, TRUE);
    gtk_accessible_update_property(GTK_ACCESSIBLE(data->trigger), GTK_ACCESSIBLE_PROPERTY_LABEL, "Trigger",
                                   -1);
    gtk_grid_attach(grid, right_label("Trigger"), 0, 1, 1, 1);
    gtk_grid_attach(grid, GTK_WIDGET(data->trigger), 1, 1, 1, 1);

    if (data->language_id) {
        std::string label =
            fmt::format("Only in {} documents", data->language_name.value_or(*data->language_id));
        data->only_language = GTK_CHECK_BUTTON(gtk_check_button_new_with_label(label.c_str()));
        gtk_check_button_set_active(data->only_language, TRUE);
        gtk_grid_attach(grid, GTK_WIDGET(data->only_language), 1, 2, 1, 1);
    }

    GtkWidget* note = gtk_label_new(
        "The text is inserted as it is. To add places to type, edit the snippet later (Edit Snippets).");
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(note), 50);
    gtk_widget_add_css_class(note, "dim-label");
    gtk_grid_attach(grid, note, 0, 3, 2, 1);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    gtk_widget_set_margin_top(buttons, 8);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    GtkWidget* add = gtk_button_new_with_label("Add Snippet");
    gtk_widget_add_css_class(add, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), cancel);
    gtk_box_append(GTK_BOX(buttons), add);
    gtk_grid_attach(grid, buttons, 0, 4, 2, 1);
    gtk_window_set_child(dialog, GTK_WIDGET(grid));
    gtk_window_set_default_widget(dialog, add);

    data->dialog.set(dialog);
    data->window.set(window);
    close_window_on_click(GTK_BUTTON(cancel), dialog);
    close_on_escape(dialog);
    // The handler's copy of the shared pointer is what keeps the data alive after this function
    // returns, for as long as the button holds the handler.
    base::connect<void(GtkButton*)>(add, "clicked", [data](GtkButton*) { add_snippet_from_selection(data); });
    gtk_window_present(dialog);
    return dialog;
}

void edit_snippets_file(TessarinMainWindow* window) {
    auto library = library_of(GTK_WIDGET(window));
    if (!library) return;
    auto path = library->path();
    if (!path) {
        show_message_dialog(GTK_WINDOW(window), "Edit Snippets",
                            fmt::format("The snippets file could not be written: {}", path.error().message));
        return;
    }
    struct stat st {};
    // With no file there yet, the list in use is written first, so the editor opens on the current
    // snippets and not on a missing file. If that write fails, nothing is opened.
    if (::stat(path->c_str(), &st) != 0) {
        if (auto written = config::write_snippets_file(config::load_snippets(*library), *path); !written) {
            show_message_dialog(
                GTK_WINDOW(window), "Edit Snippets",
                fmt::format("The snippets file could not be written: {}", written.error().message));
            return;
        }
    }
    open_path(window, *path);
}

void reload_saved_snippets(TessarinEditorView* view, const fs::path& path) {
    auto library = library_of(GTK_WIDGET(view));
    if (!library) return;
    auto snippets_path = library->path();
    // This runs after the save of every document that has a path, and most are not the snippets
    // file. The comparison works on the text of the paths: "/a/./b.toml" equals "/a/b.toml", but
    // symbolic links are not followed.
    if (!snippets_path || path.lexically_normal() != snippets_path->lexically_normal()) return;
    auto read = config::read_snippets_file(path);
    // A file that cannot be read as snippets leaves the list in use untouched, and the banner
    // gives the reason. A later good save stores the new list and takes the banner away.
    if (!read) {
        editor::show_banner(
            view, fmt::format("These snippets were not put to use: {}", read.error()),
            {editor::BannerButton{"OK", [](TessarinEditorView* v) { editor::hide_banner(v); }}});
        return;
    }
    config::store_snippets(*library, std::move(*read));
    editor::hide_banner(view);
}

namespace {

void attach(WindowShell& shell) {
    // Editor ▸ Text in Preferences.
    add_preference_row(shell.main_window(),
                       key_toggle_row("Editor", "Text", "language_servers", config::SNIPPETS,
                                      "Expand snippets with Tab, and offer them in completion"));
    shell.add_action(document_action("insert-snippet"),
                     [](WindowShell& s, GVariant*) { insert_snippet_action(s.main_window()); });
    shell.add_action(ActionEntry{"new-snippet"},
                     [](WindowShell& s, GVariant*) { show_new_snippet_dialog(s.main_window()); });
    shell.add_action(ActionEntry{"edit-snippets"},
                     [](WindowShell& s, GVariant*) { edit_snippets_file(s.main_window()); });

    auto snippets = base::adopt_ref(g_menu_new());
    g_menu_append(snippets.get(), "Insert Snippet\u2026", "win.insert-snippet");
    g_menu_append(snippets.get(), "New Snippet from Selection\u2026", "win.new-snippet");
    g_menu_append(snippets.get(), "Edit Snippets", "win.edit-snippets");
    // The submenu is wrapped in a section of its own, which is what gets added to the Edit menu.
    // The menus hold references to one another, so the local ones can be dropped on return.
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append_submenu(section.get(), "Snippets", G_MENU_MODEL(snippets.get()));
    add_menu_items(shell.main_window(), "Edit.snippets", G_MENU_MODEL(section.get()));
    // The connection is stored on the main window, so it ends with that window.
    LISTENERS.get(shell.main_window())
        .push_back(
            shell.settings_changed.connect([&shell](const config::Settings&, const config::Settings& now) {
                // Applied to each open view on every settings change, whichever setting it was;
                // views opened later get the value in attach_view.
                for (auto& view : shell.views())
                    editor::set_snippets_enabled(view.get(), now[config::SNIPPETS]);
            }));
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    editor::set_snippets_enabled(view, shell.settings()[config::SNIPPETS]);
    // The lookup goes through the main window, because a view that is not yet placed in it has no
    // root and would find no services.
    if (auto library = library_of(GTK_WIDGET(shell.main_window()))) editor::attach_snippets(view, library);
}

void attach_document(WindowShell&, editor::Document& doc) {
    auto view = doc.view();
    if (!view) return;
    // The view itself stores this connection, so the handler holds the view weakly to avoid
    // keeping it alive.
    LISTENERS.get(view.get())
        .push_back(doc.saved.connect([weak = base::WeakRef<TessarinEditorView>(view.get())] {
            auto v = weak.lock();
            if (!v) return;
            // The document and its path are looked up at the time of the save, so a document saved
            // under a new name is compared by that name. Without a path there is nothing to
            // compare.
            if (const editor::Document* d = editor::document_of(v.get()); d && d->file_path)
                reload_saved_snippets(v.get(), *d->file_path);
        }));
}

}  // namespace

Feature snippets_feature() {
    return Feature{"snippets", attach, attach_view, attach_document};
}

}  // namespace tessarin::ui
