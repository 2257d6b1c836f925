// The README is the user's guide: every menu path, shortcut and settings key
// it names must be one the program has, and every configuration example it
// or the program's seeded files show must be read by the program's own
// reader and do what the text says. A renamed command or key, or an example
// that stopped working, fails here instead of misleading a reader.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtksourceview/gtksource.h>

#include "base/gobject.h"
#include "base/text.h"
#include "config/macros/macros_file.h"
#include "config/passed_over.h"
#include "config/toml_read.h"
#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/snippets/snippets_file.h"
#include "editor/macros/macro_replay.h"
#include "editor/vim/vim_keys.h"
#include "lsp/servers.h"
#include "scripts/plugins.h"
#include "scripts/script.h"
#include "support/app.h"
#include "text/snippets/snippet_syntax.h"
#include "text/spelling/spell_judge.h"
#include "ui/passed_over/passed_over_notices.h"
#include "ui/preferences/preferences.h"
#include "ui/vim/vim_mode.h"
#include "ui/scripts/scripts_menu.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"

using namespace tessarin;

namespace fs = std::filesystem;

namespace {

// A space, the three UTF-8 bytes of the sign and a space: five bytes in all. The code that cuts a
// path steps over it with ARROW.size(), never by counting characters.
const std::string ARROW = " \u25b8 ";

// TESSARIN_README names another copy to read, so that a mistake planted in
// a copy shows what this test catches.
std::string readme() {
    // A variable that is set but empty counts as not set. A file that cannot be opened gives an
    // empty text here, not an error; the tests notice it by their lower bounds on how much they
    // found, so those bounds must stay.
    const char* copy = g_getenv("TESSARIN_README");
    std::ifstream in(copy && *copy ? std::string(copy) : std::string(TESSARIN_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README wraps its lines; a path or a shortcut may run across a break.
std::string unwrapped(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Spaces before the break and the indentation after it shrink to one space: "Edit \n
        // menu" becomes "Edit menu". A blank line also ends up as one space, for the second break
        // first removes the space that the first one added.
        if (text[i] == '\n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += ' ';
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string without_dots(std::string label) {
    for (const char* dots : {"\u2026", "..."})
        if (label.size() >= std::string(dots).size() && label.ends_with(dots))
            label.resize(label.size() - std::string(dots).size());
    return label;
}

// The fixture for tests that need a live window: its menus, its accelerators, its actions or a
// view to play keys into. The table tests further down use plain TEST, as they compare texts and
// tables without a window.
class Readme : public test::WindowTest {};

}  // namespace

namespace {

// The text a reader reads: no fenced blocks (examples, whose own tests are
// below), lines unwrapped.
std::string prose(const std::string& markdown) {
    std::string out;
    std::istringstream lines(markdown);
    bool fenced = false;
    for (std::string line; std::getline(lines, line);) {
        // A fence line toggles the state and is itself dropped, whether it is a bare "```" or
        // carries a language and a file name. Trimming first also catches fences indented inside a
        // list item. Inline code in single backticks stays in the text; tests that do not want it
        // remove it themselves.
        if (base::trim_space(line).starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (!fenced) out += line + "\n";
    }
    return unwrapped(out);
}

// The program's menus as its menu bar shows them, and the pages of its
// Preferences window.
struct ProgramMenus {
    // Every menu and command, as a path of labels ("Edit ▸ Snippets").
    std::set<std::string> paths;
    // A command's path, or its own label without "...", → its actions.
    std::map<std::string, std::set<std::string>> actions;
    // Tab titles read from a real Preferences window, since its pages are not part of the menu
    // model.
    std::set<std::string> pages;
    // The commands that open the Preferences window, without their "...".
    std::set<std::string> preferences_paths;
};

// Every command and submenu of `model` as (path, action; none for a
// submenu), each label as the menus show it: the command palette writes
// "..." as "\u2026", the menus do not.
void shown_commands(GMenuModel* model, const std::string& prefix,
                    std::vector<std::pair<std::string, std::string>>& out) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
        char* label = nullptr;
        std::string path = prefix;
        // An item without a label, such as a plain section, keeps the path of its parent. Its
        // commands are then listed as if they stood directly in the menu around it, which is how a
        // menu shows them.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
            const std::string shown = base::take_string(label);
            path = prefix.empty() ? shown : prefix + ARROW + shown;
        }
        // A submenu is a path too, even while it is empty (Open Recent).
        char* action = nullptr;
        // An item with an action is a command. One with a label but no action is recorded with an
        // empty action, so that its path is known although no shortcut can belong to it. An item
        // with neither adds nothing of its own and is only walked into.
        if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action))
            out.emplace_back(path, base::take_string(action));
        else if (path != prefix)
            out.emplace_back(path, std::string());
        // Submenus and sections are walked alike; what differs is only the path passed down, which
        // has grown by a label or not. The link comes back with a reference of its own, which the
        // adopting pointer releases after each round.
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION})
            if (auto inner = base::adopt_ref(g_menu_model_get_item_link(model, i, link)))
                shown_commands(inner.get(), path, out);
    }
}

// Flattens the menu model with shown_commands, then files every entry under its full path and
// under its bare label, and last builds a Preferences window to read its tab titles. The tests
// look README text up in the result, so the keys must be spelt as a reader would see them.
ProgramMenus program_menus(ui::MainWindow* window) {
    ProgramMenus out;
    std::vector<std::pair<std::string, std::string>> shown;
    shown_commands(G_MENU_MODEL(ui::window_state(window).menu_model.get()), "", shown);
    for (const auto& [name, action] : shown) {
        const struct { std::string name, action; } command{name, action};
        // Each leading part of a path is a path too: "Edit ▸ Snippets ▸ New" adds "Edit" and "Edit
        // ▸ Snippets" here and the whole after the loop. The README may therefore name a menu
        // without naming a command in it.
        for (std::size_t at = command.name.find(ARROW); at != std::string::npos;
             at = command.name.find(ARROW, at + 1))
            out.paths.insert(command.name.substr(0, at));
        out.paths.insert(command.name);
        if (command.action.empty()) continue;
        out.actions[command.name].insert(command.action);
        const std::size_t last = command.name.rfind(ARROW);
        const std::string label =
            last == std::string::npos ? command.name : command.name.substr(last + ARROW.size());
        // Commands in different menus can share a label, so a label leads to a set of actions. The
        // shortcut test accepts a key that belongs to any one of them.
        out.actions[without_dots(label)].insert(command.action);
        if (command.action == "app.preferences") out.preferences_paths.insert(without_dots(command.name));
    }
    GtkWindow* preferences = ui::build_preferences_window(window);
    // The walk goes down to the first child where there is one and otherwise on to the next
    // sibling, and it never climbs back up. The notebook must lie on that way; if it did not,
    // `pages` would stay empty and the menu path test would stop at its check for "Shortcuts".
    for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(preferences)); w;) {
        if (GTK_IS_NOTEBOOK(w)) {
            GtkNotebook* notebook = GTK_NOTEBOOK(w);
            for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
                if (const char* title =
                        gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, i)))
                    out.pages.insert(title);
            break;
        }
        GtkWidget* child = gtk_widget_get_first_child(w);
        w = child ? child : gtk_widget_get_next_sibling(w);
    }
    // GTK keeps a toplevel window alive until it is destroyed, so dropping the pointer would leave
    // the window behind for the rest of the test. The titles were copied into strings before this.
    gtk_window_destroy(preferences);
    return out;
}

