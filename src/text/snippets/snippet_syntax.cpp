/*
 * Turns a snippet body into the items an editor inserts: text, places to visit, mirrors of them
 * and a final cursor. Variables are filled into the body first, with their values escaped, because
 * the parser then reads the result as snippet syntax. In the Parser, `level` collects text and
 * hands each "$" to read_construct, which passes braces to read_braced, which calls `level` again
 * one depth further in. What does not read as a construct stays as text, so parsing has no error
 * result. parse_snippet then turns the flat parts into items with their visiting order.
 */
#include "text/snippets/snippet_syntax.h"

// GCC 12 at -O2 reports the moved-from alternatives of the parts' variant as
// maybe uninitialised; they are not (a known false report for std::variant).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <locale.h>

#include <limits>
#include <unordered_set>

namespace tessarin::text {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_char(char c) {
    return is_name_start(c) || is_ascii_digit(c);
}

// Characters whose backslash the parser drops. The four accepted everywhere are the ones
// escape_snippet_text escapes, so the two must change together: a character escaped there but not
// listed here would show its backslash.
bool escapable(char c, SnippetContext context) {
    if (c == '\\' || c == '$' || c == '}' || c == '`') return true;
    return context == SnippetContext::Choice && (c == ',' || c == '|');
}

// Characters that end a level without being consumed. In a choice "}" is plain text, so
// "${1|a}b|}" has the choice "a}b".
bool stops(char c, SnippetContext context) {
    switch (context) {
        case SnippetContext::TopLevel: return false;
        case SnippetContext::DefaultText: return c == '}';
        case SnippetContext::Choice: return c == ',' || c == '|';
    }
    return false;
}

// Reads a run of ASCII digits at `p` as a number; none when there is no
// digit or the number does not fit 32 bits.
std::optional<uint32_t> read_number(std::string_view body, size_t& p) {
    size_t start = p;
    uint64_t value = 0;
    bool overflow = false;
    while (p < body.size() && is_ascii_digit(body[p])) {
        value = value * 10 + uint64_t(body[p] - '0');
        // Starting again from 0 keeps the 64-bit value from wrapping on long digit runs, while the
        // flag remembers the failure. 4294967296 is the first number refused.
        if (value > std::numeric_limits<uint32_t>::max()) overflow = true, value = 0;
        ++p;
    }
    if (p == start || overflow) return std::nullopt;
    return uint32_t(value);
}

size_t name_end(std::string_view body, size_t p) {
    while (p < body.size() && is_name_char(body[p])) ++p;
    return p;
}

// What a "$" construct at `dollar` reads as, when it is well-formed.
struct Construct {
    // Unset means that the construct stands for plain text.
    std::optional<SnippetTabStop> tab_stop;  // else `text`
    std::string text;
    size_t end = 0;  // just past the construct
};

// One parse of a body. A construct that fails leaves its text to be read
// again by the level around it, so without a memory of failures a body of
// many unclosed "${1:" would be read again at every level, exponentially
// often; remembering where a braced construct failed, at which depth, keeps
// the work polynomial.
class Parser {
public:
    explicit Parser(std::string_view body) : body_(body) {}

