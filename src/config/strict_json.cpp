/*
 * Reads and writes JSON more strictly than nlohmann does by default: an object that repeats a key
 * is an error, and so is text that is not UTF-8. Parsing takes two passes over the text, the first
 * only checking it and the second building the value. Each public function exists for both
 * nlohmann::json, which sorts keys, and ordered_json, which keeps their order, except
 * read_json_text, which supplies the text; the pairs share the templates below.
 */
#include "config/strict_json.h"

#include <fmt/format.h>

#include <unordered_set>
#include <vector>

#include <glib.h>

#include "base/file_io.h"
#include "base/excerpt.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace {

// nlohmann's messages begin with "[json.exception.kind.nnn] ", which says
// nothing to whoever reads our logs; their "last read: '…'" quotes the
// whole token read, a string of megabytes for an unclosed one.
std::string without_prefix(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        size_t close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return base::excerpt(what, base::MESSAGE_LINE_CHARS);
}

// Walks the text without building anything, keeping the keys seen so far in
// each open object. Keys only ever arrive for the innermost open container,
// which is then an object, so arrays need no entry of their own.
template <typename BasicJson>
class DuplicateKeyCheck {
public:
    using number_integer_t = typename BasicJson::number_integer_t;
    using number_unsigned_t = typename BasicJson::number_unsigned_t;
    using number_float_t = typename BasicJson::number_float_t;
    using string_t = typename BasicJson::string_t;
    using binary_t = typename BasicJson::binary_t;

    // Returning true tells the parser to go on; plain values have no bearing on keys.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return true; }
    // Each object gets its own set, so {"a": {"a": 1}} passes while {"a": 1, "a": 2} stops at the
    // second "a".
    bool start_object(std::size_t) {
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& key) {
        // Insertion reports false for a key already in the set, and returning false then ends the
        // parse.
        if (keys_.back().insert(key).second) return true;
        error_ = fmt::format("duplicate field `{}`", base::excerpt(key));
        return false;
    }
    bool end_object() {
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = without_prefix(ex.what());
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // One set for each open object, the innermost last.
    std::vector<std::unordered_set<std::string>> keys_;
    std::string error_;
};

template <typename BasicJson>
base::Result<BasicJson> parse_strict(std::string_view text) {
    DuplicateKeyCheck<BasicJson> check;
    // The check must come first, because the built value no longer shows that a key was repeated.
    if (!BasicJson::sax_parse(text.begin(), text.end(), &check)) {
        std::string message = check.error().empty() ? "invalid JSON" : check.error();
        return base::fail(base::ErrorKind::InvalidData, std::move(message));
    }
    // With exceptions off, a failure yields a discarded value, which the next line turns into an
    // error.
    BasicJson value = BasicJson::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return base::fail(base::ErrorKind::InvalidData, "invalid JSON");
    return value;
}

template <typename BasicJson>
base::Result<std::string> render(const BasicJson& value) {
    try {
        // The strict handler throws on a string that is not valid UTF-8 rather than altering it;
        // the catch below makes that an ordinary error.
        return value.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        return base::fail(base::ErrorKind::InvalidData, without_prefix(e.what()));
    }
}

template <typename BasicJson>
base::Status save(const std::filesystem::path& path, const BasicJson& value) {
    // Rendering finishes before the file is touched, so a value that cannot be rendered leaves the
    // old file as it was.
    auto bytes = render(value);
    if (!bytes) return base::fail(bytes.error());
    return text::safe_save(path, *bytes);
}

}  // namespace

base::Result<nlohmann::json> parse_strict_json(std::string_view text) {
    return parse_strict<nlohmann::json>(text);
}

base::Result<nlohmann::ordered_json> parse_strict_ordered_json(std::string_view text) {
    return parse_strict<nlohmann::ordered_json>(text);
}

base::Result<std::string> read_json_text(const std::filesystem::path& path) {
    auto text = base::read_file(path);
    // The length form also refuses a NUL byte inside the text. A failed read skips the test and is
    // returned with its own error.
    if (text && !g_utf8_validate_len(text->data(), text->size(), nullptr))
        return base::fail(base::ErrorKind::InvalidData, "stream did not contain valid UTF-8");
    return text;
}

base::Result<std::string> render_json(const nlohmann::json& value) {
    return render(value);
}
base::Result<std::string> render_json(const nlohmann::ordered_json& value) {
    return render(value);
}

base::Status save_json_file(const std::filesystem::path& path, const nlohmann::json& value) {
    return save(path, value);
}

base::Status save_json_file(const std::filesystem::path& path, const nlohmann::ordered_json& value) {
    return save(path, value);
}

}  // namespace tessarin::config
