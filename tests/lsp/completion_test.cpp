/*
 * Checks how completion replies become list entries and how those entries behave as the user
 * types. JSON items go through read_completion_item or read_completion_list, then make_proposals
 * turns the readable ones into ProposalData, which the tests match, sort and measure against the
 * typed word and the cursor. The rest covers trigger contexts, snippet unescaping, kind icons and
 * the text shown beside an entry. Most tests are tables of input and expected output with no
 * shared state, so a row can be added without touching the others.
 */
#include "lsp/completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "text/ranking.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

// The line is fixed at 0, so the two character numbers alone tell one range from another.
json range_json(uint32_t start, uint32_t end) {
    return {{"start", {{"line", 0}, {"character", start}}}, {"end", {{"line", 0}, {"character", end}}}};
}

// The parsed form of range_json(2, 5); both must change together.
const lsp::LspRange RANGE_2_5{{0, 2}, {0, 5}};

std::vector<std::string> labels(const std::vector<lsp::CompletionItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

// Proposals named by their filter texts, in reply order.
std::vector<lsp::ProposalData> proposals(const std::vector<std::string>& filters) {
    std::vector<lsp::CompletionItem> items;
    // The optional is dereferenced unchecked, so a filter has to be a string that reads as a
    // label. With no other field given, the label also serves as filter, sort and insert text.
    for (const auto& f : filters) items.push_back(*lsp::read_completion_item({{"label", f}}));
    // The resolver answers nothing, so these proposals carry no buffer range; matching and sorting
    // do not need one.
    return lsp::make_proposals(std::move(items), {}, [](const lsp::LspRange&) { return std::nullopt; });
}

// The filter texts shown for a word, in the order the list shows them.
std::vector<std::string> shown(const std::vector<lsp::ProposalData>& all, const std::string& word) {
    // Pointers into the caller's vector, valid here because it is neither changed nor freed before
    // the texts are copied out.
    std::vector<const lsp::ProposalData*> kept;
    for (const auto& p : all)
        if (lsp::proposal_matches(p, word)) kept.push_back(&p);
    // The sort is stable, so proposals with equal keys stay in reply order and the expected lists
    // are unambiguous.
    std::stable_sort(kept.begin(), kept.end(), [&](auto* a, auto* b) {
        return lsp::proposal_sort_key(*a, word) < lsp::proposal_sort_key(*b, word);
    });
    std::vector<std::string> out;
    for (auto* p : kept) out.push_back(p->item.filter_text);
    return out;
}

}  // namespace

