/*
 * Checks the steps that turn selected text or a written address into a link. Link text is escaped,
 * a selection is split into link text or address with its surrounding blanks, and a scheme is read
 * and judged. Finally a target is resolved against the document's path into an address, a file,
 * nothing, or a refusal. The functions take and return plain values, so each test is a table run
 * through one loop, without a display or a file on disk.
 */
#include "editor/markup/links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace tessarin;
using editor::LinkParts;
using editor::LinkTarget;
using Kind = LinkTarget::Kind;

// Balanced brackets are left alone, nested ones too. If they do not balance, each bracket that has
// no backslash yet gets one, even those that form a pair: "a [b] ]" has all three escaped. Order
// matters, so "]b[" is unbalanced despite its equal counts. Two backslashes are an escaped
// backslash, so a bracket after them is still bare and gets its own.
TEST(Links, EscapeLinkTextOnlyWhenBracketsDoNotBalance) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a [b] c", "a [b] c"},
        {"plain", "plain"},
        {"[[nested]]", "[[nested]]"},
        {"a [b", "a \\[b"},
        {"a ]b[", "a \\]b\\["},
        {"a [b] ]", "a \\[b\\] \\]"},
        {"escaped \\[ and [", "escaped \\[ and \\["},
        {"\\[balanced by escape", "\\[balanced by escape"},
        {"\\\\[", "\\\\\\["},
        {"\u00e9 [\u00e9", "\u00e9 \\[\u00e9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(editor::escape_link_text(c.text), c.expected) << c.text;
}

