/*
 * Pins down how JSON messages are framed with a Content-Length header and read back. Most tests
 * feed fixed bytes through an in-memory stream into a FrameReader and compare what comes out until
 * the first end or failure; others call the length and body parsers directly, and one sends frames
 * through a real pipe. The reader treats bad input in two ways: a header block without a usable
 * length is skipped and reading goes on, while a bad body, an excessive length or a header line
 * that is not UTF-8 fails the read.
 */
#include "base/framing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace tessarin;
using json = nlohmann::json;

namespace {

// A stream over fixed bytes that hands them out at most `piece` at a time,
// so that every boundary between reads gets crossed somewhere. It counts
// the bytes it has handed out.
struct Stream {
    std::string bytes;
    std::size_t piece = 8192;
    std::size_t at = 0;

    // The reader's callback captures `this`, so the Stream must stay where it is and outlive the
    // reader.
    base::FrameReader reader(std::size_t buffer_size = 8192) {
        return base::FrameReader(
            [this](char* out, std::size_t size) -> base::Result<std::size_t> {
                // Once all bytes are handed out this gives 0, which the reader takes as the end of
                // input. Ten bytes with a piece of 3 come out as 3, 3, 3, 1 and then 0.
                const std::size_t n = std::min({size, piece, bytes.size() - at});
                std::copy_n(bytes.data() + at, n, out);
                at += n;
                return n;
            },
            buffer_size);
    }
};

// What one read gave, in words, so that a table can say it.
std::string outcome(const base::Result<std::optional<json>>& got) {
    // The failure has to be ruled out first, since a failed result holds no optional to look into.
    // A body of JSON null would come out as "null", which stays distinct from "end".
    if (!got) return "failure";
    if (!*got) return "end";
    return (*got)->dump();
}

// Every read until the first end or failure, each in words.
std::vector<std::string> read_all(const std::string& bytes, std::size_t piece = 8192) {
    Stream stream{bytes, piece};
    auto reader = stream.reader();
    std::vector<std::string> out;
    while (true) {
        auto got = reader.read_message();
        out.push_back(outcome(got));
        // The last entry is therefore the one \"end\" or \"failure\", and whatever follows a
        // failure in the stream is not looked at.
        if (!got || !*got) return out;
    }
}

}  // namespace

TEST(Framing, FrameCountsBytesAndWritesCompactSortedJson) {
    const json message = {
        {"method", "x"}, {"jsonrpc", "2.0"}, {"id", 2}, {"params", {{"t", "é/\x7f\x01\t"}}}};
    // Keys come out sorted, whatever order they were given in. The slash and the byte 0x7f are
    // written as they are, while 0x01 and the tab are escaped. The 0x7f sits in an ordinary
    // literal because a raw one would not turn the escape into a byte.
    const std::string body = R"({"id":2,"jsonrpc":"2.0","method":"x","params":{"t":"é/)"
                             "\x7f"
                             R"(\u0001\t"}})";
    EXPECT_EQ(base::frame_message(message),
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    // "é" counts its two bytes.
    EXPECT_EQ(base::frame_message(json("\u00e9")), "Content-Length: 4\r\n\r\n\"\u00e9\"");
}

TEST(Framing, FrameReplacesInvalidUtf8InsteadOfFailing) {
    // The lone byte 0xff becomes U+FFFD, three bytes in UTF-8, so the length is 6: two quotes, the
    // "a" and those three. The length must be counted after the replacement, or the reader would
    // lose its place in the stream.
    const std::string frame = base::frame_message(json("a\xff"));
    EXPECT_EQ(frame, "Content-Length: 6\r\n\r\n\"a\xef\xbf\xbd\"");
}

