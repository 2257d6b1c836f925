// Replace in Files' rewrite of a text on any bytes, read in any row of the
// encodings table or as the codec chooses (the first byte picks which, the
// second a pattern with a replacement that gives back what it matched):
// for every file that loads without a warning the rewrite writes back
// exactly the bytes it read, in every encoding and line ending; the line
// records (collect_matches, each naming its old line's bytes) applied with
// apply_line_replacements give the same text as the one-pass replace_lines.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/codec.h"
#include "text/encodings.h"
#include "text/regex.h"
#include "text/search/replace_in_files.h"

using namespace tessarin;

namespace {

struct Identity {
    const char* pattern;
    const char* replacement;
    bool regex_mode;
};

const Identity IDENTITIES[] = {
    {"x", "x", false},
    {"(?i)x", "$0", true},
    {"^", "", false},
    {"$", "", false},
    {"", "", false},
    {"\\w+", "${0}", true},
    {"(\\s*)(\\S+)", "$1$2", true},
    {"[^a]", "$0", true},
    {"\\x{2029}", "\xE2\x80\xA9", false},
    {"(?<=\\w)\\b", "", false},
};

constexpr size_t IDENTITY_COUNT = sizeof IDENTITIES / sizeof IDENTITIES[0];

// Compiled once for the whole run: a harness's own cache.
text::Regex& regex_for(size_t index) {
    static std::unique_ptr<text::Regex> compiled[IDENTITY_COUNT];
    if (!compiled[index]) {
        auto regex = text::Regex::compile(IDENTITIES[index].pattern);
        if (!regex) std::abort();
        compiled[index] = std::make_unique<text::Regex>(std::move(*regex));
    }
    return *compiled[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::optional<text::Encoding> forced;
    if (size_t pick = data[0] % (text::ENCODING_CHOICES.size() + 1); pick > 0)
        forced = text::ENCODING_CHOICES[pick - 1].encoding;
    const size_t which = data[1] % IDENTITY_COUNT;
    const Identity& identity = IDENTITIES[which];
    text::Regex& regex = regex_for(which);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    auto decoded = text::decode_text(bytes, forced);
    // Binary data and files with a load warning are left alone whole.
    if (!decoded || decoded->warning) return 0;
    const std::string& text = decoded->text;

    size_t costly = 0;
    const auto lines = text::collect_matches(text, regex, identity.replacement, identity.regex_mode, &costly);
    const auto at_once = text::replace_lines(text, regex, identity.replacement, identity.regex_mode);
    if (at_once.costly != costly) std::abort();
    if (costly > 0) return 0;

    size_t count = 0;
    size_t previous_end = 0;
    for (const auto& line : lines) {
        // Each record names its own old line: whole, in order, without a LF.
        if (line.offset < previous_end || line.offset + line.length > text.size()) std::abort();
        if (line.offset > 0 && text[line.offset - 1] != '\n') std::abort();
        const std::string_view old = std::string_view(text).substr(line.offset, line.length);
        if (old.find('\n') != std::string_view::npos) std::abort();
        if (line.offset + line.length < text.size() && text[line.offset + line.length] != '\n') std::abort();
        if (line.text != old) std::abort();
        count += line.count;
        previous_end = line.offset + line.length;
    }
    if (count != at_once.count) std::abort();
    if (text::apply_line_replacements(text, lines) != text) std::abort();
    if (at_once.text != text) std::abort();

    auto written = text::encode_text(at_once.text, decoded->format);
    if (!written || *written != bytes) std::abort();
    return 0;
}
