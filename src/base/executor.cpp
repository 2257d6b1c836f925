#include "base/executor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/thread.h"

namespace tessarin::base {

namespace {

TESSARIN_LOGGER(log, "tessarin::base::executor");

// Threads are started on demand up to `most` and then kept, idle ones
// waiting for the next job.
class ThreadPool {
public:
    ThreadPool(const char* name, int most) : name_(name), most_(most) {}

    void submit(std::function<void()> job) {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (idle_ < int(jobs_.size()) && threads_ < most_) {
                ++threads_;
                start = true;
            }
        }
        if (start) {
            auto started = start_detached_thread(name_, [this]() { work(); });
            if (!started) {
                log().warn("Could not start a worker of the {} pool: {}", name_, started.error().message);
                std::function<void()> orphan;
                {
                    std::lock_guard lock(mutex_);
                    --threads_;
                    // With no thread at all nothing would run the job: the
                    // caller's thread takes it rather than losing it.
                    if (threads_ == 0 && !jobs_.empty()) {
                        orphan = std::move(jobs_.front());
                        jobs_.pop_front();
                    }
                }
                if (orphan) orphan();
                return;
            }
        }
        wake_.notify_one();
    }

    int threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this]() { return !jobs_.empty(); });
            --idle_;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    }

    const char* name_;
    const int most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    int threads_ = 0;
    int idle_ = 0;
};

// Never destroyed: detached workers may still wait on them at exit.
ThreadPool* short_pool = nullptr;
ThreadPool* long_pool = nullptr;

void make_pools() {
    short_pool = new ThreadPool("short-jobs", std::max(2, int(std::thread::hardware_concurrency())));
    long_pool = new ThreadPool("long-jobs", 64);
}

ThreadPool& pool_for(Pool pool) {
    static std::once_flag made;
    std::call_once(made, [] {
        make_pools();
        // A child forked without exec (code run under a resource limit) has
        // none of the workers; their locks and waiters belong to threads
        // that do not exist there, so it starts pools of its own.
        ::pthread_atfork(nullptr, nullptr, make_pools);
    });
    return pool == Pool::Short ? *short_pool : *long_pool;
}

}  // namespace

namespace {
std::atomic<size_t> in_flight{0};
}  // namespace

JobInFlight::JobInFlight() {
    in_flight.fetch_add(1);
}

JobInFlight::~JobInFlight() {
    in_flight.fetch_sub(1);
}

size_t jobs_in_flight() {
    return in_flight.load();
}

void submit_job(Pool pool, std::function<void()> job) {
    pool_for(pool).submit([job = std::move(job), counted = std::make_shared<JobInFlight>()]() mutable {
        job();
        // What the job captured goes before it stops counting.
        job = nullptr;
        counted.reset();
    });
}

int pool_threads(Pool pool) {
    return pool_for(pool).threads();
}

}  // namespace tessarin::base
