#include "editor/view/quiet_access.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "editor/view/caret_view_fixture.h"
#include "editor/view/cursors.h"
#include "editor/view/document.h"
#include "editor/lsp/text_edits.h"

using namespace tessarin;

namespace {

// The toolkit's bridge connects to the buffer with the record it keeps on
// the text view; a stand-in record and handler show what the bridge hears.
class QuietAccess : public test::ShownView {
protected:
    // A fatal failure in the base SetUp returns only from that function, so it is tested for here
    // before the view and buffer are touched.
    void SetUp() override {
        ShownView::SetUp();
        if (HasFatalFailure()) return;
        gtk_widget_grab_focus(text_widget());
        // The address of the counter is both the record kept on the view and the data of the two
        // handlers below. That shared pointer is what ties the handlers to the record, as it does
        // for the toolkit's own bridge.
        g_object_set_data(G_OBJECT(text_view()), "accessible-text-data", &bridge_);
        g_signal_connect_after(buffer(), "insert-text",
                               G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, char*, int, gpointer heard) {
                                   ++*static_cast<int*>(heard);
                               }),
                               &bridge_);
        g_signal_connect_after(buffer(), "delete-range",
                               G_CALLBACK(+[](GtkTextBuffer*, GtkTextIter*, GtkTextIter*, gpointer heard) {
                                   ++*static_cast<int*>(heard);
                               }),
                               &bridge_);
    }
    void TearDown() override {
        // Matching on the data alone removes both handlers, so their ids need not be kept. They
        // write into a member of this fixture and must be gone before it is.
        g_signal_handlers_disconnect_matched(buffer(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &bridge_);
        g_object_set_data(G_OBJECT(text_view()), "accessible-text-data", nullptr);
        ShownView::TearDown();
    }
    // Puts the main caret at offset 0 and an extra one at each offset given, so "a b c d" with {2,
    // 4, 6} has a caret before each letter. The counter is zeroed last, since loading the text is
    // itself an edit that should not count.
    void start(std::string_view content, std::vector<int> extras) {
        set_text(content);
        select(0, 0);
        for (int at : extras) add(at);
        editor::normalize_carets(view_.get());
        bridge_ = 0;
    }
    int bridge_ = 0;  // the edits the bridge heard
};

TEST_F(QuietAccess, AnEditAtEveryCaretIsHeardOnceAndLaterEditsAsEver) {
    start("a b c d", {2, 4, 6});
    editor::type_at_carets(view_.get(), carets_, U'x');
    EXPECT_EQ(text(), "xa xb xc xd");
    EXPECT_EQ(bridge_, 1) << "the main caret's insertion only";

    // The carets now stand after each x, at 1, 4, 7 and 10, so deleting backwards takes out the
    // four x's and restores the text.
    editor::delete_at_carets(view_.get(), carets_, false, false);
    EXPECT_EQ(text(), "a b c d");
    EXPECT_EQ(bridge_, 2);

    // Four lines for four carets: each caret gets one line without its line break, and the break
    // at the end does not count as a fifth line.
    editor::paste_text_at_carets(view_.get(), "1\n2\n3\n4\n");
    EXPECT_EQ(text(), "1a 2b 3c 4d");
    EXPECT_EQ(bridge_, 3) << "one line per caret is one change too";

    editor::clear_extra_carets(view_.get());
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer(), &end);
    // A plain insertion outside any step, which shows that the bridge was only kept quiet for the
    // length of the edits above.
    gtk_text_buffer_insert(buffer(), &end, "!", 1);
    EXPECT_EQ(bridge_, 4) << "heard again after the edit";
}

