// The keyboard facility on Windows.
//
// A low-level keyboard hook (WH_KEYBOARD_LL) on a thread of its own with a message loop
// sees every key event of the session; it never swallows one, so every key still reaches
// the focused application. The hook procedure must return quickly (Windows drops slow
// hooks), so it only queues the event: a second thread, the keyboard-hook thread, runs
// the callbacks. GetAsyncKeyState answers "is this key held" and SendInput sends chords.
// Keys that other programs inject are dropped in the hook (hooked_key_origin.h): only the
// user's own keys can start a recording.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/blocking_queue.h"
#include "core/platform/win/wide_text.h"
#include "engine/platform/hooked_key_origin.h"
#include "engine/platform/key_dispatcher.h"
#include "engine/platform/key_names.h"
#include "engine/platform/keyboard_hook.h"
#include "engine/platform/win/win_key_names.h"

namespace vocarra {

namespace {

bool held_now(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

bool is_extended_key(int vk) {
    switch (vk) {
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
        case VK_DIVIDE:
        case VK_NUMLOCK:
        case VK_SNAPSHOT:
            return true;
        default:
            return false;
    }
}

// The rule in hooked_key_origin.h takes the hook's values as plain integers.
static_assert(INJECTED_KEY_FLAG == LLKHF_INJECTED);
static_assert(sizeof(std::uintptr_t) == sizeof(ULONG_PTR));

INPUT key_input(int vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(vk);
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC));
    input.ki.dwFlags =
        (down ? 0 : KEYEVENTF_KEYUP) | (is_extended_key(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.dwExtraInfo = OWN_KEY_MARKER;
    return input;
}

struct RawKey {
    int vk = 0;
    bool down = false;
    KeyOrigin origin = KeyOrigin::Unknown;
    bool stop = false;  // ends the keyboard-hook thread
};

// A process handle, closed when it goes.
struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h) {
            CloseHandle(h);
        }
    }
};
using ProcessHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The file name, without ".exe", of the program that owns `window`; empty when unknown.
std::string program_name_of(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0) {
        return {};
    }
    ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return {};
    }
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) {
        return {};
    }
    std::wstring_view name(path, size);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
        name.remove_prefix(slash + 1);
    }
    if (name.size() > 4 && _wcsicmp(name.data() + name.size() - 4, L".exe") == 0) {
        name.remove_suffix(4);
    }
    return utf8_of(name.data(), static_cast<int>(name.size()));
}

class WinKeyboardHook final : public KeyboardHook {
  public:
    WinKeyboardHook() {
        std::promise<std::string> started;
        std::future<std::string> result = started.get_future();
        hook_thread_ = std::thread([this, &started] { _hook_loop(started); });
        error_ = result.get();
        if (!error_.empty()) {
            hook_thread_.join();
            return;
        }
        callback_thread_ = std::thread([this] { _callback_loop(); });
    }

    ~WinKeyboardHook() override {
        if (hook_thread_.joinable()) {
            PostThreadMessageW(hook_thread_id_, WM_QUIT, 0, 0);
            hook_thread_.join();
        }
        if (callback_thread_.joinable()) {
            events_.put(RawKey{0, false, KeyOrigin::Unknown, true});
            callback_thread_.join();
        }
    }

    Handle hook(std::function<void(const KeyEvent&)> callback) override {
        _check_open();
        return dispatcher_.add_hook(std::move(callback));
    }

    void unhook(Handle h) override {
        _check_open();
        dispatcher_.remove_hook(h);
    }

    Handle add_hotkey(const std::string& text, std::function<void()> callback) override {
        _check_open();
        return dispatcher_.add_hotkey(text, std::move(callback));
    }

    void remove_hotkey(Handle h) override {
        _check_open();
        dispatcher_.remove_hotkey(h);
    }

