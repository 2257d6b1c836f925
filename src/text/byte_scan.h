#pragma once
// Tests of many bytes at once, shared by the decoders: eight bytes in a
// machine word, or sixteen in an SSE2 register where the machine has one.
// Internal to src/text.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessarin::text::bytes {

inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
inline constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull;
inline constexpr std::uint64_t CR_BYTES = LOW_BITS * '\r';
inline constexpr std::uint64_t LF_BYTES = LOW_BITS * '\n';

// Non-zero exactly when some byte of v is zero (which byte is not told).
constexpr std::uint64_t zero_bytes(std::uint64_t v) {
    return (v - LOW_BITS) & ~v & HIGH_BITS;
}

// The high bit of each byte of v that is zero, and no other bit.
constexpr std::uint64_t each_zero_byte(std::uint64_t v) {
    constexpr std::uint64_t low7 = ~HIGH_BITS;
    return ~(((v & low7) + low7) | v | low7);
}

// How many bytes each_zero_byte marked: the marks, moved to the low bit of
// their bytes, summed into the top byte by one multiplication (a popcount
// instruction is not in the base x86-64 set).
constexpr std::size_t count_marked(std::uint64_t marks) {
    return static_cast<std::size_t>(((marks >> 7) * LOW_BITS) >> 56);
}

// The index, in memory order, of the first byte of a loaded word whose high
// bit is set in `marks`, which is not zero.
constexpr std::size_t first_marked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    }
}

// The marks of the first `k` bytes, in memory order, of a loaded word (k < 8).
constexpr std::uint64_t marks_before(std::uint64_t marks, std::size_t k) {
    if constexpr (std::endian::native == std::endian::little) {
        return marks & ((std::uint64_t{1} << (8 * k)) - 1);
    } else {
        return k == 0 ? 0 : marks & ~(~std::uint64_t{0} >> (8 * k));
    }
}

inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Sixteen bytes at a time: where the first byte with the high bit set is,
// and whether any byte before it is NUL or CR, kept across calls. A decoder
// whose encoding gives a few ASCII bytes other meanings also stops at those.
class AsciiBlocks {
public:
    static constexpr std::size_t SIZE = 16;
    static constexpr std::size_t MAX_STOPS = 4;

    AsciiBlocks() = default;
    // `stops`: at most MAX_STOPS bytes below 0x80 that first_stop stops at.
    explicit AsciiBlocks(std::string_view stops) {
        for (char c : stops.substr(0, MAX_STOPS)) {
#if defined(__SSE2__)
            stops_[stop_count_++] = _mm_set1_epi8(c);
#else
            stops_[stop_count_++] = LOW_BITS * static_cast<unsigned char>(c);
#endif
        }
    }

    // The index of the first byte of s[0..16) at or above 0x80; 16 when all
    // are ASCII.
    std::size_t first_high(const unsigned char* s) {
        return first(s, false);
    }

    // The same, also stopping at the stop bytes.
    std::size_t first_stop(const unsigned char* s) {
        return first(s, true);
    }

    bool nul() const {
        return nul_ != 0;
    }
    bool cr() const {
        return cr_ != 0;
    }

private:
#if defined(__SSE2__)
    std::size_t first(const unsigned char* s, bool with_stops) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        auto marks = static_cast<unsigned>(_mm_movemask_epi8(v));
        for (std::size_t k = 0; with_stops && k < stop_count_; ++k)
            marks |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, stops_[k])));
        std::size_t index = marks == 0 ? SIZE : static_cast<std::size_t>(std::countr_zero(marks));
        unsigned before = (1u << index) - 1;
        nul_ |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) & before;
        cr_ |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))) & before;
        return index;
    }

    __m128i stops_[MAX_STOPS] = {};
    unsigned nul_ = 0;
    unsigned cr_ = 0;
#else
    std::size_t first(const unsigned char* s, bool with_stops) {
        std::size_t index = SIZE;
        for (std::size_t half = 0; half < 2; ++half) {
            std::uint64_t v = load64(s + 8 * half);
            std::uint64_t marks = v & HIGH_BITS;
            for (std::size_t k = 0; with_stops && k < stop_count_; ++k)
                marks |= each_zero_byte(v ^ stops_[k]);
            std::size_t count = marks == 0 ? 8 : first_marked(marks);
            nul_ |= count == 8 ? each_zero_byte(v) : marks_before(each_zero_byte(v), count);
            cr_ |=
                count == 8 ? each_zero_byte(v ^ CR_BYTES) : marks_before(each_zero_byte(v ^ CR_BYTES), count);
            if (count < 8) {
                index = 8 * half + count;
                break;
            }
        }
        return index;
    }

    std::uint64_t stops_[MAX_STOPS] = {};
    std::uint64_t nul_ = 0;
    std::uint64_t cr_ = 0;
#endif
    std::size_t stop_count_ = 0;
};

// How many bytes of `text` are at or above 0x80.
std::size_t count_high(std::string_view text);

// How many bytes of `text` equal `byte`.
std::size_t count_byte(std::string_view text, char byte);

}  // namespace tessarin::text::bytes
