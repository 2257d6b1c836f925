// Breakpoint and execution marks inside one view: toggling and its hook,
// replacing the marks, reading the lines back.

#include "editor/debug/breakpoints.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "support/home.h"

using namespace tessarin;

namespace {

class Breakpoints : public test::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        TESSARIN_REQUIRE_DISPLAY();
        auto* view = editor::new_editor_view(config::default_settings());
        g_object_ref_sink(view);
        view_ = base::adopt_ref(view);
        editor::set_text(view_.get(), "one\ntwo\nthree\nfour\nfive");
        editor::set_breakpoints_changed_hook(view_.get(), [this](TessarinEditorView*) { ++hook_calls_; });
    }
    base::Ref<TessarinEditorView> view_;
    int hook_calls_ = 0;
};

}  // namespace

TEST_F(Breakpoints, ToggleAddsAndRemovesAndTellsTheHookOnlyForLinesThatExist) {
    TessarinEditorView* view = view_.get();
    editor::toggle_breakpoint(view, 0);
    editor::toggle_breakpoint(view, 4);
    editor::toggle_breakpoint(view, 2);
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{1, 3, 5}));
    EXPECT_EQ(hook_calls_, 3);
    editor::toggle_breakpoint(view, 2);
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(hook_calls_, 4);
    // Past the end, or before the start: nothing, and no hook.
    for (int32_t line : {5, 100, -1}) editor::toggle_breakpoint(view, line);
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{1, 5}));
    EXPECT_EQ(hook_calls_, 4);

    // Two marks on one line (an edit can join them) read as one line, and a
    // toggle there removes both.
    editor::set_breakpoint_marks(view, {2, 2});
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{2}));
    editor::toggle_breakpoint(view, 1);
    EXPECT_TRUE(editor::breakpoint_lines(view).empty());
}

TEST_F(Breakpoints, SettingTheMarksReplacesThemSkipsMissingLinesAndCallsNoHook) {
    TessarinEditorView* view = view_.get();
    editor::toggle_breakpoint(view, 3);
    editor::set_breakpoint_marks(view, {10, 3, 0, 5});
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(hook_calls_, 1);
    editor::set_breakpoint_marks(view, {});
    EXPECT_TRUE(editor::breakpoint_lines(view).empty());
}

TEST_F(Breakpoints, TheExecutionMarkIsOnePerViewAndLeavesBreakpointsAlone) {
    TessarinEditorView* view = view_.get();
    editor::set_breakpoint_marks(view, {2});
    editor::set_execution_mark(view, 2);
    editor::set_execution_mark(view, 4);
    EXPECT_EQ(editor::execution_line(view), 4u);
    // A line past the end only removes it.
    editor::set_execution_mark(view, 9);
    EXPECT_FALSE(editor::execution_line(view));
    editor::set_execution_mark(view, 1);
    editor::set_execution_mark(view, std::nullopt);
    EXPECT_FALSE(editor::execution_line(view));
    EXPECT_EQ(editor::breakpoint_lines(view), (std::vector<uint32_t>{2}));
}
