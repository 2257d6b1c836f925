/*
 * Builds the modal Preferences window around one settings record that is loaded when the window
 * opens. Controls write into that record and save it at once, so the file is up to date before the
 * window closes. Font, colour scheme, sidebar side and header bar also reach the main window
 * immediately; the close request applies the whole record for the rest. The built-in pages are
 * made first, and the features' rows are then fitted in by page and group title, so renaming a
 * title here also changes where those rows land.
 */
#include "ui/preferences/preferences.h"

#include <fmt/format.h>
#include <pango/pango.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "base/log.h"
#include "base/signal.h"
#include "config/settings.h"
#include "ui/window/apply_settings.h"
#include "ui/widgets/dialogs.h"
#include "ui/documents/language_picker.h"
#include "ui/preferences/preference_rows.h"
#include "ui/preferences/shortcuts_page.h"
#include "ui/preferences/trusted_folders.h"

namespace tessarin::ui {

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::preferences::preferences");

using config::Settings;
using WeakWindow = base::WeakRef<MainWindow>;

void save(const Settings& settings) {
    save_preferences(settings);
}

// Does nothing once the main window is gone; the record has been saved by then, so no change is
// lost.
void apply_to(const WeakWindow& window, const Settings& settings) {
    if (auto w = window.lock()) apply_settings_to_window(w.get(), settings);
}

// Turns a pointer to a member into the setter that add_setting_toggle expects. For
// &Settings::auto_save the type is deduced as bool, and the result writes its argument to
// s.auto_save.
template <typename T>
std::function<void(Settings&, T)> member_setter(T Settings::*member) {
    return [member](Settings& s, T value) { s.*member = value; };
}

void set_margins(GtkWidget* widget, int margin) {
    gtk_widget_set_margin_start(widget, margin);
    gtk_widget_set_margin_end(widget, margin);
    gtk_widget_set_margin_top(widget, margin);
    gtk_widget_set_margin_bottom(widget, margin);
}

// A scrolled page of framed groups.
GtkBox* append_page(GtkNotebook* notebook, const char* title) {
    GtkWidget* scroller = gtk_scrolled_window_new();
    // Never scrolling sideways makes the page as wide as its content needs, so wrapped labels wrap
    // instead of running out of view.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    set_margins(box, 16);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), box);
    gtk_notebook_append_page(notebook, scroller, gtk_label_new(title));
    return GTK_BOX(box);
}

// Returns the inner box, not the frame. Code that needs the frame, as place_feature_rows does,
// takes the parent of this box.
GtkBox* append_group(GtkBox* page, const char* title, int spacing = 8) {
    GtkWidget* frame = gtk_frame_new(title);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
    set_margins(box, 12);
    gtk_frame_set_child(GTK_FRAME(frame), box);
    gtk_box_append(page, frame);
    return GTK_BOX(box);
}

// A label that takes the free width, then the control.
void append_row(GtkBox* group, const char* text, GtkWidget* control) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Ties the label to the control for screen readers, as the two are separate widgets. The null
    // ends the list of labels and the -1 ends the list of relations; both are needed.
    gtk_accessible_update_relation(GTK_ACCESSIBLE(control), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label,
                                   nullptr, -1);
    gtk_box_append(GTK_BOX(row), label);
    gtk_box_append(GTK_BOX(row), control);
    gtk_box_append(group, row);
}

// A spin button over min..max whose value is stored as an unsigned number.
void append_spin_row(GtkBox* group, const SharedSettings& settings, const char* text, double min, double max,
                     double step, uint32_t Settings::*member) {
    GtkWidget* spin = gtk_spin_button_new_with_range(min, max, step);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
    // The spin button clamps the value to its range, so a stored number outside it is shown as the
    // nearest limit, while the record keeps its own value until the user changes it.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), static_cast<double>((*settings).*member));
    // Connected after the initial value, so building the window saves nothing.
    base::connect<void(GtkSpinButton*)>(spin, "value-changed", [settings, member](GtkSpinButton* s) {
        // The value is read as a signed number; the clamp below keeps a negative one from turning
        // into a huge unsigned one.
        const int value = gtk_spin_button_get_value_as_int(s);
        (*settings).*member = value < 0 ? 0u : static_cast<uint32_t>(value);
        save(*settings);
    });
    append_row(group, text, spin);
}

