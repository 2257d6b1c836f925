/*
 * Checks the settings that features register under typed keys and that a Settings record holds
 * beside its plain fields. A record is indexed by key, and a key that was never set must act like
 * one set to its default when records are compared, read or cloned. The last test looks at the
 * registry, which knows each key by name with its fallback and its place.
 */
#include "config/setting_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "config/spelling/spelling_settings.h"
#include "config/vim/vim_settings.h"

using namespace tessarin;
using config::Settings;

// A key never set holds its default, so a record that set a key to its
// default equals one that never touched it, whichever side set it.
TEST(FeatureValues, AKeyNeverSetEqualsOneSetToItsDefault) {
    Settings untouched = config::default_settings();
    Settings set = config::default_settings();
    // Both keys are now stored explicitly with their default values. Equality is checked from both
    // sides because just one record holds them.
    set[config::VIM_MODE] = false;
    set[config::SPELL_LANGUAGE] = "";
    EXPECT_TRUE(set == untouched);
    EXPECT_TRUE(untouched == set);

    set[config::VIM_MODE] = true;
    EXPECT_FALSE(set == untouched);
    EXPECT_FALSE(untouched == set);
    // Vim mode is back at its default, so the language alone must make the records differ.
    set[config::VIM_MODE] = false;
    set[config::SPELL_LANGUAGE] = "de_DE";
    EXPECT_FALSE(untouched == set);

    // Reading a key through a record leaves it equal.
    Settings read = config::default_settings();
    EXPECT_FALSE(read[config::VIM_MODE]);
    EXPECT_EQ(read[config::SPELL_LANGUAGE], "");
    EXPECT_TRUE(read == untouched);
}

TEST(FeatureValues, ACopyIsIndependent) {
    Settings first = config::default_settings();
    first[config::SPELL_LANGUAGE] = "fr_FR";
    Settings second = config::clone_settings(first);
    second[config::SPELL_LANGUAGE] = "en_GB";
    EXPECT_EQ(first[config::SPELL_LANGUAGE], "fr_FR");
    // The const reference selects read access, which must find the cloned record's value too.
    EXPECT_EQ(static_cast<const Settings&>(second)[config::SPELL_LANGUAGE], "en_GB");
}

TEST(SettingKeys, EveryFeatureKeyIsKnownByItsName) {
    const auto& keys = config::registered_setting_keys();
    for (const char* name : {"word_completion", "vim_mode", "language_servers", "git_changes", "snippets",
                             "spell_check", "spell_language", "check_for_updates"})
        EXPECT_TRUE(keys.count(name)) << name;
    EXPECT_EQ(keys.at("spell_language").after, "spell_check");
    EXPECT_EQ(std::get<std::string>(keys.at("spell_language").fallback), "");
    EXPECT_EQ(std::get<bool>(keys.at("vim_mode").fallback), false);
}
