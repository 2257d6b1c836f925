// Reading a 10 MB "textDocument/publishDiagnostics" through the framed-
// message reader, fed 8 KiB at a time as from a pipe, against a bare JSON
// parse of the same body in the same iteration. The time is the reader's;
// "ratio" is the reader's time over the bare parse's (the cost of framing
// and buffering on top of parsing). Also the cost of framing such a
// message, which the writer thread pays.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/framing.h"

namespace {

using json = nlohmann::json;
constexpr std::size_t TARGET = 10'000'000;

json diagnostics_message() {
    json diagnostics = json::array();
    std::size_t size = 0;
    for (uint32_t i = 0; size < TARGET; ++i) {
        json d = {{"range",
                   {{"start", {{"line", i}, {"character", 4}}}, {"end", {{"line", i}, {"character", 17}}}}},
                  {"severity", 1 + i % 4},
                  {"code", "unused-variable"},
                  {"source", "clang"},
                  {"message", "unused variable ‘counter_" + std::to_string(i) + "’ [-Wunused-variable]"}};
        size += d.dump().size() + 1;
        diagnostics.push_back(std::move(d));
    }
    return {{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params",
             {{"uri", "file:///home/u/project/src/main.cpp"}, {"version", 7}, {"diagnostics", diagnostics}}}};
}

const std::string& frame() {
    static const std::string bytes = tessarin::base::frame_message(diagnostics_message());
    return bytes;
}

void read_against_bare_parse(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& bytes = frame();
    const std::string_view body = std::string_view(bytes).substr(bytes.find("\r\n\r\n") + 4);
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        std::size_t at = 0;
        tessarin::base::FrameReader reader(
            [&](char* out, std::size_t size) -> tessarin::base::Result<std::size_t> {
                const std::size_t n = std::min(size, bytes.size() - at);
                std::copy_n(bytes.data() + at, n, out);
                at += n;
                return n;
            });
        const auto start = Clock::now();
        auto message = reader.read_message();
        const auto middle = Clock::now();
        json bare = json::parse(body);
        const auto end = Clock::now();
        if (!message || !*message) state.SkipWithError("the frame did not read");
        benchmark::DoNotOptimize(message);
        benchmark::DoNotOptimize(bare);
        const double our_seconds = std::chrono::duration<double>(middle - start).count();
        ours += our_seconds;
        theirs += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(our_seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    if (theirs > 0) state.counters["ratio"] = ours / theirs;
}

void frame_large_message(benchmark::State& state) {
    const json message = diagnostics_message();
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::base::frame_message(message));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame().size()));
}

BENCHMARK(read_against_bare_parse)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(frame_large_message)->Unit(benchmark::kMillisecond);

}  // namespace
