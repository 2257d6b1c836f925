/*
 * Checks which GtkSourceView language a document gets from its path and its text, with Python as
 * the case that needs deciding. A table first runs the guess alone on pairs of name and text, with
 * no file behind them. A test in a window then opens files and saves one under new names, and
 * reads the resulting id back from the view.
 */
#include "ui/documents/language_guess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "editor/view/document.h"
#include "editor/view/view_access.h"
#include "support/app.h"
#include "ui/documents/saving.h"

using namespace tessarin;

namespace fs = std::filesystem;

namespace {

// Turns a null language into nullopt, so a row can expect "no language" and be compared in the
// same way as an id.
std::optional<std::string> guessed_id(const fs::path& path, std::string_view text) {
    GtkSourceLanguage* language = ui::guess_language(path, text);
    if (!language) return std::nullopt;
    return std::string(gtk_source_language_get_id(language));
}

TEST(LanguageGuess, PythonFilesArePython3UnlessTheirFirstLineNamesPython2) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"a.py", "", "python3"},
        {"a.py", "import os\n", "python3"},
        {"a.py", "#!/usr/bin/env python3\n", "python3"},
        {"a.py", "#!/usr/bin/python3\r\nprint()\r\n", "python3"},
        // A bare "python" may be either; Debian's is Python 3.
        {"a.py", "#!/usr/bin/python\n", "python3"},
        {"a.py", "#!/usr/bin/python2\n", "python"},
        {"a.py", "#!/usr/bin/env python2.7\n", "python"},
        {"a.py", "#! /usr/local/bin/python2 -u\r\n", "python"},
        // Only a "#!" first line names the interpreter.
        {"a.py", "# runs under python2 too\n", "python3"},
        {"a.py", "\n#!/usr/bin/python2\n", "python3"},
        {"/some/folder.py/b\xFF.py", "", "python3"},
        // Names only one of the two claims stay as GtkSourceView has them.
        {"a.py2", "", "python"},
        {"a.py3", "", "python3"},
        {"a.pyi", "", "python3"},
        {"SConstruct", "", "python3"},
        {"a.pyw", "", std::nullopt},
        {"a.c", "#!/usr/bin/python2\n", "c"},
        {"notes.txt", "", std::nullopt},
        {"README", "#!/usr/bin/python3\n", std::nullopt},
    };
    // The name and text are printed because many rows share "a.py" and differ only in their text.
    for (const Case& c : cases) EXPECT_EQ(guessed_id(c.name, c.text), c.id) << c.name << " " << c.text;
}

class LanguageGuessInWindow : public test::WindowTest {};

TEST_F(LanguageGuessInWindow, OpeningAndSavingUnderANewNameGivePython3) {
    TessarinEditorView* view = open_file(home_.work() / "tool.py", "import sys\n");
    ASSERT_TRUE(view);
    EXPECT_EQ(editor::language_id(view), "python3");
    EXPECT_EQ(editor::document(view).language_name, "Python");

    TessarinEditorView* old = open_file(home_.work() / "old.py", "#!/usr/bin/env python2\nprint 1\n");
    ASSERT_TRUE(old);
    EXPECT_EQ(editor::language_id(old), "python");

    TessarinEditorView* draft = open_file(home_.work() / "draft.txt", "#!/usr/bin/python2\n");
    ASSERT_TRUE(draft);
    // Saving under a .py name brings the first line into play: the text still begins with the
    // python2 line, so the id becomes "python".
    ASSERT_TRUE(ui::save_view(tabs_, draft, home_.work() / "legacy.py"));
    EXPECT_EQ(editor::language_id(draft), "python");
    // This drops the python2 line, so the next save has to guess from the present text and not
    // keep its earlier answer.
    editor::set_text(draft, "print(1)\n");
    ASSERT_TRUE(ui::save_view(tabs_, draft, home_.work() / "modern.py"));
    EXPECT_EQ(editor::language_id(draft), "python3");
}

}  // namespace
