/*
 * Keeps a list of pieces on each window and hides or restores them together. While they are
 * stowed, an entry's wanted flag stands in for its visibility: stowing fills it from what shows,
 * show_chrome_piece changes it, and unstowing uses it up to decide what returns. At other times
 * the pieces' own callbacks are asked and the flag means nothing.
 */
#include "ui/window/chrome_pieces.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/gobject.h"

namespace tessarin::ui {

namespace {

struct Piece {
    ChromePiece piece;
    // While stowed: whether it comes back.
    bool wanted = false;
};

struct Chrome {
    // In the order they were added.
    std::vector<Piece> pieces;
    bool stowed = false;
};

const base::ObjectSlot<Chrome> CHROME{"tessarin-chrome-pieces"};

// The result points into the vector, so it must not be used after a piece has been added.
Piece* find_piece(TessarinMainWindow* window, std::string_view id) {
    Chrome* chrome = CHROME.find(window);
    if (!chrome) return nullptr;
    auto it = std::find_if(chrome->pieces.begin(), chrome->pieces.end(),
                           [id](const Piece& p) { return p.piece.id == id; });
    return it == chrome->pieces.end() ? nullptr : &*it;
}

bool shows(TessarinMainWindow* window, const ChromePiece& piece) {
    return piece.shown && piece.shown(window);
}

void set_shows(TessarinMainWindow* window, const ChromePiece& piece, bool shown) {
    if (piece.set_shown) piece.set_shown(window, shown);
}

}  // namespace

void add_chrome_piece(TessarinMainWindow* window, ChromePiece piece) {
    if (!window) return;
    if (Piece* same = find_piece(window, piece.id)) {
        // Only the id and callbacks are replaced; wanted stays, so a piece replaced while stowed
        // still comes back.
        same->piece = std::move(piece);
        return;
    }
    CHROME.get(window).pieces.push_back(Piece{std::move(piece)});
}

void stow_chrome_pieces(TessarinMainWindow* window) {
    if (!window) return;
    Chrome& chrome = CHROME.get(window);
    if (chrome.stowed) return;
    // Set before the callbacks run, so a nested call returns at the check above and does not
    // overwrite the wanted flags with the half-hidden state.
    chrome.stowed = true;
    for (Piece& p : chrome.pieces) {
        p.wanted = shows(window, p.piece);
        if (p.wanted) set_shows(window, p.piece, false);
    }
}

void unstow_chrome_pieces(TessarinMainWindow* window) {
    Chrome* chrome = window ? CHROME.find(window) : nullptr;
    if (!chrome || !chrome->stowed) return;
    // Cleared before the callbacks run, so that a show_chrome_piece call from one of them takes
    // effect at once.
    chrome->stowed = false;
    // A copy: showing a piece may add or replace pieces.
    std::vector<ChromePiece> back;
    for (Piece& p : chrome->pieces)
        if (std::exchange(p.wanted, false)) back.push_back(p.piece);
    for (const ChromePiece& piece : back)
        if (!shows(window, piece)) set_shows(window, piece, true);
}

bool chrome_pieces_stowed(TessarinMainWindow* window) {
    const Chrome* chrome = window ? CHROME.find(window) : nullptr;
    return chrome && chrome->stowed;
}

void show_chrome_piece(TessarinMainWindow* window, std::string_view id, bool shown) {
    Piece* p = window ? find_piece(window, id) : nullptr;
    if (!p) return;
    if (chrome_pieces_stowed(window)) {
        p->wanted = shown;
        // Hiding is not put off: the piece may have been opened by other means since the stowing.
        if (!shown) set_shows(window, p->piece, false);
        return;
    }
    set_shows(window, p->piece, shown);
}

bool chrome_piece_wanted(TessarinMainWindow* window, std::string_view id) {
    const Piece* p = window ? find_piece(window, id) : nullptr;
    if (!p) return false;
    return chrome_pieces_stowed(window) ? p->wanted : shows(window, p->piece);
}

}  // namespace tessarin::ui
