#include "app/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace tessarin;

namespace {

// The renderer strings Mesa's software drivers give, and hardware ones that
// must not be taken for them.
TEST(Renderer, SoftwareGlIsKnownByItsDriverName) {
    struct Case {
        std::string renderer;
        bool software;
    };
    const std::vector<Case> cases = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE", true},
        {"softpipe", true},
        {"Software Rasterizer (swrast)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::is_software_gl(c.renderer), c.software) << c.renderer;
}

// Mesa reaches a card through DRI3 or DRI2, NVIDIA's driver through its own
// GLX; an X server with none of them (a virtual or remote one) leaves only
// software GL.
TEST(Renderer, XServerWithoutDirectRenderingHasOnlySoftwareGl) {
    struct Case {
        std::vector<std::string_view> extensions;
        bool software;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{"GLX", "RENDER", "Present", "MIT-SHM"}, true},
        {{"GLX", "DRI3", "Present"}, false},
        {{"GLX", "DRI2"}, false},
        {{"GLX", "NV-GLX", "NV-CONTROL"}, false},
        {{"dri3", "DRI3-fake"}, true},
    };
    for (const Case& c : cases) {
        std::string names;
        for (auto name : c.extensions) names += std::string(name) + " ";
        EXPECT_EQ(app::x_server_gl_is_software(c.extensions), c.software) << names;
    }
}

}  // namespace
