// Completion with a large reply: reading, sorting and making the proposals
// of a 10,000-item reply beside a bare JSON parse of the same text (compare
// the two as a ratio), and one keystroke's refilter with the first screen
// of rows for words typed a letter at a time, 1 to 8 letters; the
// "frame_ms" counter is the 16 ms budget of one frame at 60 Hz. End to
// end, clangd asked for global-scope completion in a file that includes
// the C standard headers, in a real window: request to list model with its
// first screen of rows ("shown_ms") against the time clangd's own log
// gives the request ("clangd_ms").

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/gobject.h"
#include "editor/lsp/lsp_completion.h"
#include "editor/lsp/lsp_view.h"
#include "lsp/client.h"
#include "lsp/completion.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/main_window.h"
#include "ui/documents/opening.h"
#include "ui/window/services.h"
#include "ui/window/window_builder.h"
#include "window_session.h"

namespace {

using namespace tessarin;
using json = nlohmann::json;

constexpr int ITEMS = 10000;
// The rows the popup shows at once.
constexpr guint SCREEN_ROWS = 12;

std::string reply_text() {
    const char* stems[] = {"get", "set", "str", "mem", "print", "read", "write", "alloc", "free", "list"};
    json items = json::array();
    for (int i = 0; i < ITEMS; ++i) {
        std::string name = std::string(stems[i % 10]) + "_value" + std::to_string(i * 7919 % ITEMS);
        items.push_back(
            {{"label", " " + name + "(int a, char *b)"},
             {"kind", 3},
             {"detail", "int"},
             {"sortText", std::to_string(i % 97) + name},
             {"filterText", name},
             {"insertText", name + "(${1:a}, ${2:b})"},
             {"insertTextFormat", 2},
             {"textEdit",
              {{"range",
                {{"start", {{"line", 10}, {"character", 4}}}, {"end", {{"line", 10}, {"character", 6}}}}},
               {"newText", name + "(${1:a}, ${2:b})"}}},
             {"documentation", {{"kind", "plaintext"}, {"value", "Does the thing.\n\nAt length."}}}});
    }
    return json{{"isIncomplete", false}, {"items", items}}.dump();
}

const std::string& reply() {
    static const std::string text = reply_text();
    return text;
}

base::Ref<GListStore> read_store(const json& result) {
    auto list = lsp::read_completion_list(result);
    auto data = lsp::make_proposals(std::move(list.items), {}, [](const lsp::LspRange&) {
        return std::optional<std::pair<int32_t, int32_t>>(std::pair{100, 102});
    });
    auto store = base::adopt_ref(g_list_store_new(TESSARIN_TYPE_LSP_PROPOSAL));
    std::vector<gpointer> proposals;
    for (auto& d : data) proposals.push_back(editor::new_lsp_proposal(std::move(d)));
    g_list_store_splice(store.get(), 0, 0, proposals.data(), guint(proposals.size()));
    for (gpointer p : proposals) g_object_unref(p);
    return store;
}

// 0: the bare parse; 1: the parse, the items read and sorted, and the
// proposals made and put in a store in one splice.
void read_reply(benchmark::State& state) {
    for (auto _ : state) {
        json parsed = json::parse(reply());
        if (state.range(0) == 1)
            benchmark::DoNotOptimize(read_store(parsed));
        else
            benchmark::DoNotOptimize(parsed);
    }
}

// The refilter of the last keystroke of a word of `range(0)` letters typed
// one at a time, with the first screen of rows read.
void refilter_keystroke(benchmark::State& state) {
    auto store = read_store(json::parse(reply()));
    const std::string word = std::string("getvalue").substr(0, size_t(state.range(0)));
    const auto show = [&](std::string_view typed) {
        auto model = base::adopt_ref(editor::completion_model(store.get(), typed));
        const guint n = std::min(SCREEN_ROWS, g_list_model_get_n_items(model.get()));
        for (guint i = 0; i < n; ++i) g_object_unref(g_list_model_get_item(model.get(), i));
    };
    for (auto _ : state) {
        state.PauseTiming();
        // The letters before the last, as they were typed.
        show("");
        for (size_t i = 1; i < word.size(); ++i) show(word.substr(0, i));
        state.ResumeTiming();
        show(word);
    }
    state.counters["frame_ms"] = 16;
}

// The milliseconds of the last completion reply in clangd's log
// ("--> reply:textDocument/completion(N) 12 ms"); 0 when none is logged.
double clangd_reply_ms(const lsp::LspClient& client) {
    static const std::regex REPLY(R"(reply:textDocument/completion\(\d+\) (\d+(\.\d+)?) ?ms)");
    double ms = 0;
    for (const std::string& line : client.stderr_tail().lines()) {
        std::smatch m;
        if (std::regex_search(line, m, REPLY)) ms = std::stod(m[1]);
    }
    return ms;
}

void clangd_global_completion(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return;
    }
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("tessarin-completion-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "compile_commands.json") << "[]\n";
    std::string text;
    for (const char* header : {"assert", "ctype",  "errno",   "float",    "limits", "locale", "math",
                               "setjmp", "signal", "stdarg",  "stddef",   "stdio",  "stdlib", "string",
                               "time",   "stdint", "stdbool", "inttypes", "wchar",  "wctype"})
        text += std::string("#include <") + header + ".h>\n";
    text += "int main(void) {\n  \n}\n";
    std::ofstream(folder / "a.c") << text;
    const int32_t cursor = int32_t(text.size()) - 3;

    const std::string id = "com.brenmoralgroup.tessarin.completionbench" + std::to_string(getpid());
    auto app = base::adopt_ref(
        app::new_app(id.c_str(), GApplicationFlags(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE)));
    g_application_register(G_APPLICATION(app.get()), nullptr, nullptr);
    auto window = base::adopt_ref(ui::open_new_window(GTK_APPLICATION(app.get())));
    ui::open_path(window.get(), folder / "a.c");
    TessarinEditorView* view = ui::current_view(window.get());
    auto& manager = *ui::lsp_manager(G_APPLICATION(app.get()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!manager.capabilities_for_view(*editor::lsp_view(view)) &&
           std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    auto client = manager.client_for_view(*editor::lsp_view(view));
    if (!client || !manager.capabilities_for_view(*editor::lsp_view(view))) {
        state.SkipWithError("clangd did not start");
    } else {
        double shown_total = 0;
        double clangd_total = 0;
        for (auto _ : state) {
            const auto begin = std::chrono::steady_clock::now();
            bool done = false;
            editor::completion_task(
                editor::lsp_completion_provider(view), true, cursor, cursor, [] { return std::string(); },
                [&](auto result) {
                    if (result) {
                        GListModel* model = result->get();
                        const guint n = std::min(SCREEN_ROWS, g_list_model_get_n_items(model));
                        for (guint i = 0; i < n; ++i) g_object_unref(g_list_model_get_item(model, i));
                    }
                    done = true;
                });
            while (!done) g_main_context_iteration(nullptr, TRUE);
            shown_total +=
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            // The log line may come just after the reply.
            bench::spin_until_idle();
            clangd_total += clangd_reply_ms(*client);
        }
        state.counters["shown_ms"] = shown_total / double(state.iterations());
        state.counters["clangd_ms"] = clangd_total / double(state.iterations());
    }
    gtk_window_destroy(GTK_WINDOW(window.get()));
    bench::spin_until_idle();
    g_signal_emit_by_name(app.get(), "shutdown");
    window.reset();
    app.reset();
    bench::spin_until_idle();
    std::error_code error;
    fs::remove_all(folder, error);
}

}  // namespace

BENCHMARK(clangd_global_completion)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(read_reply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(refilter_keystroke)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);
