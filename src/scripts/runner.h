#pragma once
// Running one user command on a document: what the command is told about
// the document (ScriptContext, given to it as TESSARIN_… variables) and the
// run itself, a child on the main loop whose input is written while both
// its outputs are read, within a time limit and a cap on its output.

#include <chrono>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace tessarin::scripts {

// What a command is told about the document it runs on.
struct ScriptContext {
    // The word at the caret; empty when there is none.
    std::string word;
    // The selected text; empty when nothing is selected.
    std::string selection;
    // The document's file; none for an untitled document.
    std::optional<std::filesystem::path> file;
    // The document's language id.
    std::optional<std::string> language;
    // The open project's folder, else the sidebar's folder.
    std::optional<std::filesystem::path> project;
    // The caret's line and column, from 1 (the column in characters).
    int32_t line = 1;
    int32_t column = 1;

    bool operator==(const ScriptContext&) const = default;
};

// An independent copy, for a worker thread.
ScriptContext clone_script_context(const ScriptContext& context);

// How a child ended. The outputs are its bytes as written: a caller that
// shows them makes them valid UTF-8, one that inserts them checks them.
struct ScriptResult {
    std::string output;
    std::string errors;
    // The exit code when the child exited; none when a signal ended it.
    std::optional<int32_t> code;
};

// A result, or a one-line error text when the command did not run to its end.
using ScriptOutcome = tl::expected<ScriptResult, std::string>;

inline constexpr std::chrono::milliseconds SCRIPT_TIME_LIMIT = std::chrono::seconds(120);
// The most of a command's standard output that is kept: a command that
// prints more is stopped (an endless printer would otherwise take all
// memory).
inline constexpr size_t SCRIPT_OUTPUT_CAP = size_t(256) << 20;
// The most of standard error that is kept: its end.
inline constexpr size_t SCRIPT_ERRORS_CAP = size_t(16) << 20;
// The longest word or selection given in the environment; a longer one is
// given empty (the selection still arrives whole on standard input). The
// system refuses to start a program with an entry of 128 KiB or more.
inline constexpr size_t CONTEXT_VALUE_MAX = 65536;

struct RunOptions {
    // After this long the child's process group is stopped.
    std::chrono::milliseconds time_limit = SCRIPT_TIME_LIMIT;
    // Standard output beyond this stops the child.
    size_t output_cap = SCRIPT_OUTPUT_CAP;
};

// The environment of a command: `inherited` ("NAME=value" entries) without
// any TESSARIN_… variable of the context, its PATH keeping only absolute
// entries (a command run in a document's folder must not find programs of
// that folder through an empty or relative entry), then the nine variables
// in their order (TESSARIN_FILE, _FILE_NAME, _FILE_DIR, _LANGUAGE, _LINE,
// _COLUMN, _WORD, _SELECTION, _PROJECT; an unknown value empty; a word or
// selection longer than CONTEXT_VALUE_MAX bytes empty), and
// PYTHONSAFEPATH=1 when `words` start a Python interpreter on a program
// that is not a file (python_safe_path_wanted).
std::vector<std::string> script_environment(const ScriptContext& context,
                                            const std::vector<std::string>& inherited,
                                            const std::vector<std::string>& words = {});

// Whether `words` run a Python interpreter (directly or through env) on a
// program given with -c or -m, on standard input, or on none: such a
// program's imports must not come from the working folder, which is
// normally the document's. A script file given by path is left as it is.
bool python_safe_path_wanted(const std::vector<std::string>& words);

// Where a command runs: the folder of its file, else the project folder,
// else the home folder, else "/"; the first that is an existing folder.
std::filesystem::path script_working_folder(const ScriptContext& context);

// "it took longer than {} seconds, so it was stopped".
std::string time_limit_error(std::chrono::milliseconds limit);
// "it printed more than {} MiB, so it was stopped".
std::string output_cap_error(size_t cap);
// "it was stopped".
std::string stopped_error();

// A command running on the main loop; it lives until it ends, whether or
// not the handle is kept.
class ScriptRun {
public:
    virtual ~ScriptRun() = default;
    // Stops the command (its group gets SIGTERM, then SIGKILL); its outcome
    // is then stopped_error().
    virtual void stop() = 0;
};

// Starts the first word as a program (a bare name looked up in the absolute
// entries of PATH) with the other words as arguments, in a process group of
// its own, in script_working_folder with script_environment; writes `input`
// to its standard input (none: input ends at once) while reading both
// outputs, and hands the outcome to `done` on the calling thread's main
// context when the child has ended. A child that ignores its input ends the
// writing, never the program. Errors: "nothing to run", "{} could not be
// run: {}" (the first word and the system's text; `done` runs before this
// returns), time_limit_error, output_cap_error and stopped_error after the
// child's group was stopped.
std::shared_ptr<ScriptRun> start_script(std::vector<std::string> words, const ScriptContext& context,
                                        std::optional<std::string> input, const RunOptions& options,
                                        std::function<void(ScriptOutcome)> done);

// start_script on a main context of its own, waited for: for worker
// threads, tools and tests, never the main thread.
ScriptOutcome run_script(const std::vector<std::string>& words, const ScriptContext& context,
                         std::optional<std::string_view> input, const RunOptions& options = {});

// start_script without a handle.
void run_script_task(std::vector<std::string> words, ScriptContext context, std::optional<std::string> input,
                     RunOptions options, std::function<void(ScriptOutcome)> done);

}  // namespace tessarin::scripts
