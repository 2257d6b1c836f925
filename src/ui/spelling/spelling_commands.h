#pragma once
// Document ▸ Check Spelling and Document ▸ Spelling Language: the window's
// spelling commands, the spelling state and handlers of each view it gets,
// and the settings and current view the commands follow.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "text/spelling/dictionaries.h"
#include "text/spelling/language_names.h"
#include "ui/window/features.h"

namespace tessarin::editor {
class SpellService;
}

namespace tessarin::ui {

// The application's dictionaries; null for an application without services.
std::shared_ptr<editor::SpellService> spell_service(GApplication* app);

class WindowShell;

// The Spelling Language submenu: "Your Language", then one item per
// installed dictionary, labelled with its language's name and its code when
// `names` knows the language ("English (United States) — en_US"), else its
// code; without any, a disabled note saying what to install.
GMenu* spelling_language_menu(const std::vector<text::InstalledDictionary>& dictionaries,
                              const text::LanguageNames& names = {});
// Fills `menu` (emptied first) as spelling_language_menu does.
void fill_spelling_language_menu(GMenu* menu, const std::vector<text::InstalledDictionary>& dictionaries,
                                 const text::LanguageNames& names);

// `win.spell-check`: switches checking for the current view only.
void toggle_spell_check_action(WindowShell& shell);
// `win.spell-language`: saves the setting and applies it to the window.
void set_spell_language(WindowShell& shell, GVariant* parameter);

Feature spelling_feature();

}  // namespace tessarin::ui
