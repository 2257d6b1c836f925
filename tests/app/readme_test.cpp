// The README is the user's guide: every menu path, shortcut and settings key
// it names must be one the program has, and every configuration example it
// or the program's seeded files show must be read by the program's own
// reader and do what the text says. A renamed command or key, or an example
// that stopped working, fails here instead of misleading a reader.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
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
#include "config/settings.h"
#include "config/shortcuts.h"
#include "config/snippets/snippets_file.h"
#include "editor/macros/macro_replay.h"
#include "lsp/servers.h"
#include "scripts/plugins.h"
#include "scripts/script.h"
#include "support/app.h"
#include "ui/preferences/preferences.h"
#include "ui/scripts/scripts_menu.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"

using namespace tessarin;

namespace fs = std::filesystem;

namespace {

const std::string ARROW = " \u25b8 ";

std::string readme() {
    std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README wraps its lines; a path or a shortcut may run across a break.
std::string unwrapped(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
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

// The children's labels of every path of the menu bar ("Edit" → "Undo",
// "Edit ▸ Snippets" → "Insert Snippet…"), and each command's action.
struct MenuTree {
    std::map<std::string, std::set<std::string>> children;
    std::map<std::string, std::string> actions;

    void add(const std::string& path, const std::string& action) {
        std::string prefix;
        std::size_t start = 0;
        while (true) {
            std::size_t at = path.find(ARROW, start);
            std::string label = path.substr(start, at == std::string::npos ? std::string::npos : at - start);
            children[prefix].insert(without_dots(label));
            prefix = prefix.empty() ? without_dots(label) : prefix + ARROW + without_dots(label);
            if (at == std::string::npos) break;
            start = at + ARROW.size();
        }
        actions[prefix] = action;
    }
};

// The longest label of `labels` that `text` starts with at a word's end.
std::string longest_prefix(const std::set<std::string>& labels, std::string_view text) {
    std::string best;
    for (const auto& label : labels) {
        if (label.size() <= best.size() || !text.starts_with(label)) continue;
        if (text.size() > label.size() && std::isalnum(static_cast<unsigned char>(text[label.size()])))
            continue;
        best = label;
    }
    return best;
}

std::string accelerator_label(GtkApplication* app, const std::string& action) {
    char** accels = gtk_application_get_accels_for_action(app, action.c_str());
    std::string label;
    if (accels && accels[0]) {
        guint key = 0;
        GdkModifierType mods{};
        if (gtk_accelerator_parse(accels[0], &key, &mods))
            label = base::take_string(gtk_accelerator_get_label(key, mods));
    }
    g_strfreev(accels);
    return label;
}

class Readme : public test::WindowTest {};

}  // namespace

TEST_F(Readme, EveryMenuPathAndShortcutItNamesIsTheProgramsOwn) {
    std::vector<ui::MenuCommand> commands;
    ui::collect_menu_commands(G_MENU_MODEL(ui::window_state(window_.get()).menu_model.get()), "", commands);
    MenuTree menus;
    for (const auto& command : commands) menus.add(command.name, command.action);
    ASSERT_GE(menus.children[""].size(), 11u);

    // The Preferences window's pages are named the same way ("Preferences ▸ Shortcuts").
    std::set<std::string> pages;
    GtkWindow* preferences = ui::build_preferences_window(window_.get());
    for (GtkWidget* w = gtk_widget_get_first_child(GTK_WIDGET(preferences)); w;) {
        if (GTK_IS_NOTEBOOK(w)) {
            GtkNotebook* notebook = GTK_NOTEBOOK(w);
            for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i)
                if (const char* title =
                        gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, i)))
                    pages.insert(title);
            break;
        }
        GtkWidget* child = gtk_widget_get_first_child(w);
        w = child ? child : gtk_widget_get_next_sibling(w);
    }
    gtk_window_destroy(preferences);
    ASSERT_TRUE(pages.contains("Shortcuts"));

    const std::string text = unwrapped(readme());
    std::set<std::string> roots = menus.children[""];
    std::size_t checked = 0;
    std::size_t consumed = 0;  // the end of the last path read, whose later arrows are its own
    for (std::size_t at = text.find(ARROW); at != std::string::npos; at = text.find(ARROW, at + 1)) {
        if (at < consumed) continue;
        // The path starts with the menu (or window) named right before the arrow.
        std::string root;
        for (const auto& candidate : roots)
            if (at >= candidate.size() &&
                text.compare(at - candidate.size(), candidate.size(), candidate) == 0 &&
                candidate.size() > root.size())
                root = candidate;
        const bool in_preferences = root.empty() && at >= 11 && text.compare(at - 11, 11, "Preferences") == 0;
        const std::string line = text.substr(at >= 40 ? at - 40 : 0, 100);
        if (in_preferences) {
            std::string page = longest_prefix(pages, std::string_view(text).substr(at + ARROW.size()));
            EXPECT_FALSE(page.empty()) << "no such Preferences page: …" << line << "…";
            consumed = at + ARROW.size() + page.size();
            continue;
        }
        if (root.empty()) {
            ADD_FAILURE() << "a path that starts with no menu: …" << line << "…";
            continue;
        }
        std::string path = root;
        std::size_t pos = at;
        while (text.compare(pos, ARROW.size(), ARROW) == 0) {
            std::string_view rest = std::string_view(text).substr(pos + ARROW.size());
            if (path == "Edit" + ARROW + "Preferences") {
                // Edit ▸ Preferences ▸ Files names a page of the Preferences window.
                std::string page = longest_prefix(pages, rest);
                EXPECT_FALSE(page.empty()) << "no such Preferences page: " << std::string(rest.substr(0, 30));
                pos += ARROW.size() + page.size();
                break;
            }
            std::string label = longest_prefix(menus.children[path], rest);
            if (label.empty()) {
                ADD_FAILURE() << "the menus have no “" << path << ARROW << std::string(rest.substr(0, 30))
                              << "…”";
                break;
            }
            path += ARROW + label;
            pos += ARROW.size() + label.size();
            if (text.compare(pos, 3, "\u2026") == 0) pos += 3;
        }
        consumed = pos;
        ++checked;
        // A shortcut written right after a command is the one the menus show.
        static const std::regex SHORTCUT(R"(^ \(((?:Ctrl|Shift|Alt|Super)\+[^ ,;)]+|F[0-9]+)[,;)])");
        std::smatch m;
        std::string after = text.substr(pos, 40);
        if (menus.actions.contains(path) && std::regex_search(after, m, SHORTCUT)) {
            EXPECT_EQ(m[1].str(), accelerator_label(gtk_app(), menus.actions[path])) << path;
        }
    }
    EXPECT_GT(checked, 10u) << "the README names almost no menu command";
}

