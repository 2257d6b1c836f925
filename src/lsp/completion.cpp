/*
 * Reads a server's completion answer into items, turns them into proposals tied to one request,
 * and works out what showing or accepting a proposal needs. read_completion_list sorts the items
 * by sort text, make_proposals numbers them in the order given, and proposal_sort_key pairs that
 * number with the match result. A proposal keeps the request's offset beside its resolved range,
 * so completion_stretch can later adjust the range to a cursor that has moved. No state is kept
 * between calls.
 */
#include "lsp/completion.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include "base/text.h"
#include "lsp/markup.h"
#include "text/ranking.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

constexpr std::string_view BULLET = "\u2022";

// The second trim removes the space that stood between bullet and name: " • push" becomes "push".
// Bullets directly after one another all go.
std::string clean_label(std::string_view label) {
    std::string_view text = base::trim_space(label);
    while (text.starts_with(BULLET)) text.remove_prefix(BULLET.size());
    return std::string(base::trim_space(text));
}

// Null when the member is missing or no string, which lets callers chain fallbacks. The pointer
// leads into `value` and must not outlive it.
const json* string_of(const json& value, std::string_view key) {
    const json& m = member(value, key);
    return m.is_string() ? &m : nullptr;
}

}  // namespace

// Only a string label is required. The cleaned label, without bullet, then stands in for a missing
// insert, filter or sort text.
std::optional<CompletionItem> read_completion_item(const json& value) {
    const json* label = string_of(value, "label");
    if (!label) return std::nullopt;
    CompletionItem item;
    item.label = clean_label(label->get_ref<const std::string&>());

    const json& edit = member(value, "textEdit");
    item.edit_range = read_range(member(edit, "range"));
    // An edit that offers separate insert and replace ranges has no "range"; the replace range is
    // used for it.
    if (!item.edit_range) item.edit_range = read_range(member(edit, "replace"));

    // The edit's own text goes with its range, so it wins over "insertText".
    if (const json* text = string_of(edit, "newText"))
        item.insert_text = text->get<std::string>();
    else if (const json* insert = string_of(value, "insertText"))
        item.insert_text = insert->get<std::string>();
    else
        item.insert_text = item.label;

    if (auto kind = read_non_negative(member(value, "kind"))) item.kind = static_cast<uint32_t>(*kind);

    if (const json* detail = string_of(value, "detail"))
        item.detail = detail->get<std::string>();
    else if (const json* detail = string_of(member(value, "labelDetails"), "detail"))
        item.detail = std::string(base::trim_space(detail->get_ref<const std::string&>()));

    item.documentation = markup_content_text(member(value, "documentation"));

    const json* filter = string_of(value, "filterText");
    item.filter_text = filter ? filter->get<std::string>() : item.label;
    const json* sort = string_of(value, "sortText");
    item.sort_text = sort ? sort->get<std::string>() : item.label;

    // A missing format is an empty optional, which is unequal to 2, so the text counts as plain.
    item.is_snippet = read_non_negative(member(value, "insertTextFormat")) == 2u;
    item.additional_edits = read_text_edits(member(value, "additionalTextEdits"));
    return item;
}

CompletionList read_completion_list(const json& result) {
    CompletionList list;
    const json* items = nullptr;
    if (result.is_array()) {
        items = &result;
    } else if (result.is_object()) {
        const json& found = member(result, "items");
        if (found.is_array()) items = &found;
        const json& incomplete = member(result, "isIncomplete");
        list.incomplete = incomplete.is_boolean() && incomplete.get<bool>();
    }
    // Null or any other unexpected answer ends here as an empty, complete list.
    if (!items) return list;
    list.items.reserve(items->size());
    for (const json& element : *items)
        if (auto item = read_completion_item(element)) list.items.push_back(std::move(*item));
    // std::string compares its characters as unsigned bytes.
    std::stable_sort(
        list.items.begin(), list.items.end(),
        [](const CompletionItem& a, const CompletionItem& b) { return a.sort_text < b.sort_text; });
    return list;
}

