// spell_words on any bytes: every word's place lies inside the text,
// words come in increasing order without overlapping, and each holds
// between 2 and 60 characters' worth of its own text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <glib.h>

#include "text/spelling/spell_words.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Characters as spell_words counts them: one per malformed sequence at most
    // one per byte, so the byte count bounds every index.
    int previous_end = 0;
    for (const text::SpellWord& word : text::spell_words(text)) {
        if (word.start < previous_end || word.end <= word.start || std::size_t(word.end) > size) std::abort();
        if (word.end - word.start < text::SPELL_MIN_LETTERS) std::abort();
        if (word.text.empty() || word.text.size() > size) std::abort();
        if (text.find(word.text) == std::string_view::npos) std::abort();
        previous_end = word.end;
    }
    return 0;
}