TEST_F(QuietAccess, AnUndoOfAnEditAtEveryCaretIsHeardOnceAndTellsOfTheCursorOnce) {
    start("a b c d", {2, 4, 6});
    editor::type_at_carets(view_.get(), carets_, U'x');
    editor::clear_extra_carets(view_.get());
    // The typing was heard too, so the count starts again here and what follows belongs to the
    // undo and redo alone.
    bridge_ = 0;
    int cursor_told = 0;
    const gulong told = g_signal_connect_swapped(buffer(), "notify::cursor-position",
                                                 G_CALLBACK(+[](int* n) { ++*n; }), &cursor_told);
    // The undo takes the four x's out again in separate places, and each removal would reach the
    // handlers by itself if it were not run as one change.
    editor::run_as_one_change(text_view(), view_.get(), [&] { gtk_text_buffer_undo(buffer()); });
    EXPECT_EQ(text(), "a b c d");
    EXPECT_EQ(bridge_, 1) << "the step's first edit only";
    EXPECT_EQ(cursor_told, 1);

    editor::run_as_one_change(text_view(), view_.get(), [&] { gtk_text_buffer_redo(buffer()); });
    EXPECT_EQ(text(), "xa xb xc xd");
    EXPECT_EQ(bridge_, 2);
    // The handler writes to a local of this test, so it is dropped once the cursor count has been
    // checked.
    g_signal_handler_disconnect(buffer(), told);

    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer(), &end);
    gtk_text_buffer_insert(buffer(), &end, "!", 1);
    EXPECT_EQ(bridge_, 3) << "heard again after the step";
}

// The text view's own handlers of cursor moves wait for the end of a step
// and then hear the cursor's last place once, when the step moved it.
TEST_F(QuietAccess, TheViewHearsTheCursorsLastPlaceOnceAfterAStep) {
    start("a b c d", {2, 4, 6});
    editor::type_at_carets(view_.get(), carets_, U'x');
    editor::clear_extra_carets(view_.get());
    // Where the view heard the cursor go, by a handler connected as the
    // view connects its own.
    struct Heard {
        std::vector<int> places;
    } heard;
    // The data is the text view, as with the view's own handlers, so there is no room left to pass
    // the record. It is hung on the buffer by name instead and looked up there; the null check
    // covers the time when it is not set.
    const gulong told = g_signal_connect(
        buffer(), "mark-set", G_CALLBACK(+[](GtkTextBuffer* b, GtkTextIter* at, GtkTextMark* mark, gpointer) {
            auto* h = static_cast<Heard*>(g_object_get_data(G_OBJECT(b), "tessarin-test-heard"));
            // Moving the cursor also moves the selection's other end, which emits the same signal
            // for another mark. Only the insert mark is recorded, or one move could be counted
            // twice.
            if (h && mark == gtk_text_buffer_get_insert(b)) h->places.push_back(gtk_text_iter_get_offset(at));
        }),
        text_view());
    g_object_set_data(G_OBJECT(buffer()), "tessarin-test-heard", &heard);
    // And by a handler that runs after the buffer's own.
    std::vector<int> heard_after;
    const gulong told_after = g_signal_connect_after(
        buffer(), "mark-set",
        G_CALLBACK(+[](GtkTextBuffer* b, GtkTextIter* at, GtkTextMark* mark, gpointer places) {
            if (mark == gtk_text_buffer_get_insert(b))
                static_cast<std::vector<int>*>(places)->push_back(gtk_text_iter_get_offset(at));
        }),
        &heard_after);

    editor::run_as_one_change(text_view(), view_.get(), [&] { gtk_text_buffer_undo(buffer()); });
    EXPECT_EQ(text(), "a b c d");
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer(), &cursor, gtk_text_buffer_get_insert(buffer()));
    // Comparing with a list of one offset checks two things together: that the handler ran once,
    // and that it was given the final place and not one passed on the way.
    EXPECT_EQ(heard.places, std::vector<int>{gtk_text_iter_get_offset(&cursor)})
        << "once, where the undo left the cursor";
    EXPECT_EQ(heard_after, heard.places);

    heard.places.clear();
    heard_after.clear();
    editor::run_as_one_change(text_view(), view_.get(), [&] {
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer(), &end);
        // The text grows at its end while the cursor is left where the undo put it, so the step
        // changes the buffer without a move to report.
        gtk_text_buffer_insert(buffer(), &end, "!", 1);
    });
    EXPECT_TRUE(heard.places.empty()) << "a step that leaves the cursor alone tells nothing";
    EXPECT_TRUE(heard_after.empty());

    GtkTextIter second = at(1);
    gtk_text_buffer_place_cursor(buffer(), &second);
    EXPECT_EQ(heard.places, std::vector<int>{1}) << "heard again after the step";
    EXPECT_EQ(heard_after, std::vector<int>{1});
    // Both handlers and the record on the buffer refer to locals of this test, so they are taken
    // away before it returns.
    g_signal_handler_disconnect(buffer(), told_after);
    g_object_set_data(G_OBJECT(buffer()), "tessarin-test-heard", nullptr);
    g_signal_handler_disconnect(buffer(), told);
}

