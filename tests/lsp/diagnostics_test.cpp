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
    EXPECT_EQ(lsp::problem_summary(0, 0, 0, 0), "No problems found by the language servers");
    EXPECT_EQ(lsp::problem_summary(1, 0, 0, 1), "1 error in 1 file");
    EXPECT_EQ(lsp::problem_summary(0, 2, 1, 2), "2 warnings, 1 note in 2 files");
    EXPECT_EQ(lsp::problem_summary(2, 0, 1, 1), "2 errors, 1 note in 1 file");
}
