// Snippets as a user meets them in a window: Tab expansion and moving
// through places with real keys, snippet completion, the Insert Snippet
// picker, New Snippet from Selection, Edit Snippets and putting a saved
// snippets.toml to use.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/snippets/snippets_file.h"
#include "editor/editing/auto_close.h"
#include "editor/snippets/snippets.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/gtk_warnings.h"
#include "support/keys.h"
#include "ui/window/banner_probe.h"
#include "ui/window/main_window.h"
#include "ui/widgets/picker.h"
#include "ui/documents/saving.h"
#include "ui/window/services.h"
#include "ui/snippets/snippet_commands.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of its statement, so
// the bytes are written out before the function returns.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the tests against a real window. Keys are handled by the main loop, so a test sends them
// and then waits with run_until for the state it expects instead of reading it straight away.
class SnippetsTest : public test::WindowTest {
protected:
    void SetUp() override {
        // A language server answering in the background would keep the
        // main loop from ever being quiet between the keys.
        test::write_file(home_.config_dir() / "settings.toml", "language_servers = false\n");
        // Follows the writing of settings.toml, so that the settings are in place before the base
        // class sets up.
        WindowTest::SetUp();
        // A failed ASSERT inside the base SetUp only returns from that function. Without this
        // check the next line would go on to use a window that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get()))) << "The window never became active.";
    }

    // Tests write this file to stand for the user's own snippets and read it back to see what the
    // commands saved.
    fs::path snippets_path() { return home_.config_dir() / "snippets.toml"; }
    // The library the running app uses: storing into it changes what Tab expands, without going
    // through a file.
    config::SnippetLibrary& library() { return *ui::snippet_service(G_APPLICATION(app_.get())); }

    // A file with `content` opened and focused, the cursor at its end.
    TessarinEditorView* open_focused(const std::string& name, std::string_view content) {
        // Returns null when the file did not open. ASSERT macros cannot be used in a function that
        // returns a value, so each caller asserts the result itself, and the focus check below is
        // an EXPECT.
        TessarinEditorView* view = open_file(home_.work() / name, content);
        if (!view) return nullptr;
        GtkTextBuffer* buffer = editor::text_buffer(view);
        GtkTextIter end;
        gtk_text_buffer_get_end_iter(buffer, &end);
        gtk_text_buffer_place_cursor(buffer, &end);
        // The focus is asked of the outer view but awaited on the text widget inside it, since
        // that is where typed keys must arrive.
        gtk_widget_grab_focus(GTK_WIDGET(view));
        EXPECT_TRUE(test::run_until(
            [&] { return gtk_widget_has_focus(GTK_WIDGET(editor::view_state(view).text_view)); }));
        return view;
    }
    // Shows which place is current, as reaching a place selects its text. Gives an empty string
    // when nothing is selected.
    static std::string selection(TessarinEditorView* view) {
        GtkTextIter a, b;
        if (!gtk_text_buffer_get_selection_bounds(editor::text_buffer(view), &a, &b)) return {};
        base::GCharPtr text(gtk_text_iter_get_slice(&a, &b));
        return text.get();
    }
    // The offset counts characters, not bytes, so it can be compared with a std::string position
    // only where the text is ASCII.
    static int cursor(TessarinEditorView* view) {
        int offset = 0;
        g_object_get(editor::text_buffer(view), "cursor-position", &offset, nullptr);
        return offset;
    }
    // Waits for the whole text to match instead of comparing once, because the keys sent before
    // may not have been handled yet.
    static bool text_is(TessarinEditorView* view, const std::string& text) {
        return test::run_until([&] { return editor::document_text(view) == text; });
    }
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
};

// What the C snippet for "for" leaves in an unindented line. Its places are "int i = 0", "i < n"
// and "i++", and the last stop, $0, is at the end of the line of four spaces.
const std::string C_LOOP = "for (int i = 0; i < n; i++) {\n    \n}";

