/*
 * Checks vim mode on a real editor view: switching it on and off, the lifetime of its input
 * method, and the route of typed commands. The fixture builds a fresh view with default settings
 * for each test, and the tests then look at the widget tree, the key controllers and the command
 * bar. Commands enter either by a direct call to on_vim_command or by the input method's
 * "execute-command" signal, and file commands must arrive at the view's listeners by both ways.
 */
#include "editor/vim/vim.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/vim/vim_settings.h"
#include "editor/view/view.h"
#include "editor/vim/vim_command.h"
#include "support/home.h"

using namespace tessarin;
using Kind = editor::VimCommandKind;

namespace {

class VimMode : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        view_ = make_view(config::default_settings());
    }
    // The mode is set here from the settings, after the view is built. The returned reference is
    // the one the caller owns, which the lifetime test relies on when it resets it.
    static base::Ref<TessarinEditorView> make_view(const config::Settings& settings) {
        auto view = base::sink_ref(editor::new_editor_view(settings));
        editor::set_vim_mode(view.get(), settings[config::VIM_MODE]);
        return view;
    }
    GtkWidget* text() { return GTK_WIDGET(editor::view_state(view_.get()).text_view); }
    // Dereferences the result, which is null until vim mode has first been switched on. The bar
    // outlives switching off, so this may still be called then to see that it is hidden.
    editor::CommandBar bar() { return *editor::vim_command_bar(view_.get()); }
    // The key controllers of the text widget that feed a vim input method.
    int vim_controllers() {
        int count = 0;
        // GTK hands over a reference to the list, and one to each item taken from it, so both are
        // adopted; otherwise the count itself would leak them.
        auto controllers = base::adopt_ref(gtk_widget_observe_controllers(text()));
        for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
            auto item = base::adopt_ref(static_cast<GObject*>(g_list_model_get_item(controllers.get(), i)));
            if (!GTK_IS_EVENT_CONTROLLER_KEY(item.get())) continue;
            // A key controller may have no input method context at all, so null is ruled out
            // before the type check.
            GtkIMContext* im = gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(item.get()));
            if (im && GTK_SOURCE_IS_VIM_IM_CONTEXT(im)) ++count;
        }
        return count;
    }
    // Emits the command bar's "execute-command" as the input method does.
    bool execute(const char* command) {
        // The signal's return value is written here. Vim mode must be on, because vim_context
        // gives null when it is off and there would be nothing to emit on.
        gboolean handled = FALSE;
        g_signal_emit_by_name(editor::vim_context(view_.get()), "execute-command", command, &handled);
        return handled;
    }

    base::Ref<TessarinEditorView> view_;
};

}  // namespace

TEST_F(VimMode, OnShowsTheBarAndFeedsTheInputMethodOffTakesBothAway) {
    if (HasFatalFailure()) return;
    EXPECT_FALSE(editor::vim_mode(view_.get()));
    EXPECT_TRUE(editor::in_insert_mode(view_.get()));
    EXPECT_EQ(vim_controllers(), 0);
    EXPECT_EQ(editor::vim_command_bar(view_.get()), nullptr);

    editor::set_vim_mode(view_.get(), true);
    // The second call checks that switching on is idempotent: a second controller would make the
    // count below 2 and feed each key to vim twice.
    editor::set_vim_mode(view_.get(), true);
    EXPECT_TRUE(editor::vim_mode(view_.get()));
    // Fatal on purpose, since bar() below would dereference a null pointer.
    ASSERT_NE(editor::vim_command_bar(view_.get()), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(bar().box)));
    // Under the text, not under whatever else the view holds.
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(bar().box)), GTK_WIDGET(view_.get()));
    EXPECT_EQ(gtk_widget_get_prev_sibling(GTK_WIDGET(bar().box)),
              GTK_WIDGET(editor::view_split(view_.get())));
    EXPECT_EQ(vim_controllers(), 1) << "asking again adds nothing";
    EXPECT_FALSE(editor::in_insert_mode(view_.get())) << "vim starts in normal mode";

    // Vim may leave replace mode behind; off ends it.
    gtk_text_view_set_overwrite(GTK_TEXT_VIEW(text()), TRUE);
    editor::set_vim_mode(view_.get(), false);
    EXPECT_FALSE(editor::vim_mode(view_.get()));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar().box)));
    EXPECT_FALSE(gtk_text_view_get_overwrite(GTK_TEXT_VIEW(text())));
    EXPECT_EQ(vim_controllers(), 0);
    EXPECT_EQ(editor::vim_context(view_.get()), nullptr);
    EXPECT_TRUE(editor::in_insert_mode(view_.get()));
}

