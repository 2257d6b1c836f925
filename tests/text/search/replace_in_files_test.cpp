// Replace in Files on disk: the changed lines, the rewrite that keeps a
// file's encoding, byte-order mark and line ending, and every reason a file
// is left alone.

#include "text/search/replace_in_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/child.h"
#include "support/home.h"
#include "text/codec.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Patterns passed here must be valid. EXPECT_TRUE records a failure but does not stop the
// function, and the next line dereferences the result regardless.
text::Regex compile(const char* pattern) {
    auto regex = text::Regex::compile(pattern);
    EXPECT_TRUE(regex) << pattern;
    return std::move(*regex);
}

using test::read_file;
using test::write_file;

class ReplaceInFiles : public test::HomeTest {
protected:
    // Compiles the pattern anew for each call and runs one file through replace_in_file. The
    // optional callback is handed on as `meanwhile`, which lets a test alter the file while the
    // replacement is under way. With regex_mode left false the replacement is written literally.
    text::ReplaceOutcome replace(const fs::path& path, const char* pattern, const char* replacement,
                                 bool regex_mode = false, const std::function<void()>& meanwhile = {}) {
        text::Regex regex = compile(pattern);
        return text::replace_in_file(path, regex, replacement, regex_mode, meanwhile);
    }
    fs::path file(const char* name) const { return home_.work() / name; }
};

// The result holds either a text, the reason a file was left alone, or a count. Any count gives
// "(replaced)", even zero, so a test that cares about the number has to use replaced() instead.
std::string reason(const text::ReplaceOutcome& outcome) {
    const auto* text = std::get_if<std::string>(&outcome.result);
    return text ? *text : "(replaced)";
}

// A reason becomes size_t(-1), which keeps a file left alone distinct from one that was handled
// and had 0 matches.
size_t replaced(const text::ReplaceOutcome& outcome) {
    const auto* count = std::get_if<size_t>(&outcome.result);
    return count ? *count : size_t(-1);
}

}  // namespace

TEST(CollectMatches, ChangesEachMatchingLineAloneAndRebuildsTheText) {
    text::Regex regex = compile("(\\w+)_old");
    const std::string text = "count_old = a_old\nkeep\n\nlast_old";
    const auto lines = text::collect_matches(text, regex, "${1}_new", true);
    // Each entry holds the new line, its line index, its number of matches, and the offset and
    // length of the old line. The first line is 17 bytes long with two matches. The last starts at
    // 24: 17 bytes and an LF, "keep" and an LF, then the LF of the empty line. Lines without a
    // match get no entry.
    EXPECT_EQ(lines, (std::vector<text::LineReplacement>{{"count_new = a_new", 0, 2, 0, 17},
                                                         {"last_new", 3, 1, 24, 8}}));
    EXPECT_EQ(text::apply_line_replacements(text, lines), "count_new = a_new\nkeep\n\nlast_new");
    const auto at_once = text::replace_lines(text, regex, "${1}_new", true);
    EXPECT_EQ(at_once.text, "count_new = a_new\nkeep\n\nlast_new");
    // The count is of matches, not lines: two in the first line and one in the last.
    EXPECT_EQ(at_once.count, 3u);
    // Without "Regular expression" the replacement is written as typed.
    EXPECT_EQ(text::collect_matches("x_old", regex, "$1", false),
              (std::vector<text::LineReplacement>{{"$1", 0, 1, 0, 5}}));
    // Anchors apply per line, and the rest after a final LF is no line.
    text::Regex start = compile("^");
    // The text ends in LF, so an empty rest follows it where "^" could match as well. Counting
    // that as a line would leave a stray "> " at the end.
    EXPECT_EQ(text::apply_line_replacements("a\nb\n", text::collect_matches("a\nb\n", start, "> ", false)),
              "> a\n> b\n");
}

