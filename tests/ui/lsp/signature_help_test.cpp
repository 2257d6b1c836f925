// The hover and the signature hint of a view, with the scripted fake server
// as the view's language server: when a hint is asked for and with what
// context, its markup, stale replies, the hover's layout and its Quick Fix
// button.

#include "ui/lsp/signature_help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/lsp/diagnostics.h"
#include "editor/lsp/hover.h"
#include "editor/lsp/lsp_view.h"
#include "editor/lsp/signature_hint.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/view/navigation.h"
#include "lsp/protocol.h"
#include "support/manual_clock.h"
#include "ui/lsp/lsp_service.h"
#include "ui/lsp/fake_clangd_fixture.h"
#include "ui/window/actions.h"
#include "ui/window/main_window.h"
#include "ui/lsp/problems.h"
#include "ui/window/statusbar.h"
#include "ui/window/window_shell.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;
using Trigger = editor::HintTrigger;

namespace {

// The two lists differ on purpose: "(" asks for a hint at any time, while "," is just a retrigger
// character and so asks when a hint already shows. The tests below use both sides of that
// difference.
const json SIGNATURE_CAPABILITIES = {
    {"signatureHelpProvider", {{"triggerCharacters", {"("}}, {"retriggerCharacters", {","}}}}};

// The first parameter is given as offsets into the signature's label and the second by its text,
// the two forms the protocol allows. "int printf(" is 11 characters long and "const char *format"
// is 18, so the first parameter runs from 11 up to but not including 29. With activeParameter 0
// that is the part the hint has to mark.
json signature_reply() {
    return {{"signatures",
             json::array(
                 {{{"label", "int printf(const char *format, ...)"},
                   {"parameters", json::array({{{"label", json::array({11, 29})}}, {{"label", "..."}}})}}})},
            {"activeSignature", 0},
            {"activeParameter", 0}};
}

// Every label text and button label of a hover box, in order; "---" for a
// separator.
std::vector<std::string> box_texts(GtkWidget* box) {
    std::vector<std::string> out;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) {
        // gtk_label_get_text gives the text without markup, so a bold word in a hover compares
        // here as the plain word.
        if (GTK_IS_LABEL(c)) out.push_back(gtk_label_get_text(GTK_LABEL(c)));
        if (GTK_IS_BUTTON(c)) {
            // The label without the shortcut the application gives the action.
            const std::string label = gtk_button_get_label(GTK_BUTTON(c));
            // Without a " (" in the label, find gives npos and substr keeps the whole label. A
            // button therefore reads "[Quick Fix…]" whether or not a shortcut was added to it.
            out.push_back("[" + label.substr(0, label.find(" (")) + "]");
        }
        if (GTK_IS_SEPARATOR(c)) out.push_back("---");
    }
    return out;
}

lsp::Diagnostic diagnostic(uint32_t from, uint32_t to, lsp::DiagnosticSeverity severity,
                           std::string message) {
    lsp::Diagnostic d;
    d.range = {{0, from}, {0, to}};
    d.severity = severity;
    d.message = std::move(message);
    return d;
}

