#include "engine/platform/x11/x11_shared.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <mutex>

namespace vocarra {

namespace {

// Xlib's default handler ends the process on any protocol error; an error on one of our
// requests must only fail that request.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

void init_xlib_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignore_x_error);
    });
}

Window active_window(Display* d) {
    const Atom property = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
    if (property == None) {
        return None;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    const int status = XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &raw);
    XMemory<unsigned char> data(raw);
    if (status != Success || type != XA_WINDOW || format != 32 || count != 1 || !data) {
        return None;
    }
    return static_cast<Window>(*reinterpret_cast<unsigned long*>(data.get()));
}

std::vector<std::string> wm_class_from(Display* d, Window w) {
    constexpr int MOST_LEVELS = 32;
    for (int level = 0; level < MOST_LEVELS && w != None; ++level) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(d, w, &hint)) {
            XMemory<char> name(hint.res_name);
            XMemory<char> klass(hint.res_class);
            std::vector<std::string> out;
            for (const char* part : {name.get(), klass.get()}) {
                if (part && *part) {
                    out.emplace_back(part);
                }
            }
            return out;
        }
        Window root = None;
        Window parent = None;
        Window* children_raw = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children_raw, &count)) {
            break;
        }
        XMemory<Window> children(children_raw);
        if (parent == root) {
            break;
        }
        w = parent;
    }
    return {};
}

Window focus_window(Display* d) {
    Window w = None;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return w == PointerRoot ? None : w;
}

unsigned long client_of(Display* d, Window w) {
    // Xlib keeps the connection's resource-id mask in this field (Xlibint.h calls it
    // resource_mask); the server gives every client the same mask, and the bits above it
    // number the client.
    const XID mask = reinterpret_cast<_XPrivDisplay>(d)->private4;
    return w & ~mask;
}

}  // namespace vocarra
