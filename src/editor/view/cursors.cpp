/*
 * Carries out typing, deleting, moving, copying and pasting at a main cursor plus a list of extra
 * carets, and turns keys, clicks and middle-button drags into changes of that set. Text edits pass
 * through walk_in_document_order, which hands an edit function one caret at a time from top to
 * bottom and afterwards repairs the places of carets that later insertions pushed. Around it,
 * edit_each_caret makes one undo step and finish_edit merges carets. Code that adds or moves
 * carets ends with normalize_carets, since the steps before it rely on caret indexes staying put.
 */
#include "editor/view/cursors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/gobject.h"
#include "base/signal.h"
#include "editor/view/paste_cleanup.h"
#include "editor/view/quiet_access.h"
#include "editor/view/typed_text.h"
#include "editor/view/view_parts.h"
#include "editor/view/caret_view.h"
#include "editor/view/view_access.h"

namespace tessarin::editor {

namespace {

GtkTextBuffer* buffer_of(TessarinCaretView* carets) {
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(carets));
}

// Offsets count characters, not bytes. A change to the text invalidates iterators, so a place that
// must outlast an edit is kept as an offset and turned back into an iterator here.
GtkTextIter at_offset(GtkTextBuffer* buffer, int32_t offset) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
    return iter;
}

// The caret's (lo, hi) as iterators, lo first.
std::pair<GtkTextIter, GtkTextIter> caret_range(TessarinCaretView* carets, CaretRef caret) {
    auto [lo, hi] = caret_iters(carets, caret);
    gtk_text_iter_order(&lo, &hi);
    return {lo, hi};
}

// Calls `fn` for the main cursor, then every extra caret in list order.
template <typename F>
void for_each_caret(TessarinCaretView* carets, F fn) {
    fn(CaretRef::main());
    // The count is read once, before the extra carets are walked, so `fn` may move carets but must
    // not add or remove them.
    const size_t count = extra_carets(carets).size();
    for (size_t i = 0; i < count; ++i) fn(CaretRef::extra(i));
}

// The caret added last: the newest extra caret, or the main cursor alone.
CaretRef last_caret(TessarinCaretView* carets) {
    const size_t count = extra_carets(carets).size();
    return count == 0 ? CaretRef::main() : CaretRef::extra(count - 1);
}

// Main cursor first, then the extras in list order. caret_snapshot walks in the same order, which
// lets rewind_run match its entries to these by index.
std::vector<CaretRef> all_carets(TessarinCaretView* carets) {
    std::vector<CaretRef> refs{CaretRef::main()};
    for (size_t i = 0; i < extra_carets(carets).size(); ++i) refs.push_back(CaretRef::extra(i));
    return refs;
}

// Joins the edits made in its scope into one undo step, closed on every way out of the scope. User
// actions nest, so an inner one becomes part of the outer step. A copy would end the action twice,
// hence the deleted copying.
class UserAction {
public:
    explicit UserAction(GtkTextBuffer* buffer) : buffer_(buffer) {
        gtk_text_buffer_begin_user_action(buffer_);
    }
    ~UserAction() { gtk_text_buffer_end_user_action(buffer_); }
    UserAction(const UserAction&) = delete;
    UserAction& operator=(const UserAction&) = delete;

private:
    GtkTextBuffer* buffer_;
};

// The buffer tells of its cursor after every insertion and deletion, the
// document of every edit, and the status bar, the spell checker and the
// rest answer each time: while a walk edits every caret, that is told
// once, when it ends.
class HeldNotifications {
public:
    HeldNotifications(TessarinEditorView* view, GtkTextView* text)
        : buffer_(gtk_text_view_get_buffer(text)), changes_(view) {
        g_object_freeze_notify(G_OBJECT(buffer_));
    }
    // The thaw runs in the destructor's body, so the cursor's notifications go out before the
    // member `changes_` is destroyed.
    ~HeldNotifications() { g_object_thaw_notify(G_OBJECT(buffer_)); }
    HeldNotifications(const HeldNotifications&) = delete;
    HeldNotifications& operator=(const HeldNotifications&) = delete;

private:
    GtkTextBuffer* buffer_;
    HeldChanges changes_;
};

// The length passed is in bytes. GTK leaves `at` valid just after the inserted text, so a caller
// that needs the place before it must note the offset first.
void insert_at(GtkTextBuffer* buffer, GtkTextIter* at, std::string_view text) {
    if (!text.empty()) gtk_text_buffer_insert(buffer, at, text.data(), int(text.size()));
}

// FALSE leaves out hidden text, and embedded images or widgets add nothing to the string, so it
// can hold fewer characters than the offsets between the two ends suggest.
std::string visible_text(GtkTextBuffer* buffer, const GtkTextIter* from, const GtkTextIter* to) {
    return base::take_string(gtk_text_buffer_get_text(buffer, from, to, FALSE));
}

GtkTextIter line_start_of(const GtkTextIter* at) {
    GtkTextIter start = *at;
    gtk_text_iter_set_line_offset(&start, 0);
    return start;
}

GtkTextIter line_end_of(const GtkTextIter* at) {
    GtkTextIter end = *at;
    // From a line's end GTK's move would go on to the end of the next line, so an iterator already
    // there is left alone.
    if (!gtk_text_iter_ends_line(&end)) gtk_text_iter_forward_to_line_end(&end);
    return end;
}

// GTK would put a reversed pair in order and delete it all the same. The comparison makes an empty
// or reversed range a no-op instead. After a deletion both iterators are valid at the place the
// text was taken from, so callers go on to insert at `lo`.
void delete_range(GtkTextBuffer* buffer, GtkTextIter* lo, GtkTextIter* hi) {
    if (gtk_text_iter_compare(lo, hi) < 0) gtk_text_buffer_delete(buffer, lo, hi);
}

void finish_edit(TessarinEditorView* view, TessarinCaretView* carets) {
    // Carets are merged first, so the scroll below follows the insert mark where it finally
    // stands.
    normalize_carets(view);
    GtkTextBuffer* buffer = buffer_of(carets);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(carets), gtk_text_buffer_get_insert(buffer));
    // Keys are handled while a frame is under way, before its layout. An
    // edit then leaves the lines' layout and the scroll to the cursor for
    // the view's drawing in that frame, which moves the scroll adjustments
    // after the scrollbars were laid out: GTK draws their trough without an
    // allocation and warns. A queued resize makes the layout phase do that
    // work; a queued allocation alone left the notebook's page stack
    // unallocated in GTK 4.8.
    gtk_widget_queue_resize(GTK_WIDGET(carets));
}