// Drives a view by inserting text or calling the editor directly, then looks at both ends:
// contexts() tells what the server was asked, while hint() and hover() tell what the user would
// see. Requests travel through the main loop, so tests wait with run_until before they check the
// outcome.
class LspPopups : public test::FakeClangdTest {
protected:
    // Holds just the requests the server has received so far, in order. Wait for the expected
    // count before indexing into it, because a request that is still on its way is not in the
    // list.
    std::vector<json> contexts() {
        std::vector<json> out;
        for (const json& m : received("textDocument/signatureHelp")) out.push_back(m["params"]["context"]);
        return out;
    }
    std::shared_ptr<editor::SignatureHint> hint(TessarinEditorView* view) {
        return editor::signature_hint(view);
    }
    // Waits until the manager can give the server's capabilities for the view, because the trigger
    // characters that decide what a keystroke asks are among them. A timeout is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    TessarinEditorView* open_followed(const std::string& text) {
        TessarinEditorView* view = open_file(home_.work() / "a.c", text);
        EXPECT_TRUE(test::run_until([&] {
            auto c = manager().capabilities_for_view(*editor::lsp_view(view));
            return c.has_value();
        }));
        return view;
    }
    // Types one character at the cursor, as a keystroke would insert it.
    static void type(TessarinEditorView* view, const char* text) {
        GtkTextBuffer* buffer = editor::text_buffer(view);
        // The whole string goes in as one insertion, so a string of two characters acts as a paste
        // and not as two keystrokes.
        gtk_text_buffer_insert_at_cursor(buffer, text, -1);
    }
    // Runs the hover task and gives the texts of what it showed.
    std::optional<std::vector<std::string>> hover(TessarinEditorView* view, int32_t offset) {
        // A new widget starts with a floating reference. Sinking it makes a full reference for
        // adopt_ref to hold, so the display lives through the asynchronous task although it has no
        // parent.
        auto display = base::adopt_ref(GTK_SOURCE_HOVER_DISPLAY(
            g_object_ref_sink(g_object_new(GTK_SOURCE_TYPE_HOVER_DISPLAY, nullptr))));
        // Empty until the callback runs, then true or false. This keeps "no answer yet" apart from
        // "answered, with nothing to show", and the wait below depends on it.
        std::optional<bool> shown;
        editor::hover_task({base::take_ref(view), offset, display.get(),
                            ui::lsp_manager(G_APPLICATION(app_.get())), "win.quick-fix"},
                           [&](bool s) { shown = s; });
        EXPECT_TRUE(test::run_until([&] { return shown.has_value(); }));
        if (!shown || !*shown) return std::nullopt;
        GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(display.get()));
        // The display keeps its boxes in a box of its own.
        while (child && !gtk_widget_get_first_child(child)) child = gtk_widget_get_next_sibling(child);
        GtkWidget* box = child ? gtk_widget_get_first_child(child) : nullptr;
        // A hover that claims to be shown but has no box gives an empty list, not nullopt, so a
        // test can tell it from a hover with nothing to show.
        return box ? box_texts(box) : std::vector<std::string>{};
    }
};

}  // namespace

// The second argument tells whether a hint is already showing and becomes isRetrigger. The kinds
// 1, 2 and 3 are the protocol's numbers for invoked, trigger character and content change;
// triggerCharacter is present for kind 2 alone.
TEST(SignatureContext, TriggerKinds) {
    EXPECT_EQ(editor::signature_help_context({Trigger::Kind::Invoked, {}}, false),
              (json{{"triggerKind", 1}, {"isRetrigger", false}}));
    EXPECT_EQ(editor::signature_help_context({Trigger::Kind::Character, "("}, false),
              (json{{"triggerKind", 2}, {"triggerCharacter", "("}, {"isRetrigger", false}}));
    EXPECT_EQ(editor::signature_help_context({Trigger::Kind::ContentChange, {}}, true),
              (json{{"triggerKind", 3}, {"isRetrigger", true}}));
}

TEST_F(LspPopups, ATriggerCharacterThenALetterAskOnceWithTheCharacter) {
    // One pair of steps for each request the test causes: "(" shows the hint, "," gets the same
    // hint again, and the null reply to the deletion hides it.
    start_server(SIGNATURE_CAPABILITIES, json::array({{{"expect", "textDocument/signatureHelp"}},
                                                      {{"reply", signature_reply()}},
                                                      {{"expect", "textDocument/signatureHelp"}},
                                                      {{"reply", signature_reply()}},
                                                      {{"expect", "textDocument/signatureHelp"}},
                                                      {{"reply", nullptr}}}));
    TessarinEditorView* view = open_followed("int main(void) { printf }\n");
    editor::go_to_line_column(view, 1, 25);
    {
        // Time moves by advance alone inside this block. The wait is 60 ms from the "(": 30 + 29 =
        // 59 ms must send nothing, and the last millisecond ends it. Had the "x" at 30 ms
        // restarted the wait, it would run until 90 ms.
        test::ManualClock clock;
        type(view, "(");
        clock.advance(30ms);
        // A letter while no hint shows neither asks nor restarts the wait.
        type(view, "x");
        clock.advance(29ms);
        EXPECT_EQ(contexts(), std::vector<json>{});
        clock.advance(1ms);
    }
    ASSERT_TRUE(test::run_until([&] { return editor::signature_hint_visible(*hint(view)); }));
    // Comparing the whole list proves two things at once: there was one request, and the later "x"
    // did not replace the "(" as its cause.
    EXPECT_EQ(contexts(),
              (std::vector<json>{{{"triggerKind", 2}, {"triggerCharacter", "("}, {"isRetrigger", false}}}));
    EXPECT_EQ(std::string(gtk_label_get_label(hint(view)->label)),
              "<tt>int printf(<b><u>const char *format</u></b>, ...)</tt>");

    // While it shows, a retrigger character asks again as a retrigger.
    type(view, ",");
    ASSERT_TRUE(test::run_until([&] { return contexts().size() == 2; }));
    EXPECT_EQ(contexts()[1], (json{{"triggerKind", 2}, {"triggerCharacter", ","}, {"isRetrigger", true}}));
    // Deleting asks as a content change; an empty reply hides the hint.
    ASSERT_TRUE(test::run_until([&] { return !hint(view)->timer.active(); }));
    GtkTextIter end;
    GtkTextBuffer* buffer = editor::text_buffer(view);
    gtk_text_buffer_get_iter_at_mark(buffer, &end, gtk_text_buffer_get_insert(buffer));
    // Going one character back from the cursor makes the range cover exactly the "," typed above.
    GtkTextIter before = end;
    gtk_text_iter_backward_char(&before);
    gtk_text_buffer_delete(buffer, &before, &end);
    ASSERT_TRUE(test::run_until([&] { return contexts().size() == 3; }));
    // The hint from the second reply still shows when the deletion asks, hence isRetrigger is
    // true. No character was typed, so the context names none.
    EXPECT_EQ(contexts()[2], (json{{"triggerKind", 3}, {"isRetrigger", true}}));
    ASSERT_TRUE(test::run_until([&] { return !editor::signature_hint_visible(*hint(view)); }));
}

