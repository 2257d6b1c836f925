#pragma once
// Benchmark inputs built by repeating a sample until they reach a size.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin::bench {

// `unit` repeated whole until the text holds at least `size` bytes.
inline std::string repeated(std::string_view unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    return out;
}

}  // namespace tessarin::bench
