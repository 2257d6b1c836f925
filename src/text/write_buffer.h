#pragma once
// Room in a string for a large text that is about to be written into it once,
// front to back, such as a decoded file.

#include <cstddef>
#include <string>

namespace tessarin::text {

// Reserves room in `out` for `size` bytes after its current end. Fresh
// memory costs one page fault per 4 KiB page on first write, which for a
// text of tens of MiB takes longer than decoding it; a large reservation
// therefore asks the kernel for huge pages, which fault once per 2 MiB.
// Only advice: where the kernel gives none, the reservation still holds.
void reserve_for_writing(std::string& out, std::size_t size);

}  // namespace tessarin::text
