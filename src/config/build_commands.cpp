/*
 * Finds the build and run commands for a folder, either as defaults or as saved by the user.
 * Defaults come from two tables: marker files in the folder are tried first, then the extension of
 * the given file. Saved commands live in a TOML file under the configuration folder, and one
 * parser serves every reader of it. Given a list for passed-over parts, that parser skips a bad
 * entry and notes it; without one, the first bad entry fails the whole parse. Loading uses the
 * lenient form, and writing uses it to judge whether the old file can be replaced without loss.
 */
#include "config/build_commands.h"

#include <fmt/format.h>

#include <system_error>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config_file.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/command_expansion.h"
#include "text/paths.h"

namespace tessarin::config {

namespace {

TESSARIN_LOGGER(log, "tessarin::config::build_commands");

constexpr std::string_view FILE_NAME = "build_commands.toml";

base::Error wrong_type(const toml::node& node, std::string_view what, std::string_view expected) {
    return base::Error{base::ErrorKind::InvalidData,
                       fmt::format("{} should be {}, not {} ({})", what, expected, toml_type_name(node),
                                   toml_place(node.source()))};
}

}  // namespace

const std::array<BuildMarker, 8> BUILD_MARKERS = {{
    {"Cargo.toml", "cargo build", "cargo run"},
    {"go.mod", "go build ./...", "go run ."},
    {"package.json", "npm run build", "npm start"},
    {"meson.build", "meson compile -C build", ""},
    {"CMakeLists.txt", "cmake -S . -B build && cmake --build build", ""},
    {"Makefile", "make", ""},
    {"makefile", "make", ""},
    {"GNUmakefile", "make", ""},
}};

// Extensions are compared with a lower-cased one, so they must be listed in lower case and without
// the dot. Either command may be empty, as the build command is for html.
const std::array<ExtensionCommands, 14> EXTENSION_COMMANDS = {{
    {{"c"}, "cc -Wall -g -o %e %f", "./%e"},
    {{"cpp", "cc", "cxx", "c++"}, "c++ -Wall -g -o %e %f", "./%e"},
    {{"rs"}, "rustc -g -o %e %f", "./%e"},
    {{"go"}, "go build -o %e %f", "go run %f"},
    {{"py"}, "python3 -m py_compile %f", "python3 %f"},
    {{"java"}, "javac %f", "java %f"},
    {{"js", "mjs", "cjs"}, "node --check %f", "node %f"},
    {{"ts"}, "tsc --noEmit %f", ""},
    {{"sh", "bash"}, "bash -n %f", "bash %f"},
    {{"rb"}, "ruby -c %f", "ruby %f"},
    {{"pl"}, "perl -c %f", "perl %f"},
    {{"php"}, "php -l %f", "php %f"},
    {{"lua"}, "luac -p %f", "lua %f"},
    {{"html", "htm"}, "", "xdg-open %f"},
}};

// The error_code form makes a missing or unreadable folder answer false instead of throwing. A
// directory that bears the marker's name does not count.
bool is_marker_file(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / name, ec);
}

// A marker in the folder outranks the file. Without one, "Main.PY" is looked up as "py" and gives
// "python3 -m py_compile %f" and "python3 %f". With no marker, and no file or an unlisted
// extension, both commands are empty.
Saved default_build_commands(const std::filesystem::path& folder,
                             const std::optional<std::filesystem::path>& file) {
    for (const BuildMarker& marker : BUILD_MARKERS) {
        if (!is_marker_file(folder, marker.file)) continue;
        Saved saved{std::string(marker.build), std::string(marker.run)};
        // A build folder that meson has not set up yet needs setting up first.
        if (marker.file == "meson.build" && !is_marker_file(folder / "build", "build.ninja"))
            saved.build = "meson setup build && meson compile -C build";
        return saved;
    }
    if (!file) return {};
    const auto extension = text::file_extension(*file);
    if (!extension || extension->empty()) return {};
    const std::string lowered = base::lower_case(*extension);
    for (const ExtensionCommands& row : EXTENSION_COMMANDS)
        for (std::string_view listed : row.extensions)
            if (!listed.empty() && listed == lowered)
                return Saved{std::string(row.build), std::string(row.run)};
    return {};
}

// A path may hold any bytes, while a TOML document must be UTF-8, so a folder's name is made valid
// before it can serve as text there.
std::string folder_text(const std::filesystem::path& folder) {
    return base::make_valid_utf8(folder.native());
}

