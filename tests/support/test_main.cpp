// The test program's entry: test-wide environment defaults, then GoogleTest.

#include <glib.h>
#include <gtest/gtest.h>

#include "base/log.h"

int main(int argc, char** argv) {
    // Defaults only: a developer's own setting wins.
    g_setenv("GTK_A11Y", "none", FALSE);
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    g_setenv("GIO_USE_VFS", "local", FALSE);
    // Widget tests need no GL; the cairo renderer is quick under Xvfb and the
    // shader cache would otherwise land in a test's temporary home.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
    tessarin::base::init_logging();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
