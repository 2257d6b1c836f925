/*
 * Checks which parts of a source line are left out of spelling because they name a module, and
 * where comments begin in YAML. The first part gives module_name_spans a language, a line and a
 * callback that fetches earlier lines, since a Go import block can only be recognised from what
 * stands above. Results are positions counted in characters, which the helper turns back into the
 * text they cover.
 */
#include "text/spelling/code_prose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessarin::text;

namespace {

// The spans of `line` as the text they cover; `above` lists the lines above
// it, nearest last, as a file holds them.
std::vector<std::string> names(const char* language, const std::string& line,
                               const std::vector<std::string>& above = {}) {
    // Distance 1 is the line directly above and so the last element; a distance equal to the size
    // gives the first. Anything further is past the top of the file and yields nullopt, which
    // tells a search upwards to stop.
    const LineAbove up = [&](int n) -> std::optional<std::string> {
        if (n > static_cast<int>(above.size())) return std::nullopt;
        return above[above.size() - n];
    };
    std::vector<std::string> out;
    for (const CharSpan& span : module_name_spans(language, line, up)) {
        // Every line here but the one marked is ASCII, where a character
        // is a byte.
        out.push_back(line.substr(span.start, span.end - span.start));
    }
    return out;
}

}  // namespace

TEST(CodeProse, StringsThatNameWhatAnImportLoadsAreFound) {
    // An empty list of names means that the line holds no module name, so its strings remain
    // ordinary text. Words such as import, from or require do not count inside a string or as part
    // of a longer word like "fromage". In Go the search upwards passes over blank lines, comments
    // and other specs to reach "import (", but a ")" on the way ends the block. A trailing comma
    // also rules a line out as a spec.
    struct Case {
        const char* language;
        std::vector<std::string> above;
        std::string line;
        std::vector<std::string> names;
    } cases[] = {
        {"go", {}, "import \"fmt\"", {"\"fmt\""}},
        {"go", {}, "import str \"strings\" // why \"this\"", {"\"strings\""}},
        {"go", {}, "import ( \"fmt\"; \"net/http\" )", {"\"fmt\"", "\"net/http\""}},
        {"go", {"package main", "", "import ("}, "\t\"fmt\"", {"\"fmt\""}},
        {"go",
         {"import (", "\t\"os\"", "", "\t// the router"},
         "\t_ \"embed\" // for the pages",
         {"\"embed\""}},
        {"go", {"import ("}, "\t. `raw/path`", {"`raw/path`"}},
        // Spec-like lines outside an import block are ordinary code.
        {"go", {"func f() string {"}, "\treturn \"teh wrold\"", {}},
        {"go", {"import (", ")", "var s = []string{"}, "\t\"teh wrold\"", {}},
        {"go", {}, "var s = \"import teh wrold\"", {}},
        {"go", {"import ("}, "\t\"teh\",", {}},
        {"js", {}, "import lodash from \"lodash\";", {"\"lodash\""}},
        {"js", {}, "import './style.css';", {"'./style.css'"}},
        {"js", {}, "export { a } from 'wrold'; // from \"x\"", {"'wrold'"}},
        {"js", {}, "const m = require( 'mkdirp' ), s = \"teh wrold\";", {"'mkdirp'"}},
        {"js", {}, "const page = await import(`./pages/${name}`);", {"`./pages/${name}`"}},
        {"js", {}, "const s = \"from here\" + \"teh wrold\";", {}},
        {"js", {}, "const fromage = \"teh wrold\";", {}},
        {"typescript", {}, "} from \"yargs\";", {"\"yargs\""}},
        {"typescript", {}, "import fs = require(\"fs\");", {"\"fs\""}},
        {"php", {}, "require_once __DIR__ . '/vendor/autoload.php';", {"'/vendor/autoload.php'"}},
        {"php", {}, "$config = include('config.php'); # 'why'", {"'config.php'"}},
        {"php", {}, "echo \"require teh wrold\";", {}},
        {"lua", {}, "local lfs = require \"lfs\"", {"\"lfs\""}},
        {"lua", {}, "local m = require [[mod]] -- \"x\"", {"[[mod]]"}},
        {"lua", {}, "print(\"teh wrold\")", {}},
        {"ruby", {}, "require 'nokogiri'", {"'nokogiri'"}},
        {"ruby", {}, "require File.join(__dir__, 'lib', \"cli\")", {"'lib'", "\"cli\""}},
        {"ruby", {}, "puts \"required teh wrold\"", {}},
        {"rust", {}, "const PAGE: &str = include_str!(\"page.html\");", {"\"page.html\""}},
        {"rust", {}, "println!(\"teh wrold\");", {}},
        {"scss", {}, "@use \"sass:math\";", {"\"sass:math\""}},
        {"css", {}, "@import url(\"normalize.css\") screen;", {"\"normalize.css\""}},
        // Python's, Java's and C's imports hold no strings to judge here.
        {"python3", {}, "__import__(\"teh\")", {}},
        {"c", {}, "#include \"teh.h\"", {}},
        // A string left open runs to the line's end.
        {"go", {}, "import \"fmt", {"\"fmt"}},
    };
    for (const Case& c : cases) {
        // Many cases share a language, so a failure names both the language and the line.
        SCOPED_TRACE(std::string(c.language) + ": " + c.line);
        EXPECT_EQ(names(c.language, c.line, c.above), c.names);
    }
}

TEST(CodeProse, SpansAreCountedInCharactersNotBytes) {
    const std::string line = "import \"é\" // ü";
    const auto spans = module_name_spans("go", line, [](int) { return std::nullopt; });
    // "import " takes up characters 0 to 6, the quote stands at 7, é at 8 and the closing quote at
    // 9, so the exclusive end is 10. Counted in bytes it would be 11, because é takes two in
    // UTF-8.
    EXPECT_EQ(spans, (std::vector<CharSpan>{{7, 10}}));
}

// In the third case the "#" at 13 follows an "x" and is part of the address; the one at 19 follows
// a tab and starts the comment. Quotes are not considered, so the hash in "a # b" is reported too,
// at character 6 although é makes it byte 7. TOML yields nothing here.
TEST(CodeProse, YamlCommentsStartAtAHashAfterABlankOrAtTheLineStart) {
    struct Case {
        const char* language;
        const char* line;
        std::vector<int> starts;
    } cases[] = {
        {"yaml", "# top", {0}},
        {"yaml", "key: value # note", {11}},
        {"yaml", "url: http://x#frag\t# note", {19}},
        {"yaml", "é: \"a # b\"", {6}},
        {"toml", "# named by the toolkit", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(unnamed_comment_starts(c.language, c.line), c.starts);
    }
}
