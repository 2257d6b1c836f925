// New Terminal until the shell's prompt is drawn in the page, beside the
// same shell started in a pseudo-terminal by `script -qc` until its prompt
// is written (the ratio is the cost of the terminal widget around the
// shell). Both shells read one .bashrc that sets the prompt. Needs a
// display: run it under tests/support/run-under-display
// (bench/terminal_bench.sh).

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>
#include <vte/vte.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/gobject.h"
#include "base/process.h"
#include "scratch.h"
#include "ui/window/terminal.h"

namespace fs = std::filesystem;
using namespace tessarin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* PROMPT = "READY$ ";

// A home whose .bashrc sets a prompt that is easy to find.
void prepare_home() {
    static const bool done = [] {
        const fs::path home = bench::scratch_folder();
        FILE* rc = std::fopen((home / ".bashrc").c_str(), "w");
        if (!rc) std::abort();
        std::fprintf(rc, "PS1='%s'\n", PROMPT);
        std::fclose(rc);
        g_setenv("HOME", home.c_str(), TRUE);
        g_setenv("SHELL", "/bin/bash", TRUE);
        return true;
    }();
    (void)done;
}

std::string screen(VteTerminal* terminal) {
    char* text = vte_terminal_get_text(terminal, nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

void new_terminal_until_prompt(benchmark::State& state) {
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display: run under tests/support/run-under-display");
        return;
    }
    prepare_home();
    auto window = base::take_ref(GTK_WINDOW(gtk_window_new()));
    gtk_window_set_default_size(window, 800, 300);
    auto panel = base::sink_ref(ui::new_terminal_panel());
    gtk_window_set_child(window, GTK_WIDGET(panel.get()));
    gtk_window_present(window);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        ui::new_terminal(panel.get());
        VteTerminal* terminal = ui::panel_terminals(panel.get()).back();
        while (screen(terminal).find(PROMPT) == std::string::npos) g_main_context_iteration(nullptr, TRUE);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    gtk_window_destroy(window.get());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void script_shell_until_prompt(benchmark::State& state) {
    prepare_home();
    for (auto _ : state) {
        const auto start = Clock::now();
        base::ProcessCommand command;
        command.program = "script";
        command.args = {"-qc", "/bin/bash", "/dev/null"};
        command.input = base::Stream::Pipe;
        auto child = base::spawn_process(command);
        if (!child) {
            state.SkipWithError("script could not start");
            return;
        }
        std::string output;
        char buffer[4096];
        while (output.find(PROMPT) == std::string::npos) {
            pollfd fd{child->output_fd(), POLLIN, 0};
            if (poll(&fd, 1, 10000) <= 0) break;
            const ssize_t got = read(child->output_fd(), buffer, sizeof buffer);
            if (got <= 0) break;
            output.append(buffer, size_t(got));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        child->kill_group();
    }
}

BENCHMARK(new_terminal_until_prompt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(script_shell_until_prompt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
