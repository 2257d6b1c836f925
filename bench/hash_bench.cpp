// Throughput of the content hash that identifies a file's bytes.

#include <benchmark/benchmark.h>

#include <string>

#include "text/disk_state.h"

namespace {

void content_hash(benchmark::State& state) {
    std::string bytes(static_cast<std::size_t>(state.range(0)), '\0');
    // The cast keeps the low byte, so values run 7, 138, 13 and so on; as 131 is odd, all 256 byte
    // values appear before the pattern repeats. Filling happens outside the timed loop.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::text::content_hash(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(content_hash)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
