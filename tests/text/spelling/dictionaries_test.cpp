/*
 * Follows a spelling dictionary from the disk to the checker. Folders are searched for pairs of
 * .aff and .dic files, one pair is chosen from the user's setting and locale, and its bytes are
 * decoded by the encoding that its SET line names. Both texts are then handed to the checker as
 * UTF-8, with the SET line rewritten to match. Much of the rest feeds damaged pairs to the loader,
 * which must refuse or repair them before the checker reads them.
 */
#include "text/spelling/dictionaries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/home.h"
#include "text/spelling/encoding_labels.h"

namespace fs = std::filesystem;
using namespace tessarin;
using text::InstalledDictionary;

namespace {

// Binary mode writes the bytes as given, and the temporary stream closes at the end of the
// statement, so the file is complete when the next line runs.
void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const std::vector<InstalledDictionary>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name);
    return out;
}

// All entries share the same made-up paths, because the tests that use them compare names alone.
std::vector<InstalledDictionary> installed(std::initializer_list<const char*> names) {
    std::vector<InstalledDictionary> out;
    for (const char* n : names) out.push_back({n, "/x.aff", "/x.dic"});
    return out;
}

class Dictionaries : public test::HomeTest {};

}  // namespace

TEST_F(Dictionaries, OnlyCompletePairsWithALowerCaseAffAreListed) {
    const fs::path dir = home_.work() / "hunspell";
    // Only en_US qualifies. en_GB has no .dic, the hyph_ and th_ files are not spelling
    // dictionaries, .AFF is in upper case, and the last pair has no name before its extension.
    for (const char* f : {"en_US.aff", "en_US.dic", "en_GB.aff", "hyph_en_US.aff", "hyph_en_US.dic",
                          "th_en_US_v2.aff", "th_en_US_v2.dic", "de_DE.AFF", "de_DE.dic", ".aff", ".dic"})
        write(dir / f, "");
    // A complete pair one level down must stay out of the list, as the search does not descend
    // into folders.
    fs::create_directories(dir / "sub");
    write(dir / "sub" / "fr.aff", "");
    write(dir / "sub" / "fr.dic", "");
    const auto found = text::find_dictionaries({dir});
    ASSERT_EQ(names(found), std::vector<std::string>{"en_US"});
    EXPECT_EQ(found[0].aff_path, dir / "en_US.aff");
    EXPECT_EQ(found[0].dic_path, dir / "en_US.dic");
}

TEST_F(Dictionaries, TheFirstFolderWinsAndNamesSortByteWise) {
    const fs::path user = home_.work() / "user", system = home_.work() / "system";
    for (const char* f : {"en_US.aff", "en_US.dic"}) write(user / f, "");
    for (const char* f : {"en_US.aff", "en_US.dic", "en_US-large.aff", "en_US-large.dic", "en_GB.aff",
                          "en_GB.dic", "de_DE.aff", "de_DE.dic"})
        write(system / f, "");
    // A folder of that name counts as the .dic; reading it fails later.
    write(system / "zz.aff", "");
    fs::create_directories(system / "zz.dic");
    // The folder that does not exist is passed over, and the search goes on with the next.
    const auto found = text::find_dictionaries({home_.work() / "missing", user, system});
    EXPECT_EQ(names(found), (std::vector<std::string>{"de_DE", "en_GB", "en_US", "en_US-large", "zz"}));
    // Index 2 is en_US, which both folders hold. The path shows that the pair from the earlier
    // folder was kept.
    EXPECT_EQ(found[2].aff_path, user / "en_US.aff");
}

TEST_F(Dictionaries, UnreadableFoldersAndNamesNotInUtf8) {
    const fs::path locked = home_.work() / "locked", odd = home_.work() / "odd";
    write(locked / "en_US.aff", "");
    write(locked / "en_US.dic", "");
    // E9 on its own is not valid UTF-8. The pair is still listed, with U+FFFD in its name in place
    // of that byte.
    write(odd / "f\xE9.aff", "");
    write(odd / "f\xE9.dic", "");
    ::chmod(locked.c_str(), 0);
    const auto found = text::find_dictionaries({locked, odd});
    ::chmod(locked.c_str(), 0700);
    // Root may read a folder whatever its mode, so en_US would be found as well and the expected
    // list would not hold.
    if (::geteuid() != 0) {
        EXPECT_EQ(names(found), std::vector<std::string>{"f\uFFFD"});
    }
}

