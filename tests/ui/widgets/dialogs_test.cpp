/*
 * Tests alerts, message dialogs, opening of addresses and caption labels, and then that Escape
 * closes the application's dialogs. The first fixture needs only a bare parent window and finds
 * alerts by listing the open message dialogs. The second runs the main window, opens dialogs
 * through their actions, finds them by title and sends key presses to the active window. Answers,
 * launches and closing finish in the main loop, so a test has to run the loop before it checks
 * them.
 */
#include "ui/widgets/dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/project.h"
#include "support/app.h"
#include "support/home.h"
#include "support/keys.h"
#include "support/log_capture.h"
#include "ui/projects/projects.h"

using namespace tessarin;
using namespace std::chrono_literals;
using test::open_message_dialogs;
using test::string_property;

namespace {

bool bool_property(gpointer object, const char* name) {
    // g_object_get writes a whole gboolean, which is an int, so a C++ bool would be too small to
    // receive it.
    gboolean value = FALSE;
    g_object_get(object, name, &value, nullptr);
    return value;
}

std::vector<std::string> button_labels(GtkWindow* dialog) {
    std::vector<std::string> out;
    // A button's response id is its place in the alert, so ids 0, 1 and 2 give the labels in the
    // order they were listed. Ids without a button are skipped, and ids from 8 up are not looked
    // at.
    for (int id = 0; id < 8; ++id) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), id);
        if (button) out.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
    return out;
}

class DialogsTest : public test::HomeTest {
protected:
    void SetUp() override {
        TESSARIN_REQUIRE_DISPLAY();
        parent_ = GTK_WINDOW(gtk_window_new());
        gtk_window_present(parent_);
    }
    void TearDown() override {
        // GTK keeps a toplevel window alive until it is destroyed, so an alert left open here
        // would be counted by open_message_dialogs in the next test.
        for (GtkMessageDialog* dialog : open_message_dialogs()) gtk_window_destroy(GTK_WINDOW(dialog));
        // The parent is null when a test has already closed it or SetUp stopped before creating
        // it.
        if (parent_) gtk_window_destroy(parent_);
        test::drain_main_context();
    }

    // Shows a three-button alert and records its answer.
    GtkWindow* ask(std::optional<int>& answer, int cancel = 0) {
        ui::Alert alert;
        alert.message = "Save changes?";
        alert.detail = "They will be lost.";
        alert.buttons = {"Cancel", "Close Without Saving", "Save"};
        alert.cancel_button = cancel;
        alert.default_button = 2;
        // The callback writes through a reference to the caller's variable, which therefore has to
        // live until the answer has arrived.
        return ui::show_alert(parent_, alert, [&answer](int index) { answer = index; });
    }

    GtkWindow* parent_ = nullptr;
};

TEST_F(DialogsTest, AlertReportsTheChosenButtonOnceTheDialogIsGone) {
    std::optional<int> answer;
    GtkWindow* dialog = ask(answer);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), parent_);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(button_labels(dialog), (std::vector<std::string>{"Cancel", "Close Without Saving", "Save"}));
    EXPECT_EQ(string_property(dialog, "text"), "Save changes?");
    EXPECT_EQ(string_property(dialog, "secondary-text"), "They will be lost.");

    base::WeakRef<GtkWindow> weak(dialog);
    gtk_dialog_response(GTK_DIALOG(dialog), 2);
    EXPECT_FALSE(answer) << "the answer comes from the main loop";
    ASSERT_TRUE(test::run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 2);
    // The alert is already off the screen when the callback has run, so a callback may show
    // another one without the two overlapping.
    EXPECT_TRUE(open_message_dialogs().empty());
    // References still held by pending main loop work are dropped here, before the check that
    // nothing keeps the dialog alive.
    test::drain_main_context();
    EXPECT_FALSE(weak.lock()) << "the alert is finalised";
}