TEST(CompletionItems, ReadTable) {
    struct Case {
        const char* name;
        json value;
        std::optional<lsp::CompletionItem> expected;
    };
    lsp::CompletionItem word;
    // A bare label fills all four texts; this is the item that the rows below start from.
    word.label = word.filter_text = word.sort_text = word.insert_text = "word";
    // Copies the plain item and applies one change, so an expected value spells out just where it
    // differs from a bare "word".
    const auto with = [&](auto change) {
        lsp::CompletionItem item = word;
        change(item);
        return item;
    };
    const Case cases[] = {
        {"no label", {{"insertText", "x"}}, std::nullopt},
        {"label not a string", {{"label", 3}}, std::nullopt},
        {"not an object", json::array({"word"}), std::nullopt},
        {"bullets and blanks cleaned", {{"label", " \u2022\u2022 \u00a0word\t"}}, word},
        {"only bullets", {{"label", "\u2022\u2022"}}, with([](auto& i) {
             // A label that is cleaned down to nothing still gives an item with empty texts, not a
             // rejected one.
             i.label = i.filter_text = i.sort_text = i.insert_text = "";
         })},
        {"bullets between blanks: the leading ones go", {{"label", " \u2022 \u2022 "}}, with([](auto& i) {
             i.label = i.filter_text = i.sort_text = i.insert_text = "\u2022";
         })},
        {"insert and replace edit",
         {{"label", "word"},
          {"textEdit", {{"insert", range_json(2, 3)}, {"replace", range_json(2, 5)}, {"newText", "words"}}}},
         with([](auto& i) {
             // With both ranges present the replace range wins: 2 to 5 is taken, not the insert
             // range 2 to 3.
             i.edit_range = RANGE_2_5;
             i.insert_text = "words";
         })},
        {"range without newText",
         {{"label", "word"}, {"insertText", "w()"}, {"textEdit", {{"range", range_json(2, 5)}}}},
         with([](auto& i) {
             // A missing newText does not void the edit: its range is used and insertText supplies
             // the text.
             i.edit_range = RANGE_2_5;
             i.insert_text = "w()";
         })},
        {"unreadable range",
         {{"label", "word"}, {"textEdit", {{"range", {{"start", range_json(2, 5)["start"]}}}}}},
         word},
        {"filter and sort texts, empty ones too",
         {{"label", "word"}, {"filterText", ""}, {"sortText", "0001"}},
         with([](auto& i) {
             // An empty string counts as given. It does not fall back to the label as an absent
             // field does.
             i.filter_text = "";
             i.sort_text = "0001";
         })},
        {"empty detail beats labelDetails",
         {{"label", "word"}, {"detail", ""}, {"labelDetails", {{"detail", "(int)"}}}},
         with([](auto& i) { i.detail = ""; })},
        {"labelDetails detail trimmed",
         {{"label", "word"}, {"labelDetails", {{"detail", "  (int x) "}}}},
         with([](auto& i) { i.detail = "(int x)"; })},
        {"kinds 0 and 99 are kept", {{"label", "word"}, {"kind", 99}}, with([](auto& i) { i.kind = 99; })},
        {"negative kind", {{"label", "word"}, {"kind", -1}}, word},
        {"snippet", {{"label", "word"}, {"insertTextFormat", 2}}, with([](auto& i) { i.is_snippet = true; })},
        {"snippet as text", {{"label", "word"}, {"insertTextFormat", "2"}}, word},
        {"plain text format", {{"label", "word"}, {"insertTextFormat", 1}}, word},
        {"readable additional edits",
         {{"label", "word"},
          {"additionalTextEdits", json::array({{{"range", range_json(0, 0)}, {"newText", "#include <x.h>\n"}},
                                               {{"range", range_json(0, 0)}}})}},
         with([](auto& i) {
             // The second edit has no newText and is dropped by itself; the first edit and the
             // item survive.
             i.additional_edits = {{{{0, 0}, {0, 0}}, "#include <x.h>\n"}};
         })},
        {"plain documentation", {{"label", "word"}, {"documentation", "Copies."}}, with([](auto& i) {
             i.documentation = "Copies.";
         })},
        {"markdown documentation",
         {{"label", "word"}, {"documentation", {{"kind", "markdown"}, {"value", "**Copies** `n`"}}}},
         with([](auto& i) { i.documentation = "Copies n"; })},
        {"unreadable documentation", {{"label", "word"}, {"documentation", {{"kind", "markdown"}}}}, word},
    };
    // Whole optionals are compared, so a rejected item and a wrong field both fail the row. Fields
    // of the wrong type or range, such as kind -1 or the format "2", are expected to read as
    // absent.
    for (const Case& c : cases) EXPECT_EQ(lsp::read_completion_item(c.value), c.expected) << c.name;
}

TEST(CompletionItems, RepliesAreArraysOrObjectsAndSortStablyByBytes) {
    struct Case {
        json reply;
        std::vector<std::string> labels;
        bool incomplete;
    };
    // Listed b before a and without sort texts, so the expected a, b shows that labels are used
    // for ordering.
    const json two = json::array({{{"label", "b"}}, {{"label", "a"}}});
    // A reply may be a bare array or an object holding one. The incomplete flag must be a real
    // boolean, and it is kept even when the items cannot be read; null or a string gives an empty,
    // complete list.
    const Case cases[] = {
        {two, {"a", "b"}, false},
        {{{"isIncomplete", true}, {"items", two}}, {"a", "b"}, true},
        {{{"isIncomplete", "true"}, {"items", two}}, {"a", "b"}, false},
        {{{"isIncomplete", true}, {"items", "none"}}, {}, true},
        {nullptr, {}, false},
        {"items", {}, false},
        // Sort text first; equal sort texts keep the server's order; a
        // prefix first; bytes, not letters.
        {json::array({{{"label", "x"}, {"sortText", "b"}},
                      {{"label", "y"}, {"sortText", "a"}},
                      {{"label", "z"}, {"sortText", "a"}},
                      {{"label", "skipped"}, {"sortText", 1}, {"kind", 1}, {"labelx", 0}},
                      {{"nolabel", "w"}},
                      {{"label", "\u00e9"}},
                      {{"label", "Z"}},
                      {{"label", "ab"}, {"sortText", "a"}},
                      {{"label", "aa"}, {"sortText", "aa"}}}),
         {"Z", "y", "z", "ab", "aa", "x", "skipped", "\u00e9"},
         false},
    };
    for (const Case& c : cases) {
        const auto list = lsp::read_completion_list(c.reply);
        EXPECT_EQ(labels(list.items), c.labels) << c.reply.dump();
        EXPECT_EQ(list.incomplete, c.incomplete) << c.reply.dump();
    }
}

