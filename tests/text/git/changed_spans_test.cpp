#include "text/git/changed_spans.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tessarin::text {
namespace {

using Span = ChangedSpans::Span;

// UTF-8 of code points, so that characters and bytes differ.
std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        char bytes[6];
        out.append(bytes, static_cast<size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), bytes)));
    }
    return out;
}

// What a reader of the text now would hand over: each changed span's text.
std::vector<std::string> read_changed(const std::u32string& now, const ChangedSpans& spans) {
    std::vector<std::string> texts;
    std::uint64_t at = 0;
    for (const Span& span : spans.spans()) {
        if (!span.kept) texts.push_back(utf8(now.substr(at, span.length)));
        at += span.length;
    }
    return texts;
}

TEST(ChangedSpans, EditsGiveTheSpansToReadAgain) {
    struct Edit {
        std::uint64_t start, removed, inserted;
    };
    const struct Case {
        const char* label;
        std::vector<Edit> edits;
        std::vector<Span> spans;
    } cases[] = {
        {"nothing", {}, {{true, 10, 0}}},
        {"insert at the start", {{0, 0, 2}}, {{false, 2, 0}, {true, 10, 0}}},
        {"insert at the end", {{10, 0, 1}}, {{true, 10, 0}, {false, 1, 0}}},
        {"replace in the middle", {{3, 2, 4}}, {{true, 3, 0}, {false, 4, 0}, {true, 5, 5}}},
        {"a deletion reads nothing", {{3, 2, 0}}, {{true, 3, 0}, {true, 5, 5}}},
        {"typing runs into one span",
         {{4, 0, 1}, {5, 0, 1}, {6, 0, 1}},
         {{true, 4, 0}, {false, 3, 0}, {true, 6, 4}}},
        {"a deletion across a changed span", {{2, 0, 3}, {1, 5, 0}}, {{true, 1, 0}, {true, 7, 3}}},
        {"deleting what was undone joins the copy again", {{4, 0, 3}, {4, 3, 0}}, {{true, 10, 0}}},
        {"past the end is clamped", {{20, 5, 1}}, {{true, 10, 0}, {false, 1, 0}}},
    };
    for (const Case& c : cases) {
        ChangedSpans spans(10);
        for (const Edit& e : c.edits) spans.note(e.start, e.removed, e.inserted);
        EXPECT_EQ(spans.spans(), c.spans) << c.label;
    }
}

// Random edits over text with multibyte characters, against a plain copy
// edited the same way: patching the old copy with the changed spans gives
// the text now, also once there are more edits than spans told apart.
TEST(ChangedSpans, PatchingTheCopyGivesTheTextNow) {
    const std::u32string alphabet = U"ab\n\u00e9\u4e2d\U0001F600";
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::u32string text;
        for (int i = 0; i < 300; ++i) text += alphabet[random() % alphabet.size()];
        const std::string copy = utf8(text);
        ChangedSpans spans(text.size());
        const int edits = round < 20 ? 5 : 600;
        for (int e = 0; e < edits; ++e) {
            const std::uint64_t start = random() % (text.size() + 1);
            const std::uint64_t removed = random() % 3 == 0 ? random() % 6 : 0;
            std::u32string inserted;
            for (unsigned n = random() % 4; n > 0; --n) inserted += alphabet[random() % alphabet.size()];
            text.replace(std::min<std::size_t>(start, text.size()), removed, inserted);
            spans.note(start, removed, inserted.size());
            ASSERT_EQ(spans.length(), text.size());
            ASSERT_LE(spans.changed_count(), CHANGED_SPAN_LIMIT);
        }
        EXPECT_EQ(patch_copy(copy, spans.spans(), read_changed(text, spans)), utf8(text))
            << "round " << round;
    }
}

// Each insertion followed by a deletion further on leaves two kept spans
// between changed ones (the deletion cuts the copy), which the joining past
// the limit has to read across as well.
TEST(ChangedSpans, JoinsAcrossKeptSpansThatADeletionCut) {
    std::u32string text(30000, U'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = U'a' + char32_t(i % 26);
    const std::string copy = utf8(text);
    ChangedSpans spans(text.size());
    for (std::uint64_t pair = 0; pair < CHANGED_SPAN_LIMIT + 20; ++pair) {
        const std::uint64_t at = pair * 100;
        text.insert(at, 1, U'\u00e9');
        spans.note(at, 0, 1);
        text.erase(at + 50, 1);
        spans.note(at + 50, 1, 0);
        ASSERT_LE(spans.changed_count(), CHANGED_SPAN_LIMIT) << "pair " << pair;
    }
    EXPECT_EQ(patch_copy(copy, spans.spans(), read_changed(text, spans)), utf8(text));
}

TEST(ChangedSpans, AllChangedReadsEverythingAndBadPiecesGiveNothing) {
    const ChangedSpans all = ChangedSpans::all_changed(4);
    EXPECT_EQ(all.spans(), (std::vector<Span>{{false, 4, 0}}));
    EXPECT_EQ(patch_copy("", all.spans(), {"new!"}), "new!");
    EXPECT_EQ(patch_copy("abc", {{true, 4, 0}}, {}), "") << "a kept span past the copy's end";
    EXPECT_EQ(patch_copy("abc", {{false, 1, 0}}, {}), "") << "a changed span without its text";
}

}  // namespace
}  // namespace tessarin::text
