// The ISO lists' reader on any bytes: it never aborts, and a label it
// makes always ends with the code it was given.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/spelling/language_names.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is the dictionary's code, the rest both lists.
    const size_t line = text.find('\n');
    const std::string_view code = text.substr(0, line);
    const std::string_view lists =
        line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
    const text::LanguageNames names = text::parse_language_names(lists, lists);
    const std::string label = text::dictionary_label(code, names);
    if (!label.ends_with(code)) std::abort();
    return 0;
}
