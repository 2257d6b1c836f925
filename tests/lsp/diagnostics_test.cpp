/*
 * Checks the texts shown for diagnostics and the step that lifts a diagnostics list out of a
 * publishDiagnostics message. The text tests compare fixed inputs with exact strings. The last
 * test builds whole JSON messages, lets take_published_list change them in place, and looks at
 * both the returned list and what is left in the message.
 */
#include "lsp/diagnostics.h"

#include <gtest/gtest.h>

using namespace tessarin;

TEST(DiagnosticText, MessageThenSourceAndCode) {
    struct Case {
        std::string message;
        std::optional<std::string> source;
        std::optional<std::string> code;
        const char* text;
    };
    // Blanks at the end of the message are trimmed, the Unicode line separator included, but inner
    // line breaks stay. The parentheses appear as soon as a source or code is present, so an empty
    // source gives "()".
    const Case cases[] = {
        {"bad\n", "clang", "E1", "bad (clang E1)"},
        {"bad", "pyflakes", std::nullopt, "bad (pyflakes)"},
        {"bad", std::nullopt, "42", "bad (42)"},
        {"bad \t\u2028", std::nullopt, std::nullopt, "bad"},
        {"two\nlines", "", std::nullopt, "two\nlines ()"},
    };
    for (const Case& c : cases) {
        lsp::Diagnostic d;
        d.message = c.message;
        d.source = c.source;
        d.code = c.code;
        EXPECT_EQ(lsp::diagnostic_text(d), c.text);
    }
}

TEST(DiagnosticText, ProblemSummaries) {
    // The last argument counts files. Counts of zero are left out of the text, and each noun
    // follows its own number.
    EXPECT_EQ(lsp::problem_summary(0, 0, 0, 0), "No problems found by the language servers");
    EXPECT_EQ(lsp::problem_summary(1, 0, 0, 1), "1 error in 1 file");
    EXPECT_EQ(lsp::problem_summary(0, 2, 1, 2), "2 warnings, 1 note in 2 files");
    EXPECT_EQ(lsp::problem_summary(2, 0, 1, 1), "2 errors, 1 note in 1 file");
}

TEST(PublishedList, IsTakenOutOfAPublicationOnlyWithWhatItHeld) {
    using json = nlohmann::json;
    const json one = {
        {"range", {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 1}, {"character", 4}}}}},
        {"message", "m"}};
    json many = json::array();
    // Two more than the cap, so that the listed and the kept counts must differ.
    for (std::size_t i = 0; i < lsp::MAX_KEPT_DIAGNOSTICS + 2; ++i) many.push_back(one);
    auto publication = [](json list) {
        return json{{"jsonrpc", "2.0"},
                    {"method", "textDocument/publishDiagnostics"},
                    {"params", {{"uri", "file:///a.c"}, {"diagnostics", std::move(list)}}}};
    };

    // One that does not read as a diagnostic is listed, not kept.
    json message = publication(json::array({one, json{{"message", "no range"}}, one}));
    auto taken = lsp::take_published_list(message);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->listed, 3u);
    ASSERT_EQ(taken->diagnostics.size(), 2u);
    EXPECT_EQ(taken->diagnostics[0].range.start.character, 2u);
    // The list is moved out and an empty array put in its place; the rest of the message stays
    // usable.
    EXPECT_EQ(message["params"]["diagnostics"], json::array()) << "the main thread gets no list to free";
    EXPECT_EQ(message["params"]["uri"], "file:///a.c");

    // Past the cap the rest is listed only.
    json flood = publication(many);
    taken = lsp::take_published_list(flood);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->listed, lsp::MAX_KEPT_DIAGNOSTICS + 2);
    EXPECT_EQ(taken->diagnostics.size(), lsp::MAX_KEPT_DIAGNOSTICS);

    // Anything else is left as it is.
    json request = publication(json::array({one}));
    // An id turns the notification into a request, which must not be taken apart.
    request["id"] = 7;
    json other = publication(json::array({one}));
    other["method"] = "textDocument/somethingElse";
    json no_list = publication(json::array());
    no_list["params"]["diagnostics"] = "x";
    for (json* kept : {&request, &other, &no_list}) {
        // A full copy, because a refused message has to come back unchanged and not half emptied.
        const json before = *kept;
        EXPECT_FALSE(lsp::take_published_list(*kept));
        EXPECT_EQ(*kept, before);
    }
}
