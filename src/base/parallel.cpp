/*
 * Splits a range into near-equal slices and runs them on short-lived threads, with the caller
 * working too, and joins them all before returning.
 */
#include "base/parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tessarin::base {

size_t useful_slices(size_t most) {
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    // With 8 cores, a `most` of 3 gives 3 and 0 gives 1.
    return std::clamp<size_t>(cores, 1, std::max<size_t>(most, 1));
}

void run_in_slices(size_t count, size_t slices,
                   const std::function<void(size_t slice, size_t begin, size_t end)>& work) {
    slices = std::clamp<size_t>(slices, 1, std::max<size_t>(count, 1));
    // Neighbouring slices share a bound, so nothing is skipped or done twice: 10 items in 3 slices
    // split at 0, 3, 6 and 10.
    auto bounds = [&](size_t slice) { return count * slice / slices; };
    std::vector<std::thread> threads;
    threads.reserve(slices - 1);
    size_t started = 1;
    for (; started < slices; ++started) {
        try {
            threads.emplace_back(work, started, bounds(started), bounds(started + 1));
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0, bounds(0), bounds(1));
    // The slices no thread could take run here.
    for (size_t slice = started; slice < slices; ++slice) work(slice, bounds(slice), bounds(slice + 1));
    for (std::thread& thread : threads) thread.join();
}

}  // namespace tessarin::base
