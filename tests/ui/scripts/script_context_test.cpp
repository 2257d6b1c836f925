// What a command run on a document is told: the word at the caret, the
// selection, the file and language, and the project folder.

#include "ui/scripts/script_context.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "base/gobject.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"
#include "ui/projects/projects.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

class ScriptContextTest : public test::WindowTest {};

}  // namespace

TEST_F(ScriptContextTest, TheWordAtTheCaretReachesBothNeighboursFromBetweenThem) {
    // gtk_text_buffer_new hands over a full reference, so it is adopted here rather than counted a
    // second time.
    auto buffer = base::adopt_ref(gtk_text_buffer_new(nullptr));
    gtk_text_buffer_set_text(buffer.get(), "one  two", -1);
    // Offsets in "one  two": "one" covers 0 to 3 and "two" 5 to 8, so a caret at either edge of a
    // word still yields that word. Only 4, between the two spaces, touches neither, and there the
    // result spans both words with the spaces kept.
    struct Case {
        int caret;
        const char* word;
    } cases[] = {
        {0, "one"}, {1, "one"}, {3, "one"}, {4, "one  two"}, {5, "two"}, {8, "two"},
    };
    for (const Case& c : cases) {
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(buffer.get(), &at, c.caret);
        EXPECT_EQ(ui::word_at_caret(buffer.get(), &at), c.word) << c.caret;
    }
}

TEST_F(ScriptContextTest, CollectsTheDocumentAndTheProjectFolderItsFileNames) {
    const fs::path file = home_.work() / "src" / "main.py";
    TessarinEditorView* view = open_file(file, "import os\nprint(os)\n");
    ASSERT_TRUE(view);
    GtkTextBuffer* buffer = editor::text_buffer(view);
    GtkTextIter a, b;
    gtk_text_buffer_get_iter_at_offset(buffer, &a, 10);
    gtk_text_buffer_get_iter_at_offset(buffer, &b, 15);
    // The first iterator becomes the caret, the second the other end. Swapping them would keep the
    // selection but put the caret at column 1.
    gtk_text_buffer_select_range(buffer, &b, &a);
    const fs::path project_file = home_.work() / "p" / "demo.tessarin-project";
    // The folder is relative to the project file's own directory: from p, "../src" leads to the
    // src expected below, with the ".." already resolved, since paths compare by their components.
    test::write_file(project_file, "name = \"demo\"\nfolder = \"../src\"\n");
    auto project = config::read_project_file(project_file);
    ASSERT_TRUE(project);
    ui::set_project(window_, *project);

    const scripts::ScriptContext context = ui::collect_script_context(window_, view);
    EXPECT_EQ(context.selection, "print");
    EXPECT_EQ(context.word, "print");
    EXPECT_EQ(context.file, file);
    EXPECT_EQ(context.language, "python3");
    EXPECT_EQ(context.line, 2);
    EXPECT_EQ(context.column, 6);  // the caret is at the end of the selection
    EXPECT_EQ(context.project, home_.work() / "src");
}
