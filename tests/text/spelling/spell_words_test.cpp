/*
 * Checks which words spell_words picks out of a text for spell checking, and where it says they
 * are. Two table tests compare the words alone, one for tokens that resemble code or addresses,
 * one for words that resemble names or identifiers. The last two compare whole SpellWord values,
 * so they also fix the positions.
 */
#include "text/spelling/spell_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessarin::text::spell_words;
using tessarin::text::SpellWord;

namespace {

std::vector<std::string> texts(std::string_view text) {
    std::vector<std::string> out;
    for (const SpellWord& w : spell_words(text)) out.push_back(w.text);
    return out;
}

}  // namespace

TEST(SpellWords, TokensThatLookLikeCodeOrAddressesAreLeftWhole) {
    // Punctuation inside a token rules out the whole token, while punctuation at its ends is
    // stripped: "exampel.txt" gives nothing, but "wrold." gives "wrold".
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"see https://exampel.org now", {"see", "now"}},
        {"mail me@exampel.org", {"mail"}},
        {"open src/mian.c", {"open"}},
        {"a std::vectr b", {}},
        {"ptr->nxet", {}},
        {"read exampel.txt", {"read"}},
        {"e.g. 3.x", {}},
        {"back\\slash wrold", {"wrold"}},
        {"ends with wrold.", {"ends", "with", "wrold"}},
        {"wrold, teh; (mispel)", {"wrold", "teh", "mispel"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(c.text), c.words) << c.text;
}

TEST(SpellWords, WordsThatLookLikeNamesOrIdentifiersAreNotLookedUp) {
    // These two lengths sit on either side of the limit: 60 letters are still looked up, 61 are
    // not.
    const std::string letters61(61, 'a'), letters60(60, 'a');
    struct Case {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"NASA camelCase OpenFile x abc123 snake_case", {}},
        {letters61, {}},
        {letters60, {letters60}},
        {"Helo hELO HELO eBook TextView", {"Helo", "hELO"}},
        {"'tis don’t rock'n'roll ''", {"tis", "don’t", "rock'n'roll"}},
        {"Ünïcödé wörds ΑΘΗΝΑ", {"Ünïcödé", "wörds"}},
        {"\xE2\x85\xA0nd 10th", {}},  // a Roman numeral counts as a digit
    };
    for (const Case& c : cases) EXPECT_EQ(texts(c.text), c.words) << c.text;
}

TEST(SpellWords, PlacesCountCharactersNotBytes) {
    const auto words = spell_words("  ünd\u3000don’t\tgo");
    ASSERT_EQ(words.size(), 3u);
    // The end is exclusive. Two spaces put "ünd" at 2 to 5; counted in UTF-8 bytes it would end at
    // 6, as ü takes two.
    EXPECT_EQ(words[0], (SpellWord{"ünd", 2, 5}));
    // U+3000 is white space and separates tokens.
    EXPECT_EQ(words[1], (SpellWord{"don’t", 6, 11}));
    EXPECT_EQ(words[2], (SpellWord{"go", 12, 14}));
}

TEST(SpellWords, MalformedBytesCountAsOneCharacterEach) {
    const auto words = spell_words("\xFF\xFE wrold");
    ASSERT_EQ(words.size(), 1u);
    // The two bad bytes are characters 0 and 1 and the space is 2, so the word starts at 3.
    EXPECT_EQ(words[0], (SpellWord{"wrold", 3, 8}));
}