PangoFontDescription* initial_font(const Settings& settings) {
    // Built from the two keys rather than parsed from "family size", so a
    // family ending in a number or holding a comma is kept as it is.
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, settings.font_family.c_str());
    // Pango counts font sizes in units of 1/1024 point, so 12 pt is stored as 12288. The limit,
    // 2097151 pt, is the largest size whose product still fits in an int.
    const uint32_t size = std::min<uint32_t>(settings.font_size, INT_MAX / PANGO_SCALE);
    pango_font_description_set_size(desc, static_cast<int>(size) * PANGO_SCALE);
    return desc;
}

// Takes family and size from the chooser separately and keeps the old value of whichever one the
// description lacks. The record is saved and applied even if just one of them changed.
void on_font_changed(GtkFontChooser* chooser, const SharedSettings& settings, const WeakWindow& window) {
    PangoFontDescription* desc = gtk_font_chooser_get_font_desc(chooser);
    if (!desc) return;
    const char* family = pango_font_description_get_family(desc);
    // The family name belongs to the description, so it is copied into the record before the
    // description is freed. The size below is cut to whole points: 11.5 pt is 11776 units and
    // becomes 11, and anything under one point is ignored.
    if (family && *family) settings->font_family = family;
    // A description without a size would give 0 pt, which hides the text.
    if ((pango_font_description_get_set_fields(desc) & PANGO_FONT_MASK_SIZE) &&
        pango_font_description_get_size(desc) >= PANGO_SCALE)
        settings->font_size = static_cast<uint32_t>(pango_font_description_get_size(desc) / PANGO_SCALE);
    pango_font_description_free(desc);
    save(*settings);
    apply_to(window, *settings);
}

// These are the settings whose effect the user wants to judge while choosing, so font and colour
// scheme are applied at each change. The four toggles below them are saved at once but wait for
// the window to close before they are applied.
void build_appearance_group(GtkBox* page, const SharedSettings& settings, const WeakWindow& window) {
    GtkBox* group = append_group(page, "Appearance");

    GtkWidget* font = gtk_font_button_new();
    PangoFontDescription* desc = initial_font(*settings);
    // The button is given the stored font before the handler is connected; the other way round,
    // opening Preferences would already save and apply it.
    gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(font), desc);
    pango_font_description_free(desc);
    base::connect<void(GtkFontButton*, GParamSpec*)>(
        font, "notify::font-desc", [settings, window](GtkFontButton* b, GParamSpec*) {
            on_font_changed(GTK_FONT_CHOOSER(b), settings, window);
        });
    append_row(group, "Font:", font);

    std::vector<const char*> labels;
    for (const auto& row : COLOR_SCHEMES) labels.push_back(row.label);
    // The drop-down reads the array up to a null, so the null has to come last.
    labels.push_back(nullptr);
    GtkWidget* schemes = gtk_drop_down_new_from_strings(labels.data());
    // Row numbers and COLOR_SCHEMES share one order, which lets the handler below use the selected
    // row as an index into the table.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(schemes),
                               static_cast<guint>(color_scheme_row(settings->color_scheme)));
    base::connect<void(GtkDropDown*, GParamSpec*)>(schemes, "notify::selected",
                                                   [settings, window](GtkDropDown* d, GParamSpec*) {
                                                       const guint selected = gtk_drop_down_get_selected(d);
                                                       // With nothing selected the drop-down reports the
                                                       // largest unsigned number, which this test also
                                                       // catches before the table is read.
                                                       if (selected >= COLOR_SCHEMES.size()) return;
                                                       const char* id = COLOR_SCHEMES[selected].id;
                                                       // Skips a needless save and a restyling of the
                                                       // window when the record already names this scheme.
                                                       if (settings->color_scheme == id) return;
                                                       settings->color_scheme = id;
                                                       save(*settings);
                                                       apply_to(window, *settings);
                                                   });
    append_row(group, "Color Scheme:", schemes);

    add_setting_toggle(group, settings, "Show line numbers", settings->show_line_numbers,
                       member_setter(&Settings::show_line_numbers));
    add_setting_toggle(group, settings, "Highlight current line", settings->highlight_current_line,
                       member_setter(&Settings::highlight_current_line));
    add_setting_toggle(group, settings, "Show whitespace characters", settings->show_whitespace,
                       member_setter(&Settings::show_whitespace));
    add_setting_toggle(group, settings, "Show minimap", settings->show_minimap,
                       member_setter(&Settings::show_minimap));
}

