#include "editor/vim/vim_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessarin::editor::parse_vim_keys;
using tessarin::editor::vim_key_notation;
using tessarin::editor::VimKey;

namespace {

constexpr auto NONE = GdkModifierType(0);
constexpr auto SHIFT = GDK_SHIFT_MASK;
constexpr auto CTRL = GDK_CONTROL_MASK;

}  // namespace

// Each key a recording meets is written as vim writes it and read back as
// the key that plays the same.
TEST(VimKeys, KeysAreWrittenInVimsNotationAndReadBack) {
    struct Case {
        guint keyval;
        GdkModifierType state;
        const char* written;
        VimKey read;
    } cases[] = {
        {GDK_KEY_A, SHIFT, "A", {GDK_KEY_A, NONE}},
        {GDK_KEY_j, NONE, "j", {GDK_KEY_j, NONE}},
        {GDK_KEY_0, NONE, "0", {GDK_KEY_0, NONE}},
        {GDK_KEY_quotedbl, SHIFT, "\"", {GDK_KEY_quotedbl, NONE}},
        {GDK_KEY_space, NONE, " ", {GDK_KEY_space, NONE}},
        {GDK_KEY_less, SHIFT, "<lt>", {GDK_KEY_less, NONE}},
        {GDK_KEY_eacute, NONE, "\xC3\xA9", {GDK_KEY_eacute, NONE}},
        {GDK_KEY_Escape, NONE, "<Esc>", {GDK_KEY_Escape, NONE}},
        {GDK_KEY_Return, NONE, "<CR>", {GDK_KEY_Return, NONE}},
        {GDK_KEY_KP_Enter, NONE, "<CR>", {GDK_KEY_Return, NONE}},
        {GDK_KEY_BackSpace, NONE, "<BS>", {GDK_KEY_BackSpace, NONE}},
        {GDK_KEY_ISO_Left_Tab, SHIFT, "<S-Tab>", {GDK_KEY_ISO_Left_Tab, SHIFT}},
        {GDK_KEY_r, CTRL, "<C-r>", {GDK_KEY_r, CTRL}},
        {GDK_KEY_less, GdkModifierType(CTRL | SHIFT), "<C-lt>", {GDK_KEY_less, CTRL}},
        {GDK_KEY_Left,
         GdkModifierType(CTRL | SHIFT),
         "<C-S-Left>",
         {GDK_KEY_Left, GdkModifierType(CTRL | SHIFT)}},
        {GDK_KEY_F5, NONE, "<F5>", {GDK_KEY_F5, NONE}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vim_key_notation(c.keyval, c.state), c.written) << c.written;
        EXPECT_EQ(parse_vim_keys(c.written), std::vector<VimKey>{c.read}) << c.written;
    }
    // A modifier pressed alone is no key of its own.
    for (guint modifier : {GDK_KEY_Shift_L, GDK_KEY_Control_R, GDK_KEY_ISO_Level3_Shift})
        EXPECT_EQ(vim_key_notation(modifier, NONE), std::nullopt) << modifier;
}

// Text written by hand: a "<" that begins no name is the key "<", names are
// read whatever their case, and a tab and a line feed are their keys.
TEST(VimKeys, HandWrittenKeysAreReadAsVimReadsThem) {
    const std::vector<VimKey> read = parse_vim_keys("<<x<esc>\t\n<Nope>");
    const std::vector<VimKey> expected = {
        {GDK_KEY_less, NONE}, {GDK_KEY_less, NONE},   {GDK_KEY_x, NONE},    {GDK_KEY_Escape, NONE},
        {GDK_KEY_Tab, NONE},  {GDK_KEY_Return, NONE}, {GDK_KEY_less, NONE}, {GDK_KEY_N, NONE},
        {GDK_KEY_o, NONE},    {GDK_KEY_p, NONE},      {GDK_KEY_e, NONE},    {GDK_KEY_greater, NONE},
    };
    EXPECT_EQ(read, expected);
}