TEST_F(ReplaceInFiles, AFileKeepsItsEncodingByteOrderMarkAndLineEnding) {
    // The UTF-16 strings are built with a length of 10, two bytes of mark and four characters of
    // two bytes, because a plain literal would end at its first NUL. In latin.txt the byte E9
    // before a space is not valid UTF-8, so the file must be read in another encoding and the byte
    // written back as it was.
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"crlf.txt", "old one\r\nkeep\r\nold two\r\n", "new one\r\nkeep\r\nnew two\r\n"},
        {"bom.txt", "\xEF\xBB\xBFold\n", "\xEF\xBB\xBFnew\n"},
        {"utf16.txt", std::string("\xFF\xFEo\0l\0d\0\n\0", 10), std::string("\xFF\xFEn\0e\0w\0\n\0", 10)},
        {"latin.txt", "caf\xE9 old\n", "caf\xE9 new\n"},
    };
    for (const Case& c : cases) {
        write_file(file(c.name), c.before);
        const auto outcome = replace(file(c.name), "old", "new");
        EXPECT_EQ(reason(outcome), "(replaced)") << c.name;
        EXPECT_EQ(read_file(file(c.name)), c.after) << c.name;
    }
    // "^" matches alike after a byte-order mark.
    write_file(file("bom2.txt"), "\xEF\xBB\xBFhead\n");
    // The mark is not part of the text that is searched, or "^head" would find it standing before
    // the "h" and count 0.
    EXPECT_EQ(replaced(replace(file("bom2.txt"), "^head", "top")), 1u);
    EXPECT_EQ(read_file(file("bom2.txt")), "\xEF\xBB\xBFtop\n");
}

TEST_F(ReplaceInFiles, AFileIsLeftAloneWithItsReason) {
    // One line ends in CRLF and the other in LF. Writing the file back with a single line ending
    // would alter a line ending that no match touched.
    write_file(file("mixed.txt"), "old\r\nold\n");
    // The length of 4 keeps the NUL in the file; without it the string would be just "old", an
    // ordinary text file.
    write_file(file("binary.bin"), std::string("old\0", 4));
    write_file(file("latin.txt"),
               "\x93"
               "Caf\xE9\x94 co\xFB"
               "te 3 \x80, d\xE9j\xE0 pay\xE9.\nold\n");
    write_file(file("gone-matches.txt"), "nothing here\n");
    struct Case {
        const char* name;
        const char* replacement;
        std::string reason;
    } cases[] = {
        {"mixed.txt", "new",
         "saving it would change more than the matches (it mixes line endings, or has bytes that are not "
         "valid in "
         "its encoding)"},
        {"binary.bin", "new", text::binary_file_error()},
        {"latin.txt", "\xE2\x86\x92",
         "The character \xE2\x80\x9C\xE2\x86\x92\xE2\x80\x9D (line 2, column 1) cannot be written in "
         "Windows-1252. "
         "Choose an encoding that includes it, such as Unicode (UTF-8), from Document \xE2\x96\xB8 "
         "Encoding."},
        {"missing.txt", "new", "No such file or directory"},
    };
    for (const Case& c : cases) {
        // missing.txt has no earlier content to compare, so it gets an empty string here and the
        // comparison below is skipped for it.
        const std::string before = fs::exists(file(c.name)) ? read_file(file(c.name)) : "";
        EXPECT_EQ(reason(replace(file(c.name), "old", c.replacement)), c.reason) << c.name;
        if (fs::exists(file(c.name))) {
            EXPECT_EQ(read_file(file(c.name)), before) << c.name;
        }
    }
    // Matches edited away since the search: neither changed nor left alone.
    EXPECT_EQ(replaced(replace(file("gone-matches.txt"), "old", "new")), 0u);
}

TEST_F(ReplaceInFiles, AFileChangedOrSwappedForALinkMeanwhileIsLeftAlone) {
    const std::string changed_reason(text::CHANGED_MEANWHILE);
    write_file(file("a.txt"), "old\n");
    // The callback's edit still contains "old", so a match alone is no proof that the file is the
    // one that was read. The edit has to survive whole, with the replacement given up.
    auto outcome =
        replace(file("a.txt"), "old", "new", false, [&] { write_file(file("a.txt"), "old, edited\n"); });
    EXPECT_EQ(reason(outcome), changed_reason);
    EXPECT_EQ(read_file(file("a.txt")), "old, edited\n");

    write_file(file("b.txt"), "old\n");
    write_file(file("elsewhere.txt"), "theirs\n");
    // The path has to be removed first, since create_symlink fails where something already exists.
    // Afterwards the same name leads to another file, and a write through it would land in
    // elsewhere.txt.
    outcome = replace(file("b.txt"), "old", "new", false, [&] {
        fs::remove(file("b.txt"));
        fs::create_symlink(file("elsewhere.txt"), file("b.txt"));
    });
    EXPECT_EQ(reason(outcome), changed_reason);
    EXPECT_EQ(read_file(file("elsewhere.txt")), "theirs\n");

    // A link from the start is not followed either.
    EXPECT_NE(reason(replace(file("b.txt"), "theirs", "mine")), "(replaced)");
    // b.txt is still the link made above and its target does contain "theirs", so following the
    // link would have changed this file to "mine".
    EXPECT_EQ(read_file(file("elsewhere.txt")), "theirs\n");
}

