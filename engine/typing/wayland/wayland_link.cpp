#include "engine/typing/wayland/wayland_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/log.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace vocarra {

namespace {

// The longest wait for the link's thread to take a task: it only ever waits for the
// compositor or for tasks, so a task not taken by then means the thread is stuck.
constexpr auto TASK_WAIT = std::chrono::seconds(5);
// How long a reader of our offer may take to accept each piece of it.
constexpr int SEND_WAIT_MS = 5000;

// Writes `data` to `fd` and closes it, on a thread of its own: a slow or stuck reader
// never holds up the link. A reader that goes away early only ends the write.
void send_detached(int fd, std::string data) {
    try {
        std::thread([fd, data = std::move(data)] {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // EPIPE instead
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            std::size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                pollfd p{fd, POLLOUT, 0};
                if (n < 0 && errno == EAGAIN && ::poll(&p, 1, SEND_WAIT_MS) > 0 &&
                    !(p.revents & (POLLERR | POLLHUP))) {
                    continue;
                }
                break;
            }
            ::close(fd);
        }).detach();
    } catch (...) {
        ::close(fd);  // no thread: the reader gets nothing rather than waiting
    }
}

std::uint32_t milliseconds_now() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

struct WaylandLink::Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> mimes;
};

struct WaylandLink::Source {
    zwlr_data_control_source_v1* source = nullptr;
    OfferedSource content;
};

struct WaylandLink::Toplevel {
    WaylandLink* link = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string app_id;
    bool activated = false;
    std::string pending_app_id;
    bool pending_activated = false;
};

namespace {

// The listeners' tables. Events the link does not need are taken and dropped.
struct Listeners {
    static const wl_registry_listener registry;
    static const zwlr_data_control_device_v1_listener device;
    static const zwlr_data_control_offer_v1_listener offer;
    static const zwlr_data_control_source_v1_listener source;
    static const zwlr_foreign_toplevel_manager_v1_listener toplevels;
    static const zwlr_foreign_toplevel_handle_v1_listener toplevel;
};

}  // namespace

std::shared_ptr<WaylandLink> WaylandLink::connect() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if ((!name || !*name) && (!socket || !*socket)) {
        return nullptr;  // no Wayland session: never the default socket of another one
    }
    std::shared_ptr<WaylandLink> link(new WaylandLink());
    if (!link->start()) {
        return nullptr;
    }
    return link;
}

bool WaylandLink::start() {
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        return false;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &Listeners::registry, this);
    if (wl_display_roundtrip(display_) < 0) {
        return false;
    }
    if (data_control_ && seat_) {
        device_ = zwlr_data_control_manager_v1_get_data_device(data_control_, seat_);
        zwlr_data_control_device_v1_add_listener(device_, &Listeners::device, this);
    }
    if (keyboard_manager_ && seat_) {
        set_up_keyboard();
    }
    if (toplevel_manager_) {
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevel_manager_, &Listeners::toplevels,
                                                      this);
    }
    // The selections as they are now, and the windows with their states.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        return false;
    }
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        return false;
    }
    try {
        thread_ = std::thread([this] { loop(); });
    } catch (...) {
        return false;
    }
    return true;
}

WaylandLink::~WaylandLink() {
    if (thread_.joinable()) {
        {
            std::lock_guard guard(tasks_mutex_);
            quit_ = true;
        }
        const std::uint64_t one = 1;
        (void)!::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
    }
    if (!display_) {
        return;
    }
    for (const std::unique_ptr<Source>& s : sources_) {
        zwlr_data_control_source_v1_destroy(s->source);
    }
    for (const std::unique_ptr<Offer>& o : offers_) {
        zwlr_data_control_offer_v1_destroy(o->offer);
    }
    for (const std::unique_ptr<Toplevel>& t : toplevels_) {
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    }
    if (device_) {
        zwlr_data_control_device_v1_destroy(device_);
    }
    if (data_control_) {
        zwlr_data_control_manager_v1_destroy(data_control_);
    }
    if (keyboard_) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
    }
    if (keyboard_manager_) {
        zwp_virtual_keyboard_manager_v1_destroy(keyboard_manager_);
    }
    if (toplevel_manager_) {
        zwlr_foreign_toplevel_manager_v1_stop(toplevel_manager_);
    }
    if (seat_) {
        wl_seat_destroy(seat_);
    }
    if (registry_) {
        wl_registry_destroy(registry_);
    }
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

