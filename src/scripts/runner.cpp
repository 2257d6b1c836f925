/*
 * Runs a user command as a child process and turns its end into one ScriptOutcome. start_script
 * makes a ChildScriptRun, whose start derives the folder and environment from the ScriptContext,
 * launches the child and feeds its input. From then on the hooks drive it: take_output gathers
 * output, ended picks the outcome and calls the callback. The flags that say why a child was
 * stopped have no lock, so stop and the hooks belong on one thread. run_script takes the same path
 * on a private main context.
 */
#include "scripts/runner.h"

#include <fmt/format.h>

#include <array>
#include <new>
#include <string_view>
#include <system_error>

#include "base/process.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "text/paths.h"

extern char** environ;

namespace tessarin::scripts {

namespace fs = std::filesystem;

namespace {

// script_environment pairs these with its `values` by index, so a name added, removed or moved
// here needs the same change there.
constexpr std::array<std::string_view, 9> CONTEXT_VARIABLES = {
    "TESSARIN_FILE",   "TESSARIN_FILE_NAME", "TESSARIN_FILE_DIR",  "TESSARIN_LANGUAGE", "TESSARIN_LINE",
    "TESSARIN_COLUMN", "TESSARIN_WORD",      "TESSARIN_SELECTION", "TESSARIN_PROJECT",
};

std::string path_text(const std::optional<fs::path>& path) {
    return path ? base::make_valid_utf8(path->native()) : std::string();
}

// Compares whole names: `TESSARIN_FILE=/a` matches, `TESSARIN_FILES=/a` does not. Without a `=`
// the whole entry is the name.
bool is_context_variable(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (std::string_view variable : CONTEXT_VARIABLES)
        if (name == variable) return true;
    return false;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string system_text(const base::Error& error) {
    if (error.os_code != 0) return fmt::format("{} (os error {})", error.message, error.os_code);
    return error.message;
}

std::vector<std::string> own_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

}  // namespace

ScriptContext clone_script_context(const ScriptContext& context) {
    return context;
}

namespace {

std::string_view final_component(std::string_view word) {
    const size_t slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The first word that is no option is a script file and answers no; -c, -m, a lone `-` or running
// out of words answers yes. Short options may be joined, so `-Bc` is read letter by letter.
bool python_wants_safe_path(const std::vector<std::string>& words, size_t first_argument) {
    for (size_t i = first_argument; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty() || word[0] != '-') return false;  // a script file
        if (word == "-") return true;
        if (word.starts_with("--")) continue;
        for (size_t c = 1; c < word.size(); ++c) {
            const char option = word[c];
            if (option == 'c' || option == 'm') return true;
            // These take a value: the rest of the word or, when the letter comes last, the next
            // word. The break keeps a value from being read as options, such as the `m` in
            // `-Ximporttime`. In `-W ignore x.py` the ++i steps over `ignore`, so `x.py` is judged
            // as the script.
            if (option == 'W' || option == 'X') {
                if (c + 1 == word.size()) {
                    if (i + 1 == words.size()) return true;
                    ++i;
                }
                break;
            }
        }
    }
    return true;
}

}  // namespace

bool python_safe_path_wanted(const std::vector<std::string>& words) {
    size_t at = 0;
    // Loops because env may start another env. `/usr/bin/env LANG=C python3 -c ...` steps past env
    // and `LANG=C`, then judges python3 by the words after it.
    while (at < words.size()) {
        const std::string_view program = final_component(words[at]);
        if (program == "env") {
            ++at;
            while (at < words.size() && !words[at].empty() &&
                   (words[at][0] == '-' || words[at].find('=') != std::string::npos))
                ++at;
            continue;
        }
        return program.starts_with("python") && python_wants_safe_path(words, at + 1);
    }
    return false;
}

std::vector<std::string> script_environment(const ScriptContext& context,
                                            const std::vector<std::string>& inherited,
                                            const std::vector<std::string>& words) {
    std::vector<std::string> entries;
    entries.reserve(inherited.size() + CONTEXT_VARIABLES.size() + 1);
    const bool safe_path = python_safe_path_wanted(words);
    for (const std::string& entry : inherited) {
        if (is_context_variable(entry)) continue;
        // Dropped only when the entry added at the end replaces it; otherwise the user's own
        // setting passes through.
        if (safe_path && entry.starts_with("PYTHONSAFEPATH=")) continue;
        // `PATH=/usr/bin::bin:/bin` becomes `PATH=/usr/bin:/bin`. `first` prevents a stray leading
        // colon, which would be an empty entry and mean the working folder.
        if (entry.starts_with("PATH=")) {
            std::string path = "PATH=";
            bool first = true;
            for (std::string_view folder : base::absolute_search_entries(std::string_view(entry).substr(5))) {
                if (!first) path += ':';
                path += folder;
                first = false;
            }
            entries.push_back(std::move(path));
            continue;
        }
        entries.push_back(entry);
    }
    const std::optional<fs::path>& file = context.file;
    auto capped = [](const std::string& value) {
        return value.size() > CONTEXT_VALUE_MAX ? std::string() : value;
    };
    // Must follow the order of CONTEXT_VARIABLES. For /tmp/a.txt the first three are the path,
    // `a.txt` and `/tmp`.
    const std::string values[] = {
        path_text(file),
        file ? base::make_valid_utf8(file->filename().native()) : std::string(),
        file ? base::make_valid_utf8(file->parent_path().native()) : std::string(),
        context.language.value_or(""),
        std::to_string(context.line),
        std::to_string(context.column),
        capped(context.word),
        capped(context.selection),
        path_text(context.project),
    };
    for (size_t i = 0; i < CONTEXT_VARIABLES.size(); ++i)
        entries.push_back(fmt::format("{}={}", CONTEXT_VARIABLES[i], values[i]));
    if (safe_path) entries.push_back("PYTHONSAFEPATH=1");
    return entries;
}

fs::path script_working_folder(const ScriptContext& context) {
    if (context.file && context.file->has_parent_path() && is_folder(context.file->parent_path()))
        return context.file->parent_path();
    if (context.project && is_folder(*context.project)) return *context.project;
    if (auto home = text::home_dir(); home && is_folder(*home)) return *home;
    return "/";
}

std::string time_limit_error(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    // 120000 ms gives `120`, 1500 ms gives `1.5`.
    const std::string seconds =
        ms % 1000 == 0 ? std::to_string(ms / 1000) : fmt::format("{:g}", double(ms) / 1000);
    return fmt::format("it took longer than {} seconds, so it was stopped", seconds);
}

std::string output_cap_error(size_t cap) {
    return fmt::format("it printed more than {} MiB, so it was stopped", cap >> 20);
}

std::string stopped_error() {
    return "it was stopped";
}

namespace {

// Must be owned by a shared_ptr before start is called, since start uses shared_from_this. The run
// owns the process, and self_ keeps the run alive while the child lives, even if the caller drops
// its handle.
class ChildScriptRun final : public ScriptRun, public std::enable_shared_from_this<ChildScriptRun> {
public:
    ChildScriptRun(RunOptions options, std::function<void(ScriptOutcome)> done)
        : options_(options), done_(std::move(done)) {}

