/*
 * Checks how git blame is run and how its answer is read: porcelain output becomes one commit
 * record per file line, editor text is turned back into the bytes its file would hold, and a
 * single commit can be shown in full. The parser tests work on plain strings and start no git. The
 * BlameRun tests use a real repository in the test's work folder, or put a script in git's place
 * to act out hangs and early exits. A run that fails or does not apply gives nullopt, which is
 * distinct from the empty vector of a run that succeeded and printed nothing.
 */
#include "git/blame.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cancellable.h"
#include "base/main_loop.h"
#include "git/committed_text.h"
#include "support/git_repo.h"
#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;
using git::BlameCommit;

namespace {

// Three ids of 40 hex digits, the length the parser demands of a header line. The all-zero one is
// how git marks a line that is not committed.
const std::string A(40, 'a');
const std::string UPPER = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string ZERO(40, '0');

// What git prints for the first line of a commit's first group.
std::string header(const std::string& id, const std::string& author, const std::string& time,
                   const std::string& summary) {
    // The numbers after the id are the line in the commit, the line in the blamed file and the
    // size of the group. No tab line is included: each case adds its own, since the tab line is
    // what yields a record.
    return id + " 1 1 1\nauthor " + author + "\nauthor-mail <a@example.org>\nauthor-time " + time +
           "\nauthor-tz +0100\ncommitter C\nsummary " + summary + "\nfilename f.txt\n";
}

}  // namespace