void WaylandLink::bind(wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    const std::string_view which(interface);
    if (which == wl_seat_interface.name && !seat_) {
        seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        globals_.seat = true;
    } else if (which == zwlr_data_control_manager_v1_interface.name && !data_control_) {
        const std::uint32_t v = std::min<std::uint32_t>(version, 2);
        data_control_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, v));
        globals_.data_control = v;
    } else if (which == zwp_virtual_keyboard_manager_v1_interface.name && !keyboard_manager_) {
        keyboard_manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        globals_.virtual_keyboard = true;
    } else if (which == zwlr_foreign_toplevel_manager_v1_interface.name && !toplevel_manager_) {
        toplevel_manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             std::min<std::uint32_t>(version, 3)));
        globals_.toplevels = true;
    }
}

void WaylandLink::set_up_keyboard() {
    // The virtual keyboard types with a keyboard map of its own: a plain US one, since it
    // only ever presses modifiers and the paste keys.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) {
        return;
    }
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (text) {
        keymap_ = text;
        std::free(text);
    }
    if (keymap) {
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    if (keymap_.empty()) {
        return;
    }
    const int fd = ::memfd_create("vocarra-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const std::size_t size = keymap_.size() + 1;  // with its terminating zero
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, keymap_.c_str() + done, size - done);
        if (n <= 0) {
            ::close(fd);
            keymap_.clear();
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager_, seat_);
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
}

void WaylandLink::loop() {
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard guard(tasks_mutex_);
            if (quit_) {
                return;
            }
            tasks.swap(tasks_);
        }
        for (std::function<void()>& task : tasks) {
            task();
        }
        bool failed = false;
        while (!failed && wl_display_prepare_read(display_) != 0) {
            failed = wl_display_dispatch_pending(display_) < 0;
        }
        if (failed) {
            break;  // no read was prepared
        }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            break;
        }
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            break;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake_fd_, &count, sizeof count);
        }
    }
    log("The connection to the Wayland compositor ended:",
        std::strerror(wl_display_get_error(display_)));
    std::vector<std::function<void()>> left;
    {
        std::lock_guard guard(tasks_mutex_);
        broken_ = true;
        left.swap(tasks_);
    }
    for (std::function<void()>& task : left) {
        task();  // each says the link is gone
    }
}

void WaylandLink::run(std::function<void()> task) {
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    struct Job {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool started = false;
        bool done = false;
        bool abandoned = false;
        std::exception_ptr error;
    };
    auto job = std::make_shared<Job>();
    {
        std::lock_guard guard(tasks_mutex_);
        if (broken_) {
            throw std::runtime_error("the connection to the Wayland compositor has ended");
        }
        tasks_.push_back([this, job, &task] {
            {
                std::lock_guard g(job->mutex);
                if (job->abandoned) {
                    return;
                }
                job->started = true;
            }
            std::exception_ptr error;
            bool broken = false;
            {
                std::lock_guard g(tasks_mutex_);
                broken = broken_;
            }
            if (broken) {
                error = std::make_exception_ptr(
                    std::runtime_error("the connection to the Wayland compositor has ended"));
            } else {
                try {
                    task();
                } catch (...) {
                    error = std::current_exception();
                }
            }
            std::lock_guard g(job->mutex);
            job->error = error;
            job->done = true;
            job->done_cv.notify_all();
        });
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    std::unique_lock lock(job->mutex);
    if (!job->done_cv.wait_for(lock, TASK_WAIT, [&] { return job->done || job->started; })) {
        job->abandoned = true;  // never runs now: `task` may go
        throw std::runtime_error("the Wayland connection's thread did not answer");
    }
    job->done_cv.wait(lock, [&] { return job->done; });  // running: it ends soon
    if (job->error) {
        std::rethrow_exception(job->error);
    }
}

SelectionPipes WaylandLink::receive(Selection which, const std::vector<std::string>& wanted) {
    SelectionPipes out;
    run([&] {
        out.readable = device_ && (which == Selection::clipboard || globals_.data_control >= 2);
        zwlr_data_control_offer_v1* current = which == Selection::clipboard ? selection_ : primary_;
        if (!out.readable || !current) {
            return;
        }
        const auto found = std::find_if(offers_.begin(), offers_.end(),
                                        [&](const auto& o) { return o->offer == current; });
        if (found == offers_.end()) {
            return;
        }
        for (const std::string& mime : (*found)->mimes) {
            if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), mime) == wanted.end()) {
                continue;
            }
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                continue;
            }
            zwlr_data_control_offer_v1_receive(current, mime.c_str(), ends[1]);
            ::close(ends[1]);
            out.pipes.push_back({mime, ends[0]});
        }
    });
    return out;
}

