/*
 * Puts a view's text into a centred prose column and later gives it its earlier look back. Turning
 * the layout on records the current look, attaches a CSS provider to the text widget, then sets
 * font, spacing and margins and hides the parts around the text. Turning it off detaches the
 * provider, writes the record back and reapplies the indentation settings. One state object per
 * view carries all of this between calls. While the layout is on, a change of the visible width
 * queues a recentring, and a settings change hides the right margin again. A caller that suspends
 * the layout must resume it afterwards to get it back.
 */
#include "editor/focus/focus_layout.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/gobject.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "editor/view/document.h"
#include "editor/view/indent.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

// One above the view's font provider, so the focus font wins.
constexpr int FOCUS_CSS_PRIORITY = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1;
// The least margin on each side, in pixels. It holds even when the column is wider than the
// widget, so the text never touches the edge.
constexpr int32_t MIN_SIDE_MARGIN = 24;
constexpr size_t PROSE_SAMPLE_LENGTH = 70;
// ASCII only, so cutting it at a byte count cannot split a character.
constexpr std::string_view PROSE_SAMPLE =
    "A line of ordinary prose, written to measure how wide seventy characters are. ";

// `on` false with `suspended` true is the state between a suspend and its resume.
struct FocusLayout {
    bool on = false;
    // Taken off while settings are applied, to come back after.
    bool suspended = false;
    // The prose font, above the view's own font while the layout is on.
    base::Ref<GtkCssProvider> css;
    // Holds a value from turning on until turning off, which empties it.
    std::optional<SavedLook> saved_look;
    // The view recentres its column whenever its visible width changes.
    bool follows_width = false;
    // The indentation settings bring the right margin back; the layout
    // keeps it hidden while it is on.
    base::Connection keeps_margin_hidden;
};

const base::ObjectSlot<FocusLayout> FOCUS_LAYOUT{"tessarin-focus-layout"};

GtkWidget* left_gutter(GtkSourceView* text) {
    return GTK_WIDGET(gtk_source_view_get_gutter(text, GTK_TEXT_WINDOW_LEFT));
}

// A provider added to a style context styles that widget alone, not its children. The style
// context calls are deprecated in GTK, hence the guards around them.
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

// Must run before the prose settings are applied, or the record would hold the focus values
// themselves. Whether the right margin line shows is not recorded; `apply_indentation` brings that
// back. Without a minimap its flag is recorded as false, and `restore_look` touches the minimap
// only if there is one.
SavedLook take_look(GtkSourceView* source, GtkSourceMap* minimap) {
    auto* text = GTK_TEXT_VIEW(source);
    SavedLook look;
    look.wrap_mode = gtk_text_view_get_wrap_mode(text);
    look.highlight_current_line = gtk_source_view_get_highlight_current_line(source);
    look.left_gutter_visible = gtk_widget_get_visible(left_gutter(source));
    look.minimap_visible = minimap && gtk_widget_get_visible(GTK_WIDGET(minimap));
    look.left_margin = gtk_text_view_get_left_margin(text);
    look.right_margin = gtk_text_view_get_right_margin(text);
    look.top_margin = gtk_text_view_get_top_margin(text);
    look.bottom_margin = gtk_text_view_get_bottom_margin(text);
    look.pixels_above_lines = gtk_text_view_get_pixels_above_lines(text);
    look.pixels_below_lines = gtk_text_view_get_pixels_below_lines(text);
    look.pixels_inside_wrap = gtk_text_view_get_pixels_inside_wrap(text);
    return look;
}

void restore_look(GtkSourceView* source, GtkSourceMap* minimap, const SavedLook& look) {
    auto* text = GTK_TEXT_VIEW(source);
    gtk_text_view_set_wrap_mode(text, look.wrap_mode);
    gtk_source_view_set_highlight_current_line(source, look.highlight_current_line);
    gtk_widget_set_visible(left_gutter(source), look.left_gutter_visible);
    if (minimap) gtk_widget_set_visible(GTK_WIDGET(minimap), look.minimap_visible);
    gtk_text_view_set_left_margin(text, look.left_margin);
    gtk_text_view_set_right_margin(text, look.right_margin);
    gtk_text_view_set_top_margin(text, look.top_margin);
    gtk_text_view_set_bottom_margin(text, look.bottom_margin);
    gtk_text_view_set_pixels_above_lines(text, look.pixels_above_lines);
    gtk_text_view_set_pixels_below_lines(text, look.pixels_below_lines);
    gtk_text_view_set_pixels_inside_wrap(text, look.pixels_inside_wrap);
}

// NaN is handled first because `std::clamp` would let it through and converting it to an integer
// is undefined. Other values are held to the range and lose their fraction: 812.6 gives 812, 3e9
// gives 2147483647.
int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, lo, hi));
}

