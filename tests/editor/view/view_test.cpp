/*
 * Exercises the whole editor view: how settings shape its widgets, what its document tells
 * listeners as the buffer changes, and how the banner, drafts, minimap, text menu and key handlers
 * behave. A test usually builds a view, reaches its widgets through view_state and its document
 * through document, then drives the GTK buffer and looks at the outcome. Where focus, mapping or
 * layout matter, the view goes into a window and run_until turns the main loop until the state is
 * reached. The last part compares a view built in one go with a bare one that is given its text
 * first and dressed afterwards.
 */
#include "editor/view/view.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/signal.h"
#include "config/settings.h"
#include "config/editing/editing_settings.h"
#include "editor/view/document.h"
#include "editor/view/indent.h"
#include "editor/documents/drafts.h"
#include "editor/view/text_menu.h"
#include "text/disk_state.h"
#include "editor/view/view_access.h"
#include "editor/view/key_handlers.h"
#include "editor/view/view_keys.h"
#include "editor/editing/word_index.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"
#include "support/line_marks.h"

using namespace tessarin;
using namespace std::chrono_literals;

namespace {

// Owns a view the way a tab would: sinks the floating reference and drops
// it at the end of the test.
base::Ref<TessarinEditorView> make_view(const config::Settings& settings = config::default_settings()) {
    auto* view = editor::new_editor_view(settings);
    g_object_ref_sink(view);
    return base::adopt_ref(view);
}

// The labels come in the order the buttons stand in the box, so comparing the list checks their
// order as well as their number.
std::vector<std::string> button_labels(TessarinEditorView* view) {
    std::vector<std::string> labels;
    GtkWidget* box = GTK_WIDGET(editor::view_state(view).banner->buttons);
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) {
        labels.emplace_back(gtk_button_get_label(GTK_BUTTON(c)));
    }
    return labels;
}

// Reads the state the revealer is heading for, not how far its animation has come, so a check
// right after showing or hiding needs no main loop.
bool banner_revealed(TessarinEditorView* view) {
    return gtk_revealer_get_reveal_child(editor::view_state(view).banner->revealer);
}

class EditorView : public test::HomeTest {};

}  // namespace

TEST_F(EditorView, ANewViewIsAnUntitledPlainDocumentWithItsBarsHidden) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto& s = editor::view_state(view.get());
    auto& doc = editor::document(view.get());
    EXPECT_TRUE(editor::is_editor_view(GTK_WIDGET(view.get())));
    // The label never gets a parent to take its floating reference, so the test sinks it and
    // releases it itself.
    GtkWidget* label = gtk_label_new("x");
    g_object_ref_sink(label);
    EXPECT_FALSE(editor::is_editor_view(label));
    g_object_unref(label);

    for (GtkWidget* part : {GTK_WIDGET(s.banner->revealer), GTK_WIDGET(s.text_view)})
        EXPECT_TRUE(gtk_widget_is_ancestor(part, GTK_WIDGET(view.get())));
    // A map is built only once it is shown.
    EXPECT_EQ(s.minimap, nullptr);
    EXPECT_FALSE(banner_revealed(view.get()));
    EXPECT_TRUE(TESSARIN_IS_CARET_VIEW(s.text_view));
    EXPECT_EQ(doc.language_name, "Plain Text");
    EXPECT_EQ(doc.version(), 0u);
    EXPECT_FALSE(doc.file_path);
}

TEST_F(EditorView, SettingsShapeTheTextWidget) {
    TESSARIN_REQUIRE_DISPLAY();
    // The values are read when a view is built. The object is changed further down for a second
    // view, after the checks on the first.
    auto settings = config::default_settings();
    settings.bracket_matching = false;
    settings.show_whitespace = false;
    settings.word_wrap = true;
    settings.show_line_numbers = false;
    settings.show_minimap = true;
    auto plain = make_view(settings);
    auto& s = editor::view_state(plain.get());
    EXPECT_FALSE(gtk_source_buffer_get_highlight_matching_brackets(
        GTK_SOURCE_BUFFER(editor::text_buffer(plain.get()))));
    EXPECT_FALSE(gtk_source_space_drawer_get_enable_matrix(gtk_source_view_get_space_drawer(s.text_view)));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(GTK_TEXT_VIEW(s.text_view)), GTK_WRAP_WORD);
    EXPECT_FALSE(gtk_source_view_get_show_line_numbers(s.text_view));
    ASSERT_NE(s.minimap, nullptr);
    EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(s.minimap), GTK_WIDGET(plain.get())));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(s.minimap)));
    // Snippets are off although no setting above speaks of them.
    EXPECT_FALSE(gtk_source_view_get_enable_snippets(s.text_view));

    settings.bracket_matching = true;
    settings.show_whitespace = true;
    auto marked = make_view(settings);
    auto* drawer = gtk_source_view_get_space_drawer(editor::view_state(marked.get()).text_view);
    EXPECT_TRUE(gtk_source_buffer_get_highlight_matching_brackets(
        GTK_SOURCE_BUFFER(editor::text_buffer(marked.get()))));
    EXPECT_TRUE(gtk_source_space_drawer_get_enable_matrix(drawer));
    // The types come as a bit mask, so one flag is picked out: no-break spaces within the text are
    // marked too, not only leading or trailing space.
    EXPECT_TRUE(
        gtk_source_space_drawer_get_types_for_locations(drawer, GTK_SOURCE_SPACE_LOCATION_INSIDE_TEXT) &
        GTK_SOURCE_SPACE_TYPE_NBSP);
}

