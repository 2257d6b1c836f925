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
// and whether any byte is NUL or CR, kept across calls. A decoder whose
// encoding gives a few ASCII bytes other meanings also stops at those.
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
#if defined(__SSE2__)
        __m128i v = load(s);
        return first_of(static_cast<unsigned>(_mm_movemask_epi8(v)));
#else
        std::uint64_t a = load(s, 0);
        std::uint64_t b = load(s, 1);
        return first_of(a & HIGH_BITS, b & HIGH_BITS);
#endif
    }

    // The same, also stopping at the stop bytes.
    std::size_t first_stop(const unsigned char* s) {
#if defined(__SSE2__)
        __m128i v = load(s);
        auto marks = static_cast<unsigned>(_mm_movemask_epi8(v));
        for (std::size_t k = 0; k < stop_count_; ++k)
            marks |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, stops_[k])));
        return first_of(marks);
#else
        std::uint64_t a = load(s, 0);
        std::uint64_t b = load(s, 1);
        std::uint64_t marks_a = a & HIGH_BITS;
        std::uint64_t marks_b = b & HIGH_BITS;
        for (std::size_t k = 0; k < stop_count_; ++k) {
            marks_a |= each_zero_byte(a ^ stops_[k]);
            marks_b |= each_zero_byte(b ^ stops_[k]);
        }
        return first_of(marks_a, marks_b);
#endif
    }

    bool nul() const {
#if defined(__SSE2__)
        return _mm_movemask_epi8(nul_) != 0;
#else
        return nul_ != 0;
#endif
    }
    bool cr() const {
#if defined(__SSE2__)
        return _mm_movemask_epi8(cr_) != 0;
#else
        return cr_ != 0;
#endif
    }

private:
#if defined(__SSE2__)
    __m128i load(const unsigned char* s) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        nul_ = _mm_or_si128(nul_, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        cr_ = _mm_or_si128(cr_, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        return v;
    }
    static std::size_t first_of(unsigned marks) {
        return marks == 0 ? SIZE : static_cast<std::size_t>(std::countr_zero(marks));
    }

    __m128i nul_ = _mm_setzero_si128();
    __m128i cr_ = _mm_setzero_si128();
    __m128i stops_[MAX_STOPS] = {};
#else
    std::uint64_t load(const unsigned char* s, std::size_t half) {
        std::uint64_t v = load64(s + 8 * half);
        nul_ |= zero_bytes(v);
        cr_ |= zero_bytes(v ^ CR_BYTES);
        return v;
    }
    static std::size_t first_of(std::uint64_t marks_a, std::uint64_t marks_b) {
        if (marks_a) return first_marked(marks_a);
        if (marks_b) return 8 + first_marked(marks_b);
        return SIZE;
    }

    std::uint64_t nul_ = 0;
    std::uint64_t cr_ = 0;
    std::uint64_t stops_[MAX_STOPS] = {};
#endif
    std::size_t stop_count_ = 0;
};

// How many bytes of `text` are at or above 0x80.
std::size_t count_high(std::string_view text);

}  // namespace tessarin::text::bytes
