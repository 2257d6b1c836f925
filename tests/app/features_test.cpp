// The editor's own per-view behaviours (drafts, auto-closing, the word
// index, vim mode) join each view of a window through the application's
// feature list, from the window's settings, and end with the document.
#include "app/features.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "config/settings.h"
#include "editor/editing/auto_close.h"
#include "editor/view/document.h"
#include "editor/documents/drafts.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "editor/vim/vim.h"
#include "editor/editing/word_index.h"
#include "support/app.h"
#include "ui/window/apply_settings.h"
#include "ui/documents/opening.h"
#include "ui/window/tabs.h"

using namespace tessarin;

namespace {

class ViewFeatures : public test::WindowTest {
protected:
    // A new document of the window after its settings became `settings`.
    TessarinEditorView* new_view_with(const config::Settings& settings) {
        ui::apply_settings_to_window(window_.get(), settings);
        ui::new_document(window_.get());
        return ui::views(tabs_).back().get();
    }
};

TEST_F(ViewFeatures, ANewViewTakesThemFromTheWindowsSettings) {
    struct Case {
        const char* what;
        bool vim;
        bool words;
        bool brackets;
    };
    for (const Case& c : {Case{"all on", true, true, true}, Case{"all off", false, false, false}}) {
        SCOPED_TRACE(c.what);
        config::Settings settings = config::clone_settings(ui::view_settings(tabs_));
        settings.vim_mode = c.vim;
        settings.word_completion = c.words;
        settings.auto_close_brackets = c.brackets;
        TessarinEditorView* view = new_view_with(settings);
        EXPECT_EQ(editor::vim_mode(view), c.vim);
        EXPECT_EQ(editor::word_completion(view), c.words);
        EXPECT_TRUE(editor::words_indexed(view)) << "every document's words are offered elsewhere";
        EXPECT_EQ(editor::auto_close_options(view).brackets, c.brackets);
        // Drafts follow the edits: the first one schedules a draft.
        editor::insert_at_cursor(view, "x");
        EXPECT_TRUE(editor::document(view).draft_timer.active());
    }
}

TEST_F(ViewFeatures, TheyEndWhenTheDocumentCloses) {
    config::Settings settings = config::clone_settings(ui::view_settings(tabs_));
    settings.vim_mode = true;
    auto view = base::take_ref(new_view_with(settings));
    editor::insert_at_cursor(view.get(), "unsaved");
    editor::keep_draft(view.get());
    ASSERT_TRUE(editor::document(view.get()).draft_id);
    const std::filesystem::path draft = *editor::draft_path(*editor::document(view.get()).draft_id);
    ASSERT_TRUE(std::filesystem::exists(draft));

    editor::document(view.get()).close();
    EXPECT_FALSE(editor::vim_mode(view.get()));
    EXPECT_FALSE(editor::words_indexed(view.get()));
    EXPECT_FALSE(std::filesystem::exists(draft));
    EXPECT_FALSE(editor::document(view.get()).draft_id);
}

}  // namespace