// A menu path is written in bold, which marks where it ends.
const std::regex MARKED_PATH(R"(\*\*([^*]+)\*\*)");

// Cuts at each ARROW: "Edit ▸ Snippets" gives "Edit" and "Snippets". A path with no arrow comes
// back as its single part, so the result is never empty and callers may use back().
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = path.find(ARROW); at != std::string::npos; at = path.find(ARROW, start)) {
        parts.push_back(path.substr(start, at - start));
        start = at + ARROW.size();
    }
    parts.push_back(path.substr(start));
    return parts;
}

// The labels, as the README writes them ("Shift+Ctrl+P"), of every
// accelerator the application gives `action`.
std::set<std::string> accelerator_labels(GtkApplication* app, const std::string& action) {
    // GTK stores accelerators as "<Shift><Control>p" but the README writes them as a menu shows
    // them, so both sides are brought to GTK's own label text and compared as strings. An action
    // without accelerators gives an empty set, and one that does not parse is skipped.
    std::set<std::string> labels;
    char** accels = gtk_application_get_accels_for_action(app, action.c_str());
    for (char** a = accels; a && *a; ++a) {
        guint key = 0;
        GdkModifierType mods{};
        if (gtk_accelerator_parse(*a, &key, &mods))
            labels.insert(base::take_string(gtk_accelerator_get_label(key, mods)));
    }
    // The array and its strings belong to the caller; g_strfreev also accepts null.
    g_strfreev(accels);
    return labels;
}

// The same conversion for a single accelerator, so that a reserved key can be compared with what
// the README writes. Text that GTK cannot parse gives an empty string, which equals no shortcut
// found in the text.
std::string label_of(std::string_view accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(std::string(accelerator).c_str(), &key, &mods)) return {};
    return base::take_string(gtk_accelerator_get_label(key, mods));
}

}  // namespace

TEST_F(Readme, EveryMenuPathItNamesIsOneOfTheProgramsWhole) {
    const ProgramMenus menus = program_menus(window_.get());
    // These checks come first because an empty menu set would make the later failures misleading,
    // and an empty page set would turn every mention of a Preferences page into an error.
    ASSERT_GE(menus.paths.size(), 100u);
    ASSERT_TRUE(menus.pages.contains("Shortcuts"));
    ASSERT_FALSE(menus.preferences_paths.empty());

    const std::string text = prose(readme());
    std::size_t checked = 0;
    // The iterator keeps positions inside `text` and a pointer to the regex, so both must be named
    // objects that outlive the loop. A temporary in either place would leave it dangling. The same
    // holds for the other regex loops below.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), MARKED_PATH); it != std::sregex_iterator();
         ++it) {
        const std::string path = (*it)[1];
        // Bold is also used for plain emphasis; only a bold text with an arrow in it is a path.
        if (path.find(ARROW) == std::string::npos) continue;
        ++checked;
        const std::vector<std::string> parts = split_path(path);
        // The head is everything before the last arrow. For "Edit ▸ Preferences... ▸ Shortcuts" it
        // is "Edit ▸ Preferences...", which is compared without its dots, while the last part must
        // be the exact title of a page.
        const std::string head = path.substr(0, path.rfind(ARROW));
        // A page of the Preferences window: "Preferences ▸ Shortcuts", or
        // after the command that opens it.
        if (menus.pages.contains(parts.back()) &&
            (head == "Preferences" || menus.preferences_paths.contains(without_dots(head))))
            continue;
        // The whole path is compared as the menus show it, so a command whose label ends in "..."
        // must be written with those dots in the README as well.
        EXPECT_TRUE(menus.paths.contains(path)) << "the menus have no \u201c" << path << "\u201d";
    }
    EXPECT_GT(checked, 10u) << "the README names almost no menu command";
    // Every path is marked, so that none is read only in part.
    const std::string unmarked = std::regex_replace(text, MARKED_PATH, "");
    // With the bold paths cut out, any arrow left over belongs to a path that the loop above never
    // looked at. The quoted piece starts up to 40 bytes before the arrow, or at the start of the
    // text when the arrow is nearer to it than that.
    for (std::size_t at = unmarked.find(ARROW); at != std::string::npos; at = unmarked.find(ARROW, at + 1))
        ADD_FAILURE() << "a path not in bold: \u2026" << unmarked.substr(at >= 40 ? at - 40 : 0, 80)
                      << "\u2026";
}

// Finds everything that looks like a shortcut, takes the command name written next to it and asks
// the application for the accelerators of that command's actions. A shortcut with no name beside
// it must be one of the known keys that belong to no command, so a new key in the README cannot
// pass unnoticed.
TEST_F(Readme, EveryShortcutItNamesIsTheOneOfTheCommandItNames) {
    const ProgramMenus menus = program_menus(window_.get());
    // Keys the text gives no command: those Vi Mode keeps for itself, and
    // keys of the toolkit and of the Find bar's and a snippet's fields.
    std::set<std::string> not_commands = {"Shift+Ctrl+U", "Shift+Enter", "Shift+Tab"};
    for (std::string_view key : ui::VIM_RESERVED_KEYS) not_commands.insert(label_of(key));

    // Inline code (file text, not keys) and the marks of paths left out.
    std::string text = std::regex_replace(prose(readme()), std::regex("`[^`]*`"), "");
    // The asterisks go but the words stay: a path in bold directly before a key must still end
    // with the command's name for name_before to find it.
    text = std::regex_replace(text, std::regex(R"(\*\*)"), "");
    // The name of the command a shortcut is written with: "Name (key",
    // "Name, key" or "key (Name)"; the longest name the menus know.
    auto name_before = [&](std::string_view before) -> std::string {
        // At most one separator is taken off, and the longer " (" is tried before "(" so that its
        // space goes too. For "Save (Ctrl+S" the text before the key is "Save (", which leaves
        // "Save".
        for (std::string_view end : {" (", "(", ", "})
            if (before.ends_with(end)) {
                before.remove_suffix(end.size());
                break;
            }
        std::string best;
        // Every name and every way to write its dots is tried against the end of the text, and a
        // longer match replaces a shorter one, so "Find in Files" wins over a command called
        // "Files". The character before the match must not be a letter or digit, or "Cut" would be
        // found at the end of "ShortCut". The result is empty when nothing fits.
        for (const auto& [name, actions] : menus.actions) {
            if (name.size() <= best.size()) continue;
            for (const std::string& written : {name, name + "...", name + "\u2026"})
                if (before.ends_with(written) &&
                    (before.size() == written.size() ||
                     !std::isalnum(static_cast<unsigned char>(before[before.size() - written.size() - 1]))))
                    best = name;
        }
        return best;
    };
    static const std::regex SHORTCUT(
        R"(((?:Ctrl|Shift|Alt|Super)\+)+(F[0-9]{1,2}|[A-Z][A-Za-z]*|[0-9]|[^\sA-Za-z0-9+])(?![A-Za-z0-9+])|\bF[0-9]{1,2}\b)");
    // The pattern takes one or more modifiers with a key, as in "Shift+Ctrl+P" or "Ctrl+,", or a
    // function key alone, as in "F5". Its lookahead refuses a match that would stop in the middle
    // of a longer word or before another plus, so a key name is taken whole or not at all.
    std::size_t checked = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), SHORTCUT); it != std::sregex_iterator();
         ++it) {
        const std::string key = it->str();
        const std::size_t at = static_cast<std::size_t>(it->position());
        const std::string line = text.substr(at >= 40 ? at - 40 : 0, 90);
        std::string name = name_before(std::string_view(text).substr(0, at));
        const std::string after = text.substr(at + key.size(), 80);
        // The form "key (Name)", tried only when no name stands before the key. In "Ctrl+S (Save)"
        // the rest is " (Save)": two bytes are skipped, the bracket closes at 6, and 6 - 2 = 4
        // bytes give "Save". Words in brackets that are no command leave the name empty.
        if (name.empty() && after.starts_with(" (")) {
            std::string inside = after.substr(2, after.find(')') - 2);
            if (menus.actions.contains(without_dots(inside))) name = without_dots(inside);
        }
        if (name.empty()) {
            EXPECT_TRUE(not_commands.contains(key)) << key << " names no command: \u2026" << line << "\u2026";
            continue;
        }
        ++checked;
        // One action with the key is enough, as a label may stand for several. The lookup with
        // at() cannot throw, because both ways of finding a name only return keys of this map.
        bool has_it = false;
        for (const std::string& action : menus.actions.at(name))
            has_it = has_it || accelerator_labels(gtk_app(), action).contains(key);
        EXPECT_TRUE(has_it) << name << " has no " << key << ": \u2026" << line << "\u2026";
    }
    EXPECT_GT(checked, 40u) << "the README names almost no shortcut";
}

