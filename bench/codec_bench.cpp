// Throughput of decoding and encoding documents: UTF-8, CR LF text and
// windows-1252, 1 MiB and 64 MiB. With TESSARIN_CODEC_FILE and
// TESSARIN_CODEC_ENCODING (a row id) set, also decodes that file, for
// bench/iconv_compare.sh.

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "text/codec.h"
#include "repeat.h"

namespace {

using tessarin::text::Encoding;
using tessarin::text::LineEnding;
using tessarin::text::TextFormat;

enum class Kind { Utf8, Crlf, Windows1252 };

// Source-like text with some accented letters, about `size` bytes, LF breaks.
std::string sample_text(std::size_t size) {
    const std::string block =
        "// Caf\xC3\xA9 cr\xC3\xA8me: na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 of the \xC2\xA7 section.\n"
        "int function(int a, int b) {\n"
        "    return a * b + 42;  // \xC3\xBC\xC3\xB1\xC3\xAF\xC3\xA7\xC3\xB8"
        "d\xC3\xA9\n"
        "}\n";
    return tessarin::bench::repeated(block, size);
}

TextFormat format_of(Kind kind) {
    switch (kind) {
        case Kind::Utf8: return {Encoding::Utf8, LineEnding::Lf, false};
        case Kind::Crlf: return {Encoding::Utf8, LineEnding::Crlf, false};
        case Kind::Windows1252: return {Encoding::Windows1252, LineEnding::Lf, false};
    }
    return {};
}

// The file bytes of one kind and size, made once per process.
const std::string& file_bytes(Kind kind, std::size_t mib) {
    static std::map<std::pair<Kind, std::size_t>, std::string> cache;
    auto key = std::make_pair(kind, mib);
    auto it = cache.find(key);
    if (it == cache.end()) {
        auto bytes = tessarin::text::encode_text(sample_text(mib << 20), format_of(kind));
        it = cache.emplace(key, std::move(*bytes)).first;
    }
    return it->second;
}

void decode(benchmark::State& state, Kind kind) {
    const std::string& bytes = file_bytes(kind, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto d = tessarin::text::decode_text(bytes);
        if (!d || d->format != format_of(kind)) state.SkipWithError("unexpected decoding");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// The converter alone, without the character-set guess.
void decode_forced(benchmark::State& state, Kind kind) {
    const std::string& bytes = file_bytes(kind, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto d = tessarin::text::decode_text(bytes, format_of(kind).encoding);
        if (!d || d->format != format_of(kind)) state.SkipWithError("unexpected decoding");
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void encode(benchmark::State& state, Kind kind) {
    std::string text = sample_text(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        auto bytes = tessarin::text::encode_text(text, format_of(kind));
        if (!bytes) state.SkipWithError("unexpected encode error");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK_CAPTURE(decode, utf8, Kind::Utf8)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, crlf, Kind::Crlf)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, windows1252, Kind::Windows1252)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_forced, windows1252, Kind::Windows1252)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, utf8, Kind::Utf8)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, crlf, Kind::Crlf)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, windows1252, Kind::Windows1252)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// Decoding a given file in a given encoding, timed against iconv by
// bench/iconv_compare.sh.
[[maybe_unused]] const bool file_benchmark_registered = [] {
    const char* path = std::getenv("TESSARIN_CODEC_FILE");
    const char* id = std::getenv("TESSARIN_CODEC_ENCODING");
    if (!path || !id) return false;
    const auto* row = tessarin::text::find_encoding_choice(id);
    if (!row) return false;
    std::ifstream in(path, std::ios::binary);
    auto bytes =
        std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Encoding encoding = row->encoding;
    benchmark::RegisterBenchmark("decode_file", [bytes, encoding](benchmark::State& state) {
        for (auto _ : state) {
            auto d = tessarin::text::decode_text(*bytes, encoding);
            if (!d) state.SkipWithError("the file is binary");
            benchmark::DoNotOptimize(d);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                                static_cast<int64_t>(bytes->size()));
    })->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