void build_indentation_group(GtkBox* page, const SharedSettings& settings) {
    GtkBox* group = append_group(page, "Indentation");
    append_spin_row(group, settings, "Tab width:", 1, 16, 1, &Settings::tab_width);
    add_setting_toggle(group, settings, "Insert spaces instead of tabs", settings->use_spaces,
                       member_setter(&Settings::use_spaces));
    add_setting_toggle(group, settings, "Enable auto-indent", settings->auto_indent,
                       member_setter(&Settings::auto_indent));
    add_setting_toggle(group, settings, "Match the indentation each file already uses",
                       settings->detect_indentation, member_setter(&Settings::detect_indentation));
    add_setting_toggle(group, settings, "Follow .editorconfig files", settings->use_editorconfig,
                       member_setter(&Settings::use_editorconfig));
}

// The margin position can be changed while the margin itself is switched off; the number is kept
// for when it is shown.
void build_text_group(GtkBox* page, const SharedSettings& settings) {
    GtkBox* group = append_group(page, "Text");
    add_setting_toggle(group, settings, "Enable word wrap", settings->word_wrap,
                       member_setter(&Settings::word_wrap));
    add_setting_toggle(group, settings, "Show right margin", settings->show_right_margin,
                       member_setter(&Settings::show_right_margin));
    append_spin_row(group, settings, "Right margin position:", 40, 200, 1, &Settings::right_margin_position);
    add_setting_toggle(group, settings, "Highlight matching brackets", settings->bracket_matching,
                       member_setter(&Settings::bracket_matching));
}