TEST_F(Readme, EveryBacktickedSettingsKeyIsInTheSettingsRecord) {
    // The optional keys too, which the defaults leave out.
    config::Settings all = config::default_settings();
    // These settings have no default and are not written while they are unset, so they get some
    // value here. What the value is does not matter, for only the key before " = " is read.
    all.window_x = 0;
    all.window_y = 0;
    all.last_open_folder = "/";
    auto rendered = config::render_settings(all);
    ASSERT_TRUE(rendered);
    std::set<std::string> keys;
    std::istringstream lines(*rendered);
    static const std::regex KEY(R"(^([a-z][a-z0-9_]*) = )");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, KEY)) keys.insert(m[1]);
    }
    // Guards the line pattern: if the renderer wrote its lines in another form, few keys would be
    // collected and every name in the README would be reported as unknown.
    ASSERT_GT(keys.size(), 20u);

    // Snake-case names in backticks are settings keys, but for the few
    // other names the guide gives (files' header keys, code for contributors).
    const std::set<std::string> OTHER_NAMES = {
        "run_until",
    };
    const std::string text = readme();
    static const std::regex TICKED("`([a-z][a-z0-9]*(?:_[a-z0-9]+)+)`");
    // The pattern asks for at least one underscore, so a single word in backticks such as `output`
    // is not taken for a setting here. Whether one-word keys are right is checked by the test of
    // the settings table.
    std::size_t seen = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), TICKED); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        if (OTHER_NAMES.contains(name)) continue;
        ++seen;
        EXPECT_TRUE(keys.contains(name)) << "`" << name << "` is not a settings key";
    }
    EXPECT_GT(seen, 5u) << "the README names almost no setting";
}

namespace {

// A fenced block of a Markdown text: its info string's words after the
// language name the file it shows ("```toml settings.toml").
struct Example {
    // The first word after the fence, empty for a bare one.
    std::string language;
    // The second word, empty if there is none. It chooses the reader that checks the example.
    std::string file;
    std::string text;
    // The line of the opening fence, counted from 1, so that a failure can say "README.md:120".
    size_t line = 0;
};

// Reads the text line by line with `open` as the only state: empty outside a block, and holding
// the example being collected inside one. Blocks come back in the order of the text. One that is
// still open when the text ends is not returned.
std::vector<Example> fenced_examples(const std::string& markdown) {
    std::vector<Example> out;
    std::istringstream lines(markdown);
    std::optional<Example> open;
    size_t indent = 0;
    size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const size_t first = line.find_first_not_of(' ');
        const std::string_view rest =
            first == std::string::npos ? std::string_view() : std::string_view(line).substr(first);
        if (!open) {
            if (!rest.starts_with("```")) continue;
            open.emplace();
            open->line = number;
            // A block inside a list item is indented as a whole. The depth of its opening fence is
            // taken off each of its lines, so with a fence at column 3 the line "   a = 1" becomes
            // "a = 1" and deeper indentation within the example survives.
            indent = first;
            std::istringstream info{std::string(rest.substr(3))};
            info >> open->language >> open->file;
            continue;
        }
        // Only a bare fence closes a block. A line such as "```toml" inside an open block is part
        // of its text.
        if (rest == "```") {
            out.push_back(std::move(*open));
            // Moving out of an optional leaves it holding a moved-from value. Without the reset
            // the next opening fence would be read as text of this block.
            open.reset();
            continue;
        }
        // A line shorter than the indentation, usually a blank one, becomes an empty line. Cutting
        // it at that position would throw.
        open->text += (line.size() >= indent ? line.substr(indent) : std::string()) + "\n";
    }
    return out;
}

// The manager gives null for an id it does not know, and the pointer turns into the answer. The
// language it returns stays the manager's own, so nothing is released here.
bool is_language_id(const std::string& id) {
    return gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), id.c_str());
}

// The commands of the built-in table that have `accelerator` besides `command`.
std::vector<std::string> taken_by(const std::string& accelerator, const std::string& command) {
    return config::commands_with_shortcut({}, accelerator, command, {});
}

void expect_free_shortcut(const std::string& accelerator, const std::string& command,
                          const std::string& where) {
    guint key = 0;
    GdkModifierType mods{};
    // The key must be non-zero as well, since an accelerator made of modifiers alone cannot be
    // pressed as a shortcut.
    EXPECT_TRUE(gtk_accelerator_parse(accelerator.c_str(), &key, &mods) && key)
        << where << ": " << accelerator << " is not a shortcut GTK reads";
    const auto others = taken_by(accelerator, command);
    EXPECT_TRUE(others.empty()) << where << ": " << accelerator << " is taken by "
                                << (others.empty() ? "" : others.front());
}

// What a reader passes over, as the program says it.
std::string said(const config::PassedOverList& items) {
    // No notes become an empty string, so callers compare with "" and a failure prints the very
    // sentences a user would see.
    return items.empty() ? std::string() : config::passed_over_text("", items);
}

// Reads the text once as the program does, and once as raw header lines, since only the raw lines
// show a key that the program does not know. An ASSERT in a helper like this leaves the helper
// alone, so the calling test goes on to its next example.
void check_script_header(const std::string& file, const std::string& text, const std::string& where) {
    config::PassedOverList passed_over;
    auto script = scripts::script_from_file(fs::path("/scripts") / file, text, false, &passed_over);
    ASSERT_TRUE(script) << where << " is not a script";
    EXPECT_EQ(said(passed_over), "") << where;
    for (const auto& [key, value] : scripts::scan_script_header(text)) {
        const std::string at = where + " tessarin-" + key + ": " + value;
        if (key == "name") {
            EXPECT_EQ(script->name, value) << at;
        } else if (key == "input") {
            EXPECT_TRUE(scripts::parse_script_input(value)) << at;
        } else if (key == "output") {
            EXPECT_TRUE(scripts::parse_script_output(value)) << at;
        } else if (key == "language" || key == "languages") {
            // Both spellings fill the same list, and each id in it must be a language the toolkit
            // knows.
            EXPECT_FALSE(script->languages.empty()) << at;
            for (const std::string& id : script->languages)
                EXPECT_TRUE(is_language_id(id)) << at << ": " << id;
        } else if (key == "shortcut") {
            // The command is the action with the script's name as its target, for example
            // "win.run-script::Sort Lines". It is passed along so that a script is not reported as
            // the one who holds its own shortcut.
            expect_free_shortcut(value, "win.run-script::" + script->name, at);
        } else if (key == "on") {
            // "save" is the only event accepted: "save, open" would fail on "open" even though
            // run_on_save may be set.
            for (const std::string& event : base::split_comma_list(value)) EXPECT_EQ(event, "save") << at;
            EXPECT_TRUE(script->run_on_save) << at;
        } else {
            ADD_FAILURE() << at << ": no such header key";
        }
    }
}