// A hidden minimap that kept the document would lay all of it out again.
TEST_F(EditorView, TheMinimapHoldsTheDocumentOnlyWhileShown) {
    TESSARIN_REQUIRE_DISPLAY();
    // Both starting states are needed: a map shown from the start is built with the view, while
    // one hidden at first does not exist until show_minimap asks for it.
    for (bool shown_at_start : {false, true}) {
        SCOPED_TRACE(shown_at_start);
        auto settings = config::default_settings();
        settings.show_minimap = shown_at_start;
        auto view = make_view(settings);
        auto& s = editor::view_state(view.get());
        GtkTextBuffer* document = editor::text_buffer(view.get());
        // Looks at s.minimap afresh on each call, since the pointer is null until the map is first
        // shown. Holding the document means both that the map follows the text widget and that its
        // buffer is the document's. A hidden map may exist, but must fail this.
        auto holds_document = [&] {
            return s.minimap && gtk_source_map_get_view(s.minimap) == s.text_view &&
                   gtk_text_view_get_buffer(GTK_TEXT_VIEW(s.minimap)) == document;
        };
        EXPECT_EQ(holds_document(), shown_at_start);

        editor::show_minimap(view.get(), !shown_at_start);
        EXPECT_EQ(holds_document(), !shown_at_start);

        editor::show_minimap(view.get(), shown_at_start);
        EXPECT_EQ(holds_document(), shown_at_start);

        // Hidden by another hand (the focus layout hides it as a widget).
        editor::show_minimap(view.get(), true);
        // Goes past show_minimap and changes only the widget's visibility. The map has to let go
        // of the document and take it back by reacting to that change itself.
        gtk_widget_set_visible(GTK_WIDGET(s.minimap), false);
        EXPECT_FALSE(holds_document());
        gtk_widget_set_visible(GTK_WIDGET(s.minimap), true);
        EXPECT_TRUE(holds_document());
    }
}

TEST_F(EditorView, FontFamilyWithAQuoteStillGivesValidCss) {
    TESSARIN_REQUIRE_DISPLAY();
    auto settings = config::default_settings();
    // An apostrophe would end a single-quoted CSS string early and spoil the rule. The provider's
    // output is what GTK made of the CSS, so finding the name and the size there shows that the
    // rule was parsed.
    settings.font_family = "Bob's Mono";
    settings.font_size = 15;
    auto view = make_view(settings);
    auto& s = editor::view_state(view.get());
    std::string css = base::take_string(gtk_css_provider_to_string(s.font_css.get()));
    EXPECT_NE(css.find("Bob's Mono"), std::string::npos) << css;
    EXPECT_NE(css.find("15pt"), std::string::npos) << css;
    EXPECT_EQ(s.font_size, 15u);
}

TEST_F(EditorView, UnknownColorSchemeKeepsTheDefault) {
    TESSARIN_REQUIRE_DISPLAY();
    auto settings = config::default_settings();
    settings.color_scheme = "no-such-scheme";
    auto view = make_view(settings);
    // A plain buffer supplies the scheme to expect, so the check does not depend on which one the
    // library uses by default.
    auto fresh = base::adopt_ref(gtk_source_buffer_new(nullptr));
    EXPECT_EQ(gtk_source_buffer_get_style_scheme(GTK_SOURCE_BUFFER(editor::text_buffer(view.get()))),
              gtk_source_buffer_get_style_scheme(fresh.get()));

    settings.color_scheme = "Adwaita-dark";
    auto dark = make_view(settings);
    GtkSourceStyleScheme* scheme =
        gtk_source_buffer_get_style_scheme(GTK_SOURCE_BUFFER(editor::text_buffer(dark.get())));
    ASSERT_NE(scheme, nullptr);
    EXPECT_STREQ(gtk_source_style_scheme_get_id(scheme), "Adwaita-dark");
}

TEST_F(EditorView, TypingOneCharacterCountsOneChangeAndCallsTheHookOnce) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    int changed = 0;
    std::vector<bool> modified;
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    auto& document = editor::document(view.get());
    auto on_change = document.changed.connect([&](const editor::TextChange&) { ++changed; });
    auto on_modified = document.modified_changed.connect([&](bool m) { modified.push_back(m); });
    auto on_move = document.cursor_moved.connect([&](uint32_t l, uint32_t c) { moves.emplace_back(l, c); });

    gtk_text_buffer_insert_at_cursor(editor::text_buffer(view.get()), "a", -1);
    EXPECT_EQ(editor::document(view.get()).version(), 1u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(modified, std::vector<bool>{true});
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), std::make_pair(1u, 2u));

    // Clearing the flag is told as a second entry, and the first stays the only one for the
    // insertion.
    gtk_text_buffer_set_modified(editor::text_buffer(view.get()), FALSE);
    EXPECT_EQ(modified, (std::vector<bool>{true, false}));
}

