/*
 * Times indentation detection on two texts of about 100 MB, one of short code lines and one of
 * very long lines. Each text is a function-local static built on first use, and each benchmark
 * fetches its text before the timing loop, so building it is not measured.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "editor/view/indent.h"
#include "repeat.h"

namespace {

// About 100 MB of C-like source indented with four spaces.
const std::string& large_source() {
    static const std::string text = [] {
        const std::string block =
            "int function(int a, int b) {\n"
            "    if (a > b) {\n"
            "        return a - b;\n"
            "    }\n"
            "\n"
            "    for (int i = 0; i < b; ++i) {\n"
            "        a += i;  // accumulate\n"
            "    }\n"
            "    return a;\n"
            "}\n";
        return tessarin::bench::repeated(block, 100u << 20);
    }();
    return text;
}

// Long lines stress the scan for line ends rather than the indents.
const std::string& long_lines() {
    static const std::string text =
        tessarin::bench::repeated("    " + std::string(9000, 'x') + "\n", 100u << 20);
    return text;
}

void BM_DetectIndentation100MB(benchmark::State& state) {
    const std::string& text = large_source();
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::text::detect_indentation(text));
    state.SetLabel("100 MB, first 10000 lines examined");
}
BENCHMARK(BM_DetectIndentation100MB);

void BM_DetectIndentationLongLines100MB(benchmark::State& state) {
    const std::string& text = long_lines();
    for (auto _ : state) benchmark::DoNotOptimize(tessarin::text::detect_indentation(text));
    // Counts only the lines up to the detection limit, not the whole text, so the rate reflects
    // bytes examined. Each line is 4 spaces, 9000 letters and a line feed: 9005 bytes, which must
    // change with long_lines().
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tessarin::text::INDENT_DETECTION_LINES) *
                            9005);
}
BENCHMARK(BM_DetectIndentationLongLines100MB);

}  // namespace