// Escape, the close button and the parent window going away all count as
// the cancel button, or -1 when the alert has none.
TEST_F(DialogsTest, DismissingTheAlertCountsAsCancel) {
    struct Case {
        const char* name;
        int cancel;
        bool close_parent;
    };
    for (const Case& c : {Case{"closed", 0, false}, Case{"closed without cancel button", -1, false},
                          Case{"parent closed", 0, true}}) {
        SCOPED_TRACE(c.name);
        // A case that closes the parent leaves it null, so a case that comes after it needs a new
        // window.
        if (!parent_) {
            parent_ = GTK_WINDOW(gtk_window_new());
            gtk_window_present(parent_);
        }
        std::optional<int> answer;
        GtkWindow* dialog = ask(answer, c.cancel);
        // The exchange clears parent_ before the window is destroyed, so TearDown does not destroy
        // it a second time.
        if (c.close_parent)
            gtk_window_destroy(std::exchange(parent_, nullptr));
        else
            gtk_window_close(dialog);
        ASSERT_TRUE(test::run_until([&] { return answer.has_value(); }));
        // Closing a GtkDialog makes GTK send a negative response of its own,
        // GTK_RESPONSE_DELETE_EVENT or -4. The caller must get the alert's cancel value instead,
        // which is 0 or -1 here.
        EXPECT_EQ(*answer, c.cancel);
        test::drain_main_context();
        EXPECT_TRUE(open_message_dialogs().empty());
    }
}

TEST_F(DialogsTest, TextsAreShownAsTheyAreNeverAsMarkupOrFormats) {
    // Used as a printf format, %s and %d would read arguments that were never passed. Read as
    // markup, the unclosed tags and the bare ampersand would not parse, and the text would be
    // lost.
    ui::show_message_dialog(parent_, "Could not open \u201c100%s <b>.txt\u201d", "Error %d & <i>");
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(string_property(dialogs[0], "text"), "Could not open \u201c100%s <b>.txt\u201d");
    EXPECT_EQ(string_property(dialogs[0], "secondary-text"), "Error %d & <i>");
    EXPECT_FALSE(bool_property(dialogs[0], "use-markup"));
    EXPECT_FALSE(bool_property(dialogs[0], "secondary-use-markup"));
}

TEST_F(DialogsTest, MessageDialogHasOneCloseButtonAndIsModalOnItsParent) {
    ui::show_message_dialog(parent_, "Nothing to Reopen", "This document has not been saved.");
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    GtkWindow* dialog = GTK_WINDOW(dialogs[0]);
    EXPECT_EQ(gtk_window_get_transient_for(dialog), parent_);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    // The underscore marks the keyboard mnemonic. It is part of the label string and is not drawn.
    EXPECT_EQ(button_labels(dialog), std::vector<std::string>{"_Close"});
    gtk_dialog_response(GTK_DIALOG(dialog), 0);
    EXPECT_TRUE(test::run_until([] { return open_message_dialogs().empty(); }));
}

TEST_F(DialogsTest, MessageDialogForAWidgetLogsAndUsesItsWindow) {
    test::LogCapture logs;
    GtkWidget* inside = gtk_label_new("x");
    gtk_window_set_child(parent_, inside);
    ui::show_message_dialog_for(inside, "Could not save \u201ca.txt\u201d", "Permission denied");
    auto errors = logs.at_least(spdlog::level::err, "tessarin::ui::tabs");
    // One failure gives one log entry, with the message and the detail joined by a colon, besides
    // the alert.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Could not save \u201ca.txt\u201d: Permission denied");
    auto dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), parent_);
    // The first alert has to go, or the count of one below would not single out the new alert.
    gtk_window_destroy(GTK_WINDOW(dialogs[0]));

    // A widget outside any window gives an alert without a parent.
    auto loose = base::adopt_ref(g_object_ref_sink(gtk_label_new("loose")));
    // No container owns this label, so the sunk reference in loose is what keeps it alive during
    // the call.
    ui::show_message_dialog_for(GTK_WIDGET(loose.get()), "Could Not Print", "No printer");
    dialogs = open_message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), nullptr);
}