// The carets from the document's start to its end: by where they start,
// then where they end (so an empty caret goes before a selection that
// starts at it), equal ones in walking order.
std::vector<CaretRef> document_order(TessarinCaretView* carets) {
    const std::vector<CaretRef> refs = all_carets(carets);
    std::vector<std::pair<int32_t, int32_t>> ranges;
    ranges.reserve(refs.size());
    for (CaretRef caret : refs) {
        auto [a, b] = caret_offsets(carets, caret);
        ranges.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::vector<size_t> order(refs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Pairs compare by start, then by end. With the main cursor at 9, a first extra caret
    // selecting from 5 back to 2 and a second empty at 2, the ranges are (9,9), (2,5) and (2,2),
    // and the order is second extra, first extra, main.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return ranges[x] < ranges[y]; });
    std::vector<CaretRef> sorted;
    sorted.reserve(refs.size());
    for (size_t i : order) sorted.push_back(refs[i]);
    return sorted;
}

// One caret's edit inside a walk: the caret, its rank in document order,
// and the furthest place an earlier caret's edit left a caret (none for the
// first), which a step backwards must not cross.
struct CaretEdit {
    CaretRef caret;
    // Counts from zero at the top of the document. A paste of one line per caret uses it to choose
    // the line.
    size_t rank = 0;
    // An iterator, so it holds only until the edit first changes the text; it must be read before
    // that.
    std::optional<GtkTextIter> floor;
};

// Whether a walk's edits may change text before the caret being edited:
// removing indentation starts at the line's start, which an earlier caret
// on the same line may have left behind.
enum class EditReach { FromCaret, FromLineStart };

// Edits every caret once, from the document's start to its end, each read
// afresh from its marks. Carets not yet edited have right-gravity marks, so
// text an earlier caret inserts where they start goes before them. A caret
// already edited must stay where its edit left it, even when a later caret
// inserts where it ends. While every edit starts at or after the place the
// previous ones left a caret, the text before that place never changes
// again, so an edited caret's offsets are final and are put back at the
// end, where a later insertion pushed its marks. Otherwise (an edit reaching
// back to its line's start, a caret stepping over a character into the
// next caret's text) the edited carets are held by marks of left gravity
// from then on: text a later caret inserts where one ends goes after it.
// Marks at tens of thousands of carets cost more than the edits.
template <typename F>
void walk_in_document_order(TessarinEditorView* view, TessarinCaretView* carets, EditReach reach, F edit) {
    GtkTextBuffer* buffer = buffer_of(carets);
    const HeldNotifications held(view, GTK_TEXT_VIEW(carets));
    // These refs hold indexes into the extra caret list for the whole walk, so `edit` may move
    // marks but must not add, remove or merge carets.
    const std::vector<CaretRef> order = document_order(carets);
    // Where a caret stood right after its own edit. The two marks stay null for as long as the
    // plain offsets can be relied on.
    struct Placed {
        CaretRef caret;
        int32_t insert = 0;
        int32_t bound = 0;
        GtkTextMark* pinned_insert = nullptr;
        GtkTextMark* pinned_bound = nullptr;
    };
    std::vector<Placed> placed;
    placed.reserve(order.size());
    // Once turned on, pinning stays on for the rest of the walk, because the offsets recorded
    // earlier may no longer be true after an edit that reaches back.
    bool pinning = reach == EditReach::FromLineStart;
    // Turns recorded offsets into left-gravity marks. It has to run while those offsets still fit
    // the text, so before the next edit.
    const auto pin = [&](Placed& p) {
        GtkTextIter ins = at_offset(buffer, p.insert), bnd = at_offset(buffer, p.bound);
        p.pinned_insert = gtk_text_buffer_create_mark(buffer, nullptr, &ins, TRUE);
        p.pinned_bound = gtk_text_buffer_create_mark(buffer, nullptr, &bnd, TRUE);
    };
    // The furthest place the previous caret's edit left it, once edited.
    std::optional<int32_t> floor;
    for (size_t rank = 0; rank < order.size(); ++rank) {
        CaretEdit step{order[rank], rank, std::nullopt};
        if (floor) {
            if (pinning) {
                // With pinning on, text before the previous caret may have changed since, so its
                // place is read from the mark at its further end and not from the recorded offset.
                const Placed& last = placed.back();
                GtkTextIter at;
                gtk_text_buffer_get_iter_at_mark(
                    buffer, &at, last.insert >= last.bound ? last.pinned_insert : last.pinned_bound);
                step.floor = at;
            } else {
                step.floor = at_offset(buffer, *floor);
                const auto [a, b] = caret_offsets(carets, step.caret);
                // This caret starts before the place the previous one was left. For example, an
                // empty caret at 5 steps over a character to 6 while the next caret's selection
                // still starts at 5. Its edit can shift what was recorded, so the earlier carets
                // are pinned now, before the edit runs.
                if (std::min(a, b) < *floor) {
                    pinning = true;
                    for (Placed& p : placed) pin(p);
                }
            }
        }
        edit(step);
        // Read after the edit, from the marks. With carets at 3 and 7 each inserting one
        // character, the first is left at 4, the second is found at 8 and left at 9, and the floor
        // goes from 4 to 9.
        const auto [ins, bnd] = caret_offsets(carets, step.caret);
        Placed& now = placed.emplace_back(Placed{step.caret, ins, bnd});
        if (pinning) pin(now);
        floor = std::max(ins, bnd);
    }
    // Take an empty caret at 4 and a selection from 4 to 8, each typing x. The first is left at 5,
    // so the second covers 5 to 9; its own x, inserted at 5, pushes the marks of both to 6. The
    // recorded 5 puts the first one back here.
    for (const Placed& p : placed) {
        int32_t insert = p.insert, bound = p.bound;
        if (p.pinned_insert) {
            GtkTextIter ins, bnd;
            gtk_text_buffer_get_iter_at_mark(buffer, &ins, p.pinned_insert);
            gtk_text_buffer_get_iter_at_mark(buffer, &bnd, p.pinned_bound);
            insert = gtk_text_iter_get_offset(&ins);
            bound = gtk_text_iter_get_offset(&bnd);
            // The pins have no name and nothing else refers to them, so left behind they would
            // stay in the buffer and be updated on later edits.
            gtk_text_buffer_delete_mark(buffer, p.pinned_insert);
            gtk_text_buffer_delete_mark(buffer, p.pinned_bound);
        }
        // Carets that were not pushed keep their marks untouched, which spares the work of moving
        // them.
        if (caret_offsets(carets, p.caret) == std::make_pair(insert, bound)) continue;
        GtkTextIter ins = at_offset(buffer, insert), bnd = at_offset(buffer, bound);
        move_caret_marks(carets, p.caret, &ins, &bnd);
    }
}

// One undo step editing at every caret, each caret's remembered x dropped
// after its edit; then the carets are merged and the cursor shown.
template <typename F>
void edit_each_caret(TessarinEditorView* view, TessarinCaretView* carets, F edit,
                     EditReach reach = EditReach::FromCaret) {
    {
        // The action closes at the end of this block, so carets are merged and scrolled to after
        // the undo step is complete.
        UserAction action(buffer_of(carets));
        // The accessibility bridge hears the main caret's edit, which a
        // screen reader reads out, and not each of the others.
        std::optional<QuietAccessibleText> quiet;
        // The main caret can come anywhere in document order, so the quieting is lifted when its
        // turn comes and set up again for the next extra caret. Neighbouring extra carets share
        // one.
        walk_in_document_order(view, carets, reach, [&](const CaretEdit& step) {
            if (step.caret.is_main())
                quiet.reset();
            else if (!quiet)
                quiet.emplace(GTK_TEXT_VIEW(carets));
            edit(step);
            // After an edit the old x no longer describes the caret's column, so the next move up
            // or down measures it afresh.
            preferred_x(carets, step.caret).reset();
        });
    }
    finish_edit(view, carets);
}

std::string utf8_of(char32_t c) {
    // GLib writes up to six bytes and no terminating null, so the string is built from the
    // returned length.
    char bytes[8];
    const int n = g_unichar_to_utf8(gunichar(c), bytes);
    return std::string(bytes, size_t(n));
}

// The left edge in buffer coordinates, which do not change when the view scrolls, so the value can
// be remembered between key presses.
int32_t iter_x(GtkTextView* text, const GtkTextIter* iter) {
    GdkRectangle r;
    gtk_text_view_get_iter_location(text, iter, &r);
    return r.x;
}

// Moves to the start of the previous or next display line. GTK's own move
// backwards lands at the end of the line above, not at its start.
bool to_display_line(GtkTextView* text, GtkTextIter* iter, bool downwards) {
    const bool moved = downwards ? gtk_text_view_forward_display_line(text, iter)
                                 : gtk_text_view_backward_display_line(text, iter);
    // Both directions end at a display line's start, which gives callers the same starting point
    // for finding an x on that line.
    if (moved && !gtk_text_view_starts_display_line(text, iter))
        gtk_text_view_backward_display_line_start(text, iter);
    return moved;
}

// One character back when that is plainly the previous cursor position: a
// printable ASCII character starts a grapheme cluster unless a character
// from the Prepend class (none below U+0600) comes before it. GTK finds
// cursor positions by breaking the whole line, which an edit at every
// caret makes it do again for each caret.
bool plain_step_back(GtkTextIter* iter) {
    GtkTextIter back = *iter;
    if (!gtk_text_iter_backward_char(&back)) return false;
    const gunichar c = gtk_text_iter_get_char(&back);
    // Newlines, control characters and non-ASCII text are left to GTK. An e followed by the
    // combining accent U+0301, for example, has the accent as its previous character and fails
    // here, so the two are stepped over together.
    if (c < 0x20 || c > 0x7e) return false;
    GtkTextIter before = back;
    // Stricter than the Prepend class needs: from U+0300 on, where the combining marks begin, GTK
    // decides. `iter` has not been moved yet, so the caller can start GTK's own step from the same
    // place.
    if (gtk_text_iter_backward_char(&before) && gtk_text_iter_get_char(&before) >= 0x300) return false;
    *iter = back;
    return true;
}

// Steps one character or one word forwards or backwards.
void step(GtkTextIter* iter, bool forward, bool by_word) {
    // A word step forwards ends at a word's end and one backwards at a word's start, crossing the
    // blanks between. In "foo  bar" a step forwards from 3 goes to 8, and one backwards from 5
    // goes to 0.
    if (forward) {
        if (by_word)
            gtk_text_iter_forward_word_end(iter);
        else
            gtk_text_iter_forward_cursor_position(iter);
    } else {
        if (by_word)
            gtk_text_iter_backward_word_start(iter);
        else if (!plain_step_back(iter))
            gtk_text_iter_backward_cursor_position(iter);
    }
}

void show_status(TessarinEditorView* view, const std::string& message) {
    report_status(view, message);
}

}  // namespace

// A selection is deleted as it stands; an empty caret is first stretched by one character or word
// in the wanted direction, and the stretch is deleted.
void delete_at_carets(TessarinEditorView* view, TessarinCaretView* carets, bool forward, bool by_word) {
    GtkTextBuffer* buffer = buffer_of(carets);
    edit_each_caret(view, carets, [&](const CaretEdit& edit) {
        auto [lo, hi] = caret_range(carets, edit.caret);
        if (gtk_text_iter_equal(&lo, &hi)) {
            step(forward ? &hi : &lo, forward, by_word);
            // What an earlier caret's edit left behind this caret is that
            // caret's: a step back stops there.
            if (!forward && edit.floor && gtk_text_iter_compare(&lo, &*edit.floor) < 0) lo = *edit.floor;
        }
        delete_range(buffer, &lo, &hi);
    });
}

void newline_at_carets(TessarinEditorView* view, TessarinCaretView* carets) {
    const bool auto_indent = gtk_source_view_get_auto_indent(GTK_SOURCE_VIEW(carets));
    GtkTextBuffer* buffer = buffer_of(carets);
    edit_each_caret(view, carets, [&](const CaretEdit& edit) {
        auto [lo, hi] = caret_range(carets, edit.caret);
        // The selection goes first, so the indentation below is that of the line on which the
        // selection began.
        delete_range(buffer, &lo, &hi);
        std::string insertion = "\n";
        if (auto_indent) {
            GtkTextIter start = line_start_of(&lo);
            std::string before = visible_text(buffer, &start, &lo);
            // Copies the leading blanks before the caret: after "    foo" the insertion is a
            // newline and four spaces. A line of nothing but blanks up to the caret is copied
            // whole, since substr takes the "not found" value as its full length. A caret inside
            // the indentation repeats just the part before it.
            insertion += before.substr(0, before.find_first_not_of(" \t"));
        }
        insert_at(buffer, &lo, insertion);
    });
}

void tab_at_carets(TessarinEditorView* view, TessarinCaretView* carets) {
    const IndentSettings indent = indent_settings(view);
    // At least 1, because the width is a divisor below.
    const int32_t width = std::max<int32_t>(1, indent.width);
    GtkTextBuffer* buffer = buffer_of(carets);
    edit_each_caret(view, carets, [&](const CaretEdit& edit) {
        auto [lo, hi] = caret_range(carets, edit.caret);
        delete_range(buffer, &lo, &hi);
        if (indent.uses_tabs) {
            insert_at(buffer, &lo, "\t");
        } else {
            // Read after the deletion and after earlier carets on the same line have put in their
            // spaces, so it is the column in the text as it is now. With width 4, column 6 gets 2
            // spaces and column 8 gets 4; the result is at least one.
            const int32_t column = gtk_text_iter_get_line_offset(&lo);
            insert_at(buffer, &lo, std::string(size_t(width - column % width), ' '));
        }
    });
}

// Takes one level off the line on which the caret's range starts: up to `width` spaces, or the
// blanks up to and including the first tab if that comes sooner. With width 4, six spaces become
// two, while two spaces and a tab go completely.
void unindent_at_carets(TessarinEditorView* view, TessarinCaretView* carets) {
    const int32_t width = std::max<int32_t>(1, indent_settings(view).width);
    GtkTextBuffer* buffer = buffer_of(carets);
    edit_each_caret(
        view, carets,
        [&](const CaretEdit& edit) {
            auto [lo, hi] = caret_range(carets, edit.caret);
            // The deletion begins here, before the caret and possibly before an earlier caret on
            // the same line, which is why this walk is started with FromLineStart.
            GtkTextIter start = line_start_of(&lo);
            GtkTextIter end = start;
            for (int32_t n = 0; n < width && !gtk_text_iter_ends_line(&end); ++n) {
                const gunichar c = gtk_text_iter_get_char(&end);
                if (c != ' ' && c != '\t') break;
                gtk_text_iter_forward_char(&end);
                if (c == '\t') break;
            }
            delete_range(buffer, &start, &end);
        },
        EditReach::FromLineStart);
}

namespace {

// Types `c` once at every caret, in one of three ways: a selection is wrapped when the rules give
// a closer, replaced when they do not, and an empty caret asks the rules what to do from the text
// around it.
void type_once(TessarinEditorView* view, TessarinCaretView* carets, char32_t c) {
    const TypedTextRules rules = typed_text_rules(view, c);
    const std::string typed = utf8_of(c);
    const std::optional<char32_t> closer = rules.surround_closer;
    GtkTextBuffer* buffer = buffer_of(carets);
    edit_each_caret(view, carets, [&](const CaretEdit& edit) {
        auto [lo, hi] = caret_range(carets, edit.caret);
        const bool selected = !gtk_text_iter_equal(&lo, &hi);
        if (selected && closer) {
            const int32_t lo_offset = gtk_text_iter_get_offset(&lo);
            const int32_t hi_offset = gtk_text_iter_get_offset(&hi);
            // The closer goes in at the far end first, so `lo_offset` still fits the text when the
            // opener is inserted. With 3 to 6 selected, the closer lands at 6 and the opener at 3,
            // and the old text is then selected again from 4 to 7, with the insert end last
            // whichever way it was selected before.
            insert_at(buffer, &hi, utf8_of(*closer));
            GtkTextIter at = at_offset(buffer, lo_offset);
            insert_at(buffer, &at, typed);
            GtkTextIter insert = at_offset(buffer, hi_offset + 1);
            GtkTextIter bound = at_offset(buffer, lo_offset + 1);
            move_caret_marks(carets, edit.caret, &insert, &bound);
        } else if (selected) {
            delete_range(buffer, &lo, &hi);
            insert_at(buffer, &lo, typed);
        } else {
            GtkTextIter start = line_start_of(&lo);
            const std::string before = visible_text(buffer, &start, &lo);
            const gunichar next_char = gtk_text_iter_get_char(&lo);
            // GTK gives 0 as the character at the buffer's end; the rules receive no character
            // there instead of a zero.
            const std::optional<char32_t> next =
                gtk_text_iter_is_end(&lo) ? std::nullopt : std::optional<char32_t>(next_char);
            const TypedTextAction decision =
                rules.at_caret ? rules.at_caret(before, next) : TypedTextAction{};
            // Noted before the insertion, which moves `lo` past the new text.
            const int32_t lo_offset = gtk_text_iter_get_offset(&lo);
            switch (decision.kind) {
                case TypedTextAction::Kind::InsertPair: {
                    // Both characters go in together, which would leave the caret after the
                    // closer. From offset 5 it is put at 6, between them.
                    insert_at(buffer, &lo, typed + utf8_of(decision.closer));
                    GtkTextIter between = at_offset(buffer, lo_offset + 1);
                    move_caret_marks(carets, edit.caret, &between, &between);
                    break;
                }
                // Nothing is inserted: the caret just passes the character already there. This can
                // carry it beyond the start of the next caret's selection, the case for which the
                // walk starts pinning.
                case TypedTextAction::Kind::StepOver: {
                    GtkTextIter after = at_offset(buffer, lo_offset + 1);
                    move_caret_marks(carets, edit.caret, &after, &after);
                    break;
                }
                case TypedTextAction::Kind::Insert: insert_at(buffer, &lo, typed); break;
            }
        }
    });
}

// Every caret's (insert, bound), in walking order.
std::vector<std::pair<int32_t, int32_t>> caret_snapshot(TessarinCaretView* carets) {
    std::vector<std::pair<int32_t, int32_t>> offsets;
    offsets.reserve(extra_carets(carets).size() + 1);
    for_each_caret(carets, [&](CaretRef caret) { offsets.push_back(caret_offsets(carets, caret)); });
    return offsets;
}

// Typing at several carets with nothing else in between: the characters
// typed since the run began, and the state it began from and last left.
// The buffer's history only joins single insertions, so a run grows by
// taking its last step back and typing all its characters again as one.
struct TypingRun {
    // Each caret's (insert, bound) before the run's first character, main cursor first; rewind_run
    // puts the carets back here.
    std::vector<std::pair<int32_t, int32_t>> start;
    // The buffer's length in characters at that moment, by which rewind_run tells whether one undo
    // took back the whole run.
    int32_t start_length = 0;
    // Held as whole code points, so the last element is a full character and the size counts key
    // presses, not bytes.
    std::u32string typed;
    // This and the two fields below describe the state right after the run's last character. If
    // one of them differs at the next key, something else happened in between and the run is over.
    std::vector<std::pair<int32_t, int32_t>> after;
    uint64_t changes = 0;
    bool modified = false;
    // What the typed-text stages' rules depended on.
    std::vector<std::string> rules_state;
};
const base::ObjectSlot<TypingRun> TYPING_RUN{"tessarin-caret-typing-run"};

// A run is retyped whole on each key, so it stops growing at this many
// characters over all carets; the next character starts a new undo step.
constexpr size_t MAX_RUN_CHARACTERS = 4096;

bool is_blank_char(char32_t c) {
    return g_unichar_isspace(gunichar(c));
}

// Tells whether `c` may join the run, without changing anything. A new or reset run has nothing
// typed and so fails at the first test.
bool run_goes_on(const TypingRun& run, TessarinEditorView* view, TessarinCaretView* carets, char32_t c) {
    GtkTextBuffer* buffer = buffer_of(carets);
    if (run.typed.empty() || run.start.size() != run.after.size()) return false;
    // As at one caret, a blank after a word starts the next step.
    if (is_blank_char(c) && !is_blank_char(run.typed.back())) return false;
    // With 100 carets a run stops at 40 characters, since a 41st would make 4100 in all.
    if ((run.typed.size() + 1) * run.after.size() > MAX_RUN_CHARACTERS) return false;
    // Growing a run means undoing its last step, so there must be an undo history with something
    // in it.
    if (!gtk_text_buffer_get_enable_undo(buffer) || !gtk_text_buffer_get_can_undo(buffer)) return false;
    // The modified flag is compared as well as the change count, so a run does not go on after the
    // flag was cleared, as when the text is marked as saved, even though the text itself is the
    // same.
    if (run.changes != text_changes(buffer) || run.modified != bool(gtk_text_buffer_get_modified(buffer)))
        return false;
    if (run.rules_state != typed_text_state(view)) return false;
    // A caret moved, added or removed since the last key makes the lists differ and ends the run.
    return caret_snapshot(carets) == run.after;
}

// Takes the run's last step back and puts the carets where the run began;
// false (the step kept) when the buffer did not come back to that length.
bool rewind_run(const TypingRun& run, TessarinCaretView* carets) {
    // Expects run_goes_on to have passed: that is what makes `run.start` as long as the list of
    // carets, so the loop below can index it.
    GtkTextBuffer* buffer = buffer_of(carets);
    gtk_text_buffer_undo(buffer);
    // The undo may have taken back more or less than the run. The redo then brings the text back,
    // and the caller starts a new run from there.
    if (gtk_text_buffer_get_char_count(buffer) != run.start_length) {
        gtk_text_buffer_redo(buffer);
        return false;
    }
    const std::vector<CaretRef> refs = all_carets(carets);
    for (size_t i = 0; i < refs.size(); ++i) {
        GtkTextIter insert = at_offset(buffer, run.start[i].first);
        GtkTextIter bound = at_offset(buffer, run.start[i].second);
        move_caret_marks(carets, refs[i], &insert, &bound);
    }
    return true;
}

}  // namespace

// After "a", the key "b" undoes the first step, puts the carets where the run began and types "ab"
// again inside one user action, so a single undo removes both.
void type_at_carets(TessarinEditorView* view, TessarinCaretView* carets, char32_t c) {
    GtkTextBuffer* buffer = buffer_of(carets);
    TypingRun& run = TYPING_RUN.get(carets);
    // The order matters: rewind_run changes the buffer and may do so only after run_goes_on has
    // agreed. If either says no, a new run begins from the present state with `c` as its first
    // character.
    if (!run_goes_on(run, view, carets, c) || !rewind_run(run, carets)) {
        run = TypingRun{};
        run.start = caret_snapshot(carets);
        run.start_length = gtk_text_buffer_get_char_count(buffer);
        run.rules_state = typed_text_state(view);
    }
    run.typed += c;
    // The user typed one character, whatever the carets insert for it and
    // however often the run is typed again: a recorder hears it once.
    (void)type_for_feature(view, c, [&] {
        // type_once opens a user action of its own for each character; this outer one makes them a
        // single undo step, which is what the next rewind takes back.
        UserAction action(buffer);
        for (char32_t typed : run.typed) type_once(view, carets, typed);
        return true;
    });
    // Recorded last, since the next key compares the buffer and carets with the state this one
    // leaves.
    run.after = caret_snapshot(carets);
    run.changes = text_changes(buffer);
    run.modified = gtk_text_buffer_get_modified(buffer);
}

// Works out a new place for each caret on its own and moves its marks; with `extend` the bound
// stays and the selection grows or shrinks. A key not listed below leaves the carets untouched.
void move_carets(TessarinEditorView* view, TessarinCaretView* carets, guint keyval, bool by_word,
                 bool extend) {
    enum class Move { Home, End, Left, Right, Up, Down };
    Move move;
    switch (keyval) {
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home: move = Move::Home; break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End: move = Move::End; break;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left: move = Move::Left; break;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: move = Move::Right; break;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: move = Move::Up; break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: move = Move::Down; break;
        default: return;
    }
    GtkTextView* text = GTK_TEXT_VIEW(carets);
    GtkTextBuffer* buffer = buffer_of(carets);
    for_each_caret(carets, [&](CaretRef caret) {
        auto [ins, bnd] = caret_iters(carets, caret);
        std::optional<int32_t>& remembered = preferred_x(carets, caret);
        GtkTextIter to = ins;
        switch (move) {
            case Move::Home: {
                GtkTextIter first = line_start_of(&ins);
                while (!gtk_text_iter_ends_line(&first) &&
                       (gtk_text_iter_get_char(&first) == ' ' || gtk_text_iter_get_char(&first) == '\t'))
                    gtk_text_iter_forward_char(&first);
                // Home goes to the first non-blank character, or to the line's start when already
                // there. On "    foo" a caret at 6 goes to 4, then to 0, then to 4 again.
                to = gtk_text_iter_equal(&first, &ins) ? line_start_of(&ins) : first;
                remembered.reset();
                break;
            }
            case Move::End:
                to = line_end_of(&ins);
                remembered.reset();
                break;
            case Move::Left:
            case Move::Right: {
                remembered.reset();
                // Without `extend` a selection collapses to its edge and no step is taken: from 3
                // to 8, Left gives 3 and Right gives 8. The return leaves this caret's call, and
                // the walk goes on with the next.
                if (!extend && !gtk_text_iter_equal(&ins, &bnd)) {
                    GtkTextIter lo = ins, hi = bnd;
                    gtk_text_iter_order(&lo, &hi);
                    GtkTextIter end = move == Move::Left ? lo : hi;
                    move_caret_marks(carets, caret, &end, &end);
                    return;
                }
                step(&to, move == Move::Right, by_word);
                break;
            }
            case Move::Up:
            case Move::Down: {
                // The x remembered from an earlier vertical move wins over the caret's present
                // one, so a caret that passes through a short line comes back to its old column on
                // a longer one.
                const int32_t x = remembered ? *remembered : iter_x(text, &ins);
                GtkTextIter line = ins;
                const bool moved = to_display_line(text, &line, move == Move::Down);
                if (moved)
                    to = iter_at_x_on_line(text, &line, x);
                else if (move == Move::Up)
                    gtk_text_buffer_get_start_iter(buffer, &to);
                else
                    gtk_text_buffer_get_end_iter(buffer, &to);
                remembered = x;
                break;
            }
        }
        move_caret_marks(carets, caret, &to, extend ? &bnd : &to);
    });
    // No text has changed, but carets may have run into each other and need merging, and the main
    // cursor may have left the visible part.
    finish_edit(view, carets);
}

// Joins the carets' selected texts with newlines from top to bottom, whatever order the carets
// were added in. The result is false, and the clipboard is left as it was, when nothing is
// selected at any caret.
bool copy_carets_text(TessarinEditorView* view) {
    auto carets = caret_view(view);
    if (!carets) return false;
    GtkTextBuffer* buffer = buffer_of(carets.get());
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for_each_caret(carets.get(), [&](CaretRef caret) {
        auto [a, b] = caret_offsets(carets.get(), caret);
        ranges.emplace_back(std::min(a, b), std::max(a, b));
    });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string joined;
    bool any = false;
    for (size_t i = 0; i < ranges.size(); ++i) {
        GtkTextIter lo = at_offset(buffer, ranges[i].first), hi = at_offset(buffer, ranges[i].second);
        std::string piece = visible_text(buffer, &lo, &hi);
        any = any || !piece.empty();
        // An empty caret still adds its line: selections "a", nothing and "b" give "a", an empty
        // line and "b". Single-line pieces therefore make as many lines as there are carets, which
        // lets paste_text_at_carets deal them out again.
        if (i) joined += '\n';
        joined += piece;
    }
    if (!any) return false;
    gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(carets.get())), joined.c_str());
    return true;
}