// Builds a main switch and, below it, a box with everything that depends on it. The box is made
// first because the switch's handler needs it, though it is appended after the switch and its
// hint.
void build_brackets_group(GtkBox* page, const SharedSettings& settings) {
    GtkBox* group = append_group(page, "Brackets and Quotes", 6);

    GtkWidget* sub = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(sub, 28);
    gtk_widget_set_margin_top(sub, 6);
    // The starting state comes from the record; afterwards the switch's handler keeps it in step.
    gtk_widget_set_sensitive(sub, settings->auto_close_brackets);
    // The handler holds the box weakly, so it does not keep the widget alive after the window is
    // gone.
    base::WeakRef<GtkWidget> weak_sub(sub);

    GtkWidget* close = add_setting_toggle(group, settings, "Type the closing bracket or quote for me",
                                          settings->auto_close_brackets, [weak_sub](Settings& s, bool on) {
                                              s.auto_close_brackets = on;
                                              // The pairs keep their states while greyed out.
                                              if (auto w = weak_sub.lock())
                                                  gtk_widget_set_sensitive(w.get(), on);
                                          });
    // Widget names do not show on screen. They give style sheets and code that searches the widget
    // tree a fixed way to find a control whose label may change.
    gtk_widget_set_name(close, "close-brackets");
    gtk_box_append(group,
                   hint_label("Typing ( adds ) right after the cursor; typing ) there yourself just moves "
                              "past it."));
    gtk_box_append(group, sub);

    GtkWidget* intro = gtk_label_new("Do it for:");
    gtk_label_set_xalign(GTK_LABEL(intro), 0);
    gtk_box_append(GTK_BOX(sub), intro);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 24);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
    // The list is shared by the handlers of all the pair buttons. It holds plain pointers, as the
    // buttons belong to the grid and the handlers that read the list sit on those same buttons.
    auto buttons = std::make_shared<std::vector<GtkCheckButton*>>();
    for (std::size_t i = 0; i < CLOSING_PAIRS.size(); ++i) {
        const ClosingPair& pair = CLOSING_PAIRS[i];
        const std::string opening(1, pair.opening);
        const std::string closing(1, pair.closing);
        base::GCharPtr open_markup(g_markup_escape_text(opening.c_str(), -1));
        base::GCharPtr close_markup(g_markup_escape_text(closing.c_str(), -1));
        // The label is set as markup, so the pair and its description are escaped before they are
        // put between the tags.
        base::GCharPtr label_markup(g_markup_escape_text(pair.label, -1));
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), fmt::format("<tt>{} {}</tt>  {}", open_markup.get(),
                                                           close_markup.get(), label_markup.get())
                                                   .c_str());
        GtkWidget* button = gtk_check_button_new();
        gtk_check_button_set_child(GTK_CHECK_BUTTON(button), label);
        gtk_widget_set_name(button, ("close-" + opening).c_str());
        gtk_check_button_set_active(GTK_CHECK_BUTTON(button),
                                    settings->auto_close_pairs.find(pair.opening) != std::string::npos);
        // Fills the grid column by column with three rows each: pair 4 goes to column 1, row 1,
        // and pair 2 to column 0, row 2.
        gtk_grid_attach(GTK_GRID(grid), button, static_cast<int>(i / 3), static_cast<int>(i % 3), 1, 1);
        buttons->push_back(GTK_CHECK_BUTTON(button));
    }
    // Connected once all six exist, so each handler reads all of them.
    for (GtkCheckButton* button : *buttons) {
        base::connect<void(GtkCheckButton*)>(button, "toggled", [settings, buttons](GtkCheckButton*) {
            std::array<bool, CLOSING_PAIRS.size()> on{};
            // The text is made anew from all the buttons instead of adding or removing one
            // character, so the order of clicks leaves no trace in it.
            for (std::size_t i = 0; i < on.size(); ++i) on[i] = gtk_check_button_get_active((*buttons)[i]);
            settings->auto_close_pairs = auto_close_pairs_text(on);
            save(*settings);
        });
    }
    gtk_box_append(GTK_BOX(sub), grid);

    GtkWidget* surround =
        add_setting_toggle(GTK_BOX(sub), settings, "Wrap selected text in the pair",
                           settings->auto_close_surround, member_setter(&Settings::auto_close_surround));
    gtk_widget_set_name(surround, "close-around-selection");
    gtk_widget_set_margin_top(surround, 6);
    gtk_box_append(
        GTK_BOX(sub),
        hint_label("With a word selected, typing [ turns it into [word] instead of replacing it."));

    GtkWidget* prose = add_setting_toggle(
        GTK_BOX(sub), settings, "Also add closing quotes in plain text and Markdown",
        settings->auto_close_quotes_in_prose, member_setter(&Settings::auto_close_quotes_in_prose));
    gtk_widget_set_name(prose, "close-quotes-in-prose");
    gtk_widget_set_margin_top(prose, 6);
    gtk_box_append(GTK_BOX(sub),
                   hint_label("When this is off, quotes typed in plain text and prose (Markdown, "
                              "LaTeX\u2026) are left alone, as there they are mostly apostrophes. A "
                              "quote typed right after a letter, as in don\u2019t, is never closed, "
                              "whatever this says."));
}

