// The readers of locations, code actions and workspace symbols, and the
// order the actions are shown in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/code_actions.h"
#include "lsp/locations.h"
#include "lsp/symbols.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// The range is one character wide on a single line: range(1, 2) runs from 1:2 to 1:3.
json range(uint32_t line, uint32_t character) {
    return {{"start", {{"line", line}, {"character", character}}},
            {"end", {{"line", line}, {"character", character + 1}}}};
}
// The expected counterpart of range: both must use the same width, or the comparisons of what was
// read with what was sent fail.
lsp::LspRange lsp_range(uint32_t line, uint32_t character) {
    return {{line, character}, {line, character + 1}};
}

}  // namespace

TEST(LocationReader, ReadsLocationsAndLinksInOrderLeavingOutWhatNamesNoLocalPlace) {
    struct Case {
        const char* name;
        json reply;
        std::vector<lsp::LspLocation> expected;
    };
    const json location = {{"uri", "file:///src/a.c"}, {"range", range(1, 2)}};
    const json link = {{"targetUri", "file:///src/b.c"},
                       {"targetRange", range(9, 0)},
                       {"targetSelectionRange", range(3, 4)}};
    // A reply may be null, one object or an array, and each gives a list. In the mixed array the
    // https entry drops out and the other two keep their order. A targetUri key makes an entry a
    // link even when its value is unusable, so 5 there gives nothing although a good uri stands
    // beside it. The target range is a fallback for a missing selection range only, not for an
    // unreadable one.
    const std::vector<Case> cases = {
        {"null", nullptr, {}},
        {"an empty array", json::array(), {}},
        {"one location object", location, {{"/src/a.c", lsp_range(1, 2)}}},
        {"an unreadable object", {{"uri", "file:///x"}}, {}},
        {"a number", 3, {}},
        {"a mixed array",
         json::array({location, link, {{"uri", "https://x/y.c"}, {"range", range(0, 0)}}}),
         {{"/src/a.c", lsp_range(1, 2)}, {"/src/b.c", lsp_range(3, 4)}}},
        {"a link without a selection range takes the target range",
         json::array({{{"targetUri", "file:///b"}, {"targetRange", range(9, 0)}}}),
         {{"/b", lsp_range(9, 0)}}},
        {"a link whose selection range is unreadable gives nothing, not the wider range",
         json::array(
             {{{"targetUri", "file:///b"}, {"targetRange", range(9, 0)}, {"targetSelectionRange", nullptr}}}),
         {}},
        {"a link with neither range", json::array({{{"targetUri", "file:///b"}}}), {}},
        {"a target URI wins over a plain uri",
         json::array({{{"targetUri", 5}, {"uri", "file:///a"}, {"range", range(0, 0)}}}),
         {}},
        {"a fractional column",
         json::array(
             {{{"uri", "file:///a"},
               {"range",
                json::parse(R"({"start":{"line":0,"character":1.0},"end":{"line":0,"character":2}})")}}}),
         {}},
    };
    // The reader never reports an error: what it cannot read is simply absent from the list.
    for (const auto& c : cases) EXPECT_EQ(lsp::locations_from_reply(c.reply), c.expected) << c.name;
}

TEST(CodeActionReader, ReadsLiteralsAndBareCommands) {
    // The string under "command" is what marks a bare command; in a code action literal that key
    // holds an object.
    const json bare = {{"title", "Run"}, {"command", "do.it"}, {"arguments", {1, 2}}, {"kind", "quickfix"}};
    auto action = lsp::read_code_action(bare);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->title, "Run");
    // The one title serves both the action and its command. The extra parentheses keep the
    // preprocessor from splitting the macro's argument at the commas inside the braces.
    EXPECT_EQ(action->command, (lsp::LspCommand{"Run", "do.it", json({1, 2})}));
    EXPECT_FALSE(action->kind) << "a bare command has no kind";
    // The raw copy still has the kind that was passed over above.
    EXPECT_EQ(action->raw, bare);

    // Several fields are odd here, and each is judged by itself: a preferred flag of the wrong
    // type does not stop the rest from being read.
    const json literal = {{"title", "Fix"},
                          {"kind", ""},
                          {"isPreferred", "yes"},
                          {"disabled", {{"reason", "Not here"}}},
                          {"edit", {{"changes", json::object()}}},
                          {"command", {{"command", "after"}}},
                          {"data", 7}};
    action = lsp::read_code_action(literal);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->kind, "");
    EXPECT_FALSE(action->is_preferred) << "only a boolean counts";
    EXPECT_EQ(action->disabled_reason, "Not here");
    EXPECT_EQ(action->edit, (json{{"changes", json::object()}}));
    // The inner command has neither title nor arguments. It is still usable, with an empty title
    // and null arguments, and does not borrow "Fix" from the action.
    EXPECT_EQ(action->command, (lsp::LspCommand{"", "after", nullptr}));
    EXPECT_EQ(action->raw, literal);

    EXPECT_FALSE(lsp::read_code_action({{"command", "x"}})) << "no title";
    // A null edit counts as no edit, and neither it nor the reasonless disabled object makes the
    // action unreadable.
    action = lsp::read_code_action({{"title", "t"}, {"disabled", {{"why", "x"}}}, {"edit", nullptr}});
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->disabled_reason) << "a disabled object without a reason counts as enabled";
    EXPECT_FALSE(action->edit);
    // The command's identifier has to be a string; without one there is nothing to send back to
    // the server.
    EXPECT_FALSE(lsp::read_command({{"title", "t"}, {"command", 3}}));
}