void check_manifest(const std::string& text, const std::string& where) {
    config::PassedOverList passed_over;
    auto commands = scripts::read_manifest_commands(text, "/plugins/example", &passed_over);
    ASSERT_TRUE(commands) << where << ": " << commands.error().message;
    EXPECT_EQ(said(passed_over), "") << where;
    // An example that yields no command would make the loop below pass without checking anything.
    ASSERT_FALSE(commands->empty()) << where;
    for (const scripts::Script& command : *commands) {
        for (const std::string& id : command.languages)
            EXPECT_TRUE(is_language_id(id)) << where << ": " << id;
        // The target comes from script_target and not from the name, as it did for a script file,
        // because that is how a plugin's command is addressed.
        if (command.shortcut)
            expect_free_shortcut(*command.shortcut, "win.run-script::" + scripts::script_target(command),
                                 where);
    }
}

void check_shortcuts(const std::string& text, const std::string& where) {
    auto overrides = config::parse_shortcut_overrides(text);
    ASSERT_TRUE(overrides) << where << ": " << overrides.error().message;
    ASSERT_FALSE(overrides->empty()) << where;
    for (const auto& [command, accelerators] : *overrides) {
        // A command is recognised by having a built-in shortcut, so an example must not use one
        // that has none, even if the program knows it.
        EXPECT_FALSE(config::default_shortcuts(command, {}).empty()) << where << ": no command " << command;
        for (const std::string& accelerator : accelerators)
            expect_free_shortcut(accelerator, command, where + " " + command);
    }
}

std::set<std::string> settings_keys() {
    config::Settings all = config::default_settings();
    all.window_x = 0;
    all.window_y = 0;
    all.last_open_folder = "/";
    std::set<std::string> keys;
    std::istringstream lines(config::render_settings(all).value());
    // The key is the text before the first " = ". A line without that sign would be taken whole as
    // a key, so this relies on the renderer writing one `key = value` per line and nothing else.
    for (std::string line; std::getline(lines, line);) keys.insert(line.substr(0, line.find(" = ")));
    return keys;
}

// The keys of a settings text that the settings file's reader passes over,
// said as the program says them.
config::PassedOverList settings_passed_over(const std::string& text) {
    const std::set<std::string> keys = settings_keys();
    // The views point into the strings of `keys`, which must therefore stay alive and unchanged
    // until the check is done.
    const std::vector<std::string_view> known(keys.begin(), keys.end());
    config::PassedOverList passed_over;
    // Text that is not TOML gives an empty list and so looks as if nothing was passed over.
    // check_settings asserts that the text was read before it relies on this.
    if (auto table = config::parse_toml(text, "settings.toml"))
        config::note_unknown_keys(*table, known, "", &passed_over);
    return passed_over;
}

void check_settings(const std::string& text, const std::string& where) {
    auto settings = config::parse_settings(text);
    ASSERT_TRUE(settings) << where << ": " << settings.error().message;
    EXPECT_EQ(said(settings_passed_over(text)), "") << where;
    EXPECT_EQ(said(ui::unusable_settings(*settings)), "") << where;
    // An example that repeats the defaults would pass every other check even if the reader ignored
    // it.
    ASSERT_NE(*settings, config::default_settings()) << where << " changes nothing";
    const std::string rendered = config::render_settings(*settings).value();
    const std::set<std::string> keys = settings_keys();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Every remaining line must be one complete setting, spaced as the renderer spaces it.
        // "key=1", or an array spread over several lines, would be reported although the reader
        // may accept it.
        if (line.empty() || line.starts_with('#')) continue;
        EXPECT_TRUE(keys.contains(line.substr(0, line.find(" = ")))) << where << ": " << line;
        // Read as written: the program writes the same line back.
        EXPECT_NE(rendered.find(line + "\n"), std::string::npos) << where << ": " << line;
    }
}

void check_servers(const std::string& text, const std::string& where) {
    config::PassedOverList passed_over;
    auto overrides = lsp::parse_server_overrides(text, &passed_over);
    ASSERT_TRUE(overrides) << where << ": " << overrides.error();
    EXPECT_EQ(said(passed_over), "") << where;
    ASSERT_FALSE(overrides->empty()) << where;
    for (const auto& [language, entry] : *overrides) {
        EXPECT_TRUE(is_language_id(language)) << where << ": [" << language << "]";
        // The choice is made from the example's entries and the search path of the machine running
        // the test. An entry with a command therefore passes only where its program is found, and
        // the name of the launch must be the first word of that command. An entry that neither
        // switches off nor names a command is only checked for its language id.
        const lsp::ServerChoice choice = lsp::choose_server(language, *overrides, lsp::server_search_path());
        if (entry.enabled == false) {
            EXPECT_TRUE(std::holds_alternative<lsp::ServerSwitchedOff>(choice)) << where << ": " << language;
        } else if (entry.command) {
            // The example's programs are installed with the project's dependencies.
            const auto* launch = std::get_if<lsp::ServerLaunch>(&choice);
            ASSERT_TRUE(launch) << where << ": " << language;
            EXPECT_EQ(launch->name, entry.command->front()) << where << ": " << language;
        }
    }
}

void check_snippets(const std::string& text, const std::string& where) {
    config::PassedOverList passed_over;
    auto snippets = config::parse_snippets_text(text, "snippets.toml", &passed_over);
    ASSERT_TRUE(snippets) << where << ": " << snippets.error();
    EXPECT_EQ(said(passed_over), "") << where;
    ASSERT_FALSE(snippets->empty()) << where;
    for (const config::Snippet& snippet : *snippets) {
        EXPECT_FALSE(snippet.trigger.empty()) << where << ": " << snippet.name;
        // An example's bare $N repeats what is typed into its ${N:…}: a
        // number with no place of its own is a slip of the pen.
        size_t at = 0;
        std::map<uint32_t, std::pair<int, int>> uses;  // number → (with a default, bare)
        for (const text::SnippetPart& part :
             text::parse_snippet_body(snippet.body, at, text::SnippetContext::TopLevel))
            if (const auto* stop = std::get_if<text::SnippetTabStop>(&part); stop && stop->number != 0)
                ++(stop->default_text ? uses[stop->number].first : uses[stop->number].second);
        // For a body with ${1:name} and one $1 the counts are 1 and 1, which passes. A lone $2 has
        // 0 and 1 and fails the first check; a second bare $1 makes the bare count 2 and fails the
        // other. Number 0 was left out above, as it needs no text of its own.
        for (const auto& [number, count] : uses) {
            EXPECT_EQ(count.first, 1) << where << ": " << snippet.name << ": $" << number << " has "
                                      << count.first << " places with a text";
            EXPECT_LE(count.second, 1) << where << ": " << snippet.name << ": $" << number;
        }
        for (const std::string& id : snippet.languages)
            EXPECT_TRUE(is_language_id(id)) << where << ": " << id;
    }
}

}  // namespace

