// The lines of a list of places: open documents' lines given, other files
// read once each, and files that must not be read whole or waited on.

#include "lsp/location_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// An empty range, as the start is what the expected references are built from.
lsp::LspLocation at(const fs::path& path, uint32_t line, uint32_t character) {
    return {path, {{line, character}, {line, character}}};
}

class LocationLines : public test::HomeTest {};

}  // namespace

TEST_F(LocationLines, ReadsEachFileOnceAndTakesOpenDocumentsLinesAsGiven) {
    const fs::path a = home_.work() / "a.c", b = home_.work() / "b.c";
    // Covers a CRLF ending, a character outside the basic plane and a byte that is invalid in
    // UTF-8.
    test::write_file(a, "zero\r\n\xF0\x9F\x98\x80one\nbad \xFF byte\n");
    test::write_file(b, "on disk\n");
    lsp::LocationLines lines;
    lines.encoding = lsp::PositionEncoding::Utf16;
    lines.locations = {at(a, 1, 3), at(a, 0, 2), at(b, 0, 1), at(a, 2, 0), at(a, 99, 4)};
    // Runs parallel to locations: entry 2 supplies the line for b, so the text on disk must not
    // show up.
    lines.open_lines = {std::nullopt, std::nullopt, std::string("in the buffer"), std::nullopt, std::nullopt};
    size_t reads = 0;
    const auto references = lsp::read_location_lines(lines, &reads);
    // Four places lie in a.c and cost one read; b.c costs none.
    EXPECT_EQ(reads, 1u);
    EXPECT_EQ(references, (std::vector<lsp::Reference>{
                              {a, "\xF0\x9F\x98\x80one", 1, 2},
                              {a, "zero", 0, 2},
                              {b, "in the buffer", 0, 1},
                              {a, "bad \xEF\xBF\xBD byte", 2, 0},
                              {a, "", 99, 0},
                          }));
}

TEST_F(LocationLines, FilesThatCannotOrMustNotBeReadCountAsEmpty) {
    const fs::path fifo = home_.work() / "fifo", big = home_.work() / "big.txt";
    fs::create_directories(home_.work());
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a plain open
    // would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One byte over the limit, the smallest size that has to be refused.
    test::write_file(big, std::string(size_t(lsp::LOCATION_FILE_LIMIT) + 1, 'x'));
    lsp::LocationLines lines;
    // /dev/zero has no end, one path is missing and the last is a folder; each still gets a
    // reference, with an empty text.
    lines.locations = {at(fifo, 0, 0), at("/dev/zero", 0, 0), at(big, 0, 0),
                       at(home_.work() / "missing", 0, 0), at(home_.work(), 0, 0)};
    for (const auto& reference : lsp::read_location_lines(lines))
        EXPECT_EQ(reference.text, "") << reference.path;
}
