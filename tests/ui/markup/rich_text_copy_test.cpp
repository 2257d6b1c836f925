/*
 * Checks the HTML made for a rich-text copy at two levels: direct calls of rich_text_html over a
 * table of texts and languages, and the copy-rich-text action of a real window. The window tests
 * open a document, activate the action and wait for the status bar message before they look at the
 * clipboard. They read it back through GDK in this process and, in one test, through xclip in
 * another. Both reads wait by running the main loop, since that loop also serves the clipboard's
 * contents.
 */
#include "ui/markup/rich_text_copy.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "editor/view/view_access.h"
#include "support/app.h"
#include "ui/window/main_window.h"
#include "ui/window/statusbar.h"

using namespace tessarin;

// Text without a markup language is escaped and split into paragraphs at blank lines: the CRLF run
// between "one" and "two" gives one break, not several empty paragraphs. The ids html and xml pass
// text through unchanged, but django-html is escaped, so the id has to match whole and not just
// contain "html".
TEST(RichTextHtml, BodyByLanguage) {
    struct Case {
        const char* text;
        std::optional<std::string> language;
        const char* expected;
    } cases[] = {
        {"", std::nullopt, "<meta charset=\"utf-8\">"},
        {"a & \"b\" <c>\nline two", std::nullopt,
         "<meta charset=\"utf-8\"><p>a &amp; &quot;b&quot; &lt;c&gt;<br>\nline two</p>\n"},
        {"one\r\n\r\n\r\n\r\ntwo", "c", "<meta charset=\"utf-8\"><p>one</p>\n<p>two</p>\n"},
        {"<b>as is</b>", "html", "<meta charset=\"utf-8\"><b>as is</b>"},
        {"<x/>", "xml", "<meta charset=\"utf-8\"><x/>"},
        {"<b>template</b>", "django-html", "<meta charset=\"utf-8\"><p>&lt;b&gt;template&lt;/b&gt;</p>\n"},
        {"~~s~~ <i>raw</i>", "markdown",
         "<meta charset=\"utf-8\"><p><del>s</del> <!-- raw HTML omitted -->raw<!-- raw HTML omitted "
         "--></p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::rich_text_html(c.text, c.language), c.expected) << c.text;
}

namespace {

class RichTextCopyTest : public test::WindowTest {
protected:
    // Chains two asynchronous steps, opening a stream for the type and then draining it into
    // memory. The callbacks write into the local read through its address, so the wait for done
    // has to come before the return.
    std::string read_clipboard(const char* mime) {
        GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(window_.get()));
        // The stream is fed by this same main loop: read it asynchronously.
        struct Read {
            bool done = false;
            std::string bytes;
            GOutputStream* out = g_memory_output_stream_new_resizable();
        } read;
        const char* types[] = {mime, nullptr};
        gdk_clipboard_read_async(
            clipboard, types, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* read = static_cast<Read*>(data);
                GInputStream* stream =
                    gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
                // A type that cannot be read gives no stream. Setting done here ends the wait, and
                // the caller gets an empty string.
                if (!stream) {
                    read->done = true;
                    return;
                }
                g_output_stream_splice_async(
                    read->out, stream,
                    GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                             G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                    G_PRIORITY_DEFAULT, nullptr,
                    [](GObject* out, GAsyncResult* result, gpointer data) {
                        auto* read = static_cast<Read*>(data);
                        g_output_stream_splice_finish(G_OUTPUT_STREAM(out), result, nullptr);
                        auto* memory = G_MEMORY_OUTPUT_STREAM(out);
                        // The data size is the count of bytes written; the stream's buffer may be
                        // larger, so its capacity would be the wrong length.
                        read->bytes.assign(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                                           g_memory_output_stream_get_data_size(memory));
                        read->done = true;
                    },
                    read);
                // The splice holds its own reference while it runs, so the one returned by the
                // finish call can go at once.
                g_object_unref(stream);
            },
            &read);
        EXPECT_TRUE(test::run_until([&] { return read.done; }));
        g_object_unref(read.out);
        return read.bytes;
    }
    // What another program reads, through xclip.
    std::string read_from_another_process(const char* mime) {
        GSubprocess* xclip = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr, "xclip", "-selection",
                                              "clipboard", "-t", mime, "-o", nullptr);
        // Returned as text so that the caller's comparison fails with the reason in its output.
        if (!xclip) return "(xclip did not start)";
        struct Out {
            bool done = false;
            std::string text;
        } out;
        // This process owns the clipboard and has to answer xclip's request from its main loop. A
        // blocking wait here would leave both sides waiting for each other.
        g_subprocess_communicate_utf8_async(
            xclip, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Out*>(data);
                char* text = nullptr;
                g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr, nullptr);
                out->text = base::take_string(text);
                out->done = true;
            },
            &out);
        EXPECT_TRUE(test::run_until([&] { return out.done; }));
        g_object_unref(xclip);
        return out.text;
    }
    std::string status() {
        return gtk_label_get_text(ui::message_label(ui::window_state(window_.get()).status_bar.get()));
    }
};

}  // namespace

TEST_F(RichTextCopyTest, TheClipboardHoldsHtmlAndTheSelectedText) {
    TessarinEditorView* view = open_file(home_.work() / "n.md", "# Head\n\n- [x] done\n\nnot this");
    ASSERT_TRUE(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 0);
    // "# Head" and two newlines take offsets 0 to 7, "- [x] done" and two newlines 8 to 19, so an
    // end of 20 stops just before "not this".
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 20);
    gtk_text_buffer_select_range(buffer, &a, &b);
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "copy-rich-text", nullptr);
    ASSERT_TRUE(test::run_until([&] { return status() == "Copied as rich text"; }));
    const std::string html = read_clipboard("text/html");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(html.rfind("<meta charset=\"utf-8\"><h1>Head</h1>", 0), 0u) << html;
    EXPECT_NE(html.find("type=\"checkbox\""), std::string::npos) << html;
    EXPECT_EQ(html.find("not this"), std::string::npos);
    EXPECT_EQ(read_clipboard("text/plain;charset=utf-8"), "# Head\n\n- [x] done\n\n");
    EXPECT_EQ(read_from_another_process("text/html"), html);
    // UTF8_STRING is the X11 target name for UTF-8 text, so plain text is checked under that name
    // too.
    EXPECT_EQ(read_from_another_process("UTF8_STRING"), "# Head\n\n- [x] done\n\n");
}

// With nothing to select or convert, the action still reports success and the clipboard still
// offers HTML.
TEST_F(RichTextCopyTest, AnEmptyPlainDocumentCopiesTheDeclarationAlone) {
    ASSERT_TRUE(open_file(home_.work() / "empty.txt", ""));
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "copy-rich-text", nullptr);
    ASSERT_TRUE(test::run_until([&] { return status() == "Copied as rich text"; }));
    EXPECT_EQ(read_clipboard("text/html"), "<meta charset=\"utf-8\">");
}