void WaylandLink::offer(Selection which, std::optional<OfferedSource> source) {
    run([&] {
        if (!device_) {
            throw std::runtime_error("the compositor offers no data-control device");
        }
        if (which == Selection::primary && globals_.data_control < 2) {
            throw std::runtime_error("the compositor's data control has no PRIMARY selection");
        }
        zwlr_data_control_source_v1* made = nullptr;
        if (source) {
            made = zwlr_data_control_manager_v1_create_data_source(data_control_);
            auto held = std::make_unique<Source>();
            held->source = made;
            held->content = std::move(*source);
            for (const ClipboardContents::Format& f : held->content.formats) {
                zwlr_data_control_source_v1_offer(made, f.name.c_str());
            }
            zwlr_data_control_source_v1_add_listener(made, &Listeners::source, this);
            sources_.push_back(std::move(held));
        }
        if (which == Selection::clipboard) {
            zwlr_data_control_device_v1_set_selection(device_, made);
        } else {
            zwlr_data_control_device_v1_set_primary_selection(device_, made);
        }
    });
}

void WaylandLink::press(const std::vector<std::uint32_t>& modifiers, std::uint32_t mask,
                        std::uint32_t key) {
    run([&] {
        if (!keyboard_) {
            throw std::runtime_error("the compositor offers no virtual keyboard");
        }
        // The modifiers go down first and come up last, each change followed by the mask
        // it makes, as a real keyboard's would be.
        std::uint32_t t = std::max(milliseconds_now(), key_time_ + 1);
        for (std::uint32_t code : modifiers) {
            zwp_virtual_keyboard_v1_key(keyboard_, t++, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        }
        if (!modifiers.empty()) {
            zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
        }
        zwp_virtual_keyboard_v1_key(keyboard_, t++, key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard_, t++, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        for (auto code = modifiers.rbegin(); code != modifiers.rend(); ++code) {
            zwp_virtual_keyboard_v1_key(keyboard_, t++, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        if (!modifiers.empty()) {
            zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
        }
        key_time_ = t;
    });
}

std::vector<std::string> WaylandLink::focused_app_ids() {
    std::vector<std::string> ids;
    run([&] {
        for (const std::unique_ptr<Toplevel>& t : toplevels_) {
            if (t->activated && !t->app_id.empty()) {
                ids.push_back(t->app_id);
            }
        }
    });
    return ids;
}

void WaylandLink::replace_selection(zwlr_data_control_offer_v1*& held,
                                    zwlr_data_control_offer_v1* offer) {
    zwlr_data_control_offer_v1* old = std::exchange(held, offer);
    if (old && old != offer && old != selection_ && old != primary_) {
        forget_offer(old);
    }
}

void WaylandLink::forget_offer(zwlr_data_control_offer_v1* offer) {
    const auto found = std::find_if(offers_.begin(), offers_.end(),
                                    [&](const auto& o) { return o->offer == offer; });
    if (found != offers_.end()) {
        offers_.erase(found);
    }
    zwlr_data_control_offer_v1_destroy(offer);
}

void WaylandLink::drop_source(Source* source) {
    const auto found = std::find_if(sources_.begin(), sources_.end(),
                                    [&](const auto& s) { return s.get() == source; });
    if (found != sources_.end()) {
        zwlr_data_control_source_v1_destroy(source->source);
        sources_.erase(found);
    }
}

// ---------------------------------------------------------------- listeners

void WaylandLink::on_global(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t version) {
    static_cast<WaylandLink*>(data)->bind(registry, name, interface, version);
}

void WaylandLink::on_data_offer(void* data, zwlr_data_control_device_v1*,
                                zwlr_data_control_offer_v1* offer) {
    auto* link = static_cast<WaylandLink*>(data);
    auto held = std::make_unique<Offer>();
    held->offer = offer;
    link->offers_.push_back(std::move(held));
    zwlr_data_control_offer_v1_add_listener(offer, &Listeners::offer, link);
}

void WaylandLink::on_offer_mime(void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
    auto* link = static_cast<WaylandLink*>(data);
    for (const std::unique_ptr<Offer>& o : link->offers_) {
        if (o->offer == offer) {
            o->mimes.emplace_back(mime);
        }
    }
}

void WaylandLink::on_selection(void* data, zwlr_data_control_device_v1*,
                               zwlr_data_control_offer_v1* offer) {
    auto* link = static_cast<WaylandLink*>(data);
    link->replace_selection(link->selection_, offer);
}

void WaylandLink::on_primary_selection(void* data, zwlr_data_control_device_v1*,
                                       zwlr_data_control_offer_v1* offer) {
    auto* link = static_cast<WaylandLink*>(data);
    link->replace_selection(link->primary_, offer);
}

void WaylandLink::on_device_finished(void* data, zwlr_data_control_device_v1* device) {
    auto* link = static_cast<WaylandLink*>(data);
    log("The Wayland compositor took the clipboard access back");
    zwlr_data_control_device_v1_destroy(device);
    link->device_ = nullptr;
}

void WaylandLink::on_source_send(void* data, zwlr_data_control_source_v1* source, const char* mime,
                                 std::int32_t fd) {
    auto* link = static_cast<WaylandLink*>(data);
    for (const std::unique_ptr<Source>& s : link->sources_) {
        if (s->source != source) {
            continue;
        }
        for (const ClipboardContents::Format& f : s->content.formats) {
            if (f.name == mime) {
                send_detached(fd, f.data);
                if (s->content.on_read) {
                    s->content.on_read(f.name);
                }
                return;
            }
        }
    }
    ::close(fd);
}

void WaylandLink::on_source_cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* link = static_cast<WaylandLink*>(data);
    for (const std::unique_ptr<Source>& s : link->sources_) {
        if (s->source == source) {
            if (s->content.on_cancelled) {
                s->content.on_cancelled();
            }
            link->drop_source(s.get());
            return;
        }
    }
}

void WaylandLink::on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                              zwlr_foreign_toplevel_handle_v1* handle) {
    auto* link = static_cast<WaylandLink*>(data);
    auto held = std::make_unique<Toplevel>();
    held->link = link;
    held->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &Listeners::toplevel, held.get());
    link->toplevels_.push_back(std::move(held));
}

void WaylandLink::on_toplevels_finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* link = static_cast<WaylandLink*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    link->toplevel_manager_ = nullptr;
}

