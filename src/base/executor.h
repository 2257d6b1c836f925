#pragma once
// The two pools of worker threads. Short jobs are ones the user may be
// waiting for (EditorConfig answers, counts, symbol scans); long jobs may
// block for seconds (scripts, git, searches, file loads). Each pool has
// its own threads, so a few slow jobs never hold up a short one.

#include <cstddef>
#include <functional>

namespace tessarin::base {

enum class Pool {
    Short,
    Long,
};

// Queues `job` on the pool. `job` must not throw (the task helpers in
// main_loop.h catch for it). Never blocks the caller.
void submit_job(Pool pool, std::function<void()> job);

// The threads a pool has started so far (for tests and benchmarks).
int pool_threads(Pool pool);

// Jobs queued or running on either pool, results of run_in_thread not yet
// handed back (or dropped with their context), and other asynchronous work
// that holds a JobInFlight: tests wait for none to know that the background
// has gone quiet.
size_t jobs_in_flight();

// Counts as one job in flight for its lifetime.
class JobInFlight {
public:
    JobInFlight();
    JobInFlight(const JobInFlight&) = delete;
    JobInFlight& operator=(const JobInFlight&) = delete;
    ~JobInFlight();
};

}  // namespace tessarin::base
