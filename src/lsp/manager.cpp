#include "lsp/manager.h"

#include "base/log.h"

namespace tessarin::lsp {

namespace {
auto& log() {
    static auto& l = base::logger("tessarin::lsp::manager");
    return l;
}
}  // namespace

void LspManager::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) shutdown_all();
    log().debug("Language servers {}", on ? "on" : "off");
    // Listeners may add listeners; walk a copy.
    auto listeners = enabled_listeners_;
    for (auto& listener : listeners) listener(on);
}

void LspManager::add_enabled_listener(EnabledListener listener) {
    enabled_listeners_.push_back(std::move(listener));
}

void LspManager::shutdown_all() {}

void LspManager::attach_view(TessarinEditorView*) {}

void LspManager::detach_view(TessarinEditorView*) {}

void LspManager::close_document(const std::string&) {}

std::optional<std::string> LspManager::status_text(TessarinEditorView*) const {
    return std::nullopt;
}

void LspManager::add_diagnostics_listener(DiagnosticsListener listener) {
    diagnostics_listeners_.push_back(std::move(listener));
}

void LspManager::notify_diagnostics_changed() {
    auto listeners = std::move(diagnostics_listeners_);
    diagnostics_listeners_.clear();
    std::vector<DiagnosticsListener> kept;
    for (auto& listener : listeners)
        if (listener()) kept.push_back(std::move(listener));
    // Listeners added while running come after the kept ones.
    for (auto& added : diagnostics_listeners_) kept.push_back(std::move(added));
    diagnostics_listeners_ = std::move(kept);
}

LspManager& lsp_manager() {
    static thread_local LspManager manager;
    return manager;
}

}  // namespace tessarin::lsp
