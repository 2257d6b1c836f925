// Any command-line text split into words: it never aborts, no word holds
// more bytes than the text, and a text without quotes, backslashes or
// white space is one word, unchanged.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/command_words.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto words = text::split_command_line(text);
    size_t total = 0;
    for (const auto& word : words) total += word.size();
    if (total > text.size()) std::abort();
    bool plain = !text.empty();
    for (unsigned char c : text) plain = plain && c > ' ' && c < 0x7f && c != '"' && c != '\'' && c != '\\';
    if (plain && (words.size() != 1 || words[0] != text)) std::abort();
    return 0;
}