void cut_at_carets(TessarinEditorView* view) {
    auto carets = caret_view(view);
    // The copy must come before the deletion, and when it reports nothing selected the text is
    // left alone.
    if (!carets || !copy_carets_text(view)) return;
    GtkTextBuffer* buffer = buffer_of(carets.get());
    edit_each_caret(view, carets.get(), [&](const CaretEdit& edit) {
        auto [lo, hi] = caret_range(carets.get(), edit.caret);
        delete_range(buffer, &lo, &hi);
    });
}

void paste_text_at_carets(TessarinEditorView* view, std::string_view text) {
    auto carets = caret_view(view);
    if (!carets) return;
    TessarinCaretView* widget = carets.get();
    GtkTextBuffer* buffer = buffer_of(widget);
    std::string_view trimmed = text;
    // One final newline ends the last line and does not begin another, so "a\nb\n" counts as two
    // lines. `text` itself keeps it for the paste of the whole text at each caret.
    if (!trimmed.empty() && trimmed.back() == '\n') trimmed.remove_suffix(1);
    std::vector<std::string_view> lines;
    // Splits at newlines and keeps empty lines, so even an empty text yields one line. The pieces
    // are views into `text`, which must stay alive until the paste is done.
    for (size_t start = 0;;) {
        const size_t end = trimmed.find('\n', start);
        lines.push_back(
            trimmed.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const size_t caret_count = extra_carets(widget).size() + 1;
    with_pasting(view, [&] {
        // With equal counts each caret gets its own line, the topmost caret the first. The
        // equality also keeps the rank used below inside `lines`. Otherwise the whole text goes in
        // at each caret.
        if (lines.size() == caret_count) {
            {
                UserAction action(buffer);
                std::optional<QuietAccessibleText> quiet;
                walk_in_document_order(view, widget, EditReach::FromCaret, [&](const CaretEdit& edit) {
                    if (edit.caret.is_main())
                        quiet.reset();
                    else if (!quiet)
                        quiet.emplace(GTK_TEXT_VIEW(widget));
                    auto [lo, hi] = caret_range(widget, edit.caret);
                    delete_range(buffer, &lo, &hi);
                    insert_at(buffer, &lo, lines[edit.rank]);
                    // The insertion leaves `lo` at the end of the pasted line, and both marks go
                    // there, so the caret is empty after its own line.
                    move_caret_marks(widget, edit.caret, &lo, &lo);
                });
            }
            normalize_carets(view);
            return;
        }
        edit_each_caret(view, widget, [&](const CaretEdit& edit) {
            auto [lo, hi] = caret_range(widget, edit.caret);
            delete_range(buffer, &lo, &hi);
            insert_at(buffer, &lo, text);
        });
    });
}

// Adds the test for keyboard focus, which multi_caret_key leaves out so that it can also be called
// without it.
bool on_multi_caret_key_pressed(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (!view) return false;
    auto carets = caret_view(view);
    if (!carets || !gtk_widget_is_focus(GTK_WIDGET(carets.get()))) return false;
    return multi_caret_key(view, keyval, state);
}

// True means the key was used up here, false that it is left for other handling. With no extra
// caret the answer is false, so an ordinary single cursor does not come this way.
bool multi_caret_key(TessarinEditorView* view, guint keyval, GdkModifierType state) {
    if (!view || typed_text_held(view)) return false;
    auto carets = caret_view(view);
    if (!carets || extra_carets(carets.get()).empty()) return false;
    if (state & (GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
    const bool control = state & GDK_CONTROL_MASK;
    const bool shift = state & GDK_SHIFT_MASK;
    TessarinCaretView* widget = carets.get();
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_Right:
        case GDK_KEY_KP_Left:
        case GDK_KEY_KP_Right: move_carets(view, widget, keyval, control, shift); return true;
        case GDK_KEY_Up:
        case GDK_KEY_Down:
        case GDK_KEY_KP_Up:
        case GDK_KEY_KP_Down:
            if (control) return false;
            move_carets(view, widget, keyval, false, shift);
            return true;
        case GDK_KEY_Home:
        case GDK_KEY_End:
        case GDK_KEY_KP_Home:
        case GDK_KEY_KP_End:
            // The extra carets go and false is returned, so the usual handling of the key then
            // moves the one cursor left. Page Up and Page Down below do the same.
            if (control) {
                clear_extra_carets(view);
                return false;
            }
            move_carets(view, widget, keyval, false, shift);
            return true;
        case GDK_KEY_Page_Up:
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Up:
        case GDK_KEY_KP_Page_Down: clear_extra_carets(view); return false;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            if (control) return false;
            newline_at_carets(view, widget);
            return true;
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
            if (control || shift) return false;
            tab_at_carets(view, widget);
            return true;
        case GDK_KEY_ISO_Left_Tab:
            if (control) return false;
            unindent_at_carets(view, widget);
            return true;
        case GDK_KEY_BackSpace: delete_at_carets(view, widget, false, control); return true;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete: delete_at_carets(view, widget, true, control); return true;
        case GDK_KEY_Escape: clear_extra_carets(view); return true;
        default: break;
    }
    // A Control combination not dealt with above is taken for a shortcut and not for typing.
    if (control) return false;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    // Keys without a character, such as a bare modifier, give 0. Control characters are turned
    // away too, in both the low range and 0x7f to 0x9f.
    if (c == 0 || !g_unichar_validate(c) || c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    type_at_carets(view, widget, c);
    return true;
}

void add_caret_vertically(TessarinEditorView* view, bool downwards) {
    auto carets = caret_view(view);
    if (!carets) return;
    TessarinCaretView* widget = carets.get();
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    // Picks the caret to grow from: the topmost when going up, the lowest when going down.
    // Repeated calls so extend the column outwards.
    std::optional<CaretRef> from;
    int32_t best = 0;
    for_each_caret(widget, [&](CaretRef caret) {
        const int32_t offset = caret_offsets(widget, caret).first;
        // Upwards the later of equal carets wins, downwards the earlier.
        const bool better = !from || (downwards ? offset > best : offset <= best);
        if (better) {
            from = caret;
            best = offset;
        }
    });
    auto [ins, bnd] = caret_iters(widget, *from);
    const std::optional<int32_t> remembered = preferred_x(widget, *from);
    // The remembered x is preferred, so a column that passes through a short line widens again on
    // the next long one.
    const int32_t x = remembered ? *remembered : iter_x(text, &ins);
    GtkTextIter line = ins;
    const bool moved = to_display_line(text, &line, downwards);
    if (!moved || gtk_text_iter_equal(&line, &ins)) return;
    GtkTextIter target = iter_at_x_on_line(text, &line, x);
    const int32_t target_offset = gtk_text_iter_get_offset(&target);
    add_caret(widget, &target, &target);
    // add_caret puts the new caret last in the list, and this relies on it, so it must come before
    // normalize_carets, which may change the list. Both carets keep the same x for the next step.
    extra_carets(widget).back().preferred_x = x;
    preferred_x(widget, *from) = x;
    normalize_carets(view);
    GtkTextIter scroll = at_offset(buffer_of(widget), target_offset);
    gtk_text_view_scroll_to_iter(text, &scroll, 0.0, FALSE, 0.0, 0.0);
}

// Returns the text of the caret added last, if it has a selection. With a single empty cursor it
// selects the word there and returns nothing, so add_next_occurrence selects on the first call and
// starts adding on the second.
std::optional<std::string> select_word_at_carets(TessarinEditorView* view, TessarinCaretView* carets) {
    GtkTextBuffer* buffer = buffer_of(carets);
    auto [lo, hi] = caret_range(carets, last_caret(carets));
    if (!gtk_text_iter_equal(&lo, &hi)) return visible_text(buffer, &lo, &hi);
    // With several carets and the last one empty there is no text to look for, and no word is
    // selected for them.
    if (!extra_carets(carets).empty()) return std::nullopt;

    // Only a cursor that touches a word selects it: one between two words
    // would otherwise select both and the gap.
    const GtkTextIter cursor = lo;
    if (gtk_text_iter_inside_word(&cursor) || gtk_text_iter_ends_word(&cursor)) {
        GtkTextIter start = cursor, end = cursor;
        // A cursor at a word's first or last edge stays there on that side; moving regardless
        // would run on into the neighbouring word.
        if (!gtk_text_iter_starts_word(&start)) gtk_text_iter_backward_word_start(&start);
        if (!gtk_text_iter_ends_word(&end)) gtk_text_iter_forward_word_end(&end);
        if (gtk_text_iter_compare(&start, &end) < 0 &&
            (gtk_text_iter_inside_word(&start) || gtk_text_iter_starts_word(&start))) {
            // The insert end goes to the word's end and the bound to its start, the same direction
            // that added matches get.
            gtk_text_buffer_select_range(buffer, &end, &start);
            normalize_carets(view);
            return std::nullopt;
        }
    }
    show_status(view, "Put the cursor in a word, or select text, first");
    return std::nullopt;
}

std::optional<std::pair<GtkTextIter, GtkTextIter>> next_free_occurrence(std::string_view needle,
                                                                        const GtkTextIter* from,
                                                                        const GtkTextIter* limit,
                                                                        const std::set<int32_t>& taken) {
    // An empty needle would match without moving forwards, and the loop below could go on for
    // ever.
    if (needle.empty()) return std::nullopt;
    const std::string pattern(needle);
    GtkTextIter search = *from;
    while (true) {
        GtkTextIter start, end;
        if (!gtk_text_iter_forward_search(&search, pattern.c_str(), GtkTextSearchFlags(0), &start, &end,
                                          limit))
            return std::nullopt;
        // `taken` holds start offsets. A match that starts at one is skipped, and the search goes
        // on from its end, so matches do not overlap.
        if (!taken.count(gtk_text_iter_get_offset(&start))) return std::make_pair(start, end);
        search = end;
    }
}

void add_next_occurrence(TessarinEditorView* view) {
    auto carets = caret_view(view);
    if (!carets) return;
    TessarinCaretView* widget = carets.get();
    std::optional<std::string> needle = select_word_at_carets(view, widget);
    if (!needle) return;
    GtkTextIter from = caret_range(widget, last_caret(widget)).second;
    std::set<int32_t> taken;
    for_each_caret(widget, [&](CaretRef caret) {
        auto [a, b] = caret_offsets(widget, caret);
        // The lower end is used, since a selection may run backwards and matches are compared by
        // their start.
        taken.insert(std::min(a, b));
    });
    auto match = next_free_occurrence(*needle, &from, nullptr, taken);
    if (!match) {
        // Wraps round: the second search runs from the document's start to where the first began.
        // With matches at 0, 10 and 20 and the one at 10 added last, the next calls add 20 and
        // then 0.
        GtkTextIter start;
        gtk_text_buffer_get_start_iter(buffer_of(widget), &start);
        match = next_free_occurrence(*needle, &start, &from, taken);
    }
    if (!match) {
        show_status(view, "No more places to add");
        return;
    }
    const int32_t end_offset = gtk_text_iter_get_offset(&match->second);
    add_caret(widget, &match->second, &match->first);
    normalize_carets(view);
    GtkTextIter scroll = at_offset(buffer_of(widget), end_offset);
    gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(widget), &scroll, 0.1, FALSE, 0.0, 0.0);
}

void select_all_occurrences(TessarinEditorView* view) {
    auto carets = caret_view(view);
    if (!carets) return;
    TessarinCaretView* widget = carets.get();
    GtkTextBuffer* buffer = buffer_of(widget);
    if (!gtk_text_buffer_get_has_selection(buffer)) {
        (void)select_word_at_carets(view, widget);
        // Unlike add_next_occurrence this goes straight on with a word just selected, and stops
        // only when there was none to select.
        if (!gtk_text_buffer_get_has_selection(buffer)) return;
    }
    GtkTextIter sel_start, sel_end;
    gtk_text_buffer_get_selection_bounds(buffer, &sel_start, &sel_end);
    const std::string needle = visible_text(buffer, &sel_start, &sel_end);
    clear_extra_carets(view);
    // The extra carets have been cleared in between, so the bounds are read again before the main
    // selection's start is noted.
    gtk_text_buffer_get_selection_bounds(buffer, &sel_start, &sel_end);
    const int32_t main_start = gtk_text_iter_get_offset(&sel_start);
    if (needle.empty()) return;
    GtkTextIter search;
    gtk_text_buffer_get_start_iter(buffer, &search);
    GtkTextIter start, end;
    while (
        gtk_text_iter_forward_search(&search, needle.c_str(), GtkTextSearchFlags(0), &start, &end, nullptr)) {
        // The main selection already covers its own place; a caret there would be a duplicate.
        // Searching on from the match's end means "aa" in "aaaa" is found at 0 and 2, not at 1.
        if (gtk_text_iter_get_offset(&start) != main_start) add_caret(widget, &end, &start);
        search = end;
    }
    normalize_carets(view);
}

void split_selection_into_lines(TessarinEditorView* view) {
    auto carets = caret_view(view);
    if (!carets) return;
    TessarinCaretView* widget = carets.get();
    GtkTextBuffer* buffer = buffer_of(widget);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end)) {
        show_status(view, "Select some lines first");
        return;
    }
    const int32_t first = gtk_text_iter_get_line(&start);
    int32_t last = gtk_text_iter_get_line(&end);
    if (first == last) return;
    if (gtk_text_iter_starts_line(&end)) --last;
    // Comes after the checks above, so a call that has nothing to split keeps the present carets.
    // The main cursor then takes the first line and new carets the others.
    clear_extra_carets(view);
    GtkTextIter cursor = line_end_of(&start);
    gtk_text_buffer_place_cursor(buffer, &cursor);
    for (int32_t line = first + 1; line <= last; ++line) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(buffer, &at, line);
        at = line_end_of(&at);
        add_caret(widget, &at, &at);
    }
    normalize_carets(view);
}

