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
        std::thread thread([short_name = std::move(short_name), job = std::move(job)]() {
            pthread_setname_np(pthread_self(), short_name.c_str());
            try {
                job();
            } catch (...) {
                report_callback_exception("worker thread");
            }
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return fail(e.code().message());
    }
    return {};
}

}  // namespace tessarin::base
