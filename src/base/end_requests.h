#pragma once
// The signals that ask the process to end, heard on the main loop.

#include <glib.h>

#include <functional>
#include <vector>

namespace tessarin::base {

// Hears the signals that ask the process to end (SIGTERM, SIGINT, SIGHUP)
// and calls `fn` with the signal's number on the main loop, in place of the
// default of dying at once, which leaves every child in a process group of
// its own running. Destroying the watch gives the signals their default back.
class EndRequestWatch {
public:
    explicit EndRequestWatch(std::function<void(int)> fn);
    ~EndRequestWatch();
    EndRequestWatch(const EndRequestWatch&) = delete;
    EndRequestWatch& operator=(const EndRequestWatch&) = delete;

private:
    std::vector<guint> sources_;
};

}  // namespace tessarin::base
