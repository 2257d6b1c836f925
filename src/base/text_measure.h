#pragma once
// The font a widget lays its text out in, copied so that another thread can
// measure texts as the widget would draw them. Pango objects belong to the
// thread that made them; each measuring thread lays out with a font map of
// its own (Pango's cairo font map is per thread), fed the widget's font,
// font options, resolution and language.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace tessarin::base {

class TextMeasure {
public:
    // An empty measure: every text is 0 pixels wide.
    TextMeasure() = default;
    // The widget's font as it stands now. Main thread.
    static TextMeasure of_widget(GtkWidget* widget);

    // The width in pixels of the widest of `texts`, laid out on the calling
    // thread.
    int widest(const std::vector<std::string>& texts) const;

private:
    struct Font;
    std::shared_ptr<const Font> font_;
};

}  // namespace tessarin::base
