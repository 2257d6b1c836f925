// Dictionary codes shown with their language's and country's names from
// the ISO lists, and the lists read as they come, broken or missing.

#include "text/spelling/language_names.h"

#include <gtest/gtest.h>

#include "support/home.h"

using namespace tessarin;

namespace {

// The list mixes good entries with ones that cannot name anything: "xx" has no name, one element
// is a bare string, and one code is a number. Parsing must pass over these and still keep the
// others. Asturian has no two-letter code, so "ast" can be found only through alpha_3.
const char* LANGUAGES = R"({"639-2": [
    {"alpha_2": "en", "alpha_3": "eng", "name": "English"},
    {"alpha_2": "es", "alpha_3": "spa", "name": "Spanish; Castilian"},
    {"alpha_3": "ast", "name": "Asturian; Bable; Leonese; Asturleonese"},
    {"alpha_2": "sr", "alpha_3": "srp", "name": "Serbian"},
    {"alpha_2": "xx"},
    "not an entry",
    {"alpha_2": 7, "name": "Number"}
]})";

// Bolivia has both a name and a common_name, and the label is expected to use the common one. The
// numeric codes matter too: "en_840" has to find the United States through "840".
const char* COUNTRIES = R"({"3166-1": [
    {"alpha_2": "US", "alpha_3": "USA", "name": "United States", "numeric": "840"},
    {"alpha_2": "BO", "name": "Bolivia, Plurinational State of", "common_name": "Bolivia", "numeric": "068"},
    {"alpha_2": "RS", "name": "Serbia", "numeric": "688"}
]})";

}  // namespace

TEST(LanguageNames, ADictionaryCodeShowsItsLanguageAndCountry) {
    const text::LanguageNames names = text::parse_language_names(LANGUAGES, COUNTRIES);
    struct Case {
        const char* code;
        const char* label;
    };
    // The label keeps the first part of a name up to the semicolon, then the country, then the
    // code as given. In "sr_Latn_RS" the country is found behind the script part. A country not in
    // the list, as in "es-419" or "en_ZZ", is left out, but an unknown language gives the bare
    // code even where the country is known, as in "qq_US".
    for (const Case& c : {
             Case{"en_US", "English (United States) \u2014 en_US"},
             Case{"en", "English \u2014 en"},
             Case{"es_BO", "Spanish (Bolivia) \u2014 es_BO"},
             Case{"es-419", "Spanish \u2014 es-419"},
             Case{"en_US_large", "English (United States) \u2014 en_US_large"},
             Case{"sr_Latn_RS", "Serbian (Serbia) \u2014 sr_Latn_RS"},
             Case{"en_840", "English (United States) \u2014 en_840"},
             Case{"ast", "Asturian \u2014 ast"},
             Case{"en_ZZ", "English \u2014 en_ZZ"},
             Case{"qq_US", "qq_US"},
             Case{"xx", "xx"},
             Case{"", ""},
             Case{"_US", "_US"},
         })
        EXPECT_EQ(text::dictionary_label(c.code, names), c.label) << c.code;
}

TEST(LanguageNames, ListsThatAreMissingOrBrokenGiveOnlyTheCodes) {
    EXPECT_EQ(text::parse_language_names("", ""), text::LanguageNames{});
    // Here the first text is cut off before its closing brace and the second is an array at the
    // top level. The next check uses valid JSON whose list has the wrong type.
    EXPECT_EQ(text::parse_language_names("{\"639-2\": 5", "[1, 2]"), text::LanguageNames{});
    EXPECT_EQ(text::parse_language_names("{\"639-2\": {}}", "{\"3166-1\": null}"), text::LanguageNames{});
    // Countries without languages name nothing.
    EXPECT_EQ(text::dictionary_label("en_US", text::parse_language_names("", COUNTRIES)), "en_US");

    test::ScopedHome home;
    EXPECT_EQ(text::read_language_names(home.work() / "nowhere"), text::LanguageNames{});
    // The system's own lists (the iso-codes package).
    EXPECT_EQ(text::dictionary_label("en_US", text::read_language_names(text::ISO_CODES_FOLDER)),
              "English (United States) \u2014 en_US");
    // Without the package installed the label would be the bare "de_DE" and this would fail.
    EXPECT_EQ(text::dictionary_label("de_DE", text::read_language_names(text::ISO_CODES_FOLDER)),
              "German (Germany) \u2014 de_DE");
}
