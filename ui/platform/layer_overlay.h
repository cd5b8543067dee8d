#pragma once

#include <memory>

namespace vocarra {

// A small picture shown above every window, centred at the bottom of the screen, through the
// compositor's layer shell (zwlr_layer_shell_v1: sway, Hyprland, river, Wayfire). Unlike a
// window it takes no keyboard focus and no pointer input, so every key and click goes where
// it would go without it. A connection of its own to the compositor; used on one thread
// only, which reads the connection's events whenever `fd()` is readable (`dispatch()`).
class LayerOverlay {
  public:
    // A connection to the compositor of WAYLAND_DISPLAY, when it offers a layer shell; null
    // where it does not (GNOME, KDE's older versions), where there is no compositor to reach,
    // and on Windows.
    static std::unique_ptr<LayerOverlay> connect();

    virtual ~LayerOverlay() = default;
    // Shows `pixels` (premultiplied ARGB, 32 bits a pixel in the machine's byte order,
    // `width` x `height`, rows `stride` bytes apart) `bottom_gap` pixels above the bottom of
    // the screen's free area, in place of what it showed. False when the compositor is gone.
    virtual bool show(const unsigned char* pixels, int width, int height, int stride,
                      int bottom_gap) = 0;
    // Takes the picture off the screen.
    virtual void hide() = 0;
    // The connection's socket, and the reading of its events once it is readable; false
    // once the connection is broken (the compositor went): nothing more comes on it.
    virtual int fd() const = 0;
    virtual bool dispatch() = 0;
};

}  // namespace vocarra
