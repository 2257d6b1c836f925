#include "ui/remote/open_location.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/gobject.h"
#include "ui/remote/remote.h"
#include "support/app.h"
#include "support/home.h"
#include "ui/window/main_window.h"

using namespace tessarin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string cwd_uri(const std::string& relative) {
    auto file = base::adopt_ref(g_file_new_for_path((fs::current_path() / relative).c_str()));
    return base::take_string(g_file_get_uri(file.get()));
}

TEST(OpenLocationText, TypedAddressesBecomeLocations) {
    struct Case {
        const char* text;
        std::optional<std::string> location;
    };
    const Case cases[] = {
        {"bob@example.org:notes.txt", "sftp://bob@example.org/~/notes.txt"},
        {"bob@example.org:", "sftp://bob@example.org/~/"},
        {"example.org:/etc/hosts", "sftp://example.org/etc/hosts"},
        {"bob@example.org:~/src/a.c", "sftp://bob@example.org/~/src/a.c"},
        {"bob@example.org:~", "sftp://bob@example.org/~"},
        {"bob@example.org:my notes/ä.txt", "sftp://bob@example.org/~/my%20notes/%C3%A4.txt"},
        {"bob@example.org:a#b?c", "sftp://bob@example.org/~/a%23b%3Fc"},
        // A bracketed IPv6 address keeps its colons.
        {"bob@[fe80::1]:x.txt", "sftp://bob@[fe80::1]/~/x.txt"},
        // A location with "://" is taken as it is, port and IPv6 host included.
        {"sftp://bob@[::1]:2222/home/bob/a b.txt", "sftp://bob@[::1]:2222/home/bob/a b.txt"},
        {"  \t smb://server/share/x \u3000", "smb://server/share/x"},
        // A one-character host part is a drive-like local name; a '/' or a
        // space before the colon makes a local path.
        {"c:notes.txt", cwd_uri("c:notes.txt")},
        {"dir/bob@host:x", cwd_uri("dir/bob@host:x")},
        {"my host:x", cwd_uri("my host:x")},
        {":x", cwd_uri(":x")},
        {"/tmp/a b.txt", "file:///tmp/a%20b.txt"},
        {"~/notes.txt", cwd_uri("~/notes.txt")},
        {"", std::nullopt},
        {" \n\u00a0 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::location_from_text(c.text), c.location);
    }
}

TEST(OpenLocationText, AUserWithAPasswordIsNeverALocalPathAndThePasswordIsNeverKept) {
    struct Case {
        const char* text;
        std::optional<std::string> location;
        const char* kept;
    };
    const Case cases[] = {
        {"bob:secret@host:x", "sftp://bob:secret@host/~/x", "sftp://bob@host/~/x"},
        {"bob:secret@host", "sftp://bob:secret@host/~/", "sftp://bob@host/~/"},
        {"bob:secret@host:/etc/x", "sftp://bob:secret@host/etc/x", "sftp://bob@host/etc/x"},
        {"bob:secret@[::1]:x", "sftp://bob:secret@[::1]/~/x", "sftp://bob@[::1]/~/x"},
        // '@', '/' and ':' in the password; an '@' in the path stays there.
        {"bob:p@s/s:w@host:a@b.txt", "sftp://bob:p%40s%2Fs%3Aw@host/~/a%40b.txt",
         "sftp://bob@host/~/a%40b.txt"},
        {":secret@host:x", "sftp://:secret@host/~/x", "sftp://@host/~/x"},
        // No host: nothing to open, and no file named after the password.
        {"bob:secret@", std::nullopt, nullptr},
        {"bob:secret@/x", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto location = ui::location_from_text(c.text);
        EXPECT_EQ(location, c.location);
        if (!location || !c.kept) continue;
        EXPECT_EQ(ui::location_without_password(*location), c.kept);
        EXPECT_EQ(ui::location_display_name(*location).find("secret"), std::string::npos);
    }
}

class OpenLocationWindow : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        if (HasFatalFailure()) return;
        window_ = open();
    }
    void TearDown() override {
        if (auto dialog = dialog_.lock()) gtk_window_destroy(dialog.get());
        window_.reset();
        AppTest::TearDown();
    }
    ui::OpenLocationParts show() {
        GtkWindow* dialog = ui::show_open_location_dialog(window_);
        dialog_.set(dialog);
        return ui::open_location_parts(dialog);
    }
    bool dialog_open() { return static_cast<bool>(dialog_.lock()); }

    base::Ref<ui::MainWindow> window_;
    base::WeakRef<GtkWindow> dialog_;
};

TEST_F(OpenLocationWindow, EmptyAddressOpensNothingAndCancelCloses) {
    TESSARIN_REQUIRE_DISPLAY();
    auto parts = show();
    EXPECT_EQ(parts.recent, nullptr);
    auto dialog = dialog_.lock();
    EXPECT_STREQ(gtk_window_get_title(dialog.get()), "Open Location");
    EXPECT_TRUE(gtk_window_get_modal(dialog.get()));
    EXPECT_EQ(gtk_window_get_transient_for(dialog.get()), GTK_WINDOW(window_.get()));
    dialog.reset();

    for (const char* text : {"", "   "}) {
        gtk_editable_set_text(GTK_EDITABLE(parts.entry), text);
        g_signal_emit_by_name(parts.open, "clicked");
        EXPECT_TRUE(dialog_open());
    }
    g_signal_emit_by_name(parts.cancel, "clicked");
    test::drain_main_context();
    EXPECT_FALSE(dialog_open());
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(OpenLocationWindow, RecentLocationFillsTheEntryWithoutOpening) {
    TESSARIN_REQUIRE_DISPLAY();
    ui::remember_location("sftp://host/older/");
    ui::remember_location("sftp://bob:secret@host/newer/");
    auto parts = show();
    ASSERT_NE(parts.recent, nullptr);
    GtkListBoxRow* first = gtk_list_box_get_row_at_index(parts.recent, 0);
    GtkListBoxRow* second = gtk_list_box_get_row_at_index(parts.recent, 1);
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(first))), "sftp://bob@host/newer/");

    gtk_list_box_select_row(parts.recent, second);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(parts.entry)), "sftp://host/older/");
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(parts.entry)), 18);
    test::drain_main_context();
    EXPECT_TRUE(dialog_open());
    EXPECT_TRUE(test::open_message_dialogs().empty());
}

TEST_F(OpenLocationWindow, OpenClosesTheWindowAndOpensTheTypedLocation) {
    TESSARIN_REQUIRE_DISPLAY();
    auto parts = show();
    gtk_editable_set_text(GTK_EDITABLE(parts.entry), " bob@example.invalid:notes.txt ");
    g_signal_emit_by_name(parts.open, "clicked");
    EXPECT_FALSE(dialog_open());
    // This process reaches no GVfs, so the sftp location fails to open.
    ASSERT_TRUE(test::run_until([] { return !test::open_message_dialogs().empty(); }));
    GtkMessageDialog* message = test::open_message_dialogs().back();
    EXPECT_EQ(test::string_property(message, "text"), "Open Location");
    EXPECT_TRUE(test::string_property(message, "secondary-text")
                    .starts_with("sftp://bob@example.invalid/~/notes.txt could not be opened. "));
}

}  // namespace
