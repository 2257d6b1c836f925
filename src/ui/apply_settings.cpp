/*
 * Carries a settings value into an open window and keeps the focus layout, a centred column of
 * prose in the text view. `apply_settings_to_window` updates the views first, then the window
 * chrome, language servers, action states and accelerators. Zooming takes a shorter path: it loads
 * the settings, changes the size, saves and reapplies only the font. The focus layout saves a
 * view's look on entry and restores it on exit, so applying settings leaves it first and enters it
 * again at the end. Text measurement and the prose CSS share `prose_font_description`, which reads
 * the font size kept in the view state.
 */
#include "ui/apply_settings.h"

#include "ui/saving.h"

#include <fmt/format.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/gobject.h"
#include "base/signal.h"
#include "config/settings.h"
#include "editor/git.h"
#include "editor/indent.h"
#include "editor/view.h"
#include "ui/watch.h"
#include "lsp/manager.h"
#include "ui/services.h"

namespace tessarin::ui {

namespace {

// One above the view's font provider, so the focus font wins.
constexpr int FOCUS_CSS_PRIORITY = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1;
// The floor `centered_margin` applies, so text never touches the edge when the view is narrower
// than the column.
constexpr int32_t MIN_SIDE_MARGIN = 24;
// Counted in bytes, which equal characters here because the sample is plain ASCII.
constexpr size_t PROSE_SAMPLE_LENGTH = 70;
constexpr std::string_view PROSE_SAMPLE =
    "A line of ordinary prose, written to measure how wide seventy characters are. ";

GtkWidget* left_gutter(GtkSourceView* text) {
    return GTK_WIDGET(gtk_source_view_get_gutter(text, GTK_TEXT_WINDOW_LEFT));
}

// A provider added to a widget's own style context styles that widget alone, not its children. The
// call is deprecated in GTK 4, hence the macros around it.
void add_style_provider(GtkWidget* widget, GtkCssProvider* provider, int priority) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   static_cast<guint>(priority));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void remove_style_provider(GtkWidget* widget, GtkCssProvider* provider) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_remove_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Must run before `apply_prose_layout` overwrites these values. Visibility is the widget's own
// flag, not whether it is on screen, so a view in a background tab is saved correctly. Without a
// minimap the flag is false, and `restore_look` skips it.
editor::SavedLook take_look(const editor::EditorViewState& s) {
    auto* text = GTK_TEXT_VIEW(s.text_view);
    editor::SavedLook look;
    look.wrap_mode = gtk_text_view_get_wrap_mode(text);
    look.highlight_current_line = gtk_source_view_get_highlight_current_line(s.text_view);
    look.left_gutter_visible = gtk_widget_get_visible(left_gutter(s.text_view));
    look.minimap_visible = s.minimap && gtk_widget_get_visible(GTK_WIDGET(s.minimap));
    look.left_margin = gtk_text_view_get_left_margin(text);
    look.right_margin = gtk_text_view_get_right_margin(text);
    look.top_margin = gtk_text_view_get_top_margin(text);
    look.bottom_margin = gtk_text_view_get_bottom_margin(text);
    look.pixels_above_lines = gtk_text_view_get_pixels_above_lines(text);
    look.pixels_below_lines = gtk_text_view_get_pixels_below_lines(text);
    look.pixels_inside_wrap = gtk_text_view_get_pixels_inside_wrap(text);
    return look;
}

void restore_look(const editor::EditorViewState& s, const editor::SavedLook& look) {
    auto* text = GTK_TEXT_VIEW(s.text_view);
    gtk_text_view_set_wrap_mode(text, look.wrap_mode);
    gtk_source_view_set_highlight_current_line(s.text_view, look.highlight_current_line);
    gtk_widget_set_visible(left_gutter(s.text_view), look.left_gutter_visible);
    if (s.minimap) gtk_widget_set_visible(GTK_WIDGET(s.minimap), look.minimap_visible);
    gtk_text_view_set_left_margin(text, look.left_margin);
    gtk_text_view_set_right_margin(text, look.right_margin);
    gtk_text_view_set_top_margin(text, look.top_margin);
    gtk_text_view_set_bottom_margin(text, look.bottom_margin);
    gtk_text_view_set_pixels_above_lines(text, look.pixels_above_lines);
    gtk_text_view_set_pixels_below_lines(text, look.pixels_below_lines);
    gtk_text_view_set_pixels_inside_wrap(text, look.pixels_inside_wrap);
}

// Recentres after GTK has handled the size change, never inside the notification.
void on_page_size_changed(const base::WeakRef<TessarinEditorView>& weak) {
    auto view = weak.lock();
    // The handler stays connected after the focus layout is left, so ordinary resizes end here.
    if (!view || !editor::view_state(view.get()).focus_layout) return;
    // The idle source owns this weak reference and its destroy notify deletes it. A view closed
    // before the idle runs is passed over, and `center_text_column` checks again that the focus
    // layout is still on.
    auto* pending = new base::WeakRef<TessarinEditorView>(view.get());
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* ref = static_cast<base::WeakRef<TessarinEditorView>*>(data);
            if (auto v = ref->lock()) center_text_column(v.get());
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<base::WeakRef<TessarinEditorView>*>(data); });
}

