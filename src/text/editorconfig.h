#pragma once
// The EditorConfig properties that the `.editorconfig` files around a file
// assign to it, validated and mapped onto the editor's own types.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "text/codec.h"
#include "text/encodings.h"

namespace tessarin::text {

enum class IndentStyle : std::uint8_t { Tabs, Spaces };

// Indent by the tab width.
struct UseTabWidth {
    bool operator==(const UseTabWidth&) const = default;
};
// Indent by a number of columns, 1 to 32.
struct Columns {
    std::uint32_t count = 0;
    bool operator==(const Columns&) const = default;
};
using IndentSizeSetting = std::variant<UseTabWidth, Columns>;

// Every field absent means EditorConfig says nothing usable for it.
struct EditorConfigProperties {
    std::optional<IndentStyle> indent_style;
    std::optional<IndentSizeSetting> indent_size;
    std::optional<std::uint32_t> tab_width;  // 1 to 32
    std::optional<LineEnding> line_ending;
    const EncodingChoice* encoding = nullptr;  // a row of ENCODING_CHOICES
    std::optional<bool> trim_trailing_whitespace;
    std::optional<bool> insert_final_newline;
    std::optional<std::uint32_t> max_line_length;  // 1 to 4294967295

    bool operator==(const EditorConfigProperties&) const = default;
};

// What one `.editorconfig` may hold before it is refused whole, with the
// reason logged. Matching a section glob against a path backtracks over
// every wildcard the glob chains, and each section is matched for every file
// looked up, so a few kilobytes of crafted sections cost seconds. The limits
// lie far beyond real projects: their files are at most tens of kilobytes
// with tens of sections (generated lists of analyser rules included), and
// their globs chain at most four wildcards ("src/**/test/**/*.c").
struct EditorConfigLimits {
    std::uintmax_t max_file_bytes = 1024 * 1024;
    std::size_t max_sections = 1000;
    // `*` or `**` runs along one path through the glob; the alternatives of
    // a brace group count as one, by the largest of them.
    std::size_t max_wildcards_per_glob = 8;
};

// What the reader takes without the limits.
inline constexpr EditorConfigLimits UNLIMITED_EDITORCONFIG{std::numeric_limits<std::uintmax_t>::max(),
                                                           std::numeric_limits<std::size_t>::max(),
                                                           std::numeric_limits<std::size_t>::max()};

// The number of `*` runs one match of a section glob can chain.
std::size_t chained_wildcards(std::string_view glob);

// Reads the `.editorconfig` files for `path` afresh on the calling thread (a
// relative path is taken from the current folder): the properties, or why
// none apply (a broken file, or one over the limits).
base::Result<EditorConfigProperties> read_editorconfig(const std::filesystem::path& path,
                                                       const EditorConfigLimits& limits = {});

// read_editorconfig that never fails: a failure is logged and gives the
// all-absent record.
EditorConfigProperties resolve_editorconfig(const std::filesystem::path& path,
                                            const EditorConfigLimits& limits = {});

// How the main thread's lookups behave.
struct EditorConfigLookupSettings {
    // The longest the main thread waits for one lookup; past it the document
    // goes on without EditorConfig. Real lookups take about a millisecond.
    std::chrono::milliseconds deadline{1000};
    // An answer is kept only when every file's last change is at least this
    // old: a file system's clock moves in ticks (of two seconds on some), and
    // a second change within one tick could leave every stamp as it was.
    std::chrono::milliseconds settle{2000};
    EditorConfigLimits limits;
};

// EditorConfig for the main thread, which must not stall on a hostile file.
// Each lookup reads the files on a worker and waits for it up to the
// deadline; a worker past it cannot be stopped, so its answer, when it
// comes, only fills the cache, and no other worker starts for its folder
// until it ends. Answers are kept per folder while the `.editorconfig` files
// of the folder and every folder above keep their stamps (time of last
// change and of modification, size, inode, device). Main thread only.
class EditorConfigLookups {
public:
    // Reads the files for an absolute path; runs on a worker thread.
    using Reader = std::function<base::Result<EditorConfigProperties>(const std::filesystem::path&)>;

    explicit EditorConfigLookups(const EditorConfigLookupSettings& settings = {});
    ~EditorConfigLookups();
    EditorConfigLookups(const EditorConfigLookups&) = delete;
    EditorConfigLookups& operator=(const EditorConfigLookups&) = delete;

    // The properties of `path` (a relative path is taken from the current
    // folder); the all-absent record, with the reason logged, when the files
    // are broken or over the limits, the deadline passed, or an earlier
    // lookup in the same folder is still running.
    EditorConfigProperties resolve(const std::filesystem::path& path);

    // The same without waiting: `done` gets the properties on the calling
    // thread's main context, at once from the cache, else when a worker of
    // the short-job pool has read the files (after an earlier lookup in the
    // same folder has finished). Nothing is handed over once the lookups are
    // gone.
    void resolve_async(const std::filesystem::path& path, std::function<void(EditorConfigProperties)> done);

    const EditorConfigLookupSettings& settings() const;
    void set_settings(const EditorConfigLookupSettings& settings);
    // Replaces read_editorconfig with the settings' limits (tests hold a
    // worker with it).
    void set_reader(Reader reader);

    // Whether a worker for a file in `folder` has not given its answer yet.
    bool running_in(const std::filesystem::path& folder) const;

private:
    // Held weakly by the workers' completions, which may outlive the lookups.
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tessarin::text