TEST(CompletionItems, TriggerContextAndTriggerCharacters) {
    const std::vector<std::string> triggers = {".", "->", "::"};
    EXPECT_EQ(lsp::completion_context(".", true, triggers),
              (json{{"triggerKind", 2}, {"triggerCharacter", "."}}));
    // A typed word, a character not a trigger itself, or no character at all.
    EXPECT_EQ(lsp::completion_context(".", false, triggers), (json{{"triggerKind", 1}}));
    // ">" is just a part of the trigger "->", so the request is reported as a plain invocation and
    // names no trigger character.
    EXPECT_EQ(lsp::completion_context(">", true, triggers), (json{{"triggerKind", 1}}));
    EXPECT_EQ(lsp::completion_context("", true, triggers), (json{{"triggerKind", 1}}));
    EXPECT_EQ(lsp::completion_context(".", true, {}), (json{{"triggerKind", 1}}));

    const std::vector<std::string> dot_colons = {".", "::"};
    EXPECT_TRUE(lsp::is_completion_trigger(".", dot_colons));
    // Here a single character of a longer trigger is enough: ":" counts for "::".
    // completion_context is stricter and wants the whole trigger.
    EXPECT_TRUE(lsp::is_completion_trigger(":", dot_colons));
    for (const char* other : {">", "a", " ", ""}) EXPECT_FALSE(lsp::is_completion_trigger(other, dot_colons));
}

TEST(CompletionItems, WordsShowPrefixMatchesFirstThenLettersInOrder) {
    const auto all = proposals({"tab", "list", "String", "first", "stack", "getItem", "getString", "gsub"});
    // "String" and "stack" begin with "st" and come first, in reply order. "list", "first" and
    // "getString" merely contain s and later t; "tab", "getItem" and "gsub" lack one of the two in
    // that order and drop out.
    EXPECT_EQ(shown(all, "st"), (std::vector<std::string>{"String", "stack", "list", "first", "getString"}));
    EXPECT_EQ(shown(all, "gs"), (std::vector<std::string>{"gsub", "getString"}));
    // The word comes lower-cased; the filter text is lowered once.
    EXPECT_EQ(shown(all, "get"), (std::vector<std::string>{"getItem", "getString"}));
    // An empty word matches everything and leaves the reply order alone.
    EXPECT_EQ(shown(all, ""), (std::vector<std::string>{"tab", "list", "String", "first", "stack", "getItem",
                                                        "getString", "gsub"}));
    // "tab" has no z, so its key carries no rank. Asking for a key does not itself filter.
    EXPECT_EQ(lsp::proposal_sort_key(all[0], "zz"), (lsp::ProposalSortKey{std::nullopt, 0u}));
    // A default key sorts ahead of a matching proposal's key, so the list has to be filtered with
    // proposal_matches before it is sorted, as shown() does.
    EXPECT_LT(lsp::ProposalSortKey{}, lsp::proposal_sort_key(all[0], ""));
}

