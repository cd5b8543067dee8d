#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/typist.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_array;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace vocarra {

// What the compositor offers that typing needs, as its globals said at the connection.
struct WaylandGlobals {
    bool seat = false;
    std::uint32_t data_control = 0;  // zwlr_data_control_manager_v1's version (0: none)
    bool virtual_keyboard = false;   // zwp_virtual_keyboard_manager_v1
    bool toplevels = false;          // zwlr_foreign_toplevel_manager_v1
};

// A selection's contents as offered by a source of ours, and who read it.
struct OfferedSource {
    std::vector<ClipboardContents::Format> formats;
    // Called on the link's thread for each read of the source, with the format read.
    std::function<void(const std::string& mime)> on_read;
    // Called on the link's thread when another owner took the selection.
    std::function<void()> on_cancelled;
};

// The formats of a selection's current offer, each with the read end of a pipe its owner
// is writing that format to.
struct SelectionPipes {
    struct Pipe {
        std::string mime;
        int fd = -1;  // owned by the receiver
    };
    bool readable = false;  // false: there is no data-control device to read with
    std::vector<Pipe> pipes;
};

// One connection to the compositor, with its own thread: every Wayland object lives and
// every event is handled on that thread, and the other threads hand it tasks (run()).
// Holds the data-control device of the first seat, the virtual keyboard and the list of
// windows, where the compositor offers them.
class WaylandLink {
  public:
    // Connects to the compositor of WAYLAND_DISPLAY; null when there is none to reach.
    static std::shared_ptr<WaylandLink> connect();
    ~WaylandLink();
    WaylandLink(const WaylandLink&) = delete;
    WaylandLink& operator=(const WaylandLink&) = delete;

    const WaylandGlobals& globals() const { return globals_; }

    // Asks the owner of the selection (`primary`: the PRIMARY one) for every format it
    // offers, or only those `wanted` names when given.
    SelectionPipes receive(Selection which, const std::vector<std::string>& wanted = {});
    // Makes a source of ours the owner of the selection (`source` empty: clears it).
    // Throws when there is no data-control device, or no PRIMARY in it.
    void offer(Selection which, std::optional<OfferedSource> source);
    // Holds the `modifiers` down (evdev key codes; `mask` the XKB modifier mask they make
    // in keymap_text()), presses and lets go `key`, and lets go of the modifiers, through
    // the virtual keyboard. Throws without one.
    void press(const std::vector<std::uint32_t>& modifiers, std::uint32_t mask, std::uint32_t key);
    // The application ids of the activated windows, as the compositor lists them.
    std::vector<std::string> focused_app_ids();
    // The keyboard map the virtual keyboard sends with (XKB text), for finding key codes.
    const std::string& keymap_text() const { return keymap_; }

  private:
    struct Offer;
    struct Source;
    struct Toplevel;

    WaylandLink() = default;
    bool start();
    void loop();
    // Runs `task` on the link's thread and waits for it; rethrows what it threw.
    void run(std::function<void()> task);
    void bind(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
    void set_up_keyboard();

  public:
    // The listeners, on the link's thread (public for the listener tables only).
    static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version);
    static void on_data_offer(void* data, zwlr_data_control_device_v1* device,
                              zwlr_data_control_offer_v1* offer);
    static void on_selection(void* data, zwlr_data_control_device_v1* device,
                             zwlr_data_control_offer_v1* offer);
    static void on_primary_selection(void* data, zwlr_data_control_device_v1* device,
                                     zwlr_data_control_offer_v1* offer);
    static void on_device_finished(void* data, zwlr_data_control_device_v1* device);
    static void on_offer_mime(void* data, zwlr_data_control_offer_v1* offer, const char* mime);
    static void on_source_send(void* data, zwlr_data_control_source_v1* source, const char* mime,
                               std::int32_t fd);
    static void on_source_cancelled(void* data, zwlr_data_control_source_v1* source);
    static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                            zwlr_foreign_toplevel_handle_v1* handle);
    static void on_toplevels_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
    static void on_toplevel_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle,
                                   const char* app_id);
    static void on_toplevel_state(void* data, zwlr_foreign_toplevel_handle_v1* handle,
                                  wl_array* states);
    static void on_toplevel_done(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_toplevel_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

  private:
    void replace_selection(zwlr_data_control_offer_v1*& held, zwlr_data_control_offer_v1* offer);
    void forget_offer(zwlr_data_control_offer_v1* offer);
    void drop_source(Source* source);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* data_control_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboard_manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevel_manager_ = nullptr;
    WaylandGlobals globals_;
    std::string keymap_;

    // The offers the compositor announced, with their formats; the two that are the
    // selections now.
    std::vector<std::unique_ptr<Offer>> offers_;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    zwlr_data_control_offer_v1* primary_ = nullptr;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    std::uint32_t key_time_ = 0;

    int wake_fd_ = -1;  // an eventfd that tells the thread a task is waiting
    std::mutex tasks_mutex_;
    std::vector<std::function<void()>> tasks_;
    bool quit_ = false;    // under tasks_mutex_
    bool broken_ = false;  // the connection failed; under tasks_mutex_
    std::thread thread_;
};

}  // namespace vocarra
