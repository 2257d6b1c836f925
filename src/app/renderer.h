#pragma once
// Which of GTK's renderers draws the windows. GTK's GL renderer on a GL that
// the processor emulates (a virtual display, a remote X session, a machine
// without a graphics driver) spends seconds compiling shaders before the
// first frame and draws slower than cairo does there, so on such a GL the
// program asks for cairo, unless the user chose a renderer in GSK_RENDERER.

#include <string_view>

namespace tessarin::app {

// Whether a GL renderer string names a GL done in software (llvmpipe,
// softpipe or swrast, in any case).
bool is_software_gl(std::string_view renderer);

// Picks cairo on a software GL. Must run after the display is open and
// before GTK makes its first renderer, which reads the choice once.
void choose_renderer();

}  // namespace tessarin::app
