// The codec on any bytes, read in any row of the encodings table or as the
// codec chooses (the first byte picks which): only binary data is refused; a
// text that loaded without a warning is written back to exactly the bytes it
// came from; a text written back, with a warning of mixed line endings or
// none, reads again as the same text and format without a warning; the
// decoding tables of a legacy encoding give what its converter gives; and
// well-formed UTF-8 reads as itself with its line breaks made LF.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "text/codec.h"

using namespace tessarin;

namespace {

void check_tables(text::Encoding encoding, std::string_view bytes) {
    auto fast = text::decode_legacy(encoding, bytes);
    auto reference = text::decode_legacy_with_converter(encoding, bytes);
    if (fast.text != reference.text || fast.replaced != reference.replaced || fast.nul != reference.nul ||
        fast.cr != reference.cr)
        std::abort();
    if (fast.writes_back && !fast.replaced) {
        std::string again;
        bool same = text::encode_legacy(encoding, fast.text, again) && again == bytes;
        if (*fast.writes_back != same) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::optional<text::Encoding> forced;
    if (std::size_t pick = data[0] % (text::ENCODING_CHOICES.size() + 1); pick > 0)
        forced = text::ENCODING_CHOICES[pick - 1].encoding;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    if (forced && text::is_legacy_encoding(*forced)) check_tables(*forced, bytes);

    auto decoded = text::decode_text(bytes, forced);
    if (!decoded) return 0;
    if (decoded->format.encoding == text::Encoding::Utf8 &&
        (!decoded->warning || *decoded->warning == text::LoadWarning::MixedLineEndings)) {
        std::string_view body = decoded->format.bom ? bytes.substr(3) : bytes;
        if (decoded->text != text::normalize_line_endings(std::string(body))) std::abort();
    }
    if (decoded->warning && *decoded->warning != text::LoadWarning::MixedLineEndings) return 0;
    auto written = text::encode_text(decoded->text, decoded->format);
    if (!written) std::abort();
    if (!decoded->warning && *written != bytes) std::abort();
    auto again = text::decode_text(*written, decoded->format.encoding);
    if (!again || again->warning || again->text != decoded->text || again->format != decoded->format)
        std::abort();
    return 0;
}
