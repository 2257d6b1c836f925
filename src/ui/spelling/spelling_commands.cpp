/*
 * Puts spell checking under the window's commands: an on/off switch for a single view, a language
 * choice saved as a setting, and the menu for both. attach sets up a window's actions, menu and
 * listeners; attach_view gives a view its spelling state from the same settings. A menu choice
 * reaches a handler through its action and changes the view or the settings, and changed settings
 * come back through follow_settings to the views and the action states. The SpellService comes
 * from the SPELLING slot and may be null, so callers check it first.
 */
#include "ui/spelling/spelling_commands.h"

#include <algorithm>

#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "config/passed_over.h"
#include "config/settings.h"
#include "config/toml_write.h"
#include "editor/spelling/spelling.h"
#include "editor/view/text_menu.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/window/apply_settings.h"
#include "ui/window/services.h"
#include "ui/window/window_shell.h"
#include "ui/window/menus.h"
#include "config/spelling/spelling_settings.h"
#include "ui/preferences/preference_rows.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::main_window");

// Kept by main window; the handlers behind these connections capture the WindowShell by reference,
// so they must not outlive it.
const base::ObjectSlot<std::vector<base::Connection>> LISTENERS{"tessarin-spelling-listeners"};

// The installed dictionaries, the loaded ones and the personal word list.
const ServiceSlot<editor::SpellService> SPELLING{&editor::SpellService::from_environment};

std::shared_ptr<editor::SpellService> spell_service(WindowShell& shell) {
    Services* s = services_of(GTK_WIDGET(shell.main_window()));
    return s ? SPELLING.get(*s) : nullptr;
}

// The check mark belongs to a view, since toggle_spell_check_action switches one view only, so it
// is read again from the view's state whenever the active view changes. A view without a state
// shows as unchecked.
void follow_active_view(WindowShell& shell, TessarinEditorView* view) {
    editor::SpellState* state = editor::spell_state(view);
    set_action_state_bool(shell.main_window(), "spell-check", state && state->enabled);
}

// A dictionary that is not installed gives way to the user's language, as
// an empty setting does; the user hears why.
void check_spell_language(WindowShell& shell, const config::Settings& settings) {
    const std::string& language = settings[config::SPELL_LANGUAGE];
    config::PassedOverList items;
    auto service = spell_service(shell);
    // An empty setting means the user's language, so there is no name to look up, and without a
    // service there is no list to look in; in both cases nothing is added to the report.
    if (!language.empty() && service) {
        const auto& installed = service->installed();
        if (std::none_of(installed.begin(), installed.end(),
                         [&](const text::InstalledDictionary& d) { return d.name == language; }))
            items.push_back(config::PassedOver{std::string(config::SPELL_LANGUAGE.name),
                                               config::toml_write::quote(language),
                                               "no such dictionary",
                                               {}});
    }
    config::report_passed_over("settings.toml", items, "spelling");
}

void follow_settings(WindowShell& shell, const config::Settings& settings) {
    check_spell_language(shell, settings);
    // The views come first: follow_active_view below reads back the enabled flag that
    // apply_spell_settings may have changed.
    for (auto& view : shell.views())
        if (editor::SpellState* state = editor::spell_state(view.get()))
            editor::apply_spell_settings(*state, settings[config::SPELL_CHECK],
                                         settings[config::SPELL_LANGUAGE]);
    set_action_state_string(shell.main_window(), "spell-language", settings[config::SPELL_LANGUAGE]);
    follow_active_view(shell, shell.active_view());
}

void attach(WindowShell& shell) {
    // Editor ▸ Text in Preferences.
    add_preference_row(shell.main_window(),
                       key_toggle_row("Editor", "Text", "snippets", config::SPELL_CHECK,
                                      "Check spelling as you type (in code, comments and strings only)"));
    // Starts as on; follow_active_view sets the real state once a view is active.
    shell.add_action(flag_action("spell-check", true),
                     [](WindowShell& s, GVariant*) { toggle_spell_check_action(s); });
    shell.add_action(radio_action("spell-language", shell.settings()[config::SPELL_LANGUAGE].c_str()),
                     [](WindowShell& s, GVariant* parameter) { set_spell_language(s, parameter); });

    // Copied, because the thread's callback below needs the list after attach has returned.
    // Without a service it stays empty and the menu shows only its note and "Your Language".
    std::vector<text::InstalledDictionary> dictionaries;
    if (auto service = spell_service(shell)) dictionaries = service->installed();
    auto section = base::adopt_ref(g_menu_new());
    g_menu_append(section.get(), "Check Spelling", "win.spell-check");
    auto languages = base::adopt_ref(spelling_language_menu(dictionaries));
    g_menu_append_submenu(section.get(), "Spelling Language", G_MENU_MODEL(languages.get()));
    add_menu_items(shell.main_window(), "Document.spelling", G_MENU_MODEL(section.get()));
    // The languages' names come from the system's ISO lists, read away from
    // the main loop; until then, and without the lists, the codes show.
    if (!dictionaries.empty())
        base::run_in_thread<text::LanguageNames>(
            [] { return text::read_language_names(text::ISO_CODES_FOLDER); },
            [menu = base::WeakRef<GMenu>(languages.get()),
             dictionaries](base::Result<text::LanguageNames> names) {
                // The window may be gone before the names arrive, and then the weak reference
                // locks to null. Otherwise the same menu is refilled in place; a GMenu reports its
                // changes, so the window shows the new labels without a new submenu.
                auto m = menu.lock();
                if (m && names && !names->languages.empty())
                    fill_spelling_language_menu(m.get(), dictionaries, *names);
            },
            base::Pool::Short);

    // The listener below hears only later changes, so the settings in force now are checked here.
    check_spell_language(shell, shell.settings());
    auto& listeners = LISTENERS.get(shell.main_window());
    listeners.push_back(shell.active_view_changed.connect(
        [&shell](TessarinEditorView* view) { follow_active_view(shell, view); }));
    listeners.push_back(
        shell.settings_changed.connect([&shell](const config::Settings&, const config::Settings& settings) {
            follow_settings(shell, settings);
        }));
}

