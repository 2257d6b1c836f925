// The sidebar's status query on a checkout of 100,000 files, beside the bare
// `git status` it wraps, in one run: the ratio is what the hardening probes
// (the top-folder and filter queries, the branch) and the parsing cost.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "git/status.h"
#include "git_run.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace tessarin;

namespace {

using bench::run_git;

// A committed checkout of 100,000 small files in 100 folders, with 1,000 of
// them changed and an ignored build folder; made once per run, removed at
// exit.
const fs::path& checkout() {
    static const fs::path made = [] {
        // git's own configuration of this machine stays out of the timing.
        g_setenv("GIT_CONFIG_NOSYSTEM", "1", TRUE);
        g_setenv("GIT_CONFIG_GLOBAL", "/dev/null", TRUE);
        g_setenv("GIT_AUTHOR_NAME", "Bench", TRUE);
        g_setenv("GIT_AUTHOR_EMAIL", "bench@example.org", TRUE);
        g_setenv("GIT_COMMITTER_NAME", "Bench", TRUE);
        g_setenv("GIT_COMMITTER_EMAIL", "bench@example.org", TRUE);
        const fs::path top = bench::scratch_folder();
        for (int d = 0; d < 100; ++d) {
            fs::path folder = top / ("dir" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 1000; ++f) {
                FILE* out = std::fopen((folder / ("file" + std::to_string(f) + ".txt")).c_str(), "w");
                if (!out) std::abort();
                std::fprintf(out, "%d %d\n", d, f);
                std::fclose(out);
            }
        }
        FILE* ignore = std::fopen((top / ".gitignore").c_str(), "w");
        std::fputs("build/\n", ignore);
        std::fclose(ignore);
        if (!run_git(top, {"init", "-q", "-b", "main"}) || !run_git(top, {"add", "-A"}) ||
            !run_git(top, {"commit", "-q", "-m", "bench"}))
            std::abort();
        for (int f = 0; f < 1000; ++f) {
            FILE* out = std::fopen(
                (top / ("dir" + std::to_string(f % 100)) / ("file" + std::to_string(f) + ".txt")).c_str(),
                "a");
            std::fputs("changed\n", out);
            std::fclose(out);
        }
        fs::create_directories(top / "build");
        FILE* object = std::fopen((top / "build" / "out.o").c_str(), "w");
        std::fclose(object);
        return top;
    }();
    return made;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void read_git_status_100k(benchmark::State& state) {
    const fs::path& top = checkout();
    base::ProcessCommand bare;
    bare.program = "git";
    bare.args = {"status", "--porcelain=v1", "-z", "--ignored"};
    bare.folder = top;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        git::RepoStatus status = git::read_git_status(top, std::nullopt);
        const double ours_now = seconds_since(start);
        if (!status.statuses || status.statuses->files.size() != 1001)
            state.SkipWithError("unexpected status");
        start = std::chrono::steady_clock::now();
        auto done = base::run_process(bare);
        const double theirs_now = seconds_since(start);
        if (!done) state.SkipWithError("git status failed");
        state.SetIterationTime(ours_now);
        ours += ours_now;
        theirs += theirs_now;
    }
    state.counters["ratio_to_bare_git"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(read_git_status_100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