void WaylandLink::on_toplevel_app_id(void* data, zwlr_foreign_toplevel_handle_v1*,
                                     const char* app_id) {
    static_cast<Toplevel*>(data)->pending_app_id = app_id;
}

void WaylandLink::on_toplevel_state(void* data, zwlr_foreign_toplevel_handle_v1*,
                                    wl_array* states) {
    auto* t = static_cast<Toplevel*>(data);
    t->pending_activated = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
            t->pending_activated = true;
        }
    }
}

void WaylandLink::on_toplevel_done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* t = static_cast<Toplevel*>(data);
    t->app_id = t->pending_app_id;
    t->activated = t->pending_activated;
}

void WaylandLink::on_toplevel_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    auto* t = static_cast<Toplevel*>(data);
    WaylandLink* link = t->link;
    const auto found = std::find_if(link->toplevels_.begin(), link->toplevels_.end(),
                                    [&](const auto& held) { return held.get() == t; });
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (found != link->toplevels_.end()) {
        link->toplevels_.erase(found);
    }
}

namespace {

void ignore_global_remove(void*, wl_registry*, std::uint32_t) {}
void ignore_title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
void ignore_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void ignore_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

}  // namespace

const wl_registry_listener Listeners::registry = {WaylandLink::on_global, ignore_global_remove};
const zwlr_data_control_device_v1_listener Listeners::device = {
    WaylandLink::on_data_offer, WaylandLink::on_selection, WaylandLink::on_device_finished,
    WaylandLink::on_primary_selection};
const zwlr_data_control_offer_v1_listener Listeners::offer = {WaylandLink::on_offer_mime};
const zwlr_data_control_source_v1_listener Listeners::source = {WaylandLink::on_source_send,
                                                                WaylandLink::on_source_cancelled};
const zwlr_foreign_toplevel_manager_v1_listener Listeners::toplevels = {
    WaylandLink::on_toplevel, WaylandLink::on_toplevels_finished};
const zwlr_foreign_toplevel_handle_v1_listener Listeners::toplevel = {
    ignore_title,
    WaylandLink::on_toplevel_app_id,
    ignore_output,
    ignore_output,
    WaylandLink::on_toplevel_state,
    WaylandLink::on_toplevel_done,
    WaylandLink::on_toplevel_closed,
    ignore_parent,
};

}  // namespace vocarra
