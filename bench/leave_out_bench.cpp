// The leave-out rules against the folder walk they prune: testing every
// path of a 100,000-file tree with ten name and path patterns, next to
// walking the same tree alone. The rules must cost a small fraction of the
// walk; compare the two times.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/leave_out.h"
#include "text/safe_save.h"

namespace {

namespace fs = std::filesystem;

// 100 top folders of 10 folders of 100 files, with names the patterns meet
// now and then; made once, removed when the program ends.
class Tree {
public:
    Tree() {
        std::string pattern = (tessarin::text::temp_dir() / "tessarin-bench-leave-out-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root_ = pattern;
        const char* tops[] = {"src", "docs", "vendor", "target", "web"};
        const char* inner[] = {"api", "gen", "lib", "test", "util", "core", "ui", "io", "net", "data"};
        for (int t = 0; t < 100; ++t) {
            const fs::path top = root_ / (std::string(tops[t % 5]) + (t < 5 ? "" : std::to_string(t)));
            for (const char* name : inner) {
                const fs::path folder = top / name;
                fs::create_directories(folder);
                for (int f = 0; f < 100; ++f) {
                    const std::string file = f % 10 == 0   ? "app" + std::to_string(f) + ".min.js"
                                             : f % 10 == 1 ? std::to_string(f % 10) + ".tmp"
                                                           : "file" + std::to_string(f) + ".c";
                    std::ofstream(folder / file).put('x');
                    relative_.push_back((folder / file).lexically_relative(root_));
                }
            }
        }
    }
    ~Tree() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    const std::vector<fs::path>& relative() const { return relative_; }

private:
    fs::path root_;
    std::vector<fs::path> relative_;
};

const Tree& tree() {
    static const Tree made;
    return made;
}

const std::vector<std::string> PATTERNS = {
    "target",   "*.min.js", "node_modules",  "?.tmp",         "build-*",           // names
    "docs/api", "**/gen",   "vendor/*/test", "src/legacy/**", "./third_party/x/",  // paths
};

void walk_tree(benchmark::State& state) {
    const fs::path& root = tree().root();
    for (auto _ : state) {
        std::size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
            ++entries;
        benchmark::DoNotOptimize(entries);
    }
    state.counters["paths"] = static_cast<double>(tree().relative().size());
}

void is_left_out_every_path(benchmark::State& state) {
    const auto rules = tessarin::config::compile_leave_out(tree().root(), PATTERNS);
    std::size_t left_out = 0;
    for (auto _ : state) {
        left_out = 0;
        for (const fs::path& path : tree().relative())
            left_out += tessarin::config::is_left_out(rules, path.native());
        benchmark::DoNotOptimize(left_out);
    }
    state.counters["paths"] = static_cast<double>(tree().relative().size());
    state.counters["left_out"] = static_cast<double>(left_out);
}

// The walk as a worker makes it: each path met is made relative by cutting
// the folder off its front and tested, and a folder left out is not entered.
void walk_tree_with_rules(benchmark::State& state) {
    const fs::path& root = tree().root();
    const auto rules = tessarin::config::compile_leave_out(root, PATTERNS);
    const std::size_t cut = root.native().size() + 1;
    for (auto _ : state) {
        std::size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            const std::string& path = it->path().native();
            if (tessarin::config::is_left_out(rules, std::string_view(path).substr(cut))) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            ++entries;
        }
        benchmark::DoNotOptimize(entries);
    }
}

BENCHMARK(walk_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(walk_tree_with_rules)->Unit(benchmark::kMillisecond);
BENCHMARK(is_left_out_every_path)->Unit(benchmark::kMillisecond);

}  // namespace
