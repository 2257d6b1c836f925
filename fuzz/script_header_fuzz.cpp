// A script file's start, as the scripts folder is read: the header scanner
// and the record built from it never abort, keys are lower-case words of
// letters, digits and "-", and a script always has a program to start.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scripts/script.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : scripts::scan_script_header(header)) {
        if (key.empty()) std::abort();
        for (char c : key)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
    }
    for (bool executable : {false, true}) {
        const auto script = scripts::script_from_file("/s/tool.sh", header, executable);
        if (!script || script->command.empty() || script->command.back() != "/s/tool.sh") std::abort();
    }
    (void)scripts::parse_script_input(header);
    (void)scripts::parse_script_output(header);
    return 0;
}
