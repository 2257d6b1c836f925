#include "base/thread.h"

#include <pthread.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "base/signal.h"

namespace tessarin::base {

Status start_detached_thread(std::string_view name, std::function<void()> job) {
    std::string short_name(name.substr(0, 15));
    try {
        std::thread thread([job = std::move(job)]() {
            try {
                job();
            } catch (...) {
                report_callback_exception("worker thread");
            }
        });
        // Named before the caller goes on, not once the thread first runs:
        // on a busy machine a new thread may wait long for a core, and
        // whoever looks for it by name meanwhile (a debugger, a wait for a
        // transport's threads to end) would miss it. A thread that has
        // already ended cannot be named, and needs no name.
        pthread_setname_np(thread.native_handle(), short_name.c_str());
        thread.detach();
    } catch (const std::system_error& e) {
        return fail(e.code().message());
    }
    return {};
}

}  // namespace tessarin::base