std::pair<int32_t, int32_t> widget_to_buffer(GtkTextView* text, double x, double y) {
    // Converting a double outside int's range is undefined in C++, so the value is limited first;
    // NaN, which cannot be limited, becomes 0.
    auto clamp = [](double v) {
        if (std::isnan(v)) return 0;
        return int(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
    };
    int bx = 0, by = 0;
    gtk_text_view_window_to_buffer_coords(text, GTK_TEXT_WINDOW_WIDGET, clamp(x), clamp(y), &bx, &by);
    return {bx, by};
}

// True means the click was dealt with here and its gesture should be claimed. A click without both
// Control and Shift drops the extra carets and returns false, so the text view still places its
// cursor as usual.
bool on_caret_click(TessarinEditorView* view, double x, double y, GdkModifierType state) {
    auto carets = caret_view(view);
    if (!carets) return false;
    TessarinCaretView* widget = carets.get();
    const GdkModifierType both = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    if ((state & both) != both) {
        if (!extra_carets(widget).empty()) clear_extra_carets(view);
        return false;
    }
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    auto [bx, by] = widget_to_buffer(text, x, y);
    GtkTextIter click;
    if (!gtk_text_view_get_iter_at_location(text, &click, bx, by)) return false;
    gtk_widget_grab_focus(GTK_WIDGET(widget));
    const int32_t offset = gtk_text_iter_get_offset(&click);
    auto& extras = extra_carets(widget);
    for (size_t i = 0; i < extras.size(); ++i) {
        // Clicking an extra caret again takes it away. Only its insert end counts as the caret's
        // place. The return right after the removal matters, as the list the loop runs over has
        // changed.
        if (caret_offsets(widget, CaretRef::extra(i)).first == offset) {
            remove_extra_caret(widget, i);
            normalize_carets(view);
            return true;
        }
    }
    // The main cursor cannot be removed, and a second caret on top of it would be merged, so the
    // click is used up with no effect.
    if (caret_offsets(widget, CaretRef::main()).first == offset) return true;
    add_caret(widget, &click, &click);
    normalize_carets(view);
    return true;
}

namespace {

// Where the middle button went down, in buffer coordinates, while it is down.
struct ColumnDrag {
    std::optional<std::pair<int32_t, int32_t>> start;
};
const base::ObjectSlot<ColumnDrag> COLUMN_DRAG{"tessarin-column-drag"};

void insert_primary_text(const base::WeakRef<TessarinEditorView>& weak,
                         const std::optional<std::string>& text) {
    // The clipboard answers later, when the view may be gone; then, or when no text came, nothing
    // is inserted.
    auto view = weak.lock();
    if (!view || !text) return;
    GtkSourceView* widget = text_widget(view.get());
    if (!widget) return;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    with_pasting(view.get(), [&] {
        // The interactive insertion respects parts of the text that are tagged as not editable;
        // TRUE says that untagged text is.
        gtk_text_buffer_insert_interactive_at_cursor(buffer, text->data(), int(text->size()), TRUE);
    });
}

// Reaching the threshold along either axis is enough. The update and the end of a drag share this
// test, so they agree on what counts as a column drag and what as a click.
bool moved_far(double dx, double dy) {
    return std::abs(dx) >= COLUMN_DRAG_THRESHOLD || std::abs(dy) >= COLUMN_DRAG_THRESHOLD;
}

}  // namespace

void on_middle_drag_begin(TessarinEditorView* view, double x, double y) {
    auto carets = caret_view(view);
    if (!carets) return;
    gtk_widget_grab_focus(GTK_WIDGET(carets.get()));
    // Kept in buffer coordinates, so the column's fixed corner stays with the text if the view
    // scrolls during the drag.
    COLUMN_DRAG.get(view).start = widget_to_buffer(GTK_TEXT_VIEW(carets.get()), x, y);
}

void on_middle_drag_update(TessarinEditorView* view, double start_x, double start_y, double dx, double dy) {
    auto carets = caret_view(view);
    const ColumnDrag* drag = COLUMN_DRAG.find(view);
    if (!carets || !drag || !drag->start || !moved_far(dx, dy)) return;
    TessarinCaretView* widget = carets.get();
    GtkTextView* text = GTK_TEXT_VIEW(widget);
    const auto [sx, sy] = *drag->start;
    const auto [cx, cy] = widget_to_buffer(text, start_x + dx, start_y + dy);
    GtkTextIter top, bottom;
    // Both lines are looked up at the starting x, using the smaller and the larger y, so dragging
    // upwards works as well as downwards. If either place has no text, the column stays as the
    // last update left it.
    if (!gtk_text_view_get_iter_at_location(text, &top, sx, std::min(sy, cy)) ||
        !gtk_text_view_get_iter_at_location(text, &bottom, sx, std::max(sy, cy)))
        return;
    const int32_t bottom_line = gtk_text_iter_get_line(&bottom);
    // The column is built anew on each update: the extras go, the main selection takes the top
    // line and a caret is added for each further display line, with its bound at the x where the
    // drag began and its insert end at the pointer's x.
    clear_extra_carets(view);
    GtkTextIter line = line_start_of(&top);
    GtkTextIter bound = iter_at_x_on_line(text, &line, sx);
    GtkTextIter insert = iter_at_x_on_line(text, &line, cx);
    gtk_text_buffer_select_range(gtk_text_view_get_buffer(text), &insert, &bound);
    while (gtk_text_iter_get_line(&line) < bottom_line) {
        if (!to_display_line(text, &line, true)) break;
        GtkTextIter caret_insert = iter_at_x_on_line(text, &line, cx);
        GtkTextIter caret_bound = iter_at_x_on_line(text, &line, sx);
        add_caret(widget, &caret_insert, &caret_bound);
    }
    normalize_carets(view);
}

void on_middle_drag_end(TessarinEditorView* view, double dx, double dy) {
    ColumnDrag* drag = COLUMN_DRAG.find(view);
    if (!drag) return;
    // The start is taken out and cleared before the checks that can return, so no stale start is
    // left behind for a later drag.
    auto start = std::exchange(drag->start, std::nullopt);
    if (!start || moved_far(dx, dy)) return;
    auto carets = caret_view(view);
    if (!carets) return;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        gboolean primary_paste = TRUE;
        g_object_get(settings, "gtk-enable-primary-paste", &primary_paste, nullptr);
        // A middle click without much movement pastes the primary selection, unless the desktop's
        // setting has turned that off.
        if (!primary_paste) return;
    }
    GtkTextView* text = GTK_TEXT_VIEW(carets.get());
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter at;
    // A click beside or below the text has no character under it. The line at that height is used
    // instead: its end for a click to the right, its start for one at or left of x 0.
    if (!gtk_text_view_get_iter_at_location(text, &at, start->first, start->second)) {
        gtk_text_view_get_line_at_y(text, &at, start->second, nullptr);
        at = start->first > 0 ? line_end_of(&at) : line_start_of(&at);
    }
    gtk_text_buffer_place_cursor(buffer, &at);
    read_clipboard_text(gtk_widget_get_primary_clipboard(GTK_WIDGET(text)),
                        [weak = base::WeakRef<TessarinEditorView>(view)](std::optional<std::string> pasted) {
                            insert_primary_text(weak, pasted);
                        });
}