TEST_F(Readme, EveryBacktickedSettingsKeyIsInTheSettingsRecord) {
    // The optional keys too, which the defaults leave out.
    config::Settings all = config::default_settings();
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
    ASSERT_GT(keys.size(), 20u);

    // Snake-case names in backticks are settings keys, but for the few
    // other names the guide gives (files' header keys, code for contributors).
    const std::set<std::string> OTHER_NAMES = {
        "run_until",
    };
    const std::string text = readme();
    static const std::regex TICKED("`([a-z][a-z0-9]*(?:_[a-z0-9]+)+)`");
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
    std::string language;
    std::string file;
    std::string text;
    size_t line = 0;
};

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
            indent = first;
            std::istringstream info{std::string(rest.substr(3))};
            info >> open->language >> open->file;
            continue;
        }
        if (rest == "```") {
            out.push_back(std::move(*open));
            open.reset();
            continue;
        }
        open->text += (line.size() >= indent ? line.substr(indent) : std::string()) + "\n";
    }
    return out;
}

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
    EXPECT_TRUE(gtk_accelerator_parse(accelerator.c_str(), &key, &mods) && key)
        << where << ": " << accelerator << " is not a shortcut GTK reads";
    const auto others = taken_by(accelerator, command);
    EXPECT_TRUE(others.empty()) << where << ": " << accelerator << " is taken by "
                                << (others.empty() ? "" : others.front());
}