// A file going in piecewise marks the buffer modified with each piece and
// the loader clears the flag again: the tab hears only what the load leaves,
// a reload that Undo takes back whole staying modified.
TEST_F(EditorView, ALoadTellsOnlyTheModifiedFlagItLeaves) {
    TESSARIN_REQUIRE_DISPLAY();
    // With `cleared` the flag is down again after each piece, so the load ends as it began and
    // nothing is told. Without it the flag stays up, and a single true is told at the end however
    // many pieces came.
    const struct {
        const char* name;
        bool cleared;
        std::vector<bool> told;
    } cases[] = {{"an open", true, {}}, {"an undoable reload", false, {true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = make_view();
        auto& document = editor::document(view.get());
        GtkTextBuffer* buffer = editor::text_buffer(view.get());
        std::vector<bool> told;
        auto on_modified = document.modified_changed.connect([&](bool m) { told.push_back(m); });
        // The test plays the loader: it announces the start, inserts the pieces itself and
        // announces the end. Between the two signals the modified flag moves, but listeners must
        // hear none of it.
        document.loading_changed.emit(true);
        for (int piece = 0; piece < 3; ++piece) {
            GtkTextIter end;
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_insert(buffer, &end, "piece\n", -1);
            if (c.cleared) gtk_text_buffer_set_modified(buffer, FALSE);
        }
        EXPECT_TRUE(told.empty());
        document.loading_changed.emit(false);
        EXPECT_EQ(told, c.told);

        // Edits after the load are told as they come.
        gtk_text_buffer_set_modified(buffer, FALSE);
        gtk_text_buffer_insert_at_cursor(buffer, "a", -1);
        // Drops what the two lines before have told, so that only the next change of the flag is
        // left to compare.
        told.clear();
        gtk_text_buffer_set_modified(buffer, FALSE);
        EXPECT_EQ(told, std::vector<bool>{false});
    }
}

// Every insertion is counted afresh, even when its text has the address
// and length of the last one (a buffer the caller fills again), and a
// listener asking during the emission gets the same count as the change.
TEST_F(EditorView, EachInsertionIsCountedOnceAndAfresh) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto& document = editor::document(view.get());
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    // `changes` takes the count carried by the change signal, `asked` the count given to a handler
    // that calls inserted_chars while the buffer is emitting insert-text. Both must agree with the
    // table for each insertion.
    std::vector<uint32_t> changes;
    std::vector<uint32_t> asked;
    auto on_change =
        document.changed.connect([&](const editor::TextChange& c) { changes.push_back(c.inserted); });
    base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text",
        [&](GtkTextBuffer*, GtkTextIter*, char* text, int bytes) {
            asked.push_back(document.inserted_chars(text, bytes));
        },
        true);
    char reused[4] = {};
    const struct {
        const char* text;
        uint32_t chars;
    } cases[] = {{"abc", 3}, {"\u00e9a", 2}, {"\u65e5", 1}, {"a\nb", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same array is filled again each time, so pointer and length do not vary between the
        // insertions. Only the three bytes are copied, which is why the length is passed along.
        std::memcpy(reused, c.text, 3);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_insert(buffer, &end, reused, 3);
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back(), c.chars);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), c.chars);
    }
    // The four insertions add up to 3 + 2 + 1 + 3 = 9 characters.
    EXPECT_EQ(gtk_text_buffer_get_char_count(buffer), 9);
}

TEST_F(EditorView, WithoutHooksChangesCallNothing) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    gtk_text_buffer_insert_at_cursor(editor::text_buffer(view.get()), "abc", -1);
    // With nobody listening the version still goes up, by one for the insertion and not by one for
    // each of its three characters.
    EXPECT_EQ(editor::document(view.get()).version(), 1u);
}

TEST_F(EditorView, AListenerMayReplaceItselfWhileItRuns) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto& document = editor::document(view.get());
    // The listener keeps this string through its capture. Once the test has given up its own
    // pointer below, the string lives only as long as the listener's captured state.
    auto big = std::make_shared<std::string>(1000, 'x');
    int second = 0;
    base::Connection listener;
    // Assigning to `listener` replaces the connection whose function is running at that moment. If
    // this destroyed the function at once, the use of `big` after the assignment would read freed
    // memory.
    listener = document.modified_changed.connect([&listener, &document, &second, big](bool) {
        listener = document.modified_changed.connect([&second](bool) { ++second; });
        // The captured state of the running listener is still usable here.
        EXPECT_EQ(big->size(), 1000u);
    });
    big.reset();
    gtk_text_buffer_insert_at_cursor(editor::text_buffer(view.get()), "a", -1);
    gtk_text_buffer_set_modified(editor::text_buffer(view.get()), FALSE);
    // The insertion ran the first listener, which put the second in place; only the clearing of
    // the flag reached the second. A count of 2 would mean that a listener added during an
    // emission is also called by it.
    EXPECT_EQ(second, 1);
}

TEST_F(EditorView, ShowBannerReplacesButtonsAndAClickDoesNotHideIt) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    int first_clicks = 0;
    std::vector<TessarinEditorView*> clicked_with;
    // This banner is replaced before anything is clicked, and its counter must still be 0 at the
    // end.
    editor::show_banner(view.get(), "First", {{"One", [&](TessarinEditorView*) { ++first_clicks; }}});
    editor::show_banner(view.get(), "Second",
                        {{"Keep", [&](TessarinEditorView* v) { clicked_with.push_back(v); }},
                         {"Dismiss", [](TessarinEditorView* v) { editor::hide_banner(v); }}});
    auto& banner = *editor::view_state(view.get()).banner;
    EXPECT_STREQ(gtk_label_get_text(banner.message), "Second");
    EXPECT_EQ(button_labels(view.get()), (std::vector<std::string>{"Keep", "Dismiss"}));
    EXPECT_TRUE(banner_revealed(view.get()));

    GtkWidget* keep = gtk_widget_get_first_child(GTK_WIDGET(banner.buttons));
    // The signal is emitted directly, so no pointer or window is needed. The callback receives the
    // view, and the banner stays up because this one does not hide it.
    g_signal_emit_by_name(keep, "clicked");
    EXPECT_EQ(clicked_with, std::vector<TessarinEditorView*>{view.get()});
    EXPECT_EQ(first_clicks, 0);
    EXPECT_TRUE(banner_revealed(view.get()));

    // Dismiss closes the banner only because its own callback calls hide_banner.
    g_signal_emit_by_name(gtk_widget_get_next_sibling(keep), "clicked");
    EXPECT_FALSE(banner_revealed(view.get()));
    // Hiding keeps the content for the next time.
    EXPECT_STREQ(gtk_label_get_text(banner.message), "Second");
}