// Follows one snippet through its whole life: the trigger expands, Tab and Shift+Tab move between
// places, the last Tab ends it, and Tab then has its ordinary meaning again.
TEST_F(SnippetsTest, ForAndTabInCExpandsAndTabVisitsThePlaces) {
    TessarinEditorView* view = open_focused("a.c", "");
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::type_keys("for"));
    ASSERT_TRUE(text_is(view, "for"));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    ASSERT_TRUE(text_is(view, C_LOOP));
    EXPECT_TRUE(test::run_until([&] { return selection(view) == "int i = 0"; }));
    EXPECT_TRUE(editor::has_active_snippet(view));

    // The place is selected, so the typed letter replaces "int i = 0" as a whole. Coming back with
    // Shift+Tab must select "j", which shows that the place follows its new text.
    ASSERT_TRUE(test::type_keys("j"));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    EXPECT_TRUE(test::run_until([&] { return selection(view) == "i < n"; })) << selection(view);
    ASSERT_TRUE(test::press_keys({"shift+Tab"}));
    EXPECT_TRUE(test::run_until([&] { return selection(view) == "j"; })) << selection(view);
    // A trigger word typed in a place does not expand while the snippet runs.
    ASSERT_TRUE(test::press_keys({"Tab", "Tab"}));
    // Two Tabs from "j": the first reaches "i < n", the second "i++".
    EXPECT_TRUE(test::run_until([&] { return selection(view) == "i++"; })) << selection(view);
    ASSERT_TRUE(test::type_keys("for"));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    // The typed "for" stays a plain word here, since Tab moves on while a snippet is active. The
    // first line has 21 characters, so its newline is at 21, and 5 more, the newline and four
    // spaces, put the cursor at 26.
    const std::string filled = "for (j; i < n; for) {\n    \n}";
    ASSERT_TRUE(text_is(view, filled)) << editor::document_text(view);
    // The last Tab ended on $0, inside the braces; the snippet is over.
    EXPECT_TRUE(test::run_until([&] { return cursor(view) == int(filled.find("\n    \n") + 5); }));
    EXPECT_TRUE(test::run_until([&] { return !editor::has_active_snippet(view); }));

    // After the snippet, Tab is Tab again: it indents or expands.
    ASSERT_TRUE(test::press_keys({"Tab"}));
    // The line had four spaces and the plain Tab adds four more.
    EXPECT_TRUE(text_is(view, "for (j; i < n; for) {\n        \n}")) << editor::document_text(view);
    ASSERT_TRUE(test::type_keys("if"));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    // The new snippet takes over the indentation of the line it starts on: eight spaces before its
    // closing brace and twelve on its inner line.
    EXPECT_TRUE(text_is(view, "for (j; i < n; for) {\n        if (condition) {\n            \n        }\n}"))
        << editor::document_text(view);
}

// A place with a mirror: each key typed into the place edits the text
// twice, the place, then its copy, the copy from inside the toolkit's
// handling of the first edit. The document must tell both edits in the
// order they were made and where they were made, with no stale iterator
// used on the way: a copy of the text that follows the document's changes
// ends as the text.
TEST_F(SnippetsTest, TypingIntoAPlaceWithAMirrorToldInOrder) {
    // ${1:value} is the place and the later $1 its mirror, so "value" appears twice after
    // expansion and both copies change with each key.
    const std::string file = R"([[snippet]]
name = "Print a value"
trigger = "pv"
languages = ["python3"]
body = "print(\"${1:value} =\", $1)$0"
)";
    auto parsed = config::parse_snippets_text(file, "snippets.toml");
    ASSERT_TRUE(parsed) << parsed.error();
    // Puts the parsed snippets into the app's library directly, so "pv" can expand though no
    // snippets.toml was written.
    config::store_snippets(library(), *parsed);
    TessarinEditorView* view = open_focused("show.py", "");
    ASSERT_TRUE(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    std::string copy;
    // Rebuilds the document from its change reports alone. Each report gives a start, a removed
    // length and an inserted length, and the inserted text is read from the buffer during the
    // call. That works only if the buffer then stands exactly as after that one edit, so a report
    // that is late or out of order makes the copy differ.
    base::Connection following = editor::document(view).changed.connect([&](const editor::TextChange& c) {
        GtkTextIter from, to;
        gtk_text_buffer_get_iter_at_offset(buffer, &from, int(c.start));
        gtk_text_buffer_get_iter_at_offset(buffer, &to, int(c.start + c.inserted));
        base::GCharPtr inserted(gtk_text_iter_get_slice(&from, &to));
        // The text is ASCII: offsets are bytes.
        if (c.start + c.removed > copy.size()) {
            // std::string::replace throws when the start lies past the end, so such a change is
            // recorded as a failure and skipped.
            ADD_FAILURE() << "a change past the end: " << c.start << "+" << c.removed;
            return;
        }
        // Covers both kinds of edit: an insertion has a removed length of 0, and a deletion an
        // empty inserted text.
        copy.replace(c.start, c.removed, inserted.get());
    });
    ASSERT_TRUE(test::type_keys("pv"));
    ASSERT_TRUE(text_is(view, "pv"));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    ASSERT_TRUE(text_is(view, "print(\"value =\", value)"));
    EXPECT_TRUE(test::run_until([&] { return selection(view) == "value"; }));
    // The first letter replaces the selected "value" and the others extend it. The mirror must
    // have caught up after the last one.
    ASSERT_TRUE(test::type_keys("total"));
    EXPECT_TRUE(text_is(view, "print(\"total =\", total)")) << editor::document_text(view);
    EXPECT_EQ(copy, editor::document_text(view));
    // Deletion takes the same path as typing: two characters off "total" leave "tot" in the place
    // and in its mirror.
    ASSERT_TRUE(test::press_keys({"BackSpace", "BackSpace"}));
    ASSERT_TRUE(
        test::run_until([&] { return editor::document_text(view).find("tot =") != std::string::npos; }));
    EXPECT_EQ(copy, editor::document_text(view));
    // GTK reports the use of an invalid iterator as a warning, not as an error, so an empty list
    // is the check that none was used.
    EXPECT_EQ(test::take_gtk_warnings(), std::vector<std::string>{});
}

