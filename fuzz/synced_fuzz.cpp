// synced.json's reader (what the copies of remote files were last synced
// with) on any bytes: it never aborts.

#include <cstdint>
#include <string_view>

#include "ui/remote/remote_documents.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ui::parse_synced(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