TEST_F(DialogsTest, FailedLaunchShowsTheErrorAndTheAddress) {
    const std::string uri = "tessarin-no-such-scheme:nothing";
    ui::open_uri(parent_, uri);
    // The launch reports its failure through the main loop, so the alert is not there yet when
    // open_uri returns.
    ASSERT_TRUE(test::run_until([] { return !open_message_dialogs().empty(); }));
    GtkMessageDialog* dialog = open_message_dialogs()[0];
    EXPECT_EQ(string_property(dialog, "text"), "Could Not Open the Web Page");
    const std::string detail = string_property(dialog, "secondary-text");
    const std::string tail = "\n\n" + uri;
    // The detail is the error, an empty line and the address. The wording of the error is not
    // fixed, so only the end is compared, and the greater length shows that some error text comes
    // before it.
    ASSERT_GT(detail.size(), tail.size());
    EXPECT_EQ(detail.substr(detail.size() - tail.size()), tail);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), parent_);
}

TEST_F(DialogsTest, FailedLaunchAfterTheWindowClosedShowsNothing) {
    ui::open_uri(parent_, "tessarin-no-such-scheme:nothing");
    // The main loop has not run since the launch began, so the answer arrives when the parent is
    // already gone.
    gtk_window_destroy(std::exchange(parent_, nullptr));
    // Until the launch has given its answer.
    EXPECT_TRUE(test::run_until_quiet());
    EXPECT_TRUE(open_message_dialogs().empty());
}

TEST_F(DialogsTest, CaptionWrapsAtFiftySixCharacters) {
    // A new widget starts with a floating reference. Sinking and adopting it lets the label be
    // freed without ever having a parent.
    auto label = base::adopt_ref(g_object_ref_sink(ui::caption_label("A long explanation that wraps")));
    GtkLabel* l = GTK_LABEL(label.get());
    EXPECT_STREQ(gtk_label_get_text(l), "A long explanation that wraps");
    EXPECT_TRUE(gtk_label_get_wrap(l));
    // Equal minimum and maximum widths keep the wrapping at 56 characters, whether the text is
    // short or long.
    EXPECT_EQ(gtk_label_get_width_chars(l), 56);
    EXPECT_EQ(gtk_label_get_max_width_chars(l), 56);
    EXPECT_FLOAT_EQ(gtk_label_get_xalign(l), 0.0f);
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(l), "dim-label"));
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(l), "caption"));
}

// Every dialog and tool window with a Cancel or Close button closes on
// Escape, pressed as a user presses it, wherever its keyboard focus starts.
class EscapeClosesTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this check keeps
        // window_ from being used when it was not set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    }
    // The shown window titled `title`, other than the main window.
    GtkWindow* shown(const char* title) {
        GListModel* toplevels = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
            // The list hands out a new reference, released at the end of each pass. The pointer
            // returned below is borrowed from GTK's own list of toplevels and is good only until
            // that window is destroyed.
            auto window = base::adopt_ref(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
            // A window may have no title. The null check has to come before the std::string is
            // built, which must not be given a null pointer.
            const char* shown_title = gtk_window_get_title(window.get());
            if (window.get() != GTK_WINDOW(window_.get()) &&
                gtk_widget_get_visible(GTK_WIDGET(window.get())) && shown_title &&
                std::string(shown_title) == title)
                return window.get();
        }
        return nullptr;
    }
};