json completion_context(std::string_view char_before, bool word_empty,
                        const std::vector<std::string>& trigger_characters) {
    // A trigger is reported only while no word has begun: with "." as a trigger, "foo." gives kind
    // 2 and "foo.b" gives kind 1.
    if (word_empty && !char_before.empty() &&
        std::find(trigger_characters.begin(), trigger_characters.end(), char_before) !=
            trigger_characters.end())
        return {{"triggerKind", 2}, {"triggerCharacter", std::string(char_before)}};
    return {{"triggerKind", 1}};
}

bool is_completion_trigger(std::string_view typed, const std::vector<std::string>& trigger_characters) {
    // An empty string is a prefix of every trigger and would match them all. A typed ":" does
    // count for the trigger "::".
    if (typed.empty()) return false;
    return std::any_of(trigger_characters.begin(), trigger_characters.end(),
                       [typed](const std::string& trigger) { return trigger.starts_with(typed); });
}

std::vector<ProposalData> make_proposals(std::vector<CompletionItem> items, const ProposalRequest& request,
                                         const RangeResolver& resolve) {
    using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
    // Remembers each distinct range with its outcome, failures included, so `resolve` runs once
    // per range however many items share it.
    std::map<Key, std::optional<std::pair<int32_t, int32_t>>> resolved;
    std::vector<ProposalData> out;
    out.reserve(items.size());
    for (CompletionItem& item : items) {
        ProposalData data;
        data.index = uint32_t(out.size());
        data.request_offset = request.request_offset;
        data.encoding = request.encoding;
        data.request_version = request.request_version;
        if (const auto& range = item.edit_range) {
            const Key key{range->start.line, range->start.character, range->end.line, range->end.character};
            auto found = resolved.find(key);
            if (found == resolved.end()) found = resolved.emplace(key, resolve(*range)).first;
            if (found->second) {
                data.range_resolved = true;
                data.range_start = found->second->first;
                data.range_end = found->second->second;
            }
        }
        // Must come before the move below, which leaves the item's strings unspecified; `range`
        // above refers into the item too.
        data.filter_lower = base::lower_case(item.filter_text);
        data.item = std::move(item);
        out.push_back(std::move(data));
    }
    return out;
}

std::optional<std::pair<int32_t, int32_t>> range_in_request_line(const LspRange& range,
                                                                 const ProposalRequest& request) {
    // Checked before the cast, which would turn -1 into a huge line number.
    if (request.request_line < 0) return std::nullopt;
    const auto line = uint32_t(request.request_line);
    if (range.start.line != line || range.end.line != line) return std::nullopt;
    // Columns are counted in the request's encoding and converted against the line's text as it
    // was at the request. In an ASCII line starting at 100, columns 4 and 7 become 104 and 107.
    const auto at = [&](uint32_t column) {
        return int32_t(std::min<int64_t>(
            int64_t(request.request_line_start) +
                protocol_column_to_chars(request.request_line_text, column, request.encoding),
            INT32_MAX));
    };
    return std::pair{at(range.start.character), at(range.end.character)};
}

// Only the filter text is lowered beforehand; the caller must pass the word already in lower case.
std::optional<int> proposal_matches(const ProposalData& proposal, std::string_view lowered_word) {
    return text::lowered_subsequence_match(proposal.filter_lower, lowered_word);
}

ProposalSortKey proposal_sort_key(const ProposalData& proposal, std::string_view lowered_word) {
    return {proposal_matches(proposal, lowered_word), proposal.index};
}

