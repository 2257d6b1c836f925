#pragma once
// Jumps to a place in a file on the user's command (a symbol, a definition),
// remembering where each jump started so that Go Back can return there.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>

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

// When the current document has a file and a cursor, records that place in
// the go-back history; then opens `path` (focusing its tab when it is open
// already), puts the cursor at `line` and `column` (both from 1) and gives
// the text the focus.
void jump_to_location(MainWindow* window, const std::filesystem::path& path, int32_t line, uint32_t column);

}  // namespace tessarin::ui