// What the document's listeners hear of a held stretch of edits: the
// changes, each checked against the text it claims to turn into the next.
class HeldEdits : public QuietAccess {
protected:
    // Starts a fresh stretch of listening from the text as it is now. It is called again within a
    // test, for instance before an undo: the new connection takes the place of the one held
    // before, and the remembered text has to match what the next change starts from.
    void listen() {
        before_ = text();
        heard_.clear();
        listening_ = editor::document(view_.get()).changed.connect([this](const editor::TextChange& change) {
            heard_.push_back(change);
            // The text outside the change is as it was; inside it is the new text.
            const std::string after = text();
            // Offsets in a change count characters, not bytes, so both texts are widened before
            // being cut; "é" is one character but two bytes.
            const std::u32string old_chars = chars(before_), new_chars = chars(after);
            ASSERT_LE(change.start + change.removed, old_chars.size());
            ASSERT_LE(change.start + change.inserted, new_chars.size());
            // Rebuilds the new text from the old one and the change. For "a b c d" turned into "éa
            // éb éc éd", a change with start 0, removed 6 and inserted 10 gives "" + "éa éb éc é"
            // + "d", which is right. Too narrow a range would leave old text in the result.
            std::u32string rebuilt = old_chars.substr(0, change.start);
            rebuilt += new_chars.substr(change.start, change.inserted);
            rebuilt += old_chars.substr(change.start + change.removed);
            EXPECT_TRUE(rebuilt == new_chars) << before_ << " -> " << after;
            // The next change, if one comes, must start from the result of this one.
            before_ = after;
        });
    }
    static std::u32string chars(const std::string& utf8) {
        std::u32string out;
        for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) out += char32_t(g_utf8_get_char(p));
        return out;
    }
    std::string before_;
    std::vector<editor::TextChange> heard_;
    base::Connection listening_;
};

