/*
 * Drives the preview pane through window actions, edits and tab changes, then reads back its text,
 * tags, links, CSS and width. The window has one preview text view, whose pane moves into the
 * split of the current document. Rendering finishes some time after the change that caused it, so
 * the tests poll for the expected text instead of reading it at once. Tests that follow web links
 * first install an opener that records addresses in the fixture.
 */
#include "ui/markup/preview_pane.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "editor/view/document.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/keys.h"
#include "support/text_layout.h"
#include "ui/window/apply_settings.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"
#include "ui/window/tabs.h"
#include "ui/window/window_shell.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class PreviewTest : public test::WindowTest {
protected:
    void activate(const char* action) {
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action, nullptr);
    }
    // Hidden characters are included, so text that a tag makes invisible would still turn up in a
    // comparison.
    std::string shown() {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(ui::preview_text_view(window_));
        GtkTextIter a, b;
        gtk_text_buffer_get_bounds(buffer, &a, &b);
        return base::take_string(gtk_text_buffer_get_text(buffer, &a, &b, TRUE));
    }
    // The text view's direct parent is what sits in a document's split. A container added between
    // the two would break the comparisons with the split's end child.
    GtkWidget* pane() { return gtk_widget_get_parent(GTK_WIDGET(ui::preview_text_view(window_))); }
    // Polls for an exact match, so an outdated or partial rendering keeps it waiting and doesn't
    // count as success.
    bool shows(const std::string& text) {
        return test::run_until([&] { return shown() == text; });
    }
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
    // Addresses in the order the opener received them. A test can clear the list to look at a
    // later stage alone.
    std::vector<std::string> opened;
    // Has to run before a test follows a web link. The function holds a pointer to the fixture, so
    // it mustn't be called once the test object is gone.
    void inject_opener() {
        ui::set_preview_uri_opener(window_, [this](std::string_view uri) { opened.emplace_back(uri); });
    }
};

}  // namespace

TEST_F(PreviewTest, ShowsTheDocumentBesideItAndFollowsTheTabEvenWithEqualText) {
    const std::string text = "# Title\n\nSee [site](https://example.org).\n";
    TessarinEditorView* a = open_file(home_.work() / "a.md", text);
    ASSERT_TRUE(a);
    activate("toggle-preview");
    ASSERT_TRUE(ui::preview_shown(window_));
    ASSERT_TRUE(shows("Title\n\nSee site."));
    EXPECT_EQ(gtk_paned_get_end_child(editor::view_state(a).split), pane());
    auto links = ui::preview_links(window_);
    ASSERT_EQ(links.size(), 1u);
    // Offsets refer to the shown text, not to the Markdown: "Title" and two line breaks fill 0 to
    // 6, "See " fills 7 to 10, so "site" starts at 11 and ends before 15.
    EXPECT_EQ(links[0].start, 11);
    EXPECT_EQ(links[0].end, 15);
    EXPECT_EQ(links[0].address, "https://example.org");

    TessarinEditorView* b = open_file(home_.work() / "b.md", text);
    ASSERT_TRUE(b);
    // The second document has the same text as the first, so the shown text can't tell whether the
    // pane moved. Its place in the new split can.
    ASSERT_TRUE(
        test::run_until([&] { return gtk_paned_get_end_child(editor::view_state(b).split) == pane(); }));
    EXPECT_EQ(gtk_paned_get_end_child(editor::view_state(a).split), nullptr);
    EXPECT_TRUE(shows("Title\n\nSee site."));

    // The document ends in a single line break, so the typed word continues the last paragraph and
    // the preview joins it with a space.
    test::type_at_end(b, "more");
    EXPECT_TRUE(shows("Title\n\nSee site. more"));

    activate("toggle-preview");
    EXPECT_FALSE(ui::preview_shown(window_));
    EXPECT_FALSE(gtk_widget_get_visible(pane()));
}

