// The Find in Files worker: walk order, pruning, the batch rule, the cap,
// cancelling, and entries that are not plain text files.

#include "config/folder_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/home.h"

using namespace tessarin;
using config::FolderSearchBatch;
using config::FolderSearchDone;
using config::FolderSearchMessage;
using config::FolderSearchOutcome;
namespace fs = std::filesystem;

namespace {

// Runs the folder search worker on trees built on disk and checks the messages it sends. search()
// compiles the pattern, runs the worker to its end on the calling thread, and only then drains the
// channel into a SearchRun. The channel therefore has to hold a whole run's messages without
// blocking the sender. Tests compare rows() where order and text matter, and messages() where
// batch limits and counts must agree too.
void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct SearchRun {
    std::vector<FolderSearchBatch> batches;
    std::optional<FolderSearchDone> done;
    // The closing message has to be the last one. Whatever arrives after it is counted here, a
    // second closing message included.
    size_t messages_after_done = 0;

    // Everything the window is told, batch by batch.
    std::vector<std::string> messages() const {
        // Plain strings let two runs be compared with == and print readably when they differ. Each
        // batch adds a line of its own, so the same rows split into other batches do not compare
        // equal.
        std::vector<std::string> out;
        for (const auto& batch : batches) {
            out.push_back("batch " + std::to_string(batch.files_searched) + " " +
                          std::to_string(batch.costly_lines));
            for (const auto& m : batch.matches)
                out.push_back(m.path.string() + "|" + m.label + ":" + std::to_string(m.line) + ":" + m.text);
        }
        if (done)
            out.push_back("done " + std::to_string(int(done->outcome)) + " " +
                          std::to_string(done->files_searched) + " " + std::to_string(done->costly_lines) +
                          " " + std::to_string(done->not_text) + " " + std::to_string(done->unreached) + " " +
                          std::to_string(done->out_of_memory));
        return out;
    }

    // Leaves out batch limits and full paths, so a test can state its expected rows without
    // knowing how they were grouped.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& batch : batches)
            for (const auto& m : batch.matches)
                out.push_back(m.label + ":" + std::to_string(m.line) + ":" + m.text);
        return out;
    }
};

// The defaults describe an ordinary search, and each test changes just what it is about. searchers
// stays 0 where a test does not fix the number.
struct Options {
    std::string file_patterns;
    std::shared_ptr<config::LeaveOutRegistry> leave_out;
    bool cancelled = false;
    bool receiver_dropped = false;
    size_t searchers = 0;
};

Options with_rules(std::shared_ptr<config::LeaveOutRegistry> registry) {
    Options options;
    options.leave_out = std::move(registry);
    return options;
}
Options with_files(std::string patterns) {
    Options options;
    options.file_patterns = std::move(patterns);
    return options;
}
Options cancelled_at_start() {
    Options options;
    options.cancelled = true;
    return options;
}
Options unheard() {
    Options options;
    options.receiver_dropped = true;
    return options;
}

SearchRun search(const fs::path& folder, std::string_view typed, text::SearchChoices choices = {},
                 const Options& options = {}) {
    auto [sender, receiver] = base::make_channel<FolderSearchMessage>();
    auto pattern = text::SearchPattern::compile(typed, choices);
    EXPECT_TRUE(pattern);
    base::Cancellable cancel;
    // Set before the worker starts, so the outcome does not depend on timing.
    if (options.cancelled) cancel.cancel();
    // The optional allows the receiver to be destroyed early: reset() drops it before the worker
    // runs, so the worker's sends have nobody to reach.
    std::optional<base::Receiver<FolderSearchMessage>> kept(std::move(receiver));
    if (options.receiver_dropped) kept.reset();
    // The sender is moved into the job and no copy stays here. Once the job is gone the channel
    // has no sender left, which the closed() check below relies on.
    config::folder_search_worker(config::FolderSearchJob{std::move(sender), folder, options.file_patterns,
                                                         std::move(*pattern), cancel, options.leave_out,
                                                         options.searchers});
    SearchRun run;
    if (!kept) return run;
    // The worker has already returned, so an empty channel means that nothing more will come and
    // there is no need to wait.
    while (auto message = kept->try_receive()) {
        if (run.done) ++run.messages_after_done;
        if (auto* batch = std::get_if<FolderSearchBatch>(&*message)) run.batches.push_back(std::move(*batch));
        if (auto* done = std::get_if<FolderSearchDone>(&*message)) run.done = *done;
    }
    EXPECT_TRUE(kept->closed());
    return run;
}