TEST_F(EditorView, AdoptDiskStateOnAnUntitledViewOnlyHidesTheBanner) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    editor::show_banner(view.get(), "Changed", {});
    editor::adopt_disk_state(view.get());
    EXPECT_FALSE(banner_revealed(view.get()));
    // Without a file path there is nothing to read, so no state is made up for the document.
    EXPECT_FALSE(editor::document(view.get()).disk_state);
}

TEST_F(EditorView, AdoptDiskStateTakesTheFileAsItIsAndKeepsTheOldStateWhenUnreadable) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto& s = editor::document(view.get());
    const auto path = home_.work() / "a.txt";
    test::write_file(path, "on disk now");
    // Given directly instead of by opening the file, so the document starts with a path but no
    // disk state to compare.
    s.file_path = path;
    editor::show_banner(view.get(), "Changed", {});
    editor::adopt_disk_state(view.get());
    ASSERT_TRUE(s.disk_state);
    EXPECT_EQ(s.disk_state->hash, text::content_hash("on disk now"));
    // "on disk now" is 11 bytes long.
    EXPECT_EQ(s.disk_state->size, 11u);
    EXPECT_TRUE(s.disk_state->mtime_ns);
    EXPECT_FALSE(banner_revealed(view.get()));

    // A copy, taken before the file goes. The second call finds nothing to read and must leave the
    // state as it was, yet it hides the banner all the same.
    const auto kept = *s.disk_state;
    std::filesystem::remove(path);
    editor::show_banner(view.get(), "Missing", {});
    editor::adopt_disk_state(view.get());
    EXPECT_EQ(s.disk_state, kept);
    EXPECT_FALSE(banner_revealed(view.get()));
}

TEST_F(EditorView, WordCompletionIsAddedOnceAndRemoved) {
    TESSARIN_REQUIRE_DISPLAY();
    auto settings = config::default_settings();
    // Starts with completion off, so that the first call to turn it on has a provider to add.
    settings[config::WORD_COMPLETION] = false;
    auto view = make_view(settings);
    auto& s = editor::view_state(view.get());
    GtkSourceCompletion* completion = gtk_source_view_get_completion(s.text_view);
    // Counts the signals of the completion object itself. Asking twice for the same state must not
    // add a second provider or remove one that is already gone, so each counter ends at 1.
    int added = 0, removed = 0;
    base::connect<void(GtkSourceCompletion*, GtkSourceCompletionProvider*)>(completion, "provider-added",
                                                                            [&](auto, auto) { ++added; });
    base::connect<void(GtkSourceCompletion*, GtkSourceCompletionProvider*)>(completion, "provider-removed",
                                                                            [&](auto, auto) { ++removed; });
    editor::set_word_completion(view.get(), true);
    editor::set_word_completion(view.get(), true);
    EXPECT_EQ(added, 1);
    EXPECT_TRUE(editor::word_completion(view.get()));
    editor::set_word_completion(view.get(), false);
    editor::set_word_completion(view.get(), false);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(editor::word_completion(view.get()));
}

TEST_F(EditorView, BecomingUnmodifiedDeletesTheDraft) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    // Attached here by the test; the link between the modified flag and the draft file is what the
    // rest relies on.
    editor::attach_drafts(view.get());
    auto& s = editor::document(view.get());
    s.draft_id = "1-2-3";
    const auto draft = *editor::draft_path("1-2-3");
    EXPECT_EQ(draft, home_.config_dir() / "drafts" / "1-2-3.json");
    // The test writes the draft itself. The edit that follows makes the buffer modified and must
    // leave the file alone; only the return to unmodified removes it, together with the id.
    test::write_file(draft, "{}");
    gtk_text_buffer_insert_at_cursor(editor::text_buffer(view.get()), "a", -1);
    EXPECT_TRUE(std::filesystem::exists(draft));
    gtk_text_buffer_set_modified(editor::text_buffer(view.get()), FALSE);
    EXPECT_FALSE(std::filesystem::exists(draft));
    EXPECT_FALSE(s.draft_id);
}

TEST_F(EditorView, DisposingAModifiedViewDeletesItsDraftAndFinalizesIt) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    editor::attach_drafts(view.get());
    editor::document(view.get()).draft_id = "9-9-9";
    const auto draft = *editor::draft_path("9-9-9");
    test::write_file(draft, "{}");
    gtk_text_buffer_insert_at_cursor(editor::text_buffer(view.get()), "unsaved", -1);
    bool finalized = false;
    // The callback runs when the view is disposed, which happens once its last reference is
    // dropped. A reference left behind somewhere, for example in a signal handler, would keep the
    // view alive and the flag false.
    g_object_weak_ref(
        G_OBJECT(view.get()), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &finalized);
    // The buffer still counts as modified here, so the draft goes because the view does, not
    // because the text was saved.
    view.reset();
    EXPECT_TRUE(finalized);
    EXPECT_FALSE(std::filesystem::exists(draft));
}