    void stop() override {
        // Does nothing before the launch or after the end. The flag is set before terminate so
        // that ended can tell this stop from a time limit; the callback runs from there, not from
        // here.
        if (process_ && process_->running()) {
            user_stopped_ = true;
            process_->terminate();
        }
    }

    void start(const std::vector<std::string>& words, const ScriptContext& context,
               std::optional<std::string> input) {
        base::ProcessCommand command;
        command.program = words.front();
        command.args.assign(words.begin() + 1, words.end());
        command.folder = script_working_folder(context);
        command.environment = script_environment(context, own_environment(), words);
        base::SubprocessHooks hooks;
        // Weak, as a strong pointer would close a ring of run, process and hooks.
        std::weak_ptr<ChildScriptRun> weak = shared_from_this();
        hooks.on_output = [weak](std::string_view data, bool) {
            if (auto self = weak.lock()) self->take_output(data);
        };
        hooks.on_exit = [weak](const base::SubprocessExit& exit) {
            if (auto self = weak.lock()) self->ended(exit);
        };
        base::SubprocessOptions process_options;
        process_options.time_limit = options_.time_limit;
        process_options.errors_tail = SCRIPT_ERRORS_CAP;
        auto process = base::Subprocess::start(std::move(command), std::move(hooks), process_options);
        if (!process) {
            finish(tl::unexpected<std::string>(
                fmt::format("{} could not be run: {}", words.front(), system_text(process.error()))));
            return;
        }
        process_ = std::move(*process);
        // Kept alive by itself until the child ends.
        self_ = shared_from_this();
        // Input is closed with or without text, so a command that reads to its end is not left
        // waiting.
        if (input) process_->write(std::move(*input));
        process_->close_input();
    }