// Pads to three digits so that order by name equals order by number: 7 gives "007.txt", which
// sorts before "010.txt". i has to stay within 0 to 999, because a fourth digit makes 3 -
// name.size() wrap round to a huge count.
std::string fmt_name(int i) {
    std::string name = std::to_string(i);
    return std::string(3 - name.size(), '0') + name + ".txt";
}

class FolderSearch : public test::HomeTest {
protected:
    // The root's own name starts with a dot and contains a space. Dot entries are pruned below the
    // root, but the folder that was asked for must still be searched.
    fs::path root() const { return home_.work() / ".dotted root"; }
};

}  // namespace

TEST_F(FolderSearch, RowsComeInWalkOrderWithDotAndLeftOutEntriesPruned) {
    write(root() / "b.c", "hit b\n");
    write(root() / "a" / "z.c", "one\nhit z\r\n");
    write(root() / "a" / "y.c", "hit y\n");
    write(root() / ".git" / "config", "hit git\n");
    write(root() / "a" / ".hidden.c", "hit hidden\n");
    write(root() / "build" / "out.c", "hit build\n");
    write(root() / "a" / "gen" / "g.c", "hit gen\n");
    // A lone 0xE9 byte is "é" in Latin-1 but not valid UTF-8, so the file is passed over despite
    // its "hit".
    write(root() / "latin1.c", "hit \xE9\n");
    write(root() / "nul.c", std::string("hit\0", 4));
    // If links were followed, b.c would appear a second time as link.c.
    fs::create_symlink(root() / "b.c", root() / "link.c");
    // Opening a pipe for reading waits for a writer, and none exists here. A worker that opened it
    // in the ordinary way would hang.
    ASSERT_EQ(mkfifo((root() / "pipe.c").c_str(), 0600), 0);
    auto registry = std::make_shared<config::LeaveOutRegistry>();
    // Left-out entries are given relative to the root, so "a/gen" names that one folder inside
    // "a".
    registry->register_leave_out(root(), {"build", "a/gen"});

    const SearchRun run = search(root(), "HIT", {}, with_rules(registry));
    // Folder "a" comes before b.c, and y.c before z.c although it was written later. "HIT" finds
    // "hit" because the default choices ignore case, and the row for z.c has lost its carriage
    // return.
    EXPECT_EQ(run.rows(), (std::vector<std::string>{"a/y.c:1:hit y", "a/z.c:2:hit z", "b.c:1:hit b"}));
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.done->outcome, FolderSearchOutcome::Finished);
    EXPECT_EQ(run.done->files_searched, 3u);  // neither Latin-1 nor NUL counts
    EXPECT_EQ(run.done->not_text, 2u);        // but both are told
    EXPECT_EQ(run.done->unreached, 0u);
    EXPECT_EQ(run.messages_after_done, 0u);
    // One batch per file with matches, each with the count of that moment.
    ASSERT_EQ(run.batches.size(), 3u);
    EXPECT_EQ(run.batches[1].files_searched, 2u);
    EXPECT_EQ(run.batches[0].matches[0].path, root() / "a" / "y.c");
}