// The header and body rules, each as one stream and what reading it to its
// first end or failure gives.
TEST(Framing, ReadsHeaderBlocksByTheTable) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> expected;
    };
    // Each expected list ends with the outcome that stopped the reading. "5x" and 2^64 are no
    // lengths at all, so their blocks are passed over and the next frame is read; 2^64-1 parses as
    // a length but is too large to accept, so it fails. The case with a NUL gives its size of 30
    // explicitly, because a string built from a plain literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"lower case name", "content-length: 2\r\n\r\n{}", {"{}", "end"}},
        {"upper case name", "CONTENT-LENGTH: 2\r\n\r\n{}", {"{}", "end"}},
        {"mixed case, spaces before the colon", "content-LENGTH   : 2\r\n\r\n{}", {"{}", "end"}},
        {"leading plus", "Content-Length: +2\r\n\r\n[]", {"[]", "end"}},
        {"LF-only lines", "Content-Length: 1\n\n7", {"7", "end"}},
        {"content type before", "Content-Type: a; b\r\nContent-Length: 1\r\n\r\n7", {"7", "end"}},
        {"content type after", "Content-Length: 1\r\nContent-Type: x\r\n\r\n7", {"7", "end"}},
        {"two lengths, the last counts", "Content-Length: 9\r\nContent-Length: 1\r\n\r\n7", {"7", "end"}},
        {"an invalid length clears a valid one",
         "Content-Length: 1\r\nContent-Length: 5x\r\n\r\nContent-Length: 1\r\n\r\n8",
         {"8", "end"}},
        {"minus sign", "Content-Length: -1\r\n\r\nContent-Length: 1\r\n\r\n8", {"8", "end"}},
        {"no value", "Content-Length:\r\n\r\nContent-Length: 1\r\n\r\n8", {"8", "end"}},
        {"5x skips the block",
         "Content-Length: 5x\r\n\r\n{\"a\":1}\r\n\r\nContent-Length: 1\r\n\r\n8",
         {"8", "end"}},
        {"a banner with and without colons, empty lines",
         "server 1.0 ready\nlog: hello\n\n\nContent-Length: 1\r\n\r\n8",
         {"8", "end"}},
        {"extra bytes after a body are skipped",
         "Content-Length: 1\r\n\r\n7garbage\r\n\r\nContent-Length: 1\r\n\r\n8",
         {"7", "8", "end"}},
        {"joined frames", "Content-Length: 1\r\n\r\n1Content-Length: 1\r\n\r\n2", {"1", "2", "end"}},
        {"body followed by CR LF inside the count", "Content-Length: 4\r\n\r\n{}\r\n", {"{}", "end"}},
        {"body followed by a space", "Content-Length: 3\r\n\r\n{} ", {"{}", "end"}},
        {"two values in one body", "Content-Length: 4\r\n\r\n{}{}", {"failure"}},
        {"text after the value", "Content-Length: 3\r\n\r\n{}x", {"failure"}},
        {"length 0", "Content-Length: 0\r\n\r\n", {"failure"}},
        {"end before any byte", "", {"end"}},
        {"end between header lines", "Content-Length: 2\r\n", {"end"}},
        {"end inside a header line", "Content-Len", {"end"}},
        {"end inside the body", "Content-Length: 5\r\n\r\n{}", {"failure"}},
        {"header line not UTF-8", "Content-Length: 2\xff\r\n\r\n{}", {"failure"}},
        {"a NUL in a header line is UTF-8",
         std::string("X-A: \0\r\nContent-Length: 1\r\n\r\n1", 30),
         {"1", "end"}},
        {"body not UTF-8", "Content-Length: 3\r\n\r\n\"\xff\"", {"failure"}},
        {"length 2^64-1", "Content-Length: 18446744073709551615\r\n\r\n{}", {"failure"}},
        {"length above 2^64-1 is no length",
         "Content-Length: 18446744073709551616\r\n\r\nContent-Length: 1\r\n\r\n8",
         {"8", "end"}},
        {"length above the cap", "Content-Length: 268435457\r\n\r\n{}", {"failure"}},
    };
    for (const Case& c : cases) {
        // One byte at a time puts a read boundary inside every line ending and every body longer
        // than a byte; 3 shifts the boundaries, and 8192 is larger than any stream in the table.
        for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(8192)}) {
            EXPECT_EQ(read_all(c.bytes, piece), c.expected) << c.what << ", read " << piece << " at a time";
        }
    }
}