// A view of its own is used, as the fixture's view_ starts with the mode off.
TEST_F(VimMode, ANewViewStartsInTheSettingsModeAndEndsWithItsLastReference) {
    if (HasFatalFailure()) return;
    config::Settings settings = config::default_settings();
    settings[config::VIM_MODE] = true;
    auto view = make_view(settings);
    EXPECT_TRUE(editor::vim_mode(view.get()));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(editor::vim_command_bar(view.get())->box)));

    // Nothing the input method holds keeps the view alive.
    base::WeakRef<TessarinEditorView> weak(view.get());
    // Both weak references are taken while the view lives. If the context held a strong reference
    // back to the view, the two would form a cycle and lock() would still succeed after the reset.
    base::WeakRef<GtkIMContext> context(editor::vim_context(view.get()));
    view.reset();
    EXPECT_FALSE(weak.lock());
    EXPECT_FALSE(context.lock());
}

TEST_F(VimMode, FileCommandsGoToTheListenersAndTheRestToVim) {
    if (HasFatalFailure()) return;
    editor::set_vim_mode(view_.get(), true);
    EXPECT_FALSE(editor::on_vim_command(view_.get(), ":w")) << "without a listener nothing is handled";

    // Declared before the connection, so it is destroyed after it; the listener writes to it by
    // reference.
    std::vector<editor::VimCommand> seen;
    base::Connection listener =
        editor::file_commands(view_.get())
            .connect([&](TessarinEditorView* v, const editor::VimCommand& c, bool& handled) {
                EXPECT_EQ(v, view_.get());
                seen.push_back(c);
                handled = true;
            });
    struct Case {
        const char* typed;
        std::optional<editor::VimCommand> command;
    } cases[] = {
        {":w", editor::VimCommand{Kind::Write, false, std::nullopt}},
        {"  :  wall  ", editor::VimCommand{Kind::WriteAll, false, std::nullopt}},
        {":wq!", editor::VimCommand{Kind::WriteQuit, true, std::nullopt}},
        {":w !name", editor::VimCommand{Kind::Write, false, "!name"}},
        {":e", editor::VimCommand{Kind::Edit, false, std::nullopt}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {":", std::nullopt},
        {":W", std::nullopt},
        {":q arg", std::nullopt},
        {":s/a/b/", std::nullopt},
    };
    for (const auto& c : cases) {
        seen.clear();
        // Each text is sent twice, first directly and then through the signal, so a file command
        // such as ":w" leaves two equal entries in seen, while other text leaves none.
        EXPECT_EQ(editor::on_vim_command(view_.get(), c.typed), c.command.has_value()) << c.typed;
        // The bar's own signal reaches the same handler. A command with no
        // text must stop there: GtkSourceView's handler, which runs next,
        // reads outside the string.
        const bool blank = std::string_view(c.typed).find_first_not_of(' ') == std::string_view::npos;
        // Blank text gives false from the direct call but TRUE from the signal, which ends the
        // emission. For text such as ":s/a/b/" the answer is left to vim, so it is not checked.
        if (blank || c.command)
            EXPECT_TRUE(execute(c.typed)) << c.typed;
        else
            execute(c.typed);
        if (c.command) {
            // Stops the test before seen is indexed, in case one of the two routes did not
            // deliver.
            ASSERT_EQ(seen.size(), 2u) << c.typed;
            EXPECT_EQ(seen[0], *c.command) << c.typed;
            EXPECT_EQ(seen[1], *c.command) << c.typed;
        } else {
            EXPECT_TRUE(seen.empty()) << c.typed;
        }
    }
    // The listeners decide whether a file command was handled.
    listener =
        editor::file_commands(view_.get()).connect([](TessarinEditorView*, const editor::VimCommand&, bool&) {
        });
    // The new listener leaves handled untouched, so the result stays false. This also shows that
    // assigning to listener ended the first connection, which would have set it to true.
    EXPECT_FALSE(editor::on_vim_command(view_.get(), ":w"));
}
