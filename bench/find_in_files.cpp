// Find and Replace in Files without a window, for bench/find_in_files_bench.sh:
// the worker of the Find in Files window searches a folder, and the rows,
// the time to the first batch and the time to the end are printed; or the
// files with matches are rewritten by the Replace in Files worker.
//
//   tessarin_find_in_files search FOLDER PATTERN [--regex] [--ignore-case] [--rows] [--threads N]
//   tessarin_find_in_files replace FOLDER PATTERN REPLACEMENT

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>

#include <glib.h>

#include "config/folder_search.h"
#include "text/search/replace_in_files.h"

using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of every thread of the process, in milliseconds: taken around the
// search alone, it leaves out starting the process, which the editor has
// done long before a search.
double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Searched {
    std::vector<config::FileMatch> rows;
    config::FolderSearchOutcome outcome = config::FolderSearchOutcome::Finished;
    uint64_t files = 0;
    double first_batch_ms = -1;
    double total_ms = 0;
    double cpu_ms = 0;
};

Searched search(const char* folder, const char* pattern, text::SearchChoices choices, size_t threads) {
    auto compiled = text::SearchPattern::compile(pattern, choices);
    if (!compiled) {
        std::fprintf(stderr, "invalid pattern: %s\n", compiled.error().message.c_str());
        std::exit(2);
    }
    auto [sender, receiver] = base::make_channel<config::FolderSearchMessage>();
    const base::Cancellable cancel;
    Searched out;
    const double cpu_start = process_cpu_ms();
    const auto start = Clock::now();
    std::thread worker(config::folder_search_worker,
                       config::FolderSearchJob{std::move(sender), folder, "", std::move(*compiled), cancel,
                                               nullptr, threads});
    // The rows reach the main loop as the window's do: the channel wakes it.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    receiver.watch(
        [&](config::FolderSearchMessage message) {
            if (auto* batch = std::get_if<config::FolderSearchBatch>(&message)) {
                if (out.first_batch_ms < 0 && !batch->matches.empty()) out.first_batch_ms = ms_since(start);
                for (auto& row : batch->matches) out.rows.push_back(std::move(row));
            } else {
                const auto& last = std::get<config::FolderSearchDone>(message);
                out.outcome = last.outcome;
                out.files = last.files_searched;
            }
        },
        [&] { g_main_loop_quit(loop); });
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    worker.join();
    out.total_ms = ms_since(start);
    out.cpu_ms = process_cpu_ms() - cpu_start;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s search FOLDER PATTERN [--regex] [--ignore-case] [--rows] [--threads N]\n"
                     "       %s replace FOLDER PATTERN REPLACEMENT\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    text::SearchChoices choices;
    choices.case_sensitive = true;
    bool print_rows = false;
    // 0: as many searcher threads as the window would use.
    size_t threads = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::strtoul(argv[++i], nullptr, 10);
        if (std::strcmp(argv[i], "--regex") == 0) choices.regex = true;
        if (std::strcmp(argv[i], "--ignore-case") == 0) choices.case_sensitive = false;
        if (std::strcmp(argv[i], "--rows") == 0) print_rows = true;
    }
    if (mode == "search") {
        const Searched found = search(argv[2], argv[3], choices, threads);
        if (print_rows) {
            for (const auto& row : found.rows) std::printf("%s:%u\n", row.path.c_str(), row.line);
            return 0;
        }
        std::printf("rows %zu files %llu first_batch_ms %.1f total_ms %.1f cpu_ms %.1f capped %d\n",
                    found.rows.size(), static_cast<unsigned long long>(found.files), found.first_batch_ms,
                    found.total_ms, found.cpu_ms,
                    found.outcome == config::FolderSearchOutcome::Capped ? 1 : 0);
        return 0;
    }
    if (mode == "replace" && argc >= 5) {
        const Searched found = search(argv[2], argv[3], choices, threads);
        std::set<std::string> seen;
        std::vector<std::filesystem::path> files;
        for (const auto& row : found.rows)
            if (seen.insert(row.path.string()).second) files.push_back(row.path);
        auto regex = text::Regex::compile(text::escape_regex(argv[3]));
        const auto start = Clock::now();
        const auto outcomes = text::replace_in_files_worker(files, *regex, argv[4], false);
        const double ms = ms_since(start);
        size_t left_alone = 0;
        for (const auto& outcome : outcomes)
            left_alone += std::holds_alternative<std::string>(outcome.result);
        std::printf("files %zu left_alone %zu replace_ms %.1f\n", files.size(), left_alone, ms);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
