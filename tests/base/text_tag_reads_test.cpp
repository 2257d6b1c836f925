/*
 * Builds text tags coloured in two ways or not at all, then reads several properties in one
 * g_object_get call. The "foreground" property must come back as a GdkRGBA, whichever property set
 * the colour.
 */
#include "base/text_tag_reads.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "base/gobject.h"

using namespace tessarin;

namespace {

base::Ref<GtkTextTag> tag_with(const char* property, const char* colour) {
    auto tag = base::adopt_ref(gtk_text_tag_new(nullptr));
    if (property) {
        GdkRGBA rgba;
        EXPECT_TRUE(gdk_rgba_parse(&rgba, colour));
        // "foreground" is set from a colour string, the "-rgba" property from a pointer to a
        // GdkRGBA, so each needs its own kind of argument.
        if (std::string(property) == "foreground")
            g_object_set(tag.get(), "foreground", colour, nullptr);
        else
            g_object_set(tag.get(), property, &rgba, nullptr);
    }
    return tag;
}

}  // namespace

// The accessibility bridge reads a coloured tag's "foreground" as a GdkRGBA
// among its other properties; the read must give the colour, not leave the
// pointer as it was.
TEST(TextTagReads, ATagsForegroundReadsAsItsColourAmongOtherProperties) {
    struct Case {
        const char* set_with;
        const char* colour;
        bool coloured;
    };
    const Case cases[] = {
        {"foreground", "#ff0000", true},
        {"foreground-rgba", "rgb(0,128,255)", true},
        {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set_with ? c.set_with : "no colour");
        auto tag = tag_with(c.set_with, c.colour);
        g_object_set(tag.get(), "weight", 700, nullptr);
        int weight = 0;
        // Starts as the opposite of the expected answer, so a read that leaves it untouched fails.
        gboolean set = !c.coloured;
        GdkRGBA* rgba = nullptr;
        int after = 0;
        // The arguments are walked in order, so a second "weight" behind the colour shows that the
        // walk went on past it.
        g_object_get(tag.get(), "weight", &weight, "foreground-set", &set, "foreground", &rgba, "weight",
                     &after, nullptr);
        EXPECT_EQ(weight, 700);
        EXPECT_EQ(bool(set), c.coloured);
        EXPECT_EQ(after, 700) << "the properties after the colour are read too";
        if (!c.coloured) {
            EXPECT_EQ(rgba, nullptr);
            continue;
        }
        ASSERT_NE(rgba, nullptr);
        GdkRGBA expected;
        ASSERT_TRUE(gdk_rgba_parse(&expected, c.colour));
        EXPECT_TRUE(gdk_rgba_equal(rgba, &expected));
        // The read hands over a colour that belongs to the caller.
        gdk_rgba_free(rgba);
    }
}