TEST(Links, GuessLinkTargetFromTheSelection) {
    struct Case {
        const char* selected;
        // Where the content begins, in bytes; everything before it goes to the leading part
        // untouched. A value past the end is limited to the length, so 99 on "short" puts the
        // whole word there.
        size_t start;
        LinkParts expected;
    } cases[] = {
        {" word ", 0, {" ", "word", "", " "}},
        {"two words", 0, {"", "two words", "", ""}},
        {"www.example.org", 0, {"", "", "https://www.example.org", ""}},
        {"WWW.Example.org", 0, {"", "", "https://WWW.Example.org", ""}},
        {"www.", 0, {"", "www.", "", ""}},
        {"www.x", 0, {"", "www.x", "", ""}},
        {"ann@example.org", 0, {"", "", "mailto:ann@example.org", ""}},
        {"@example.org", 0, {"", "@example.org", "", ""}},
        {"ann@.org", 0, {"", "ann@.org", "", ""}},
        {"ann@example.org.", 0, {"", "ann@example.org.", "", ""}},
        {"ann@a@b.org", 0, {"", "ann@a@b.org", "", ""}},
        {"ann@example", 0, {"", "ann@example", "", ""}},
        {"https://example.org/a", 0, {"", "", "https://example.org/a", ""}},
        {"HTTP://x.y", 0, {"", "", "HTTP://x.y", ""}},
        {"http://x", 0, {"", "http://x", "", ""}},
        {"mailto:a@b", 0, {"", "", "mailto:a@b", ""}},
        {"- item", 2, {"- ", "item", "", ""}},
        {"> \u00a0quoted\u3000", 2, {"> \u00a0", "quoted", "", "\u3000"}},
        {"   ", 0, {"   ", "", "", ""}},
        {"- ", 2, {"- ", "", "", ""}},
        {"short", 99, {"short", "", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor::guess_link_target(c.selected, c.start), c.expected) << c.selected;
}

// The scheme is returned as written, without leading blanks, and compared regardless of case. It
// must start with a letter and reach its colon before a character such as "/", so "a/b:c" has
// none. Text without a scheme is allowed, since it may be a relative path; of the schemes listed,
// only http, https and mailto pass.
TEST(Links, UriSchemeAndAllowedSchemes) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;
        bool allowed;
    } cases[] = {
        {"http://a", "http", true},
        {"HTTPS://a", "HTTPS", true},
        {"MailTo:a@b", "MailTo", true},
        {"  ftp://a", "ftp", false},
        {"javascript:alert(1)", "javascript", false},
        {"svn+ssh://a", "svn+ssh", false},
        {"C:\\dir", "C", false},
        {"notes.md", std::nullopt, true},
        {"a/b:c", std::nullopt, true},
        {"1http://a", std::nullopt, true},
        {":x", std::nullopt, true},
        {"", std::nullopt, true},
        {"#top", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto scheme = editor::uri_scheme(c.text);
        // Converted to an optional that owns its string, so that both sides of the comparison have
        // the same type.
        EXPECT_EQ(scheme ? std::optional<std::string>(*scheme) : std::nullopt, c.scheme) << c.text;
        EXPECT_EQ(editor::link_scheme_allowed(c.text), c.allowed) << c.text;
    }
}

// Percent escapes are decoded before the check for control characters, otherwise "a%0Ab.md" would
// get through as a file name with a line break in it; an escape that cannot be decoded stays as
// written. Fragment and query are cut from relative file targets, and a target consisting only of
// them leads nowhere. A relative path needs a document with an absolute path: "readme.md" as the
// document is refused just like an unsaved one.
TEST(Links, ResolveLinkTargetIsTheGateForEveryLink) {
    const std::optional<std::filesystem::path> saved = "/home/ann/docs/readme.md";
    const std::optional<std::filesystem::path> unsaved;
    const std::string control = "an address with control characters";
    const std::string unsaved_relative = "a file named relative to a document not yet saved";
    struct Case {
        const char* target;
        std::optional<std::filesystem::path> document;
        // The text depends on the kind: the trimmed address, the decoded absolute path, or for a
        // refusal the words that say what was refused.
        LinkTarget expected;
    } cases[] = {
        {"https://example.org/a?b#c", saved, {Kind::Uri, "https://example.org/a?b#c"}},
        {"  HTTP://example.org  ", saved, {Kind::Uri, "HTTP://example.org"}},
        {"mailto:ann@example.org", unsaved, {Kind::Uri, "mailto:ann@example.org"}},
        {"http://example.org/a b", saved, {Kind::Refused, "an address with spaces"}},
        {"http://example.org/a\u00a0b", saved, {Kind::Refused, "an address with spaces"}},
        {"javascript:alert(1)", saved, {Kind::Refused, "javascript:"}},
        {"JavaScript:alert(1)", saved, {Kind::Refused, "javascript:"}},
        {"C:\\Windows", saved, {Kind::Refused, "c:"}},
        {"#top", saved, {Kind::Nothing, ""}},
        {"", saved, {Kind::Nothing, ""}},
        {"?query", saved, {Kind::Nothing, ""}},
        {"notes.md#part", saved, {Kind::File, "/home/ann/docs/notes.md"}},
        {"sub/a%20b.md?x=1", saved, {Kind::File, "/home/ann/docs/sub/a b.md"}},
        {"/etc/hosts", unsaved, {Kind::File, "/etc/hosts"}},
        {"docs/a%20b.md", unsaved, {Kind::Refused, unsaved_relative}},
        {"notes.md", std::filesystem::path("readme.md"), {Kind::Refused, unsaved_relative}},
        {"bad%zzescape.md", saved, {Kind::File, "/home/ann/docs/bad%zzescape.md"}},
        {"file:///tmp/a%20b.txt", unsaved, {Kind::File, "/tmp/a b.txt"}},
        {"file://localhost/tmp/x", saved, {Kind::File, "/tmp/x"}},
        {"file://elsewhere/tmp/x", saved, {Kind::Refused, "file://elsewhere/tmp/x"}},
        {"file:relative.txt", saved, {Kind::Refused, "file:relative.txt"}},
        // Control characters, raw and percent-encoded.
        {"a\nb.md", saved, {Kind::Refused, control}},
        {"http://a\x7f", saved, {Kind::Refused, control}},
        {"a\u0085b.md", saved, {Kind::Refused, control}},
        {"a%0Ab.md", saved, {Kind::Refused, control}},
        {"a%C2%85b.md", saved, {Kind::Refused, control}},
        {"/tmp/a%09b", saved, {Kind::Refused, control}},
        {"file:///tmp/a%0Ab", saved, {Kind::Refused, control}},
        // Not a control character.
        {"caf\u00e9.md", saved, {Kind::File, "/home/ann/docs/caf\u00e9.md"}},
    };
    for (const auto& c : cases) {
        const LinkTarget got = editor::resolve_link_target(c.target, c.document);
        EXPECT_EQ(got.kind, c.expected.kind) << c.target;
        EXPECT_EQ(got.text, c.expected.text) << c.target;
    }
}
