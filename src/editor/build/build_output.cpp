/*
 * Turns the raw bytes of a build's output into text lines and reads problems out of them.
 * BuildLineReader cuts and decodes the bytes; BuildLineParser takes one line at a time, in output
 * order, and tries its patterns until one decides. Some problems span lines, so the parser carries
 * state between calls: a rustc header waits for its location line, and Go test lines wait for
 * their package's result, after which take_released hands them over. Names stay as printed, except
 * on released Go lines whose package folder was found; resolve_problem_path looks for a name on
 * disk.
 */
#include "editor/build/build_output.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>

#include "base/text.h"
#include "text/regex.h"

namespace tessarin::editor {

namespace fs = std::filesystem;

namespace {

// The compiled patterns, made once for the program and never changed: each
// parser searches through copies with match data of their own.
struct CompiledPatterns {
    text::Regex rustc_header;
    text::Regex rustc_location;
    text::Regex msvc_location;
    text::Regex python_location;
    text::Regex gcc_location;
    text::Regex severity_prefix;
    text::Regex go_test_location;
    text::Regex go_package_result;
};

text::Regex compile(std::string_view pattern) {
    auto regex = text::Regex::compile(pattern);
    // The patterns are fixed: one that does not compile is a broken build.
    if (!regex) std::abort();
    return std::move(*regex);
}

const CompiledPatterns& compiled() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the object is never deleted, so parsers still alive at program exit can go on using it. The
    // initialisers are positional and must keep the order of the struct's fields.
    static const CompiledPatterns* patterns = new CompiledPatterns{
        compile(RUSTC_HEADER),     compile(RUSTC_LOCATION),    compile(MSVC_LOCATION),
        compile(PYTHON_LOCATION),  compile(GCC_LOCATION),      compile(SEVERITY_PREFIX),
        compile(GO_TEST_LOCATION), compile(GO_PACKAGE_RESULT),
    };
    return *patterns;
}

// Reads a group of the regex's last search, so `subject` must be the text that search ran on; the
// view returned points into it. A group that took no part gives an empty view, just like one that
// matched no characters; has_group tells the two apart.
std::string_view group_text(const text::Regex& regex, std::string_view subject, size_t index) {
    auto span = regex.group(index);
    if (!span) return {};
    return subject.substr(span->start, span->end - span->start);
}

bool has_group(const text::Regex& regex, size_t index) {
    return regex.group(index).has_value();
}

// A 32-bit unsigned number of ASCII digits only: the patterns' \d admits
// other scripts' digits too.
std::optional<uint32_t> read_number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    uint32_t value = 0;
    // Overflow is an error here, not a wrapped number: 4294967295 is read, 4294967296 gives
    // nullopt.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool names_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Length of the UTF-8 sequence a lead byte starts, with the range its
// second byte must be in; 0 for a byte that cannot start one.
struct Lead {
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// The second byte's range depends on the lead: the raised lower ends after E0 and F0 shut out
// overlong forms, the lowered upper end after ED shuts out surrogates, and the one after F4 keeps
// code points within U+10FFFF. Continuation bytes, C0, C1 and F5 upwards give length 0.
Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (b == 0)
                out += REPLACEMENT;
            else
                out += char(b);
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        if (lead.length == 0) {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        // The maximal subpart: as many bytes as continue the sequence.
        size_t j = i + 1;
        int got = 1;
        while (got < lead.length && j < n) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            const unsigned char low = got == 1 ? lead.low : 0x80;
            const unsigned char high = got == 1 ? lead.high : 0xBF;
            if (c < low || c > high) break;
            ++j;
            ++got;
        }
        if (got == lead.length)
            out.append(bytes.substr(i, j - i));
        else
            out += REPLACEMENT;
        // A byte that broke the sequence is not consumed but read again as a possible start: E2 82
        // 41 gives one U+FFFD and then "A". `j` is at least i + 1, so the loop moves on even after
        // bad input.
        i = j;
    }
    return out;
}

std::string strip_ansi(std::string_view text) {
    // ANSI_ESCAPE by hand: its classes are ASCII, and most lines have no
    // escape at all, which this tells with one scan.
    size_t esc = text.find('\x1b');
    if (esc == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    while (esc != std::string_view::npos) {
        size_t j = esc + 1;
        bool matched = false;
        if (j < text.size() && text[j] == '[') {
            ++j;
            while (j < text.size() &&
                   ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == '?'))
                ++j;
            if (j < text.size() && ((text[j] >= 'A' && text[j] <= 'Z') || (text[j] >= 'a' && text[j] <= 'z')))
                matched = true;
        }
        if (matched) {
            out.append(text.substr(from, esc - from));
            from = j + 1;
            esc = text.find('\x1b', from);
        } else {
            // An escape that begins no complete sequence stays in the text: only `esc` moves,
            // while `from` still marks the start of what is not yet copied. The search resumes one
            // byte on, so a complete sequence right after a broken one is still removed.
            esc = text.find('\x1b', esc + 1);
        }
    }
    out.append(text.substr(from));
    return out;
}