// Records follow the tab lines, so a commit's details have to be remembered: in the first case the
// second header, "2 2", brings no author or summary, yet its record equals the first. A time that
// cannot be read becomes 0 and the record is kept. So +5 gives 5, +-5 gives 0, and
// 99999999999999999999, beyond the signed 64-bit limit of about 9.2e18, gives 0 too.
TEST(BlamePorcelain, ReadsOneRecordPerFileLine) {
    const BlameCommit a{A, "Ann", "First", 5};
    const struct {
        const char* name;
        std::string output;
        // Fields in order: id, author, summary, author time. Key lines before the first header
        // belong to no commit, hence the empty texts and 0 in that case. A line with 39, 41 or
        // non-hex digits must not open a commit, or the tab line after it would be credited to the
        // wrong id.
        std::vector<BlameCommit> expected;
    } cases[] = {
        {"a group and a later line of the same commit",
         header(A, "Ann", "5", "First") + "\tone\n" + A + " 2 2\n\ttwo\n",
         {a, a}},
        {"an upper-case id", header(UPPER, "Bo", "7", "S") + "\tx\n", {{UPPER, "Bo", "S", 7}}},
        {"a plus sign", header(A, "Ann", "+5", "First") + "\tx\n", {a}},
        {"a minus sign", header(A, "Ann", "-5", "First") + "\tx\n", {{A, "Ann", "First", -5}}},
        {"a time that is not a number", header(A, "Ann", "x", "First") + "\tx\n", {{A, "Ann", "First", 0}}},
        {"an empty time", header(A, "Ann", "", "First") + "\tx\n", {{A, "Ann", "First", 0}}},
        {"two signs", header(A, "Ann", "+-5", "First") + "\tx\n", {{A, "Ann", "First", 0}}},
        {"a time past 64 bits",
         header(A, "Ann", "99999999999999999999", "First") + "\tx\n",
         {{A, "Ann", "First", 0}}},
        {"a long author is kept whole",
         header(A, "Twenty Characters!!", "5", "First") + "\tx\n",
         {{A, "Twenty Characters!!", "First", 5}}},
        {"key lines and a tab line before the first header",
         "author Mallory\nsummary Not this\n\torphan\n" + A + " 1 1 1\n\tx\n",
         {{A, "", "", 0}}},
        {"boundary and previous lines are ignored",
         header(A, "Ann", "5", "First") + "boundary\nprevious " + UPPER + " f.txt\n\tx\n",
         {a}},
        {"CRLF output", "" + A + " 1 1 1\r\nauthor Ann\r\nauthor-time 5\r\nsummary First\r\n\tx\r\n", {a}},
        {"no line feed at the end", header(A, "Ann", "5", "First") + "\tx", {a}},
        {"39 or 41 digits and non-digits are no header",
         header(A, "Ann", "5", "First") + std::string(39, 'b') + " 1\n" + std::string(41, 'b') + " 1\n" +
             std::string(40, 'g') + " 1\n\tx\n",
         {a}},
        {"a commit named again keeps what it was told",
         header(A, "Ann", "5", "First") + "\tx\n" + header(UPPER, "Bo", "7", "S") + "\ty\n" + A +
             " 3 3\n\tz\n",
         {a, {UPPER, "Bo", "S", 7}, a}},
        {"lines not yet committed",
         header(ZERO, "Not Committed Yet", "9", "Version of f.txt") + "\tx\n",
         {{ZERO, "Not Committed Yet", "Version of f.txt", 9}}},
        {"bytes that are not UTF-8", header(A, "An\xffn", "5", "F") + "\tx\n", {{A, "An\uFFFDn", "F", 5}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(git::parse_blame_porcelain(c.output), c.expected);
    }
}

// An empty id counts as uncommitted, just like the zeros. A dash with 39 letters is 40 characters
// long, so the id check must look at the characters as well as the length; 41 valid digits fail on
// length alone.
TEST(BlamePorcelain, UncommittedAndCommitIds) {
    EXPECT_TRUE(git::is_uncommitted(ZERO));
    EXPECT_TRUE(git::is_uncommitted(""));
    EXPECT_FALSE(git::is_uncommitted(A));
    EXPECT_TRUE(git::is_commit_id(UPPER));
    EXPECT_FALSE(git::is_commit_id("-" + std::string(39, 'a')));
    EXPECT_FALSE(git::is_commit_id(A + "a"));
}

// Line ends and encoding are applied together. The arrow does not exist in windows-1252, so the
// whole text falls back to UTF-8 while its CRLF line ends are kept. In windows-1252 the e with an
// acute accent is the single byte E9.
TEST(BlameInput, IsTheTextAsItWouldBeSaved) {
    using text::Encoding;
    using text::LineEnding;
    const struct {
        const char* name;
        std::string text;
        text::TextFormat format;
        // The byte-order mark case splits its literal in two because the letter a is a hex digit
        // and would otherwise be read as part of the escape before it.
        std::string expected;
    } cases[] = {
        {"CRLF", "a\nb\n", {Encoding::Utf8, LineEnding::Crlf, false}, "a\r\nb\r\n"},
        {"windows-1252", "caf\u00e9\n", {Encoding::Windows1252, LineEnding::Lf, false}, "caf\xe9\n"},
        {"a byte-order mark",
         "a\n",
         {Encoding::Utf8, LineEnding::Lf, true},
         "\xef\xbb\xbf"
         "a\n"},
        {"a character the encoding lacks falls back to UTF-8",
         "\u2192\n",
         {Encoding::Windows1252, LineEnding::Crlf, false},
         "\u2192\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(git::blame_input(c.text, c.format), c.expected);
    }
}

namespace {

class BlameRun : public test::HomeTest {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test meets a null repo_.
        // The configuration is isolated before the repository is made, so that the first git
        // command already runs without the developer's settings.
        ASSERT_FALSE(test::real_git().empty()) << "git is not installed";
        test::isolate_git_configuration();
        repo_ = std::make_unique<test::GitRepo>(home_.work() / "repo");
    }

    // Stages everything in the work tree, deletions included, then commits. The date given is the
    // author's, which is the one a blame record carries; the committer's date is left to git.
    void commit_as(const std::string& author, const std::string& date, const std::string& message) {
        repo_->git({"add", "-A"});
        repo_->git(
            {"commit", "-q", "-m", message, "--author=" + author + " <x@example.org>", "--date=" + date});
    }

    // Cuts the output to the 40 digits, dropping the line feed git prints after them.
    std::string head() { return repo_->git({"rev-parse", "HEAD"}).substr(0, 40); }

    // A failed blame gives an empty list, so comparing it with expected ids fails the test instead
    // of reading an empty optional.
    static std::vector<std::string> ids(const std::optional<std::vector<BlameCommit>>& lines) {
        std::vector<std::string> out;
        if (lines)
            for (const auto& line : *lines) out.push_back(line.id);
        return out;
    }

    std::unique_ptr<test::GitRepo> repo_;
};

}  // namespace

TEST_F(BlameRun, BlamesTheGivenTextAgainstTheHistory) {
    repo_->write("f.txt", "one\ntwo\n");
    commit_as("Ann Author", "2020-01-02T10:00:00+0000", "Start");
    const std::string first = head();
    repo_->write("f.txt", "one\nTWO\nthree\n");
    commit_as("Bo", "2021-05-06T10:00:00+0000", "Second\n\nbody");
    const std::string second = head();

    // The given text differs from the file on disk by the line "edited". That line alone belongs
    // to no commit: "one" goes back to the first commit, "TWO" and "three" to the second.
    auto lines = git::run_git_blame(repo_->folder() / "f.txt", "one\nTWO\nedited\nthree\n");
    ASSERT_TRUE(lines);
    EXPECT_EQ(ids(lines), (std::vector<std::string>{first, second, ZERO, second}));
    EXPECT_EQ((*lines)[0].author, "Ann Author");
    EXPECT_EQ((*lines)[0].summary, "Start");
    // 2020-01-02T10:00:00 UTC in seconds since 1970: 1577923200 for midnight plus 36000 for ten
    // hours.
    EXPECT_EQ((*lines)[0].author_time, 1577959200);
    EXPECT_EQ((*lines)[1].summary, "Second");

    // Untracked, outside a checkout, a folder: none.
    repo_->write("new.txt", "x\n");
    test::write_file(home_.work() / "outside" / "o.txt", "x\n");
    EXPECT_EQ(git::run_git_blame(repo_->folder() / "new.txt", "x\n"), std::nullopt);
    EXPECT_EQ(git::run_git_blame(home_.work() / "outside" / "o.txt", "x\n"), std::nullopt);
    EXPECT_EQ(git::run_git_blame(repo_->folder(), "x\n"), std::nullopt);
}

// Each file is committed in its own form, then blamed with its middle line
// edited: the other lines keep their commit only when git gets the text as
// the file would be saved, and a link is blamed as the file it points at.
TEST_F(BlameRun, UnchangedLinesKeepTheirCommitInEveryFileForm) {
    repo_->write("crlf.txt", "a\r\nb\r\nc\r\n");
    repo_->write("latin.txt", "caf\xe9\nb\nc\n");
    repo_->write("docs/target.txt", "a\nb\nc\n");
    // The target is relative, so it is resolved from the folder that holds the link, here the
    // repository's top.
    fs::create_symlink("docs/target.txt", repo_->folder() / "link.txt");
    commit_as("Ann", "2020-01-02T10:00:00+0000", "Forms");
    const std::string id = head();

    using text::Encoding;
    using text::LineEnding;
    const struct {
        const char* file;
        std::string text;
        text::TextFormat format;
    } cases[] = {
        {"crlf.txt", "a\nB\nc\n", {Encoding::Utf8, LineEnding::Crlf, false}},
        {"latin.txt", "caf\u00e9\nB\nc\n", {Encoding::Windows1252, LineEnding::Lf, false}},
        {"link.txt", "a\nB\nc\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto lines = git::run_git_blame(repo_->folder() / c.file, git::blame_input(c.text, c.format));
        // Only the edited middle line may be uncommitted. If the bytes differed in line ends or
        // encoding, an untouched line would show zeros as well.
        EXPECT_EQ(ids(lines), (std::vector<std::string>{id, ZERO, id}));
    }
}

TEST_F(BlameRun, ACancelledBlameEndsItsGit) {
    // A git that never answers blame: it records its pid and waits.
    const fs::path pid_file = home_.work() / "blame.pid";
    // The exec keeps the shell's process id, so the recorded pid is that of the sleeping process
    // itself. Calls without "blame" in their arguments fail at once.
    test::install_fake_git(home_.work() / "bin", "#!/bin/sh\ncase \"$*\" in *blame*) echo $$ > '" +
                                                     pid_file.string() +
                                                     "'; exec sleep 600;; esac\nexit 1\n");
    repo_->write("f.txt", "a\n");
    base::Cancellable token;
    // Starts as an engaged, empty result, so the nullopt expected at the end can only have come
    // from the run.
    std::optional<std::vector<BlameCommit>> result{std::vector<BlameCommit>{}};
    std::thread worker([&] { result = git::run_git_blame(repo_->folder() / "f.txt", "a\n", token); });
    // The shell creates the file before echo fills it, so existence alone is not enough: the pid
    // could still be unwritten.
    ASSERT_TRUE(test::run_until([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    token.cancel();
    // The join comes before result is read, since the worker writes it by reference.
    worker.join();
    EXPECT_EQ(result, std::nullopt);
    // Signal 0 only asks whether the process exists. A zombie would still be found, so the run
    // must have reaped its git by the time it returned.
    EXPECT_NE(::kill(pid, 0), 0) << "the blame's git still runs";
}

TEST_F(BlameRun, AGitPastItsTimeLimitFails) {
    test::install_fake_git(home_.work() / "bin",
                           "#!/bin/sh\ncase \"$*\" in *blame*) exec sleep 600;; esac\nexit 1\n");
    repo_->write("f.txt", "a\n");
    EXPECT_EQ(git::run_git_blame(repo_->folder() / "f.txt", "a\n", {}, std::chrono::milliseconds(200)),
              std::nullopt);
}

TEST_F(BlameRun, AGitThatStopsReadingEndsTheRunNotTheProgram) {
    // Exits at once without reading a large input: the feeder gets EPIPE.
    test::install_fake_git(home_.work() / "bin",
                           "#!/bin/sh\ncase \"$*\" in *blame*) exit 0;; esac\nexit 1\n");
    repo_->write("f.txt", "a\n");
    // 8 MiB is far more than a pipe holds by default, so the write cannot finish unless someone
    // reads.
    const std::string large(8 << 20, 'x');
    auto lines = git::run_git_blame(repo_->folder() / "f.txt", large);
    // The script exits with 0, so the run counts as a success with no lines, even though the input
    // was never taken.
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->empty());
}

TEST_F(BlameRun, ReadCommitShowsTheWholeCommitOrNone) {
    repo_->write("f.txt", "one\n");
    commit_as("Ann", "2020-01-02T10:00:00+0000", "Start");
    repo_->write("f.txt", "one\ntwo\n");
    commit_as("Bo", "2021-01-02T10:00:00+0000", "Add two");
    const std::string id = head();

    auto shown = git::read_commit(repo_->folder(), id);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->starts_with("commit " + id)) << *shown;
    EXPECT_NE(shown->find("Add two"), std::string::npos);
    EXPECT_NE(shown->find(" f.txt | 1 +"), std::string::npos) << "no statistics";
    EXPECT_NE(shown->find("\n+two\n"), std::string::npos) << "no patch";

    // A well-formed id that names no object passes the id check and fails in git; the two calls
    // after it fail on their form.
    EXPECT_EQ(git::read_commit(repo_->folder(), std::string(40, 'e')), std::nullopt);
    // Only an id reaches git, never an option or a range.
    EXPECT_EQ(git::read_commit(repo_->folder(), "--output=" + (home_.work() / "o").string()), std::nullopt);
    EXPECT_EQ(git::read_commit(repo_->folder(), "HEAD"), std::nullopt);
    // Had the option reached git, its output would have been written to this file.
    EXPECT_FALSE(fs::exists(home_.work() / "o"));
}
