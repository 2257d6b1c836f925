/*
 * Checks how an open document becomes a print job and then a PDF. The tests open or type a
 * document, have prepare_print_job build a job from the window and the settings, and read the
 * compositor and buffer it holds. Tests of printed output then run the job with the export action,
 * which shows no dialog, and read the PDF back through its raw bytes, pdftotext or pdfinfo. A job
 * has to be checked before use, since preparing one can yield nothing.
 */
#include "ui/documents/printing.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "base/gobject.h"
#include "config/settings.h"
#include "ui/documents/opening.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs a command and returns its standard output; fails the test when it
// cannot run.
std::string command_output(const std::string& command) {
    char* out = nullptr;
    int status = 0;
    base::GErrorHolder error;
    // GLib splits the command by shell quoting rules but starts no shell, so a path in single
    // quotes stays one argument, while pipes and redirections would not work here.
    if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, error.out())) {
        ADD_FAILURE() << command << ": " << error.message() << " (poppler-utils must be installed)";
        return {};
    }
    std::string text = base::take_string(out);
    // The status is a raw wait status, not an exit code, so GLib decodes it. A command that ran
    // but exited with an error is recorded as a failure, and its output is still returned.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
    return text;
}

// The page count cairo wrote into the document's page tree.
int pdf_page_count(const fs::path& pdf) {
    std::string bytes = test::read_file(pdf);
    std::smatch m;
    // Keys of a PDF dictionary have no fixed order, so both orders are tried. `[^>]*?` keeps a
    // match from running past the `>>` that closes the dictionary: `/Type /Pages /Count 3` gives
    // 3. With neither order found the result is -1, which no real page count equals.
    if (!std::regex_search(bytes, m, std::regex("/Type\\s*/Pages\\b[^>]*?/Count\\s+(\\d+)")) &&
        !std::regex_search(bytes, m, std::regex("/Count\\s+(\\d+)[^>]*?/Type\\s*/Pages\\b")))
        return -1;
    // The match points into bytes, which therefore has to stay alive and unchanged up to here.
    return std::stoi(m[1]);
}

std::string pdf_text(const fs::path& pdf) {
    // `-layout` keeps text that shares a printed line on one output line, which the line number
    // test relies on; the final `-` sends the text to standard output.
    return command_output("pdftotext -layout '" + pdf.string() + "' -");
}

class PrintingTest : public test::WindowTest {
protected:
    // Prints the job into a PDF file without a dialog.
    fs::path export_pdf(const ui::PrintJob& job, const std::string& name = "out.pdf") {
        fs::path pdf = home_.work() / name;
        fs::create_directories(pdf.parent_path());
        // The export action writes to this name, so it is set before the run. A failed run is
        // recorded without stopping the test, and the path is returned all the same.
        gtk_print_operation_set_export_filename(job.operation, pdf.c_str());
        auto printed = ui::run_print_job(window_, job, GTK_PRINT_OPERATION_ACTION_EXPORT);
        EXPECT_TRUE(printed) << (printed ? "" : printed.error().message);
        return pdf;
    }
};

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line number " + std::to_string(i) + " of the text\n";
    return text;
}

}  // namespace

TEST(PrintingHeader, PercentSignsAreDoubledForTheCompositor) {
    struct Case {
        const char* title;
        const char* format;
    };
    // The compositor reads codes such as %N (page number) and %Q (page count) in a header format.
    // Doubling each percent sign makes it print literally: the four in "%N %Q %%" become eight.
    for (const Case& c : std::vector<Case>{{"notes.txt", "notes.txt"},
                                           {"", ""},
                                           {"100%.txt", "100%%.txt"},
                                           {"%N %Q %%", "%%N %%Q %%%%"},
                                           {"é%", "é%%"}}) {
        EXPECT_EQ(ui::header_title_format(c.title), c.format) << c.title;
    }
}