// Converting a double outside the int32 range is undefined, so it is clamped first: 1e12 becomes
// 2147483647. NaN is tested separately because `std::clamp` would hand it back unchanged.
int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

// Sets the state directly instead of requesting a change, so no "change-state" handler runs.
// Consumes a floating `state`.
void set_simple_action_state(MainWindow* window, const char* name, GVariant* state) {
    // Floating until sunk, so an action that is missing leaves nothing behind.
    g_variant_ref_sink(state);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
    if (action && G_IS_SIMPLE_ACTION(action)) g_simple_action_set_state(G_SIMPLE_ACTION(action), state);
    g_variant_unref(state);
}

void apply_settings_to_one_view(TessarinEditorView* view, const config::Settings& settings) {
    auto& s = editor::view_state(view);
    // Leave the focus layout first, so the look it saves again is the one
    // these settings give.
    const bool focus = s.focus_layout;
    // Brings back the margins and line spacing the focus layout replaced, before the settings
    // below overwrite their part of the look. Does nothing when the layout is off.
    setup_view_appearance(view, false);

    // Refreshes only when the switch really changes, and sets the flag first so the refresh sees
    // the new value.
    if (s.git_marks && s.git_marks->enabled != settings.git_changes) {
        s.git_marks->enabled = settings.git_changes;
        editor::refresh_git_marks(*s.git_marks, s.file_path.has_value());
    }
    if (s.snippets_enabled) *s.snippets_enabled = settings.snippets;
    s.auto_close_pairs = settings.auto_close_pairs;
    s.auto_close_brackets = settings.auto_close_brackets;
    s.auto_close_quotes_in_prose = settings.auto_close_quotes_in_prose;
    s.auto_close_surround = settings.auto_close_surround;

    if (GtkSourceView* text = s.text_view) {
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), settings.word_wrap ? GTK_WRAP_WORD : GTK_WRAP_NONE);
        gtk_source_view_set_show_line_numbers(text, settings.show_line_numbers);
        gtk_source_view_set_highlight_current_line(text, settings.highlight_current_line);
        gtk_source_view_set_auto_indent(text, settings.auto_indent);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        // A text view can hold a plain GtkTextBuffer, which has neither bracket matching nor a
        // style scheme.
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
    if (s.minimap) gtk_widget_set_visible(GTK_WIDGET(s.minimap), settings.show_minimap);
    editor::set_word_completion(view, settings.word_completion);

    editor::apply_indentation_settings(view, settings);

    // The focus layout is off at this point, so this only loads the CSS and records the font size.
    // Entering the layout on the next line then measures with the new size.
    apply_font_css(view, settings);
    setup_view_appearance(view, focus);
}