TEST_F(PreviewTest, WhileShownItListensToTheCurrentDocumentOnly) {
    TessarinEditorView* a = open_file(home_.work() / "a.md", "one\n");
    ASSERT_TRUE(a);
    auto listeners = [](TessarinEditorView* view) { return editor::document(view).changed.size(); };
    // Other parts may listen to the document as well, so the counts are compared with this
    // starting value and not with fixed numbers.
    const size_t hidden = listeners(a);
    activate("toggle-preview");
    ASSERT_TRUE(shows("one"));
    EXPECT_EQ(listeners(a), hidden + 1);
    activate("toggle-preview");
    EXPECT_EQ(listeners(a), hidden);

    activate("toggle-preview");
    TessarinEditorView* b = open_file(home_.work() / "b.md", "two\n");
    ASSERT_TRUE(b);
    ASSERT_TRUE(shows("two"));
    // An edit of the document left behind shows nothing of it.
    test::type_at_end(a, "more");
    // This edit gives the test something to wait for. The exact match on "two three" then also
    // rules out any "more" from the other document.
    test::type_at_end(b, " three");
    ASSERT_TRUE(shows("two three"));
    // Both counts are taken while the second document is previewed. Hiding must remove one
    // listener there and leave the first document alone, since its listener went when the tab
    // changed.
    const size_t a_shown = listeners(a), b_shown = listeners(b);
    activate("toggle-preview");
    EXPECT_EQ(listeners(a), a_shown);
    EXPECT_EQ(listeners(b), b_shown - 1);
}

// HTML and XML lose their tags, and HTML entities become characters. The five line breaks between
// the XML elements shrink to one blank line, while plain text keeps its asterisks and its outer
// line breaks as they are.
TEST_F(PreviewTest, KindsFollowTheLanguageName) {
    struct Case {
        const char* file;
        const char* text;
        const char* expected;
    } cases[] = {
        {"page.html", "<p>one</p><p>two &copy;</p>", "one\ntwo ©"},
        {"data.xml", "<a>x</a>\n\n\n\n\n<b>y</b>", "x\n\ny"},
        {"plain.txt", "\n*not* markdown\n\n", "\n*not* markdown\n\n"},
    };
    // Switched on once, before any of the files is open: each file opened then becomes the current
    // document and has to be rendered as its own kind.
    activate("toggle-preview");
    for (const auto& c : cases) {
        ASSERT_TRUE(open_file(home_.work() / c.file, c.text)) << c.file;
        EXPECT_TRUE(shows(c.expected)) << c.file << ": " << shown();
    }
}

// The pane's text carries the tags the toolkit makes of the writer's
// markup, named after their attributes; a block replaced by an edit shares
// the tags already there.
TEST_F(PreviewTest, StylesBecomeTagsNamedAfterTheirAttributes) {
    TessarinEditorView* view = open_file(home_.work() / "styles.md",
                                         "# Title\n\n**bold** [link](https://example.org) `code` ~~gone~~ "
                                         "note[^n]\n\n[^n]: small\n");
    ASSERT_TRUE(view);
    activate("toggle-preview");
    // The footnote's text comes last in the document, so once it is shown the parts before it can
    // be looked up.
    ASSERT_TRUE(test::run_until([&] { return shown().find("small") != std::string::npos; })) << shown();
    // The sorted names of the tags on the character where `fragment` starts.
    auto tags_at = [&](std::string_view fragment) {
        // The first occurrence is used, so a fragment mustn't also appear earlier in the shown
        // text.
        const std::string text = shown();
        const size_t at = text.find(fragment);
        // A missing fragment gives a text that equals no expected tag list, so the comparison
        // fails and names the fragment.
        if (at == std::string::npos) return std::string("(no ") + std::string(fragment) + ")";
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(ui::preview_text_view(window_));
        GtkTextIter iter;
        // find gives a byte position, the buffer wants characters. A bullet before the fragment,
        // for example, is three bytes but one character.
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, int(g_utf8_strlen(text.data(), gssize(at))));
        std::vector<std::string> names;
        GSList* tags = gtk_text_iter_get_tags(&iter);
        for (GSList* l = tags; l; l = l->next) {
            char* name = nullptr;
            g_object_get(l->data, "name", &name, nullptr);
            names.push_back(base::take_string(name));
        }
        // Only the list belongs to the caller; the tags stay with the buffer's tag table.
        g_slist_free(tags);
        // GTK lists tags by priority, which depends on the order they were added in. Sorting keeps
        // that out of the expected strings.
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
        return joined;
    };
    struct Case {
        const char* fragment;
        const char* tags;
    } cases[] = {
        {"Title", "scale=1.728 weight=700"},
        {"bold", "weight=700"},
        {"link", "underline=1"},
        {"code", "family=Monospace insert_hyphens=0"},
        {"gone", "strikethrough=1"},
        {"[n]", "rise=4000 scale=0.833333"},
        {"small", "scale=0.833333"},
    };
    // Names join attribute and value, so a heading carries two tags, one for its scale and one for
    // its weight. Bold text carries the same weight=700 as the heading.
    for (const auto& c : cases) EXPECT_EQ(tags_at(c.fragment), c.tags) << c.fragment;

    // The edit is made only after the first rendering has been painted, so it changes a pane
    // already on screen.
    ASSERT_TRUE(test::wait_for_paint(GTK_WIDGET(ui::preview_text_view(window_))));
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, "\n**more**\n", -1);
    ASSERT_TRUE(test::run_until([&] { return shown().find("more") != std::string::npos; })) << shown();
    // A GTK tag table takes a name only once. The new block therefore has to use the weight tag
    // that "bold" and "Title" already carry, and those two must keep theirs.
    EXPECT_EQ(tags_at("more"), "weight=700");
    EXPECT_EQ(tags_at("bold"), "weight=700");
    EXPECT_EQ(tags_at("Title"), "scale=1.728 weight=700");
}