TEST_F(SnippetsTest, TabExpandsOnlyAPlainTabAfterAWholeTrigger) {
    struct Case {
        const char* content;
        std::vector<std::string> keys;
        bool select_all;
    };
    // Each row breaks one condition: a modifier held with Tab, a selection in place of a bare
    // cursor, a trigger that is only the end of a longer word, and a trigger in the wrong case.
    const Case cases[] = {
        {"for", {"shift+Tab"}, false}, {"for", {"ctrl+Tab"}, false}, {"for", {"alt+Tab"}, false},
        {"for", {"Tab"}, true},        {"xfor", {"Tab"}, false},     {"FOR", {"Tab"}, false},
    };
    // Numbers the files k0.c, k1.c and so on, so that each case opens a document of its own and no
    // text or running snippet is left from the case before.
    int n = 0;
    for (const Case& c : cases) {
        TessarinEditorView* view = open_focused("k" + std::to_string(n++) + ".c", c.content);
        ASSERT_TRUE(view);
        if (c.select_all) {
            GtkTextIter a, b;
            gtk_text_buffer_get_bounds(editor::text_buffer(view), &a, &b);
            gtk_text_buffer_select_range(editor::text_buffer(view), &a, &b);
        }
        ASSERT_TRUE(test::press_keys(c.keys));
        // These keys should bring no expansion, so there is no text to wait for. The test lets the
        // main loop settle and then looks.
        ASSERT_TRUE(test::run_until_quiet());
        // "int i" occurs in the expanded loop and in none of the starting texts, so finding it
        // means that a snippet was inserted.
        EXPECT_EQ(editor::document_text(view).find("int i"), std::string::npos)
            << c.content << " " << c.keys[0];
        EXPECT_FALSE(editor::has_active_snippet(view)) << c.content << " " << c.keys[0];
    }
}

TEST_F(SnippetsTest, SnippetsSettingOffStopsTabButNotThePicker) {
    TessarinEditorView* view = open_focused("a.c", "for");
    ASSERT_TRUE(view);
    editor::set_snippets_enabled(view, false);
    ASSERT_TRUE(test::press_keys({"Tab"}));
    // Tab must still do something with snippets off: the text grows past the three letters of
    // "for" by its indentation.
    ASSERT_TRUE(test::run_until([&] { return editor::document_text(view).size() > 3; }));
    // Keeps the text as Tab left it, so the last check need not know whether tabs or spaces were
    // added.
    const std::string indented = editor::document_text(view);
    EXPECT_EQ(indented.find("int i"), std::string::npos) << indented;
    auto picker = ui::insert_snippet_action(window_.get());
    ASSERT_TRUE(picker);
    ui::snippet_picker(*picker, "for");
    // The first row is chosen next, so there has to be one.
    ASSERT_FALSE(picker->shown_snippets.empty());
    (*picker->picker->on_choose)(0);
    // The picker inserts at the cursor and leaves the text before it alone. Here the typed "for"
    // stays, while expansion by Tab replaces the trigger.
    EXPECT_TRUE(text_is(view, indented + C_LOOP)) << editor::document_text(view);
}