// Auto-closing puts "(" in with its ")" in one insertion: the typed opener
// still asks, and a "," typed inside the call asks again.
TEST_F(LspPopups, AnOpenerTypedWithItsAutoClosedCloserAsksAndACommaAsksAgain) {
    start_server(SIGNATURE_CAPABILITIES, json::array({{{"expect", "textDocument/signatureHelp"}},
                                                      {{"reply", signature_reply()}},
                                                      {{"expect", "textDocument/signatureHelp"}},
                                                      {{"reply", signature_reply()}}}));
    TessarinEditorView* view = open_followed("int main(void) { printf }\n");
    editor::go_to_line_column(view, 1, 25);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    // The insertion moves caret to just after the ")" and keeps it valid, so one step back puts it
    // between the brackets.
    gtk_text_buffer_insert(buffer, &caret, "()", -1);
    // The caret between the two, as auto-closing leaves it.
    gtk_text_iter_backward_char(&caret);
    // The main loop does not run between the insertion and this move, so a timer started by the
    // insertion can fire only once the cursor is inside the call.
    gtk_text_buffer_place_cursor(buffer, &caret);
    ASSERT_TRUE(test::run_until([&] { return editor::signature_hint_visible(*hint(view)); }));
    ASSERT_EQ(contexts().size(), 1u);
    EXPECT_EQ(contexts()[0], (json{{"triggerKind", 2}, {"triggerCharacter", "("}, {"isRetrigger", false}}));

    // With no timer left running, the second request can come only from the keystrokes below.
    ASSERT_TRUE(test::run_until([&] { return !hint(view)->timer.active(); }));
    type(view, "x");
    // Both characters go in before the main loop runs again. The request that follows must carry
    // the "," and not a content change for the "x".
    type(view, ",");
    ASSERT_TRUE(test::run_until([&] { return contexts().size() == 2; }));
    EXPECT_EQ(contexts()[1], (json{{"triggerKind", 2}, {"triggerCharacter", ","}, {"isRetrigger", true}}));
}

TEST_F(LspPopups, PastesAndHiddenRetriggersAskNothing) {
    start_server(SIGNATURE_CAPABILITIES);
    TessarinEditorView* view = open_followed("x\n");
    test::ManualClock clock;
    // Four insertions that must not ask: a paste that merely ends in "(", an opener followed by
    // something other than its closer, a retrigger character with no hint showing, and a plain
    // letter.
    type(view, "f(");
    type(view, "(]");
    type(view, ",");
    type(view, "a");
    // A second is far more than the 60 ms wait, so a timer started by one of these insertions
    // would have fired. Checking both pending and the timer rules out a request under way as well
    // as one still waiting.
    clock.advance(1s);
    EXPECT_FALSE(hint(view)->pending);
    EXPECT_FALSE(hint(view)->timer.active());
}