void save_and_apply_font_size(MainWindow* window, config::Settings settings) {
    // Zooming is interactive: a failed save leaves the new size applied.
    (void)config::save_settings(settings);
    if (TabView* tabs = window_state(window).tab_view.get()) {
        for (auto& view : views(tabs)) apply_font_css(view.get(), settings);
    }
}

}  // namespace

// Works in 64 bits so a step below zero cannot wrap: size 6 with delta -10 gives -4, which is
// raised to MIN_FONT_SIZE, where unsigned arithmetic would give a huge size and end at the
// maximum.
uint32_t zoomed_font_size(uint32_t size, int32_t delta) {
    const int64_t wanted = static_cast<int64_t>(size) + delta;
    return static_cast<uint32_t>(std::clamp<int64_t>(wanted, MIN_FONT_SIZE, MAX_FONT_SIZE));
}

void apply_font_css(TessarinEditorView* view, const config::Settings& settings) {
    auto& s = editor::view_state(view);
    if (s.font_css) {
        const std::string css = editor::font_css_text(settings.font_family, settings.font_size);
        gtk_css_provider_load_from_data(s.font_css.get(), css.data(), static_cast<gssize>(css.size()));
    }
    // Recorded before the prose layout is rebuilt, because `prose_font_description` takes its size
    // from here. In the focus layout the margins depend on the font, so new CSS alone would leave
    // the column off centre.
    s.font_size = settings.font_size;
    if (s.focus_layout) apply_prose_layout(view);
}

void apply_settings_to_view(TabView* tabs, const config::Settings& settings) {
    if (!tabs) return;
    set_view_settings(tabs, settings);
    for (auto& view : views(tabs)) apply_settings_to_one_view(view.get(), settings);
}

void apply_settings_to_window(MainWindow* window, const config::Settings& settings) {
    auto& state = window_state(window);
    TabView* tabs = state.tab_view.get();
    if (tabs) apply_settings_to_view(tabs, settings);
    set_sidebar_on_right(window, settings.sidebar_on_right);
    set_header_bar_visible(window, settings.show_header_bar);
    restart_auto_save_timer(window, settings);

    Services* services = services_of(GTK_WIDGET(window));
    if (services) {
        lsp::LspManager& servers = *services->lsp;
        // Switched before the documents are attached, so servers that were just enabled receive
        // the views already open.
        servers.set_enabled(settings.language_servers);
        if (settings.language_servers && tabs) {
            for (auto& document : documents(tabs)) servers.attach_view(document.view.get());
        }
    }

    // The settings are the source here, so the action states merely follow them and the actions'
    // own handlers stay out of it.
    set_simple_action_state(window, "vim-mode", g_variant_new_boolean(settings.vim_mode));
    set_simple_action_state(window, "spell-language", g_variant_new_string(settings.spell_language.c_str()));

    if (services) {
        // Must precede `apply_shortcuts`, which withholds the vim keys according to this flag.
        services->vim_mode = settings.vim_mode;
        apply_shortcuts(gtk_window_get_application(GTK_WINDOW(window)));
    }

    if (tabs) {
        // Comes last, since the view's options were changed above.
        if (TessarinEditorView* view = current_view(tabs)) ui::sync_document_action_states(window, view);
    }
}

