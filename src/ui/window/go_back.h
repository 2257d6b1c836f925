#pragma once
// Jumps to a place in a file on the user's command (a symbol, a definition),
// remembering where each jump started so that Go Back can return there. The
// window keeps the places; how a file is opened at a place is the documents'
// business, installed per window as a location opener.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>

#include "ui/window/main_window.h"

namespace tessarin::ui {

// A place a jump started from: a file and the cursor's character offset.
struct JumpPosition {
    std::filesystem::path path;
    int32_t offset = 0;
    bool operator==(const JumpPosition&) const = default;
};

// The most places a window remembers; the oldest goes first.
inline constexpr size_t GO_BACK_LIMIT = 100;

// The window's places to go back to, oldest first.
std::deque<JumpPosition>& go_back_history(MainWindow* window);

// How a window opens a file for a jump: `open_path` opens it (focusing its
// tab when it is open already); `go_to_line` puts a view's cursor at a line
// and column (both from 1) once its text is loaded.
struct LocationOpener {
    std::function<void(MainWindow*, const std::filesystem::path&)> open_path;
    std::function<void(TessarinEditorView*, int32_t line, uint32_t column)> go_to_line;
};
// Installs the window's opener, in place of any before.
void set_location_opener(MainWindow* window, LocationOpener opener);

// When the current document has a file and a cursor, records that place in
// the go-back history; then opens `path` (focusing its tab when it is open
// already), puts the cursor at `line` and `column` (both from 1) and gives
// the text the focus.
void jump_to_location(MainWindow* window, const std::filesystem::path& path, int32_t line, uint32_t column);

// `win.go-back`: back to where the last jump started.
void go_back(MainWindow* window);

}  // namespace tessarin::ui