// Collects the examples in fenced blocks first and the ones written inline after that, and hands
// each to the checker of the file it belongs to. The fence's file name makes that choice, so a
// block without a name is an error where it looks like TOML or like a script header.
TEST_F(Readme, EveryConfigurationExampleIsReadByTheProgramsOwnReader) {
    // Key steps of macros are really played, so they need an open document to act on.
    TessarinEditorView* view = open_file(home_.work() / "a.py", "one\ntwo\n");
    ASSERT_TRUE(view);
    // A lambda and not a helper like the others because it needs this test's window and view.
    auto check_macros = [&](const std::string& text, const std::string& where) {
        config::PassedOverList passed_over;
        auto macros = config::parse_macros(text, "macros.toml", &passed_over);
        ASSERT_TRUE(macros) << where << ": " << macros.error().message;
        EXPECT_EQ(said(passed_over), "") << where;
        ASSERT_FALSE(macros->empty()) << where;
        for (const config::Macro& macro : *macros) {
            for (const config::Step& step : macro.steps) {
                if (step.kind == config::Step::Kind::Action) {
                    EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(window_.get()), step.value.c_str()))
                        << where << ": no command " << step.value;
                } else if (step.kind == config::Step::Kind::Key) {
                    // The key changes the document, which is not put back between steps or
                    // examples. Only whether the key was understood counts here, never the
                    // resulting text.
                    EXPECT_TRUE(editor::replay_key(view, step.value)) << where << ": key " << step.value;
                } else if (step.kind == config::Step::Kind::Vim) {
                    // Read back as vim writes it: a "<Ecs>" would be five keys.
                    std::string written;
                    // Every key goes through the parser and back to text. For "A;<Esc>j0" the five
                    // keys A, ;, <Esc>, j and 0 give the same string again. A key that has no
                    // notation adds "?", which shows up as a difference.
                    for (const editor::VimKey& key : editor::parse_vim_keys(step.value))
                        written += editor::vim_key_notation(key.keyval, key.state).value_or("?");
                    EXPECT_EQ(written, step.value) << where << ": vim keys";
                }
            }
        }
    };

    const std::string text = readme();
    // Remembers which files had an example. The end of the test compares this with the full list,
    // so an example that is removed or loses its file name does not just go unchecked.
    std::set<std::string> kinds;
    for (const Example& example : fenced_examples(text)) {
        const std::string where = "README.md:" + std::to_string(example.line);
        if (example.language == "toml" || example.file.ends_with(".toml")) {
            kinds.insert(example.file);
            if (example.file == "settings.toml")
                check_settings(example.text, where);
            else if (example.file == "shortcuts.toml")
                check_shortcuts(example.text, where);
            else if (example.file == "language_servers.toml")
                check_servers(example.text, where);
            else if (example.file == "snippets.toml")
                check_snippets(example.text, where);
            else if (example.file == "macros.toml")
                check_macros(example.text, where);
            else if (example.file == "plugin.toml")
                check_manifest(example.text, where);
            else
                ADD_FAILURE() << where << ": a TOML example that names no file the program reads";
        } else if (example.file.starts_with("scripts/")) {
            kinds.insert("scripts/");
            // Drops the eight characters of "scripts/", so "scripts/sort.sh" is checked as
            // "sort.sh".
            check_script_header(example.file.substr(8), example.text, where);
        } else if (example.text.find("tessarin-") != std::string::npos) {
            // Without a file name the block would reach no checker, and its header lines could go
            // stale.
            ADD_FAILURE() << where << ": a script example that names no file in scripts/";
        }
    }
    // TOML lines written inline ("`run = [\"sh\", \"-c\", …]`") are TOML,
    // and a settings key's line is one the settings reader takes as it is.
    static const std::regex INLINE_TOML(R"(`([A-Za-z0-9_"][A-Za-z0-9_."-]* = ["'\[{0-9+tf-][^`]*)`)");
    const std::set<std::string> keys = settings_keys();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), INLINE_TOML); it != std::sregex_iterator();
         ++it) {
        const std::string line = (*it)[1];
        const std::string where = "README.md `" + line + "`";
        auto parsed = config::parse_toml(line + "\n", "README.md");
        EXPECT_TRUE(parsed) << where << ": " << (parsed ? "" : parsed.error().message);
        // Any inline TOML must parse, but only lines whose key is a setting go on to the settings
        // reader. A line from a manifest or a snippet is not one of its keys.
        if (parsed && keys.contains(line.substr(0, line.find(" = ")))) {
            auto settings = config::parse_settings(line + "\n");
            EXPECT_TRUE(settings) << where;
            if (settings) {
                EXPECT_EQ(said(ui::unusable_settings(*settings)), "") << where;
                // A number outside its range is read as the default.
                EXPECT_NE(config::render_settings(*settings).value().find(line + "\n"), std::string::npos)
                    << where << " is not read as written";
            }
        }
    }
    // A macro's steps written inline: "`{ vim = \"A;<Esc>j0\" }`".
    static const std::regex INLINE_STEP(R"(`(\{ *[a-z_]+ = [^`]*\})`)");
    // A step is only a part of a file, so a small macro is built around it: `{ vim = "j" }`
    // becomes the one entry of `steps`, and the checker sees a complete macros.toml.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), INLINE_STEP); it != std::sregex_iterator();
         ++it)
        check_macros("[[macro]]\nname = \"inline\"\nsteps = [" + (*it)[1].str() + "]\n",
                     "README.md `" + (*it)[1].str() + "`");
    // shortcuts.toml lines written inline, such as in a table.
    static const std::regex INLINE_SHORTCUT(R"(`("(?:win|app)\.[^"`]+" = \[[^`]*\])`)");
    // Only a quoted name beginning with win. or app. and followed by an array counts, which is a
    // full line of shortcuts.toml and can be checked as a file of its own.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), INLINE_SHORTCUT);
         it != std::sregex_iterator(); ++it)
        check_shortcuts((*it)[1].str() + "\n", "README.md `" + (*it)[1].str() + "`");
    for (const char* kind : {"settings.toml", "shortcuts.toml", "language_servers.toml", "snippets.toml",
                             "macros.toml", "plugin.toml", "scripts/"})
        EXPECT_TRUE(kinds.contains(kind)) << "the README shows no example of " << kind;
}

TEST_F(Readme, TheProgramsSeededExamplesWorkAsWritten) {
    // The scripts folder's example: only its three header lines are read as such.
    const std::string example(ui::SCRIPTS_EXAMPLE);
    // The general check covers what any script header must fulfil; the lines after it pin down
    // what this one example says, including the fields it leaves unset.
    check_script_header("sort-lines-example.sh", example, "the scripts example");
    auto script = scripts::script_from_file("/scripts/sort-lines-example.sh", example, true);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->name, "Sort Lines (Example)");
    EXPECT_EQ(script->input, scripts::ScriptInput::Selection);
    EXPECT_EQ(script->output, scripts::ScriptOutput::Replace);
    EXPECT_TRUE(script->languages.empty());
    EXPECT_FALSE(script->shortcut);
    EXPECT_FALSE(script->run_on_save);
    EXPECT_EQ(scripts::scan_script_header(example).size(), 3u);

    // The plugins folder's README: its indented manifest.
    const std::string plugins(ui::PLUGINS_README);
    std::string manifest;
    std::istringstream lines(plugins);
    bool in_example = false;
    for (std::string line; std::getline(lines, line);) {
        // Four spaces mark the manifest, as in Markdown, and are cut off. The first line without
        // them ends it, so the example must hold no bare blank line, or only the part above that
        // line is checked.
        if (line.starts_with("    ")) {
            in_example = true;
            manifest += line.substr(4) + "\n";
        } else if (in_example) {
            break;
        }
    }
    check_manifest(manifest, "the plugins README");

    // The language-server template: its commented example, uncommented.
    const std::string template_text(lsp::SERVER_OVERRIDES_TEMPLATE);
    std::string uncommented;
    // Everything from the first "# [" to the end of the template is taken as the example, so no
    // other remarks may follow it. If there is no such line, substr throws and the test fails.
    std::istringstream template_lines(template_text.substr(template_text.find("# [")));
    // Each line loses its leading "# ". A line of at most two characters, such as a lone "#",
    // becomes a blank line.
    for (std::string line; std::getline(template_lines, line);)
        uncommented += (line.size() > 2 ? line.substr(2) : std::string()) + "\n";
    check_servers(uncommented, "the language-server template");
    // The languages it names are the table's own.
    std::set<std::string> ids;
    for (const lsp::ServerSpec& spec : lsp::BUILTIN_SERVERS)
        for (std::string_view id : spec.language_ids) ids.insert(std::string(id));
    // The 10 is the length of "such as\n# ": seven letters and space, the break, the sign and its
    // space. The list then runs up to the first full stop.
    const size_t from = template_text.find("such as\n# ") + 10;
    std::string named = template_text.substr(from, template_text.find('.', from) - from);
    // Line starts and the word before the last name are removed, so "c, cpp,\n# go, and rust"
    // becomes "c, cpp,go, rust". A comma must stand before "and", or the last two names would run
    // together into one.
    for (const std::string& id :
         base::split_comma_list(std::regex_replace(named, std::regex("\n# |and "), "")))
        EXPECT_TRUE(ids.contains(id)) << "the template names " << id;

    // Every shortcut a seeded text suggests in passing is free.
    static const std::regex ACCELERATOR(R"((?:<(?:Control|Alt|Shift|Super)>)+[A-Za-z0-9]+)");
    // Looks for texts like "<Control><Alt>s" in whole files, comments included, because a user who
    // copies a suggestion from a remark expects it to work just as well.
    for (const std::string& seeded : {example, plugins, template_text})
        for (auto it = std::sregex_iterator(seeded.begin(), seeded.end(), ACCELERATOR);
             it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(taken_by(it->str(), "").empty()) << it->str() << " is taken";
}

namespace {

// The table rows under the header line that starts with `header`, cells trimmed.
std::vector<std::vector<std::string>> table_after(const std::string& text, const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    // The line break before the header makes sure that it starts a line. A table that is not found
    // gives no rows, so callers that need one check the number of rows or what they gathered from
    // them.
    size_t at = text.find("\n" + header);
    if (at == std::string::npos) return rows;
    std::istringstream lines(text.substr(at + 1));
    std::string line;
    std::getline(lines, line);  // the header
    std::getline(lines, line);  // its rule
    while (std::getline(lines, line) && line.starts_with('|')) {
        // Without its first bar, "| a | b |" is split into "a" and "b". The closing bar ends the
        // last cell and starts no new one, because getline finds nothing behind it. A bar inside a
        // cell would split that cell too.
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream parts(line.substr(1));
        while (std::getline(parts, cell, '|')) cells.emplace_back(base::trim_space(cell));
        rows.push_back(std::move(cells));
    }
    return rows;
}

std::vector<std::string> ticked(const std::string& cell) {
    std::vector<std::string> out;
    // A span holding a backtick is fenced by two: `` "a`b" ``.
    static const std::regex TICK("`` (.+?) ``|`([^`]+)`");
    // The two-backtick form is tried first, otherwise its inner backtick would end the span early.
    // Exactly one of the two groups has matched, so "`c`, `cpp`" gives c and cpp.
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), TICK); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].matched ? (*it)[1] : (*it)[2]);
    return out;
}

}  // namespace

