/*
 * Composes the version text and the licence text, and builds the About dialog that shows both. The
 * version text feeds the dialog's version line and the heading of the licence text, so the two
 * agree. What the build supplies (version, revision, library notice) comes in as macros and a
 * constant, with a fallback when the generated header is absent. Each request builds a new dialog,
 * fills it completely and only then presents it.
 */
#include "app/about.h"

#include <fmt/format.h>

#include "app/application.h"
#include "updates/update_check.h"
#include "version.h"

#if __has_include("libraries.h")
#include "libraries.h"
#else
// Configured without the library-notice step: say so instead of listing nothing.
#define TESSARIN_REVISION "unknown"
// The code below needs this name and the revision whichever branch is taken, so a name added to
// one branch belongs in the other too.
inline constexpr const char TESSARIN_LIBRARY_NOTICE[] =
    "Libraries\n=========\n\nThis build was configured without its list of libraries.\n";
#endif

namespace tessarin::app {

namespace {

constexpr const char* WEBSITE = "https://github.com/brenmoralgroup/tessarin";

}  // namespace

std::string about_version_text() {
    // Version 1.2.0 without the generated header gives "1.2.0 (unknown)".
    return fmt::format("{} ({})", TESSARIN_VERSION, TESSARIN_REVISION);
}

const std::string& license_notice() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const std::string text = [] {
        std::string own =
            fmt::format("Tessarin {}\n\nCopyright © Brenmoral Group and the Tessarin contributors.\n\n",
                        about_version_text());
        return own + TESSARIN_LIBRARY_NOTICE;
    }();
    return text;
}

GtkWindow* show_about_dialog_window(GtkApplication* app) {
    // The maker's page is the download page the update banner falls back on.
    const std::string maker = fmt::format("Brenmoral Group <{}>", updates::DOWNLOAD_PAGE);
    // The null ends the list for GTK, which copies the strings; maker only has to live until the
    // call.
    const char* authors[] = {maker.c_str(), nullptr};
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, "Tessarin");
    gtk_about_dialog_set_logo_icon_name(about, APP_ID);
    gtk_about_dialog_set_version(about, about_version_text().c_str());
    gtk_about_dialog_set_license_type(about, GTK_LICENSE_CUSTOM);
    gtk_about_dialog_set_license(about, license_notice().c_str());
    gtk_about_dialog_set_wrap_license(about, TRUE);
    gtk_about_dialog_set_website(about, WEBSITE);
    gtk_about_dialog_set_website_label(about, "Source Code");
    gtk_about_dialog_set_authors(about, authors);
    gtk_about_dialog_set_comments(about, "A fast programmer’s editor for Linux desktops");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

    // Each entry is a name and, in angle brackets, its address; GTK links it.
    const char* built_with[] = {
        "GTK <https://www.gtk.org>",
        "GtkSourceView <https://gitlab.gnome.org/GNOME/gtksourceview>",
        "VTE <https://gitlab.gnome.org/GNOME/vte>",
        "GLib <https://gitlab.gnome.org/GNOME/glib>",
        "Pango <https://pango.gnome.org>",
        "Cairo <https://www.cairographics.org>",
        "Their C interfaces, used directly <https://docs.gtk.org>",
        "C++20 <https://isocpp.org>",
        "and the libraries listed under License",
        nullptr,
    };
    const char* spelling[] = {
        "Nuspell <https://nuspell.github.io>",
        "Hunspell dictionaries by their authors <https://hunspell.github.io>",
        nullptr,
    };
    const char* icons[] = {
        "Adwaita icons by the GNOME Project, CC BY-SA 3.0 "
        "<https://gitlab.gnome.org/GNOME/adwaita-icon-theme>",
        nullptr,
    };
    gtk_about_dialog_add_credit_section(about, "Built with", built_with);
    gtk_about_dialog_add_credit_section(about, "Spell checking", spelling);
    gtk_about_dialog_add_credit_section(about, "Icons", icons);

    // A null app or no active window leaves the dialog without a parent, and it is still
    // presented.
    if (GtkWindow* parent = app ? gtk_application_get_active_window(app) : nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_present(GTK_WINDOW(dialog));
    return GTK_WINDOW(dialog);
}

// Drops the returned window to fit the plain handler type that add_app_action takes.
void show_about_dialog(GtkApplication* app) {
    show_about_dialog_window(app);
}

}  // namespace tessarin::app