TEST(CompletionItems, LoweredMatchAgreesWithSubsequenceMatch) {
    // Lowering the name beforehand has to give the same answer as the matcher that takes the name
    // as it is. The 6 names and 9 queries make 54 pairs, among them accents, a sharp s that could
    // be folded to ss, invalid UTF-8 bytes and empty strings.
    for (const char* name : {"getString", "\u00c9t\u00e9", "stra\u00dfe", "x\xffy", "", "ab"})
        for (const char* query : {"", "gs", "\u00e9t", "strasse", "stra\u00df", "x\xfe", "ab", "abc", "b"})
            EXPECT_EQ(text::lowered_subsequence_match(base::lower_case(name), query),
                      text::subsequence_match(name, query))
                << name << " / " << query;
}

TEST(CompletionItems, OneResolutionPerDistinctRange) {
    std::vector<lsp::CompletionItem> items;
    // Fifty items share one range, one has a range of its own and one has no edit, which makes 52
    // proposals but two distinct ranges.
    for (int i = 0; i < 50; ++i)
        items.push_back(
            *lsp::read_completion_item({{"label", "w" + std::to_string(i)},
                                        {"textEdit", {{"range", range_json(2, 5)}, {"newText", "w"}}}}));
    items.push_back(*lsp::read_completion_item(
        {{"label", "far"}, {"textEdit", {{"range", range_json(9, 9)}, {"newText", "w"}}}}));
    items.push_back(*lsp::read_completion_item({{"label", "plain"}}));
    std::vector<lsp::LspRange> asked;
    const auto data =
        lsp::make_proposals(std::move(items), {100, lsp::PositionEncoding::Utf8, 7, 0, 0, {}},
                            [&](const lsp::LspRange& r) -> std::optional<std::pair<int32_t, int32_t>> {
                                asked.push_back(r);
                                // Stands for a range that cannot be placed in the buffer.
                                if (r.start.character == 9) return std::nullopt;
                                return std::pair{95, 100};
                            });
    // One question per distinct range, in order of first appearance; asking per item would give 51
    // entries here.
    EXPECT_EQ(asked, (std::vector<lsp::LspRange>{RANGE_2_5, {{0, 9}, {0, 9}}}));
    ASSERT_EQ(data.size(), 52u);
    EXPECT_TRUE(data[49].range_resolved);
    EXPECT_EQ(std::pair(data[49].range_start, data[49].range_end), std::pair(95, 100));
    // The index is the item's place in the list, and the request's offset and version are copied
    // into the proposal.
    EXPECT_EQ(data[49].index, 49u);
    EXPECT_EQ(data[49].request_offset, 100);
    EXPECT_EQ(data[49].request_version, 7u);
    EXPECT_FALSE(data[50].range_resolved);
    // Unresolved for different reasons: item 50 was asked about and got no answer, while item 51
    // had no range to ask about.
    EXPECT_FALSE(data[51].range_resolved);
}

TEST(CompletionItems, StretchGrowsWithWhatWasTypedAfterTheRequest) {
    struct Case {
        const char* name;
        bool resolved;
        int32_t range_start, range_end, request, word_start, cursor, length;
        lsp::Stretch expected;
    };
    // In the first row the range ended at the request, 100, and the cursor is now at 102, so the
    // end moves along to 102. A range that ended earlier, at 95, still reaches the cursor, and one
    // that runs past it keeps its end at 104. Results stay within the buffer length, and a
    // backwards range collapses to the cursor.
    const Case cases[] = {
        {"typed two more", true, 95, 100, 100, 97, 102, 200, {95, 102}},
        {"range ends before the request", true, 90, 95, 100, 97, 102, 200, {90, 102}},
        {"range past the cursor", true, 95, 104, 100, 97, 100, 200, {95, 104}},
        {"unresolved: the word", false, 0, 0, 100, 97, 102, 200, {97, 102}},
        {"clamped to the buffer", true, 95, 100, 100, 97, 102, 101, {95, 101}},
        {"extremes never overflow",
         true,
         INT32_MIN,
         INT32_MAX,
         INT32_MIN,
         INT32_MIN,
         INT32_MAX,
         INT32_MAX,
         {0, INT32_MAX}},
        {"backwards range", true, 100, 90, 100, 97, 98, 200, {98, 98}},
        {"negative length", true, 5, 9, 9, 5, 9, -3, {0, 0}},
    };
    for (const Case& c : cases) {
        lsp::ProposalData data;
        data.range_resolved = c.resolved;
        data.range_start = c.range_start;
        data.range_end = c.range_end;
        data.request_offset = c.request;
        EXPECT_EQ(lsp::completion_stretch(data, c.word_start, c.cursor, c.length), c.expected) << c.name;
    }
}

