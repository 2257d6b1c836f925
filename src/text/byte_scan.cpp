/*
 * Counts the bytes of a text that have the high bit set or that equal a given byte. Both functions
 * take whole blocks first, sixteen bytes with SSE2 or eight in a machine word, and finish the
 * remainder byte by byte, so no load reads past the end.
 */
#include "text/byte_scan.h"

namespace tessarin::text::bytes {

std::size_t count_high(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each block adds 1 to a byte lane per high byte (a compare gives -1);
    // the lanes are summed before any can pass 255.
    while (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // The compare is signed, so bytes 0x80 to 0xFF count as negative and match.
            lanes = _mm_sub_epi8(lanes, _mm_cmplt_epi8(v, _mm_setzero_si128()));
        }
        // Sums lanes 0 to 7 and 8 to 15 into two halves of at most 8 * 255 = 2040 each, so reading
        // 32 bits of each loses nothing.
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#else
    for (; i + 8 <= n; i += 8) count += count_marked(load64(s + i) & HIGH_BITS);
#endif
    for (; i < n; ++i) count += s[i] >> 7;
    return count;
}

std::size_t count_byte(std::string_view text, char byte) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(byte);
    while (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, wanted));
        }
        __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#else
    // Puts `byte` in all eight positions; without the cast a negative char would spoil the
    // product.
    const std::uint64_t wanted = LOW_BITS * static_cast<unsigned char>(byte);
    // XOR makes equal bytes zero. The marks must be exact for each byte to be counted, which
    // zero_bytes does not promise.
    for (; i + 8 <= n; i += 8) count += count_marked(each_zero_byte(load64(s + i) ^ wanted));
#endif
    for (; i < n; ++i) count += s[i] == static_cast<unsigned char>(byte);
    return count;
}

}  // namespace tessarin::text::bytes