TEST_F(PreviewTest, AnEditReplacesOnlyItsBlock) {
    TessarinEditorView* view = open_file(home_.work() / "blocks.md", "# One\n\nTwo\n\n- three\n- four\n");
    ASSERT_TRUE(view);
    activate("toggle-preview");
    ASSERT_TRUE(shows("One\n\nTwo\n\n  • three\n  • four"));
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter at;
    // Offset 10 is right after "Two": the heading line and the blank line take 7 characters, the
    // word 3 more.
    gtk_text_buffer_get_iter_at_offset(buffer, &at, 10);
    gtk_text_buffer_insert(buffer, &at, "!", 1);
    ASSERT_TRUE(shows("One\n\nTwo!\n\n  • three\n  • four"));
    // Of heading, paragraph and list only the paragraph differs. Replacing the whole text would
    // show the same result, so the counter is what tells the two apart.
    EXPECT_EQ(ui::preview_blocks_replaced(window_), 1u);
}

TEST_F(PreviewTest, AnEditDuringAConversionWinsOverIt) {
    TessarinEditorView* view = open_file(home_.work() / "race.md", "# One\n\nTwo\n");
    ASSERT_TRUE(view);
    activate("toggle-preview");
    ASSERT_TRUE(shows("One\n\nTwo"));
    // Two refreshes in a row: the first text is converting when the second
    // is read, and only the second may be left showing.
    test::type_at_end(view, "\nthree");
    // Called directly, so that a refresh starts between the two edits and isn't left to follow
    // them both.
    ui::render_preview(window_);
    test::type_at_end(view, " four");
    ui::render_preview(window_);
    // Waiting for the expected text wouldn't do here: it could appear and then be overwritten by
    // the first conversion finishing late. The text is read only when no work is left.
    ASSERT_TRUE(test::run_until_quiet());
    EXPECT_EQ(shown(), "One\n\nTwo\n\nthree four");
}

// Nothing in the document's text changes, so the refresh has to come from the language change, and
// the pieces can't be taken as unchanged on their markup alone.
TEST_F(PreviewTest, ANewLanguageRendersTheSameTextAgain) {
    TessarinEditorView* view = open_file(home_.work() / "entity.md", "a &lt; b");
    ASSERT_TRUE(view);
    activate("toggle-preview");
    ASSERT_TRUE(shows("a < b"));
    // As plain text the entity is itself, although the Markdown piece's
    // markup is the same bytes.
    editor::set_language(view, "c");
    EXPECT_TRUE(shows("a &lt; b")) << shown();
}

TEST_F(PreviewTest, TheWidthSurvivesHidingShowingAndANewWindow) {
    TessarinEditorView* view = open_file(home_.work() / "w.md", "text\n");
    ASSERT_TRUE(view);
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    activate("toggle-preview");
    // The first show in a window without a remembered width gives 420.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_width(pane()) == 420; }))
        << gtk_widget_get_width(pane());
    GtkPaned* split = editor::view_state(view).split;
    const int first = gtk_widget_get_width(pane());
    // A paned position is the width of its start child, so moving it 40 to the right makes the
    // preview 40 narrower: 420 becomes 380.
    gtk_paned_set_position(split, gtk_paned_get_position(split) + 40);
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_width(pane()) == first - 40; }))
        << gtk_widget_get_width(pane());
    activate("toggle-preview");
    // Read while the pane is hidden: the window has to remember 380 itself, as a hidden widget has
    // no width to give.
    EXPECT_EQ(ui::preview_width(window_), first - 40);
    activate("toggle-preview");
    EXPECT_TRUE(test::run_until([&] { return gtk_widget_get_width(pane()) == first - 40; }))
        << gtk_widget_get_width(pane());

    gtk_window_close(GTK_WINDOW(window_.get()));
    // The saved settings are read only after the window is gone, because closing it is what must
    // have stored the width.
    ASSERT_TRUE(test::run_until([&] { return !window_open(); }));
    EXPECT_EQ(config::load_settings().preview_width, first - 40);
    // A new window takes its width from the saved settings, so it starts from 380 instead of the
    // 420 of a first show.
    auto second = open();
    EXPECT_EQ(ui::preview_width(second), first - 40);
}

