// Throughput of decoding and encoding documents: UTF-8, CR LF text and
// windows-1252, 1 MiB and 64 MiB, with the page faults each decoding takes;
// legacy decoding timed against iconv(3) on the same input in the same run;
// and the cost of the character-set guess. With TESSARIN_CODEC_FILE and
// TESSARIN_CODEC_ENCODING (a row id) set, also decodes that file, for
// bench/iconv_compare.sh.

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "text/codec.h"
#include "repeat.h"

namespace {

using tessarin::text::Encoding;
using tessarin::text::LineEnding;
using tessarin::text::TextFormat;

constexpr double MIB = 1024.0 * 1024.0;
// What decode_text hands the character-set guess at most.
constexpr std::size_t GUESS_WINDOW = 4 << 20;

enum class Kind { Utf8, Crlf, Windows1252, FrenchWindows1252, JapaneseShiftJis };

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

// The sentences bench/iconv_compare.sh converts, one a line.
std::string sentence_text(Kind kind, std::size_t size) {
    const std::string french =
        "Le caf\u00e9 est tr\u00e8s bon, la cr\u00e8me br\u00fbl\u00e9e aussi. O\u00f9 \u00eates-vous? "
        "\u00c0 bient\u00f4t! \u00ab Na\u00efve \u00bb fa\u00e7ade, 3 \u20ac \u2014 fin.\n";
    const std::string japanese =
        "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002\u3053\u308c\u306f\u6587\u5b57"
        "\u30b3\u30fc\u30c9\u306e\u5909\u63db\u901f\u5ea6\u3092\u6e2c\u308b\u305f\u3081\u306e\u6587\u7ae0"
        "\u3067\u3001\u6771\u4eac\u90fd\u306e\u5929\u6c17\u306f\u6674\u308c\u3067\u3059\u3002ABC 123\n";
    return tessarin::bench::repeated(kind == Kind::JapaneseShiftJis ? japanese : french, size);
}

TextFormat format_of(Kind kind) {
    switch (kind) {
        case Kind::Utf8: return {Encoding::Utf8, LineEnding::Lf, false};
        case Kind::Crlf: return {Encoding::Utf8, LineEnding::Crlf, false};
        case Kind::Windows1252:
        case Kind::FrenchWindows1252: return {Encoding::Windows1252, LineEnding::Lf, false};
        case Kind::JapaneseShiftJis: return {Encoding::ShiftJis, LineEnding::Lf, false};
    }
    return {};
}

// The file bytes of one kind and size, made once per process.
const std::string& file_bytes(Kind kind, std::size_t mib) {
    static std::map<std::pair<Kind, std::size_t>, std::string> cache;
    auto key = std::make_pair(kind, mib);
    auto it = cache.find(key);
    if (it == cache.end()) {
        bool sentences = kind == Kind::FrenchWindows1252 || kind == Kind::JapaneseShiftJis;
        std::string text = sentences ? sentence_text(kind, mib << 20) : sample_text(mib << 20);
        auto bytes = tessarin::text::encode_text(text, format_of(kind));
        it = cache.emplace(key, std::move(*bytes)).first;
    }
    return it->second;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per iteration, as a counter beside the time: a decoding that
// touches fresh memory page by page is slow however fast its loop is.
class FaultCounter {
public:
    FaultCounter() : start_(minor_faults()) {}
    void report(benchmark::State& state) const {
        state.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - start_),
                                                      benchmark::Counter::kAvgIterations);
    }

private:
    long start_;
};