    // Reads parts from `p` until a stop character of `context` or the end of the body, and leaves
    // `p` there. The caller must look at body_[p] to tell a closed construct from an unclosed one.
    std::vector<SnippetPart> level(size_t& p, SnippetContext context, int depth) {
        std::vector<SnippetPart> parts;
        std::string buffer;
        auto flush = [&] {
            if (!buffer.empty()) parts.push_back(SnippetText{std::move(buffer)});
            buffer.clear();
        };
        while (p < body_.size()) {
            char c = body_[p];
            if (c == '\\') {
                // Comes before the stop check, so "\}" inside a default text does not close it.
                // Before any other character the backslash stays: "\n" gives a backslash and an
                // "n".
                if (p + 1 < body_.size() && escapable(body_[p + 1], context)) {
                    buffer += body_[p + 1];
                    p += 2;
                } else {
                    buffer += c;
                    ++p;
                }
                continue;
            }
            if (stops(c, context)) break;
            if (c == '$') {
                if (auto construct = read_construct(p, depth)) {
                    if (construct->tab_stop) {
                        flush();
                        parts.push_back(std::move(*construct->tab_stop));
                    } else {
                        // Joined to the running buffer, so text around a variable comes out as one
                        // part.
                        buffer += construct->text;
                    }
                    p = construct->end;
                    continue;
                }
                // The top level reads last: what fails there stays text for good.
                if (depth == 0 && !first_unclosed_ && p + 1 < body_.size() && body_[p + 1] == '{')
                    first_unclosed_ = p;
            }
            // A "$" that starts no construct lands here too, and reading goes on right after it.
            // "${1:$2" therefore gives the text "${1:" and then tab stop 2.
            buffer += c;
            ++p;
        }
        flush();
        return parts;
    }

private:
    // Takes the position by value, so a failed attempt leaves the caller's position as it was.
    std::optional<Construct> read_construct(size_t dollar, int depth) {
        size_t p = dollar + 1;
        if (p >= body_.size()) return std::nullopt;
        if (is_ascii_digit(body_[p])) {
            auto number = read_number(body_, p);
            if (!number) return std::nullopt;
            return Construct{SnippetTabStop{*number, std::nullopt}, {}, p};
        }
        if (is_name_start(body_[p])) {
            size_t end = name_end(body_, p);
            // A name still in the body at this point is kept as written, "$" included: "$FOO"
            // gives "$FOO".
            return Construct{std::nullopt, std::string(body_.substr(dollar, end - dollar)), end};
        }
        // The nesting limit also bounds the recursion; a braced construct beyond it fails and
        // becomes text.
        if (body_[p] != '{' || depth + 1 > MAX_SNIPPET_NESTING) return std::nullopt;
        // The result depends on the position and, through the nesting limit, on the depth, but not
        // on the context around it. `depth` is below MAX_SNIPPET_NESTING here, so no two pairs
        // share a key.
        uint64_t key = uint64_t(dollar) * (MAX_SNIPPET_NESTING + 1) + uint64_t(depth);
        if (failed_.count(key)) return std::nullopt;
        auto construct = read_braced(dollar, p + 1, depth);
        if (!construct) failed_.insert(key);
        return construct;
    }

    std::optional<Construct> read_braced(size_t dollar, size_t p, int depth) {
        if (p >= body_.size()) return std::nullopt;
        if (is_ascii_digit(body_[p])) {
            auto number = read_number(body_, p);
            if (!number || p >= body_.size()) return std::nullopt;
            if (body_[p] == '}') return Construct{SnippetTabStop{*number, std::nullopt}, {}, p + 1};
            if (body_[p] == ':') {
                ++p;
                auto parts = level(p, SnippetContext::DefaultText, depth + 1);
                // `level` stopped at the end of the body, so the default text was not closed.
                if (p >= body_.size() || body_[p] != '}') return std::nullopt;
                return Construct{SnippetTabStop{*number, snippet_parts_text(parts)}, {}, p + 1};
            }
            if (body_[p] == '|') {
                ++p;
                // Only the first choice is kept, as the default text; the others are read to find
                // the end. "${1|a,b|}" becomes tab stop 1 with "a".
                std::optional<std::string> first;
                while (true) {
                    auto parts = level(p, SnippetContext::Choice, depth + 1);
                    if (!first) first = snippet_parts_text(parts);
                    if (p >= body_.size()) return std::nullopt;
                    if (body_[p] == ',') {
                        ++p;
                        continue;
                    }
                    // A "|" ends the choice only right before "}".
                    if (body_[p] == '|' && p + 1 < body_.size() && body_[p + 1] == '}')
                        return Construct{SnippetTabStop{*number, std::move(first)}, {}, p + 2};
                    // A "|" elsewhere makes the whole construct fail, as in "${1|a|b|}".
                    return std::nullopt;
                }
            }
            return std::nullopt;
        }
        if (is_name_start(body_[p])) {
            p = name_end(body_, p);
            if (p >= body_.size()) return std::nullopt;
            if (body_[p] == '}')
                return Construct{std::nullopt, std::string(body_.substr(dollar, p + 1 - dollar)), p + 1};
            if (body_[p] == ':') {
                ++p;
                auto parts = level(p, SnippetContext::DefaultText, depth + 1);
                if (p >= body_.size() || body_[p] != '}') return std::nullopt;
                // The construct is replaced by its default: "${FOO:bar}" gives "bar". Tab stops
                // inside it are reduced to their text.
                return Construct{std::nullopt, snippet_parts_text(parts), p + 1};
            }
        }
        return std::nullopt;
    }

public:
    std::optional<size_t> first_unclosed() const { return first_unclosed_; }

private:
    std::string_view body_;
    // Keys of braced constructs that failed, valid only for this body.
    std::unordered_set<uint64_t> failed_;
    // Offset of the "$" of the first "${" that could not be read at depth 0.
    std::optional<size_t> first_unclosed_;
};

// Extends the last item when that is text, so neighbouring pieces form one item, and empty text
// adds none.
void append_text(std::vector<SnippetItem>& items, std::string_view text) {
    if (text.empty()) return;
    if (!items.empty())
        if (auto* last = std::get_if<SnippetText>(&items.back())) {
            last->text += text;
            return;
        }
    items.push_back(SnippetText{std::string(text)});
}

}  // namespace

