/*
 * Checks how shortcuts and reserved keys from several features are merged inside one ui::Services:
 * each feature sets its part under an id, and readers get the combined result.
 */
#include "ui/window/shortcut_contributors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/window/services.h"

using namespace tessarin;

namespace {

using Keys = std::vector<std::string>;

TEST(ShortcutContributors, EachFeaturesPartIsReplacedWholeAndAnEmptyOneTakenAway) {
    ui::Services services;
    EXPECT_TRUE(ui::contributed_shortcuts(services).empty());
    EXPECT_TRUE(ui::reserved_keys(services).empty());

    // "b" is set before "a" and still wins for app.one, so the order of ids decides and not the
    // order of calls.
    ui::set_contributed_shortcuts(services, "b", {{"app.one", {"F2"}}, {"app.two", {"F3"}}});
    ui::set_contributed_shortcuts(services, "a", {{"app.one", {"F1"}}});
    // The later id's entry wins for the same command.
    EXPECT_EQ(ui::contributed_shortcuts(services),
              (config::ShortcutMap{{"app.one", {"F2"}}, {"app.two", {"F3"}}}));
    // The new part for "b" no longer has app.one, so the F1 from "a", hidden until now, shows
    // again.
    ui::set_contributed_shortcuts(services, "b", {{"app.two", {"F4"}}});
    EXPECT_EQ(ui::contributed_shortcuts(services),
              (config::ShortcutMap{{"app.one", {"F1"}}, {"app.two", {"F4"}}}));
    ui::set_contributed_shortcuts(services, "b", {});
    EXPECT_EQ(ui::contributed_shortcuts(services), (config::ShortcutMap{{"app.one", {"F1"}}}));

    ui::set_reserved_keys(services, "v", {"<Control>a", "<Control>x"});
    ui::set_reserved_keys(services, "w", {"<Alt>q"});
    EXPECT_EQ(ui::reserved_keys(services), (Keys{"<Control>a", "<Control>x", "<Alt>q"}));
    // An empty list removes what "v" reserved and leaves the keys of "w".
    ui::set_reserved_keys(services, "v", {});
    EXPECT_EQ(ui::reserved_keys(services), Keys{"<Alt>q"});
}

}  // namespace