TEST_F(PreviewTest, CssComesFromTheSchemeAndTheFontSize) {
    const fs::path schemes = home_.work() / "schemes";
    fs::create_directories(schemes);
    test::write_file(schemes / "bright.xml",
                     "<style-scheme id=\"bright\" name=\"Bright\" version=\"1.0\">"
                     "<style name=\"text\" foreground=\"#112233\" background=\"#010203\"/></style-scheme>");
    test::write_file(schemes / "bare.xml",
                     "<style-scheme id=\"bare\" name=\"Bare\" version=\"1.0\">"
                     "<style name=\"text\" bold=\"true\"/></style-scheme>");
    GtkSourceStyleSchemeManager* manager = gtk_source_style_scheme_manager_get_default();
    gtk_source_style_scheme_manager_prepend_search_path(manager, schemes.c_str());
    // The manager keeps the schemes it has already found, so the two new files are looked up only
    // after a rescan.
    gtk_source_style_scheme_manager_force_rescan(manager);

    const std::string selectors =
        ".tessarin-preview, .tessarin-preview > viewport, .tessarin-preview textview, "
        ".tessarin-preview textview > text";
    // Each colour the scheme's text style sets becomes one declaration. The bare scheme's text
    // style sets none and an unknown scheme has no style at all, so both leave just the font size.
    EXPECT_EQ(ui::preview_css_text("bright", 14),
              selectors + " { font-size: 14pt;background-color: #010203;color: #112233; }");
    EXPECT_EQ(ui::preview_css_text("bare", 14), selectors + " { font-size: 14pt; }");
    EXPECT_EQ(ui::preview_css_text("no-such-scheme", 9), selectors + " { font-size: 9pt; }");

    // The provider is stored on the display, not on the window. Without one this gives an empty
    // string, so the searches below fail with a message instead of crashing.
    auto provider_css = [&] {
        auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(
            G_OBJECT(gtk_widget_get_display(GTK_WIDGET(window_.get()))), "tessarin-preview-css"));
        return provider ? base::take_string(gtk_css_provider_to_string(provider)) : std::string();
    };
    config::Settings settings = config::clone_settings(ui::window_shell(window_).settings());
    settings.color_scheme = "bright";
    settings.font_size = 20;
    ui::apply_settings_to_window(window_, settings);
    EXPECT_NE(provider_css().find("font-size: 20pt"), std::string::npos) << provider_css();
    EXPECT_NE(provider_css().find("background-color"), std::string::npos) << provider_css();
    // Goes from a scheme with colours to one without: the earlier background has to disappear from
    // the provider and not linger beside the new rules.
    settings.color_scheme = "bare";
    ui::apply_settings_to_window(window_, settings);
    EXPECT_EQ(provider_css().find("background-color"), std::string::npos) << provider_css();

    // The expected size is one above the saved setting, read just before the command, so the test
    // doesn't depend on a particular default.
    const uint32_t before = config::load_settings().font_size;
    activate("zoom-in");
    EXPECT_NE(provider_css().find(fmt::format("font-size: {}pt", before + 1)), std::string::npos)
        << provider_css();
}

