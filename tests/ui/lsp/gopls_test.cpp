// The real gopls in a window, over a small module in a temporary folder
// with go's own folders there too and no network: problems after typing,
// completion, go to definition, rename and format, each change one Undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "editor/lsp/lsp_completion.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/document.h"
#include "editor/view/navigation.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "lsp/client.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/lsp/language_servers.h"
#include "ui/lsp/lsp_service.h"
#include "ui/lsp/references.h"
#include "ui/lsp/rename_format.h"
#include "ui/window/services.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const char* const ROUTE_GO =
    "package router\n"
    "\n"
    "// Route gives the path back.\n"
    "func Route(path string) string {\n"
    "\treturn path\n"
    "}\n";

const char* const USE_GO =
    "package router\n"
    "\n"
    "var home = Route(\"/\")\n";

class Gopls : public test::WindowTest {
protected:
    // go and gopls from the system, everything they keep in the test's
    // folder, and nothing fetched.
    void SetUp() override {
        const fs::path root = home_.work() / "go";
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("GOPATH", (root / "path").c_str(), 1);
        setenv("GOCACHE", (root / "cache").c_str(), 1);
        setenv("GOMODCACHE", (root / "modcache").c_str(), 1);
        setenv("GOFLAGS", "-mod=mod", 1);
        setenv("GOPROXY", "off", 1);
        test::write_file(module() / "go.mod", "module example.com/router\n\ngo 1.19\n");
        test::write_file(module() / "route.go", ROUTE_GO);
        test::write_file(module() / "use.go", USE_GO);
        test::WindowTest::SetUp();
    }
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        test::WindowTest::TearDown();
        lsp::shutdown_all_clients(*registry, 5s);
        for (const char* name : {"GOPATH", "GOCACHE", "GOMODCACHE", "GOFLAGS", "GOPROXY"}) unsetenv(name);
    }

    fs::path module() const { return home_.work() / "router"; }
    lsp::LspManager& manager() { return *ui::lsp_manager(G_APPLICATION(app_.get())); }
    std::string problems() {
        GtkLabel* label = ui::problems_label(ui::window_state(window_.get()).status_bar.get());
        return gtk_widget_get_visible(GTK_WIDGET(label)) ? gtk_label_get_text(label) : "(hidden)";
    }
    std::string message() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }

    // Opens a file of the module, trusts the module (gopls runs go, which
    // reads the module's files) and waits until gopls runs.
    TessarinEditorView* open_go(const char* name, const std::string& text) {
        TessarinEditorView* view = open_file(module() / name, text);
        manager().on_trust_folder(module());
        EXPECT_TRUE(test::run_until([&] {
            client_ = manager().client_for_view(*editor::lsp_view(view));
            return client_ && client_->state() == lsp::ClientState::Running;
        }));
        return view;
    }

    std::shared_ptr<lsp::LspClient> client_;
};

// The labels of a list model of proposals, in order.
std::vector<std::string> labels_of(GListModel* model) {
    std::vector<std::string> out;
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
        auto item = base::adopt_ref(G_OBJECT(g_list_model_get_item(model, i)));
        out.push_back(editor::proposal_data(TESSARIN_LSP_PROPOSAL(item.get())).item.label);
    }
    return out;
}

}  // namespace

TEST_F(Gopls, TypedMistakesAreProblemsAndCompletionOffersThePackagesNames) {
    TessarinEditorView* view = open_go("route.go", ROUTE_GO);
    ASSERT_TRUE(client_);
    EXPECT_EQ(client_->root(), module());
    ASSERT_TRUE(test::run_until([&] { return problems() == "gopls"; })) << problems();

    test::type_at_end(view, "\nfunc broken() int { return missing }\n");
    ASSERT_TRUE(test::run_until([&] { return problems() == "gopls: 1 error"; })) << problems();
    editor::set_text(view, ROUTE_GO);
    ASSERT_TRUE(test::run_until([&] { return problems() == "gopls"; })) << problems();

    // "Rou" typed in a function: the package's own function is offered.
    test::type_at_end(view, "\nfunc other() string { return Rou");
    const std::string text = editor::document_text(view);
    const auto end = int32_t(g_utf8_strlen(text.c_str(), -1));
    std::vector<std::string> labels;
    // Until gopls has read the change it may answer for the older text.
    EXPECT_TRUE(test::run_until([&] {
        std::optional<tl::expected<base::Ref<GListModel>, std::string>> got;
        editor::completion_task(
            editor::lsp_completion_provider(view), true, end - 3, end, [] { return std::string("Rou"); },
            [&](auto result) { got = std::move(result); });
        if (!test::run_until([&] { return got.has_value(); })) return false;
        labels = *got ? labels_of((*got)->get()) : std::vector<std::string>{};
        return std::find(labels.begin(), labels.end(), "Route") != labels.end();
    })) << testing::PrintToString(labels);
}

TEST_F(Gopls, DefinitionRenameAndFormatEachComeInAsOneUndoStep) {
    TessarinEditorView* use = open_go("use.go", USE_GO);
    ASSERT_TRUE(client_);

    // On "Route" in use.go: its definition in route.go.
    editor::go_to_line_column(use, 3, 13);
    ui::go_to_definition(window_.get());
    ASSERT_TRUE(test::run_until([&] {
        auto* v = ui::current_view(window_.get());
        return v && editor::document(v).file_path == module() / "route.go";
    }));
    TessarinEditorView* route = ui::current_view(window_.get());
    EXPECT_EQ(editor::cursor_line_column(route), std::make_pair(4u, 6u));

    // Renamed from its definition: both files change, each one Undo.
    ui::rename_task("Serve", route, window_.get());
    // gopls may rename the doc comment's word as well.
    ASSERT_TRUE(test::run_until([&] { return message().starts_with("Renamed "); })) << message();
    EXPECT_TRUE(message().ends_with(" in 2 files")) << message();
    EXPECT_EQ(editor::document_text(use), "package router\n\nvar home = Serve(\"/\")\n");
    const std::string renamed = editor::document_text(route);
    EXPECT_NE(renamed.find("func Serve(path string) string {"), std::string::npos) << renamed;
    gtk_text_buffer_undo(editor::text_buffer(use));
    EXPECT_EQ(editor::document_text(use), USE_GO);
    gtk_text_buffer_undo(editor::text_buffer(route));
    EXPECT_EQ(editor::document_text(route), ROUTE_GO);

    // Formatted as gofmt does, and taken back by one Undo.
    const std::string untidy = "package router\n\nfunc  Tidy( a int )int{\nreturn a}\n";
    editor::set_text(use, untidy);
    ui::format_task(use, window_.get());
    ASSERT_TRUE(test::run_until([&] { return message().starts_with("Formatted ("); })) << message();
    EXPECT_EQ(editor::document_text(use), "package router\n\nfunc Tidy(a int) int {\n\treturn a\n}\n");
    gtk_text_buffer_undo(editor::text_buffer(use));
    EXPECT_EQ(editor::document_text(use), untidy);
}
