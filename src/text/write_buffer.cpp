#include "text/write_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace tessarin::text {

namespace {

constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
constexpr std::uintptr_t SMALL_PAGE = 4096;

// Below this the faults cost little, and the memory more likely comes from
// the allocator's heap, already touched.
constexpr std::size_t HUGE_PAGES_FROM = 4 * 1024 * 1024;

}  // namespace

void reserve_for_writing(std::string& out, std::size_t size) {
    out.reserve(out.size() + size);
    if (size < HUGE_PAGES_FROM) return;
    // Only the huge pages wholly inside the unwritten part of the buffer: the
    // advice covers whole pages, and the rest of a page may be another
    // allocation's.
    auto begin = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
    auto end = reinterpret_cast<std::uintptr_t>(out.data() + out.capacity());
    std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    std::uintptr_t last = end & ~(HUGE_PAGE - 1);
    if (last <= first) return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // The small pages before the first huge one are faulted in by one call
    // rather than one trap each (kernels before 5.14 refuse; that is fine).
    std::uintptr_t page = begin & ~(SMALL_PAGE - 1);
    if (first > page) madvise(reinterpret_cast<void*>(page), first - page, MADV_POPULATE_WRITE);
}

}  // namespace tessarin::text
