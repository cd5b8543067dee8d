#pragma once

// What the X11 backends share: Xlib set up once for threads and for errors that must not
// end the process, memory Xlib hands out, and the window that has the user's attention.
#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace vocarra {

// XInitThreads, and an error handler that lets a failed request fail alone (Xlib's default
// ends the process). Call before the first XOpenDisplay of a backend.
void init_xlib_once();

// Memory Xlib hands out, freed by XFree.
struct XFreer {
    void operator()(void* p) const {
        if (p) {
            XFree(p);
        }
    }
};
template <class T>
using XMemory = std::unique_ptr<T, XFreer>;

// The window the window manager reports as active (_NET_ACTIVE_WINDOW), or None.
Window active_window(Display* d);

// The window with the input focus, or None (also for PointerRoot).
Window focus_window(Display* d);

// Both parts of the WM_CLASS of `w`, or of the nearest window above it that has one (the
// focus may sit on a child of the program's top-level window).
std::vector<std::string> wm_class_from(Display* d, Window w);

// The part of a window's id that names the X client (the connection) that made it: two
// windows of one program's connection share it.
unsigned long client_of(Display* d, Window w);

}  // namespace vocarra