TEST_F(HeldEdits, AnEditAtEveryCaretAndItsUndoAreOneChangeSpanningThem) {
    struct Case {
        const char* name;
        std::function<void()> edit;
        const char* after;
    };
    // At carets 0, 2, 4 and 6 BackSpace has nothing to delete at the first and takes a space at
    // the other three, giving "abcd". The pasted text has an empty third line, so "c" gets nothing
    // while the other carets get theirs.
    const std::vector<Case> cases{
        {"type", [this] { editor::type_at_carets(view_.get(), carets_, U'é'); }, "éa éb éc éd"},
        {"BackSpace", [this] { editor::delete_at_carets(view_.get(), carets_, false, false); }, "abcd"},
        {"Return", [this] { editor::newline_at_carets(view_.get(), carets_); }, "\na \nb \nc \nd"},
        {"paste a line each", [this] { editor::paste_text_at_carets(view_.get(), "1\n22\n\n4444\n"); },
         "1a 22b c 4444d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("a b c d", {2, 4, 6});
        const uint64_t version = editor::document(view_.get()).version();
        listen();
        c.edit();
        EXPECT_EQ(text(), c.after);
        ASSERT_EQ(heard_.size(), 1u);
        EXPECT_EQ(heard_[0].version, editor::document(view_.get()).version());
        EXPECT_GT(heard_[0].version, version + 1) << "the version counts every edit";

        editor::clear_extra_carets(view_.get());
        // Listening starts anew so that the undo is checked against the edited text and counted
        // apart from the edit.
        listen();
        editor::run_as_one_change(text_view(), view_.get(), [&] { gtk_text_buffer_undo(buffer()); });
        EXPECT_EQ(text(), "a b c d");
        EXPECT_EQ(heard_.size(), 1u) << "the undo";
    }
}

// Random insertions and deletions anywhere, the held range growing before,
// after, around and inside what it spans; nested holds end with the outer.
TEST_F(HeldEdits, AnyEditsWhileHeldAreOneChangeThatTurnsTheOldTextIntoTheNew) {
    // A fixed seed, with the numbers reduced by % and not by a library distribution, gives the
    // same rounds on every run, so a failing round can be repeated.
    std::mt19937 random(34);
    for (int round = 0; round < 40; ++round) {
        start("0123456789 ab\ncd ëf\n", {});
        listen();
        // Held by pointer so that reset() can end it at a chosen point, after the inner hold has
        // gone out of scope and the silence has been checked.
        auto outer = std::make_unique<editor::HeldChanges>(view_.get());
        {
            const editor::HeldChanges inner(view_.get());
            const int edits = 1 + int(random() % 6);
            for (int i = 0; i < edits; ++i) {
                const int length = gtk_text_buffer_get_char_count(buffer());
                // The range includes the length itself, so insertions at the very end occur too.
                const int a = int(random() % (length + 1));
                if (random() % 2 || length == 0) {
                    GtkTextIter at = this->at(a);
                    gtk_text_buffer_insert(buffer(), &at, random() % 2 ? "xy" : "ñ", -1);
                } else {
                    // Takes one to four characters, cut off at the end of the text. With 20
                    // characters and a at 18, b is at most 20; with a at 20 the range is empty and
                    // nothing is deleted.
                    const int b = std::min(length, a + 1 + int(random() % 4));
                    GtkTextIter from = this->at(a), to = this->at(b);
                    gtk_text_buffer_delete(buffer(), &from, &to);
                }
            }
        }
        EXPECT_TRUE(heard_.empty()) << "held until the outer hold ends";
        outer.reset();
        // A round may consist of nothing but an empty deletion, so hearing no change is allowed.
        // The next check covers that case: the remembered text only moves on when a change is
        // heard, so a silent edit would show as a difference.
        EXPECT_LE(heard_.size(), 1u);
        EXPECT_EQ(before_, text()) << "round " << round;
    }
}

// A server's edit list (formatting, a rename) reaches the listeners as the
// one change it makes, with the version after its last edit; a list that is
// refused tells nothing.
TEST_F(HeldEdits, AServersEditListIsOneChangeThatTurnsTheOldTextIntoTheNew) {
    auto edit = [](uint32_t line, uint32_t from, uint32_t to, std::string text) {
        return lsp::TextEdit{{{line, from}, {line, to}}, std::move(text)};
    };
    start("int  a=1;\nint  b=2;\nint  c=3;\n", {});
    const uint64_t version = editor::document(view_.get()).version();
    listen();
    // The positions refer to the text before any of the edits, and the list is not in document
    // order. On the first line, columns 3 to 5 are the double space and 6 to 7 the equals sign.
    ASSERT_TRUE(editor::apply_text_edits(view_.get(),
                                         {edit(0, 3, 5, " "), edit(0, 6, 7, " = "), edit(2, 3, 5, " "),
                                          edit(2, 6, 7, " = "), edit(1, 0, 0, "")},
                                         lsp::PositionEncoding::Utf16));
    EXPECT_EQ(text(), "int a = 1;\nint  b=2;\nint c = 3;\n");
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0].version, editor::document(view_.get()).version());
    // Four edits replace text, each counted as a deletion and an insertion, which makes 8. The
    // empty edit on the middle line adds nothing.
    EXPECT_EQ(heard_[0].version, version + 8) << "the version still counts every edit";

    listen();
    // The ranges 0 to 5 and 3 to 7 overlap in columns 3 and 4, so the list is refused as a whole
    // and not applied in part.
    EXPECT_FALSE(editor::apply_text_edits(view_.get(), {edit(0, 0, 5, "x"), edit(0, 3, 7, "y")},
                                          lsp::PositionEncoding::Utf16));
    EXPECT_TRUE(heard_.empty());
    EXPECT_EQ(text(), "int a = 1;\nint  b=2;\nint c = 3;\n");
}

}  // namespace