TEST_F(EditorView, TextMenuActionsForwardToTheTextWidget) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    GtkTextBuffer* buffer = editor::text_buffer(view.get());
    gtk_text_buffer_set_text(buffer, "hello world", -1);
    GtkWidget* text = GTK_WIDGET(editor::view_state(view.get()).text_view);
    // Activated on the text widget, where the menu's action group must be found; the selection
    // then covers all 11 characters of "hello world".
    ASSERT_TRUE(gtk_widget_activate_action(text, "textmenu.select-all", nullptr));
    GtkTextIter start, end;
    ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(buffer, &start, &end));
    EXPECT_EQ(gtk_text_iter_get_offset(&start), 0);
    EXPECT_EQ(gtk_text_iter_get_offset(&end), 11);

    // Each row is an action of its own that runs one of the text widget's.
    std::set<std::string> names;
    for (const auto& section : editor::text_menu_sections()) {
        for (const auto& row : section) {
            // insert reports false for a name already in the set, so this fails when two rows
            // share an action name, even across sections. A target needs a dot because GTK names
            // an action by its group and its name.
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
            EXPECT_NE(std::string_view(row.target).find('.'), std::string_view::npos) << row.name;
        }
    }
}

// The commands the window layer hands down form the menu's last section,
// replaced as a whole, and a popover shown before follows them.
TEST_F(EditorView, HandedDownCommandsEndTheTextMenu) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    gtk_window_present(GTK_WINDOW(window));
    GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(view.get()).text_view);
    // Counts the top-level sections of the popover found among the text widget's children. It
    // returns -1 when there is none, so a missing menu is not taken for an empty one.
    auto popover_sections = [&]() -> int {
        for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(text)); child;
             child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_POPOVER_MENU(child))
                return g_menu_model_get_n_items(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(child)));
        return -1;
    };
    // The number of the menu's own sections is the baseline; handed-down commands add one section,
    // whatever their number.
    const int editing = static_cast<int>(editor::text_menu_sections().size());
    editor::show_text_menu(view.get(), 1, 1);
    EXPECT_EQ(popover_sections(), editing) << "no empty section without commands";

    editor::set_text_menu_commands(text, {{"First", "win.first"}, {"Second", "win.second"}});
    // The popover was created before the commands came, so this shows that it follows the model
    // and need not be opened again.
    EXPECT_EQ(popover_sections(), editing + 1);
    GMenuModel* extra = gtk_text_view_get_extra_menu(text);
    ASSERT_EQ(g_menu_model_get_n_items(extra), 2);
    char* action = nullptr;
    // The attribute comes back as a new string, which has to be freed. Item 1 is the second
    // command, so the order given is the order shown.
    ASSERT_TRUE(g_menu_model_get_item_attribute(extra, 1, G_MENU_ATTRIBUTE_ACTION, "s", &action));
    EXPECT_STREQ(action, "win.second");
    g_free(action);

    editor::set_text_menu_commands(text, {{"Only", "win.only"}});
    // `extra` was fetched before the commands were replaced. That it now has one item means the
    // same model is changed in place, which is what lets a popover already shown keep up.
    EXPECT_EQ(g_menu_model_get_n_items(extra), 1);
    editor::set_text_menu_commands(text, {});
    EXPECT_EQ(popover_sections(), editing);
    gtk_window_destroy(GTK_WINDOW(window));
}

// A closed menu leaves the keyboard focus on the text, not to the window's
// next frame; and it goes with the text's window, so that nothing of it lives
// on without a surface for the toolkit's timers to ask about.
TEST_F(EditorView, TheTextMenuGivesTheFocusBackAsItClosesAndGoesWithTheWindow) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(view.get()).text_view);
    auto popover_of = [&]() -> GtkPopover* {
        for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(text)); child;
             child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_POPOVER_MENU(child)) return GTK_POPOVER(child);
        return nullptr;
    };
    // The second round puts the same view into a new window, so a menu must be made and taken down
    // again after the first one went with its window.
    for (int round = 0; round < 2; ++round) {
        GtkWidget* window = gtk_window_new();
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
        gtk_window_present(GTK_WINDOW(window));
        // The text can take the focus and carry a popover only in a window that is on screen,
        // hence the wait before grabbing it.
        ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(text)); }));
        gtk_widget_grab_focus(GTK_WIDGET(text));
        editor::show_text_menu(view.get(), 1, 1);
        GtkPopover* popover = popover_of();
        ASSERT_NE(popover, nullptr);
        // The focus has to be inside the menu first; otherwise finding it on the text after
        // closing would prove nothing.
        ASSERT_TRUE(test::run_until([&] {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
            return focus && gtk_widget_is_ancestor(focus, GTK_WIDGET(popover));
        }));
        gtk_popover_popdown(popover);
        // Checked without turning the main loop: the focus must be back by the time popdown
        // returns.
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), GTK_WIDGET(text));

        // GLib sets `alive` to null when the popover is disposed, which makes its end visible
        // without holding a reference to it.
        gpointer alive = popover;
        g_object_add_weak_pointer(G_OBJECT(popover), &alive);
        // Something may hold a closed window a while; its menu goes anyway.
        g_object_ref(window);
        gtk_window_destroy(GTK_WINDOW(window));
        EXPECT_EQ(alive, nullptr) << "round " << round;
        // If the popover did survive, GLib would later write to this local variable after the
        // round is over, so the weak pointer is taken off first.
        if (alive) g_object_remove_weak_pointer(G_OBJECT(alive), &alive);
        // A widget has one parent at a time. The view is taken out of the old window so that the
        // next round can place it in a new one.
        gtk_window_set_child(GTK_WINDOW(window), nullptr);
        g_object_unref(window);
    }
}