TEST(CodeActionReader, KindRanksAndLabels) {
    struct Case {
        std::optional<std::string> kind;
        int rank;
        const char* label;
    };
    // The three families match differently. "quickfix" counts only alone or before a dot, so
    // "quickfixes" falls to rank 3, while "refactoring" and "sources" are accepted on their
    // prefix. Case matters, and every kind that is not recognised shares rank 3 and has no label.
    for (const auto& [kind, rank, label] : std::vector<Case>{{"quickfix", 0, "Quick fix"},
                                                             {"quickfix.add", 0, "Quick fix"},
                                                             {"quickfixes", 3, ""},
                                                             {"refactor.extract", 1, "Refactor"},
                                                             {"refactoring", 1, "Refactor"},
                                                             {"sources", 2, "Source"},
                                                             {"source.organizeImports", 2, "Source"},
                                                             {"Quickfix", 3, ""},
                                                             {"", 3, ""},
                                                             {std::nullopt, 3, ""}}) {
        EXPECT_EQ(lsp::code_action_kind_rank(kind), rank) << kind.value_or("(none)");
        EXPECT_EQ(lsp::code_action_kind_label(kind), label) << kind.value_or("(none)");
    }
}

TEST(CodeActionReader, OrdersEnabledThenByKindThenPreferredKeepingTheServersOrderOtherwise) {
    // Leaves out kind and disabled unless they are asked for, so a plain action really lacks the
    // keys and does not carry nulls.
    auto action = [](const char* title, std::optional<std::string> kind, bool preferred = false,
                     bool disabled = false) {
        json a = {{"title", title}, {"isPreferred", preferred}};
        if (kind) a["kind"] = *kind;
        if (disabled) a["disabled"] = {{"reason", "no"}};
        return a;
    };
    // The number at the end is no action and must vanish without disturbing the others.
    const json reply =
        json::array({action("disabled fix", "quickfix", false, true), action("extract", "refactor"),
                     action("organize", "source.organizeImports", true), action("fix all", "source.fixAll"),
                     action("fix", "quickfix", true), action("plain", std::nullopt),
                     action("other plain", std::nullopt), 42});
    std::vector<std::string> titles;
    for (const auto& a : lsp::code_actions_from_reply(reply)) titles.push_back(a.title);
    // Being enabled outweighs the kind: "disabled fix" has rank 0 and still comes last. The
    // enabled ones follow by rank: fix 0, extract 1, organize and fix all 2, the two plain ones 3.
    // The plain pair ties on everything, so it keeps the order of the reply, which calls for a
    // stable sort.
    EXPECT_EQ(titles, (std::vector<std::string>{"fix", "extract", "organize", "fix all", "plain",
                                                "other plain", "disabled fix"}));
    EXPECT_TRUE(lsp::code_actions_from_reply(nullptr).empty());
    EXPECT_TRUE(lsp::code_actions_from_reply({{"title", "t"}}).empty()) << "an object is no list";
}

TEST(WorkspaceSymbolReader, ReadsBothFormsAndLeavesOutSymbolsWithoutALocalFile) {
    // Only the first two can be listed. The third has a URI that is no file, the fourth no
    // location, and the fifth a name that is not a string.
    const json reply = json::array({
        {{"name", "main"},
         {"kind", 12},
         {"containerName", "app"},
         {"location", {{"uri", "file:///p/m.c"}, {"range", range(4, 0)}}}},
        {{"name", "lazy"}, {"kind", -1}, {"containerName", ""}, {"location", {{"uri", "file:///p/l.c"}}}},
        {{"name", "remote"}, {"location", {{"uri", "jdt://x"}}}},
        {{"name", "no place"}},
        {{"name", 3}, {"location", {{"uri", "file:///p/n.c"}}}},
    });
    const auto symbols = lsp::workspace_symbols_from_reply(reply);
    // An assertion and not an expectation, because the lines below index both entries.
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, "main");
    EXPECT_EQ(symbols[0].kind, 12u);
    EXPECT_EQ(symbols[0].container_name, "app");
    EXPECT_EQ(symbols[0].path, "/p/m.c");
    EXPECT_EQ(symbols[0].range, lsp_range(4, 0));
    // The untouched entry is kept beside the fields read from it.
    EXPECT_EQ(symbols[0].raw, reply[0]);
    // The kind is unsigned, and -1 is read as 0 instead of wrapping to a huge number.
    EXPECT_EQ(symbols[1].kind, 0u);
    EXPECT_FALSE(symbols[1].container_name) << "an empty container is none";
    // A location with only a URI is enough to list a symbol; its range stays empty until something
    // supplies one.
    EXPECT_FALSE(symbols[1].range) << "unresolved";
    // One symbol outside an array gives nothing, unlike a single location, which the location
    // reader accepts.
    EXPECT_TRUE(lsp::workspace_symbols_from_reply(reply[0]).empty());
}