// Both controls on this page change the main window at once, through their own functions and not
// by applying the whole record.
void build_window_page(GtkNotebook* notebook, const SharedSettings& settings, const WeakWindow& window,
                       GtkWindow* preferences) {
    GtkBox* group = append_group(append_page(notebook, "Window"), "Layout");

    // The order is fixed by the code below, which treats row 0 as left and row 1 as right.
    const char* sides[] = {"Left", "Right", nullptr};
    GtkWidget* side = gtk_drop_down_new_from_strings(sides);
    gtk_drop_down_set_selected(GTK_DROP_DOWN(side), settings->sidebar_on_right ? 1 : 0);
    base::connect<void(GtkDropDown*, GParamSpec*)>(
        side, "notify::selected", [settings, window](GtkDropDown* d, GParamSpec*) {
            const guint selected = gtk_drop_down_get_selected(d);
            // Also covers the value for no selection, which is far above 1.
            if (selected > 1) return;
            settings->sidebar_on_right = selected == 1;
            save(*settings);
            if (auto w = window.lock()) set_sidebar_on_right(w.get(), settings->sidebar_on_right);
        });
    append_row(group, "Sidebar position:", side);

    // A strong reference from a handler inside the window to the window itself would form a ring
    // and keep it from being freed.
    base::WeakRef<GtkWindow> weak_preferences(preferences);
    GtkWidget* header =
        add_setting_toggle(group, settings, "Show the header bar (the buttons above the menus)",
                           settings->show_header_bar, member_setter(&Settings::show_header_bar));
    // After the save: shows or hides the bar at once, and keeps Preferences
    // in front of the main window that the change may present again.
    base::connect<void(GtkCheckButton*)>(
        header, "toggled", [settings, window, weak_preferences](GtkCheckButton* b) {
            if (auto w = window.lock()) set_header_bar_visible(w.get(), gtk_check_button_get_active(b));
            if (auto p = weak_preferences.lock()) gtk_window_present(p.get());
        });
}

// Besides the controls of the record, this page holds the trusted folders, which have a list of
// their own and are not part of the settings.
void build_files_page(GtkNotebook* notebook, const SharedSettings& settings) {
    GtkBox* page = append_page(notebook, "Files");

    GtkBox* documents = append_group(page, "New Documents");
    // The picker and its callback share one list, so the index the picker reports refers to the
    // same entry here. Listing the languages a second time could give a different order.
    auto choices = std::make_shared<const std::vector<LanguageChoice>>(list_languages());
    // A language the list does not have is shown as the first entry, while the record keeps its id
    // until the user picks another.
    const std::size_t selected = find_language_choice(*choices, settings->new_document_language).value_or(0);
    GtkWidget* language = new_language_picker(choices, selected, [settings, choices](std::size_t index) {
        // An entry without an id is stored as an empty text, which new documents take as plain
        // text.
        settings->new_document_language = choices->at(index).id.value_or("");
        save(*settings);
    });
    append_row(documents, "Language:", language);

    GtkBox* saving = append_group(page, "Saving");
    add_setting_toggle(saving, settings, "Enable auto-save", settings->auto_save,
                       member_setter(&Settings::auto_save));
    append_spin_row(saving, settings, "Auto-save interval (seconds):", 5, 600, 5,
                    &Settings::auto_save_interval);

    GtkBox* session = append_group(page, "Session");
    add_setting_toggle(session, settings, "Restore previous session on startup", settings->session_restore,
                       member_setter(&Settings::session_restore));

    GtkBox* trusted = append_group(page, "Trusted Folders");
    gtk_box_append(trusted, explanation_label(
                                "Language servers that can run a project's own code (rust-analyzer running "
                                "build scripts, for one) start only in these folders and the folders inside "
                                "them. A document elsewhere offers to add its folder."));
    GtkWidget* folders = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_name(folders, "trusted-folders");
    fill_trusted_folders_list(GTK_BOX(folders));
    // The list is filled once above and read again each time the box comes on screen, for instance
    // when the user switches to this page, so it does not show an old state.
    base::connect<void(GtkWidget*)>(folders, "map",
                                    [](GtkWidget* box) { refresh_trusted_folders_list(GTK_BOX(box)); });
    gtk_box_append(trusted, folders);
}

// The box of the page titled `title`, or null.
GtkBox* page_box(GtkNotebook* notebook, std::string_view title) {
    for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
        GtkWidget* page = gtk_notebook_get_nth_page(notebook, i);
        const char* label = gtk_notebook_get_tab_label_text(notebook, page);
        // Compares the visible tab title, the same text a feature gives as its row's page. A page
        // that is not a scrolled window is passed over, as append_page makes no other kind.
        if (!label || title != label || !GTK_IS_SCROLLED_WINDOW(page)) continue;
        GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(page));
        // A box cannot scroll by itself, so the scrolled window has put a viewport around it; the
        // box is one level further down than append_page placed it.
        if (GTK_IS_VIEWPORT(child)) child = gtk_viewport_get_child(GTK_VIEWPORT(child));
        return GTK_IS_BOX(child) ? GTK_BOX(child) : nullptr;
    }
    return nullptr;
}