// Row and table entry are paired by position, so both must keep the same order. The equal sizes
// asserted first also keep the index within the table.
TEST(ReadmeTables, TheLanguageTableIsTheBuiltInServerTable) {
    const auto rows = table_after(readme(), "| language ids |");
    ASSERT_EQ(rows.size(), lsp::BUILTIN_SERVERS.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const lsp::ServerSpec& spec = lsp::BUILTIN_SERVERS[i];
        std::vector<std::string> ids = ticked(rows[i][0]);
        std::vector<std::string> expected(spec.language_ids.begin(), spec.language_ids.end());
        // Within a row the ids may stand in any order. The programs are compared unsorted, as
        // their order in the README must be that of the table's commands.
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected) << rows[i][0];
        std::vector<std::string> programs;
        for (const auto& command : spec.commands) programs.emplace_back(command.front());
        EXPECT_EQ(base::split_comma_list(rows[i][2]), programs) << rows[i][0];
    }
}

TEST(ReadmeTables, TheSettingsTableListsEveryKeyWithItsDefault) {
    const auto rows = table_after(readme(), "| key | default |");
    std::map<std::string, std::string> defaults;
    std::istringstream lines(config::render_settings(config::default_settings()).value());
    // Key and value are cut at the first " = ", which is three characters long. Strings keep their
    // quotes, so the README must show a default exactly as the settings file writes it.
    for (std::string line; std::getline(lines, line);)
        defaults[line.substr(0, line.find(" = "))] = line.substr(line.find(" = ") + 3);
    std::set<std::string> listed;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 3u);
        const auto key = ticked(row[0]);
        // One key per row; two keys sharing a row could not both be compared with a single
        // default.
        ASSERT_EQ(key.size(), 1u) << row[0];
        listed.insert(key[0]);
        const auto value = ticked(row[1]);
        if (defaults.contains(key[0])) {
            ASSERT_EQ(value.size(), 1u) << key[0];
            EXPECT_EQ(value[0], defaults[key[0]]) << key[0];
        } else {
            EXPECT_EQ(row[1], "\u2014") << key[0] << " has no default";
        }
    }
    // Compared as whole sets, so this fails both for a setting missing from the table and for a
    // row whose setting no longer exists.
    EXPECT_EQ(listed, settings_keys());

    // A range the table states ("(8 to 72)") is the one the reader keeps:
    // its ends are read as written, the numbers beyond them are not.
    const auto read_back = [](const std::string& key, long value) {
        auto settings = config::parse_settings(fmt::format("{} = {}\n", key, value));
        if (!settings) return false;
        // The line breaks on both sides keep a key from matching the end of a longer one, and 7
        // from matching 72. A value the reader refuses is written back as something else, so its
        // line is not found.
        return config::render_settings(*settings).value().find(fmt::format("\n{} = {}\n", key, value)) !=
               std::string::npos;
    };
    static const std::regex RANGE(R"(\((\d+) to (\d+)\))");
    size_t ranges = 0;
    for (const auto& row : rows) {
        std::smatch range;
        if (row.size() < 3 || !std::regex_search(row[2], range, RANGE)) continue;
        ++ranges;
        const std::string key = ticked(row[0]).at(0);
        // For "(8 to 72)" the values 8 and 72 must come back and 7 and 73 must not. Trying both
        // sides of each end catches a range that is stated too wide as well as one stated too
        // narrow.
        const long lo = std::stol(range[1]), hi = std::stol(range[2]);
        EXPECT_TRUE(read_back(key, lo)) << key << " = " << lo;
        EXPECT_TRUE(read_back(key, hi)) << key << " = " << hi;
        EXPECT_FALSE(read_back(key, lo - 1)) << key << " = " << lo - 1 << " is read";
        EXPECT_FALSE(read_back(key, hi + 1)) << key << " = " << hi + 1 << " is read";
    }
    EXPECT_GT(ranges, 2u) << "the table states almost no range";
}

