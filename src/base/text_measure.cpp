/*
 * Snapshots the text settings of a widget's Pango context, then replays them into a fresh context
 * on whichever thread measures. The snapshot must be taken first, on the main thread; after that
 * it is read-only and shared between copies of the measure, so measuring needs no lock.
 */
#include "base/text_measure.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace tessarin::base {

// Owns the description and the options, hence no copying. The language is not freed: Pango keeps
// its language tags for the life of the process.
struct TextMeasure::Font {
    PangoFontDescription* description = nullptr;
    cairo_font_options_t* options = nullptr;
    // A negative resolution makes Pango use the font map's own.
    double resolution = -1;
    PangoLanguage* language = nullptr;
    PangoDirection direction = PANGO_DIRECTION_LTR;
    bool round_positions = true;

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font() {
        if (description) pango_font_description_free(description);
        if (options) cairo_font_options_destroy(options);
    }
};

TextMeasure TextMeasure::of_widget(GtkWidget* widget) {
    TextMeasure measure;
    // The context and what its getters return are borrowed from the widget, so nothing is
    // unreferenced here and the description and options are copied.
    PangoContext* context = gtk_widget_get_pango_context(widget);
    if (!context) return measure;
    auto font = std::make_shared<Font>();
    if (const PangoFontDescription* description = pango_context_get_font_description(context))
        font->description = pango_font_description_copy(description);
    if (const cairo_font_options_t* options = pango_cairo_context_get_font_options(context))
        font->options = cairo_font_options_copy(options);
    font->resolution = pango_cairo_context_get_resolution(context);
    font->language = pango_context_get_language(context);
    font->direction = pango_context_get_base_dir(context);
    font->round_positions = pango_context_get_round_glyph_positions(context);
    measure.font_ = std::move(font);
    return measure;
}

int TextMeasure::widest(const std::vector<std::string>& texts) const {
    if (!font_ || texts.empty()) return 0;
    // This thread's own font map: the widget's belongs to the main thread.
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    if (font_->description) pango_context_set_font_description(context, font_->description);
    if (font_->options) pango_cairo_context_set_font_options(context, font_->options);
    pango_cairo_context_set_resolution(context, font_->resolution);
    if (font_->language) pango_context_set_language(context, font_->language);
    pango_context_set_base_dir(context, font_->direction);
    // Rounding each glyph position changes the sum of the advances, so a mismatch with the widget
    // could give a different width.
    pango_context_set_round_glyph_positions(context, font_->round_positions);
    // Created after the context is set up, since a layout would have to be told of later changes.
    // No width is set, so lines never wrap, and a text with line breaks counts by its widest line.
    PangoLayout* layout = pango_layout_new(context);
    int widest = 0;
    for (const std::string& text : texts) {
        pango_layout_set_text(layout, text.data(), int(text.size()));
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        widest = std::max(widest, width);
    }
    g_object_unref(layout);
    g_object_unref(context);
    return widest;
}

}  // namespace tessarin::base
