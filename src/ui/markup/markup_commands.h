#pragma once
// The commands of the Markup menu: Bold and Italic toggle emphasis in
// Markdown and wrap the selection in HTML tags elsewhere; other entries wrap
// it in fixed tags or insert a tag at the cursor; Link makes and removes
// links; Close Current Tag closes the innermost open element. Each acts on
// the window's current document and does nothing without one.

#include "ui/window/main_window.h"

namespace tessarin::ui {

class WindowShell;

// `win.markup-bold`: strong emphasis in a Markdown document, else <strong>.
void markup_bold(MainWindow* window);
// `win.markup-italic`: emphasis in a Markdown document, else <em>.
void markup_italic(MainWindow* window);

// `win.markup-anchor`: turns the selection into a link inserted as a
// snippet (a Markdown link or an HTML anchor), or, in Markdown, a link the
// selection or cursor lies in back into its text. Markdown is parsed on a
// worker; the result applies only to the text it was parsed from.
void insert_link(MainWindow* window);
// `win.markup-close-tag`: inserts the closing tag of the innermost element
// left open before the cursor.
void close_open_tag(MainWindow* window);

// Binds Bold, Italic, Code, Link, Paragraph, the three headings, Unordered
// List, List Item, Blockquote, Preformatted, Line Break, Horizontal Rule and
// Close Current Tag.
void attach_markup_actions(WindowShell& shell);

}  // namespace tessarin::ui