// The frame of the group titled `title` on a page, or null.
GtkWidget* group_frame(GtkBox* page, std::string_view title) {
    // Looks at the direct children of the page, which is where append_group puts its frames. If
    // two groups had the same title, the first would be found.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(page)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_FRAME(child)) continue;
        const char* label = gtk_frame_get_label(GTK_FRAME(child));
        if (label && title == label) return child;
    }
    return nullptr;
}

// The rows the window's features added, group by group in the order the
// groups first appear; a group a page lacks is made after the group it names.
void place_feature_rows(GtkNotebook* notebook, MainWindow* window, const SharedSettings& settings) {
    // Without a main window there are no features to ask for rows.
    if (!window) return;
    // The map sorts its keys by title, so this list remembers the order in which the groups first
    // appeared. Rows for Editor/Text, Files/Saving and Editor/Text again give two groups in that
    // order, the first with two rows.
    std::vector<std::pair<std::string, std::string>> groups;
    std::map<std::pair<std::string, std::string>, std::vector<const PreferenceRow*>> rows;
    for (const PreferenceRow& row : preference_rows(window)) {
        auto place = std::make_pair(row.page, row.group);
        auto& of_group = rows[place];
        if (of_group.empty()) groups.push_back(place);
        // Points into the window's own list, so no row may be added to the window until this
        // function is done.
        of_group.push_back(&row);
    }
    for (const auto& place : groups) {
        const auto& [page_title, group_title] = place;
        GtkBox* page = page_box(notebook, page_title);
        if (!page) {
            // A missing page costs its rows and nothing else: they are left out with a log line,
            // and the other groups are still placed.
            log().debug("Preferences has no page \u201c{}\u201d for the group \u201c{}\u201d", page_title,
                        group_title);
            continue;
        }
        GtkWidget* frame = group_frame(page, group_title);
        if (!frame) {
            // The new group starts at the end of the page and stays there if no anchor is found.
            // append_group returns the inner box, whose parent is the frame that has to be moved.
            frame = gtk_widget_get_parent(GTK_WIDGET(append_group(page, group_title.c_str())));
            // The rows of a group may each name a neighbour for it; the first one that is not
            // empty wins, in the order the rows were added.
            std::string after;
            for (const PreferenceRow* row : rows[place])
                if (after.empty()) after = row->group_after;
            // The anchor can be a built-in group or one made earlier in this loop, but not one
            // that a later round will make.
            if (GtkWidget* anchor = after.empty() ? nullptr : group_frame(page, after))
                gtk_box_reorder_child_after(page, frame, anchor);
        }
        auto* box = GTK_BOX(gtk_frame_get_child(GTK_FRAME(frame)));
        // The features' rows are appended below whatever the group already holds, so built-in rows
        // stay on top.
        for (const PreferenceRow* row : rows_in_order(rows[place])) row->build(box, settings);
    }
}

}  // namespace

// Finds the row of the drop-down for a scheme id. An id that is not in the table gives row 1, so
// the drop-down has a valid row to show; the record is not changed by this.
std::size_t color_scheme_row(std::string_view id) {
    for (std::size_t i = 0; i < COLOR_SCHEMES.size(); ++i)
        if (id == COLOR_SCHEMES[i].id) return i;
    return 1;
}

// Joins the opening characters of the pairs that are switched on, in the order of the table. With
// just the first and third flag set, the text is those two characters; with none set it is empty,
// so no pair is closed.
std::string auto_close_pairs_text(const std::array<bool, CLOSING_PAIRS.size()>& on) {
    std::string pairs;
    for (std::size_t i = 0; i < on.size(); ++i)
        if (on[i]) pairs.push_back(CLOSING_PAIRS[i].opening);
    return pairs;
}

