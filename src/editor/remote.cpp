#include "editor/remote.h"

namespace tessarin::editor {

std::function<void(const std::string&)>& remote_status_hook() {
    static thread_local std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace tessarin::editor
