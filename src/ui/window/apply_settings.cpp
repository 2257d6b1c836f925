/*
 * Carries a settings record to the places where it shows: the open editor views, the window's
 * sidebar and header bar, and the window's listeners. A whole record goes to the tab view, which
 * keeps it, and then to one view after another, with signals around each view's changes so that
 * features can join in. The zoom commands take a shorter path: they read the stored settings, save
 * the new size and reload only the fonts.
 */
#include "ui/window/apply_settings.h"

#include <fmt/format.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <utility>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/large_text.h"
#include "editor/view/indent.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "ui/window/actions.h"
#include "ui/window/window_shell.h"

namespace tessarin::ui {

namespace {

void apply_settings_to_one_view(TabView* tabs, TessarinEditorView* view, const config::Settings& settings) {
    view_settings_applying(tabs).emit(view);

    // A view without a text widget skips this block but still gets its minimap, indentation, font
    // and signals.
    if (GtkSourceView* text = editor::text_widget(view)) {
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), editor::wrap_mode_for(view, settings.word_wrap));
        gtk_source_view_set_show_line_numbers(text, settings.show_line_numbers);
        gtk_source_view_set_highlight_current_line(text, settings.highlight_current_line);
        gtk_source_view_set_auto_indent(text, settings.auto_indent);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        // A text view can also hold a plain GtkTextBuffer, which knows neither bracket matching
        // nor style schemes.
        if (GTK_SOURCE_IS_BUFFER(buffer)) {
            auto* source_buffer = GTK_SOURCE_BUFFER(buffer);
            gtk_source_buffer_set_highlight_matching_brackets(source_buffer, settings.bracket_matching);
            // An unknown id keeps the colours the buffer has.
            if (GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(
                    gtk_source_style_scheme_manager_get_default(), settings.color_scheme.c_str())) {
                gtk_source_buffer_set_style_scheme(source_buffer, scheme);
            }
        }
    }
    editor::show_minimap(view, settings.show_minimap);

    editor::apply_indentation_settings(view, settings);

    apply_font_css(view, settings);
    // Before the view is dressed again, so that what a feature changes of
    // the look is kept with the rest.
    view_settings_applied(tabs).emit(view, settings);
    view_settings_settled(tabs).emit(view);
}

void save_and_apply_font_size(MainWindow* window, config::Settings settings) {
    // Zooming is interactive: a failed save leaves the new size applied.
    (void)config::save_settings(settings);
    if (TabView* tabs = tab_view_of(window)) {
        for (auto& view : views(tabs)) apply_font_css(view.get(), settings);
    }
    window_shell(window).font_size_changed.emit(settings.font_size);
}

}  // namespace

uint32_t zoomed_font_size(uint32_t size, int32_t delta) {
    // Widened to 64 bits because unsigned arithmetic would wrap: size 0 with delta -1 gives -1
    // here and clamps to 8, where a uint32_t would become 4294967295 and clamp to 72. At the upper
    // end 72 with +1 gives 73 and comes back as 72.
    const int64_t wanted = static_cast<int64_t>(size) + delta;
    return static_cast<uint32_t>(std::clamp<int64_t>(wanted, MIN_FONT_SIZE, MAX_FONT_SIZE));
}

void apply_font_css(TessarinEditorView* view, const config::Settings& settings) {
    editor::set_view_font(view, settings.font_family, settings.font_size);
}

void apply_settings_to_view(TabView* tabs, const config::Settings& settings) {
    if (!tabs) return;
    // Stored before the views are walked, so a feature that asks for view_settings during a view's
    // signals gets the new record.
    set_view_settings(tabs, settings);
    for (auto& view : views(tabs)) apply_settings_to_one_view(tabs, view.get(), settings);
}

void apply_settings_to_window(MainWindow* window, const config::Settings& settings) {
    TabView* tabs = tab_view_of(window);
    // Copied before apply_settings_to_view replaces the tab view's record, as the listeners get
    // old and new side by side. Without a tab view both hold the same values and a comparison
    // finds no change.
    const config::Settings old_settings = config::clone_settings(tabs ? view_settings(tabs) : settings);
    if (tabs) apply_settings_to_view(tabs, settings);
    set_sidebar_on_right(window, settings.sidebar_on_right);
    set_header_bar_visible(window, settings.show_header_bar);
    window_shell(window).notify_settings(old_settings, settings);
}

void change_font_size(MainWindow* window, int32_t delta) {
    if (!window) return;
    // The whole record is saved again afterwards, so it starts from what is stored now; a record
    // kept since earlier would overwrite newer changes to other settings.
    config::Settings settings = config::load_settings();
    settings.font_size = zoomed_font_size(settings.font_size, delta);
    save_and_apply_font_size(window, std::move(settings));
}

void reset_zoom(MainWindow* window) {
    if (!window) return;
    config::Settings settings = config::load_settings();
    settings.font_size = DEFAULT_FONT_SIZE;
    save_and_apply_font_size(window, std::move(settings));
}

// Changes only the stored record. The open views get it when the popover closes, as
// on_language_popover_closed reads the settings back and applies them.
void set_new_document_language(GtkButton* button, const std::string& display_name,
                               const std::optional<std::string>& language_id, GtkPopover* popover) {
    config::Settings settings = config::load_settings();
    settings.new_document_language = language_id.value_or("");
    (void)config::save_settings(settings);
    if (button) {
        gtk_button_set_label(button, fmt::format("New documents start as {}", display_name).c_str());
        gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
    }
    if (popover) gtk_popover_popdown(popover);
}

void on_language_popover_closed(GtkPopover* popover, MainWindow* window) {
    // The popover is still emitting "closed" at this point, so it is not unparented on the spot.
    // This happens even when the window is null.
    if (popover) unparent_later(popover);
    if (!window) return;
    if (TabView* tabs = tab_view_of(window)) apply_settings_to_view(tabs, config::load_settings());
}

namespace {

// WindowCommand holds a plain function pointer, so these lambdas must not capture anything; the
// step of one is written into each.
const WindowCommand ZOOM_COMMANDS[] = {
    {plain_action("zoom-in"), [](MainWindow* w) { change_font_size(w, +1); }},
    {plain_action("zoom-out"), [](MainWindow* w) { change_font_size(w, -1); }},
    {plain_action("zoom-reset"), reset_zoom},
};

}  // namespace

void attach_zoom_actions(WindowShell& shell) {
    shell.add_commands(ZOOM_COMMANDS);
}

}  // namespace tessarin::ui