TEST_F(SnippetsTest, CompletionOffersSnippetsForTheTypedWord) {
    // Completion matches in either case, unlike Tab, which does not expand "FOR". The accepted
    // snippet replaces the typed letters, so "FO" must not be left in front of the loop.
    for (const char* typed : {"fo", "FO"}) {
        TessarinEditorView* view = open_focused(std::string(typed) + ".c", "");
        ASSERT_TRUE(view);
        ASSERT_TRUE(test::type_keys(typed));
        // Return accepts a proposal only while the list is up. Sent too early, it would just break
        // the line.
        ASSERT_TRUE(test::run_until([&] { return editor::completion_visible(view); })) << typed;
        ASSERT_TRUE(test::press_keys({"Return"}));
        EXPECT_TRUE(text_is(view, C_LOOP)) << typed << ": " << editor::document_text(view);
        EXPECT_TRUE(test::run_until([&] { return selection(view) == "int i = 0"; }));
    }
}

// Asked for with Ctrl+Space, the list offers what begins with a single
// typed letter, which automatic completion waits a second letter for.
TEST_F(SnippetsTest, AnExplicitRequestListsSnippetsForOneTypedLetter) {
    TessarinEditorView* view = open_focused("notes.md", "");
    ASSERT_TRUE(view);
    // The list's texts while it is shown.
    auto listed = [&] {
        std::vector<std::string> texts;
        // A std::function, because the walk calls itself by name for the children and a lambda
        // held in auto cannot do that.
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
            if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
            for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
                walk(c);
        };
        // The completion list is looked for among the children of the text view. It is recognised
        // by its type name and counts only while visible.
        GtkWidget* text = GTK_WIDGET(editor::view_state(view).text_view);
        for (GtkWidget* c = gtk_widget_get_first_child(text); c; c = gtk_widget_get_next_sibling(c))
            if (std::string(G_OBJECT_TYPE_NAME(c)) == "GtkSourceCompletionList" && gtk_widget_get_visible(c))
                walk(c);
        return texts;
    };
    ASSERT_TRUE(test::type_keys("l"));
    ASSERT_TRUE(test::press_keys({"ctrl+space"}));
    // Proposals arrive while the main loop runs, so the labels are collected anew on every try.
    EXPECT_TRUE(test::run_until([&] {
        const auto texts = listed();
        return std::find(texts.begin(), texts.end(), "link") != texts.end();
    })) << testing::PrintToString(listed());
}

TEST_F(SnippetsTest, PickerRanksTheLanguagesSnippets) {
    TessarinEditorView* view = open_focused("main.rs", "");
    ASSERT_TRUE(view);
    auto state = ui::insert_snippet_action(window_.get());
    ASSERT_TRUE(state);
    auto shown = [&] {
        std::vector<std::string> names;
        // Joins name and trigger into one string, such as "Function/fn", so that one comparison
        // checks both and the order of the rows.
        for (const auto& s : state->shown_snippets) names.push_back(s.name + "/" + s.trigger);
        return names;
    };
    auto status = [&] { return std::string(gtk_label_get_text(state->picker->status.get())); };
    EXPECT_EQ(state->shown_snippets.size(), 8u);
    EXPECT_EQ(shown().front(), "Function/fn");
    EXPECT_EQ(status(), "8 snippets");

    // A query of blanks alone counts as no query and lists everything again.
    ui::snippet_picker(*state, "  ");
    EXPECT_EQ(state->shown_snippets.size(), 8u);
    // The search ignores case. "struct" begins with "st" and so comes before "test" and "tests",
    // which merely contain it.
    ui::snippet_picker(*state, "ST");
    // Trigger equal, trigger begins, name begins, contains.
    EXPECT_EQ(shown(), (std::vector<std::string>{"struct/struct", "Test/test", "Tests module/tests"}));
    ui::snippet_picker(*state, "struct");
    EXPECT_EQ(status(), "1 snippet");
    ui::snippet_picker(*state, "lor");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Lorem ipsum/lorem"}));
    ui::snippet_picker(*state, "zzz");
    EXPECT_EQ(status(), "No snippet matches");
    EXPECT_EQ(state->picker->shown, 0u);

    // With the list itself empty, the status says that the language has no snippets. That is a
    // different message from the one for a query that matches none.
    state->language_snippets.clear();
    ui::snippet_picker(*state, "");
    EXPECT_EQ(status(),
              "No snippets for this language. Edit \u25b8 Snippets \u25b8 Edit Snippets adds some.");

    // Choosing inserts at the cursor and gives the text the focus back.
    state->language_snippets = {{"Impl", "impl", {}, "", "impl ${1:T} {}"}};
    // Changing language_snippets does not touch the rows by itself. Running the query again
    // rebuilds shown_snippets, which the choice by row number depends on.
    ui::snippet_picker(*state, "");
    (*state->picker->on_choose)(5);  // beyond the rows: ignored
    (*state->picker->on_choose)(0);
    // The text holds one "impl T {}", so the choice of row 5 inserted nothing and row 0 was
    // inserted once.
    EXPECT_TRUE(text_is(view, "impl T {}"));
}

