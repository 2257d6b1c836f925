#pragma once
// Completion from a language server without any widget: the items of a
// "textDocument/completion" reply read into records and put in the server's
// order, the context a request announces, how a proposal matches the word
// being typed and where it sorts, which stretch of text choosing it
// replaces, and the texts its row in the popup shows.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/protocol.h"

namespace tessarin::lsp {

struct CompletionItem {
    // Blanks and leading "•" bullets taken off.
    std::string label;
    std::string filter_text;
    std::string sort_text;
    std::string insert_text;
    std::vector<TextEdit> additional_edits;
    std::optional<std::string> detail;
    std::optional<std::string> documentation;
    std::optional<uint32_t> kind;
    // What insert_text replaces, when the server said.
    std::optional<LspRange> edit_range;
    bool is_snippet = false;
    bool operator==(const CompletionItem&) const = default;
};

// One element of a completion reply; none unless it is an object with a
// string "label".
std::optional<CompletionItem> read_completion_item(const nlohmann::json& value);

// The items of a reply in the order they are offered: sorted by sort text,
// byte by byte, equal sort texts in the server's order.
struct CompletionList {
    std::vector<CompletionItem> items;
    // More typing may bring items the server left out: ask again.
    bool incomplete = false;
};

// The result of a completion request: an array of items, or an object with
// its "items" (and "isIncomplete" only when it is the boolean true);
// anything else has no items.
CompletionList read_completion_list(const nlohmann::json& result);

// The "context" of a request: the character before the cursor names the
// trigger when the word being completed is empty and the character equals
// one of the server's trigger characters; otherwise an ordinary request.
nlohmann::json completion_context(std::string_view char_before, bool word_empty,
                                  const std::vector<std::string>& trigger_characters);

// Whether a typed character opens completion: one of the server's trigger
// characters begins with it (":" for "::").
bool is_completion_trigger(std::string_view typed, const std::vector<std::string>& trigger_characters);

// What one proposal holds, made once when the reply is read.
struct ProposalData {
    CompletionItem item;
    // Both ends of the item's edit range found in the buffer.
    bool range_resolved = false;
    int32_t range_start = 0;
    int32_t range_end = 0;
    // The place in the sorted reply, from 0.
    uint32_t index = 0;
    // The cursor's character offset when the request was made.
    int32_t request_offset = 0;
    // The additional edits are placed with it.
    PositionEncoding encoding = PositionEncoding::Utf16;
    // The document's edit count when the request was made.
    uint64_t request_version = 0;
    // The filter text lower-cased once, for matching at every keystroke.
    std::string filter_lower;
};

// What every proposal of one reply shares.
struct ProposalRequest {
    int32_t request_offset = 0;
    PositionEncoding encoding = PositionEncoding::Utf16;
    uint64_t request_version = 0;
    // The cursor's line when the request was made: its number, the offset
    // of its first character and its text without the line end. Edit
    // ranges are placed in it, not in the text as it is when the reply
    // comes, which may have changed meanwhile.
    int32_t request_line = 0;
    int32_t request_line_start = 0;
    std::string request_line_text;
};

// The character offsets of an edit range in the request's line (a column
// past its end is its end); none unless both ends lie on that line, as the
// protocol wants of a completion's range.
std::optional<std::pair<int32_t, int32_t>> range_in_request_line(const LspRange& range,
                                                                 const ProposalRequest& request);

// The character offsets of an edit range's ends in the buffer; none when
// either end is not found.
using RangeResolver = std::function<std::optional<std::pair<int32_t, int32_t>>(const LspRange& range)>;

// The proposals of sorted items, numbered in order. Each distinct edit
// range is resolved once: the items of a reply mostly share one.
std::vector<ProposalData> make_proposals(std::vector<CompletionItem> items, const ProposalRequest& request,
                                         const RangeResolver& resolve);

// The match tier of a proposal for a lower-cased word: 0 when the word is
// empty or begins the filter text, 1 when its characters occur in it in
// order, none otherwise (as text::subsequence_match).
std::optional<int> proposal_matches(const ProposalData& proposal, std::string_view lowered_word);

// Tier, then place in the reply; a missing part sorts first.
using ProposalSortKey = std::pair<std::optional<int>, std::optional<uint32_t>>;
ProposalSortKey proposal_sort_key(const ProposalData& proposal, std::string_view lowered_word);

// The character offsets a chosen proposal replaces, given the word's start
// and the cursor now, within a buffer of `length` characters. An edit range
// that reached the cursor of the request grows by what was typed since.
struct Stretch {
    int32_t start = 0;
    int32_t end = 0;
    bool operator==(const Stretch&) const = default;
};
Stretch completion_stretch(const ProposalData& proposal, int32_t word_start, int32_t cursor, int32_t length);

// A snippet without places: each backslash gives the character after it,
// and a last lone backslash goes.
std::string unescape_snippet_text(std::string_view text);

// Whether inserting the text starts a call whose signature is worth
// showing: it holds "(" and is "(" itself or does not end with "()".
bool inserts_call(std::string_view insert_text);

// The icon name of a completion item kind; null for none.
const char* completion_kind_icons(std::optional<uint32_t> kind);
// The letter a row shows for a kind whose toolkit icon is a letter between
// braces (functions, methods, classes, modules): at a row's size the letter
// and the braces read as one glyph drawn over another. Null for the others.
const char* completion_kind_letter(std::optional<uint32_t> kind);

// The row's comment: the documentation's first paragraph on one line,
// every run of white space one space.
std::optional<std::string> completion_comment(const CompletionItem& item);
// The details pane: the detail, a blank line and the documentation; the
// one there is when only one is.
std::optional<std::string> completion_details(const CompletionItem& item);

}  // namespace tessarin::lsp