// Groups are read back from the searcher after each search, so two parsers using the same one
// would overwrite each other's results.
struct BuildLineParser::Patterns {
    text::Regex rustc_header = compiled().rustc_header.share();
    text::Regex rustc_location = compiled().rustc_location.share();
    text::Regex msvc_location = compiled().msvc_location.share();
    text::Regex python_location = compiled().python_location.share();
    text::Regex gcc_location = compiled().gcc_location.share();
    text::Regex severity_prefix = compiled().severity_prefix.share();
    text::Regex go_test_location = compiled().go_test_location.share();
    text::Regex go_package_result = compiled().go_package_result.share();
};

BuildLineParser::BuildLineParser(fs::path folder)
    : patterns_(std::make_unique<Patterns>()), folder_(std::move(folder)) {}
// These are defaulted here, where Patterns is complete, because unique_ptr needs the whole type to
// delete it. A moved-from parser has no patterns and must be assigned to before it parses again;
// reset does not make new ones.
BuildLineParser::BuildLineParser(BuildLineParser&&) noexcept = default;
BuildLineParser& BuildLineParser::operator=(BuildLineParser&&) noexcept = default;
BuildLineParser::~BuildLineParser() = default;

// A pattern that matches ends the call even when it yields nothing: a line number that read_number
// refuses drops the problem without trying the later patterns, while a refused column only leaves
// the column empty.
std::optional<ProblemCandidate> BuildLineParser::parse(std::string_view text, size_t output_line) {
    using text::MatchOutcome;
    Patterns& p = *patterns_;
    // A search stopped by a limit counts as no match: output is only shown.
    auto matches = [&](text::Regex& regex, std::string_view subject) {
        return regex.search(subject) == MatchOutcome::Found;
    };

    if (matches(p.rustc_header, text)) {
        const BuildSeverity severity =
            group_text(p.rustc_header, text, 1) == "error" ? BuildSeverity::Error : BuildSeverity::Warning;
        // A newer header replaces one still waiting, and other lines in between leave it in place.
        pending_ = PendingHeader{output_line, severity, std::string(group_text(p.rustc_header, text, 2))};
        return std::nullopt;
    }
    if (matches(p.rustc_location, text)) {
        std::optional<PendingHeader> header = std::exchange(pending_, std::nullopt);
        auto line = read_number(group_text(p.rustc_location, text, 2));
        if (!line) return std::nullopt;
        ProblemCandidate candidate;
        candidate.file = group_text(p.rustc_location, text, 1);
        candidate.line = *line;
        candidate.column = read_number(group_text(p.rustc_location, text, 3));
        candidate.last_output_line = output_line;
        if (header) {
            candidate.severity = header->severity;
            candidate.message = std::move(header->message);
            candidate.first_output_line = header->output_line;
        } else {
            candidate.first_output_line = output_line;
        }
        return candidate;
    }
    if (matches(p.msvc_location, text)) {
        auto line = read_number(group_text(p.msvc_location, text, 2));
        if (!line) return std::nullopt;
        ProblemCandidate candidate;
        candidate.file = group_text(p.msvc_location, text, 1);
        candidate.line = *line;
        candidate.column = read_number(group_text(p.msvc_location, text, 3));
        candidate.severity =
            group_text(p.msvc_location, text, 4) == "error" ? BuildSeverity::Error : BuildSeverity::Warning;
        candidate.message = group_text(p.msvc_location, text, 5);
        candidate.first_output_line = candidate.last_output_line = output_line;
        return candidate;
    }
    if (matches(p.python_location, text)) {
        auto line = read_number(group_text(p.python_location, text, 2));
        if (!line) return std::nullopt;
        ProblemCandidate candidate;
        candidate.file = group_text(p.python_location, text, 1);
        candidate.line = *line;
        candidate.message = group_text(p.python_location, text, 3);
        candidate.first_output_line = candidate.last_output_line = output_line;
        return candidate;
    }
    if (matches(p.go_test_location, text)) {
        auto line = read_number(group_text(p.go_test_location, text, 3));
        if (!line) return std::nullopt;
        ProblemCandidate candidate;
        candidate.file = group_text(p.go_test_location, text, 2);
        candidate.line = *line;
        candidate.message = group_text(p.go_test_location, text, 4);
        candidate.first_output_line = candidate.last_output_line = output_line;
        // Belongs to the last held line and means something only while go_held_ is not empty,
        // which is why reset can leave it alone.
        go_indent_ = group_text(p.go_test_location, text, 1).size();
        go_held_.push_back(std::move(candidate));
        return std::nullopt;
    }
    if (!go_held_.empty()) {
        // The testing package indents a message's later lines four more.
        const size_t blanks = text.find_first_not_of(" \t");
        // With an indentation of 4, a line with 8 blanks continues the message and one with 6 goes
        // on to the patterns below. Only the range of output lines grows; the message keeps its
        // first line. A blank line continues nothing.
        if (blanks != std::string_view::npos && blanks >= go_indent_ + 4) {
            go_held_.back().last_output_line = output_line;
            return std::nullopt;
        }
    }
    if (matches(p.go_package_result, text)) {
        // The result line is no problem itself, so the call returns nothing even when it releases
        // some: the caller has to ask take_released as well.
        finish_go_package(group_text(p.go_package_result, text, 1) == "FAIL",
                          group_text(p.go_package_result, text, 2));
        return std::nullopt;
    }
    if (matches(p.gcc_location, text)) {
        const std::string_view file = group_text(p.gcc_location, text, 1);
        // A web address is not a file.
        if (file.find("://") != std::string_view::npos) return std::nullopt;
        auto line = read_number(group_text(p.gcc_location, text, 2));
        if (!line) return std::nullopt;
        ProblemCandidate candidate;
        candidate.file = file;
        candidate.line = *line;
        if (has_group(p.gcc_location, 3)) candidate.column = read_number(group_text(p.gcc_location, text, 3));
        const std::string rest(group_text(p.gcc_location, text, 4));
        text::MatchSpan prefix;
        if (p.severity_prefix.search(rest, 0, &prefix) == MatchOutcome::Found) {
            const std::string word = base::lower_case(group_text(p.severity_prefix, rest, 1));
            if (word == "note" || word == "info" || word == "remark")
                candidate.severity = BuildSeverity::Note;
            else if (word == "warning")
                candidate.severity = BuildSeverity::Warning;
            else
                candidate.severity = BuildSeverity::Error;
            candidate.message = rest.substr(prefix.end);
        } else {
            // Without a severity word the default, Error, stands: `Makefile:12: missing separator`
            // is an error, and so is a bare `a.c:10`, with an empty message.
            candidate.message = rest;
        }
        candidate.first_output_line = candidate.last_output_line = output_line;
        return candidate;
    }
    return std::nullopt;
}

