/*
 * Checks how the recorded state of a file is compared with what is on disk, using real files in a
 * temporary home. A test records a DiskState for known text, alters the file, its times or the
 * record, and looks at which of DiskUnchanged, DiskChanged or DiskMissing comes back and with what
 * state. Several tests flip one bit of the recorded hash: if the contents are then read they
 * cannot match it, so the answer shows whether the metadata alone decided.
 */
#include "text/disk_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "support/child.h"
#include "support/home.h"

namespace tessarin::text {
// Readable failure messages for the record.
void PrintTo(const DiskState& s, std::ostream* os) {
    *os << "{mtime_ns=" << (s.mtime_ns ? fmt::format("{}", *s.mtime_ns) : std::string("none"))
        << " ctime_ns=" << fmt::format("{}", s.ctime_ns) << " size=" << s.size << " inode=" << s.inode
        << " device=" << s.device << fmt::format(" hash={:#018x}}}", s.hash);
}
}  // namespace tessarin::text

namespace {

using namespace tessarin;
using test::read_file;
using test::write_file;
using text::DiskChanged;
using text::DiskMissing;
using text::DiskState;
using text::DiskUnchanged;
namespace fs = std::filesystem;
using test::run_unprivileged;

// Sets access and modification time to the same moment. The change time cannot be chosen: the
// kernel moves it to its own clock on this call. A failed assertion returns from this helper
// alone, so the calling test goes on.
void set_mtime(const fs::path& path, time_t sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct HashCase {
    const char* name;
    std::string input;
    std::uint64_t expected;
};

TEST(ContentHash, MatchesTheKnownValues) {
    const HashCase cases[] = {
        {"empty", "", 0xbd60acb658c79e45ULL},
        {"abc", "abc", 0x4aa3e4b34416e6c9ULL},
        {"line", "hello\n", 0x05b5107a8b28a0a7ULL},
    };
    for (const auto& c : cases) EXPECT_EQ(text::content_hash(c.input), c.expected) << c.name;
}

// Neighbouring lengths are compared, from 0 up to 17 zero bytes, which covers both sides of 8 and
// 16.
TEST(ContentHash, InputsThatDifferOnlyInLengthHashDifferently) {
    // Zero bytes at the end would vanish without the length in front.
    std::uint64_t previous = text::content_hash("");
    for (std::size_t n = 1; n <= 17; ++n) {
        std::uint64_t h = text::content_hash(std::string(n, '\0'));
        EXPECT_NE(h, previous) << n << " zero bytes";
        previous = h;
    }
}

class DiskStateTest : public test::HomeTest {
protected:
    fs::path file() const { return home_.work() / "doc.txt"; }
};

TEST_F(DiskStateTest, StateOfAFileHoldsItsMetadataAndHash) {
    write_file(file(), "text\n");
    struct stat st;
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    DiskState state = text::disk_state_of(file(), "text\n");
    ASSERT_TRUE(state.mtime_ns);
    // The seconds are converted before the multiplication, so the product is computed in TimeNs
    // and not in the type of time_t.
    EXPECT_TRUE(*state.mtime_ns == text::TimeNs(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    EXPECT_EQ(state.size, 5u);
    EXPECT_EQ(state.inode, st.st_ino);
    EXPECT_EQ(state.device, st.st_dev);
    EXPECT_EQ(state.hash, text::content_hash("text\n"));

    // The hash comes from the bytes passed in, not from the path: without a file there is no
    // modification time, yet the hash is that of "x".
    DiskState missing = text::disk_state_of(home_.work() / "none", "x");
    EXPECT_FALSE(missing.mtime_ns);
    EXPECT_EQ(missing.hash, text::content_hash("x"));
}

TEST_F(DiskStateTest, SameMetadataIsUnchangedWithoutReadingTheFile) {
    write_file(file(), "text\n");
    DiskState state = text::disk_state_of(file(), "text\n");
    // A wrong hash would show as a change if the bytes were read.
    state.hash ^= 1;
    auto check = text::check_disk_change(file(), state);
    ASSERT_TRUE(std::holds_alternative<DiskUnchanged>(check));
    EXPECT_EQ(std::get<DiskUnchanged>(check).state, state);
}

TEST_F(DiskStateTest, TouchWithoutChangeGivesNewMetadataAndThenNoRead) {
    write_file(file(), "text\n");
    set_mtime(file(), 1'600'000'000, 0);
    DiskState old_state = text::disk_state_of(file(), "text\n");
    set_mtime(file(), 1'700'000'000, 123);

    // The times differ, so the metadata cannot settle it. The bytes still hash to the recorded
    // value, and the answer is unchanged, with the new times filled in.
    auto check = text::check_disk_change(file(), old_state);
    ASSERT_TRUE(std::holds_alternative<DiskUnchanged>(check));
    DiskState fresh = std::get<DiskUnchanged>(check).state;
    EXPECT_TRUE(fresh.mtime_ns == text::TimeNs(1'700'000'000) * 1'000'000'000 + 123);
    EXPECT_EQ(fresh.hash, old_state.hash);

    // The next check is decided by the metadata alone.
    fresh.hash ^= 1;
    auto again = text::check_disk_change(file(), fresh);
    ASSERT_TRUE(std::holds_alternative<DiskUnchanged>(again));
    EXPECT_EQ(std::get<DiskUnchanged>(again).state, fresh);
}

TEST_F(DiskStateTest, NewContentIsChangedWithTheBytes) {
    write_file(file(), "text\n");
    DiskState old_state = text::disk_state_of(file(), "text\n");
    // The text grows from 5 to 11 bytes, so the size shows the change even when both writes fall
    // into one tick of the file clock.
    write_file(file(), "other text\n");

    auto check = text::check_disk_change(file(), old_state);
    ASSERT_TRUE(std::holds_alternative<DiskChanged>(check));
    const auto& changed = std::get<DiskChanged>(check);
    EXPECT_EQ(changed.bytes, "other text\n");
    EXPECT_EQ(changed.state, text::disk_state_of(file(), "other text\n"));
}

TEST_F(DiskStateTest, DeletedIsMissingAndRestoredIsUnchanged) {
    write_file(file(), "text\n");
    DiskState state = text::disk_state_of(file(), "text\n");
    fs::remove(file());
    EXPECT_TRUE(std::holds_alternative<DiskMissing>(text::check_disk_change(file(), state)));

    write_file(file(), "text\n");
    // The first file carried the time of its writing, so this older time makes the restored file
    // differ in metadata even if it gets the same inode number again.
    set_mtime(file(), 1'650'000'000, 0);
    auto check = text::check_disk_change(file(), state);
    ASSERT_TRUE(std::holds_alternative<DiskUnchanged>(check));
    EXPECT_EQ(std::get<DiskUnchanged>(check).state, text::disk_state_of(file(), "text\n"));
}

// When the metadata differs but the bytes cannot be read, the check reports no change and hands
// back the old record. That record still disagrees with the file, so the difference is not lost.
TEST_F(DiskStateTest, UnreadableContentsCountAsUnchanged) {
    // The folders must let another user reach the file.
    fs::permissions(home_.root(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(home_.work(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    write_file(file(), "text\n");
    DiskState old_state = text::disk_state_of(file(), "text\n");
    old_state.hash ^= 1;
    // The record must disagree with the metadata, or the check would be settled before any attempt
    // to read.
    set_mtime(file(), 1'650'000'000, 0);
    // With no mode bits stat still works, as it needs search permission on the folders alone, but
    // opening fails. Root would get past the mode bits, hence the unprivileged run.
    fs::permissions(file(), fs::perms::none);

    std::string failure = run_unprivileged([&]() -> std::string {
        auto check = text::check_disk_change(file(), old_state);
        if (!std::holds_alternative<DiskUnchanged>(check)) return "not Unchanged";
        if (!(std::get<DiskUnchanged>(check).state == old_state)) return "not the old state";
        return "";
    });
    EXPECT_EQ(failure, "");

    // A folder where the file was: metadata, but no bytes to read.
    fs::remove(file());
    fs::create_directory(file());
    auto check = text::check_disk_change(file(), old_state);
    ASSERT_TRUE(std::holds_alternative<DiskUnchanged>(check));
    EXPECT_EQ(std::get<DiskUnchanged>(check).state, old_state);
}

TEST_F(DiskStateTest, SameSizeRewriteThatPutsTheTimeBackIsChanged) {
    // What cp -p, touch -r or unpacking an archive leave: new bytes of the
    // same length in the same file, under the old modification time.
    write_file(file(), "text\n");
    set_mtime(file(), 1'600'000'000, 0);
    const DiskState old_state = text::disk_state_of(file(), "text\n");
    auto change_time = [&] {
        struct stat st;
        EXPECT_EQ(::stat(file().c_str(), &st), 0);
        return text::TimeNs(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    };
    // The kernel's clock for file times moves in ticks: rewrite until it has.
    ASSERT_TRUE(test::run_until([&] {
        write_file(file(), "TEXT\n");
        // Writing moves the modification time to now, so it has to be put back after the write, in
        // every round.
        set_mtime(file(), 1'600'000'000, 0);
        return change_time() != old_state.ctime_ns;
    }));
    struct stat st;
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The rewrite must have stayed in the same inode. A new one would reveal the change by itself,
    // and the test would say nothing about the change time.
    ASSERT_EQ(st.st_ino, old_state.inode);

    auto check = text::check_disk_change(file(), old_state);
    ASSERT_TRUE(std::holds_alternative<DiskChanged>(check));
    EXPECT_EQ(std::get<DiskChanged>(check).bytes, "TEXT\n");
    EXPECT_TRUE(std::get<DiskChanged>(check).state.ctime_ns == change_time());
}

TEST_F(DiskStateTest, StateWithoutModificationTimeAlwaysComparesContents) {
    write_file(file(), "text\n");
    DiskState current = text::disk_state_of(file(), "text\n");
    // Same size, inode and device, but no time: the bytes decide.
    DiskState blind = current;
    blind.mtime_ns.reset();

    auto same = text::check_disk_change(file(), blind);
    ASSERT_TRUE(std::holds_alternative<DiskUnchanged>(same));
    EXPECT_EQ(std::get<DiskUnchanged>(same).state, current);

    // With the hash off by one bit the same file counts as changed, which shows that its bytes
    // were read although size, inode and device agree.
    blind.hash ^= 1;
    auto differ = text::check_disk_change(file(), blind);
    ASSERT_TRUE(std::holds_alternative<DiskChanged>(differ));
    EXPECT_EQ(std::get<DiskChanged>(differ).bytes, "text\n");
    EXPECT_EQ(std::get<DiskChanged>(differ).state, current);
}

}  // namespace
