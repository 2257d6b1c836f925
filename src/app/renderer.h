#pragma once
// Which of GTK's renderers draws the windows. GTK's GL renderer on a GL that
// the processor emulates (a virtual display, a remote X session, a machine
// without a graphics driver) spends seconds compiling shaders before the
// first frame and draws slower than cairo does there, so on such a GL the
// program asks for cairo, unless the user chose a renderer in GSK_RENDERER.
// An X server that offers no direct rendering at all can only have its GL
// done in software: there GTK is told before it opens the display to leave
// GL alone, which spares loading and starting the software GL (a good part
// of the program's start) only to draw with cairo.

#include <string_view>
#include <vector>

namespace tessarin::app {

// Whether a GL renderer string names a GL done in software (llvmpipe,
// softpipe or swrast, in any case).
bool is_software_gl(std::string_view renderer);

// Whether an X server offering these extensions can only give a GL done in
// software: it has none of the direct-rendering extensions (DRI3, DRI2)
// through which Mesa reaches a graphics card, nor NVIDIA's own GLX.
bool x_server_gl_is_software(const std::vector<std::string_view>& extensions);

// Before GTK opens the display: when it will be an X server whose GL can only
// be software, and the user chose no renderer, turns GTK's GL off and asks
// for cairo. True when it did.
bool leave_gl_alone_on_software_x_server();

// Picks cairo on a software GL. Must run after the display is open and
// before GTK makes its first renderer, which reads the choice once.
void choose_renderer();

}  // namespace tessarin::app