// The preview is the first line that is not blank, trimmed, with each place shown as its default
// text. An ellipsis marks what was left out, whether the line is too long or more text follows.
TEST(SnippetPreview, ShowsTheFirstLineCut) {
    const std::string long_line(61, 'x');
    // The limit is 60 characters: 61 are cut to 60 and an ellipsis, while exactly 60 stay whole.
    // "a\nb" gets an ellipsis for the hidden "b", but "a\n\n" does not, since only blank lines
    // follow. A variable such as $DATE stays as written.
    const std::pair<std::string, std::string> cases[] = {
        {"one line", "one line"},
        {"\n\n  ${1:second} line  ", "second line"},
        {long_line, std::string(60, 'x') + "\u2026"},
        {std::string(60, 'y'), std::string(60, 'y')},
        {"a\nb", "a\u2026"},
        {"a\n\n", "a"},
        {"$DATE", "$DATE"},
        {"", ""},
    };
    for (const auto& [body, preview] : cases) EXPECT_EQ(ui::snippet_preview(body), preview) << body;
}

TEST_F(SnippetsTest, NewSnippetFromSelectionWorksAtOnce) {
    // Nothing is selected here, only the cursor is placed, and the dialog still takes "cost: $5"
    // as its text.
    TessarinEditorView* view = open_focused("price.txt", "cost: $5");
    ASSERT_TRUE(view);
    GtkWindow* dialog = ui::show_new_snippet_dialog(window_.get());
    ASSERT_TRUE(dialog);
    EXPECT_STREQ(gtk_window_get_title(dialog), "New Snippet");
    // Find the entries: the Name entry holds the first line of the text.
    std::vector<GtkEntry*> entries;
    std::vector<GtkWidget*> buttons;
    // Walks the dialog depth first with an explicit stack. Children are pushed from last to first
    // so that the first is popped first, which keeps the entries in their order in the dialog:
    // name, then trigger.
    std::vector<GtkWidget*> stack{GTK_WIDGET(dialog)};
    while (!stack.empty()) {
        GtkWidget* w = stack.back();
        stack.pop_back();
        if (GTK_IS_ENTRY(w)) entries.push_back(GTK_ENTRY(w));
        if (GTK_IS_BUTTON(w)) buttons.push_back(w);
        for (GtkWidget* c = gtk_widget_get_last_child(w); c; c = gtk_widget_get_prev_sibling(c))
            stack.push_back(c);
    }
    ASSERT_EQ(entries.size(), 2u);
    GtkWidget* add = nullptr;
    // A button without a text label returns null, and a std::string must not be built from null,
    // so the label is tested before it is compared.
    for (GtkWidget* b : buttons)
        if (GTK_IS_BUTTON(b) && gtk_button_get_label(GTK_BUTTON(b)) &&
            std::string(gtk_button_get_label(GTK_BUTTON(b))) == "Add Snippet")
            add = b;
    ASSERT_TRUE(add);
    GtkEntry* name = entries[0];
    GtkEntry* trigger = entries[1];
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(name)), "cost: $5");

    // Refused: an empty name, a trigger with a space.
    gtk_editable_set_text(GTK_EDITABLE(name), "  ");
    g_signal_emit_by_name(add, "clicked");
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(name), "error"));
    // The name has to be valid now, so that the next click is refused for its trigger.
    gtk_editable_set_text(GTK_EDITABLE(name), "Price");
    gtk_editable_set_text(GTK_EDITABLE(trigger), "my snippet");
    g_signal_emit_by_name(add, "clicked");
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(trigger), "error"));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(GTK_WIDGET(trigger)), "A trigger cannot contain \u201c \u201d");
    // A refused click must leave no trace: no file is written and the dialog stays open with its
    // entries to correct.
    EXPECT_FALSE(fs::exists(snippets_path()));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(dialog)));

    gtk_editable_set_text(GTK_EDITABLE(trigger), "c5");
    g_signal_emit_by_name(add, "clicked");
    EXPECT_EQ(status(), "Added the snippet \u201cPrice\u201d: type c5 then Tab to insert it");
    auto written = config::read_snippets_file(snippets_path());
    ASSERT_TRUE(written);
    // There was no file before, so the built-in snippets are written along with the new one: 41
    // and 1 make 42, with the new one last.
    ASSERT_EQ(written->size(), 42u);
    // The dollar sign is stored with a backslash before it. Left bare, "$5" in a body would be
    // read as place 5, and the price would be lost on insertion.
    EXPECT_EQ(written->back(), (config::Snippet{"Price", "c5", {}, "", "cost: \\$5"}));
    // rfind with position 0 can match only at the start, so a result of 0 means that the file
    // begins with this text.
    EXPECT_EQ(read(snippets_path()).rfind("# Tessarin snippets.", 0), 0u);

    // The new trigger expands at once.
    gtk_text_buffer_set_text(editor::text_buffer(view), "", -1);
    ASSERT_TRUE(test::type_keys("c5"));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    EXPECT_TRUE(text_is(view, "cost: $5")) << editor::document_text(view);
}