TEST_F(EscapeClosesTest, EveryDialogWithCancelOrClose) {
    const std::filesystem::path folder = home_.work() / "web";
    std::filesystem::create_directories(folder);
    // The project is written and opened first so that the Project Settings dialog has a project to
    // show.
    const config::Project project = config::project_file_name(folder, "Web");
    ASSERT_TRUE(config::write_project_file(project));
    ui::open_project(window_, project.path);
    ASSERT_TRUE(ui::window_project(window_));
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));

    struct Case {
        const char* action;
        const char* title;
    };
    const Case cases[] = {
        {"win.text-sort-dialog", "Sort Lines"},
        {"win.text-process-lines", "Process Lines Containing"},
        {"win.text-columns", "Columns"},
        {"win.text-prefix-suffix", "Prefix/Suffix Lines"},
        {"win.text-factory", "Text Factory"},
        {"win.apply-filter", "Apply Filter"},
        {"win.goto-line", "Go to Line"},
        {"win.open-location", "Open Location"},
        {"win.new-project", "New Project"},
        {"win.project-settings", "Project Settings"},
        {"app.preferences", "Preferences"},
        // The focus starts in the search pattern, a search entry.
        {"win.find-in-files", "Find and Replace in Files"},
        // The focus starts in the replacement, a plain entry.
        {"win.replace-in-files", "Find and Replace in Files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string action(c.action);
        // The prefix picks the action group, and the group knows the action by its bare name. Both
        // prefixes are four characters long, so substr(4) turns win.goto-line into goto-line.
        if (action.starts_with("app."))
            g_action_group_activate_action(G_ACTION_GROUP(app_.get()), action.substr(4).c_str(), nullptr);
        else
            g_action_group_activate_action(G_ACTION_GROUP(window_.get()), action.substr(4).c_str(), nullptr);
        ASSERT_TRUE(test::run_until([&] { return shown(c.title) != nullptr; }));
        GtkWindow* dialog = shown(c.title);
        ASSERT_TRUE(test::make_active(dialog));
        ASSERT_TRUE(test::press_keys({"Escape"}));
        // The last two cases share a title, so the dialog of the first must be gone before the
        // second starts, or shown would find the old one.
        EXPECT_TRUE(test::run_until([&] { return shown(c.title) == nullptr; }));
        // A dialog that stayed would hold the keys of the next case.
        if (GtkWindow* left = shown(c.title)) gtk_window_destroy(left);
        // The next action should start from the main window, as it would for a user, and not from
        // whatever window the closed dialog left active.
        ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    }
}

// A widget that takes Escape for itself keeps it: an open drop-down list
// closes and its dialog stays.
TEST_F(EscapeClosesTest, AnOpenDropDownListClosesFirst) {
    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "text-columns", nullptr);
    ASSERT_TRUE(test::run_until([&] { return shown("Columns") != nullptr; }));
    GtkWindow* dialog = shown("Columns");
    ASSERT_TRUE(test::make_active(dialog));
    std::vector<GtkWidget*> drop_downs;
    // The lambda calls itself, which needs a named std::function captured by reference. It visits
    // a widget before its children, so the list is in tree order.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        if (GTK_IS_DROP_DOWN(widget)) drop_downs.push_back(widget);
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child))
            walk(child);
    };
    walk(GTK_WIDGET(dialog));
    ASSERT_FALSE(drop_downs.empty());
    GtkPopover* popover = nullptr;
    // GtkDropDown has no getter for its popover, so the popover is searched for among the child
    // widgets, and the first one found is kept.
    std::function<void(GtkWidget*)> find_popover = [&](GtkWidget* widget) {
        if (!popover && GTK_IS_POPOVER(widget)) popover = GTK_POPOVER(widget);
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
             child = gtk_widget_get_next_sibling(child))
            find_popover(child);
    };
    find_popover(drop_downs.front());
    ASSERT_TRUE(popover);
    gtk_widget_grab_focus(drop_downs.front());
    // Space opens the drop-down that has the focus, which is why the focus is moved there first.
    ASSERT_TRUE(test::press_keys({"space"}));
    // The list must be on the screen before Escape is pressed. Otherwise the key could go to the
    // dialog and close it.
    ASSERT_TRUE(test::run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popover)) != FALSE; }));
    ASSERT_TRUE(test::press_keys({"Escape"}));
    EXPECT_TRUE(test::run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(popover)); }));
    test::drain_main_context();
    // Comparing with the same pointer shows that the dialog stayed open, and the drain before it
    // gives a late close the chance to show.
    EXPECT_EQ(shown("Columns"), dialog);
    // With the list closed nothing takes Escape first, so the same key now closes the dialog.
    ASSERT_TRUE(test::press_keys({"Escape"}));
    EXPECT_TRUE(test::run_until([&] { return shown("Columns") == nullptr; }));
}

}  // namespace