// The searchers are kept for reuse. Released lines that nobody has taken yet are dropped too.
void BuildLineParser::reset(fs::path folder) {
    folder_ = std::move(folder);
    pending_.reset();
    go_held_.clear();
    released_.clear();
}

// A package that passed printed only logs; a failed one's lines are its
// failures, each file relative to the package's folder. Go names a
// package's files by base name only, so the same name in two packages is
// told apart by the package, never by looking for the name.
void BuildLineParser::finish_go_package(bool failed, std::string_view package) {
    // Emptied whatever the result, so one package's lines never count towards the next.
    std::vector<ProblemCandidate> held = std::exchange(go_held_, {});
    if (!failed || held.empty()) return;
    const std::optional<fs::path> dir = go_package_folder(folder_, package);
    for (ProblemCandidate& candidate : held) {
        // With module example.com/m in /w, x_test.go of package example.com/m/a becomes
        // /w/a/x_test.go. If no folder is found, the base name stays as printed.
        if (dir) candidate.file = (*dir / candidate.file).string();
        released_.push_back(std::move(candidate));
    }
}

std::optional<fs::path> go_package_folder(const fs::path& folder, std::string_view import_path) {
    if (folder.empty() || import_path.empty()) return std::nullopt;
    fs::path dir = folder;
    for (;;) {
        const fs::path mod = dir / "go.mod";
        // The nearest go.mod decides: if its module does not hold the package, no outer one is
        // tried.
        if (names_regular_file(mod)) break;
        fs::path parent = dir.parent_path();
        // The root is its own parent and a relative path runs out into an empty one; either ends
        // the walk.
        if (parent.empty() || parent == dir) return std::nullopt;
        dir = std::move(parent);
    }
    // The "e" closes the descriptor on exec, so programs started meanwhile do not inherit it.
    std::FILE* file = std::fopen((dir / "go.mod").c_str(), "re");
    if (!file) return std::nullopt;
    std::string module;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string_view line = base::trim_space(buffer);
        // The size test comes before line[6] is read. A blank must follow the word, so a longer
        // word that merely starts with "module" is passed over.
        if (!line.starts_with("module") || line.size() < 7 || (line[6] != ' ' && line[6] != '\t')) continue;
        line = base::trim_space(line.substr(6));
        // The comment has to go before the quotes are looked at: in `"example.com/m" // main` the
        // closing quote is last only once the comment is off.
        if (const size_t comment = line.find("//"); comment != std::string_view::npos)
            line = base::trim_space(line.substr(0, comment));
        if (line.size() >= 2 && (line.front() == '"' || line.front() == '`') && line.back() == line.front())
            line = line.substr(1, line.size() - 2);
        module = line;
        break;
    }
    std::fclose(file);
    if (module.empty()) return std::nullopt;
    if (import_path == module) return dir;
    // The slash test keeps module example.com/mod from claiming example.com/model/a, which shares
    // its first 15 characters.
    if (import_path.size() > module.size() + 1 && import_path.starts_with(module) &&
        import_path[module.size()] == '/') {
        const fs::path rest(import_path.substr(module.size() + 1));
        // An import path never climbs out of its module.
        for (const fs::path& part : rest)
            if (part == ".." || part == ".") return std::nullopt;
        // Built from the names alone; whether the folder exists is not checked.
        return dir / rest;
    }
    return std::nullopt;
}