// A text that goes while its menu is open (its tab closed from outside, by a
// desktop action over the bus) leaves the window taking keys: the menu's
// input grab goes with the menu. Before, every key and click of the window
// went on to the menu no longer there.
TEST_F(EditorView, TheWindowTakesKeysAgainAfterATextWentWithItsMenuOpen) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(view.get()).text_view);
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // A second widget that takes text, outside the view, shows where the keys go once the view is
    // gone.
    GtkWidget* entry = gtk_entry_new();
    gtk_box_append(GTK_BOX(box), entry);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(view.get()));
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    // Key presses reach only the active window, so nothing further is tried until this one is.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window)));
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(text)); }));
    gtk_widget_grab_focus(GTK_WIDGET(text));
    editor::show_text_menu(view.get(), 1, 1);
    ASSERT_TRUE(test::run_until([&] { return editor::text_menu_open(text); }));

    // The view leaves the window with its menu still open. The test keeps its own reference, so
    // the menu must end because the text left the window, not because the view was destroyed.
    gtk_box_remove(GTK_BOX(box), GTK_WIDGET(view.get()));
    gtk_widget_grab_focus(entry);
    ASSERT_TRUE(test::press_keys({"x"}));
    EXPECT_TRUE(
        test::run_until([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entry))) == "x"; }));
    gtk_window_destroy(GTK_WINDOW(window));
}

// The features' marks share the gutter's marks column, whose renderer
// answers for their tooltips; the looks of each category, and the text tags
// of the diagnostics and misspellings, come with its feature.
TEST_F(EditorView, TheMarksColumnIsThere) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto* text = editor::view_state(view.get()).text_view;
    EXPECT_TRUE(gtk_source_view_get_show_line_marks(text));
    const auto renderers = test::line_mark_renderers(GTK_WIDGET(text));
    // The count is asserted first, since the next line reads the first element.
    ASSERT_EQ(renderers.size(), 1u);
    EXPECT_TRUE(gtk_widget_get_has_tooltip(renderers[0]));
}

TEST_F(EditorView, SplitDividerLeavesThePreviewWidthOnceLaidOut) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    auto& s = editor::view_state(view.get());
    GtkWidget* preview = gtk_label_new("preview");
    gtk_paned_set_end_child(s.split, preview);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 400);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    // Called before the window is shown, when the split has no width yet. The divider's position
    // counts from the start edge, so it can be worked out only after layout: a split 800 wide puts
    // it at 500.
    editor::place_split_divider(view.get(), 300);
    gtk_window_present(GTK_WINDOW(window));
    const bool placed = test::run_until([&] {
        const int w = gtk_widget_get_width(GTK_WIDGET(s.split));
        // The width test matters as well: before layout the width is 0 and there is no meaningful
        // position to compare.
        return w > 0 && gtk_paned_get_position(s.split) == w - 300;
    });
    EXPECT_TRUE(placed) << gtk_paned_get_position(s.split);
    gtk_window_destroy(GTK_WINDOW(window));
}

namespace {

// What the key handlers below heard, in order; a handler is a plain
// function, so it reaches the test through this.
std::vector<std::string>* heard_keys = nullptr;

// Each pair of name and answer becomes a function of its own, which gives the handlers different
// addresses and lets a repeated one be told from the others. It needs heard_keys to be set before
// a key is dispatched.
template <const char* NAME, bool TAKES>
bool key_handler(TessarinEditorView*, guint, GdkModifierType) {
    heard_keys->push_back(NAME);
    return TAKES;
}

// Named arrays because a string literal cannot be a template argument; these have a fixed address
// that can.
constexpr char BEFORE[] = "before";
constexpr char WATCH[] = "watch";
constexpr char AFTER_1[] = "after 1";
constexpr char AFTER_2[] = "after 2";
constexpr char TEXT[] = "text";

}  // namespace

