// Word and character counts of a whole document, as the status bar takes
// them once typing pauses.

#include <benchmark/benchmark.h>

#include <string>

#include "ui/window/statusbar.h"
#include "repeat.h"

namespace {

// About `size` bytes of prose-like lines; `accented` mixes in letters beyond
// ASCII, which take the Unicode property look-ups.
std::string document(std::size_t size, bool accented) {
    const std::string line = accented
                                 ? "Le c\u0153ur a ses raisons \u2014 que la raison ne conna\u00eet point.\n"
                                 : "The quick brown fox jumps over the lazy dog, 3.14 times.\n";
    return tessarin::bench::repeated(line, size);
}

void count_text(benchmark::State& state) {
    const std::string text = document(10 << 20, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::ui::count_text(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(count_text)->ArgName("accented")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