TEST(Framing, ContentLengthValues) {
    EXPECT_EQ(base::parse_content_length("0"), 0u);
    EXPECT_EQ(base::parse_content_length("+007"), 7u);
    EXPECT_EQ(base::parse_content_length("18446744073709551615"), UINT64_MAX);
    // The last two values overflow 64 bits. Unchecked arithmetic would wrap the first of them to
    // 0, a value that otherwise parses, so the overflow has to be detected and not just the
    // characters checked.
    for (const char* bad :
         {"", "+", "++1", "1 2", "0x10", "１", "18446744073709551616", "99999999999999999999"})
        EXPECT_EQ(base::parse_content_length(bad), std::nullopt) << bad;
}

TEST(Framing, AnOverlongHeaderLineIsPassedOverToItsEndWithoutGrowingPastTheCap) {
    // A 1 MiB line without a colon: the reader that stops at it fails, the
    // one that skips reads on after its line feed; neither keeps more of
    // it than the cap (the fuzz target watches allocations).
    const std::string line(1 << 20, 'a');
    Stream stopping{line + "\r\nContent-Length: 1\r\n\r\n1"};
    auto reader = stopping.reader();
    auto got = reader.read_message();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, base::ErrorKind::InvalidData);

    // A fresh stream is needed, as the first reader has already used up part of the other one.
    Stream skipping{line + "\r\nContent-Length: 1\r\n\r\n1"};
    auto skipper = skipping.reader();
    std::vector<std::string> reasons;
    auto next = base::read_next_usable_message(skipper, [&](std::string why) { reasons.push_back(why); });
    ASSERT_TRUE(next && *next);
    EXPECT_EQ(**next, 1);
    // One overlong line gives one report, even though at 1048576 bytes it is 16 times the cap and
    // takes many reads to pass.
    EXPECT_EQ(reasons, (std::vector<std::string>{"a header line is longer than 65536 bytes"}));

    // A line of exactly the cap is still read.
    EXPECT_EQ(read_all(std::string(base::MAX_HEADER_LINE, 'a') + "\nContent-Length: 1\r\n\r\n1"),
              (std::vector<std::string>{"1", "end"}));
}

// The ten bytes sent hold a complete JSON value and two spaces, yet the frame fails: the announced
// count decides where a body ends, not the JSON inside it.
TEST(Framing, ALyingLengthCostsOnlyWhatWasSent) {
    // Announced 200 MiB, sent 10 bytes: the body ends early and fails.
    EXPECT_EQ(read_all("Content-Length: 209715200\r\n\r\n{\"a\": 1}  "),
              (std::vector<std::string>{"failure"}));
}

TEST(Framing, ACappedArrayKeepsItsFirstElementsAndOnlyCountsTheRest) {
    struct Case {
        const char* what;
        std::string body;
        std::string kept;
        std::size_t passed_over;
    };
    // Only the capped array's own elements are counted. In the first case it has six: two are kept
    // and four passed over, and what is nested in those four adds nothing. A kept element stays
    // whole, so [1,2,3] inside the capped array keeps all three values although the cap is 2.
    const std::vector<Case> cases = {
        {"scalars, objects and arrays past the cap",
         R"({"params":{"diagnostics":[1,{"a":[2,{"b":3}]},[4],"x",null,{"c":{}}]}})",
         R"({"params":{"diagnostics":[1,{"a":[2,{"b":3}]}]}})", 4},
        {"exactly as many as kept", R"({"params":{"diagnostics":[1,2]}})",
         R"({"params":{"diagnostics":[1,2]}})", 0},
        {"members after the array are still read",
         R"({"params":{"diagnostics":[1,2,3],"uri":"u"},"z":[5,6,7]})",
         R"({"params":{"diagnostics":[1,2],"uri":"u"},"z":[5,6,7]})", 1},
        {"an array elsewhere is whole", R"({"params":{"other":[1,2,3]}})", R"({"params":{"other":[1,2,3]}})",
         0},
        {"the path counts from the message", R"({"result":{"params":{"diagnostics":[1,2,3]}}})",
         R"({"result":{"params":{"diagnostics":[1,2,3]}}})", 0},
        {"an array nested in the capped one is its element",
         R"({"params":{"diagnostics":[[1,2,3],[4],[5]]}})", R"({"params":{"diagnostics":[[1,2,3],[4]]}})", 1},
    };
    const base::ArrayCap cap{{"params", "diagnostics"}, 2};
    for (const Case& c : cases) {
        // No case expects 99, so a parse that left the count unset would show up, also where the
        // right answer is 0.
        std::size_t passed_over = 99;
        auto got = base::parse_frame_body(c.body, &cap, &passed_over);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->dump(), c.kept) << c.what;
        EXPECT_EQ(passed_over, c.passed_over) << c.what;
    }

    // The reader tells each frame's own count.
    const std::string flood = R"({"params":{"diagnostics":[1,2,3,4,5]}})";
    const std::string plain = R"({"params":{"diagnostics":[1]}})";
    Stream stream{"Content-Length: " + std::to_string(flood.size()) + "\r\n\r\n" + flood +
                  "Content-Length: " + std::to_string(plain.size()) + "\r\n\r\n" + plain};
    auto reader = stream.reader();
    // The cap is set on the reader before its first read and holds for both frames. The first has
    // five elements, of which two are kept and three counted; the second fits, so its count must
    // go back to 0 instead of carrying over the 3.
    reader.cap_array(cap);
    auto first = reader.read_message();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((**first)["params"]["diagnostics"].size(), 2u);
    EXPECT_EQ(reader.last_passed_over(), 3u);
    auto second = reader.read_message();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(reader.last_passed_over(), 0u);
}