TEST_F(ReplaceInFiles, TheWorkerGoesOnAfterAFileLeftAlone) {
    write_file(file("1.txt"), "old\n");
    write_file(file("3.txt"), "old old\n");
    text::Regex regex = compile("old");
    // 2.txt is not created, which puts the failure between two files that can be changed. The
    // outcomes are expected in the order of the paths, one for each, including the one that
    // failed.
    const auto outcomes =
        text::replace_in_files_worker({file("1.txt"), file("2.txt"), file("3.txt")}, regex, "new", false);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(replaced(outcomes[0]), 1u);
    EXPECT_EQ(reason(outcomes[1]), "No such file or directory");
    // Both matches stand on one line, and each is counted.
    EXPECT_EQ(replaced(outcomes[2]), 2u);
    EXPECT_EQ(outcomes[2].path, file("3.txt"));
}

TEST_F(ReplaceInFiles, AFileTooLargeIsLeftAloneUnread) {
    // Sparse: its size says enough, nothing of it is read.
    write_file(file("huge.log"), "old\n");
    // Growing the file by resize_file sets its length without writing data. One byte above the
    // limit is the smallest size that must be refused.
    fs::resize_file(file("huge.log"), text::MAX_REPLACE_FILE_BYTES + 1);
    EXPECT_EQ(reason(replace(file("huge.log"), "old", "new")), text::TOO_LARGE_TO_REPLACE);
    EXPECT_EQ(fs::file_size(file("huge.log")), text::MAX_REPLACE_FILE_BYTES + 1);
}

TEST_F(ReplaceInFiles, RunningOutOfMemoryLeavesTheFileAloneAndTheWorkerGoesOn) {
    if (!test::ALLOCATION_FAILURE_THROWS)
        GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
    // 48 MiB of matching lines, under the size limit, in a process whose
    // address space has room for little more than one copy of it.
    {
        // The inner scope closes the stream, so the whole file is on disk before the worker opens
        // it.
        std::ofstream out(file("big.txt"), std::ios::binary);
        // Every byte of a block matches the pattern "o", so each line of 1 MiB has 1,048,576
        // matches to replace.
        const std::string block = std::string(1 << 20, 'o');
        for (int i = 0; i < 48; ++i) out << block << "\n";
    }
    write_file(file("small.txt"), "o\n");
    text::Regex regex = compile("o");
    // The checks run in a child process, where a failed EXPECT would not reach this process's
    // results. The callback therefore returns what went wrong as text, and an empty string means
    // that all went well.
    EXPECT_EQ(test::run_with_memory_headroom(
                  80,
                  [&]() -> std::string {
                      // The large file comes first, so the small one can only succeed if the
                      // worker recovers from running out of memory.
                      const auto outcomes = text::replace_in_files_worker(
                          {file("big.txt"), file("small.txt")}, regex, "0", false);
                      const bool big_left =
                          std::get_if<std::string>(&outcomes[0].result) &&
                          std::get<std::string>(outcomes[0].result) == text::OUT_OF_MEMORY_TO_REPLACE;
                      const bool small_done = std::get_if<size_t>(&outcomes[1].result) &&
                                              std::get<size_t>(outcomes[1].result) == 1;
                      if (!big_left) return "the large file was not left alone";
                      if (!small_done) return "the worker did not go on";
                      // The files are the child's own: it checks them.
                      if (fs::file_size(file("big.txt")) != size_t(48) * ((1 << 20) + 1))
                          return "the large file changed";
                      if (read_file(file("small.txt")) != "0\n") return "the small file was not written";
                      return "";
                  }),
              "");
}