TEST_F(FolderSearch, TheFilePatternNarrowsByNameAndAFailingPieceIsLeftOut) {
    write(root() / "x.rs", "hit\n");
    write(root() / "x.py", "hit\n");
    write(root() / "x.RS", "hit\n");
    // The pattern respects case, so x.RS is not matched by *.rs.
    EXPECT_EQ(search(root(), "hit", {}, with_files("*.rs")).rows(), (std::vector<std::string>{"x.rs:1:hit"}));
    // Pieces that are blank or empty are dropped. When none remains the pattern narrows nothing,
    // and all three files are searched.
    EXPECT_EQ(search(root(), "hit", {}, with_files(" , ,")).rows().size(), 3u);
    EXPECT_EQ(search(root(), "hit", {}, with_files("*.py,")).rows(),
              (std::vector<std::string>{"x.py:1:hit"}));
    // More refused names than a turn of the walk looks at: a turn that
    // hands over no file is not the walk's end.
    for (int i = 0; i < 1'100; ++i) write(root() / "many" / ("a" + std::to_string(i) + ".py"), "hit\n");
    write(root() / "many" / "z.rs", "hit\n");
    EXPECT_EQ(search(root() / "many", "hit", {}, with_files("*.rs")).rows(),
              (std::vector<std::string>{"z.rs:1:hit"}));
}

TEST_F(FolderSearch, CountsAreSentEveryHundredFilesWithoutMatches) {
    for (int i = 0; i < 250; ++i) write(root() / fmt_name(i), "nothing here\n");
    const SearchRun run = search(root(), "hit");
    // Batches go out at 100 and 200 files. The last 50 do not fill another hundred, so their count
    // arrives with the closing message.
    ASSERT_EQ(run.batches.size(), 2u);
    EXPECT_EQ(run.batches[0].files_searched, 100u);
    EXPECT_EQ(run.batches[1].files_searched, 200u);
    EXPECT_TRUE(run.batches[0].matches.empty());
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.done->files_searched, 250u);
}

TEST_F(FolderSearch, TheTenThousandthRowEndsTheSearch) {
    std::string lines;
    for (int i = 0; i < 4'000; ++i) lines += "hit\n";
    for (const char* name : {"a", "b", "c", "d"}) write(root() / name, lines);
    const SearchRun run = search(root(), "hit");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.done->outcome, FolderSearchOutcome::Capped);
    const auto rows = run.rows();
    ASSERT_EQ(rows.size(), config::MAX_FOLDER_MATCHES);
    // Files a and b give 4,000 rows each, so c needs 2,000 more to reach 10,000. The cut file
    // counts as searched and d does not, which makes three.
    EXPECT_EQ(rows.back(), "c:2000:hit");
    EXPECT_EQ(run.done->files_searched, 3u);
}

TEST_F(FolderSearch, ACancelledOrUnheardSearchStops) {
    write(root() / "a", "hit\n");
    const SearchRun cancelled = search(root(), "hit", {}, cancelled_at_start());
    EXPECT_TRUE(cancelled.rows().empty());
    // Even a search cancelled before its start sends a closing message, so the receiver learns
    // that it is over.
    ASSERT_TRUE(cancelled.done);
    EXPECT_EQ(cancelled.done->outcome, FolderSearchOutcome::Stopped);
    // Nobody listens: the worker ends at its first failed send (and the
    // test ends, which is the point).
    search(root(), "hit", {}, unheard());
}

TEST_F(FolderSearch, RunningOutOfMemoryOnOneFileSkipsItAndTheSearchGoesOn) {
    if (!test::ALLOCATION_FAILURE_THROWS)
        GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
    // One 60 MiB line: reading it doubles the buffer to 64 MiB, more than
    // the address space below leaves room for beside the 32 MiB one.
    fs::create_directories(root());
    {
        // The inner block closes the stream, so the whole file has been written out before the
        // search opens it.
        std::ofstream out(root() / "a-long-line.txt", std::ios::binary);
        out << "hit";
        const std::string block(1 << 20, 'o');
        for (int i = 0; i < 60; ++i) out << block;
    }
    write(root() / "b.txt", "hit\n");
    // One searcher: helpers' stacks would take a varying share of the room.
    Options alone;
    alone.searchers = 1;
    // The body reports through its returned string, and an empty one means success. With 80 MiB to
    // spare, growing from 16 to 32 MiB needs 48 at once and fits, while growing from 32 to 64
    // needs 96 and fails.
    EXPECT_EQ(test::run_with_memory_headroom(
                  80,
                  [&]() -> std::string {
                      const SearchRun run = search(root(), "hit", {}, alone);
                      // The skipped file shows up in out_of_memory and not in files_searched, so
                      // b.txt alone makes that count 1.
                      const bool counted = run.done && run.done->outcome == FolderSearchOutcome::Finished &&
                                           run.done->out_of_memory == 1 && run.done->files_searched == 1;
                      if (!counted) return "the long file was not skipped and counted";
                      if (run.rows() != std::vector<std::string>{"b.txt:1:hit"})
                          return "the search did not go on";
                      return "";
                  }),
              "");

    // With memory to spare the same file is searched.
    const SearchRun run = search(root(), "hit");
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.done->out_of_memory, 0u);
    // The long line starts with "hit", so it gives a row of its own once it can be read. That
    // shows memory was the reason it was skipped above.
    EXPECT_EQ(run.rows().size(), 2u);
}

