#include "text/editorconfig.h"

#include <editorconfig/editorconfig.h>
#include <glib.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "base/log.h"
#include "base/result.h"

namespace tessarin::text {

namespace {

auto& log = base::logger("tessarin::text::editorconfig");

constexpr const char* CONFIG_NAME = ".editorconfig";

using RawProperties = std::map<std::string, std::string>;

// Unicode lower case, the same in every locale.
std::string lower(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// The number of the first line that opens a section ("[glob]"), or the
// largest number when the file has none or cannot be read.
std::size_t first_section_line(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view view = line;
        if (number == 1 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
        std::size_t start = view.find_first_not_of(" \t");
        if (start != std::string_view::npos && view[start] == '[') return number;
    }
    return std::numeric_limits<std::size_t>::max();
}

struct HandleCloser {
    void operator()(void* h) const { editorconfig_handle_destroy(h); }
};

// A private copy of the folder chain above a file, made of links to the
// real `.editorconfig` files except those that must count as missing. The
// reader matches globs against paths relative to each file's folder, so the
// same relative layout under another root gives the same answers; a root
// file at the top keeps the walk from leaving the copy.
class Mirror {
public:
    Mirror() = default;
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;
    ~Mirror() {
        if (!top_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(top_, ec);
        }
    }

    base::Status build(const std::filesystem::path& file, const std::set<std::filesystem::path>& missing) {
        GError* error = nullptr;
        char* dir = g_dir_make_tmp("tessarin-editorconfig-XXXXXX", &error);
        if (!dir) {
            auto e = base::error_from_gerror(error);
            g_error_free(error);
            return tl::unexpected(e);
        }
        top_ = dir;
        g_free(dir);
        std::error_code ec;
        std::filesystem::create_directories(base() / file.parent_path().relative_path(), ec);
        if (ec) return base::fail(ec.message());
        {
            std::ofstream root(top_ / CONFIG_NAME);
            root << "root = true\n";
            if (!root) return base::fail("cannot write a temporary file");
        }
        for (auto folder = file.parent_path();; folder = folder.parent_path()) {
            if (!missing.contains(folder)) {
                std::filesystem::create_symlink(folder / CONFIG_NAME,
                                                base() / folder.relative_path() / CONFIG_NAME, ec);
                if (ec) return base::fail(ec.message());
            }
            if (folder == folder.parent_path()) break;
        }
        return {};
    }

    std::filesystem::path base() const { return top_ / "m"; }
    // The real path of a file inside the copy.
    std::filesystem::path real_path(const std::filesystem::path& inside) const {
        return "/" / inside.lexically_relative(base());
    }

private:
    std::filesystem::path top_;
};

base::Result<RawProperties> read_properties(const std::filesystem::path& file) {
    // Folders whose `.editorconfig` fails before its first section: such a
    // file counts as missing, but the reader refuses the whole lookup for it,
    // so the lookup is repeated over a copy of the chain without it.
    std::set<std::filesystem::path> missing;
    for (;;) {
        Mirror mirror;
        std::filesystem::path target = file;
        if (!missing.empty()) {
            if (auto built = mirror.build(file, missing); !built) return tl::unexpected(built.error());
            target = mirror.base() / file.relative_path();
        }
        std::unique_ptr<void, HandleCloser> handle(editorconfig_handle_init());
        int status = editorconfig_parse(target.c_str(), handle.get());
        if (status == 0) {
            RawProperties props;
            int count = editorconfig_handle_get_name_value_count(handle.get());
            for (int i = 0; i < count; ++i) {
                const char* name = nullptr;
                const char* value = nullptr;
                editorconfig_handle_get_name_value(handle.get(), i, &name, &value);
                if (name && value) props[lower(name)] = value;
            }
            return props;
        }
        if (status < 0) return base::fail(base::ErrorKind::InvalidData, editorconfig_get_error_msg(status));

        const char* err_file = editorconfig_handle_get_err_file(handle.get());
        std::filesystem::path bad = err_file ? std::filesystem::path(err_file) : std::filesystem::path();
        if (!missing.empty() && !bad.empty()) bad = mirror.real_path(bad);
        std::size_t line = static_cast<std::size_t>(status);
        if (!bad.empty() && line < first_section_line(bad) && !missing.contains(bad.parent_path())) {
            missing.insert(bad.parent_path());
            continue;
        }
        return base::fail(base::ErrorKind::InvalidData,
                          fmt::format("{}: syntax error on line {}", bad.string(), line));
    }
}

// The specification's fallbacks between indent_style, indent_size and
// tab_width. The reader applies some of them; applying all of them again
// on its answer gives the same result as applying them once.
void apply_fallbacks(RawProperties& p) {
    auto has = [&](const char* key) { return p.contains(key); };
    if (has("indent_size") && lower(p["indent_size"]) == "tab") {
        if (has("tab_width")) p["indent_size"] = p["tab_width"];
    } else if (has("indent_size") && !p["indent_size"].empty()) {
        if (!has("tab_width")) p["tab_width"] = p["indent_size"];
    }
    if (!has("indent_size") && has("tab_width") && lower(p["tab_width"]) != "unset") {
        p["indent_size"] = p["tab_width"];
    }
    if (has("indent_style") && lower(p["indent_style"]) == "tab" &&
        (!has("indent_size") || p["indent_size"].empty())) {
        p["indent_size"] = "tab";
    }
}

// Decimal digits with at most one leading "+", from 1 to `max`.
std::optional<std::uint64_t> parse_count(std::string_view s, std::uint64_t max) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return value;
}

EditorConfigProperties map_properties(const RawProperties& raw) {
    EditorConfigProperties out;
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto it = raw.find(key);
        if (it == raw.end() || it->second.empty()) return std::nullopt;
        return lower(it->second);
    };
    if (auto v = value("indent_style")) {
        if (*v == "tab") out.indent_style = IndentStyle::Tabs;
        if (*v == "space") out.indent_style = IndentStyle::Spaces;
    }
    if (auto v = value("indent_size")) {
        if (*v == "tab") {
            out.indent_size = UseTabWidth{};
        } else if (auto n = parse_count(*v, 32)) {
            out.indent_size = Columns{static_cast<std::uint32_t>(*n)};
        }
    }
    if (auto v = value("tab_width")) {
        if (auto n = parse_count(*v, 32)) out.tab_width = static_cast<std::uint32_t>(*n);
    }
    if (auto v = value("end_of_line")) {
        if (*v == "lf") out.line_ending = LineEnding::Lf;
        if (*v == "crlf") out.line_ending = LineEnding::Crlf;
        if (*v == "cr") out.line_ending = LineEnding::Cr;
    }
    if (auto v = value("charset")) {
        if (*v == "utf-8" || *v == "utf-8-bom" || *v == "utf-16le" || *v == "utf-16be") {
            out.encoding = find_encoding_choice(*v);
        } else if (*v == "latin1") {
            out.encoding = find_encoding_choice("windows-1252");
        }
    }
    auto flag = [&](const char* key) -> std::optional<bool> {
        auto v = value(key);
        if (v == "true") return true;
        if (v == "false") return false;
        return std::nullopt;
    };
    out.trim_trailing_whitespace = flag("trim_trailing_whitespace");
    out.insert_final_newline = flag("insert_final_newline");
    if (auto v = value("max_line_length")) {
        if (auto n = parse_count(*v, std::numeric_limits<std::uint32_t>::max())) {
            out.max_line_length = static_cast<std::uint32_t>(*n);
        }
    }
    return out;
}

}  // namespace

EditorConfigProperties resolve_editorconfig(const std::filesystem::path& path) {
    std::filesystem::path absolute = path;
    if (absolute.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) {
            log.warn("Ignoring .editorconfig settings for {}: {}", path.string(), ec.message());
            return {};
        }
        absolute = cwd / path;
    }
    absolute = absolute.lexically_normal();
    auto raw = read_properties(absolute);
    if (!raw) {
        log.warn("Ignoring .editorconfig settings for {}: {}", path.string(), raw.error().message);
        return {};
    }
    apply_fallbacks(*raw);
    return map_properties(*raw);
}

}  // namespace tessarin::text