// Without a resolved range the stretch runs from the word's start to the cursor. With range 7 to
// 12, a request at 10 and the cursor now at 12, the shift is 2 and the stretch is 7 to 14,
// provided the text is that long.
Stretch completion_stretch(const ProposalData& proposal, int32_t word_start, int32_t cursor, int32_t length) {
    // Wide enough that no offset a server or a buffer gives can overflow.
    int64_t start = word_start;
    int64_t end = cursor;
    if (proposal.range_resolved) {
        // Text typed since the request pushes the range's end along, and deleted text pulls it
        // back. A range that ended before the request's offset is not moved.
        const int64_t shift =
            proposal.request_offset <= proposal.range_end ? int64_t(cursor) - proposal.request_offset : 0;
        // Taking the minimum here and the maximum below keeps the cursor inside the stretch, even
        // when the range lies wholly to one side of it.
        start = std::min<int64_t>(proposal.range_start, cursor);
        end = std::max<int64_t>(int64_t(proposal.range_end) + shift, cursor);
    }
    const int64_t last = std::max<int32_t>(length, 0);
    // The start is clamped first because it is the lower bound for the end, and std::clamp needs
    // its bounds in order.
    start = std::clamp<int64_t>(start, 0, last);
    end = std::clamp<int64_t>(end, start, last);
    return {int32_t(start), int32_t(end)};
}

std::string unescape_snippet_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Stepping past the escaped character keeps it from being read as an escape itself: two
        // backslashes give one, and "\$" gives "$". A lone backslash at the end is dropped.
        if (++i < text.size()) out += text[i];
    }
    return out;
}

// True for "push(x)" and for an open "push(", false for "push" and for "push()", whose parentheses
// are empty.
bool inserts_call(std::string_view insert_text) {
    if (insert_text.find('(') == std::string_view::npos) return false;
    return insert_text == "(" || !insert_text.ends_with("()");
}

// The table is indexed by the kind's number, so its entries must keep their places; entry 0 only
// fills the gap. Null means no icon, also for a missing kind or one of 26 and above.
const char* completion_kind_icons(std::optional<uint32_t> kind) {
    static constexpr std::array<const char*, 26> ICONS = {
        nullptr,                       // 0
        nullptr,                       // Text
        nullptr,                       // Method: a letter (completion_kind_letter)
        nullptr,                       // Function: a letter
        nullptr,                       // Constructor: a letter
        "lang-struct-field-symbolic",  // Field
        "lang-variable-symbolic",      // Variable
        nullptr,                       // Class: a letter
        nullptr,                       // Interface: a letter
        nullptr,                       // Module: a letter
        "lang-struct-field-symbolic",  // Property
        nullptr,                       // Unit
        "lang-variable-symbolic",      // Value
        "lang-enum-symbolic",          // Enum
        nullptr,                       // Keyword
        nullptr,                       // Snippet
        nullptr,                       // Color
        nullptr,                       // File
        nullptr,                       // Reference
        nullptr,                       // Folder
        "lang-enum-value-symbolic",    // EnumMember
        "lang-define-symbolic",        // Constant
        "lang-struct-symbolic",        // Struct
        nullptr,                       // Event
        nullptr,                       // Operator
        "lang-typedef-symbolic",       // TypeParameter
    };
    if (!kind || *kind >= ICONS.size()) return nullptr;
    return ICONS[*kind];
}

// Each kind given a letter has a null entry in the icon table, so a kind never gets both; some get
// neither.
const char* completion_kind_letter(std::optional<uint32_t> kind) {
    if (!kind) return nullptr;
    switch (*kind) {
        case 2: return "m";       // Method
        case 3:                   // Function
        case 4: return "\u0192";  // Constructor: ƒ
        case 7:                   // Class
        case 8: return "c";       // Interface
        case 9: return "n";       // Module
        default: return nullptr;
    }
}

std::optional<std::string> completion_comment(const CompletionItem& item) {
    if (!item.documentation) return std::nullopt;
    std::string_view text = *item.documentation;
    // Without a blank line find gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find("\n\n"));
    std::string out;
    for (const std::string& word : base::split_at_space(text)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// A blank line separates the two when both are present; the result is empty only when the item has
// neither.
std::optional<std::string> completion_details(const CompletionItem& item) {
    if (item.detail && item.documentation) return *item.detail + "\n\n" + *item.documentation;
    if (item.detail) return item.detail;
    return item.documentation;
}

}  // namespace tessarin::lsp
