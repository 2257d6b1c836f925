#pragma once
// Reading what a build prints: the bytes of its output cut into lines, the
// terminal colour codes taken out, and the lines that name a place in a
// file (compilers, make, tracebacks) read as problems. No widgets: the Build
// page shows and colours what this finds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin::editor {

enum class BuildSeverity : uint8_t { Error = 0, Warning = 1, Note = 2 };

// The patterns, character for character. Unicode-aware \d, \s and case
// folding; "^" and "$" are the line's ends.
inline constexpr std::string_view ANSI_ESCAPE = R"re(\x1b\[[0-9;?]*[A-Za-z])re";
inline constexpr std::string_view RUSTC_HEADER = R"re(^(error|warning)(?:\[[A-Z]+\d+\])?: (.+)$)re";
inline constexpr std::string_view RUSTC_LOCATION = R"re(^\s*--> (.+):(\d+):(\d+)\s*$)re";
inline constexpr std::string_view MSVC_LOCATION =
    R"re(^([^\s(][^(]*)\((\d+),(\d+)\): (error|warning)(?: [A-Z]+\d+)?: (.*)$)re";
inline constexpr std::string_view PYTHON_LOCATION = R"re(^\s*File "([^"]+)", line (\d+)(?:, (.*))?$)re";
inline constexpr std::string_view GCC_LOCATION = R"re(^([^\s:][^:]*):(\d+)(?::(\d+))?(?::\s*(.*))?$)re";
// A failing Go test's line: its file's base name, relative to the folder of
// the package the test belongs to, which only the package's result line
// after it names.
inline constexpr std::string_view GO_TEST_LOCATION = R"re(^(\s+)([^\s:/\\]+\.go):(\d+): (.*)$)re";
inline constexpr std::string_view GO_PACKAGE_RESULT = R"re(^(FAIL|ok)\s+([^\s\[]+)(?:\s|$))re";
inline constexpr std::string_view SEVERITY_PREFIX =
    R"re((?i)^(fatal error|error|warning|note|remark|info)(?:\[[^\]]*\])?\s*:\s*)re";

// The text with every match of ANSI_ESCAPE removed.
std::string strip_ansi(std::string_view text);

// A message found in one or more output lines (counted from 0, the first
// line after the command line), before its file is looked for.
struct ProblemCandidate {
    std::string file;  // as printed
    std::string message;
    uint32_t line = 0;  // as printed
    std::optional<uint32_t> column;
    size_t first_output_line = 0;
    size_t last_output_line = 0;
    BuildSeverity severity = BuildSeverity::Error;
};

// A rustc header waiting for the location line that follows it.
struct PendingHeader {
    size_t output_line = 0;
    BuildSeverity severity = BuildSeverity::Error;
    std::string message;
};

// Reads one build's lines in order. Holds the header that a later location
// line completes, the Go test lines that wait for their package's result,
// and its own searchers over patterns compiled once for the whole program,
// so that parsers on several threads never share one.
class BuildLineParser {
public:
    // `folder`: where the build runs, from which Go packages are found.
    explicit BuildLineParser(std::filesystem::path folder = {});
    BuildLineParser(BuildLineParser&&) noexcept;
    BuildLineParser& operator=(BuildLineParser&&) noexcept;
    ~BuildLineParser();

    // The problem a line (without its line end) names, trying the patterns
    // in their order; the first that matches decides.
    std::optional<ProblemCandidate> parse(std::string_view text, size_t output_line);

    // The Go test lines a failed package's result line let go, in the order
    // they came, each with its file joined to the package's folder where
    // the module names it; emptied by the call.
    std::vector<ProblemCandidate> take_released() { return std::exchange(released_, {}); }

    const std::optional<PendingHeader>& pending_header() const { return pending_; }
    // Forgets what waits, for a new build in `folder`.
    void reset(std::filesystem::path folder = {});

private:
    void finish_go_package(bool failed, std::string_view package);

    struct Patterns;
    std::unique_ptr<Patterns> patterns_;
    std::filesystem::path folder_;
    std::optional<PendingHeader> pending_;
    // Go test lines of the package still running, and the indentation of the
    // last, whose deeper lines continue its message.
    std::vector<ProblemCandidate> go_held_;
    size_t go_indent_ = 0;
    std::vector<ProblemCandidate> released_;
};

// The folder of the Go package `import_path`, when the module whose go.mod
// is in `folder` or the nearest of its parents holds it.
std::optional<std::filesystem::path> go_package_folder(const std::filesystem::path& folder,
                                                       std::string_view import_path);

// The file a problem names: an absolute name as it is, a relative one
// joined to `folder` or the nearest of its parents where it names a regular
// file (symbolic links followed). Not made canonical.
std::optional<std::filesystem::path> resolve_problem_path(const std::filesystem::path& folder,
                                                          std::string_view name);

// "no errors", "1 error", "3 warnings", "2 errors, 1 warning".
std::string problem_summary(size_t errors, size_t warnings);

// Cuts a build's output into lines: bytes up to a line feed, decoded as
// UTF-8 with every invalid sequence (and NUL, which a text view cannot
// hold) shown as U+FFFD, trailing carriage returns and line feeds removed.
// A line longer than the cap is kept only up to the cap, cut at a character
// boundary and followed by " … [N more bytes]": an endless line neither
// fills memory nor freezes the view that shows it.
class BuildLineReader {
public:
    static constexpr size_t LINE_CAP = 16 * 1024;
    using Emit = std::function<void(std::string line)>;

    explicit BuildLineReader(size_t cap = LINE_CAP) : cap_(cap == 0 ? 1 : cap) {}
    // Hands over every line that `data` completes.
    void feed(std::string_view data, const Emit& emit);
    // The end of the stream: a last line without a line feed is handed over.
    void finish(const Emit& emit);

private:
    void emit_line(const Emit& emit);
    size_t cap_;
    std::string held_;
    // Bytes of the current line past the cap, and how many of them at the
    // end are carriage returns (a line end, not text).
    uint64_t dropped_ = 0;
    uint64_t dropped_returns_ = 0;
};

// The text decoded as UTF-8 with each invalid sequence (each maximal
// subpart) and each NUL replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

}  // namespace tessarin::editor
