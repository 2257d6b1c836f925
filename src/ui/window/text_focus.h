#pragma once
// The keyboard belongs in the document. Whenever it lands in the window's
// chrome (the menu bar, the header bar, a tab strip) with no menu of it
// open, as after a tab is clicked or switched, a menu item is chosen or a
// menu is closed, or nowhere at all, it goes back to the text of the
// current document. So it does when the bottom panel is closed while it
// holds the keyboard.

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// Once per window, after its widgets are built.
void keep_keyboard_in_text(TessarinMainWindow* window);

}  // namespace tessarin::ui
