// The recording indicator on a wlroots compositor: a surface of the layer shell's overlay
// layer, drawn from shared-memory buffers.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/platform/layer_overlay.h"

// The generated header names an argument "namespace", a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace

namespace vocarra {

namespace {

// The name the compositor may show for the surface (sway's layer rules match it).
constexpr const char* NAMESPACE = "vocarra-indicator";

// One picture in shared memory, attached to the surface until the compositor releases it.
struct Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    bool busy = false;

    ~Buffer() {
        if (buffer) {
            wl_buffer_destroy(buffer);
        }
        if (data) {
            munmap(data, size);
        }
    }
};

void on_buffer_release(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener BUFFER_LISTENER = {on_buffer_release};

class WaylandLayerOverlay final : public LayerOverlay {
  public:
    ~WaylandLayerOverlay() override {
        _drop_surface();
        buffers_.clear();
        if (layer_shell_) {
            if (layer_shell_version_ >= 3) {
                zwlr_layer_shell_v1_destroy(layer_shell_);
            } else {
                wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layer_shell_));
            }
        }
        if (shm_) {
            wl_shm_destroy(shm_);
        }
        if (compositor_) {
            wl_compositor_destroy(compositor_);
        }
        if (registry_) {
            wl_registry_destroy(registry_);
        }
        if (display_) {
            wl_display_disconnect(display_);
        }
    }

    // Connects and learns the globals; false without a compositor or a layer shell.
    bool start() {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            return false;
        }
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener listener = {on_global,
                                                      [](void*, wl_registry*, std::uint32_t) {}};
        wl_registry_add_listener(registry_, &listener, this);
        return wl_display_roundtrip(display_) >= 0 && compositor_ && shm_ && layer_shell_;
    }

    bool show(const unsigned char* pixels, int width, int height, int stride,
              int bottom_gap) override {
        if (width <= 0 || height <= 0 || _broken()) {
            return false;
        }
        if (!surface_ && !_make_surface(width, height, bottom_gap)) {
            return false;
        }
        if (width != width_ || height != height_) {
            zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(width),
                                           static_cast<std::uint32_t>(height));
            width_ = width;
            height_ = height;
        }
        Buffer* b = _free_buffer(width, height);
        if (!b) {
            return false;
        }
        for (int y = 0; y < height; ++y) {
            std::memcpy(
                static_cast<unsigned char*>(b->data) + static_cast<std::size_t>(y) * width * 4,
                pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 4);
        }
        b->busy = true;
        wl_surface_attach(surface_, b->buffer, 0, 0);
        wl_surface_damage(surface_, 0, 0, width, height);
        wl_surface_commit(surface_);
        wl_display_flush(display_);
        return !_broken();
    }

    void hide() override {
        _drop_surface();
        if (display_) {
            wl_display_flush(display_);
        }
    }

    int fd() const override { return wl_display_get_fd(display_); }

    bool dispatch() override {
        if (_broken()) {
            return false;
        }
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                return false;
            }
        }
        wl_display_flush(display_);
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            wl_display_read_events(display_);
        } else {
            wl_display_cancel_read(display_);
        }
        wl_display_dispatch_pending(display_);
        if (closed_) {
            _drop_surface();  // the compositor took it away (its output went, say)
        }
        return !_broken();
    }

    static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version) {
        auto* self = static_cast<WaylandLayerOverlay*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            self->compositor_ = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 1));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->shm_ =
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
            self->layer_shell_version_ = std::min<std::uint32_t>(version, 3);
            self->layer_shell_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
                registry, name, &zwlr_layer_shell_v1_interface, self->layer_shell_version_));
        }
    }

    static void on_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                             std::uint32_t, std::uint32_t) {
        auto* self = static_cast<WaylandLayerOverlay*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        self->configured_ = true;
    }

    static void on_closed(void* data, zwlr_layer_surface_v1*) {
        static_cast<WaylandLayerOverlay*>(data)->closed_ = true;
    }

  private:
    bool _broken() const { return !display_ || wl_display_get_error(display_) != 0; }

    // A surface on the overlay layer, anchored to the bottom edge (so centred along it), with
    // no keyboard interactivity and an empty input region; the compositor's first configure
    // is waited for, as the protocol asks before the first buffer.
    bool _make_surface(int width, int height, int bottom_gap) {
        surface_ = wl_compositor_create_surface(compositor_);
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            layer_shell_, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, NAMESPACE);
        static const zwlr_layer_surface_v1_listener listener = {on_configure, on_closed};
        zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height));
        zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
        zwlr_layer_surface_v1_set_margin(layer_, 0, 0, bottom_gap, 0);
        zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, 0);
        wl_region* none = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
        width_ = width;
        height_ = height;
        configured_ = false;
        closed_ = false;
        wl_surface_commit(surface_);
        for (int i = 0; i < 4 && !configured_ && !closed_; ++i) {
            if (wl_display_roundtrip(display_) < 0) {
                break;
            }
        }
        if (!configured_ || closed_) {
            _drop_surface();
            return false;
        }
        return true;
    }

    void _drop_surface() {
        if (layer_) {
            zwlr_layer_surface_v1_destroy(layer_);
            layer_ = nullptr;
        }
        if (surface_) {
            wl_surface_destroy(surface_);
            surface_ = nullptr;
        }
        configured_ = false;
        closed_ = false;
        width_ = 0;
        height_ = 0;
    }

    // A buffer of that size the compositor is not reading; a new one when there is none.
    Buffer* _free_buffer(int width, int height) {
        dispatch();  // releases that came meanwhile
        for (const std::unique_ptr<Buffer>& b : buffers_) {
            if (!b->busy && b->width == width && b->height == height) {
                return b.get();
            }
        }
        // Old sizes are of no more use once the compositor let go of them.
        std::erase_if(buffers_, [&](const std::unique_ptr<Buffer>& b) {
            return !b->busy && (b->width != width || b->height != height);
        });
        if (buffers_.size() >= 4) {
            return nullptr;  // the compositor holds them all: this picture is left out
        }
        auto b = std::make_unique<Buffer>();
        b->width = width;
        b->height = height;
        b->size = static_cast<std::size_t>(width) * height * 4;
        const int fd = memfd_create("vocarra-indicator", MFD_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        if (ftruncate(fd, static_cast<off_t>(b->size)) != 0) {
            close(fd);
            return nullptr;
        }
        void* data = mmap(nullptr, b->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        b->data = data;
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(b->size));
        b->buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(b->buffer, &BUFFER_LISTENER, b.get());
        buffers_.push_back(std::move(b));
        return buffers_.back().get();
    }

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layer_shell_ = nullptr;
    std::uint32_t layer_shell_version_ = 0;

    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    bool closed_ = false;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace

std::unique_ptr<LayerOverlay> LayerOverlay::connect() {
    auto overlay = std::make_unique<WaylandLayerOverlay>();
    if (!overlay->start()) {
        return nullptr;
    }
    return overlay;
}

}  // namespace vocarra