TEST(CompletionItems, InsertionTexts) {
    EXPECT_EQ(lsp::unescape_snippet_text("\\{x\\}"), "{x}");
    // The input is a, two backslashes, b, one backslash. The pair becomes one and the lone one at
    // the end is dropped.
    EXPECT_EQ(lsp::unescape_snippet_text("a\\\\b\\"), "a\\b");
    EXPECT_EQ(lsp::unescape_snippet_text(""), "");
    struct Call {
        const char* text;
        bool call;
    };
    // An open parenthesis or a filled pair counts as a call with arguments. A text ending in an
    // empty pair does not, even after a filled one as in f(x)().
    for (const Call& c : {Call{"strncpy(", true}, Call{"(", true}, Call{"f()", false}, Call{"f(a, b)", true},
                          Call{"()", false}, Call{"member", false}, Call{"f(x)()", false}})
        EXPECT_EQ(lsp::inserts_call(c.text), c.call) << c.text;
}

// A row shows one glyph for its kind: an icon of one glyph, or a letter
// where the toolkit's icon is a letter between braces ("ƒ" over "{}" at a
// row's size), never both.
TEST(CompletionItems, KindIconsAndLetters) {
    struct Case {
        std::optional<uint32_t> kind;
        const char* icon;
        const char* letter;
    };
    // Kinds without a glyph, including numbers beyond the listed ones such as 99 and UINT32_MAX,
    // must give null from both functions.
    const Case cases[] = {
        {std::nullopt, nullptr, nullptr},
        {0, nullptr, nullptr},
        {1, nullptr, nullptr},
        {2, nullptr, "m"},
        {3, nullptr, "\u0192"},
        {4, nullptr, "\u0192"},
        {7, nullptr, "c"},
        {8, nullptr, "c"},
        {9, nullptr, "n"},
        {10, "lang-struct-field-symbolic", nullptr},
        {14, nullptr, nullptr},
        {20, "lang-enum-value-symbolic", nullptr},
        {21, "lang-define-symbolic", nullptr},
        {22, "lang-struct-symbolic", nullptr},
        {24, nullptr, nullptr},
        {25, "lang-typedef-symbolic", nullptr},
        {26, nullptr, nullptr},
        {99, nullptr, nullptr},
        {UINT32_MAX, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Widened to 64 bits so that -1 can label the row without a kind and UINT32_MAX still
        // prints as itself.
        const int64_t kind = c.kind ? int64_t(*c.kind) : -1;
        // EXPECT_STREQ takes two null pointers as equal, and a null against a string as a failure,
        // so null can be an expected value.
        EXPECT_STREQ(lsp::completion_kind_icons(c.kind), c.icon) << kind;
        EXPECT_STREQ(lsp::completion_kind_letter(c.kind), c.letter) << kind;
    }
}

TEST(CompletionItems, CommentIsTheFirstParagraphOnOneLine) {
    lsp::CompletionItem item;
    EXPECT_EQ(lsp::completion_comment(item), std::nullopt);
    EXPECT_EQ(lsp::completion_details(item), std::nullopt);
    // The leading blanks go, the line break with its indent and the em space each become one
    // space, and the blank line ends the comment.
    item.documentation = "  Copies at most\n    n characters.\u2003Safe.\n\nSecond paragraph.";
    EXPECT_EQ(lsp::completion_comment(item), "Copies at most n characters. Safe.");
    EXPECT_EQ(lsp::completion_details(item), item.documentation);
    item.detail = "char *";
    // The detail comes first, then a blank line, then the untouched documentation; with just one
    // of them present no separator is added.
    EXPECT_EQ(lsp::completion_details(item), "char *\n\n" + *item.documentation);
    item.documentation.reset();
    EXPECT_EQ(lsp::completion_details(item), "char *");
}