// A new description (the caller frees it): the family of "gtk-font-name", or
// "Sans", at the view's font size.
PangoFontDescription* prose_font_description(TessarinEditorView* view) {
    std::string family;
    if (GtkSettings* gtk_settings = gtk_settings_get_default()) {
        char* name = nullptr;
        g_object_get(gtk_settings, "gtk-font-name", &name, nullptr);
        const std::string font_name = base::take_string(name);
        if (!font_name.empty()) {
            PangoFontDescription* parsed = pango_font_description_from_string(font_name.c_str());
            // The family string belongs to `parsed`, so it is copied before the description is
            // freed.
            if (const char* f = pango_font_description_get_family(parsed)) family = f;
            pango_font_description_free(parsed);
        }
    }
    if (family.empty()) family = "Sans";
    const uint32_t points = std::max<uint32_t>(view_font_size(view), 1);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family.c_str());
    // Pango counts font sizes in units of 1/1024 point, so 12 points become 12288. The product is
    // taken in 64 bits and capped, so a huge font size cannot overflow the `gint`.
    const int64_t size = static_cast<int64_t>(points) * PANGO_SCALE;
    pango_font_description_set_size(font, static_cast<gint>(std::min<int64_t>(size, G_MAXINT)));
    return font;
}

// The width in pixels of the 70-character sample in the prose font.
int32_t measure_prose_width(TessarinEditorView* view, GtkWidget* text) {
    std::string sample;
    while (sample.size() < PROSE_SAMPLE_LENGTH) sample += PROSE_SAMPLE;
    sample.resize(PROSE_SAMPLE_LENGTH);
    PangoFontDescription* font = prose_font_description(view);
    // A layout made from the widget uses the widget's own Pango context, so the sample is measured
    // under the same font settings and resolution as the text.
    auto layout = base::adopt_ref(gtk_widget_create_pango_layout(text, sample.c_str()));
    pango_layout_set_font_description(layout.get(), font);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    pango_font_description_free(font);
    return width;
}

// Sets both side margins to the same value, worked out from the widget's width and the measured
// sample. Does nothing when the layout is off, which lets queued calls arrive late.
void center_text_column(TessarinEditorView* view) {
    GtkSourceView* source = text_widget(view);
    if (!source || !in_focus_layout(view)) return;
    auto* widget = GTK_WIDGET(source);
    auto* text = GTK_TEXT_VIEW(source);
    GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(widget));
    const int32_t page = h ? saturate(gtk_adjustment_get_page_size(h)) : 0;
    // The larger of the allocated width and the adjustment's page size counts. If both are 0 the
    // widget has no size yet and the margins stay as they are.
    const int32_t w = std::max(gtk_widget_get_width(widget), page);
    if (w <= 0) return;
    const int32_t m = centered_margin(w, measure_prose_width(view, widget));
    // Only real changes, so the relayout does not feed more notifications.
    if (gtk_text_view_get_left_margin(text) != m) gtk_text_view_set_left_margin(text, m);
    if (gtk_text_view_get_right_margin(text) != m) gtk_text_view_set_right_margin(text, m);
}

// Recentres after GTK has handled the size change, never inside the notification.
void on_page_size_changed(const base::WeakRef<TessarinEditorView>& weak) {
    auto view = weak.lock();
    if (!view || !in_focus_layout(view.get())) return;
    // The weak reference is locked again when the idle call runs, since the view may go in
    // between. Several queued calls do no harm: later ones find the margins already right.
    base::queue_on_main(
        [weak] {
            if (auto v = weak.lock()) center_text_column(v.get());
        },
        G_PRIORITY_DEFAULT_IDLE);
}

}  // namespace

bool in_focus_layout(TessarinEditorView* view) {
    const FocusLayout* layout = FOCUS_LAYOUT.find(view);
    return layout && layout->on;
}

std::optional<SavedLook> saved_look(TessarinEditorView* view) {
    const FocusLayout* layout = FOCUS_LAYOUT.find(view);
    return layout ? layout->saved_look : std::nullopt;
}