// Works in one direction: every value the README lists must be one the parser takes. A value the
// parser knows but the README leaves out is not noticed.
TEST(ReadmeTables, TheValuesItListsAsAllowedAreTheReadersOwn) {
    const std::string text = prose(readme());
    // "`output` is `replace`, `document`, … or `nothing`;"
    const struct {
        const char* key;
        std::function<bool(const std::string&)> known;
    } lists[] = {
        {"input", [](const std::string& v) { return bool(scripts::parse_script_input(v)); }},
        {"output", [](const std::string& v) { return bool(scripts::parse_script_output(v)); }},
    };
    for (const auto& list : lists) {
        const std::string opening = fmt::format("`{}` is ", list.key);
        const size_t from = text.find(opening);
        ASSERT_NE(from, std::string::npos) << "the README lists no value of " << list.key;
        // The list is the text between the opening words and the next semicolon, so the README has
        // to keep that form. Without a semicolon it would run to the end of the text and collect
        // unrelated code spans.
        const std::string sentence =
            text.substr(from + opening.size(), text.find(';', from) - from - opening.size());
        const std::vector<std::string> values = ticked(sentence);
        EXPECT_GT(values.size(), 2u) << sentence;
        for (const std::string& value : values) EXPECT_TRUE(list.known(value)) << list.key << ": " << value;
    }
    // The colour schemes the settings table offers.
    for (const auto& row : table_after(readme(), "| key | default |")) {
        if (ticked(row.at(0)) != std::vector<std::string>{"color_scheme"}) continue;
        for (const std::string& id : ticked(row.at(2))) {
            if (id.starts_with('~')) continue;  // the folder of the user's own
            EXPECT_TRUE(gtk_source_style_scheme_manager_get_scheme(
                gtk_source_style_scheme_manager_get_default(), id.c_str()))
                << "no colour scheme " << id;
        }
    }
}

TEST(ReadmeTables, EveryOptionItNamesIsOneHelpLists) {
    char* out = nullptr;
    int status = 0;
    // g_spawn_sync asks for a non-const array but does not change it, which is why the cast below
    // is allowed. The closing null marks its end.
    const char* argv[] = {TESSARIN_BINARY, "--help-all", nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                             nullptr, &out, nullptr, &status, nullptr));
    // The output is allocated for the caller, so it is copied before it is freed; a null must not
    // reach the string's constructor.
    const std::string help = out ? out : "";
    g_free(out);
    ASSERT_NE(help.find("--help"), std::string::npos) << help;
    // The program's own options: a lone `--option`, or one on a command
    // line that starts the program. Other programs' options are theirs.
    const std::string text = prose(readme());
    static const std::regex SPAN("`([^`]*)`");
    static const std::regex OPTION(R"((?:^|\s)(--[a-z][a-z0-9-]*))");
    size_t seen = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), SPAN); it != std::sregex_iterator(); ++it) {
        const std::string span = (*it)[1];
        // The last test finds the program in the middle of a line, as after a variable set for it:
        // `NAME=1 build/tessarin --help`. A span such as `cmake --build build` fits none of them
        // and is skipped.
        const bool ours = span.starts_with("--") || span.starts_with("tessarin ") ||
                          span.starts_with("build/tessarin ") ||
                          span.find(" build/tessarin ") != std::string::npos;
        if (!ours) continue;
        for (auto o = std::sregex_iterator(span.begin(), span.end(), OPTION); o != std::sregex_iterator();
             ++o) {
            const std::string option = (*o)[1];
            ++seen;
            // The spelling helper's start is the program's own, never the user's.
            if (option == text::SPELL_JUDGE_ARG) continue;
            EXPECT_TRUE(std::regex_search(help, std::regex("\\s" + option + "\\b")))
                << "--help does not list " << option;
        }
    }
    EXPECT_GT(seen, 0u);
}

TEST(ReadmeTables, TheLanguageNamesItGivesAreTheOnesTheProgramShows) {
    GtkSourceLanguageManager* manager = gtk_source_language_manager_get_default();
    std::set<std::string> shown;
    // The list of ids belongs to the manager and ends with null. The names are those the toolkit
    // shows for each id, so they are compared with the README's words and not with its ids.
    for (const char* const* id = gtk_source_language_manager_get_language_ids(manager); id && *id; ++id)
        shown.insert(gtk_source_language_get_name(gtk_source_language_manager_get_language(manager, *id)));
    size_t checked = 0;
    for (const auto& row : table_after(readme(), "| language ids |")) {
        // Where the system has none of a row's languages, the program shows
        // no name for it to match.
        const std::vector<std::string> ids = ticked(row.at(0));
        // One known language in the row is enough for its names to be checked.
        if (std::none_of(ids.begin(), ids.end(), [](const std::string& id) { return is_language_id(id); }))
            continue;
        // "C and its headers (`.h`)", "C++, its headers, CUDA": the names start with a capital.
        const std::string cell = std::regex_replace(row.at(1), std::regex(" and "), ", ");
        // "C and its headers (`.h`)" turns into "C" and "its headers (`.h`)". The bracket is cut
        // off, and the second part is skipped for its small first letter, so only "C" is looked
        // up.
        for (std::string name : base::split_comma_list(cell)) {
            name = std::regex_replace(name, std::regex(R"( *\(.*\)$)"), "");
            // isupper takes an int that must fit an unsigned char; a negative char, as in a name
            // starting with a UTF-8 byte, would be undefined without the cast.
            if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) continue;
            ++checked;
            EXPECT_TRUE(shown.contains(name)) << "the program shows no language " << name;
        }
    }
    EXPECT_GT(checked, 10u);
}

namespace {

// Every string literal of the program's sources: the names of its files and
// of the variables it reads are spelt there, once, by the code that uses them.
std::set<std::string> source_literals() {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TESSARIN_SOURCE_DIR) / "src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        std::stringstream read;
        read << in.rdbuf();
        const std::string code = read.str();
        for (std::size_t i = 0; i < code.size(); ++i) {
            // A quote after an apostrophe is the character '"', and one after a backslash is
            // escaped; neither opens a literal.
            if (code[i] != '"' || (i > 0 && code[i - 1] == '\'') || (i > 0 && code[i - 1] == '\\')) continue;
            std::string literal;
            std::size_t j = i + 1;
            for (; j < code.size() && code[j] != '"' && code[j] != '\n'; ++j) {
                // The backslash is dropped and the next character kept as it is, so an escaped
                // quote does not end the literal. A break written as \n becomes the letter n,
                // which does not matter for file and variable names.
                if (code[j] == '\\' && j + 1 < code.size()) ++j;
                literal += code[j];
            }
            out.insert(std::move(literal));
            // Goes on behind the closing quote, which would otherwise open the next literal and
            // turn the code between two strings into text.
            i = j;
        }
    }
    return out;
}