std::optional<fs::path> resolve_problem_path(const fs::path& folder, std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') {
        fs::path path(name);
        if (names_regular_file(path)) return path;
        return std::nullopt;
    }
    fs::path dir = folder;
    for (;;) {
        // From /w/build, the name src/a.c is tried as /w/build/src/a.c, /w/src/a.c and /src/a.c,
        // and the first regular file wins.
        fs::path joined = dir / fs::path(name);
        if (names_regular_file(joined)) return joined;
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return std::nullopt;
        dir = std::move(parent);
    }
}

std::string problem_summary(size_t errors, size_t warnings) {
    auto part = [](size_t count, const char* noun) {
        return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
    };
    if (errors == 0 && warnings == 0) return "no errors";
    if (warnings == 0) return part(errors, "error");
    if (errors == 0) return part(warnings, "warning");
    return part(errors, "error") + ", " + part(warnings, "warning");
}

void BuildLineReader::feed(std::string_view data, const Emit& emit) {
    while (!data.empty()) {
        const size_t end = data.find('\n');
        const std::string_view piece = end == std::string_view::npos ? data : data.substr(0, end);
        // held_ never grows past cap_; what does not fit is only counted.
        const size_t room = cap_ - std::min(cap_, held_.size());
        if (piece.size() <= room) {
            held_.append(piece);
        } else {
            held_.append(piece.substr(0, room));
            const std::string_view over = piece.substr(room);
            dropped_ += over.size();
            size_t returns = 0;
            while (returns < over.size() && over[over.size() - 1 - returns] == '\r') ++returns;
            // A piece made up of carriage returns alone extends the run that earlier pieces ended
            // with; any other byte starts the count afresh. Past the cap, "x\r" and then "\r" make
            // 2.
            dropped_returns_ = returns == over.size() ? dropped_returns_ + returns : returns;
        }
        // The unfinished line stays held, so a line or a character split between two calls is
        // joined before it is decoded.
        if (end == std::string_view::npos) return;
        emit_line(emit);
        data.remove_prefix(end + 1);
    }
}

void BuildLineReader::finish(const Emit& emit) {
    // Output that ended with a line feed leaves nothing held, so no empty last line is added.
    if (!held_.empty() || dropped_ > 0) emit_line(emit);
}

void BuildLineReader::emit_line(const Emit& emit) {
    std::string raw = std::exchange(held_, std::string());
    // Both counters go back to 0 for the next line. With a cap of 4, "abcd\r" drops one byte that
    // is a line end, so the difference is 0 and no marker is added.
    const uint64_t dropped = std::exchange(dropped_, 0) - std::exchange(dropped_returns_, 0);
    if (dropped == 0) {
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.pop_back();
        emit(decode_lossy(raw));
        return;
    }
    // Cut before a sequence the cap split, so the shown part ends whole.
    size_t cut = raw.size();
    // A split four-byte sequence leaves at most three bytes, so looking back three is enough. With
    // a cap of 4, "abc€" is held as "abc" and E2, a lead that wants three bytes: the cut falls at
    // 3, and the 2 dropped bytes plus the one cut make "3 more bytes".
    for (size_t back = 1; back <= 3 && back <= raw.size(); ++back) {
        const auto b = static_cast<unsigned char>(raw[raw.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const Lead lead = lead_of(b);
        if (lead.length > int(back)) cut = raw.size() - back;
        break;
    }
    const uint64_t more = dropped + (raw.size() - cut);
    raw.resize(cut);
    emit(decode_lossy(raw) + " … [" + std::to_string(more) + " more bytes]");
}

}  // namespace tessarin::editor
