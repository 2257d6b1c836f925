/*
 * Turns a window's session into JSON text and back, and works out which file it is stored in.
 * Reading goes from the file's text through a strict parse into a Session built field by field,
 * where the first error rejects the whole; read_session turns such a failure into an empty
 * session. Writing first drops paths that are not UTF-8 and renumbers the split's views, then
 * builds ordered JSON and saves it. The split layout is a tree, so its parsing, renumbering and
 * rendering are each recursive. The code holds no session state between calls.
 */
#include "config/session.h"

#include <fmt/format.h>
#include <glib.h>
#include <unicode/uchar.h>

#include <limits>
#include <optional>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/log.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/strict_json.h"
#include "text/paths.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

TESSARIN_LOGGER(log, "tessarin::config::session");

// Counts characters, not bytes: 30 characters of four UTF-8 bytes each make a slug of 120 bytes.
constexpr size_t SLUG_LIMIT = 30;

tl::unexpected<base::Error> invalid(std::string message) {
    return base::fail(base::ErrorKind::InvalidData, std::move(message));
}

// Names the JSON type found, not the value, as in "invalid type: string, expected i32 for
// `cursor_line`".
tl::unexpected<base::Error> wrong_type(const json& value, std::string_view expected, std::string_view key) {
    return invalid(fmt::format("invalid type: {}, expected {} for `{}`", value.type_name(), expected, key));
}

// The member `key` of `object`, or an error naming it when it is missing.
base::Result<const json*> required(const json& object, std::string_view key) {
    // The result points into `object`, so it is valid only while that document lives unchanged. An
    // explicit null counts as present here and is then turned down by the caller's type check.
    auto it = object.find(key);
    if (it == object.end()) return invalid(fmt::format("missing field `{}`", key));
    return &*it;
}