// Adds the groups in the order they are shown. Only the appearance group is given the window, as
// the others have nothing to apply before Preferences closes.
void build_editor_page(GtkNotebook* notebook, const SharedSettings& settings, MainWindow* window) {
    GtkBox* page = append_page(notebook, "Editor");
    const WeakWindow weak(window);
    build_appearance_group(page, settings, weak);
    build_indentation_group(page, settings);
    build_text_group(page, settings);
    build_brackets_group(page, settings);
}

// Returns the window without showing it. `window` may be null: Preferences then stands alone, gets
// no feature rows, and applying the record has no effect beyond the saved file.
GtkWindow* build_preferences_window(MainWindow* window) {
    // Read from the file, so the record starts from what was last saved. The handlers share this
    // one object; with a copy each, one control's save would undo another's change.
    auto settings = std::make_shared<Settings>(config::load_settings());
    const WeakWindow weak(window);

    GtkWidget* preferences = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(preferences), "Preferences");
    gtk_window_set_default_size(GTK_WINDOW(preferences), 500, 600);
    gtk_window_set_modal(GTK_WINDOW(preferences), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(preferences), TRUE);
    if (window) {
        // Keeps Preferences above the main window, and the next call closes it together with that
        // window.
        gtk_window_set_transient_for(GTK_WINDOW(preferences), GTK_WINDOW(window));
        gtk_window_set_destroy_with_parent(GTK_WINDOW(preferences), TRUE);
    }

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* notebook = gtk_notebook_new();
    gtk_widget_set_vexpand(notebook, TRUE);
    gtk_box_append(GTK_BOX(content), notebook);

    build_editor_page(GTK_NOTEBOOK(notebook), settings, window);
    build_window_page(GTK_NOTEBOOK(notebook), settings, weak, GTK_WINDOW(preferences));
    build_files_page(GTK_NOTEBOOK(notebook), settings);
    // Comes after the three pages because it searches them by title, and before the Shortcuts
    // page, which is therefore no place for feature rows.
    place_feature_rows(GTK_NOTEBOOK(notebook), window, settings);
    std::shared_ptr<ShortcutsPage> shortcuts = build_shortcuts_page(window, GTK_WINDOW(preferences));
    if (shortcuts)
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), shortcuts_page_widget(*shortcuts),
                                 gtk_label_new("Shortcuts"));

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    set_margins(buttons, 12);
    GtkWidget* close = gtk_button_new_with_label("Close");
    gtk_widget_add_css_class(close, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), close);
    gtk_box_append(GTK_BOX(content), buttons);
    gtk_window_set_child(GTK_WINDOW(preferences), content);

    // Only the close request applies the record, so the Close button and the
    // window manager end the same way, and the record is applied once.
    base::WeakRef<GtkWindow> weak_preferences(GTK_WINDOW(preferences));
    // Closing through the window sends the same close request as the window manager does, whereas
    // destroying it directly would skip the handler that applies the record.
    base::connect<void(GtkButton*)>(close, "clicked", [weak_preferences](GtkButton*) {
        if (auto p = weak_preferences.lock()) gtk_window_close(p.get());
    });
    close_on_escape(GTK_WINDOW(preferences));
    // The handler also keeps the Shortcuts page alive until the window goes.
    base::connect<gboolean(GtkWindow*)>(preferences, "close-request",
                                        [settings, weak, shortcuts](GtkWindow*) -> gboolean {
                                            // Toggles and numbers that were merely saved so far
                                            // take effect here. Returning FALSE lets the toolkit
                                            // go on and destroy the window; TRUE would keep it
                                            // open.
                                            apply_to(weak, *settings);
                                            return FALSE;
                                        });
    return GTK_WINDOW(preferences);
}

void show_preferences(GtkApplication* app) {
    GtkWindow* active = gtk_application_get_active_window(app);
    // Does nothing while another kind of window is active. With Preferences itself in front, a
    // second one is not opened over it, and the cast below needs a main window.
    if (!is_main_window(active)) return;
    gtk_window_present(build_preferences_window(TESSARIN_MAIN_WINDOW(active)));
}

}  // namespace tessarin::ui
