/*
 * Checks a JSON layer that is stricter than a plain nlohmann parse: repeated keys are refused, and
 * errors come back as values with readable messages. Parsing is tried in a plain and an
 * order-keeping form, then rendering, then saving, which must write the rendered text or leave the
 * file alone.
 */
#include <gtest/gtest.h>

#include "config/strict_json.h"
#include "support/home.h"

using namespace tessarin;

TEST(StrictJson, RefusesDuplicateKeysInAnyObject) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The repeats sit at the top, in a nested object and in an object within an array, so the
    // check must keep a set of keys per object.
    const Case cases[] = {
        {R"({"a": 1, "a": 2})", "duplicate field `a`"},
        {R"({"x": {"b": [], "c": 1, "b": {}}})", "duplicate field `b`"},
        {R"([1, {"k": 1, "k": 1}])", "duplicate field `k`"},
    };
    for (const auto& c : cases) {
        auto value = config::parse_strict_json(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error().message, c.error);
        EXPECT_EQ(value.error().kind, base::ErrorKind::InvalidData);
        // The order-keeping parser has to refuse the same texts.
        EXPECT_FALSE(config::parse_strict_ordered_json(c.text)) << c.text;
    }
}

TEST(StrictJson, SameKeyInDifferentObjectsIsFine) {
    auto value = config::parse_strict_json(R"({"a": {"a": 1}, "b": [{"a": 1}, {"a": 2}]} )");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ((*value)["b"][1]["a"], 2);
}

TEST(StrictJson, RefusesInvalidTextWithAReadableMessage) {
    for (const char* text : {"", "{", R"({"a": 1} x)", R"({"a": 1,})", "[1] [2]", "{\"a\": \"\xff\"}"}) {
        auto value = config::parse_strict_json(text);
        ASSERT_FALSE(value) << text;
        EXPECT_FALSE(value.error().message.empty());
        // The library starts its exception texts with this tag; it must be removed before the
        // message is shown.
        EXPECT_EQ(value.error().message.find("[json.exception"), std::string::npos) << value.error().message;
    }
    EXPECT_TRUE(config::parse_strict_json(" {\"a\": 1}\n\t "));
}

TEST(StrictJson, OrderedParseKeepsMemberOrder) {
    auto value = config::parse_strict_ordered_json(R"({"z": 1, "a": 2})");
    ASSERT_TRUE(value);
    // A plain nlohmann::json object sorts its keys and would give "a" first.
    EXPECT_EQ(value->begin().key(), "z");
}

TEST(StrictJson, RenderIsPrettyUnescapedUtf8WithoutFinalLineFeed) {
    nlohmann::ordered_json doc = {{"b", "é\"\n"}, {"a", nlohmann::ordered_json::array()}};
    auto text = config::render_json(doc);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n  \"b\": \"é\\\"\\n\",\n  \"a\": []\n}");

    // A lone \xff cannot be written as JSON text, and the failure must come back as an error, not
    // as an exception.
    auto bad = config::render_json(nlohmann::json{{"a", "\xff"}});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("UTF-8"), std::string::npos) << bad.error().message;
}

using StrictJsonFile = test::HomeTest;

TEST_F(StrictJsonFile, SaveWritesTheRenderedTextOrNothing) {
    auto path = home_.work() / "state.json";
    test::write_file(path, "old");
    ASSERT_TRUE(config::save_json_file(path, nlohmann::ordered_json{{"k", 1}}));
    EXPECT_EQ(test::read_file(path), "{\n  \"k\": 1\n}");

    // \xc3 starts a two-byte sequence that never ends, so rendering fails. The earlier content
    // must remain, which means rendering comes before the file is opened for writing.
    EXPECT_FALSE(config::save_json_file(path, nlohmann::json{{"k", "\xc3"}}));
    EXPECT_EQ(test::read_file(path), "{\n  \"k\": 1\n}");
}