// The features' key handlers run by stage around the view's own keys: a
// handler before the carets may take a key from everything after it; a
// watcher sees every key that reaches the carets and cannot take it; the
// text widget's handlers come before the text menu's keys.
TEST_F(EditorView, FeatureKeyHandlersRunByStageAroundTheViewsOwnKeys) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    std::vector<std::string> heard;
    heard_keys = &heard;
    using editor::KeyStage;
    // Added out of order: the stage, not the order of adding, places them.
    editor::add_view_key_handler(view.get(), key_handler<AFTER_1, false>);
    editor::add_view_key_handler(view.get(), key_handler<TEXT, false>, KeyStage::Text);
    // This one answers true, which would end the round at another stage. The handlers after the
    // carets are still heard below and the dispatch returns false, so a watcher's answer is
    // ignored.
    editor::add_view_key_handler(view.get(), key_handler<WATCH, true>, KeyStage::Watch);
    editor::add_view_key_handler(view.get(), key_handler<BEFORE, false>, KeyStage::BeforeCarets);
    editor::add_view_key_handler(view.get(), key_handler<AFTER_2, false>, KeyStage::AfterCarets);
    // Added again as a feature attaches again: still once.
    editor::add_view_key_handler(view.get(), key_handler<BEFORE, false>, KeyStage::BeforeCarets);
    editor::add_view_key_handler(view.get(), key_handler<AFTER_1, false>);

    // F9 is a key that neither the handlers nor the view's own keys take, so it passes through all
    // the view's stages. The text stage is absent from the list, as it belongs to
    // dispatch_text_key.
    EXPECT_FALSE(editor::dispatch_view_key(view.get(), GDK_KEY_F9, GdkModifierType(0)));
    EXPECT_EQ(heard, (std::vector<std::string>{"before", "watch", "after 1", "after 2"}));

    heard.clear();
    EXPECT_FALSE(editor::dispatch_text_key(view.get(), GDK_KEY_F9, GdkModifierType(0)));
    EXPECT_EQ(heard, (std::vector<std::string>{"text"}));
    // The menu key is the text menu's, after the handler has seen it.
    GtkWidget* window = gtk_window_new();
    // The menu needs a window to open in, so the view gets one before the menu key is sent.
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view.get()));
    gtk_window_present(GTK_WINDOW(window));
    heard.clear();
    EXPECT_TRUE(editor::dispatch_text_key(view.get(), GDK_KEY_Menu, GdkModifierType(0)));
    EXPECT_EQ(heard, (std::vector<std::string>{"text"}));
    gtk_window_destroy(GTK_WINDOW(window));

    // A handler before the carets that takes the key ends the view's round.
    auto other = make_view();
    // Only the first name is heard: a key taken before the carets reaches neither the watcher nor
    // the later stage.
    editor::add_view_key_handler(other.get(), key_handler<BEFORE, true>, KeyStage::BeforeCarets);
    editor::add_view_key_handler(other.get(), key_handler<WATCH, false>, KeyStage::Watch);
    editor::add_view_key_handler(other.get(), key_handler<AFTER_1, false>);
    heard.clear();
    EXPECT_TRUE(editor::dispatch_view_key(other.get(), GDK_KEY_F9, GdkModifierType(0)));
    EXPECT_EQ(heard, (std::vector<std::string>{"before"}));
    // `heard` is a local of this test, so the shared pointer must not outlast it.
    heard_keys = nullptr;
}

namespace {

// Takes over the floating reference of a view already built, so that views from either constructor
// can be owned in the same way.
base::Ref<TessarinEditorView> sunk(TessarinEditorView* view) {
    g_object_ref_sink(view);
    return base::adopt_ref(view);
}

// Passes the length along, so the text need not be measured again.
void give_text(TessarinEditorView* view, const std::string& text) {
    gtk_text_buffer_set_text(editor::text_buffer(view), text.data(), static_cast<int>(text.size()));
}

// GTK hands over a new list model, which is adopted so that it is released here. The number shows
// whether a handler was attached twice.
guint controllers_of(GtkWidget* widget) {
    auto list = base::adopt_ref(gtk_widget_observe_controllers(widget));
    return g_list_model_get_n_items(list.get());
}

// What a view shows of its construction: its parts, the text widget's
// looks and indentation, the tags its buffer holds, the controllers that
// take its input, and what its document knows.
std::string describe(TessarinEditorView* view) {
    auto& s = editor::view_state(view);
    GtkTextView* text = GTK_TEXT_VIEW(s.text_view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    std::string out;
    auto line = [&out](const std::string& name, const std::string& value) {
        out += name + ": " + value + "\n";
    };

    std::string children;
    for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(view)); c; c = gtk_widget_get_next_sibling(c))
        children += std::string(G_OBJECT_TYPE_NAME(c)) + " ";
    line("children", children);
    // A banner counts only when its revealer sits directly in the view; one that exists without
    // being placed reads as "none".
    line("banner", s.banner && gtk_widget_get_parent(GTK_WIDGET(s.banner->revealer)) == GTK_WIDGET(view)
                       ? "placed"
                       : "none");
    line("minimap",
         s.minimap ? (gtk_widget_get_visible(GTK_WIDGET(s.minimap)) ? "shown" : "hidden") : "none");

    line("wrap", std::to_string(gtk_text_view_get_wrap_mode(text)));
    line("line numbers", std::to_string(gtk_source_view_get_show_line_numbers(s.text_view)));
    line("tab width", std::to_string(gtk_source_view_get_tab_width(s.text_view)));
    line("indent width", std::to_string(gtk_source_view_get_indent_width(s.text_view)));
    line("spaces", std::to_string(gtk_source_view_get_insert_spaces_instead_of_tabs(s.text_view)));
    line("right margin", std::to_string(gtk_source_view_get_show_right_margin(s.text_view)) + " at " +
                             std::to_string(gtk_source_view_get_right_margin_position(s.text_view)));
    // The inputs are listed beside the values the widget ended up with, because two views could
    // look alike now and still work from different settings later.
    const auto& inputs = editor::indentation_inputs(view);
    line("indentation inputs", std::to_string(inputs.tab_width) + " " + std::to_string(inputs.use_spaces) +
                                   " " + std::to_string(inputs.show_right_margin) + " " +
                                   std::to_string(inputs.right_margin_position));

