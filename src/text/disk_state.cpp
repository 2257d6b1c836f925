/*
 * Tells whether a file on disk still matches a remembered state, made of stat metadata and a
 * content hash. The metadata is compared first, and the file is read and hashed only when that
 * differs. The hash is SipHash with one round per word and three at the end, fed with the length
 * before the bytes. A check returns the state to remember next, and the new bytes too if the
 * content changed.
 */
#include "text/disk_state.h"

#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessarin::text {

namespace {

// b must be 1 to 63, since a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    // Key (0, 0): the initial words are the constants themselves.
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t finish() {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Builds the word byte by byte, so the hash is the same on any host byte order and p needs no
// alignment.
inline std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
    return m;
}

// Metadata of `path`, following links; false when it cannot be read.
bool read_metadata(const std::filesystem::path& path, DiskState& state) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    take_metadata(state, st);
    return true;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    auto bytes = base::read_file(path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

// Leaves the hash alone. The seconds are widened to TimeNs before the multiplication.
void take_metadata(DiskState& state, const struct stat& st) {
    state.mtime_ns = TimeNs(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    state.ctime_ns = TimeNs(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    state.size = static_cast<std::uint64_t>(st.st_size);
    state.inode = static_cast<std::uint64_t>(st.st_ino);
    state.device = static_cast<std::uint64_t>(st.st_dev);
}

std::uint64_t content_hash(std::string_view bytes) {
    SipState s;
    const auto n = static_cast<std::uint64_t>(bytes.size());
    // The length goes in first as one whole message word.
    s.compress(n);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() & ~std::size_t(7);
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));
    // Last block: the leftover bytes, and the count of all bytes fed (the
    // 8 of the length included) in the top byte.
    std::uint64_t last = (n + 8) << 56;
    // At most 7 bytes are left, so they stay below the count in the top byte. For 10 bytes, whole
    // is 8, bytes 8 and 9 fill the lowest 16 bits and the top byte is 18. The count wraps at 256.
    for (std::size_t i = whole; i < bytes.size(); ++i) last |= std::uint64_t(p[i]) << (8 * (i - whole));
    s.compress(last);
    return s.finish();
}

DiskState disk_state_of(const std::filesystem::path& path, std::string_view bytes) {
    DiskState state;
    if (!read_metadata(path, state)) state = DiskState{};
    state.hash = content_hash(bytes);
    return state;
}

namespace {

// A state whose mtime_ns tests false never matches. A chmod moves ctime, so it fails here too and
// leaves the decision to the hash.
bool same_metadata(const DiskState& now, const DiskState& state) {
    return state.mtime_ns && now.mtime_ns == state.mtime_ns && now.ctime_ns == state.ctime_ns &&
           now.size == state.size && now.inode == state.inode && now.device == state.device;
}

}  // namespace

// Also false when stat fails, so false does not prove an edit.
bool metadata_unchanged(const std::filesystem::path& path, const DiskState& state) {
    DiskState now;
    return read_metadata(path, now) && same_metadata(now, state);
}

DiskCheck check_disk_change(const std::filesystem::path& path, const DiskState& state,
                            const base::Cancellable* token) {
    DiskState now;
    if (!read_metadata(path, now)) return DiskMissing{};
    if (same_metadata(now, state)) return DiskUnchanged{state};

    // Read the metadata again so that it is as close as it can be to the bytes.
    DiskState fresh;
    if (!read_metadata(path, fresh)) fresh = DiskState{};
    // Cancelled or unreadable counts as unchanged, but the old state goes back, so the next check
    // finds the same metadata mismatch and tries again.
    if (token && token->is_cancelled()) return DiskUnchanged{state};
    // Must follow the stat: a write landing in between leaves older times in fresh, which the next
    // check can notice.
    auto bytes = read_whole_file(path);
    if (!bytes) return DiskUnchanged{state};
    fresh.hash = content_hash(*bytes);
    // Touched but equal content: returning fresh lets the next check stop at the metadata.
    if (fresh.hash == state.hash) return DiskUnchanged{fresh};
    return DiskChanged{fresh, std::move(*bytes)};
}

}  // namespace tessarin::text
