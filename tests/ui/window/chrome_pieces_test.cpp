/*
 * Checks how a window hides its chrome pieces together and brings them back, with pieces that are
 * plain flags instead of widgets. Each piece is an id with a getter and a setter: the window's
 * functions call them, the setter writes shown_ and counts in calls_, and the tests read and set
 * shown_ directly. What comes back after stowing depends on what showed before, what was asked for
 * meanwhile and what is found open at the end.
 */
#include "ui/window/chrome_pieces.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/app.h"

using namespace tessarin;

namespace {

class ChromePiecesTest : public test::WindowTest {
protected:
    // Pieces whose shown state is a flag of the test's own.
    void add(const std::string& id) {
        // The entry has to be there before the piece is used: the getter reads it with at(), which
        // throws on a missing id.
        shown_[id] = false;
        ui::add_chrome_piece(window_, {id, [this, id](ui::MainWindow*) { return shown_.at(id); },
                                       [this, id](ui::MainWindow*, bool on) {
                                           shown_[id] = on;
                                           ++calls_[id];
                                       }});
    }
    std::map<std::string, bool> shown_;
    std::map<std::string, int> calls_;
};

TEST_F(ChromePiecesTest, StowedPiecesComeBackAsTheyShowedOrWereShownMeanwhile) {
    add("a");
    add("b");
    struct Case {
        const char* what;
        bool before;
        // Shown (1), hidden (0) through show_chrome_piece while stowed, or left (-1).
        int asked_during;
        // The user opens the piece some other way while stowed.
        bool opened_during;
        bool after;
    };
    const Case cases[] = {
        {"shown before", true, -1, false, true},
        {"hidden before", false, -1, false, false},
        {"shown meanwhile", false, 1, false, true},
        {"hidden meanwhile", true, 0, false, false},
        {"opened by the user meanwhile", false, -1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one window, so a request made in one row must not reach the next. b shows
        // in every row and must come back each time, whatever happens to a.
        shown_["a"] = c.before;
        shown_["b"] = true;
        ui::stow_chrome_pieces(window_);
        EXPECT_TRUE(ui::chrome_pieces_stowed(window_));
        EXPECT_FALSE(shown_["a"]);
        EXPECT_FALSE(shown_["b"]);
        if (c.asked_during >= 0) {
            ui::show_chrome_piece(window_, "a", c.asked_during == 1);
            EXPECT_FALSE(shown_["a"]) << "a stowed piece stays hidden";
            EXPECT_EQ(ui::chrome_piece_wanted(window_, "a"), c.asked_during == 1);
        }
        // Sets the flag past show_chrome_piece, so only the getter can tell that the piece is
        // open.
        if (c.opened_during) shown_["a"] = true;
        // Stowing again while stowed forgets nothing.
        ui::stow_chrome_pieces(window_);
        ui::unstow_chrome_pieces(window_);
        EXPECT_FALSE(ui::chrome_pieces_stowed(window_));
        EXPECT_EQ(shown_["a"], c.after);
        EXPECT_TRUE(shown_["b"]);
    }
}

TEST_F(ChromePiecesTest, OutsideStowingAPieceShowsAtOnceAndUnknownIdsAreIgnored) {
    add("a");
    ui::show_chrome_piece(window_, "a", true);
    EXPECT_TRUE(shown_["a"]);
    EXPECT_TRUE(ui::chrome_piece_wanted(window_, "a"));
    ui::show_chrome_piece(window_, "missing", true);
    EXPECT_FALSE(ui::chrome_piece_wanted(window_, "missing"));
    // Coming back from nothing stowed changes nothing.
    calls_.clear();
    ui::unstow_chrome_pieces(window_);
    // Setters count even when they write the value already there, so an empty map proves that none
    // ran.
    EXPECT_TRUE(calls_.empty());
    // A piece added again under its id replaces the first.
    bool replaced = false;
    ui::add_chrome_piece(window_, {"a", [](ui::MainWindow*) { return true; },
                                   [&replaced](ui::MainWindow*, bool) { replaced = true; }});
    ui::stow_chrome_pieces(window_);
    EXPECT_TRUE(replaced);
    ui::unstow_chrome_pieces(window_);
}

}  // namespace