// On return `position` is at the unconsumed stop character or at the end of the body. Each call
// has its own memory of failures.
std::vector<SnippetPart> parse_snippet_body(std::string_view body, size_t& position, SnippetContext context,
                                            int depth) {
    Parser parser(body);
    return parser.level(position, context, depth);
}

// Parses the whole body for its side effect alone and gives a byte offset into `body`.
std::optional<size_t> first_unclosed_construct(std::string_view body) {
    Parser parser(body);
    size_t position = 0;
    (void)parser.level(position, SnippetContext::TopLevel, 0);
    return parser.first_unclosed();
}

std::vector<SnippetItem> parse_snippet(std::string_view body) {
    size_t position = 0;
    std::vector<SnippetPart> parts = parse_snippet_body(body, position, SnippetContext::TopLevel);

    // The principal occurrence of each non-zero number, by index into parts.
    std::map<uint32_t, size_t> principal;
    // The principal is the first occurrence with a default text, or the first of all when none has
    // one. In "$1 ${1:x} ${1:y}" it is the one with "x", and the other two become mirrors. An
    // empty default, as in "${1:}", counts as one.
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto* stop = std::get_if<SnippetTabStop>(&parts[i]);
        if (!stop || stop->number == 0) continue;
        auto found = principal.find(stop->number);
        if (found == principal.end())
            principal.emplace(stop->number, i);
        else if (stop->default_text && !std::get<SnippetTabStop>(parts[found->second]).default_text)
            found->second = i;
    }
    // The map is ordered by number, so focus runs 1, 2, 3 without gaps whatever numbers the body
    // uses: tab stops 2 and 5 get focus 1 and 2.
    std::map<uint32_t, uint32_t> focus;
    for (const auto& [number, index] : principal) focus.emplace(number, uint32_t(focus.size() + 1));

    std::vector<SnippetItem> items;
    bool final_seen = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (const auto* text = std::get_if<SnippetText>(&parts[i])) {
            append_text(items, text->text);
            continue;
        }
        const auto& stop = std::get<SnippetTabStop>(parts[i]);
        if (stop.number != 0) {
            uint32_t f = focus.at(stop.number);
            if (principal.at(stop.number) == i)
                items.push_back(SnippetPlace{stop.default_text.value_or(""), f});
            else
                items.push_back(SnippetMirror{f});
        } else if (!final_seen) {
            final_seen = true;
            // A first "$0" with text is also a place, visited after all the numbered ones, with
            // the final cursor right behind it.
            if (stop.default_text && !stop.default_text->empty())
                items.push_back(SnippetPlace{*stop.default_text, uint32_t(focus.size() + 1)});
            items.push_back(SnippetFinalCursor{});
        } else if (stop.default_text) {
            // A later "$0" only adds its default text, since there is one final cursor.
            append_text(items, *stop.default_text);
        }
    }
    // Without a "$0" the cursor ends up behind everything.
    if (!final_seen) items.push_back(SnippetFinalCursor{});
    return items;
}

// Flattens parts to their default texts and drops the tab stop numbers: "a${2:b}" gives "ab", and
// a stop without a default gives nothing.
std::string snippet_parts_text(const std::vector<SnippetPart>& parts) {
    std::string out;
    for (const SnippetPart& part : parts) {
        if (const auto* text = std::get_if<SnippetText>(&part))
            out += text->text;
        else if (const auto& stop = std::get<SnippetTabStop>(part); stop.default_text)
            out += *stop.default_text;
    }
    return out;
}

std::string snippet_plain_text(const std::vector<SnippetItem>& items) {
    // Collected before writing because a mirror may come before its place: "$1 ${1:x}" gives "x
    // x". The views point into `items`.
    std::map<uint32_t, std::string_view> places;
    for (const SnippetItem& item : items)
        if (const auto* place = std::get_if<SnippetPlace>(&item)) places.emplace(place->focus, place->text);
    std::string out;
    for (const SnippetItem& item : items) {
        if (const auto* text = std::get_if<SnippetText>(&item)) {
            out += text->text;
        } else if (const auto* place = std::get_if<SnippetPlace>(&item)) {
            out += place->text;
        } else if (const auto* mirror = std::get_if<SnippetMirror>(&item)) {
            if (auto found = places.find(mirror->focus); found != places.end()) out += found->second;
        }
    }
    return out;
}