// Does nothing when the state already matches or the view has no text widget.
void set_focus_layout(TessarinEditorView* view, bool on) {
    GtkSourceView* source = text_widget(view);
    FocusLayout& layout = FOCUS_LAYOUT.get(view);
    if (layout.on == on || !source) return;
    // Set before the rest because the steps below read it: `center_text_column` returns early
    // unless it is true, and the settings handler hides the right margin only while it is true.
    layout.on = on;
    auto* text = GTK_WIDGET(source);
    if (on) {
        layout.saved_look = take_look(source, view_minimap(view));
        if (layout.css) remove_style_provider(text, layout.css.get());
        layout.css = base::adopt_ref(gtk_css_provider_new());
        add_style_provider(text, layout.css.get(), FOCUS_CSS_PRIORITY);
        // The flag is never cleared, so turning the layout on again does not stack a second
        // handler. The handler stays connected while the layout is off and then returns at once.
        if (!layout.follows_width) {
            layout.follows_width = true;
            if (GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(text))) {
                base::connect<void(GtkAdjustment*, GParamSpec*)>(
                    h, "notify::page-size",
                    [weak = base::WeakRef<TessarinEditorView>(view)](GtkAdjustment*, GParamSpec*) {
                        on_page_size_changed(weak);
                    });
            }
        }
        if (!layout.keeps_margin_hidden.connected()) {
            // The view itself: the document is the view's, and the
            // connection ends with the view.
            layout.keeps_margin_hidden = document(view).settings_changed.connect([view] {
                GtkSourceView* shown = text_widget(view);
                if (shown && in_focus_layout(view)) gtk_source_view_set_show_right_margin(shown, FALSE);
            });
        }
        apply_prose_layout(view);
    } else {
        if (layout.css) {
            remove_style_provider(text, layout.css.get());
            layout.css = {};
        }
        // The exchange empties the record as it is read, so the next turn-on starts from a fresh
        // one.
        if (auto look = std::exchange(layout.saved_look, std::nullopt))
            restore_look(source, view_minimap(view), *look);
        apply_indentation(view);
    }
}

// A second call before the resume finds the layout off and returns, leaving the mark in place, so
// one resume is enough.
void suspend_focus_layout(TessarinEditorView* view) {
    FocusLayout* layout = FOCUS_LAYOUT.find(view);
    if (!layout || !layout->on) return;
    set_focus_layout(view, false);
    // Marked only after turning off, so a layout that was not on is never brought back by the
    // resume.
    layout->suspended = true;
}

void resume_focus_layout(TessarinEditorView* view) {
    FocusLayout* layout = FOCUS_LAYOUT.find(view);
    // The mark is cleared as it is tested, so a repeated resume does nothing.
    if (!layout || !std::exchange(layout->suspended, false)) return;
    set_focus_layout(view, true);
}

// Sets absolute values throughout, so running it again while the layout is on refreshes the look
// without adding up. It does not touch the saved look.
void apply_prose_layout(TessarinEditorView* view) {
    GtkSourceView* source = text_widget(view);
    if (!source) return;
    auto* widget = GTK_WIDGET(source);
    auto* text = GTK_TEXT_VIEW(source);
    PangoFontDescription* font = prose_font_description(view);
    if (const FocusLayout* layout = FOCUS_LAYOUT.find(view); layout && layout->css) {
        const char* family = pango_font_description_get_family(font);
        // Back from Pango units to whole points for the CSS: 12288 gives 12.
        const auto size = static_cast<uint32_t>(std::max(pango_font_description_get_size(font), 0) / 1024);
        const std::string css = font_css_text(family ? family : "", size);
        gtk_css_provider_load_from_data(layout->css.get(), css.data(), static_cast<gssize>(css.size()));
    }
    gtk_text_view_set_wrap_mode(text, GTK_WRAP_WORD);
    gtk_source_view_set_highlight_current_line(source, FALSE);
    gtk_source_view_set_show_right_margin(source, FALSE);
    gtk_widget_set_visible(left_gutter(source), FALSE);
    if (GtkSourceMap* minimap = view_minimap(view)) gtk_widget_set_visible(GTK_WIDGET(minimap), FALSE);

    // Only the height of this short text is used, as the line height from which all spacing
    // follows. At 20 pixels, lines get 6 pixels below them and between wrapped rows, and the text
    // gets 40 above and below it.
    auto pango = base::adopt_ref(gtk_widget_create_pango_layout(widget, "Ag"));
    pango_layout_set_font_description(pango.get(), font);
    int width = 0;
    int h = 0;
    pango_layout_get_pixel_size(pango.get(), &width, &h);
    h = std::max(h, 1);
    gtk_text_view_set_pixels_above_lines(text, 0);
    gtk_text_view_set_pixels_below_lines(text, std::max(h / 3, 2));
    gtk_text_view_set_pixels_inside_wrap(text, std::max(h / 3, 2));
    gtk_text_view_set_top_margin(text, 2 * h);
    gtk_text_view_set_bottom_margin(text, 2 * h);
    center_text_column(view);
    pango_font_description_free(font);
}

int32_t centered_margin(int32_t width, int32_t column_width) {
    // Half of what the column leaves over, in 64 bits so the subtraction cannot overflow. A width
    // of 1200 with a column of 500 gives 350; 500 with 480 gives 10, raised to 24.
    const int64_t m = (static_cast<int64_t>(width) - column_width) / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(m, MIN_SIDE_MARGIN, std::numeric_limits<int32_t>::max()));
}

}  // namespace tessarin::editor
