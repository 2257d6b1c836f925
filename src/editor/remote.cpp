/*
 * Hands out the calling thread's status callback by reference, so that callers can both fill it
 * and call it, and logs requests to open an address.
 */
#include "editor/remote.h"

namespace tessarin::editor {

std::function<void(const std::string&)>& remote_status_hook() {
    static thread_local std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace tessarin::editor

#include "base/log.h"

namespace tessarin::editor {

void open_location(TessarinMainWindow*, const std::string& uri) {
    static auto& log = base::logger("tessarin::editor::remote");
    log.info("Opening remote locations is not available yet: {}", uri);
}

}  // namespace tessarin::editor