void check_script_header(const std::string& file, const std::string& text, const std::string& where) {
    auto script = scripts::script_from_file(fs::path("/scripts") / file, text, false);
    ASSERT_TRUE(script) << where << " is not a script";
    for (const auto& [key, value] : scripts::scan_script_header(text)) {
        const std::string at = where + " tessarin-" + key + ": " + value;
        if (key == "name") {
            EXPECT_EQ(script->name, value) << at;
        } else if (key == "input") {
            EXPECT_TRUE(scripts::parse_script_input(value)) << at;
        } else if (key == "output") {
            EXPECT_TRUE(scripts::parse_script_output(value)) << at;
        } else if (key == "language" || key == "languages") {
            EXPECT_FALSE(script->languages.empty()) << at;
            for (const std::string& id : script->languages)
                EXPECT_TRUE(is_language_id(id)) << at << ": " << id;
        } else if (key == "shortcut") {
            expect_free_shortcut(value, "win.run-script::" + script->name, at);
        } else if (key == "on") {
            for (const std::string& event : base::split_comma_list(value)) EXPECT_EQ(event, "save") << at;
            EXPECT_TRUE(script->run_on_save) << at;
        } else {
            ADD_FAILURE() << at << ": no such header key";
        }
    }
}

void check_manifest(const std::string& text, const std::string& where) {
    auto commands = scripts::read_manifest_commands(text, "/plugins/example");
    ASSERT_TRUE(commands) << where << ": " << commands.error().message;
    ASSERT_FALSE(commands->empty()) << where;
    for (const scripts::Script& command : *commands) {
        for (const std::string& id : command.languages)
            EXPECT_TRUE(is_language_id(id)) << where << ": " << id;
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
    for (std::string line; std::getline(lines, line);) keys.insert(line.substr(0, line.find(" = ")));
    return keys;
}

void check_settings(const std::string& text, const std::string& where) {
    auto settings = config::parse_settings(text);
    ASSERT_TRUE(settings) << where << ": " << settings.error().message;
    ASSERT_NE(*settings, config::default_settings()) << where << " changes nothing";
    const std::string rendered = config::render_settings(*settings).value();
    const std::set<std::string> keys = settings_keys();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        EXPECT_TRUE(keys.contains(line.substr(0, line.find(" = ")))) << where << ": " << line;
        // Read as written: the program writes the same line back.
        EXPECT_NE(rendered.find(line + "\n"), std::string::npos) << where << ": " << line;
    }
}

void check_servers(const std::string& text, const std::string& where) {
    auto overrides = lsp::parse_server_overrides(text);
    ASSERT_TRUE(overrides) << where << ": " << overrides.error();
    ASSERT_FALSE(overrides->empty()) << where;
    for (const auto& [language, entry] : *overrides) {
        EXPECT_TRUE(is_language_id(language)) << where << ": [" << language << "]";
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
    auto snippets = config::parse_snippets_text(text, "snippets.toml");
    ASSERT_TRUE(snippets) << where << ": " << snippets.error();
    ASSERT_FALSE(snippets->empty()) << where;
    for (const config::Snippet& snippet : *snippets) {
        EXPECT_FALSE(snippet.trigger.empty()) << where << ": " << snippet.name;
        for (const std::string& id : snippet.languages)
            EXPECT_TRUE(is_language_id(id)) << where << ": " << id;
    }
}

}  // namespace