void decode(benchmark::State& state, Kind kind) {
    const std::string& bytes = file_bytes(kind, static_cast<std::size_t>(state.range(0)));
    FaultCounter faults;
    for (auto _ : state) {
        auto d = tessarin::text::decode_text(bytes);
        if (!d || d->format != format_of(kind)) state.SkipWithError("unexpected decoding");
        benchmark::DoNotOptimize(d);
    }
    faults.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// The converter alone, without the character-set guess.
void decode_forced(benchmark::State& state, Kind kind) {
    const std::string& bytes = file_bytes(kind, static_cast<std::size_t>(state.range(0)));
    FaultCounter faults;
    for (auto _ : state) {
        auto d = tessarin::text::decode_text(bytes, format_of(kind).encoding);
        if (!d || d->format != format_of(kind)) state.SkipWithError("unexpected decoding");
        benchmark::DoNotOptimize(d);
    }
    faults.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// iconv(3) decoding `bytes` from `charset` into `out`, which is large enough
// and reused, so that iconv pays for its conversion alone.
bool iconv_decode(const char* charset, const std::string& bytes, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* target = out.data();
    std::size_t out_left = out.size();
    std::size_t r = iconv(cd, &in, &in_left, &target, &out_left);
    iconv_close(cd);
    return r != static_cast<std::size_t>(-1);
}

// decode_text with the file's encoding forced, and iconv on the same bytes in
// the same iteration, so that both see the same machine load. The time is
// ours; "ratio" is our time over iconv's (below 1 is faster than iconv).
void decode_against_iconv(benchmark::State& state, Kind kind, const char* charset) {
    using Clock = std::chrono::steady_clock;
    const std::string& bytes = file_bytes(kind, static_cast<std::size_t>(state.range(0)));
    std::string iconv_out(bytes.size() * 3 + 16, '\0');
    if (!iconv_decode(charset, bytes, iconv_out)) {
        state.SkipWithError("iconv cannot decode the input");
        return;
    }
    const Encoding encoding = format_of(kind).encoding;
    double ours = 0;
    double theirs = 0;
    FaultCounter faults;
    for (auto _ : state) {
        auto start = Clock::now();
        auto d = tessarin::text::decode_text(bytes, encoding);
        auto middle = Clock::now();
        benchmark::DoNotOptimize(d);
        bool ok = iconv_decode(charset, bytes, iconv_out);
        auto end = Clock::now();
        benchmark::DoNotOptimize(iconv_out.data());
        if (!d || d->warning || !ok) state.SkipWithError("unexpected decoding");
        double our_seconds = std::chrono::duration<double>(middle - start).count();
        ours += our_seconds;
        theirs += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(our_seconds);
    }
    faults.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    if (theirs > 0) {
        state.counters["iconv_MiB/s"] = static_cast<double>(state.iterations()) * bytes.size() / MIB / theirs;
        state.counters["ratio"] = ours / theirs;
    }
}

// The character-set guess that decode_text makes for a file that is not
// UTF-8, in milliseconds per MiB of the file.
void guess(benchmark::State& state, Kind kind) {
    using Clock = std::chrono::steady_clock;
    const std::string& bytes = file_bytes(kind, static_cast<std::size_t>(state.range(0)));
    double seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Encoding e = tessarin::text::guess_encoding(std::string_view(bytes).substr(0, GUESS_WINDOW));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (e != format_of(kind).encoding) state.SkipWithError("unexpected guess");
        benchmark::DoNotOptimize(e);
    }
    state.counters["ms_per_MiB"] =
        seconds * 1000 / static_cast<double>(state.iterations()) / (bytes.size() / MIB);
}

void encode(benchmark::State& state, Kind kind) {
    std::string text = sample_text(static_cast<std::size_t>(state.range(0)) << 20);
    FaultCounter faults;
    for (auto _ : state) {
        auto bytes = tessarin::text::encode_text(text, format_of(kind));
        if (!bytes) state.SkipWithError("unexpected encode error");
        benchmark::DoNotOptimize(bytes);
    }
    faults.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK_CAPTURE(decode, utf8, Kind::Utf8)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, crlf, Kind::Crlf)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, windows1252, Kind::Windows1252)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_forced, windows1252, Kind::Windows1252)
    ->Arg(1)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_against_iconv, windows1252, Kind::FrenchWindows1252, "WINDOWS-1252")
    ->Arg(1)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_against_iconv, shift_jis, Kind::JapaneseShiftJis, "SHIFT_JIS")
    ->Arg(1)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(guess, windows1252, Kind::Windows1252)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(guess, french_windows1252, Kind::FrenchWindows1252)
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