TEST_F(PrintingTest, NoCurrentDocumentPrintsNothing) {
    for (const auto& view : ui::views(tabs_)) ui::remove_view(tabs_, GTK_WIDGET(view.get()));
    ASSERT_EQ(ui::current_view(tabs_), nullptr);
    EXPECT_FALSE(ui::prepare_print_job(window_, config::default_settings()));
    ui::print_document(window_);  // returns at once, says nothing
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(PrintingTest, TheCompositorTakesTheDocumentAndTheSettings) {
    TessarinEditorView* view = open_file(home_.work() / "main.c", "int main(void) {\n\treturn 0;\n}\n");
    ASSERT_TRUE(view);
    auto settings = config::default_settings();
    // Guards the scheme check below: only with a dark default does finding "Adwaita" on the job
    // show that the scheme was switched for paper.
    ASSERT_EQ(settings.color_scheme, "Adwaita-dark");
    settings.font_family = "DejaVu Sans Mono";
    settings.font_size = 9;
    settings.show_line_numbers = false;
    // Set on the view, not in the settings, so the 8 expected from the compositor has to come from
    // the document's own view.
    gtk_source_view_set_tab_width(editor::view_state(view).text_view, 8);

    auto job = ui::prepare_print_job(window_, settings);
    ASSERT_TRUE(job);
    GtkSourcePrintCompositor* c = job->compositor;
    EXPECT_EQ(gtk_source_print_compositor_get_buffer(c), job->buffer.get());
    // The job prints from a buffer of its own, which has to carry the same text, language and
    // highlighting as the editor's.
    EXPECT_NE(GTK_TEXT_BUFFER(job->buffer.get()), editor::text_buffer(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(job->buffer.get()), &start, &end);
    EXPECT_EQ(base::take_string(gtk_text_iter_get_text(&start, &end)), "int main(void) {\n\treturn 0;\n}\n");
    GtkSourceLanguage* language = gtk_source_buffer_get_language(job->buffer);
    ASSERT_TRUE(language);
    EXPECT_STREQ(gtk_source_language_get_id(language), "c");
    EXPECT_TRUE(gtk_source_buffer_get_highlight_syntax(job->buffer));
    // Always a light scheme on paper, whatever the editor shows.
    GtkSourceStyleScheme* scheme = gtk_source_buffer_get_style_scheme(job->buffer);
    ASSERT_TRUE(scheme);
    EXPECT_STREQ(gtk_source_style_scheme_get_id(scheme), "Adwaita");

    EXPECT_EQ(base::take_string(gtk_source_print_compositor_get_body_font_name(c)), "DejaVu Sans Mono 9");
    EXPECT_EQ(gtk_source_print_compositor_get_tab_width(c), 8u);
    EXPECT_EQ(gtk_source_print_compositor_get_wrap_mode(c), GTK_WRAP_WORD_CHAR);
    EXPECT_TRUE(gtk_source_print_compositor_get_highlight_syntax(c));
    // This value is an interval, not a flag: 0 prints no line numbers, 1 numbers every line.
    EXPECT_EQ(gtk_source_print_compositor_get_print_line_numbers(c), 0u);
    EXPECT_DOUBLE_EQ(gtk_source_print_compositor_get_top_margin(c, GTK_UNIT_MM), 15.0);
    EXPECT_DOUBLE_EQ(gtk_source_print_compositor_get_bottom_margin(c, GTK_UNIT_MM), 15.0);
    EXPECT_DOUBLE_EQ(gtk_source_print_compositor_get_left_margin(c, GTK_UNIT_MM), 15.0);
    EXPECT_DOUBLE_EQ(gtk_source_print_compositor_get_right_margin(c, GTK_UNIT_MM), 15.0);
    EXPECT_TRUE(gtk_source_print_compositor_get_print_header(c));
    EXPECT_TRUE(gtk_source_print_compositor_get_print_footer(c));
    EXPECT_EQ(test::string_property(job->operation, "job-name"), "main.c");

    // The copy was taken before printing: later edits do not reach it.
    test::type_at_end(view, "/* more */\n");
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(job->buffer.get()), &start, &end);
    EXPECT_EQ(base::take_string(gtk_text_iter_get_text(&start, &end)), "int main(void) {\n\treturn 0;\n}\n");

    settings.show_line_numbers = true;
    job = ui::prepare_print_job(window_, settings);
    ASSERT_TRUE(job);
    // Read through the new job, because c still refers to the compositor of the job just replaced.
    EXPECT_EQ(gtk_source_print_compositor_get_print_line_numbers(job->compositor), 1u);
}

TEST_F(PrintingTest, ALanguageWithoutHighlightingPrintsAsPlainText) {
    ASSERT_TRUE(open_file(home_.work() / "notes.unknownext", "just words\n"));
    auto job = ui::prepare_print_job(window_, config::default_settings());
    ASSERT_TRUE(job);
    // A null language is a valid state for a job, and the export below has to cope with it.
    EXPECT_EQ(gtk_source_buffer_get_language(job->buffer), nullptr);
    fs::path pdf = export_pdf(*job);
    EXPECT_EQ(pdf_page_count(pdf), 1);
    EXPECT_NE(pdf_text(pdf).find("just words"), std::string::npos);
}

TEST_F(PrintingTest, ExportsEveryPageWithTitleAndPageCount) {
    // A percent sign in the name is printed as itself, and the job keeps it.
    ASSERT_TRUE(open_file(home_.work() / "50%_off.txt", numbered_lines(150)));
    auto settings = config::default_settings();
    settings.show_line_numbers = false;
    auto job = ui::prepare_print_job(window_, settings);
    ASSERT_TRUE(job);
    EXPECT_EQ(test::string_property(job->operation, "job-name"), "50%_off.txt");
    fs::path pdf = export_pdf(*job);

    // The compositor knows its page count only once it has paginated, so this is read after the
    // export. The PDF's page tree, pdfinfo and the printed footer are then all held to the same
    // number.
    int pages = gtk_source_print_compositor_get_n_pages(job->compositor);
    EXPECT_GT(pages, 1);
    EXPECT_EQ(pdf_page_count(pdf), pages);
    std::string info = command_output("pdfinfo '" + pdf.string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(pages) + "\\n"))) << info;
    std::string text = pdf_text(pdf);
    EXPECT_NE(text.find("50%_off.txt"), std::string::npos) << text.substr(0, 400);
    // The doubled sign belongs to the format only; finding it on paper would mean the title was
    // escaped twice or never formatted.
    EXPECT_EQ(text.find("50%%_off.txt"), std::string::npos);
    std::string last = "Page " + std::to_string(pages) + " of " + std::to_string(pages);
    EXPECT_NE(text.find("Page 1 of " + std::to_string(pages)), std::string::npos);
    EXPECT_NE(text.find(last), std::string::npos);
    EXPECT_NE(text.find("line number 150 of the text"), std::string::npos);
    // Without line numbers, a text line starts the printed line.
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\n)\\s*line number 7 of the text")));
}

