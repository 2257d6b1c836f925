// The codec on any bytes, read in any row of the encodings table or as the
// codec chooses (the first byte picks which): only binary data is refused; a
// text that loaded without a warning is written back to exactly the bytes it
// came from; and a text written back, with a warning of mixed line endings or
// none, reads again as the same text and format without a warning.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "text/codec.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::optional<text::Encoding> forced;
    if (std::size_t pick = data[0] % (text::ENCODING_CHOICES.size() + 1); pick > 0)
        forced = text::ENCODING_CHOICES[pick - 1].encoding;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    auto decoded = text::decode_text(bytes, forced);
    if (!decoded) return 0;
    if (decoded->warning && *decoded->warning != text::LoadWarning::MixedLineEndings) return 0;
    auto written = text::encode_text(decoded->text, decoded->format);
    if (!written) std::abort();
    if (!decoded->warning && *written != bytes) std::abort();
    auto again = text::decode_text(*written, decoded->format.encoding);
    if (!again || again->warning || again->text != decoded->text || again->format != decoded->format)
        std::abort();
    return 0;
}
