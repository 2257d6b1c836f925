#include "scripts/runner.h"

#include <fmt/format.h>

#include <array>
#include <new>
#include <string_view>
#include <system_error>

#include "base/log.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "text/paths.h"

extern char** environ;

namespace tessarin::scripts {

namespace fs = std::filesystem;

namespace {

spdlog::logger& log() {
    static auto& l = base::logger("tessarin::scripts::runner");
    return l;
}

constexpr std::array<std::string_view, 9> CONTEXT_VARIABLES = {
    "TESSARIN_FILE",   "TESSARIN_FILE_NAME", "TESSARIN_FILE_DIR",  "TESSARIN_LANGUAGE", "TESSARIN_LINE",
    "TESSARIN_COLUMN", "TESSARIN_WORD",      "TESSARIN_SELECTION", "TESSARIN_PROJECT",
};

std::string path_text(const std::optional<fs::path>& path) {
    return path ? base::make_valid_utf8(path->native()) : std::string();
}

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

std::vector<std::string> script_environment(const ScriptContext& context,
                                            const std::vector<std::string>& inherited,
                                            const RunOptions& options) {
    std::vector<std::string> entries;
    entries.reserve(inherited.size() + CONTEXT_VARIABLES.size());
    for (const std::string& entry : inherited)
        if (!is_context_variable(entry)) entries.push_back(entry);
    const std::optional<fs::path>& file = context.file;
    const std::string values[] = {
        path_text(file),
        file ? base::make_valid_utf8(file->filename().native()) : std::string(),
        file ? base::make_valid_utf8(file->parent_path().native()) : std::string(),
        context.language.value_or(""),
        std::to_string(context.line),
        std::to_string(context.column),
        context.word,
        context.selection,
        path_text(context.project),
    };
    for (size_t i = 0; i < CONTEXT_VARIABLES.size(); ++i) {
        const std::string_view name = CONTEXT_VARIABLES[i];
        if (name == "TESSARIN_SELECTION" && !options.selection_in_environment) continue;
        std::string entry = fmt::format("{}={}", name, values[i]);
        if (entry.size() > ENVIRONMENT_ENTRY_MAX) {
            log().warn(
                "{} is left out of the command's environment: its value of {} bytes is longer than the "
                "system passes on",
                name, values[i].size());
            continue;
        }
        entries.push_back(std::move(entry));
    }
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

class ChildScriptRun final : public ScriptRun, public std::enable_shared_from_this<ChildScriptRun> {
public:
    ChildScriptRun(RunOptions options, std::function<void(ScriptOutcome)> done)
        : options_(options), done_(std::move(done)) {}

    void stop() override {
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
        command.environment = script_environment(context, own_environment(), options_);
        base::SubprocessHooks hooks;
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
        if (input) process_->write(std::move(*input));
        process_->close_input();
    }

    void fail_now(std::string text) { finish(tl::unexpected<std::string>(std::move(text))); }

private:
    void take_output(std::string_view data) {
        if (capped_) return;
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
            out_of_memory_ = true;
            result_.output = std::string();
            capped_ = true;
            process_->terminate();
        }
    }

    void ended(const base::SubprocessExit& exit) {
        // The child has ended: its handle may go now, inside its own hook.
        auto keep = std::move(self_);
        auto process = std::move(process_);
        const bool timed_out = exit.stopped && !user_stopped_ && !capped_;
        if (out_of_memory_)
            return finish(tl::unexpected<std::string>("there was not enough memory for its output"));
        if (capped_) return finish(tl::unexpected<std::string>(output_cap_error(options_.output_cap)));
        if (user_stopped_) return finish(tl::unexpected<std::string>(stopped_error()));
        if (timed_out) return finish(tl::unexpected<std::string>(time_limit_error(options_.time_limit)));
        result_.errors = exit.errors_tail;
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
        run->fail_now("nothing to run");
        return run;
    }
    run->start(words, context, std::move(input));
    return run;
}

ScriptOutcome run_script(const std::vector<std::string>& words, const ScriptContext& context,
                         std::optional<std::string_view> input, const RunOptions& options) {
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    std::optional<ScriptOutcome> outcome;
    {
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