// Starts from the loaded settings, not from what a view shows, so all views of the window end up
// with the same size.
void change_font_size(MainWindow* window, int32_t delta) {
    if (!window) return;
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

void set_new_document_language(GtkButton* button, const std::string& display_name,
                               const std::optional<std::string>& language_id, GtkPopover* popover) {
    config::Settings settings = config::load_settings();
    // No language is stored as an empty string.
    settings.new_document_language = language_id.value_or("");
    (void)config::save_settings(settings);
    if (button) {
        gtk_button_set_label(button, fmt::format("New documents start as {}", display_name).c_str());
        gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
    }
    // Popping down emits "closed", so the settings are saved beforehand and a handler that loads
    // them gets the new language.
    if (popover) gtk_popover_popdown(popover);
}

// The popover is dealt with before the window check, so it is released from its parent even when
// there is no window to update.
void on_language_popover_closed(GtkPopover* popover, MainWindow* window) {
    if (popover) unparent_later(popover);
    if (!window) return;
    if (TabView* tabs = window_state(window).tab_view.get())
        apply_settings_to_view(tabs, config::load_settings());
}

// Switches the focus layout on or off. Asking for the state the view already has does nothing,
// which matters on entry: a second save would record the prose look as the one to restore.
void setup_view_appearance(TessarinEditorView* view, bool on) {
    auto& s = editor::view_state(view);
    if (s.focus_layout == on || !s.text_view) return;
    // Set before the layout is built, because `center_text_column` returns early while the flag is
    // off.
    s.focus_layout = on;
    auto* text = GTK_WIDGET(s.text_view);
    if (on) {
        s.saved_look = take_look(s);
        if (s.focus_css) remove_style_provider(text, s.focus_css.get());
        s.focus_css = base::adopt_ref(gtk_css_provider_new());
        add_style_provider(text, s.focus_css.get(), FOCUS_CSS_PRIORITY);
        // Connected once per view and kept across later switches, otherwise each entry into the
        // layout would add another handler. The lambda holds the view weakly, so the adjustment
        // does not keep it alive.
        if (!s.page_size_handler_connected) {
            s.page_size_handler_connected = true;
            if (GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(text))) {
                base::connect<void(GtkAdjustment*, GParamSpec*)>(
                    h, "notify::page-size",
                    [weak = base::WeakRef<TessarinEditorView>(view)](GtkAdjustment*, GParamSpec*) {
                        on_page_size_changed(weak);
                    });
            }
        }
        apply_prose_layout(view);
    } else {
        if (s.focus_css) {
            remove_style_provider(text, s.focus_css.get());
            s.focus_css = {};
        }
        if (s.saved_look) {
            // Copied out and cleared before it is applied, so a look is restored once and the next
            // entry saves a fresh one.
            const editor::SavedLook look = *s.saved_look;
            s.saved_look.reset();
            restore_look(s, look);
        }
        editor::apply_indentation(view);
    }
}

// Combines the family of the desktop's interface font with the editor's own size: with "Noto Sans
// 11" and an editor size of 14 the result is Noto Sans at 14 points. The family falls back to
// "Sans". The caller frees the description.
PangoFontDescription* prose_font_description(TessarinEditorView* view) {
    std::string family;
    if (GtkSettings* gtk_settings = gtk_settings_get_default()) {
        char* name = nullptr;
        g_object_get(gtk_settings, "gtk-font-name", &name, nullptr);
        const std::string font_name = base::take_string(name);
        if (!font_name.empty()) {
            PangoFontDescription* parsed = pango_font_description_from_string(font_name.c_str());
            // The string belongs to `parsed`, so it is copied before that is freed.
            if (const char* f = pango_font_description_get_family(parsed)) family = f;
            pango_font_description_free(parsed);
        }
    }
    if (family.empty()) family = "Sans";
    const uint32_t points = std::max<uint32_t>(editor::view_state(view).font_size, 1);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family.c_str());
    // Pango sizes are in units of PANGO_SCALE (1024), so 12 points become 12288. The product is
    // formed in 64 bits and capped, as a large size would overflow a gint.
    const int64_t size = static_cast<int64_t>(points) * PANGO_SCALE;
    pango_font_description_set_size(font, static_cast<gint>(std::min<int64_t>(size, G_MAXINT)));
    return font;
}