    bool is_pressed(const std::string& name) override {
        _check_open();
        std::vector<int> codes = names_->codes_of(canonical_key_name(name));
        if (dispatcher_.on_callback_thread()) {
            // Inside a callback: the keys held when the event being handled happened.
            return dispatcher_.held_any(codes);
        }
        for (int vk : codes) {
            if (held_now(vk)) {
                return true;
            }
        }
        return false;
    }

    std::optional<std::uint64_t> focused_window() override {
        HWND window = GetForegroundWindow();
        if (!window) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
    }

    std::vector<std::string> focused_window_classes() override {
        HWND window = GetForegroundWindow();
        if (!window) {
            return {};
        }
        std::vector<std::string> out;
        wchar_t name[256];
        const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
        if (length > 0) {
            out.push_back(utf8_of(name, length));
        }
        if (std::string program = program_name_of(window); !program.empty()) {
            out.push_back(std::move(program));
        }
        return out;
    }

    void send(const std::string& chord) override {
        const KeyCombo combo = parse_chord(chord);
        std::vector<int> codes;
        for (const ComboKey& key : combo.keys) {
            std::optional<int> vk = names_->send_code(key.name);
            if (!vk) {
                throw KeyboardError("No key for '" + key.typed + "'");
            }
            codes.push_back(*vk);
        }
        // Bounded: a modifier still held after the wait is left as it is.
        wait_for_modifiers_released([&](const std::string& name) {
            for (int vk : names_->codes_of(name)) {
                if (held_now(vk)) {
                    return true;
                }
            }
            return false;
        });
        std::vector<INPUT> inputs;
        for (int vk : codes) {
            inputs.push_back(key_input(vk, true));
        }
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            inputs.push_back(key_input(*it, false));
        }
        UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        if (sent != inputs.size()) {
            throw KeyboardError("Windows did not take the key combination '" + chord + "' (error " +
                                std::to_string(GetLastError()) + ")");
        }
    }

  private:
    static LRESULT CALLBACK _hook_proc(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HC_ACTION && current_) {
            const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
            // Another program's key is not the user's: it starts nothing, and the held
            // keys stay as the user's own keys left them.
            const std::optional<KeyOrigin> origin =
                hooked_key_origin(static_cast<std::uint32_t>(key->flags),
                                  static_cast<std::uintptr_t>(key->dwExtraInfo));
            if (origin) {
                const bool down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
                current_->events_.put(RawKey{static_cast<int>(key->vkCode), down, *origin, false});
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    void _hook_loop(std::promise<std::string>& started) {
        current_ = this;
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
        hook_thread_id_ = GetCurrentThreadId();
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, &_hook_proc, GetModuleHandleW(nullptr), 0);
        if (!hook) {
            started.set_value("Cannot install the keyboard hook (error " +
                              std::to_string(GetLastError()) + ")");
            return;
        }
        started.set_value("");
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnhookWindowsHookEx(hook);
    }

    void _callback_loop() {
        dispatcher_.bind_to_current_thread();
        std::set<int> held;
        for (int vk = 1; vk < 255; ++vk) {
            if (held_now(vk)) {
                held.insert(vk);
            }
        }
        dispatcher_.seed_held(std::move(held));
        while (true) {
            RawKey key = events_.take();
            if (key.stop) {
                break;
            }
            dispatcher_.key_event(key.vk, key.down, false, key.origin);
        }
    }

    void _check_open() const {
        if (!error_.empty()) {
            throw KeyboardError(error_);
        }
    }

    static thread_local WinKeyboardHook* current_;  // the hook thread's facility

    std::string error_;  // why the facility is unavailable; empty when it works
    std::shared_ptr<const WinKeyNames> names_ = std::make_shared<const WinKeyNames>();
    KeyDispatcher dispatcher_{names_};
    BlockingQueue<RawKey> events_;
    DWORD hook_thread_id_ = 0;
    std::thread hook_thread_;
    std::thread callback_thread_;
};

thread_local WinKeyboardHook* WinKeyboardHook::current_ = nullptr;

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() {
    return std::make_unique<WinKeyboardHook>();
}

}  // namespace vocarra