// Makes text survive the parser unchanged: "a$b}" becomes "a\$b\}".
std::string escape_snippet_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '$' || c == '}' || c == '`') out += '\\';
        out += c;
    }
    return out;
}

std::string snippet_file_base_name(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    // Cuts at the last dot, so "a.tar.gz" gives "a.tar", while a name whose only dot comes first,
    // such as ".profile", stays whole.
    if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
    return std::string(file_name.substr(0, dot));
}

// Everything taken from `sources` as text is escaped, so a selection such as "$1" is inserted as
// text and does not become a tab stop.
SnippetVariables snippet_variables(const SnippetSources& sources) {
    SnippetVariables vars;
    std::string selection = escape_snippet_text(sources.selection);
    std::string file_name = escape_snippet_text(sources.file_name);
    std::string base_name = escape_snippet_text(snippet_file_base_name(sources.file_name));
    vars["TM_SELECTED_TEXT"] = selection;
    vars["SELECTION"] = selection;
    vars["TM_FILENAME"] = file_name;
    vars["FILENAME"] = file_name;
    vars["TM_FILENAME_BASE"] = base_name;
    vars["FILENAME_BASE"] = base_name;
    vars["LINE_COMMENT"] = escape_snippet_text(sources.line_comment);
    vars["NAME"] = escape_snippet_text(sources.user_name);

    // English month and day names whatever the user's locale is.
    locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    auto format = [&](const char* pattern) {
        char out[128];
        // strftime_l needs a valid locale object, so when newlocale fails the names come from the
        // current locale instead.
        size_t n = c_locale ? strftime_l(out, sizeof out, pattern, &sources.now, c_locale)
                            : strftime(out, sizeof out, pattern, &sources.now);
        return std::string(out, n);
    };
    const std::pair<const char*, const char*> dates[] = {
        {"DATE", "%Y-%m-%d"},         {"TIME", "%H:%M"},          {"CURRENT_YEAR", "%Y"},
        {"CURRENT_YEAR_SHORT", "%y"}, {"CURRENT_MONTH", "%m"},    {"CURRENT_MONTH_NAME", "%B"},
        {"CURRENT_DATE", "%d"},       {"CURRENT_DAY_NAME", "%A"}, {"CURRENT_HOUR", "%H"},
        {"CURRENT_MINUTE", "%M"},
    };
    for (const auto& [name, pattern] : dates) vars[name] = format(pattern);
    // Must come after the last call of `format`, which uses the locale.
    if (c_locale) freelocale(c_locale);
    return vars;
}

// Goes through the body once and does not scan inserted values again. Unknown names and tab stops
// are copied as they are for the parser.
std::string fill_snippet_variables(std::string_view body, const SnippetVariables& variables) {
    std::string out;
    out.reserve(body.size());
    size_t p = 0;
    while (p < body.size()) {
        char c = body[p];
        if (c == '\\') {
            // Keeps the backslash with the character after it, so "\$NAME" is not filled in and
            // the parser still sees the escape. A backslash at the very end is copied alone.
            out += body.substr(p, 2);
            p += 2;
            continue;
        }
        if (c == '$') {
            bool braced = p + 1 < body.size() && body[p + 1] == '{';
            size_t start = p + (braced ? 2 : 1);
            size_t end = name_end(body, start);
            bool closed = braced && end < body.size() && body[end] == '}';
            // The longest run of name characters is looked up, so "$NAMEx" asks for "NAMEx". A
            // braced name counts only when "}" follows it directly.
            if (!braced || closed) {
                auto found = variables.find(body.substr(start, end - start));
                if (found != variables.end()) {
                    out += found->second;
                    p = end + (braced ? 1 : 0);
                    continue;
                }
            }
        }
        out += c;
        ++p;
    }
    return out;
}

// Replaces each leading tab of a line by `unit` and puts `base` before the lines after the first.
// With a unit of two spaces and a base of four, "if\n\tx" gives "if" and then "x" behind six
// spaces.
std::string indent_snippet_text(std::string_view text, std::string_view unit, std::string_view base) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!first) {
            out += '\n';
            // Empty lines get no `base`, so they carry no trailing blanks.
            if (!line.empty()) out += base;
        }
        size_t tabs = 0;
        while (tabs < line.size() && line[tabs] == '\t') ++tabs;
        for (size_t i = 0; i < tabs; ++i) out += unit;
        // Tabs after the first other character are kept.
        out += line.substr(tabs);
        first = false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace tessarin::text
