// Presses key chords into the focused window of a wlroots desktop, through the program's
// own virtual keyboard: what the Wayland tests use to end a dialog or a line. A keyboard
// that types at once after it appears loses its first key in some toolkits, so this one
// waits a moment before the first chord and between chords.
//
//     vocarra_wayland_key CHORD...     e.g. vocarra_wayland_key enter
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "engine/typing/wayland/wayland_keys.h"
#include "engine/typing/wayland/wayland_link.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    std::shared_ptr<vocarra::WaylandLink> link = vocarra::WaylandLink::connect();
    if (!link || !link->globals().virtual_keyboard) {
        std::fprintf(stderr, "no Wayland compositor with a virtual keyboard here\n");
        return 1;
    }
    vocarra::WaylandKeys keys(link);
    try {
        for (int i = 1; i < argc; ++i) {
            std::this_thread::sleep_for(300ms);
            keys.send(argv[i]);
        }
        std::this_thread::sleep_for(300ms);  // the keys reach the compositor before the end
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