TEST_F(Readme, EveryConfigurationExampleIsReadByTheProgramsOwnReader) {
    TessarinEditorView* view = open_file(home_.work() / "a.py", "one\ntwo\n");
    ASSERT_TRUE(view);
    auto check_macros = [&](const std::string& text, const std::string& where) {
        auto macros = config::parse_macros(text, "macros.toml");
        ASSERT_TRUE(macros) << where << ": " << macros.error().message;
        ASSERT_FALSE(macros->empty()) << where;
        for (const config::Macro& macro : *macros) {
            for (const config::Step& step : macro.steps) {
                if (step.kind == config::Step::Kind::Action) {
                    EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(window_.get()), step.value.c_str()))
                        << where << ": no command " << step.value;
                } else if (step.kind == config::Step::Kind::Key) {
                    EXPECT_TRUE(editor::replay_key(view, step.value)) << where << ": key " << step.value;
                }
            }
        }
    };

    const std::string text = readme();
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
            check_script_header(example.file.substr(8), example.text, where);
        } else if (example.text.find("tessarin-") != std::string::npos) {
            ADD_FAILURE() << where << ": a script example that names no file in scripts/";
        }
    }
    // shortcuts.toml lines written inline, such as in a table.
    static const std::regex INLINE_SHORTCUT(R"(`("(?:win|app)\.[^"`]+" = \[[^`]*\])`)");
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
    std::istringstream template_lines(template_text.substr(template_text.find("# [")));
    for (std::string line; std::getline(template_lines, line);)
        uncommented += (line.size() > 2 ? line.substr(2) : std::string()) + "\n";
    check_servers(uncommented, "the language-server template");
    // The languages it names are the table's own.
    std::set<std::string> ids;
    for (const lsp::ServerSpec& spec : lsp::BUILTIN_SERVERS)
        for (std::string_view id : spec.language_ids) ids.insert(std::string(id));
    const size_t from = template_text.find("such as\n# ") + 10;
    std::string named = template_text.substr(from, template_text.find('.', from) - from);
    for (const std::string& id :
         base::split_comma_list(std::regex_replace(named, std::regex("\n# |and "), "")))
        EXPECT_TRUE(ids.contains(id)) << "the template names " << id;

    // Every shortcut a seeded text suggests in passing is free.
    static const std::regex ACCELERATOR(R"((?:<(?:Control|Alt|Shift|Super)>)+[A-Za-z0-9]+)");
    for (const std::string& seeded : {example, plugins, template_text})
        for (auto it = std::sregex_iterator(seeded.begin(), seeded.end(), ACCELERATOR);
             it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(taken_by(it->str(), "").empty()) << it->str() << " is taken";
}

namespace {

// The table rows under the header line that starts with `header`, cells trimmed.
std::vector<std::vector<std::string>> table_after(const std::string& text, const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    size_t at = text.find("\n" + header);
    if (at == std::string::npos) return rows;
    std::istringstream lines(text.substr(at + 1));
    std::string line;
    std::getline(lines, line);  // the header
    std::getline(lines, line);  // its rule
    while (std::getline(lines, line) && line.starts_with('|')) {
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
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), TICK); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].matched ? (*it)[1] : (*it)[2]);
    return out;
}

}  // namespace

TEST(ReadmeTables, TheLanguageTableIsTheBuiltInServerTable) {
    const auto rows = table_after(readme(), "| language ids |");
    ASSERT_EQ(rows.size(), lsp::BUILTIN_SERVERS.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const lsp::ServerSpec& spec = lsp::BUILTIN_SERVERS[i];
        std::vector<std::string> ids = ticked(rows[i][0]);
        std::vector<std::string> expected(spec.language_ids.begin(), spec.language_ids.end());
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
    for (std::string line; std::getline(lines, line);)
        defaults[line.substr(0, line.find(" = "))] = line.substr(line.find(" = ") + 3);
    std::set<std::string> listed;
    for (const auto& row : rows) {
        ASSERT_GE(row.size(), 3u);
        const auto key = ticked(row[0]);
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
    EXPECT_EQ(listed, settings_keys());
}