TEST(DictionaryFolders, TheUserFolderComesFromAnAbsoluteDataHomeElseTheHome) {
    using V = std::vector<fs::path>;
    const V system = {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts",
                      "/usr/local/share/hunspell"};
    // Puts the user's folder ahead of the system ones. That order decides which pair wins when a
    // name occurs twice.
    auto with = [&](fs::path first) {
        V v{first};
        v.insert(v.end(), system.begin(), system.end());
        return v;
    };
    EXPECT_EQ(text::dictionary_folders("/data", fs::path("/h")), with("/data/hunspell"));
    // A relative or empty data home is ignored in favour of .local/share under the home. With
    // neither value, as in the last check, just the system folders remain.
    EXPECT_EQ(text::dictionary_folders("relative", fs::path("/h")), with("/h/.local/share/hunspell"));
    EXPECT_EQ(text::dictionary_folders("", fs::path("/h")), with("/h/.local/share/hunspell"));
    EXPECT_EQ(text::dictionary_folders(std::nullopt, std::nullopt), system);
}

TEST(ChooseDictionary, SettingThenLocaleThenLanguageThenEnglishThenFirst) {
    // A setting that is not installed gives way to the locale, whose encoding and modifier are cut
    // off: "de_DE@euro" finds de_DE. Failing that, the first entry of the same language is taken,
    // so de_DE gets de_AT, and "sr-Latn" counts as sr. The C locale names no language and leads to
    // English, where en_US is preferred to en_GB although it comes later in the list. An empty
    // list gives nullopt.
    struct Case {
        std::vector<InstalledDictionary> list;
        const char* setting;
        const char* lang;
        std::optional<std::string> chosen;
    } cases[] = {
        {installed({"de_DE", "en_US", "fr_FR"}), "fr_FR", "de_DE.UTF-8", "fr_FR"},
        {installed({"de_DE", "en_US"}), "fr_FR", "de_DE@euro", "de_DE"},
        {installed({"de_AT", "de_CH", "en_US"}), "", "de_DE.UTF-8", "de_AT"},
        {installed({"pt_PT"}), "", "pt_BR.UTF-8", "pt_PT"},
        {installed({"en_US", "sr-Latn"}), "", "sr_RS", "sr-Latn"},
        {installed({"es_ES", "fr_FR"}), "", "", "es_ES"},
        {installed({"en_GB", "en_US"}), "", "C.UTF-8", "en_US"},
        {installed({"de_DE", "en_GB"}), "", "C", "en_GB"},
        {installed({"en_US"}), "En_US", "", "en_US"},
        {installed({}), "en_US", "en_US.UTF-8", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::choose_dictionary(c.list, c.setting, c.lang), c.chosen) << c.setting << " " << c.lang;
}

TEST(EncodingLabels, TheStandardsLabelsTrimmedAndWithoutCase) {
    struct Case {
        const char* label;
        // An empty string means that the label is not known. Several labels may lead to one
        // encoding whose name differs from theirs, as ISO8859-1 does to windows-1252.
        const char* encoding;
    } cases[] = {
        {"ISO8859-1", "windows-1252"},
        {" utf8\r", "UTF-8"},
        {"KOI8-R", "KOI8-R"},
        {"microsoft-cp1251", ""},
        {"ISO8859-15", "ISO-8859-15"},
        {"latin3", "ISO-8859-3"},
        {"x-mac-ukrainian", "x-mac-cyrillic"},
        {"iso-2022-kr", "replacement"},
        {"utf-16", "UTF-16LE"},
    };
    for (const Case& c : cases) EXPECT_EQ(text::encoding_for_label(c.label), c.encoding) << c.label;
}

TEST(EncodingLabels, EncodingsOutsideTheEditorsOwnDecodeAsTheStandardSays) {
    // Strings with a NUL inside are given a length, since a literal would end there. The seven
    // UTF-16BE bytes are two for "h", four for a surrogate pair and a single one left over, which
    // becomes U+FFFD. In the last case a broken UTF-8 sequence costs only its first byte, and the
    // "(" after it is kept.
    struct Case {
        const char* encoding;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"ISO-8859-3", "\xA1\xFE", "\u0126\u015D"},
        {"ISO-8859-10", "\xA1\xBD", "\u0104\u2015"},
        {"ISO-8859-14", "\xA1\xFF", "\u1E02\u00FF"},
        {"ISO-8859-16", "\xAA\xFE\xA4", "\u0218\u021B\u20AC"},
        {"macintosh", "\x80\xA5", "\u00C4\u2022"},
        {"x-mac-cyrillic", "\x80\xDF", "\u0410\u044F"},
        {"x-user-defined", "a\x80\xFF", "a\uF780\uF7FF"},
        {"replacement", "abc", "\uFFFD"},
        {"UTF-16BE", std::string("\x00h\xD8\x3D\xDE\x00\xDC", 7), "h\U0001F600\uFFFD"},
        {"windows-1252", "\x80\xE9", "\u20AC\u00E9"},
        {"windows-1252", "\xEF\xBB\xBF\xC3\xA9", "\u00E9"},  // a UTF-8 BOM wins over the label
        {"UTF-8", std::string("\xFF\xFEh\x00", 4), "h"},     // a UTF-16LE one too
        {"UTF-8", std::string("a\xC3(b\0c", 6), std::string("a\uFFFD(b") + '\0' + "c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::decode_with_encoding(c.encoding, c.bytes), c.text) << c.encoding;
}

TEST(DecodeDictionaryPair, TheSetLineChoosesTheEncodingAndIsRewritten) {
    auto latin1 = *text::decode_dictionary_pair("# Latin-1\r\nSET ISO8859-1\r\nTRY \xE9\n", "1\ncaf\xE9\n");
    // The texts are UTF-8 by now, so a SET line that still named Latin-1 would make the checker
    // misread them. Comments and CRLF line endings are kept.
    EXPECT_EQ(latin1.aff, "# Latin-1\r\nSET UTF-8\r\nTRY \u00E9\n");
    EXPECT_EQ(latin1.dic, "1\ncaf\u00E9\n");

    auto none = *text::decode_dictionary_pair("TRY e\n", "1\ncaf\xC3\xA9\n");
    // Without a SET line the bytes are read as UTF-8. Read as windows-1252, C3 A9 would have given
    // two characters instead of é.
    EXPECT_EQ(none.dic, "1\ncaf\u00E9\n");

    auto bom = *text::decode_dictionary_pair("SET UTF-8\n",
                                             "\xEF\xBB\xBF"
                                             "1\nword\n");
    EXPECT_EQ(bom.dic, "1\nword\n");

    // Only the first SET line counts. Every SET line then declares UTF-8,
    // which the texts now are.
    auto second = *text::decode_dictionary_pair("SET ISO8859-1\nSET nonsense\n", "1\nn\xE9\n");
    EXPECT_EQ(second.aff, "SET UTF-8\nSET UTF-8\n");
    EXPECT_EQ(second.dic, "1\nn\u00E9\n");

    // The line is read as the checker reads it: space before "SET" and
    // between the words, the label one word.
    auto spaced = *text::decode_dictionary_pair(" SET\tISO8859-1 x\r\nSETX y\n", "1\nn\xE9\n");
    // Only the space before "SET" survives. The tab becomes a single space, the extra word goes,
    // and "SETX" is a different word and so left as it is.
    EXPECT_EQ(spaced.aff, " SET UTF-8\r\nSETX y\n");
    EXPECT_EQ(spaced.dic, "1\nn\u00E9\n");

    // The checker reads the word in any case.
    auto lower = *text::decode_dictionary_pair("set ISO8859-1\nSEt x\n", "1\nn\xE9\n");
    EXPECT_EQ(lower.aff, "SET UTF-8\nSET UTF-8\n");
    EXPECT_EQ(lower.dic, "1\nn\u00E9\n");
}

TEST_F(Dictionaries, ALatin1PairGivesUtf8WordsToTheChecker) {
    const fs::path dir = home_.work();
    write(dir / "xx.aff", "SET ISO8859-1\nTRY e\xE9\n");
    write(dir / "xx.dic", "2\ncaf\xE9\nna\xEFve\n");
    auto loaded = text::load_dictionary(dir / "xx.aff", dir / "xx.dic");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(loaded->checker->check("caf\u00E9"));
    EXPECT_TRUE(loaded->checker->check("na\u00EFve"));
    // The accent has to count: had é been reduced to e on the way, this word would be accepted.
    EXPECT_FALSE(loaded->checker->check("cafe"));
    EXPECT_NE(loaded->texts->aff.find("SET UTF-8"), std::string::npos);
}

TEST_F(Dictionaries, BadPairsFailWithAReasonAndNeverHang) {
    const fs::path dir = home_.work();
    write(dir / "ok.aff", "SET UTF-8\n");
    write(dir / "empty.dic", "");
    write(dir / "binary.dic", std::string("\x00\xFF\x01\x02garbage\n\x7F", 12));
    fs::create_directories(dir / "folder.dic");
    // Opening a FIFO for reading normally waits until a writer opens it, and there is none here. A
    // loader that opened it like a plain file would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.dic").c_str(), 0600), 0);
    for (const char* dic : {"missing.dic", "folder.dic", "fifo.dic"}) {
        auto loaded = text::load_dictionary(dir / "ok.aff", dir / dic);
        ASSERT_FALSE(loaded) << dic;
        EXPECT_FALSE(loaded.error().message.empty()) << dic;
    }
    // Empty or binary word lists are the checker's to judge; neither crashes.
    for (const char* dic : {"empty.dic", "binary.dic"}) {
        auto loaded = text::load_dictionary(dir / "ok.aff", dir / dic);
        // Both outcomes are allowed, a refusal or a checker that knows no words, so the check
        // applies only to a pair that loaded.
        if (loaded) {
            EXPECT_FALSE(loaded->checker->check("word")) << dic;
        }
    }
    // The checker itself dereferences a missing converter when affixes meet
    // a character set it does not know: such a pair is refused before it
    // gets there, also behind any number of byte-order marks.
    write(dir / "word.dic", "1\nword/A\n");
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& set :
         std::vector<std::string>{"SET nonsense", "SEt nonsense", "set \xFB", "SET", "SET .", "SET \t\r",
                                  bom + bom + "SET .", bom + "SET nonsense"}) {
        write(dir / "unknown.aff", set + "\nPFX A Y 1\nPFX A 0 re .\n");
        auto unknown = text::load_dictionary(dir / "unknown.aff", dir / "word.dic");
        ASSERT_FALSE(unknown) << set;
        // The message has to speak of the character set, which shows that the pair was refused for
        // this reason and not for some other fault.
        EXPECT_NE(unknown.error().message.find("character set"), std::string::npos) << set;
    }
    // Marks before a known set go, however many; the words behind them read.
    write(dir / "marked.aff", bom + bom + "SET UTF-8\nPFX A Y 1\nPFX A 0 re .\n");
    write(dir / "marked.dic", bom + bom + "1\nword/A\n");
    auto marked = text::load_dictionary(dir / "marked.aff", dir / "marked.dic");
    ASSERT_TRUE(marked) << marked.error().message;
    EXPECT_TRUE(marked->checker->check("reword"));
    // rfind with position 0 matches only at the very start, so both marks must be gone from the
    // text.
    EXPECT_EQ(marked->texts->aff.rfind("SET UTF-8\n", 0), 0u);
    // The checker stops the program on a number option it cannot read; those
    // lines are left out, readable ones kept.
    for (const char* option :
         {"MAXDIFF", "maxcpdsugs x", "MAXNGRAMSUGS 65536", "CompoundMin -", "COMPOUNDWORDMAX \t"}) {
        write(dir / "number.aff", std::string(option) + "\nPFX A Y 1\nPFX A 0 re .\n");
        auto numbered = text::load_dictionary(dir / "number.aff", dir / "word.dic");
        ASSERT_TRUE(numbered) << option << ": " << numbered.error().message;
        // "reword" shows that leaving out the option line did not cost the prefix rule that
        // follows it.
        EXPECT_TRUE(numbered->checker->check("reword")) << option;
        EXPECT_EQ(numbered->texts->aff.find(option), std::string::npos) << option;
    }
    write(dir / "number.aff", "MAXDIFF 3\nPFX A Y 1\nPFX A 0 re .\n");
    auto readable = text::load_dictionary(dir / "number.aff", dir / "word.dic");
    ASSERT_TRUE(readable) << readable.error().message;
    EXPECT_EQ(readable->texts->aff.rfind("MAXDIFF 3\n", 0), 0u);
    // The first line is the room the checker sets aside; a huge number is
    // bounded by the lines that follow.
    for (const char* count : {"222222222222222222", "99999999999999999999999", " 2305843009213693952:22v",
                              "-1", "\n \r\n222222222222222222"}) {
        // The text has no LF at its end, so finding "other" also shows that the last line is read.
        // The last count has blank lines in front of it, which must not be mistaken for the count.
        write(dir / "count.dic", std::string(count) + "\nword\nother");
        auto counted = text::load_dictionary(dir / "ok.aff", dir / "count.dic");
        ASSERT_TRUE(counted) << count << ": " << counted.error().message;
        EXPECT_TRUE(counted->checker->check("other")) << count;
    }
    write(dir / "count.dic", "222222222222222222");
    auto only_count = text::load_dictionary(dir / "ok.aff", dir / "count.dic");
    // No words follow the count, so the pair may be refused or load as an empty list; either way
    // "word" must not be accepted.
    if (only_count) {
        EXPECT_FALSE(only_count->checker->check("word"));
    }
}

TEST_F(Dictionaries, TheCraftedAffixFileOfTwoMarksIsRefusedNotACrash) {
    // The fuzzer's finding: two byte-order marks, then a set named ".".
    const std::string aff = std::string("\xEF\xBB\xBF\xEF\xBB\xBFSET .\nREP 1R\nREP i", 24);
    auto loaded = text::load_dictionary_bytes(aff, "1\nword\n");
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().message.empty());
}

TEST(SpellChecker, TheInstalledEnglishDictionaryChecksAndSuggests) {
    // This test reads the system's own en_US files and fails, rather than skips, where they are
    // not installed.
    auto loaded = text::load_dictionary("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_TRUE(loaded->checker->check("world"));
    EXPECT_TRUE(loaded->checker->check("don't"));
    EXPECT_FALSE(loaded->checker->check("wrold"));
    const auto suggestions = loaded->checker->suggest("wrold");
    // The word may stand anywhere in the list, as the order of suggestions is up to the checker
    // and its dictionary.
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "world"), suggestions.end());
}
