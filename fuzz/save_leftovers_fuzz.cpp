// The reading of the names a save's leftovers have, on any bytes: it never
// aborts, and a name it accepts is spelled exactly as a save writes it, so a
// record pairs with its own backup copy only.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/safe_save.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const auto parsed = text::parse_leftover_name(name);
    if (!parsed) return 0;
    using Kind = text::SaveLeftoverName::Kind;
    switch (parsed->kind) {
        case Kind::Temporary:
            if (parsed->stamp != 0 || name.size() < 8) std::abort();
            if (parsed->pid == 0 &&
                name != fmt::format("{}{}", text::TEMP_PREFIX, name.substr(name.size() - 8)))
                std::abort();
            if (parsed->pid != 0 &&
                name != fmt::format("{}{}-{}", text::TEMP_PREFIX, parsed->pid, name.substr(name.size() - 8)))
                std::abort();
            break;
        case Kind::Record:
            if (name != fmt::format("{}-{}{}", parsed->stamp, parsed->pid, text::RECORD_SUFFIX)) std::abort();
            break;
        case Kind::Backup:
            if (!name.starts_with(fmt::format("{}-{}-", parsed->stamp, parsed->pid))) std::abort();
            break;
    }
    if (parsed->kind != Kind::Temporary && parsed->pid <= 0) std::abort();
    return 0;
}
