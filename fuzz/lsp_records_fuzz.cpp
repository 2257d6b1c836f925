// The readers of what a language server sends, on any JSON: the initialize
// answer's capabilities, message classification and the answers to server
// requests, progress, diagnostics, text edits, locations, code actions,
// workspace symbols and workspace edits, completion replies, hover contents
// and signature help, and the two documentation converters. They never
// crash; what they read agrees with the value; code actions come out in
// their order; completion items come sorted and a chosen item's stretch
// stays inside the buffer; every path a workspace edit plans lies inside
// the root; file URIs made from the value's strings read back as the same
// paths; and every markup made parses.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <pango/pango.h>

#include "base/framing.h"
#include "lsp/capabilities.h"
#include "lsp/code_actions.h"
#include "lsp/completion.h"
#include "lsp/locations.h"
#include "lsp/markup.h"
#include "lsp/messages.h"
#include "lsp/protocol.h"
#include "lsp/signature.h"
#include "lsp/symbols.h"
#include "lsp/workspace_edit.h"
#include "text/paths.h"

using namespace tessarin;
using json = nlohmann::json;

namespace {

void check_strings(const json& value) {
    if (!value.is_string()) return;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.starts_with('/') && text.find('\0') == std::string::npos) {
        auto back = lsp::uri_to_path(lsp::path_to_uri(text));
        if (!back || back->native() != text) std::abort();
    }
    if (auto path = lsp::uri_to_path(text); path && path->native().find('\0') != std::string::npos)
        std::abort();
}

void check_markup(const std::string& markup) {
    if (!pango_parse_markup(markup.c_str(), int(markup.size()), 0, nullptr, nullptr, nullptr, nullptr))
        std::abort();
}

void read_documentation(const json& value) {
    const std::string hover = lsp::hover_contents_markup(json{{"contents", value}});
    check_markup(lsp::showable_markup(lsp::cut_hover_markup(hover)));
    for (auto encoding : {lsp::PositionEncoding::Utf8, lsp::PositionEncoding::Utf16}) {
        if (auto help = lsp::read_signature_help(value, encoding)) {
            if (help->active_signature >= help->signatures.size()) std::abort();
            for (const auto& s : help->signatures) {
                if (s.parameter_ranges.size() != s.parameter_docs.size()) std::abort();
                if (s.active_parameter && *s.active_parameter >= s.parameter_ranges.size()) std::abort();
            }
            check_markup(lsp::signature_markup(*help));
        }
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        check_markup(lsp::markdown_to_markup(text));
        (void)lsp::markdown_to_plain_text(text);
    }
}

void read_records(const json& value) {
    check_strings(value);
    read_documentation(value);
    if (auto d = lsp::read_diagnostic(value)) {
        if (d->raw != value || !lsp::read_range(lsp::member(value, "range"))) std::abort();
    }
    for (const lsp::TextEdit& edit : lsp::read_text_edits(value)) (void)edit;
    (void)lsp::read_text_edit(value);
    (void)lsp::locations_from_reply(value);
    if (auto symbol = lsp::read_workspace_symbol(value); symbol && symbol->raw != value) std::abort();
    if (auto action = lsp::read_code_action(value); action && action->raw != value) std::abort();
    const auto actions = lsp::code_actions_from_reply(value);
    for (size_t i = 1; i < actions.size(); ++i)
        if (lsp::code_action_order(actions[i], actions[i - 1])) std::abort();
}

// A folder of its own, made once, that planned paths must stay inside.
const std::filesystem::path& plan_root() {
    static const std::filesystem::path root = [] {
        char name[] = "/tmp/tessarin-fuzz-root-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) std::abort();
        return std::filesystem::canonical(made);
    }();
    return root;
}

void check_plan(const json& value) {
    const auto plan = lsp::plan_workspace_edit(value, lsp::PositionEncoding::Utf16, plan_root());
    auto inside = [](const std::filesystem::path& path) {
        for (const auto& part : path)
            if (part == "..") return false;
        return text::lies_within(std::filesystem::weakly_canonical(path), plan_root());
    };
    for (const auto& path : plan.creates)
        if (!inside(path)) std::abort();
    for (const auto& entry : plan.file_edits)
        if (!inside(entry.path)) std::abort();
}

// A completion reply read, sorted and numbered, with the stretch each item
// would replace worked out from offsets taken from the value's own numbers.
void read_completion(const json& value) {
    lsp::CompletionList list = lsp::read_completion_list(value);
    for (size_t i = 1; i < list.items.size(); ++i)
        if (list.items[i].sort_text < list.items[i - 1].sort_text) std::abort();
    uint64_t seed = 0;
    for (const auto& item : list.items) seed = seed * 31 + item.label.size() + item.insert_text.size();
    const auto number = [&seed]() {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return int32_t(uint32_t(seed >> 32));
    };
    const auto resolve = [&](const lsp::LspRange& range) -> std::optional<std::pair<int32_t, int32_t>> {
        return std::pair{int32_t(range.start.character), int32_t(range.end.character)};
    };
    const auto proposals =
        lsp::make_proposals(std::move(list.items), {number(), lsp::PositionEncoding::Utf16, 0}, resolve);
    for (const lsp::ProposalData& p : proposals) {
        const int32_t length = number();
        const auto stretch = lsp::completion_stretch(p, number(), number(), length);
        if (stretch.start < 0 || stretch.start > stretch.end || stretch.end > std::max(length, 0))
            std::abort();
        if (lsp::proposal_matches(p, "") != 0) std::abort();
        if (lsp::proposal_matches(p, p.filter_lower) != 0) std::abort();
        (void)lsp::unescape_snippet_text(p.item.insert_text);
        (void)lsp::completion_comment(p.item);
        (void)lsp::completion_kind_icons(p.item.kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Raw bytes as Markdown, too: the converters take any text.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    check_markup(lsp::markdown_to_markup(raw));
    (void)lsp::markdown_to_plain_text(raw);

    auto parsed = base::parse_frame_body(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const json& value = *parsed;

    (void)lsp::read_server_capabilities(value);
    (void)lsp::read_server_capabilities(json{{"capabilities", value}});

    std::vector<lsp::ProgressEntry> progress;
    lsp::apply_progress(progress, value);
    if (progress.size() > 1) std::abort();
    lsp::apply_progress(progress, value);
    if (progress.size() > 1) std::abort();

    read_records(value);
    check_plan(value);
    read_completion(value);
    if (value.is_array() || value.is_object()) {
        for (const json& item : value) {
            read_records(item);
            lsp::apply_progress(progress, item);
        }
    }

    auto message = lsp::classify_server_message(value);
    if (auto* request = std::get_if<lsp::ServerRequest>(&message)) {
        lsp::ServerRequestHooks hooks;
        hooks.apply_edit = [](const json& edit) -> lsp::EditApplied {
            if (edit.is_object()) return {};
            return tl::unexpected(std::string("not an object"));
        };
        const json answer = lsp::answer_server_request(*request, "/w", hooks);
        if (answer["id"] != request->id) std::abort();
        const std::string frame = base::frame_message(answer);
        auto back = base::parse_frame_body(std::string_view(frame).substr(frame.find("\r\n\r\n") + 4));
        if (!back || *back != answer) std::abort();
    }
    if (auto* notification = std::get_if<lsp::ServerNotification>(&message)) {
        if (notification->method == "$/progress") lsp::apply_progress(progress, notification->params);
    }
    return 0;
}
