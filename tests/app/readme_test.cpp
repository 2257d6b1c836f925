// The README is the user's guide: every menu path, shortcut and settings key
// it names must be one the program has. A renamed command or key fails here
// instead of misleading a reader.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/text.h"
#include "config/settings.h"
#include "support/app.h"
#include "ui/preferences/preferences.h"
#include "ui/window/main_window.h"
#include "ui/window/menus.h"

using namespace tessarin;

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
    auto rendered = config::render_settings(config::default_settings());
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
