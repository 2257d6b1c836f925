#include "lsp/manager.h"

#include <algorithm>

#include <utility>

#include "base/log.h"

namespace tessarin::lsp {

namespace {
auto& log() {
    static auto& l = base::logger("tessarin::lsp::manager");
    return l;
}
}  // namespace

OpenDocument::OpenDocument(OpenDocument&& other) noexcept
    : manager_(std::move(other.manager_)), uri_(std::exchange(other.uri_, std::nullopt)) {}

OpenDocument& OpenDocument::operator=(OpenDocument&& other) noexcept {
    if (this != &other) {
        close();
        manager_ = std::move(other.manager_);
        uri_ = std::exchange(other.uri_, std::nullopt);
    }
    return *this;
}

void OpenDocument::close() {
    auto uri = std::exchange(uri_, std::nullopt);
    if (!uri) return;
    if (auto manager = manager_.lock()) manager->close_document(*uri);
    manager_.reset();
}

void LspManager::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) shutdown_all();
    log().debug("Language servers {}", on ? "on" : "off");
    enabled_changed.emit(on);
}

void LspManager::shutdown_all() {}

void LspManager::attach_view(TessarinEditorView*) {}

void LspManager::detach_view(TessarinEditorView*) {}

OpenDocument LspManager::open_document(std::string uri) {
    return OpenDocument(weak_from_this(), std::move(uri));
}

void LspManager::close_document(const std::string&) {}

std::string_view feature_verb(LspFeature feature) {
    switch (feature) {
        case LspFeature::Definitions: return "find definitions";
        case LspFeature::References: return "find references";
        case LspFeature::QuickFixes: return "offer quick fixes";
        case LspFeature::Rename: return "rename symbols";
        case LspFeature::Format: return "format documents";
        case LspFeature::SignatureHints: return "give signature hints";
        case LspFeature::Outline: break;
    }
    return "outline documents";
}

tl::expected<FeatureServer, std::string> LspManager::check_lsp_feature(TessarinEditorView*,
                                                                       LspFeature) const {
    if (!enabled_) return tl::unexpected<std::string>("Language servers are turned off in Preferences");
    return tl::unexpected<std::string>("No language server is following this document");
}

std::optional<std::string> LspManager::status_text(TessarinEditorView*) const {
    return std::nullopt;
}

base::Connection LspManager::register_window(GtkWindow* window) {
    const std::uint64_t id = ++next_window_id_;
    windows_->insert(windows_->begin(), Registered{id, base::WeakRef<GtkWindow>(window)});
    return base::Connection([weak = std::weak_ptr<Windows>(windows_), id] {
        if (auto windows = weak.lock())
            std::erase_if(*windows, [id](const Registered& r) { return r.id == id; });
    });
}

void LspManager::window_activated(GtkWindow* window) {
    auto found = std::find_if(windows_->begin(), windows_->end(),
                              [window](const Registered& r) { return r.window.lock().get() == window; });
    if (found != windows_->end()) std::rotate(windows_->begin(), found, found + 1);
}

base::Ref<GtkWindow> LspManager::request_window() const {
    base::Ref<GtkWindow> recent;
    for (const Registered& r : *windows_) {
        auto window = r.window.lock();
        if (!window) continue;
        if (gtk_window_is_active(window.get())) return window;
        if (!recent) recent = window;
    }
    return recent;
}

}  // namespace tessarin::lsp
