/* Waits until the screen shows the benchmarks' marker text and prints the
 * milliseconds since it started ("cap" after the given seconds). The files
 * the benchmarks open begin with lines of full blocks (U+2588), which any
 * editor draws as large dark areas that its own window frame, menus and
 * labels never have; so the first screen grab holding that much dark is
 * the first drawn text. Looks at every other pixel of every other row of
 * the top left 1200x900 pixels.
 *
 * Usage: first_text SECONDS [DARK_SAMPLES] */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: first_text SECONDS [DARK_SAMPLES]\n");
        return 2;
    }
    const long cap_ms = atol(argv[1]) * 1000L;
    const long wanted = argc > 2 ? atol(argv[2]) : 4000;
    const long start = now_ms();
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_text: no display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    /* The programs' windows open at the top left corner; a smaller grab
     * takes less of the processor the programs are timed on. */
    const int width = attributes.width < 1200 ? attributes.width : 1200;
    const int height = attributes.height < 900 ? attributes.height : 900;
    const struct timespec pause = {0, 20 * 1000000L};
    while (now_ms() - start < cap_ms) {
        XImage* image = XGetImage(display, root, 0, 0, (unsigned)width, (unsigned)height,
                                  AllPlanes, ZPixmap);
        long dark = 0;
        if (image) {
            for (int y = 0; y < image->height; y += 2)
                for (int x = 0; x < image->width; x += 2) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                    if (r * 299 + g * 587 + b * 114 < 80 * 1000) ++dark;
                }
            XDestroyImage(image);
        }
        if (dark >= wanted) {
            printf("%ld\n", now_ms() - start);
            return 0;
        }
        nanosleep(&pause, NULL);
    }
    printf("cap\n");
    return 0;
}