    void fail_now(std::string text) { finish(tl::unexpected<std::string>(std::move(text))); }

private:
    void take_output(std::string_view data) {
        if (capped_) return;
        // Tested before appending, so kept output never passes the cap. With a cap of 10 and 8
        // bytes held, 2 more are kept, while 3 more stop the child.
        if (result_.output.size() + data.size() > options_.output_cap) {
            capped_ = true;
            process_->terminate();
            return;
        }
        try {
            // A filter's output is mostly about as long as its input; the
            // string grows as a string does.
            result_.output.append(data);
        } catch (const std::bad_alloc&) {
            // capped_ is set too, so that later pieces are ignored and the stop is not taken for a
            // time limit.
            out_of_memory_ = true;
            result_.output = std::string();
            capped_ = true;
            process_->terminate();
        }
    }

    void ended(const base::SubprocessExit& exit) {
        // The child has ended: its handle may go now, inside its own hook.
        auto keep = std::move(self_);
        // Clearing self_ ends the run's hold on itself, while `keep` carries it to the end of this
        // function. Locals go in reverse order, so the process is destroyed before the run.
        auto process = std::move(process_);
        const bool timed_out = exit.stopped && !user_stopped_ && !capped_;
        // Must come before the capped_ test, as running out of memory sets both flags.
        if (out_of_memory_)
            return finish(tl::unexpected<std::string>("there was not enough memory for its output"));
        if (capped_) return finish(tl::unexpected<std::string>(output_cap_error(options_.output_cap)));
        if (user_stopped_) return finish(tl::unexpected<std::string>(stopped_error()));
        if (timed_out) return finish(tl::unexpected<std::string>(time_limit_error(options_.time_limit)));
        result_.errors = exit.errors_tail;
        // A non-zero exit is still a result, not an error.
        if (auto code = exit.code()) result_.code = *code;
        finish(std::move(result_));
    }

    void finish(ScriptOutcome outcome) {
        auto done = std::move(done_);
        if (done) done(std::move(outcome));
    }

    RunOptions options_;
    std::function<void(ScriptOutcome)> done_;
    std::unique_ptr<base::Subprocess> process_;
    std::shared_ptr<ChildScriptRun> self_;
    ScriptResult result_;
    bool capped_ = false;
    bool out_of_memory_ = false;
    bool user_stopped_ = false;
};

}  // namespace

std::shared_ptr<ScriptRun> start_script(std::vector<std::string> words, const ScriptContext& context,
                                        std::optional<std::string> input, const RunOptions& options,
                                        std::function<void(ScriptOutcome)> done) {
    auto run = std::make_shared<ChildScriptRun>(options, std::move(done));
    if (words.empty()) {
        // The callback runs before the handle is returned; stop on that handle does nothing, as it
        // has no process.
        run->fail_now("nothing to run");
        return run;
    }
    run->start(words, context, std::move(input));
    return run;
}

ScriptOutcome run_script(const std::vector<std::string>& words, const ScriptContext& context,
                         std::optional<std::string_view> input, const RunOptions& options) {
    GMainContext* own = g_main_context_new();
    // Sources attached to the thread's default context now land on `own`, which the loop below
    // turns. A failed launch fills `outcome` at once and the loop is skipped.
    g_main_context_push_thread_default(own);
    std::optional<ScriptOutcome> outcome;
    {
        // The inner block lets the handle go before the context is popped and released.
        auto run = start_script(words, context,
                                input ? std::optional<std::string>(std::string(*input)) : std::nullopt,
                                options, [&outcome](ScriptOutcome o) { outcome = std::move(o); });
        while (!outcome) g_main_context_iteration(own, TRUE);
    }
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);
    return std::move(*outcome);
}

void run_script_task(std::vector<std::string> words, ScriptContext context, std::optional<std::string> input,
                     RunOptions options, std::function<void(ScriptOutcome)> done) {
    start_script(std::move(words), context, std::move(input), options, std::move(done));
}

}  // namespace tessarin::scripts