TEST(Framing, DeepNestingIsRefused) {
    // One level past the limit is refused, while a nesting of exactly the limit still parses.
    const std::string deep =
        std::string(base::MAX_FRAME_NESTING + 1, '[') + std::string(base::MAX_FRAME_NESTING + 1, ']');
    const std::string fine =
        std::string(base::MAX_FRAME_NESTING, '[') + std::string(base::MAX_FRAME_NESTING, ']');
    auto refused = base::parse_frame_body(deep);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("deeper"), std::string::npos);
    EXPECT_TRUE(base::parse_frame_body(fine));
}

TEST(Framing, ParseErrorsCarryTheReadersMessage) {
    auto got = base::parse_frame_body("{\"a\" 1}");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, base::ErrorKind::InvalidData);
    // The JSON library starts its exception texts with a bracketed tag of this form; the error
    // carries the text without it.
    EXPECT_FALSE(got.error().message.starts_with("[json.exception"));
    EXPECT_NE(got.error().message.find("syntax error"), std::string::npos);
}

TEST(Framing, LargeMessagesRoundTripThroughAPipe) {
    json big = json::array();
    // These entries come to several hundred kilobytes, more than a pipe holds by default. The
    // writing therefore needs a thread of its own: on this one, write would block with nobody
    // reading.
    for (int i = 0; i < 20000; ++i) big.push_back({{"message", "unused variable ‘x’"}, {"n", i}});
    const std::vector<json> messages = {json{{"a", 1}}, big, json("last")};

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (const json& m : messages) {
            const std::string frame = base::frame_message(m);
            std::size_t done = 0;
            while (done < frame.size()) {
                // A write may take only part of the frame, so the loop goes on from `done` until
                // all of it is out.
                const ssize_t n = write(fds[1], frame.data() + done, frame.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
        }
        // The reader sees the end of input only when the writing side is closed; without this the
        // last read_message would wait forever.
        close(fds[1]);
    });
    // One reader serves all the messages, because bytes it has buffered past one frame belong to
    // the next.
    auto reader = base::FrameReader::over_fd(fds[0]);
    for (const json& expected : messages) {
        auto got = base::read_framed_message(reader);
        ASSERT_TRUE(got && *got);
        EXPECT_EQ(**got, expected);
    }
    auto end = reader.read_message();
    EXPECT_TRUE(end && !*end);
    // The writer is joined before the reading end is closed, since writing to a pipe without a
    // reader raises SIGPIPE.
    writer.join();
    close(fds[0]);
}

TEST(Framing, ReadErrorsEndTheRead) {
    // The source fails on its first read, and its error must reach the caller with the message
    // unchanged, not pass for an end of input.
    base::FrameReader reader([](char*, std::size_t) -> base::Result<std::size_t> {
        return base::fail(base::ErrorKind::Other, "broken");
    });
    auto got = reader.read_message();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "broken");
}