TEST_F(LspPopups, AReplyAfterEscapeIsNotShown) {
    start_server(SIGNATURE_CAPABILITIES,
                 json::array({{{"expect", "textDocument/signatureHelp"}}, {{"reply", signature_reply()}}}));
    TessarinEditorView* view = open_followed("printf\n");
    editor::request_signature_help(view, {Trigger::Kind::Invoked, {}});
    // Hiding comes straight after the request, before the main loop can deliver a reply. No key is
    // pressed; this call plays the part of Escape.
    editor::hide_signature_hint(*hint(view));
    ASSERT_TRUE(test::run_until([&] { return contexts().size() == 1; }));
    // The server has the request by now, and this lets its reply come in. Without it the check
    // below would also pass for a reply that was merely late.
    test::run_until_quiet();
    EXPECT_FALSE(editor::signature_hint_visible(*hint(view)));
    EXPECT_EQ(contexts()[0], (json{{"triggerKind", 1}, {"isRetrigger", false}}));
}

TEST_F(LspPopups, TheActionSaysWhyThereIsNoHint) {
    TessarinEditorView* plain = open_file(home_.work() / "notes.txt", "text\n");
    // The action works on the window's current view, so the message below means something only if
    // the plain file is the one in front.
    ASSERT_EQ(ui::current_view(window_.get()), plain);
    gtk_widget_activate_action(GTK_WIDGET(window_.get()), "win.signature-help", nullptr);
    EXPECT_EQ(
        std::string(gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()))),
        "No language server is following this document");

    // With empty capabilities the server does follow the next document but offers no
    // signatureHelpProvider, which must give a different message from having no server.
    start_server(json::object());
    open_followed("int x;\n");
    gtk_widget_activate_action(GTK_WIDGET(window_.get()), "win.signature-help", nullptr);
    EXPECT_EQ(
        std::string(gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()))),
        "This language server gives no signature hints");
}

TEST_F(LspPopups, HoverListsErrorsFirstThenTheServersText) {
    // The replies are used up in order, one for each hover() call: a list of a code block and
    // Markdown, a text of 5000 characters, and null.
    start_server(
        {{"hoverProvider", true}, {"codeActionProvider", true}},
        json::array({{{"expect", "textDocument/hover"}},
                     {{"reply",
                       {{"contents", json::array({{{"language", "c"}, {"value", "int printf()"}},
                                                  "Prints **text**."})}}}},
                     {{"expect", "textDocument/hover"}},
                     {{"reply", {{"contents", {{"kind", "markdown"}, {"value", std::string(5000, 'a')}}}}}},
                     {{"expect", "textDocument/hover"}},
                     {{"reply", nullptr}}}));
    TessarinEditorView* view = open_followed("printf(x);\n");
    // The warning is put first on purpose, so that finding the error on top shows that the hover
    // sorts by severity.
    editor::show_diagnostics(view,
                             {diagnostic(0, 6, lsp::DiagnosticSeverity::Warning, "w"),
                              diagnostic(0, 6, lsp::DiagnosticSeverity::Error, "e")},
                             lsp::PositionEncoding::Utf16);
    // Offset 6 is the "(", just past the range from 0 to 6, and both diagnostics still count
    // there.
    auto first = hover(view, 6);
    ASSERT_TRUE(first);
    // No window binds win.quick-fix here, so the button is there but idle.
    EXPECT_EQ(*first, (std::vector<std::string>{"error: e", "warning: w", "[Quick Fix…]", "---",
                                                "int printf()\n\nPrints text."}));

    // Offset 8 is the ")", clear of both ranges, so the text stands alone with no separator. Of
    // its 5000 characters 4000 are kept, and "…" marks the cut.
    auto cut = hover(view, 8);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, (std::vector<std::string>{std::string(4000, 'a') + "…"}));
    // Neither a diagnostic nor a text: nothing.
    EXPECT_FALSE(hover(view, 8));
    const auto sent = received("textDocument/hover");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["params"]["position"], (json{{"character", 6}, {"line", 0}}));
}