void install_caret_gestures(TessarinEditorView* view) {
    auto carets = caret_view(view);
    if (!carets) return;
    GtkWidget* text = GTK_WIDGET(carets.get());
    base::WeakRef<TessarinEditorView> weak(view);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    // The capture phase runs before the text view's own click handling, so on_caret_click can take
    // the click away from it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureClick*, int, double, double)>(
        click, "pressed", [weak](GtkGestureClick* gesture, int, double x, double y) {
            auto v = weak.lock();
            if (!v) return;
            const GdkModifierType state =
                gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
            // Claimed only when the click was used; an unclaimed one goes on to GTK's own cursor
            // placing and selecting.
            if (on_caret_click(v.get(), x, y, state))
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        });
    // The widget takes over the reference to the gesture, so it is not released here.
    gtk_widget_add_controller(text, GTK_EVENT_CONTROLLER(click));

    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_MIDDLE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    base::connect<void(GtkGestureDrag*, double, double)>(
        drag, "drag-begin", [weak](GtkGestureDrag* gesture, double x, double y) {
            auto v = weak.lock();
            if (!v) return;
            // Claimed as soon as the button goes down, before it is known whether a drag follows.
            // GTK's own middle-click paste is shut out by that, which is why on_middle_drag_end
            // pastes by itself.
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            on_middle_drag_begin(v.get(), x, y);
        });
    base::connect<void(GtkGestureDrag*, double, double)>(
        drag, "drag-update", [weak](GtkGestureDrag* gesture, double dx, double dy) {
            auto v = weak.lock();
            if (!v) return;
            double sx = 0, sy = 0;
            // The signal gives the distance from the start, so the start point is fetched to work
            // out where the pointer is.
            gtk_gesture_drag_get_start_point(gesture, &sx, &sy);
            on_middle_drag_update(v.get(), sx, sy, dx, dy);
        });
    base::connect<void(GtkGestureDrag*, double, double)>(drag, "drag-end",
                                                         [weak](GtkGestureDrag*, double dx, double dy) {
                                                             if (auto v = weak.lock())
                                                                 on_middle_drag_end(v.get(), dx, dy);
                                                         });
    gtk_widget_add_controller(text, GTK_EVENT_CONTROLLER(drag));
}

}  // namespace tessarin::editor
