// The user's commands, as a user waits for them: finding every script and
// plugin command again (what each folder change and each new window costs,
// on the main thread) with 500 scripts, 50 plugins and a sparse 1 GB data
// file among the scripts; and a no-op script from its start to its outcome
// beside the same script started and waited for directly.

#include <benchmark/benchmark.h>
#include <glib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/process.h"
#include "scratch.h"
#include "scripts/runner.h"
#include "ui/scripts/scripts_menu.h"

namespace {

using namespace tessarin;
namespace fs = std::filesystem;

void make_config(const fs::path& config) {
    const fs::path scripts = config / "tessarin" / "scripts";
    const fs::path plugins = config / "tessarin" / "plugins";
    fs::create_directories(scripts);
    for (int i = 0; i < 500; ++i) {
        const fs::path path = scripts / ("script-" + std::to_string(i) + ".sh");
        std::ofstream(path) << "#!/bin/sh\n# tessarin-name: Script " << i
                            << "\n# tessarin-output: replace\n# tessarin-languages: c, python3\nsort\n";
        ::chmod(path.c_str(), i % 2 ? 0755 : 0644);
    }
    std::ofstream(scripts / "data.bin").close();
    fs::resize_file(scripts / "data.bin", std::uintmax_t(1) << 30);
    for (int p = 0; p < 50; ++p) {
        const fs::path folder = plugins / ("plugin-" + std::to_string(p));
        fs::create_directories(folder);
        std::ofstream manifest(folder / "plugin.toml");
        manifest << "name = \"Plugin " << p << "\"\n";
        for (int c = 0; c < 4; ++c)
            manifest << "[[command]]\nname = \"Command " << c << "\"\nrun = \"./tool.py --mode " << c
                     << "\"\nlanguages = [\"json\"]\n";
    }
}

void rebuild_scripts(benchmark::State& state) {
    const fs::path config = bench::scratch_folder();
    make_config(config);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    for (auto _ : state) benchmark::DoNotOptimize(ui::discover_scripts());
}
BENCHMARK(rebuild_scripts)->Unit(benchmark::kMillisecond);

// The same no-op script through the runner (environment, folder, pipes on a
// main loop) and started and waited for directly.
void noop_script(benchmark::State& state) {
    const fs::path folder = bench::scratch_folder();
    const fs::path script = folder / "noop.sh";
    std::ofstream(script) << "exit 0\n";
    const bool through_runner = state.range(0) != 0;
    for (auto _ : state) {
        if (through_runner) {
            benchmark::DoNotOptimize(scripts::run_script({"sh", script.string()}, {}, std::string("x")));
        } else {
            base::ProcessCommand command;
            command.program = "sh";
            command.args = {script.string()};
            benchmark::DoNotOptimize(base::run_process(command));
        }
    }
}
BENCHMARK(noop_script)->ArgName("runner")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