// The member `key`, or nullptr when it is missing or null.
const json* optional_member(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Gives an error for a number outside the 32-bit range instead of cutting it: 2147483647 passes,
// 2147483648 does not.
base::Result<int32_t> as_i32(const json& value, std::string_view key) {
    // The unsigned case must come first, because is_number_integer is true for unsigned values
    // too. Read as int64_t, 18446744073709551615 would become -1 and pass the range check below.
    if (value.is_number_unsigned()) {
        if (value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return static_cast<int32_t>(value.get<uint64_t>());
        return invalid(fmt::format("invalid value: {}, expected i32 for `{}`", value.dump(), key));
    }
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(v);
        return invalid(fmt::format("invalid value: {}, expected i32 for `{}`", v, key));
    }
    // A number held as floating point ends up here as well, even a whole one such as 3.0.
    return wrong_type(value, "i32", key);
}

// The member `key` of `object`, which must be there, as an i32.
base::Result<int32_t> required_i32(const json& object, std::string_view key) {
    auto member = required(object, key);
    if (!member) return base::fail(member.error());
    return as_i32(**member, key);
}

// Checks only the text's form. Whether the path exists is not looked at, and an empty string gives
// an empty path.
base::Result<fs::path> as_path(const json& value, std::string_view key) {
    if (!value.is_string()) return wrong_type(value, "a string", key);
    const std::string& text = value.get_ref<const std::string&>();
    // No path holds a NUL byte; C functions would cut the path short there.
    if (text.find('\0') != std::string::npos)
        return invalid(fmt::format("invalid value: a NUL character in `{}`", key));
    return fs::path(text);
}

// The members are checked in a fixed order, so of two bad ones the earlier in this order is
// reported, wherever they stand in the text.
base::Result<SessionFile> parse_file(const json& value) {
    if (!value.is_object()) return wrong_type(value, "struct SessionFile", "files");
    SessionFile out;
    auto path = required(value, "path");
    if (!path) return base::fail(path.error());
    auto path_value = as_path(**path, "path");
    if (!path_value) return base::fail(path_value.error());
    out.path = std::move(*path_value);

    auto line = required_i32(value, "cursor_line");
    if (!line) return base::fail(line.error());
    out.cursor_line = *line;

    auto column = required_i32(value, "cursor_column");
    if (!column) return base::fail(column.error());
    out.cursor_column = *column;

    auto scroll = required(value, "scroll_position");
    if (!scroll) return base::fail(scroll.error());
    // An integer is accepted too: 12 is read as 12.0.
    if (!(*scroll)->is_number()) return wrong_type(**scroll, "f64", "scroll_position");
    out.scroll_position = (*scroll)->get<double>();

    auto active = required(value, "active");
    if (!active) return base::fail(active.error());
    if (!(*active)->is_boolean()) return wrong_type(**active, "a boolean", "active");
    out.active = (*active)->get<bool>();
    return out;
}

// Declared ahead because parse_child and parse_split call each other.
base::Result<SplitState> parse_split(const json& value, int depth);

// The variant is told by the object's only key, as in {"View": {"file_index": 2}}. `depth` is that
// of the split holding this child.
base::Result<SplitChild> parse_child(const json& value, int depth) {
    // Unlike the other objects, where unknown keys are ignored, an extra key here is an error:
    // with two keys it would be unclear which one names the variant. The size check also makes
    // begin() below valid.
    if (!value.is_object() || value.size() != 1)
        return invalid("invalid split child: expected an object with exactly one of `View`, `Split`");
    const auto it = value.begin();
    const std::string& name = it.key();
    const json& body = it.value();
    if (name == "View") {
        if (!body.is_object()) return wrong_type(body, "struct View", "View");
        auto index = required(body, "file_index");
        if (!index) return base::fail(index.error());
        // Turns down -1 and 2.0. The index is not compared with the number of files, which this
        // function does not know; renumbered copes with one past the end.
        if (!(*index)->is_number_unsigned()) return wrong_type(**index, "u64", "file_index");
        return SplitChild::view((*index)->get<uint64_t>());
    }
    if (name == "Split") {
        // The one place where depth grows. The outermost split has depth 0, so depth 64 is still
        // read and depth 65 is an error.
        auto nested = parse_split(body, depth + 1);
        if (!nested) return base::fail(nested.error());
        return SplitChild::nested(std::move(*nested));
    }
    return invalid(fmt::format("unknown variant `{}`, expected `View` or `Split`", name));
}

base::Result<SplitState> parse_split(const json& value, int depth) {
    // The parser already bounds nesting by its own stack; this keeps our
    // recursion as shallow as any real layout.
    if (depth > 64) return invalid("split_state is nested too deeply");
    if (!value.is_object()) return wrong_type(value, "struct SplitState", "split_state");
    SplitState out;
    auto orientation = required(value, "orientation");
    if (!orientation) return base::fail(orientation.error());
    if (!(*orientation)->is_string()) return wrong_type(**orientation, "a string", "orientation");
    const auto& name = (*orientation)->get_ref<const std::string&>();
    if (name == "Horizontal")
        out.orientation = SplitOrientation::Horizontal;
    else if (name == "Vertical")
        out.orientation = SplitOrientation::Vertical;
    else
        return invalid(fmt::format("unknown variant `{}`, expected `Horizontal` or `Vertical`", name));

    auto position = required_i32(value, "position");
    if (!position) return base::fail(position.error());
    out.position = *position;

    auto children = required(value, "children");
    if (!children) return base::fail(children.error());
    if (!(*children)->is_array()) return wrong_type(**children, "a sequence", "children");
    // An empty list is accepted, and renumbered can produce one when a split loses its views.
    for (const auto& child : **children) {
        auto parsed = parse_child(child, depth);
        if (!parsed) return base::fail(parsed.error());
        out.children.push_back(std::move(*parsed));
    }
    return out;
}

bool is_utf8(const fs::path& path) {
    const std::string& s = path.native();
    // Takes the length explicitly, so a NUL byte inside the path makes it invalid instead of
    // ending the check early.
    return g_utf8_validate_len(s.data(), s.size(), nullptr);
}

// How a log line names a path it could not store.
std::string shown(const fs::path& path) {
    return base::make_valid_utf8(path.native());
}

// The split without views of left-out files; `kept_index[i]` is the new index
// of file i, none for a file left out. Indices past the files stay as they are.
SplitState renumbered(SplitState state, const std::vector<std::optional<uint64_t>>& kept_index) {
    // With files A, B and C where B is left out, `kept_index` is {0, none, 1}: a view of 2 becomes
    // 1, a view of 1 disappears and a view of 7 stays 7.
    std::vector<SplitChild> children;
    for (auto& child : state.children) {
        if (!child.is_view()) {
            // A nested split stays even when its views are gone, so the tree keeps its shape.
            // Moving the child's split out is fine because the old list is replaced below.
            children.push_back(SplitChild::nested(renumbered(std::move(child.split.front()), kept_index)));
        } else if (child.file_index >= kept_index.size()) {
            // Leaving files out only shortens the list, so an index past its end before is still
            // past its end afterwards and cannot come to mean another file.
            children.push_back(child);
        } else if (const auto& index = kept_index[child.file_index]) {
            children.push_back(SplitChild::view(*index));
        }
    }
    state.children = std::move(children);
    return state;
}

// The session without what JSON cannot hold, each left-out path logged:
// one file that cannot be stored must not cost the window every other one.
Session storable(const Session& session) {
    Session out;
    std::vector<std::optional<uint64_t>> kept_index;
    for (const auto& file : session.files) {
        if (is_utf8(file.path)) {
            // The size before the push is the file's new index. Each file adds exactly one entry,
            // kept or not, so that positions in `kept_index` match the old indices.
            kept_index.emplace_back(out.files.size());
            out.files.push_back(file);
        } else {
            kept_index.emplace_back();
            log().warn("The session leaves out {}: its path is not valid UTF-8", shown(file.path));
        }
    }
    if (session.split_state) out.split_state = renumbered(*session.split_state, kept_index);
    auto kept = [](const std::optional<fs::path>& path, const char* what) -> std::optional<fs::path> {
        if (!path || is_utf8(*path)) return path;
        log().warn("The session leaves out its {} {}: its path is not valid UTF-8", what, shown(*path));
        return std::nullopt;
    };
    out.current_directory = kept(session.current_directory, "folder");
    out.project = kept(session.project, "project");
    return out;
}

// Mirrors parse_split and parse_child: the names written here must stay the ones they accept, or a
// saved layout makes the whole session unreadable.
ordered_json split_json(const SplitState& state) {
    ordered_json children = ordered_json::array();
    for (const auto& child : state.children) {
        ordered_json entry = ordered_json::object();
        if (child.is_view()) {
            ordered_json view = ordered_json::object();
            view["file_index"] = child.file_index;
            entry["View"] = std::move(view);
        } else {
            // front() relies on the rule that a child which is not a view has an entry in `split`.
            entry["Split"] = split_json(child.split.front());
        }
        children.push_back(std::move(entry));
    }
    ordered_json out = ordered_json::object();
    out["orientation"] = state.orientation == SplitOrientation::Horizontal ? "Horizontal" : "Vertical";
    out["position"] = state.position;
    out["children"] = std::move(children);
    return out;
}

// An absent path is written as null, which optional_member reads back as absent. A present one
// must already be UTF-8, which storable sees to.
ordered_json optional_path(const std::optional<fs::path>& path) {
    if (!path) return nullptr;
    return path->native();
}

// Letters and digits in Unicode's sense, and "-".
bool is_slug_character(gunichar c) {
    if (c == '-') return true;
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Drops the other characters without a replacement: "My Notes-2" becomes "MyNotes-2". Slashes and
// dots go too, so a name cannot add a folder level to the path. A name with nothing to keep gives
// an empty slug, and the file name then starts with the "-" before the hash.
std::string slug(std::string_view name) {
    std::string out;
    size_t kept = 0;
    const char* p = name.data();
    const char* end = name.data() + name.size();
    while (p < end && kept < SLUG_LIMIT) {
        // Gives -1 for an invalid sequence and -2 for one cut off by the end, so g_utf8_next_char
        // below is reached only with a complete character.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;  // not UTF-8: neither a letter nor a digit
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (is_slug_character(c)) {
            out.append(p, next);
            ++kept;
        }
        p = next;
    }
    return out;
}

// The result becomes part of a file name, so a change here would leave existing project sessions
// unfound. The product wraps modulo 2^64, as unsigned arithmetic does.
uint64_t fnv1a_64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    // The bytes must be unsigned: a signed char from 0x80 up would be sign-extended and flip the
    // hash's upper bits as well.
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

// Leaves `split` empty, which is what marks the child as a view.
SplitChild SplitChild::view(uint64_t file_index) {
    SplitChild child;
    child.file_index = file_index;
    return child;
}

// `file_index` stays 0 and means nothing for a nested split.
SplitChild SplitChild::nested(SplitState state) {
    SplitChild child;
    child.split.push_back(std::move(state));
    return child;
}

// Compares only the part that counts for the kind of child, so a leftover `file_index` in a nested
// split does not make two equal layouts differ.
bool SplitChild::operator==(const SplitChild& other) const {
    if (is_view() != other.is_view()) return false;
    return is_view() ? file_index == other.file_index : split == other.split;
}

base::Result<fs::path> default_session_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / "session.json";
}

base::Result<fs::path> project_session_path(std::string_view project_name, const fs::path& project_file) {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    // Made absolute first, so that a relative and an absolute spelling of the path do not hash
    // apart merely for that.
    const std::string absolute = text::absolute_path(project_file).native();
    const uint64_t hash = fnv1a_64(base::make_valid_utf8(absolute));
    // The hash is padded with zeros to 16 digits, so its length is the same for small values.
    return *dir / "projects" / fmt::format("{}-{:016x}.json", slug(project_name), hash);
}

// All or nothing: an error in one entry gives no partial session. `files` must be an array, though
// it may be empty, while the other three members may be missing or null.
base::Result<Session> parse_session(std::string_view text) {
    auto doc = parse_strict_json(text);
    if (!doc) return base::fail(doc.error());
    if (!doc->is_object()) return wrong_type(*doc, "struct Session", "session");

    Session out;
    auto files = required(*doc, "files");
    if (!files) return base::fail(files.error());
    if (!(*files)->is_array()) return wrong_type(**files, "a sequence", "files");
    for (const auto& entry : **files) {
        auto file = parse_file(entry);
        if (!file) return base::fail(file.error());
        out.files.push_back(std::move(*file));
    }
    if (const json* dir = optional_member(*doc, "current_directory")) {
        auto path = as_path(*dir, "current_directory");
        if (!path) return base::fail(path.error());
        out.current_directory = std::move(*path);
    }
    if (const json* split = optional_member(*doc, "split_state")) {
        auto state = parse_split(*split, 0);
        if (!state) return base::fail(state.error());
        out.split_state = std::move(*state);
    }
    if (const json* project = optional_member(*doc, "project")) {
        auto path = as_path(*project, "project");
        if (!path) return base::fail(path.error());
        out.project = std::move(*path);
    }
    return out;
}

// Works on the storable copy, so the caller's session keeps its unstorable paths. The JSON object
// keeps insertion order, so the order of the assignments below is the order of keys in the file.
base::Result<std::string> render_session(const Session& whole) {
    const Session session = storable(whole);
    ordered_json files = ordered_json::array();
    for (const auto& file : session.files) {
        ordered_json entry = ordered_json::object();
        entry["path"] = file.path.native();
        entry["cursor_line"] = file.cursor_line;
        entry["cursor_column"] = file.cursor_column;
        entry["scroll_position"] = file.scroll_position;
        entry["active"] = file.active;
        files.push_back(std::move(entry));
    }
    ordered_json doc = ordered_json::object();
    doc["files"] = std::move(files);
    doc["current_directory"] = optional_path(session.current_directory);
    doc["split_state"] = session.split_state ? split_json(*session.split_state) : ordered_json(nullptr);
    doc["project"] = optional_path(session.project);
    return render_json(doc);
}

base::Status write_session(const Session& session, const fs::path& path) {
    if (path.has_parent_path()) {
        std::error_code ec;
        // The return value is also false when the folder already exists, so only `ec` tells a
        // failure.
        fs::create_directories(path.parent_path(), ec);
        if (ec) return base::fail(base::error_from_errno(ec.value()));
    }
    // Rendered before the save starts, so a session that cannot be rendered leaves the file at
    // `path` as it was.
    auto bytes = render_session(session);
    if (!bytes) return base::fail(bytes.error());
    return text::safe_save(path, *bytes);
}

// A caller cannot tell a failed read from a session that was really empty; only the log shows the
// difference.
Session read_session(const fs::path& path) {
    auto text = read_json_text(path);
    if (!text) {
        if (text.error().kind != base::ErrorKind::NotFound)
            log().warn("Failed to read session file {}: {}", path.native(), text.error().message);
        return {};
    }
    auto session = parse_session(*text);
    if (!session) {
        log().warn("Failed to parse session file {}: {}", path.native(), session.error().message);
        return {};
    }
    // The move is needed to avoid a copy, since `*session` names an object inside the result.
    return std::move(*session);
}

}  // namespace tessarin::config