TEST_F(PrintingTest, LineNumbersArePrintedOnEveryLineWhenSwitchedOn) {
    ASSERT_TRUE(open_file(home_.work() / "list.txt", numbered_lines(12)));
    auto settings = config::default_settings();
    settings.show_line_numbers = true;
    auto job = ui::prepare_print_job(window_, settings);
    ASSERT_TRUE(job);
    std::string text = pdf_text(export_pdf(*job));
    for (int i = 1; i <= 12; ++i) {
        std::regex numbered("(^|\\n)\\s*" + std::to_string(i) + "\\s+line number " + std::to_string(i) +
                            " of");
        EXPECT_TRUE(std::regex_search(text, numbered)) << "line " << i << "\n" << text;
    }
}

TEST_F(PrintingTest, AnUntitledDocumentPrintsItsTabTitle) {
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "new-file", nullptr);
    TessarinEditorView* view = ui::current_view(tabs_);
    ASSERT_TRUE(view);
    // Pins the title first, since the job name and the printed header are compared with it; this
    // document has no file name to take one from.
    ASSERT_EQ(ui::title_of(tabs_, GTK_WIDGET(view)), "Untitled 2");
    test::type_at_end(view, "draft text\n");
    auto job = ui::prepare_print_job(window_, config::default_settings());
    ASSERT_TRUE(job);
    EXPECT_EQ(test::string_property(job->operation, "job-name"), "Untitled 2");
    std::string text = pdf_text(export_pdf(*job));
    EXPECT_NE(text.find("Untitled 2"), std::string::npos);
    EXPECT_NE(text.find("draft text"), std::string::npos);
    EXPECT_NE(text.find("Page 1 of 1"), std::string::npos);
}

TEST_F(PrintingTest, AFailedRunIsReturnedAsAnError) {
    ASSERT_TRUE(open_file(home_.work() / "a.txt", "a\n"));
    auto job = ui::prepare_print_job(window_, config::default_settings());
    ASSERT_TRUE(job);
    // export_pdf would create the parent folder and expect success, so the job is run directly
    // here with a folder that does not exist.
    fs::path pdf = home_.work() / "no-such-folder" / "out.pdf";
    gtk_print_operation_set_export_filename(job->operation, pdf.c_str());
    auto printed = ui::run_print_job(window_, *job, GTK_PRINT_OPERATION_ACTION_EXPORT);
    ASSERT_FALSE(printed);
    EXPECT_FALSE(printed.error().message.empty());
    EXPECT_FALSE(fs::exists(pdf));
}
