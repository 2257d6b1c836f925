#pragma once
// The list of languages a document can have, and the searchable list that
// offers it: in the status bar's language popover and in Preferences.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window/main_window.h"

namespace tessarin::ui {

class WindowShell;

// One language that can be chosen; the one without an id is "Plain Text".
struct LanguageChoice {
    std::string name;
    std::string section;
    std::optional<std::string> id;

    bool operator==(const LanguageChoice&) const = default;
};

using LanguageChoices = std::shared_ptr<const std::vector<LanguageChoice>>;

// Whether `a` is listed before `b`: the section "Other" after every other
// section; else by lower-cased section, then by lower-cased name.
bool language_order(const LanguageChoice& a, const LanguageChoice& b);

// Sorts the languages stably by language_order and puts "Plain Text" first.
std::vector<LanguageChoice> sorted_language_choices(std::vector<LanguageChoice> languages);

// Every language of the default language manager that is not hidden, sorted,
// after "Plain Text". Built anew on each call.
std::vector<LanguageChoice> list_languages();

// The index of the first choice with this id; none (or "") stands for the
// choice without an id. None when nothing matches.
std::optional<std::size_t> find_language_choice(const std::vector<LanguageChoice>& choices,
                                                std::optional<std::string_view> id);

// The search text as the filter compares it: white space trimmed at both
// ends, then lower-cased.
std::string language_query(std::string_view text);
// Whether a choice stays listed for a query made by language_query: an empty
// query keeps everything; else the lower-cased name or the id contains it.
bool language_matches(const LanguageChoice& choice, std::string_view query);

// A search entry over a list of the choices with section headings, filtered
// as the user types. Enter in the entry chooses the first row shown (never
// the selected one), Down focuses the first row shown, and activating a row
// chooses it; `on_chosen` gets the index into `choices`. `selected`, the
// current choice, is selected and, whenever the list is mapped, scrolled to
// a third of a page below the top; without it nothing is selected or scrolled.
GtkWidget* new_language_list(LanguageChoices choices, std::optional<std::size_t> selected,
                             std::function<void(std::size_t)> on_chosen);
GtkSearchEntry* language_list_entry(GtkWidget* list);
GtkListBox* language_list_box(GtkWidget* list);
// The indexes of the rows shown for the entry's text, top to bottom.
std::vector<std::size_t> shown_language_rows(GtkWidget* list);
// The section headings shown, top to bottom.
std::vector<std::string> shown_language_headings(GtkWidget* list);
// Clears the search text and selects `selected` again.
void reset_language_list(GtkWidget* list, std::optional<std::size_t> selected);

// A button naming the chosen language that opens the searchable list in a
// popover. `on_changed` gets the index of each new choice.
GtkWidget* new_language_picker(LanguageChoices choices, std::size_t selected,
                               std::function<void(std::size_t)> on_changed);
std::size_t language_picker_selected(GtkWidget* picker);
// The picker's searchable list (inside its popover).
GtkWidget* language_picker_list(GtkWidget* picker);

// `win.choose-language`: the popover from the status bar's language field
// that sets the current document's language, with the button that makes it
// the language of new documents. Nothing without a current document.
void show_language_popover(MainWindow* window);
// Binds `win.choose-language` to the popover.
void attach_language_picker_actions(WindowShell& shell);

}  // namespace tessarin::ui
