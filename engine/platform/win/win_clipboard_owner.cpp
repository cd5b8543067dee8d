// The clipboard served by a window of our own, on Windows: delayed rendering.
//
// A message-only window on a thread of its own empties the clipboard and announces
// CF_UNICODETEXT without data. The first program that reads it makes Windows send us
// WM_RENDERFORMAT, while that program has the clipboard open: the text is rendered then,
// and the reader counts as the paste's target when the window holding the clipboard open
// belongs to the process of the foreground window (a clipboard manager does not). Windows
// renders a format once, so when someone else read it first, later reads cannot be seen.
// Beside the text go the registered formats that keep it out of clipboard monitors, the
// clipboard history and its cloud sync (ExcludeClipboardContentFromMonitorProcessing;
// CanIncludeInClipboardHistory and CanUploadToCloudClipboard, each the DWORD 0). Windows
// has no PRIMARY selection: an offer takes the clipboard alone.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/utf8.h"
#include "engine/typing/clipboard_owner.h"
#include "engine/typing/offer_ledger.h"

namespace vocarra {

namespace {

constexpr UINT WM_OFFER = WM_APP + 1;
constexpr auto TAKE_LIMIT = std::chrono::seconds(2);

std::wstring utf16_of(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const utf8::CodePoint c = utf8::decode(text, i);
        const char32_t v = c.value == utf8::INVALID ? U'\uFFFD' : c.value;
        if (v >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((v - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(v);
        }
        i += c.size;
    }
    return out;
}

// The formats that tell clipboard managers, the clipboard history and its cloud sync to
// leave the text alone, each with the DWORD it carries.
struct ManagerHint {
    const wchar_t* format;
    DWORD value;
};
constexpr ManagerHint MANAGER_HINTS[] = {
    {L"ExcludeClipboardContentFromMonitorProcessing", 0},
    {L"CanIncludeInClipboardHistory", 0},
    {L"CanUploadToCloudClipboard", 0},
};

// Puts the hints on the clipboard (opened by the caller) with their data at once.
void set_manager_hints() {
    for (const ManagerHint& hint : MANAGER_HINTS) {
        const UINT format = RegisterClipboardFormatW(hint.format);
        HGLOBAL memory = format ? GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD)) : nullptr;
        if (!memory) {
            log("Clipboard: a clipboard manager hint could not be set");
            continue;
        }
        std::memcpy(GlobalLock(memory), &hint.value, sizeof(DWORD));
        GlobalUnlock(memory);
        if (!SetClipboardData(format, memory)) {
            GlobalFree(memory);
            log("Clipboard: a clipboard manager hint could not be set");
        }
    }
}

// The process a window belongs to; 0 for none.
DWORD process_of(HWND w) {
    DWORD pid = 0;
    if (w) {
        GetWindowThreadProcessId(w, &pid);
    }
    return pid;
}

class WinClipboardOwner final : public ClipboardOwner {
  public:
    WinClipboardOwner() {
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] { _run(ready); });
        ready.get_future().wait();
    }

    ~WinClipboardOwner() override {
        if (window_) {
            PostMessageW(window_, WM_CLOSE, 0, 0);
        }
        thread_.join();
    }

    WinClipboardOwner(const WinClipboardOwner&) = delete;
    WinClipboardOwner& operator=(const WinClipboardOwner&) = delete;

    bool running() const { return window_ != nullptr; }

    std::unique_ptr<PasteWatch> offer(const std::string& text, OfferOn on) override {
        (void)on;  // no PRIMARY selection here
        std::unique_lock lock(mutex_);
        const std::uint64_t ask = ++asks_;
        wanted_ = utf16_of(text);
        if (!PostMessageW(window_, WM_OFFER, 0, 0)) {
            throw std::runtime_error("the clipboard thread is gone");
        }
        if (!taken_.wait_for(lock, TAKE_LIMIT, [&] { return answered_ >= ask; })) {
            throw std::runtime_error("the clipboard thread did not answer within 2 s");
        }
        if (!take_error_.empty()) {
            throw std::runtime_error(take_error_);
        }
        return ledger_->watch(taken_offer_);
    }

  private:
    static LRESULT CALLBACK _proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<WinClipboardOwner*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self) {
            switch (msg) {
                case WM_OFFER:
                    self->_take();
                    return 0;
                case WM_RENDERFORMAT:
                    if (wp == CF_UNICODETEXT) {
                        self->_render(true);
                    }
                    return 0;
                case WM_RENDERALLFORMATS:
                    // We are going away while the text is still announced: leave it behind.
                    if (OpenClipboard(w)) {
                        if (GetClipboardOwner() == w) {
                            self->_render(false);
                        }
                        CloseClipboard();
                    }
                    return 0;
                case WM_DESTROYCLIPBOARD:
                    self->owning_ = false;
                    self->ledger_->note_lost();
                    return 0;
                case WM_CLOSE:
                    DestroyWindow(w);
                    return 0;
                case WM_DESTROY:
                    PostQuitMessage(0);
                    return 0;
                default:
                    break;
            }
        }
        return DefWindowProcW(w, msg, wp, lp);
    }

    void _run(std::promise<void>& ready) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = _proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VocarraClipboardOwner";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
        if (window_) {
            SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
        ready.set_value();
        if (!window_) {
            return;
        }
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageW(&msg);
        }
    }

    void _take() {
        std::wstring text;
        std::uint64_t ask = 0;
        {
            std::lock_guard lock(mutex_);
            text = std::move(wanted_);
            ask = asks_;
        }
        std::uint64_t offer = 0;
        std::string error;
        // Another program may hold the clipboard open for a moment.
        bool opened = false;
        for (int i = 0; i < 10 && !opened; ++i) {
            opened = OpenClipboard(window_) != 0;
            if (!opened) {
                Sleep(20);
            }
        }
        if (!opened) {
            error = "the clipboard is held open by another program";
        } else {
            EmptyClipboard();  // tells us (WM_DESTROYCLIPBOARD) that the last offer is gone
            offer = ledger_->begin();
            text_ = std::move(text);
            offer_ = offer;
            // No data: Windows asks for it (WM_RENDERFORMAT) when a program reads it.
            SetClipboardData(CF_UNICODETEXT, nullptr);
            set_manager_hints();
            owning_ = GetClipboardOwner() == window_;
            CloseClipboard();
            if (!owning_) {
                error = "another program kept the clipboard";
            }
        }
        {
            std::lock_guard lock(mutex_);
            answered_ = ask;
            taken_offer_ = offer;
            take_error_ = error;
        }
        taken_.notify_all();
    }

    // Puts the text on the clipboard (opened by the reader, or by us for `counted` false).
    void _render(bool counted) {
        const std::size_t bytes = (text_.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!memory) {
            log("Clipboard: no memory for the text");
            return;
        }
        void* p = GlobalLock(memory);
        std::memcpy(p, text_.c_str(), bytes);
        GlobalUnlock(memory);
        if (!SetClipboardData(CF_UNICODETEXT, memory)) {
            GlobalFree(memory);
            return;
        }
        if (!counted) {
            return;
        }
        const DWORD reader = process_of(GetOpenClipboardWindow());
        const bool by_focused_app = reader != 0 && reader == process_of(GetForegroundWindow());
        if (!ledger_->note_read(offer_, by_focused_app)) {
            // Rendered now for someone else: the target's own read will not be announced.
            ledger_->note_blind();
        }
    }

    std::shared_ptr<OfferLedger> ledger_ = std::make_shared<OfferLedger>();
    HWND window_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable taken_;
    std::uint64_t asks_ = 0;
    std::uint64_t answered_ = 0;
    std::wstring wanted_;
    std::uint64_t taken_offer_ = 0;
    std::string take_error_;

    // The thread's own.
    std::wstring text_;
    std::uint64_t offer_ = 0;
    bool owning_ = false;
};

}  // namespace

std::shared_ptr<ClipboardOwner> make_clipboard_owner() {
    auto owner = std::make_shared<WinClipboardOwner>();
    if (!owner->running()) {
        log("Clipboard: no window for the owner thread - pastes are not confirmed");
        return nullptr;
    }
    return owner;
}

}  // namespace vocarra