TEST_F(PreviewTest, LinkOutcomes) {
    fs::create_directories(home_.work() / "folder");
    test::write_file(home_.work() / "other.txt", "other");
    TessarinEditorView* saved = open_file(home_.work() / "doc.md", "x");
    ASSERT_TRUE(saved);
    inject_opener();
    struct Case {
        const char* address;
        std::string status;
    } cases[] = {
        {"https://example.org/a", ""},
        {"missing.md", "There's no file " + (home_.work() / "missing.md").string()},
        {"folder", "There's no file " + (home_.work() / "folder").string()},
    };
    // A folder is reported like a missing file although it exists, because only a file can be
    // opened in a tab. The web address has no expected status; the opener's list checks it after
    // the loop.
    for (const auto& c : cases) {
        ui::on_preview_link_activated(window_, c.address);
        if (!c.status.empty()) {
            EXPECT_EQ(status(), c.status) << c.address;
        }
    }
    // Exactly one entry shows that the two file addresses were handled in the window and never
    // reached the opener.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a"});

    ui::on_preview_link_activated(window_, "javascript:alert(1)");
    EXPECT_TRUE(status().starts_with("Links to ")) << status();
    EXPECT_TRUE(
        status().ends_with(" aren't opened from the preview: only web pages, mail addresses and files"));

    // A relative address is resolved against the folder of the document being previewed, doc.md,
    // and the file becomes the current tab.
    ui::on_preview_link_activated(window_, "other.txt");
    ASSERT_TRUE(test::run_until([&] {
        TessarinEditorView* view = ui::current_view(window_);
        return view && editor::document(view).file_path == home_.work() / "other.txt";
    }));

    // In an unsaved document a relative file has nothing to be relative to.
    activate("new-file");
    ASSERT_TRUE(test::run_until([&] {
        TessarinEditorView* view = ui::current_view(window_);
        return view && !editor::document(view).file_path;
    }));
    // Without a file path there is no folder to resolve against, so the address is refused with
    // the same kind of message as an unsupported scheme.
    ui::on_preview_link_activated(window_, "relative.md");
    EXPECT_TRUE(status().starts_with("Links to ")) << status();
}

TEST_F(PreviewTest, LinksFollowAClickOrTabAndEnter) {
    TessarinEditorView* view =
        open_file(home_.work() / "links.md", "[one](https://one.example) and [two](https://two.example)\n");
    ASSERT_TRUE(view);
    inject_opener();
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    activate("toggle-preview");
    ASSERT_TRUE(shows("one and two"));
    GtkTextView* text = ui::preview_text_view(window_);
    // The click is read where the text is when the event arrives: the
    // point is taken once the pane and its text have their final places.
    ASSERT_TRUE(test::wait_for_text_layout(text));

    // A click on the second link's text.
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    GtkTextIter at;
    // In "one and two" the second link covers 8 to 11, so offset 9 is its middle letter, clear of
    // both edges.
    gtk_text_buffer_get_iter_at_offset(buffer, &at, 9);
    GdkRectangle rect;
    gtk_text_view_get_iter_location(text, &at, &rect);
    int wx = 0, wy = 0;
    // The letter's rectangle is in buffer coordinates, while a click needs widget coordinates,
    // which differ by scrolling and margins. Two pixels in and half the height down keeps the
    // point inside the letter.
    gtk_text_view_buffer_to_window_coords(text, GTK_TEXT_WINDOW_WIDGET, rect.x + 2, rect.y + rect.height / 2,
                                          &wx, &wy);
    ASSERT_TRUE(test::click_at(GTK_WIDGET(text), wx, wy));
    ASSERT_TRUE(test::run_until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://two.example"});

    // Tab selects the first link, Tab again the second, Enter opens it;
    // Shift+Tab goes back to the first.
    opened.clear();
    // Keys go to the focused widget, so the text view takes the focus before Tab can walk through
    // its links.
    gtk_widget_grab_focus(GTK_WIDGET(text));
    ASSERT_TRUE(test::press_keys({"Tab"}));
    ASSERT_TRUE(test::run_until([&] { return gtk_text_buffer_get_has_selection(buffer); }));
    GtkTextIter a, b;
    gtk_text_buffer_get_selection_bounds(buffer, &a, &b);
    EXPECT_EQ(gtk_text_iter_get_offset(&a), 0);
    EXPECT_EQ(gtk_text_iter_get_offset(&b), 3);
    // Continues from the first link: Tab reaches the second and Return opens it, then Shift+Tab
    // steps back and Return opens the first. The order in the list proves the direction.
    ASSERT_TRUE(test::press_keys({"Tab", "Return", "shift+Tab", "Return"}));
    ASSERT_TRUE(test::run_until([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://two.example", "https://one.example"}));

    // Past the last link the focus leaves the pane.
    ASSERT_TRUE(test::press_keys({"Tab", "Tab"}));
    // The selection was back on the first link, so one Tab moves to the second and the next finds
    // no further link and lets the focus go.
    EXPECT_TRUE(test::run_until([&] { return !gtk_widget_has_focus(GTK_WIDGET(text)); }));
}