TEST_F(FolderSearch, FilesInManyFoldersAreAllSearchedAndNoDescriptorIsLeftOpen) {
    // One file in each of more folders than the search keeps open at once:
    // the later ones are opened by path, and the rows stay in walk order.
    constexpr int FOLDERS = 150;
    std::vector<std::string> expected;
    for (int i = 0; i < FOLDERS; ++i) {
        // fmt_name also adds ".txt", so the folders are called "d000.txt" and so on. The padding
        // keeps the order of creation equal to the walk order, and expected can be filled in the
        // same loop.
        const std::string name = "d" + fmt_name(i);
        write(root() / name / "f.c", "one\nhit " + std::to_string(i) + "\n");
        expected.push_back(name + "/f.c:2:hit " + std::to_string(i));
    }
    // Reading /proc/self/fd opens a descriptor itself. It is part of both counts, so it cancels
    // out in the comparison.
    const auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_descriptors();
    for (size_t searchers : {1, 3}) {
        SCOPED_TRACE(searchers);
        Options options;
        options.searchers = searchers;
        const SearchRun run = search(root(), "hit", {}, options);
        ASSERT_TRUE(run.done);
        EXPECT_EQ(run.rows(), expected);
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST_F(FolderSearch, SeveralSearchersSendWhatOneSends) {
    // A random tree of text, binary and Latin-1 files, some large enough to
    // span reads; with many matches per file the cap falls inside a file.
    struct Case {
        const char* name;
        int hits_per_file;
    };
    // Over 400 files, 3 hits per file come to about 1,200 rows, far below the cap of 10,000. With
    // 60 the rows pass the cap, so the search ends early.
    for (const Case& c : {Case{"few rows", 3}, Case{"capped", 60}}) {
        SCOPED_TRACE(c.name);
        const fs::path tree = root() / c.name;
        // The fixed seed gives the same tree on each run, so a failure can be repeated.
        std::mt19937 random(42);
        // Gives 0 to n - 1. n must not be 0, since that would be a division by zero.
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        for (int i = 0; i < 400; ++i) {
            fs::path path = tree;
            for (int depth = pick(4); depth > 0; --depth) path /= "d" + std::to_string(pick(5));
            // The running number keeps file names unique, so no file overwrites another in the
            // same folder.
            path /= "f" + std::to_string(i) + (pick(2) ? ".c" : ".h");
            std::string body;
            // About one file in twenty gets 40,000 lines, roughly 280 KB of filler, and the others
            // have fewer than 80.
            const int lines = pick(20) == 0 ? 40'000 : pick(80);
            // The chance of a hit is hits_per_file in lines, which keeps the expected number alike
            // for short and long files. A file with no more lines than hits_per_file has a hit on
            // each line. With 0 lines the loop does not run, so pick(0) is not reached.
            for (int line = 0; line < lines; ++line)
                body += pick(lines) < c.hits_per_file ? "a hit " + std::to_string(line) + "\n" : "filler\n";
            // About one file in five ends in a NUL or a lone Latin-1 byte. The bad byte comes
            // last, so such a file can show hits before it turns out not to be text.
            switch (pick(10)) {
                case 0: body += std::string("\0", 1); break;
                case 1: body += "\xE9\n"; break;
                default: break;
            }
            write(path, body);
        }
        Options one;
        one.searchers = 1;
        const SearchRun alone = search(tree, "hit", {}, one);
        ASSERT_TRUE(alone.done);
        EXPECT_GT(alone.done->not_text, 0u);
        EXPECT_EQ(alone.done->outcome,
                  c.hits_per_file > 10 ? FolderSearchOutcome::Capped : FolderSearchOutcome::Finished);
        // Two searchers hold fewer files at once than the tree has.
        for (size_t searchers : {2, 4}) {
            SCOPED_TRACE(searchers);
            Options several;
            several.searchers = searchers;
            // Threads finish in a different order from run to run, so each number of searchers is
            // tried three times. Batches, rows and counts must equal those of the single searcher,
            // whichever file was done first.
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(search(tree, "hit", {}, several).messages(), alone.messages());
        }
    }
}
