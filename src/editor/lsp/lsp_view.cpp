/*
 * Presents an editor view to the language-server manager as an lsp::DocumentView. One adapter is
 * made per view on first use, kept in a slot on the view itself and handed out as a shared
 * pointer, so it can outlive the view. For that reason it holds the view weakly, and its calls
 * into the view lock it first and give an empty answer or do nothing when it is gone. The server's
 * record of the open document and the last published diagnostics live in the adapter, so these can
 * still be read then.
 */
#include "editor/lsp/lsp_view.h"

#include <memory>
#include <utility>
#include <vector>

#include "base/gobject.h"
#include "editor/lsp/diagnostics.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

class ViewOfDocument final : public lsp::DocumentView {
public:
    explicit ViewOfDocument(TessarinEditorView* view) : view_(view) {
        // The server lets go of the document when it leaves its window,
        // whoever else still holds this side of it.
        if (Document* document = document_of(view))
            closing_ = document->closing.connect([this] { open_.close(); });
    }

    // A view that is gone and a view without a document both answer nullopt, as does a document
    // with no path yet.
    std::optional<std::filesystem::path> file_path() const override {
        auto view = view_.lock();
        Document* document = view ? document_of(view.get()) : nullptr;
        return document ? document->file_path : std::nullopt;
    }
    std::optional<std::string> language_id() const override {
        auto view = view_.lock();
        return view ? editor::language_id(view.get()) : std::nullopt;
    }
    std::string text() const override {
        auto view = view_.lock();
        return view ? document_text(view.get()) : std::string();
    }
    std::string line_text(uint32_t line) const override {
        auto view = view_.lock();
        // The editor counts lines in int32_t. A larger protocol line would turn negative in the
        // cast, so it reads as an empty line instead.
        if (!view || line > uint32_t(INT32_MAX)) return {};
        return view_line_text(view.get(), int32_t(line));
    }
    bool text_whole() const override { return !whole_test || whole_test(); }
    base::Connection connect_changed(std::function<void()> listener) override {
        auto view = view_.lock();
        Document* document = view ? document_of(view.get()) : nullptr;
        // An empty connection tells the caller nothing was hooked up; its listener will not be
        // called.
        if (!document) return {};
        return document->changed.connect([listener = std::move(listener)](const TextChange&) { listener(); });
    }
    // The interface wants a reference, so there must be an object to refer to even without a
    // document. detached_ fills that role and keeps such callers away from the state in open_.
    lsp::OpenDocument& lsp_uri() override {
        auto view = view_.lock();
        Document* document = view ? document_of(view.get()) : nullptr;
        return document ? open_ : detached_;
    }
    void show_diagnostics(std::vector<lsp::Diagnostic> diagnostics, lsp::PositionEncoding encoding) override {
        // A new vector replaces the old one rather than changing it, since marking begun for the
        // previous list may still be reading that one. The list is stored even if the view is
        // gone.
        diagnostics_ = std::make_shared<const std::vector<lsp::Diagnostic>>(std::move(diagnostics));
        if (auto view = view_.lock()) editor::show_shared_diagnostics(view.get(), diagnostics_, encoding);
    }
    void clear_diagnostics() override {
        // An empty vector, not a null pointer: diagnostics() dereferences this without a check.
        diagnostics_ = std::make_shared<const std::vector<lsp::Diagnostic>>();
        if (auto view = view_.lock()) editor::clear_diagnostics(view.get());
    }
    const std::vector<lsp::Diagnostic>& diagnostics() const override { return *diagnostics_; }
    void show_banner(const std::string& message, std::vector<lsp::BannerChoice> choices) override {
        auto view = view_.lock();
        if (!view) return;
        std::vector<BannerButton> buttons;
        // The loop takes each choice by non-const reference so that its action can be moved into
        // the button; the label is copied.
        for (auto& choice : choices)
            buttons.push_back(
                {choice.label, [action = std::move(choice.action)](TessarinEditorView*) { action(); }});
        editor::show_banner(view.get(), message, std::move(buttons));
    }
    void hide_banner() override {
        if (auto view = view_.lock()) editor::hide_banner(view.get());
    }

    std::function<bool()> whole_test;

private:
    // Weak because the view's own slot owns this object; a strong reference would make a cycle
    // that keeps both alive.
    base::WeakRef<TessarinEditorView> view_;
    // Shared with the marking still under way.
    std::shared_ptr<const std::vector<lsp::Diagnostic>> diagnostics_ =
        std::make_shared<const std::vector<lsp::Diagnostic>>();
    // The document as its language server has it open, if it has; kept
    // here rather than on the document, which knows nothing of servers.
    lsp::OpenDocument open_;
    // What a view that is gone answers with.
    lsp::OpenDocument detached_;
    // Declared after open_ and so destroyed before it: the handler captures this and closes open_.
    base::Connection closing_;
};

const base::ObjectSlot<std::shared_ptr<ViewOfDocument>> LSP_VIEW{"tessarin-lsp-view"};

std::shared_ptr<ViewOfDocument> view_of(TessarinEditorView* view) {
    // The slot is taken by reference, so the adapter made on the next line is stored on the view
    // and later calls find it.
    auto& slot = LSP_VIEW.get(view);
    if (!slot) slot = std::make_shared<ViewOfDocument>(view);
    return slot;
}

}  // namespace

std::shared_ptr<lsp::DocumentView> lsp_view(TessarinEditorView* view) {
    if (!view) return nullptr;
    return view_of(view);
}

// Makes the adapter if the view has none yet, so the test may be set before the manager first asks
// for the view.
void set_text_whole_test(TessarinEditorView* view, std::function<bool()> test) {
    if (view) view_of(view)->whole_test = std::move(test);
}

}  // namespace tessarin::editor
