#pragma once
// Detached worker threads with a name for debuggers and `top`.

#include <functional>
#include <string_view>

#include "base/result.h"

namespace tessarin::base {

// Starts `job` on a new detached thread named `name` (cut to the 15 bytes
// the system allows; a refused name does not stop the thread). Fails with
// the system's text when no thread can be made.
Status start_detached_thread(std::string_view name, std::function<void()> job);

}  // namespace tessarin::base