namespace {

// parse_build_commands, adding each key it does not know to `passed_over`
// when given.
base::Result<BuildCommands> parse_build_commands_noting(std::string_view bytes,
                                                        const std::filesystem::path& path,
                                                        PassedOverList* passed_over) {
    // Text that is not TOML fails even when a list is given: there are no entries to salvage from
    // it.
    auto root = parse_toml(bytes, path);
    if (!root) return base::fail(root.error());
    note_unknown_keys(*root, {"projects"}, "", passed_over);
    BuildCommands commands;
    const toml::node* projects = root->get("projects");
    // A file without the table is valid and simply holds no commands.
    if (!projects) return commands;
    const toml::table* table = projects->as_table();
    // Unlike one bad entry below, a "projects" of the wrong type fails in both modes.
    if (!table) return base::fail(wrong_type(*projects, "projects", "a table"));
    for (const auto& entry_pair : *table) {
        // Named here, not bound: a lambda may not capture a structured binding in C++20.
        const auto& key = entry_pair.first;
        const toml::node& value = entry_pair.second;
        // `what` words the error messages, while `where` is the entry's key path, used to name it
        // in the passed-over list.
        const std::string what = fmt::format("the commands of {}", key.str());
        const std::string where = fmt::format("projects.{}", toml_write::key(key.str()));
        // A lambda, so that an error can return early from one folder's entry while the loop
        // decides whether the others go on. The entry is taken whole or not at all: a good build
        // text is dropped when run has the wrong type.
        auto read = [&]() -> base::Result<Saved> {
            Saved saved;
            if (const toml::table* entry = value.as_table()) {
                note_unknown_keys(*entry, {"build", "run"}, where + ".", passed_over);
                for (auto [name, field] : {std::pair{"build", &saved.build}, std::pair{"run", &saved.run}}) {
                    const toml::node* node = entry->get(name);
                    // A missing key is no error and leaves that command empty.
                    if (!node) continue;
                    const auto* text = node->as_string();
                    if (!text)
                        return base::fail(wrong_type(*node, fmt::format("{} in {}", name, what), "a string"));
                    *field = text->get();
                }
            } else if (const toml::array* list = value.as_array()) {
                // The array form goes by position: ["make", "./app"] sets build to "make" and run
                // to "./app", and a single text leaves run empty.
                std::string* fields[] = {&saved.build, &saved.run};
                size_t index = 0;
                for (const toml::node& item : *list) {
                    const auto* text = item.as_string();
                    // Checked for every item, so a non-string in third place still rejects the
                    // entry.
                    if (!text) return base::fail(wrong_type(item, what, "strings"));
                    // Texts past the Run command have no meaning.
                    if (index < 2) *fields[index] = text->get();
                    ++index;
                }
            } else {
                return base::fail(wrong_type(value, what, "a table or an array of strings"));
            }
            return saved;
        };
        auto saved = read();
        if (!saved) {
            // Without a list the caller wants the strict reading, and the first bad entry ends it.
            if (!passed_over) return base::fail(saved.error());
            // The other folders' commands stand without it.
            passed_over->push_back(PassedOver{where, {}, saved.error().message, {}});
            continue;
        }
        // TOML forbids duplicate keys, so emplace never meets a folder that is already there.
        commands.projects.emplace(std::string(key.str()), std::move(*saved));
    }
    return commands;
}

}  // namespace

base::Result<BuildCommands> parse_build_commands(std::string_view bytes, const std::filesystem::path& path) {
    return parse_build_commands_noting(bytes, path, nullptr);
}

// Entries come out in the table form, even those read from an array. With no projects only the
// "[projects]" header is written, which reads back as an empty set. Doubled braces are fmt's
// escape for a literal one.
std::string render_build_commands(const BuildCommands& commands) {
    std::string out = "[projects]\n";
    for (const auto& [folder, saved] : commands.projects)
        out += fmt::format("{} = {{ build = {}, run = {} }}\n", toml_write::quote(folder),
                           toml_write::quote(saved.build), toml_write::quote(saved.run));
    return out;
}

base::Result<std::filesystem::path> build_commands_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / FILE_NAME;
}

// Never fails towards the caller: whatever goes wrong, the result is an empty set and at most a
// report.
BuildCommands load_build_commands() {
    auto path = build_commands_path();
    if (!path) return {};
    auto bytes = base::read_file(*path);
    if (!bytes) {
        // A file that does not exist yet is the ordinary first start and goes unreported. For
        // other errors, the result of report_unread_file decides whether the log gets a line as
        // well.
        if (bytes.error().kind != base::ErrorKind::NotFound &&
            report_unread_file(FILE_NAME, bytes.error().message))
            log().warn("Ignoring unreadable {}: {}", path->string(), bytes.error().message);
        return {};
    }
    PassedOverList passed_over;
    auto commands = parse_build_commands_noting(*bytes, *path, &passed_over);
    if (!commands) {
        if (report_unread_file(FILE_NAME, commands.error().message))
            log().warn("Ignoring unreadable {}: {}", path->string(), commands.error().message);
        return {};
    }
    report_passed_over(FILE_NAME, passed_over);
    // Dereferencing gives an lvalue, so without the move the whole map would be copied.
    return std::move(*commands);
}

base::Result<std::optional<std::filesystem::path>> write_build_commands(const BuildCommands& commands) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return replace_state_file(
        *dir, FILE_NAME, render_build_commands(commands),
        // What the reader passed over would be lost: the old file is kept then too.
        [](std::string_view old) {
            // True only when the old text parses and nothing in it was passed over. A single
            // unknown key is enough to make it false, since rendering writes just the known ones.
            PassedOverList passed_over;
            return parse_build_commands_noting(old, FILE_NAME, &passed_over).has_value() &&
                   passed_over.empty();
        },
        "build commands");
}

}  // namespace tessarin::config