TEST_F(SnippetsTest, NewSnippetLeavesABrokenFileAlone) {
    TessarinEditorView* view = open_focused("notes.txt", "   ");
    ASSERT_TRUE(view);
    // The document holds only blanks, which leaves nothing to make a snippet of, so no dialog is
    // returned and the reason goes to the status bar.
    EXPECT_FALSE(ui::show_new_snippet_dialog(window_.get()));
    EXPECT_EQ(status(), "Select the text to make a snippet of first");

    // The quote after the name is never closed, so this is not valid TOML and the file cannot be
    // parsed.
    const std::string broken = "[[snippet]]\nname = 'a\n";
    write(snippets_path(), broken);
    gtk_text_buffer_set_text(editor::text_buffer(view), "hello", -1);
    GtkWindow* dialog = ui::show_new_snippet_dialog(window_.get());
    ASSERT_TRUE(dialog);
    // The default widget is the button that adds the snippet, the one Enter would press.
    GtkWidget* add = gtk_window_get_default_widget(dialog);
    ASSERT_TRUE(add);
    g_signal_emit_by_name(add, "clicked");
    GtkMessageDialog* alert = wait_for_alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(test::string_property(alert, "text"), "New Snippet");
    // Only the beginning is compared: our own words and the path. What follows is the reason given
    // for the failure.
    EXPECT_EQ(test::string_property(alert, "secondary-text")
                  .rfind("The snippet was not saved: " + snippets_path().string() + ": ", 0),
              0u)
        << test::string_property(alert, "secondary-text");
    // The user's unfinished file must be kept byte for byte, as adding to it would mean writing
    // over text that could not be read. The library goes on with its 41 snippets.
    EXPECT_EQ(read(snippets_path()), broken);
    EXPECT_EQ(config::load_snippets(library()).size(), 41u);
}

