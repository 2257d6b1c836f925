#pragma once
// What is said about published diagnostics wherever they show: the one-line
// text of a diagnostic, which of them touch a stretch of text, and the
// counts of a list of problems.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lsp/protocol.h"

namespace tessarin::lsp {

// The diagnostics kept of one publication for one document, in the order
// sent; the rest are counted as not shown. A few thousand are more than
// anyone reads, and each costs marks in the view and a row in Problems.
inline constexpr std::size_t MAX_KEPT_DIAGNOSTICS = 5000;

// "{} more not shown" for the diagnostics left out.
std::string not_shown_text(uint64_t count);

// The list of a textDocument/publishDiagnostics notification, read.
struct PublishedList {
    // Its first MAX_KEPT_DIAGNOSTICS elements at most, those that read as
    // a diagnostic.
    std::vector<Diagnostic> diagnostics;
    // How many elements the list had.
    std::size_t listed = 0;
};

// Reads a published list (an array; anything else reads as empty).
PublishedList read_published_list(const nlohmann::json& list);

// Reads the list of a publishDiagnostics notification and empties it in
// the message, so that the thread reading the server's output does that
// work, and frees what the list held, instead of the main thread. None for
// any other message, which is left as it is.
std::optional<PublishedList> take_published_list(nlohmann::json& message);

// The message without trailing white space, then " (source code)", or
// " (source)" or " (code)" with whichever of the two is present.
std::string diagnostic_text(const Diagnostic& diagnostic);

// A shown diagnostic with the character offsets its marks stand at now.
struct PlacedDiagnostic {
    int32_t start = 0;
    int32_t end = 0;
    const Diagnostic* diagnostic = nullptr;
};

// Copies of the diagnostics whose span touches start..end, both ends
// included, the most severe first; equal severities keep their order.
std::vector<Diagnostic> diagnostics_touching(const std::vector<PlacedDiagnostic>& placed, int32_t start,
                                             int32_t end);

// "2 errors, 1 note in 2 files": the counts of errors, warnings and notes
// (information) that are not zero and the number of files; "No problems
// found by the language servers" when all are zero.
std::string problem_summary(uint64_t errors, uint64_t warnings, uint64_t notes, uint64_t files);

}  // namespace tessarin::lsp
