#pragma once
// What a server offers to do at a place: its code actions (quick fixes,
// refactorings, source actions) and bare commands, read from an answer and
// put in the order the user sees them.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::lsp {

struct LspCommand {
    std::string title;
    std::string command;
    // Any JSON value, null when the server sent none.
    nlohmann::json arguments;
    bool operator==(const LspCommand&) const = default;
};

struct CodeAction {
    std::string title;
    std::optional<std::string> kind;
    bool is_preferred = false;
    // Present: the action is disabled, for this reason.
    std::optional<std::string> disabled_reason;
    // The workspace edit, as sent.
    std::optional<nlohmann::json> edit;
    std::optional<LspCommand> command;
    // The whole action as received, sent back to "codeAction/resolve".
    nlohmann::json raw;
    bool operator==(const CodeAction&) const = default;
};

// A string "command" is needed; a missing title is empty, missing arguments null.
std::optional<LspCommand> read_command(const nlohmann::json& value);

// A string "title" is needed. A value whose "command" is a string is a
// bare command; otherwise a code action literal.
std::optional<CodeAction> read_code_action(const nlohmann::json& value);

// 0 for "quickfix" and "quickfix.…", 1 for any kind beginning with
// "refactor", 2 with "source", 3 for anything else and no kind.
int code_action_kind_rank(const std::optional<std::string>& kind);
// "Quick fix", "Refactor", "Source" or empty, by rank.
std::string_view code_action_kind_label(const std::optional<std::string>& kind);

// Whether `a` goes before `b`: enabled before disabled, then by kind rank,
// then preferred first.
bool code_action_order(const CodeAction& a, const CodeAction& b);

// The readable actions of an array, sorted stably by code_action_order;
// anything but an array gives none.
std::vector<CodeAction> code_actions_from_reply(const nlohmann::json& result);

}  // namespace tessarin::lsp
