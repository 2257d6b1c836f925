#pragma once
// The pieces of a window's chrome that features add beside the window's own
// (the Markdown preview, the update banner). Each has an id and says whether
// it shows and how to show or hide it, so that a mode that clears the window
// for the text can stow every piece and bring back the ones that showed
// without naming them, and a feature that shows its piece while they are
// stowed has it come back with the rest.

#include <functional>
#include <string>
#include <string_view>

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct ChromePiece {
    std::string id;
    std::function<bool(TessarinMainWindow*)> shown;
    std::function<void(TessarinMainWindow*, bool)> set_shown;
};

// Adds the piece to the window's chrome; a piece of the same id is replaced.
void add_chrome_piece(TessarinMainWindow* window, ChromePiece piece);

// Hides every piece, remembering which of them showed; nothing while they
// are stowed already.
void stow_chrome_pieces(TessarinMainWindow* window);
// Shows again the pieces that showed when they were stowed, or that were
// shown meanwhile (show_chrome_piece); a piece hidden then is left as it is
// now, so one the user opened in between stays.
void unstow_chrome_pieces(TessarinMainWindow* window);
bool chrome_pieces_stowed(TessarinMainWindow* window);

// Shows or hides the piece; while the pieces are stowed a piece is only
// hidden, and showing it waits for unstow_chrome_pieces.
void show_chrome_piece(TessarinMainWindow* window, std::string_view id, bool shown);
// Whether the piece shows, or will when the pieces come back.
bool chrome_piece_wanted(TessarinMainWindow* window, std::string_view id);

}  // namespace tessarin::ui