    std::vector<std::string> tags;
    // GTK takes a plain C function here, which cannot capture, so the list travels through the
    // data pointer. The name is a copy that must be freed, and it is null for a tag without one.
    gtk_text_tag_table_foreach(
        gtk_text_buffer_get_tag_table(buffer),
        [](GtkTextTag* tag, gpointer data) {
            char* name = nullptr;
            g_object_get(tag, "name", &name, nullptr);
            static_cast<std::vector<std::string>*>(data)->push_back(name ? name : "(anonymous)");
            g_free(name);
        },
        &tags);
    // The tag table gives no fixed order, so the names are sorted to make equal sets give equal
    // text.
    std::sort(tags.begin(), tags.end());
    std::string tag_names;
    for (const auto& t : tags) tag_names += t + " ";
    line("tags", tag_names);

    line("text controllers", std::to_string(controllers_of(GTK_WIDGET(text))));
    line("view controllers", std::to_string(controllers_of(GTK_WIDGET(view))));
    line("mark renderers", std::to_string(test::line_mark_renderers(GTK_WIDGET(text)).size()));
    line("line marks", std::to_string(gtk_source_view_get_show_line_marks(s.text_view)));
    line("extra menu", gtk_text_view_get_extra_menu(text) ? "yes" : "no");
    // g_object_get writes a gboolean through this pointer, which is wider than a C++ bool.
    gboolean select_on_show = FALSE;
    g_object_get(gtk_source_view_get_completion(s.text_view), "select-on-show", &select_on_show, nullptr);
    line("select on show", std::to_string(select_on_show));

    auto& doc = editor::document(view);
    line("chars", std::to_string(gtk_text_buffer_get_char_count(buffer)));
    // Includes how many changes the document has counted, so a bare view must have followed the
    // text that went in before it was dressed.
    line("version", std::to_string(doc.version()));
    line("modified", std::to_string(gtk_text_buffer_get_modified(buffer)));
    line("language", doc.language_name);
    return out;
}

// What the document tells its listeners of the buffer once the view is
// whole: each buffer event told once, the modified flag told as it
// changes from what was told before.
std::string tells(TessarinEditorView* view) {
    auto& doc = editor::document(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    // All three listeners add to one string, so the result records the order of the events as well
    // as their number.
    std::string told;
    auto moved = doc.cursor_moved.connect([&](uint32_t, uint32_t) { told += "moved "; });
    auto modified = doc.modified_changed.connect([&](bool m) { told += m ? "modified " : "unmodified "; });
    auto changed = doc.changed.connect([&](const editor::TextChange&) { told += "changed "; });
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
    // Told as "unmodified" only where the flag was up. A view given no text starts clear, so this
    // step is silent there and the insertion below is the first change of the flag.
    gtk_text_buffer_set_modified(buffer, FALSE);
    gtk_text_buffer_insert_at_cursor(buffer, "a", -1);
    return told;
}

}  // namespace

// An opener gives the text to a bare view and dresses it afterwards: the
// view it ends with is the one a new view given the same text would be.
TEST_F(EditorView, ABareViewTakesTextThenIsDressedOnceLikeANewView) {
    TESSARIN_REQUIRE_DISPLAY();
    auto plain = config::default_settings();
    auto changed = config::default_settings();
    changed.word_wrap = true;
    changed.show_minimap = true;
    changed.show_line_numbers = false;
    changed.tab_width = 8;
    changed.use_spaces = false;
    changed.show_right_margin = true;
    changed.right_margin_position = 100;
    // One line of 40,000 characters followed by a short one: the length matters, not the content.
    const std::string long_line = std::string(40000, 'x') + "\nafter\n";
    const struct {
        const char* name;
        const config::Settings& settings;
        std::string text;
    } cases[] = {
        {"no text", plain, ""},
        {"a few lines", plain, "one\n\ttwo\nthree"},
        {"a few lines, other settings", changed, "one\n\ttwo\nthree"},
        // Its line forces wrapping as it goes in, which dressing keeps.
        {"a line too long to draw", plain, long_line},
        {"a line too long to draw, other settings", changed, long_line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built and dressed in one step and then given its text, this view is the standard against
        // which the other is measured.
        auto made = sunk(editor::new_editor_view(c.settings));
        give_text(made.get(), c.text);

        auto bare = sunk(editor::new_bare_editor_view(c.settings));
        // The text goes in before dressing, which is the order under test. Settings that dressing
        // applies must not undo what the text has already brought about, such as the wrapping
        // forced by a long line.
        give_text(bare.get(), c.text);
        EXPECT_FALSE(editor::view_state(bare.get()).banner) << "a bare view is not dressed yet";
        editor::dress_editor_view(bare.get());
        // Kept as a string so that the state after the first dressing can be compared again after
        // the second.
        const std::string dressed = describe(bare.get());
        EXPECT_EQ(dressed, describe(made.get()));

        // Dressing again installs nothing twice.
        editor::dress_editor_view(bare.get());
        // Controllers, tags and mark renderers are all counted in the description, so anything
        // installed a second time would show up here.
        EXPECT_EQ(describe(bare.get()), dressed);
        // Comes last because tells edits the buffer and clears the modified flag, which would
        // change what describe reports. Equal answers also show that the second dressing connected
        // no listener twice, as an event would then be told twice.
        EXPECT_EQ(tells(bare.get()), tells(made.get()));
    }
}
