#pragma once
// Work split into slices that run at once on threads of their own and are
// joined before the call returns: for a computation the main thread needs
// now (ranking a large listing on a keystroke) and that would take too long
// on one core.

#include <cstddef>
#include <functional>

namespace tessarin::base {

// The number of slices worth making on this machine for CPU-bound work: the
// cores, at most `most`, at least 1.
size_t useful_slices(size_t most);

// Calls work(slice, begin, end) for `slices` consecutive slices of
// [0, count), each on its own thread (the first on the calling thread), and
// returns when all have ended. `work` must not throw. With one slice, or
// when a thread cannot be started, the slices run on the calling thread.
void run_in_slices(size_t count, size_t slices,
                   const std::function<void(size_t slice, size_t begin, size_t end)>& work);

}  // namespace tessarin::base