TEST_F(SnippetsTest, EditSnippetsWritesAMissingFileAndSavingPutsItToUse) {
    ASSERT_FALSE(fs::exists(snippets_path()));
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "edit-snippets", nullptr);
    // The file opens while the main loop runs. Until then there may be no current view, or one
    // without a document, so both are tested before the path is read.
    ASSERT_TRUE(test::run_until([&] {
        auto* view = ui::current_view(window_.get());
        auto* doc = view ? editor::document_of(view) : nullptr;
        return doc && doc->file_path == snippets_path();
    }));
    TessarinEditorView* view = ui::current_view(window_.get());
    // The missing file is written with the built-in snippets as its text, so the user starts from
    // what was already in use.
    const std::string written = config::snippets_file_text(config::builtin_snippets());
    EXPECT_EQ(read(snippets_path()), written);
    ASSERT_TRUE(text_is(view, written));

    // A broken file is not put to use: the banner says why.
    editor::set_text(view, "[[snippet]]\nname = 'x\n");
    // Saving succeeds although the text is broken: the file is written as typed, and only taking
    // it into use is refused.
    ASSERT_TRUE(ui::save_document(tabs_, view, snippets_path(), std::nullopt));
    ASSERT_TRUE(test::run_until([&] { return test::banner_shown(view); }));
    EXPECT_EQ(
        test::banner_text(view).rfind("These snippets were not put to use: " + snippets_path().string(), 0),
        0u);
    EXPECT_EQ(test::banner_buttons(view), std::vector<std::string>{"OK"});
    // The snippets in use before the broken save stay in use.
    EXPECT_EQ(config::load_snippets(library()).size(), 41u);

    editor::set_text(view, "[[snippet]]\nname = 'Mine'\ntrigger = 'mine'\nbody = 'my ${1:text}'\n");
    ASSERT_TRUE(ui::save_document(tabs_, view, snippets_path(), std::nullopt));
    // The banner must be gone as soon as a good save returns, so this is checked without waiting.
    EXPECT_FALSE(test::banner_shown(view));
    auto in_use = config::load_snippets(library());
    // One snippet and not 42: the saved file replaces the built-in ones instead of adding to them.
    ASSERT_EQ(in_use.size(), 1u);
    EXPECT_EQ(in_use[0].trigger, "mine");

    // An existing file is opened as it is.
    fs::path other = snippets_path();
    // Changes the file behind the editor's back. Running the command again must not write the
    // built-in text over it, since only a missing file is filled in.
    write(other, "# mine\n");
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "edit-snippets", nullptr);
    EXPECT_TRUE(test::run_until_quiet());
    EXPECT_EQ(read(other), "# mine\n");
}

TEST_F(SnippetsTest, ReadOnlyDocumentTakesNoSnippet) {
    TessarinEditorView* view = open_focused("ro.c", "for");
    ASSERT_TRUE(view);
    // Both ways in are tried, the trigger and the direct insertion. "for" in a C file would expand
    // if the text were editable, so the refusal comes from this setting.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(editor::view_state(view).text_view), FALSE);
    EXPECT_FALSE(editor::expand_trigger(view));
    // The body has a place, so an insertion that went through would also leave a snippet active,
    // which the last check would show.
    editor::insert_snippet_at_cursor(view, "x$1");
    EXPECT_EQ(editor::document_text(view), "for");
    EXPECT_FALSE(editor::has_active_snippet(view));
}

TEST_F(SnippetsTest, InsertionIndentsAndFillsVariables) {
    // The dollar sign in the file name, like the "$" and "}" in the selected text below, means
    // something in snippet syntax. Text filled in for a variable must go in as it is and not be
    // parsed.
    TessarinEditorView* view = open_focused("cost$.py", "    ");
    ASSERT_TRUE(view);
    GtkSourceView* text = editor::view_state(view).text_view;
    // Sets the indentation explicitly, so that each tab in the body becomes four spaces whatever
    // the defaults are.
    gtk_source_view_set_insert_spaces_instead_of_tabs(text, TRUE);
    gtk_source_view_set_indent_width(text, 4);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_begin_user_action(buffer);
    // The line already has four spaces. The tab before x adds four, and the line of y gets the
    // line's four and its own tab, so both start at eight. The blank line stays empty. The second
    // line of the selected text, "c", gets only the line's own four.
    editor::insert_snippet(view, "\tx\n\n\ty $SELECTION $FILENAME_BASE $LINE_COMMENT", "a$b}\nc", &end);
    gtk_text_buffer_end_user_action(buffer);
    // "cost$" is the file name without its extension, and "#" is the line comment of Python,
    // chosen by the .py file.
    EXPECT_EQ(editor::document_text(view), "        x\n\n        y a$b}\n    c cost$ #");

    // An empty body inserts nothing and leaves the cursor.
    gtk_text_buffer_set_text(buffer, "ab", -1);
    GtkTextIter one;
    gtk_text_buffer_get_iter_at_offset(buffer, &one, 1);
    // Between the two letters, so that a cursor moved to either end would be noticed.
    gtk_text_buffer_place_cursor(buffer, &one);
    editor::insert_snippet_at_cursor(view, "");
    EXPECT_EQ(editor::document_text(view), "ab");
    EXPECT_EQ(cursor(view), 1);
}

}  // namespace