// Gives the view its prose look. It runs on entry and again on each font change while the layout
// is on, so it must not save anything: the look to restore was taken before the first run.
void apply_prose_layout(TessarinEditorView* view) {
    auto& s = editor::view_state(view);
    if (!s.text_view) return;
    auto* widget = GTK_WIDGET(s.text_view);
    auto* text = GTK_TEXT_VIEW(s.text_view);
    PangoFontDescription* font = prose_font_description(view);
    if (s.focus_css) {
        const char* family = pango_font_description_get_family(font);
        // Turns Pango units back into points, 12288 / 1024 = 12. `family` points into `font`,
        // which therefore lives until the end of the function.
        const auto size = static_cast<uint32_t>(std::max(pango_font_description_get_size(font), 0) / 1024);
        const std::string css = editor::font_css_text(family ? family : "", size);
        gtk_css_provider_load_from_data(s.focus_css.get(), css.data(), static_cast<gssize>(css.size()));
    }
    gtk_text_view_set_wrap_mode(text, GTK_WRAP_WORD);
    gtk_source_view_set_highlight_current_line(s.text_view, FALSE);
    gtk_source_view_set_show_right_margin(s.text_view, FALSE);
    gtk_widget_set_visible(left_gutter(s.text_view), FALSE);
    if (s.minimap) gtk_widget_set_visible(GTK_WIDGET(s.minimap), FALSE);

    // "Ag" has both an ascender and a descender, so its height stands for a full line. All spacing
    // scales with it: a height of 20 gives 6 pixels below lines and between wrapped ones, and 40
    // above and below the text. Small fonts keep at least 2 pixels between lines.
    auto layout = base::adopt_ref(gtk_widget_create_pango_layout(widget, "Ag"));
    // Set explicitly, so the measurement does not depend on when the CSS loaded above reaches the
    // widget.
    pango_layout_set_font_description(layout.get(), font);
    int width = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &h);
    h = std::max(h, 1);
    gtk_text_view_set_pixels_above_lines(text, 0);
    gtk_text_view_set_pixels_below_lines(text, std::max(h / 3, 2));
    gtk_text_view_set_pixels_inside_wrap(text, std::max(h / 3, 2));
    gtk_text_view_set_top_margin(text, 2 * h);
    gtk_text_view_set_bottom_margin(text, 2 * h);
    center_text_column(view);
    pango_font_description_free(font);
}

// Returns the pixel width of 70 characters in the prose font, the column width to centre. One copy
// of the sample is 78 bytes and is cut to 70, so average letter widths count rather than those of
// a single wide or narrow letter.
int32_t measure_prose_width(TessarinEditorView* view, GtkWidget* text) {
    std::string sample;
    while (sample.size() < PROSE_SAMPLE_LENGTH) sample += PROSE_SAMPLE;
    sample.resize(PROSE_SAMPLE_LENGTH);
    PangoFontDescription* font = prose_font_description(view);
    auto layout = base::adopt_ref(gtk_widget_create_pango_layout(text, sample.c_str()));
    pango_layout_set_font_description(layout.get(), font);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    pango_font_description_free(font);
    return width;
}

// Splits the space beside the column evenly. A width of 1000 with a column of 560 gives 220 on
// each side; a width of 600 gives 20, raised to 24. A column wider than the view gives a negative
// value and also ends at 24.
int32_t centered_margin(int32_t width, int32_t column_width) {
    const int64_t m = (static_cast<int64_t>(width) - column_width) / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(m, MIN_SIDE_MARGIN, std::numeric_limits<int32_t>::max()));
}

void center_text_column(TessarinEditorView* view) {
    auto& s = editor::view_state(view);
    if (!s.text_view || !s.focus_layout) return;
    auto* widget = GTK_WIDGET(s.text_view);
    auto* text = GTK_TEXT_VIEW(s.text_view);
    GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(widget));
    const int32_t page = h ? saturate(gtk_adjustment_get_page_size(h)) : 0;
    const int32_t w = std::max(gtk_widget_get_width(widget), page);
    // Before its first allocation the view has no width. The page-size notification that follows a
    // real size centres the column then.
    if (w <= 0) return;
    const int32_t m = centered_margin(w, measure_prose_width(view, widget));
    // Only real changes, so the relayout does not feed more notifications.
    if (gtk_text_view_get_left_margin(text) != m) gtk_text_view_set_left_margin(text, m);
    if (gtk_text_view_get_right_margin(text) != m) gtk_text_view_set_right_margin(text, m);
}

}  // namespace tessarin::ui
