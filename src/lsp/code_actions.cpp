/*
 * Turns the JSON a server answers with into CodeAction values in display order.
 * code_actions_from_reply passes each array element to read_code_action, which leaves commands to
 * read_command, and then sorts with code_action_order. That order and the label both rest on
 * code_action_kind_rank, so they cannot disagree about a kind. An element that cannot be read is
 * dropped without failing the rest.
 */
#include "lsp/code_actions.h"

#include <algorithm>

#include "lsp/protocol.h"

namespace tessarin::lsp {

namespace {

using json = nlohmann::json;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<LspCommand> read_command(const json& value) {
    const json& command = member(value, "command");
    if (!command.is_string()) return std::nullopt;
    const json& title = member(value, "title");
    return LspCommand{title.is_string() ? title.get<std::string>() : std::string(),
                      command.get<std::string>(), member(value, "arguments")};
}

std::optional<CodeAction> read_code_action(const json& value) {
    const json& title = member(value, "title");
    if (!title.is_string()) return std::nullopt;
    CodeAction action;
    action.title = title.get<std::string>();
    action.raw = value;
    // A bare command returns here with no kind, so it ranks 3 and goes after enabled quick fixes,
    // refactorings and source actions.
    if (member(value, "command").is_string()) {
        action.command = read_command(value);
        return action;
    }
    if (const json& kind = member(value, "kind"); kind.is_string()) action.kind = kind.get<std::string>();
    action.is_preferred = member(value, "isPreferred") == json(true);
    if (const json& reason = member(member(value, "disabled"), "reason"); reason.is_string())
        action.disabled_reason = reason.get<std::string>();
    if (const json& edit = member(value, "edit"); !edit.is_null()) action.edit = edit;
    action.command = read_command(member(value, "command"));
    return action;
}

int code_action_kind_rank(const std::optional<std::string>& kind) {
    if (!kind) return 3;
    // The dot keeps "quickfixes" out of rank 0; the two tests below take any continuation, so
    // "refactoring" ranks 1.
    if (*kind == "quickfix" || starts_with(*kind, "quickfix.")) return 0;
    if (starts_with(*kind, "refactor")) return 1;
    if (starts_with(*kind, "source")) return 2;
    return 3;
}

std::string_view code_action_kind_label(const std::optional<std::string>& kind) {
    switch (code_action_kind_rank(kind)) {
        case 0: return "Quick fix";
        case 1: return "Refactor";
        case 2: return "Source";
        default: return "";
    }
}

bool code_action_order(const CodeAction& a, const CodeAction& b) {
    // This test outweighs the kind: a disabled quick fix goes after an enabled action of rank 3.
    if (a.disabled_reason.has_value() != b.disabled_reason.has_value()) return !a.disabled_reason;
    const int rank_a = code_action_kind_rank(a.kind), rank_b = code_action_kind_rank(b.kind);
    if (rank_a != rank_b) return rank_a < rank_b;
    // False both ways when the flags are equal, so the sort sees a tie and keeps the server's
    // order.
    return a.is_preferred && !b.is_preferred;
}

std::vector<CodeAction> code_actions_from_reply(const json& result) {
    std::vector<CodeAction> out;
    if (!result.is_array()) return out;
    for (const json& item : result)
        if (auto action = read_code_action(item)) out.push_back(std::move(*action));
    std::stable_sort(out.begin(), out.end(), code_action_order);
    return out;
}

}  // namespace tessarin::lsp