// "settings.toml" is found as a literal of its own or as the end of a longer path such as
// "/settings.toml". A name ending in a slash is a folder, which is also found as the beginning of
// a path: "scripts/" fits "scripts/a.sh".
bool names_a_file_of(const std::set<std::string>& literals, std::string name) {
    const bool folder = name.ends_with('/');
    if (folder) name.pop_back();
    for (const std::string& literal : literals)
        if (literal == name || literal.ends_with("/" + name) || (folder && literal.starts_with(name + "/")))
            return true;
    return false;
}

}  // namespace

TEST(ReadmeTables, TheFilesAndVariablesItNamesAreTheProgramsOwn) {
    const std::string text = readme();
    const std::set<std::string> literals = source_literals();
    // A name that must be there; if it is missing, the scan of the sources went wrong and the
    // checks below would blame the README instead.
    ASSERT_TRUE(literals.contains("settings.toml"));
    std::set<std::string> files;
    for (const auto& row : table_after(text, "| file |"))
        for (const std::string& name : ticked(row.at(0))) files.insert(name);
    ASSERT_GT(files.size(), 15u);
    static const std::regex DATA_FILE(R"(`([A-Za-z0-9_.-]+\.(?:toml|json))`)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), DATA_FILE); it != std::sregex_iterator();
         ++it)
        files.insert((*it)[1]);
    for (const std::string& file : files)
        EXPECT_TRUE(names_a_file_of(literals, file)) << "the program has no file " << file;

    // Any other file the prose names by itself, in backticks or not: one
    // the program spells, a file of this tree, a language definition of
    // the toolkit's, or a name a spelt ending fits ("main_test.go").
    const std::string words = prose(text);
    std::set<std::string> named;
    static const std::regex TICKED_FILE(R"(`([A-Za-z0-9_~/.-]*[A-Za-z0-9_-]\.[a-z]{1,5})`)");
    for (auto it = std::sregex_iterator(words.begin(), words.end(), TICKED_FILE);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    // Code spans were collected just above, and link targets are addresses rather than names in
    // the text, so both are removed before the plain words are searched.
    const std::string untickd = std::regex_replace(words, std::regex("`[^`]*`|\\]\\([^)]*\\)"), "");
    static const std::regex PROSE_FILE(
        R"((?:^|[\s(])([A-Za-z0-9_-][A-Za-z0-9_.-]*\.(?:toml|json|bak|txt))\b)");
    for (auto it = std::sregex_iterator(untickd.begin(), untickd.end(), PROSE_FILE);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    for (const std::string& name : named) {
        const std::string base = fs::path(name).filename().string();
        // A literal such as "_test.go" is an ending the program attaches to other names. It fits
        // "main_test.go", but a file called just "_test.go" has to be found by one of the other
        // ways.
        const bool ending = std::any_of(literals.begin(), literals.end(), [&](const std::string& l) {
            return l.size() > 2 && l[0] == '_' && base.ends_with(l) && base != l;
        });
        // The copy kept beside a file the program writes ("settings.toml.bak").
        const bool kept_copy = base.ends_with(".bak") && literals.contains(".bak") &&
                               names_a_file_of(literals, base.substr(0, base.size() - 4));
        EXPECT_TRUE(names_a_file_of(literals, name) || names_a_file_of(literals, base) || ending ||
                    kept_copy || fs::exists(fs::path(TESSARIN_SOURCE_DIR) / name) ||
                    fs::exists(fs::path("/usr/share/gtksourceview-5/language-specs") / base))
            << "the program uses no file " << name;
    }

    // The build's own settings are spelt in its CMakeLists.txt.
    std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/CMakeLists.txt");
    std::stringstream cmake;
    cmake << in.rdbuf();
    static const std::regex VARIABLE(R"(\bTESSARIN_[A-Z0-9_]*[A-Z0-9]\b)");
    std::size_t seen = 0;
    // Searches the raw text and not the prose, so variables in fenced command examples count too.
    // A name must end in a letter or digit, so a prefix with a trailing underscore is not taken
    // for a variable.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), VARIABLE); it != std::sregex_iterator();
         ++it) {
        ++seen;
        const std::string name = it->str();
        EXPECT_TRUE(literals.contains(name) ||
                    std::regex_search(cmake.str(), std::regex("\\b" + name + "\\b")))
            << "the program reads no variable " << name;
    }
    EXPECT_GT(seen, 5u);

    // Other variables: those a source spells, those the build's files
    // spell (make's), and the folders GLib reads for the program when it
    // asks for them ("$XDG_CONFIG_HOME").
    std::string build_files = cmake.str();
    // A file that cannot be opened adds nothing, and the variables only it spells would then be
    // reported as unknown.
    for (const char* file : {"/Makefile", "/scripts/suite-under-load", "/scripts/run-fuzzers"}) {
        std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + file);
        std::stringstream read;
        read << in.rdbuf();
        build_files += read.str();
    }
    // The full text of the sources, because the GLib functions below are called and not quoted, so
    // source_literals would not hold their names.
    const std::string sources = [] {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(TESSARIN_SOURCE_DIR) / "src")) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::stringstream read;
            read << in.rdbuf();
            all += read.str();
        }
        return all;
    }();
    // The program's sources need not spell these variables, as GLib looks them up. Each is
    // accepted only if the sources call the function that reads it: "XDG_CACHE_HOME" needs a call
    // of g_get_user_cache_dir.
    const std::map<std::string, std::string> read_by_glib = {
        {"XDG_CONFIG_HOME", "g_get_user_config_dir"}, {"XDG_CACHE_HOME", "g_get_user_cache_dir"},
        {"XDG_DATA_HOME", "g_get_user_data_dir"},     {"XDG_RUNTIME_DIR", "g_get_user_runtime_dir"},
        {"XDG_DATA_DIRS", "g_get_system_data_dirs"},  {"HOME", "g_get_home_dir"},
    };
    std::set<std::string> variables;
    // `$NAME…`, `NAME=…`, `NAME_WITH_PARTS`, and a lone `NAME`.
    static const std::regex NAMED(
        R"(`\$([A-Z][A-Z0-9_]*[A-Z0-9])|`([A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9])\b|`([A-Z][A-Z0-9_]*[A-Z0-9])(?:=|`))");
    // Each match fills one of the three groups: `$HOME/x` the first, `MY_FLAG` the second and
    // `DISPLAY=:1` the third. The other two are unmatched and are passed over.
    for (auto it = std::sregex_iterator(words.begin(), words.end(), NAMED); it != std::sregex_iterator();
         ++it)
        for (int group : {1, 2, 3})
            if ((*it)[group].matched) variables.insert((*it)[group]);
    // Outside backticks a dollar name counts only with an underscore in it, which leaves out
    // amounts of money and short shell names.
    static const std::regex DOLLAR(R"(\$([A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9]))");
    for (auto it = std::sregex_iterator(words.begin(), words.end(), DOLLAR); it != std::sregex_iterator();
         ++it)
        variables.insert((*it)[1]);
    for (const std::string& name : variables) {
        // Function keys in backticks, such as `F5`, look like variables to the third form above,
        // so they are taken out here.
        if (std::regex_match(name, std::regex("F[0-9]+")) || name == "VARIABLES")
            continue;  // keys; "$VARIABLES" of a shell
        const auto glib = read_by_glib.find(name);
        EXPECT_TRUE(literals.contains(name) ||
                    std::regex_search(build_files, std::regex("\\b" + name + "\\b")) ||
                    (glib != read_by_glib.end() && sources.find(glib->second) != std::string::npos))
            << "the program reads no variable " << name;
    }
}
