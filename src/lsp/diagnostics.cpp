/*
 * Reads the diagnostics a server publishes into a bounded list and words them for display. A raw
 * notification goes through take_published_list, which hands its array to read_published_list and
 * leaves an empty one behind. The other functions work on records already read, and none of them
 * keeps state. The number of elements sent travels beside the records, so a caller can subtract to
 * learn how many were left out.
 */
#include "lsp/diagnostics.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace tessarin::lsp {

std::string diagnostic_text(const Diagnostic& diagnostic) {
    std::string text(base::trim_space_end(diagnostic.message));
    if (diagnostic.source && diagnostic.code)
        text += fmt::format(" ({} {})", *diagnostic.source, *diagnostic.code);
    else if (diagnostic.source)
        text += fmt::format(" ({})", *diagnostic.source);
    else if (diagnostic.code)
        text += fmt::format(" ({})", *diagnostic.code);
    return text;
}

std::vector<Diagnostic> diagnostics_touching(const std::vector<PlacedDiagnostic>& placed, int32_t start,
                                             int32_t end) {
    std::vector<Diagnostic> found;
    // Both ends count: a diagnostic at 4..7 is found for 4..4 as well as for 7..7, so an empty
    // stretch at a cursor works.
    for (const PlacedDiagnostic& p : placed)
        if (p.diagnostic && p.start <= end && p.end >= start) found.push_back(*p.diagnostic);
    std::stable_sort(found.begin(), found.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.severity < b.severity; });
    return found;
}

std::string problem_summary(uint64_t errors, uint64_t warnings, uint64_t notes, uint64_t files) {
    std::string counts;
    // The comma goes in front of a later part, so counts skipped as zero leave no stray separator.
    auto add = [&](uint64_t n, std::string_view one, std::string_view many) {
        if (n == 0) return;
        if (!counts.empty()) counts += ", ";
        counts += base::counted(n, one, many);
    };
    add(errors, "error", "errors");
    add(warnings, "warning", "warnings");
    add(notes, "note", "notes");
    if (counts.empty()) return "No problems found by the language servers";
    return fmt::format("{} in {}", counts, base::counted(files, "file", "files"));
}

std::string not_shown_text(uint64_t count) {
    return fmt::format("{} more not shown", count);
}

PublishedList read_published_list(const nlohmann::json& list) {
    PublishedList published;
    if (!list.is_array()) return published;
    published.listed = list.size();
    // With 5003 elements, 5000 are looked at and listed stays 5003. An unreadable one among them
    // is dropped, and no later element takes its place.
    const std::size_t read = std::min(list.size(), MAX_KEPT_DIAGNOSTICS);
    published.diagnostics.reserve(read);
    for (std::size_t i = 0; i < read; ++i)
        if (auto diagnostic = read_diagnostic(list[i]))
            published.diagnostics.push_back(std::move(*diagnostic));
    return published;
}

std::optional<PublishedList> take_published_list(nlohmann::json& message) {
    // An "id" marks a request or a reply, not a notification.
    if (!message.is_object() || message.contains("id")) return std::nullopt;
    const auto method = message.find("method");
    if (method == message.end() || *method != "textDocument/publishDiagnostics") return std::nullopt;
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return std::nullopt;
    const auto list = params->find("diagnostics");
    if (list == params->end() || !list->is_array()) return std::nullopt;
    // Read before the array is replaced. The key keeps an array, because on_server_notification
    // still refuses a message without one.
    PublishedList published = read_published_list(*list);
    *list = nlohmann::json::array();
    return published;
}

}  // namespace tessarin::lsp
