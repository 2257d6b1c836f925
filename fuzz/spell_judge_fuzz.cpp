// The spelling judge's two readers on any bytes. The judge's requests, fed
// in two pieces split where the first byte says: one answer per complete
// line, "+" or "-", and none once a line broke the bound. The editor's
// reading of an answer line: only the judge's own lines are taken, and a
// reason is valid UTF-8 within the bound.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>

#include "text/spelling/dictionaries.h"
#include "text/spelling/spell_judge.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto loaded = text::load_dictionary_bytes("SET UTF-8\nTRY ab\n", "2\nab\nba\n");
    if (!loaded) std::abort();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::size_t answers = 0;
    text::SpellJudge judge(*loaded->checker, [&](std::string_view answer) {
        if (answer != "+\n" && answer != "-\n") std::abort();
        ++answers;
    });
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    const bool whole = judge.feed(input.substr(0, split)) && judge.feed(input.substr(split));
    std::size_t lines = 0, longest = 0, length = 0;
    for (char c : input) {
        if (c == '\n') {
            ++lines;
            length = 0;
        } else {
            longest = std::max(longest, ++length);
        }
    }
    if (whole && answers != lines) std::abort();
    if (answers > lines) std::abort();
    if (whole && longest > text::SPELL_JUDGE_MAX_WORD) std::abort();

    if (auto answer = text::parse_judge_answer(input)) {
        if (!g_utf8_validate_len(answer->reason.data(), gssize(answer->reason.size()), nullptr)) std::abort();
        if (answer->reason.size() > 3 * text::SPELL_JUDGE_MAX_ANSWER) std::abort();
    }
    return 0;
}
