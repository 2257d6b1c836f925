#pragma once
// The wrapping commands of the Markup menu: Bold and Italic toggle emphasis
// in Markdown and wrap the selection in HTML tags elsewhere; the other
// entries wrap it in fixed tags or insert a tag at the cursor. Each acts on
// the window's current document and does nothing without one.

#include "ui/main_window.h"

namespace tessarin::ui {

// `win.markup-bold`: strong emphasis in a Markdown document, else <strong>.
void markup_bold(MainWindow* window);
// `win.markup-italic`: emphasis in a Markdown document, else <em>.
void markup_italic(MainWindow* window);

// Binds Bold, Italic, Code, Paragraph, the three headings, Unordered List,
// List Item, Blockquote, Preformatted, Line Break and Horizontal Rule.
void bind_markup_actions(MainWindow* window);

}  // namespace tessarin::ui
