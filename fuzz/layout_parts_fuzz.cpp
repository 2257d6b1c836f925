// The parts a long line is laid out in, on any bytes: the input after its
// first byte is repeated into a line longer than a part (the first byte adds
// to its length), and the parts found must begin in order inside the line,
// none longer than LAYOUT_PART_CHARS characters.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/view/large_text.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string_view piece(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t length = size_t(editor::LAYOUT_PART_CHARS) + size_t(data[0]) * 97;
    std::string line;
    while (line.size() < length) line.append(piece);
    const auto starts = editor::layout_part_starts(line);
    // Characters as the parts count them: every byte but a continuation byte.
    int chars = 0;
    for (char c : line) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (chars <= editor::LAYOUT_PART_CHARS && !starts.empty()) std::abort();
    int from = 0;
    for (int at : starts) {
        if (at <= from || at - from > editor::LAYOUT_PART_CHARS) std::abort();
        from = at;
    }
    if (chars - from > editor::LAYOUT_PART_CHARS || (!starts.empty() && from >= chars)) std::abort();
    return 0;
}