TEST_F(LspPopups, HoverWithoutAServerShowsTheDiagnosticsAlone) {
    TessarinEditorView* view = open_file(home_.work() / "notes.txt", "abcdef\n");
    // With no server to send them, the diagnostics are put in by hand. In ASCII text UTF-16
    // columns equal character offsets, so 1 to 3 covers "bc".
    editor::show_diagnostics(view, {diagnostic(1, 3, lsp::DiagnosticSeverity::Error, "bad")},
                             lsp::PositionEncoding::Utf16);
    // The character just after the range still counts.
    EXPECT_EQ(hover(view, 3), (std::vector<std::string>{"error: bad"}));
    EXPECT_FALSE(hover(view, 5));
}

TEST_F(LspPopups, QuickFixPutsTheCursorOnTheHoveredCharacterAndRunsTheAction) {
    TessarinEditorView* view = open_file(home_.work() / "notes.txt", "abcdef\n");
    int runs = 0;
    ui::window_shell(window_.get())
        .add_action(ui::plain_action("quick-fix"), [&](ui::WindowShell&, GVariant*) { ++runs; });
    GtkWidget* box = editor::hover_box(view, {diagnostic(1, 4, lsp::DiagnosticSeverity::Error, "bad")},
                                       "win.quick-fix", 3, "");
    // The box has no parent to own it, so the test takes the floating reference itself and gives
    // it back at the end.
    g_object_ref_sink(box);
    // The message label comes first and the button right after it.
    GtkWidget* button = gtk_widget_get_next_sibling(gtk_widget_get_first_child(box));
    ASSERT_TRUE(GTK_IS_BUTTON(button));
    EXPECT_TRUE(gtk_widget_get_sensitive(button));
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(runs, 1);
    // Offset 3 is column 4 when counting from 1. The diagnostic starts at offset 1, which would be
    // column 2, so this tells the hovered character from the start of the range.
    EXPECT_EQ(editor::cursor_line_column(view), std::make_pair(1u, 4u));
    g_object_unref(box);
}

// The real clangd in place of the fake one: marks, tooltips, Problems,
// hover and a hint on a C file with an error and a warning.
TEST_F(LspPopups, RealClangdMarksListsHoversAndHints) {
    // With the fake gone from the test's own bin directory, the name clangd has to lead to an
    // installed one.
    fs::remove(home_.work() / "bin" / "clangd");
    const fs::path project = home_.work() / "project";
    test::write_file(project / "compile_commands.json", "[]\n");
    const std::string text =
        "#include <stdio.h>\n#warning check this\nint main(void) {\n    printf(\"hi\");\n    return "
        "missing;\n}\n";
    TessarinEditorView* view = open_file(project / "a.c", text);
    ASSERT_TRUE(test::run_until([&] { return editor::diagnostic_marks(view).size() >= 2; }));
    std::vector<std::string> tooltips;
    for (const auto& mark : editor::diagnostic_marks(view))
        tooltips.push_back(editor::diagnostic_mark_tooltip(view, mark.mark.get()));
    EXPECT_NE(std::find(tooltips.begin(), tooltips.end(),
                        "Use of undeclared identifier 'missing' (clang undeclared_var_use)"),
              tooltips.end())
        << ::testing::PrintToString(tooltips);

    ui::show_problems(window_.get());
    EXPECT_EQ(std::string(gtk_label_get_text(ui::find_problems_panel(window_.get())->summary)),
              "1 error, 1 warning in 1 file");

    // find counts bytes while GTK offsets count characters, so the bytes before the call are
    // measured as characters. Here all is ASCII and both are 60; the hover at 62 falls inside the
    // name.
    const int32_t printf_at = int32_t(g_utf8_strlen(text.c_str(), int(text.find("printf"))));
    auto shown = hover(view, printf_at + 2);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->back().find("printf"), std::string::npos) << shown->back();

    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter at;
    // The name takes offsets 60 to 65 and the "(" is at 66, so 67 puts the cursor just inside the
    // call, where the first parameter is the active one.
    gtk_text_buffer_get_iter_at_offset(buffer, &at, printf_at + 7);
    gtk_text_buffer_place_cursor(buffer, &at);
    editor::request_signature_help(view, {Trigger::Kind::Invoked, {}});
    ASSERT_TRUE(test::run_until([&] { return editor::signature_hint_visible(*hint(view)); }));
    const std::string markup = gtk_label_get_label(hint(view)->label);
    EXPECT_NE(markup.find("printf"), std::string::npos) << markup;
    // Exact wording is left to the installed clangd; what must hold is that some parameter is
    // marked as active.
    EXPECT_NE(markup.find("<b><u>"), std::string::npos) << markup;
}
