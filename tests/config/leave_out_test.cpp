#include "config/leave_out.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
using config::LeaveOut;
using config::LeaveOutRegistry;
namespace fs = std::filesystem;

namespace {

bool left_out(const std::vector<std::string>& patterns, const char* path) {
    return config::is_left_out(config::compile_leave_out("/w", patterns), path);
}

// The patterns of the rules chosen for `path`, as their count per kind, or
// none: the registry hands out compiled rules only.
struct Chosen {
    fs::path folder;
    std::size_t names = 0;
    std::size_t paths = 0;
    bool operator==(const Chosen&) const = default;
};
std::optional<Chosen> chosen(const LeaveOutRegistry& registry, const fs::path& path) {
    auto rules = registry.leave_out_rules_for(path);
    if (!rules) return std::nullopt;
    return Chosen{rules->folder, rules->names.size(), rules->paths.size()};
}

}  // namespace

TEST(LeaveOut, PatternsLeaveOutWhatTheyName) {
    struct Case {
        const char* pattern;
        const char* path;
        bool left_out;
    };
    const Case cases[] = {
        // A name leaves out that file or folder at any depth, with what is below.
        {"target", "target", true},
        {"target", "src/target", true},
        {"target", "a/b/target/x.o", true},
        {"target", "targets", false},
        {"target", "my-target", false},
        // A path leaves out that path from the project folder only.
        {"docs/api", "docs/api", true},
        {"docs/api", "docs/api/index.html", true},
        {"docs/api", "src/docs/api", false},
        {"docs/api", "docs/apis", false},
        {"docs/api", "docs", false},
        // Leading "./" and trailing "/" go: what is left is a name.
        {"./target/", "target", true},
        {"./target/", "deep/in/target", true},
        {"././x//", "a/x", true},
        // "**" takes "/" too, but the "/" after it must be there.
        {"**/gen", "x/gen", true},
        {"**/gen", "x/y/gen", true},
        {"**/gen", "x/y/gen/out.c", true},
        {"**/gen", "gen", false},
        {"src/**", "src/a/b", true},
        {"src/**", "src", false},
        {"s/a**b", "s/a/x/b", true},
        // Without a "/" it is a name: matched against one component at a time.
        {"a**b", "a/x/b", false},
        {"a**b", "x/a-b", true},
        {"**", "anything/at/all", true},
        // "*" stays within one component.
        {"*.min.js", "app.min.js", true},
        {"*.min.js", "web/lib/app.min.js", true},
        {"*.min.js", "app.min.jsx", false},
        {"*.min.js", ".min.js", true},
        {"src/*.c", "src/a.c", true},
        {"src/*.c", "src/a/b.c", false},
        {"*/gen", "x/gen", true},
        {"*/gen", "x/y/gen", false},
        {"***", "a/b", true},
        // "?" is one character, never "/"; a character, not a byte.
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", ".txt", false},
        {"?.txt", "\xc3\xa9.txt", true},
        {"x/a?b", "x/a/b", false},
        // Case counts, and nothing else is special.
        {"Target", "target", false},
        {"[ab].c", "a.c", false},
        {"[ab].c", "[ab].c", true},
        {"a.c", "abc", false},
        {"a+", "aa", false},
        {"\\d", "\\d", true},
        // Tested paths are relative, so an absolute pattern never matches.
        {"/abs", "abs", false},
        {"/abs", "/abs", false},
        // "." components and extra separators do not count.
        {"docs/api", "./docs//api/", true},
        {"gen", "./gen/.", true},
        // Invalid UTF-8 in a path is one U+FFFD character.
        {"a?b",
         "a\xff"
         "b",
         true},
        {"a\xef\xbf\xbd"
         "b",
         "a\xff"
         "b",
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(left_out({c.pattern}, c.path), c.left_out) << c.pattern << " on " << c.path;
}

TEST(LeaveOut, PatternsThatSayNothingAreSkipped) {
    struct Case {
        const char* pattern;
        std::string normal;
    };
    const Case cases[] = {
        {"   ", ""},         {"./", ""},     {"/", ""},     {"././", ""},     {".///", ""},
        {" \u3000x\t", "x"}, {"././x", "x"}, {"x///", "x"}, {"/abs", "/abs"}, {"a/./b/", "a/./b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config::normalise_leave_out_pattern(c.pattern), c.normal) << c.pattern;

    LeaveOut rules = config::compile_leave_out("/w", {"  ", "./", "/", "\xff", "x", "a/b", "/abs"});
    EXPECT_EQ(rules.names.size(), 1u);
    EXPECT_EQ(rules.paths.size(), 2u);
    EXPECT_FALSE(config::is_left_out(config::compile_leave_out("/w", {" ", "./"}), "anything"));
}

TEST(LeaveOut, NoComponentsNothingLeftOut) {
    for (const char* path : {"", ".", "./", "//"}) EXPECT_FALSE(left_out({"**", "*"}, path)) << path;
}

TEST(LeaveOut, LongPatternsMatchLikeShortOnes) {
    // Up to many machine words of matcher states.
    for (int n : {10, 40, 300}) {
        std::string pattern;
        std::string path;
        for (int i = 0; i < n; ++i) {
            pattern += "*a";
            path += "ab";
        }
        pattern += "?z";
        EXPECT_TRUE(left_out({pattern}, (path + "z").c_str())) << n;
        EXPECT_FALSE(left_out({pattern}, (path + "yz").c_str())) << n;
        EXPECT_FALSE(left_out({pattern}, ("b" + path.substr(2) + "z").c_str())) << n;
    }
}

TEST(LeaveOutRegistry, DeepestFolderWithPatternsIsChosen) {
    LeaveOutRegistry registry;
    EXPECT_EQ(chosen(registry, "/w"), std::nullopt);
    registry.register_leave_out("/w", {"build"});
    registry.register_leave_out("/w/lib", {"gen"});
    registry.register_leave_out("/w/lib/empty", {});

    EXPECT_EQ(chosen(registry, "/w/lib/src"), (Chosen{"/w/lib", 1, 0}));
    EXPECT_EQ(chosen(registry, "/w"), (Chosen{"/w", 1, 0}));
    // An empty list is never chosen; the enclosing folder's rules apply.
    EXPECT_EQ(chosen(registry, "/w/lib/empty/x"), (Chosen{"/w/lib", 1, 0}));
    EXPECT_EQ(chosen(registry, "/w/library"), (Chosen{"/w", 1, 0}));
    EXPECT_EQ(chosen(registry, "/x"), std::nullopt);
    EXPECT_EQ(chosen(registry, "/w/lib/../other"), (Chosen{"/w", 1, 0}));

    // Only the chosen folder's rules apply to the whole run, inner folders too.
    auto outer = registry.leave_out_rules_for("/w");
    ASSERT_TRUE(outer);
    EXPECT_TRUE(config::is_left_out(*outer, "lib/build"));
    EXPECT_FALSE(config::is_left_out(*outer, "lib/gen"));
    auto inner = registry.leave_out_rules_for("/w/lib/src");
    ASSERT_TRUE(inner);
    EXPECT_TRUE(config::is_left_out(*inner, "src/gen"));
    EXPECT_FALSE(config::is_left_out(*inner, "build"));
}

TEST(LeaveOutRegistry, RelativePathsAreTakenFromTheCurrentFolder) {
    test::ScopedHome home;
    fs::create_directories(home.work() / "sub");
    ASSERT_EQ(chdir(home.work().c_str()), 0);
    const fs::path here = fs::current_path();
    LeaveOutRegistry registry;
    registry.register_leave_out(here, {"x"});
    EXPECT_EQ(chosen(registry, "sub"), (Chosen{here, 1, 0}));
    EXPECT_EQ(chosen(registry, "sub/../.."), std::nullopt);
}

TEST(LeaveOutRegistry, EachWindowsRegistrationIsCounted) {
    LeaveOutRegistry registry;
    registry.register_leave_out("/w", {"a"});
    registry.register_leave_out("/w/", {"a", "b/c"});
    // The later list counts, for both windows.
    EXPECT_EQ(chosen(registry, "/w"), (Chosen{"/w", 1, 1}));
    registry.forget_leave_out("/w/.");
    EXPECT_EQ(chosen(registry, "/w"), (Chosen{"/w", 1, 1}));
    registry.forget_leave_out("/w");
    EXPECT_EQ(chosen(registry, "/w"), std::nullopt);
    // Forgetting what is not there changes nothing, and is not kept as a debt.
    registry.forget_leave_out("/w");
    registry.register_leave_out("/w", {"a"});
    EXPECT_EQ(chosen(registry, "/w"), (Chosen{"/w", 1, 0}));
}

TEST(LeaveOutRegistry, RulesHandedOutAreTheWorkersOwn) {
    LeaveOutRegistry registry;
    registry.register_leave_out("/w", {"a"});
    auto rules = registry.leave_out_rules_for("/w/x");
    registry.register_leave_out("/w", {"b"});
    registry.forget_leave_out("/w");
    ASSERT_TRUE(rules);
    EXPECT_TRUE(config::is_left_out(*rules, "a"));
    EXPECT_FALSE(config::is_left_out(*rules, "b"));
}