// The text menu's edit rows show the accelerators of the window's own commands.
std::optional<std::string> window_command_accel(GtkWidget* text, const char* command) {
    GtkRoot* root = gtk_widget_get_root(text);
    GtkApplication* app = GTK_IS_WINDOW(root) ? gtk_window_get_application(GTK_WINDOW(root)) : nullptr;
    if (!app) return std::nullopt;
    const std::string action = std::string("win.") + command;
    char** accels = gtk_application_get_accels_for_action(app, action.c_str());
    std::optional<std::string> first;
    // Only the first accelerator is wanted. It is copied into the string before g_strfreev frees
    // the array it points into.
    if (accels && accels[0]) first = accels[0];
    g_strfreev(accels);
    return first;
}

void attach_view(WindowShell& shell, TessarinEditorView* view) {
    // Done before the service check, so the menu shows accelerators without spelling too. The
    // callback holds the text widget weakly and so does not prolong its life.
    if (GtkSourceView* text = editor::text_widget(view))
        editor::set_text_menu_command_accel(
            GTK_TEXT_VIEW(text), [weak = base::WeakRef<GtkWidget>(GTK_WIDGET(text))](const char* command) {
                auto t = weak.lock();
                return t ? window_command_accel(t.get(), command) : std::nullopt;
            });
    auto service = spell_service(shell);
    if (!service) return;
    const config::Settings& settings = shell.settings();
    editor::attach_spelling(view, std::move(service), settings[config::SPELL_CHECK],
                            settings[config::SPELL_LANGUAGE]);
    // The window may have made the view current before the features heard of it.
    if (shell.active_view() == view) follow_active_view(shell, view);
}

}  // namespace

std::shared_ptr<editor::SpellService> spell_service(GApplication* app) {
    Services* s = services(app);
    return s ? SPELLING.get(*s) : nullptr;
}

GMenu* spelling_language_menu(const std::vector<text::InstalledDictionary>& dictionaries,
                              const text::LanguageNames& names) {
    GMenu* menu = g_menu_new();
    fill_spelling_language_menu(menu, dictionaries, names);
    return menu;
}

void fill_spelling_language_menu(GMenu* menu, const std::vector<text::InstalledDictionary>& dictionaries,
                                 const text::LanguageNames& names) {
    // Emptied first because attach's callback fills a menu that already has its items.
    g_menu_remove_all(menu);
    if (dictionaries.empty()) {
        // No such action exists, so the note shows disabled.
        g_menu_append(menu, "No dictionaries installed (install hunspell-en-us, say)", "win.no-dictionaries");
        g_menu_append(menu, "Your Language", "win.spell-language::");
        return;
    }
    // The target after "::" is the empty string, which set_spell_language stores as it is and
    // which stands for the user's language.
    g_menu_append(menu, "Your Language", "win.spell-language::");
    for (const text::InstalledDictionary& d : dictionaries) {
        // Menus read "_" as a mnemonic mark ("de_DE" would show "deDE"); a
        // doubled one shows as itself.
        std::string label;
        // Going byte by byte keeps UTF-8 names whole, as "_" is ASCII and never part of a longer
        // sequence. "en_US" becomes "en__US" and is drawn as "en_US".
        for (char c : text::dictionary_label(d.name, names))
            label += c == '_' ? std::string("__") : std::string(1, c);
        auto item = base::adopt_ref(g_menu_item_new(label.c_str(), nullptr));
        // The target keeps the plain name, not the doubled label, because it is compared with the
        // action's state to mark the chosen item and is what set_spell_language saves.
        g_menu_item_set_action_and_target_value(item.get(), "win.spell-language",
                                                g_variant_new_string(d.name.c_str()));
        g_menu_append_item(menu, item.get());
    }
}

void toggle_spell_check_action(WindowShell& shell) {
    TessarinEditorView* view = shell.current_view();
    if (!view) return;
    if (editor::SpellState* state = editor::spell_state(view)) {
        const bool on = editor::toggle_spell_check(*state);
        set_action_state_bool(shell.main_window(), "spell-check", on);
        if (!on) return;
    } else {
        set_action_state_bool(shell.main_window(), "spell-check", true);
    }
    auto service = spell_service(shell);
    if (!service || service->installed().empty())
        shell.show_status("No spelling dictionaries are installed (install hunspell-en-us, say)");
}

void set_spell_language(WindowShell& shell, GVariant* parameter) {
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
    const std::string language = g_variant_get_string(parameter, nullptr);
    set_action_state_string(shell.main_window(), "spell-language", language);
    // Starts from freshly loaded settings rather than the window's own and changes one key, so the
    // save writes the others as loaded.
    config::Settings settings = config::load_settings();
    settings[config::SPELL_LANGUAGE] = language;
    // A failed save is only logged; the language is applied to the window all the same.
    if (auto saved = config::save_settings(settings); !saved)
        log().warn("Failed to save settings: {}", saved.error().message);
    apply_settings_to_window(shell.main_window(), settings);
}

Feature spelling_feature() {
    Feature feature{"spelling", attach, attach_view, nullptr};
    // Before the application stops the children left: a judge it ends
    // would be logged as one that ended unasked.
    feature.stop = [](GApplication* app) {
        if (auto service = spell_service(app)) service->end_judges();
    };
    return feature;
}

}  // namespace tessarin::ui
