// A small Windows program for the dictation checks under Wine, built with the mingw-w64
// cross compiler by tests/windows/wine_dictation.py:
//
//   vocarra-wine-tool.exe edit STATE_FILE [CLASS TITLE [deaf]]
//       A top-level window "vocarra edit window" (or TITLE, of the window class CLASS
//       instead of VocarraTestEdit) holding a multi-line edit control with the focus.
//       "deaf": the control ignores pastes (never reads the clipboard for one), as a window
//       that takes no text does. After every change of its text, every Escape and Enter it
//       receives and every time it gets the focus it writes STATE_FILE whole (a temporary
//       file renamed over it):
//           text HEX      the edit control's text, UTF-8, as hex digits
//           escapes N     the Escape key-downs the edit control received
//           focus N       how often it got the keyboard focus
//           enters N      the Enter key-downs the edit control received
//           before HEX    its text when the last Enter came (empty before the first)
//       WM_CLOSE writes it a last time and ends the program.
//   vocarra-wine-tool.exe clip-set TEXT
//       Puts TEXT (CF_UNICODETEXT) and the test image (CF_DIB, 24 bits a pixel, bottom-up)
//       on the clipboard, then ends.
//   vocarra-wine-tool.exe clip-get
//       Prints the clipboard without changing it:
//           text HEX      CF_UNICODETEXT as UTF-8 hex, or "text none"
//           image W H HEX the CF_DIB's pixels as RGB hex, top row first, or "image none"
//           the reason on standard error and status 1 when it cannot open the clipboard.
//   vocarra-wine-tool.exe image
//       Prints the test image as clip-get would ("image W H HEX").
//   vocarra-wine-tool.exe play MILLISECONDS
//       Plays a quiet tone through WinMM (an audio session of this process): prints
//       "playing" once started, then ends after MILLISECONDS.
//   vocarra-wine-tool.exe sessions
//       Lists the audio sessions of the default playback device as a session manager
//       (IAudioSessionManager2) sees them: "enumerator HRESULT COUNT", then for each
//       "session PID LEVEL" (LEVEL -1 when it has no ISimpleAudioVolume).
//   vocarra-wine-tool.exe record MILLISECONDS
//       Records from the default microphone through WinMM (16 kHz, mono, 16 bits): prints
//       "recording" once started, then "level PEAK RMS SAMPLES": whether sound reaches
//       Windows programs at all, apart from the program under test.
//
// The hex keeps the output free of code pages: Wine hands a console program's bytes on
// as they are.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int EDIT_ID = 1;
constexpr int IMAGE_WIDTH = 5;
constexpr int IMAGE_HEIGHT = 3;

std::string utf8_of(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::string hex_of(const std::string& bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// The test image's pixel at (x, y), top row 0, as R, G, B: every pixel differs, so a
// flipped, mirrored or shifted copy does not pass for it.
void test_pixel(int x, int y, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>(40 * x + 7);
    rgb[1] = static_cast<unsigned char>(90 * y + 11);
    rgb[2] = static_cast<unsigned char>(200 - 13 * (x + IMAGE_WIDTH * y));
}

std::string test_image_line() {
    std::string rgb;
    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            unsigned char p[3];
            test_pixel(x, y, p);
            rgb.append(reinterpret_cast<const char*>(p), 3);
        }
    }
    return "image " + std::to_string(IMAGE_WIDTH) + " " + std::to_string(IMAGE_HEIGHT) + " " +
           hex_of(rgb);
}

// --- the edit window

struct EditState {
    std::wstring file;
    HWND edit = nullptr;
    WNDPROC edit_proc = nullptr;
    int escapes = 0;
    int focus = 0;
    int enters = 0;
    std::wstring before_enter;
    bool deaf = false;
};
EditState g_state;

std::wstring edit_text() {
    const int length = GetWindowTextLengthW(g_state.edit);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(g_state.edit, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

void write_state() {
    const std::string body =
        "text " + hex_of(utf8_of(edit_text())) + "\nescapes " + std::to_string(g_state.escapes) +
        "\nfocus " + std::to_string(g_state.focus) + "\nenters " + std::to_string(g_state.enters) +
        "\nbefore " + hex_of(utf8_of(g_state.before_enter)) + "\n";
    const std::wstring temporary = g_state.file + L".tmp";
    HANDLE f = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
    CloseHandle(f);
    if (ok && written == body.size()) {
        MoveFileExW(temporary.c_str(), g_state.file.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
}

LRESULT CALLBACK edit_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE) {
        ++g_state.escapes;
        write_state();
    } else if (msg == WM_KEYDOWN && wp == VK_RETURN) {
        ++g_state.enters;
        g_state.before_enter = edit_text();
        write_state();
    } else if (msg == WM_PASTE && g_state.deaf) {
        return 0;
    } else if (msg == WM_SETFOCUS) {
        ++g_state.focus;
        const LRESULT r = CallWindowProcW(g_state.edit_proc, w, msg, wp, lp);
        write_state();
        return r;
    }
    return CallWindowProcW(g_state.edit_proc, w, msg, wp, lp);
}

LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            g_state.edit = CreateWindowExW(
                WS_EX_CLIENTEDGE, L"EDIT", L"",
                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                0, 0, 100, 100, w, reinterpret_cast<HMENU>(static_cast<INT_PTR>(EDIT_ID)),
                GetModuleHandleW(nullptr), nullptr);
            if (!g_state.edit) {
                return -1;
            }
            SendMessageW(g_state.edit, EM_SETLIMITTEXT, 0, 0);
            g_state.edit_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                g_state.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&edit_proc)));
            return 0;
        case WM_SIZE:
            MoveWindow(g_state.edit, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            return 0;
        case WM_SETFOCUS:
        case WM_ACTIVATE:
            if (msg == WM_SETFOCUS || LOWORD(wp) != WA_INACTIVE) {
                SetFocus(g_state.edit);
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wp) == EDIT_ID && HIWORD(wp) == EN_CHANGE) {
                write_state();
            }
            return 0;
        case WM_CLOSE:
            write_state();
            DestroyWindow(w);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(w, msg, wp, lp);
    }
}

int run_edit(const std::wstring& file, const wchar_t* window_class, const wchar_t* title,
             bool deaf) {
    g_state.file = file;
    g_state.deaf = deaf;
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = window_class;
    if (!RegisterClassW(&wc)) {
        std::fprintf(stderr, "cannot register the window class (error %lu)\n", GetLastError());
        return 1;
    }
    HWND w = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 60, 60, 520, 300,
                             nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) {
        std::fprintf(stderr, "cannot make the window (error %lu)\n", GetLastError());
        return 1;
    }
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    SetForegroundWindow(w);
    SetFocus(g_state.edit);
    write_state();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// --- the clipboard

// Opens the clipboard, which another program may hold open for a moment.
bool open_clipboard() {
    for (int i = 0; i < 50; ++i) {
        if (OpenClipboard(nullptr)) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

HGLOBAL global_of(const void* data, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (memory) {
        std::memcpy(GlobalLock(memory), data, size);
        GlobalUnlock(memory);
    }
    return memory;
}

std::vector<unsigned char> test_dib() {
    const int stride = (IMAGE_WIDTH * 3 + 3) & ~3;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = IMAGE_WIDTH;
    header.biHeight = IMAGE_HEIGHT;  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(stride * IMAGE_HEIGHT);
    std::vector<unsigned char> dib(sizeof(header) + header.biSizeImage, 0);
    std::memcpy(dib.data(), &header, sizeof(header));
    for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        unsigned char* row = dib.data() + sizeof(header) + (IMAGE_HEIGHT - 1 - y) * stride;
        for (int x = 0; x < IMAGE_WIDTH; ++x) {
            unsigned char p[3];
            test_pixel(x, y, p);
            row[3 * x] = p[2];  // B, G, R
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[0];
        }
    }
    return dib;
}

int run_clip_set(const std::wstring& text) {
    if (!open_clipboard()) {
        std::fprintf(stderr, "cannot open the clipboard (error %lu)\n", GetLastError());
        return 1;
    }
    EmptyClipboard();
    const std::vector<unsigned char> dib = test_dib();
    HGLOBAL text_memory = global_of(text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    HGLOBAL image_memory = global_of(dib.data(), dib.size());
    const bool ok = text_memory && image_memory && SetClipboardData(CF_UNICODETEXT, text_memory) &&
                    SetClipboardData(CF_DIB, image_memory);
    CloseClipboard();
    if (!ok) {
        std::fprintf(stderr, "the clipboard did not take the text and the image\n");
        return 1;
    }
    return 0;
}

// The pixels of a DIB as "image W H HEX"; "image unreadable ..." for a layout not read here.
std::string image_line(const unsigned char* data, std::size_t size) {
    if (size < sizeof(BITMAPINFOHEADER)) {
        return "image unreadable (short header)";
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, data, sizeof(h));
    const int bits = h.biBitCount;
    if ((bits != 24 && bits != 32) ||
        (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)) {
        return "image unreadable (" + std::to_string(bits) + " bits, compression " +
               std::to_string(h.biCompression) + ")";
    }
    std::size_t offset = h.biSize;
    DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (h.biCompression == BI_BITFIELDS) {
        if (h.biSize == sizeof(BITMAPINFOHEADER)) {
            if (size < offset + sizeof(masks)) {
                return "image unreadable (short masks)";
            }
            std::memcpy(masks, data + offset, sizeof(masks));
            offset += sizeof(masks);
        } else if (h.biSize >= sizeof(BITMAPV4HEADER)) {
            BITMAPV4HEADER v4;
            std::memcpy(&v4, data, sizeof(v4));
            masks[0] = v4.bV4RedMask;
            masks[1] = v4.bV4GreenMask;
            masks[2] = v4.bV4BlueMask;
        }
    }
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    if (width <= 0 || height <= 0 || size < offset + stride * height) {
        return "image unreadable (" + std::to_string(width) + " x " + std::to_string(height) +
               " in " + std::to_string(size) + " bytes)";
    }
    auto channel = [](DWORD pixel, DWORD mask) {
        if (mask == 0) {
            return static_cast<unsigned char>(0);
        }
        int shift = 0;
        while (((mask >> shift) & 1) == 0) {
            ++shift;
        }
        return static_cast<unsigned char>((pixel & mask) >> shift);
    };
    std::string rgb;
    for (int y = 0; y < height; ++y) {
        const int stored = h.biHeight < 0 ? y : height - 1 - y;
        const unsigned char* row = data + offset + stride * stored;
        for (int x = 0; x < width; ++x) {
            if (bits == 24) {
                rgb += static_cast<char>(row[3 * x + 2]);
                rgb += static_cast<char>(row[3 * x + 1]);
                rgb += static_cast<char>(row[3 * x]);
            } else {
                DWORD pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                rgb += static_cast<char>(channel(pixel, masks[0]));
                rgb += static_cast<char>(channel(pixel, masks[1]));
                rgb += static_cast<char>(channel(pixel, masks[2]));
            }
        }
    }
    return "image " + std::to_string(width) + " " + std::to_string(height) + " " + hex_of(rgb);
}

int run_clip_get() {
    if (!open_clipboard()) {
        std::fprintf(stderr, "cannot open the clipboard (error %lu)\n", GetLastError());
        return 1;
    }
    std::string text_line = "text none";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            const std::size_t most = GlobalSize(h) / sizeof(wchar_t);
            std::size_t n = 0;
            while (n < most && p[n] != 0) {
                ++n;
            }
            text_line = "text " + hex_of(utf8_of(std::wstring(p, n)));
            GlobalUnlock(h);
        }
    }
    std::string image = "image none";
    if (HANDLE h = GetClipboardData(CF_DIB)) {
        if (const auto* p = static_cast<const unsigned char*>(GlobalLock(h))) {
            image = image_line(p, GlobalSize(h));
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    std::printf("%s\n%s\n", text_line.c_str(), image.c_str());
    return 0;
}

// --- the speakers and their sessions

int run_play(int milliseconds) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 16000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 32000;
    HWAVEOUT out = nullptr;
    MMRESULT r = waveOutOpen(&out, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "waveOutOpen failed (%u)\n", r);
        return 1;
    }
    std::vector<short> samples(static_cast<std::size_t>(16 * milliseconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<short>(2000 * std::sin(2 * 3.14159265 * 440 * i / 16000.0));
    }
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * sizeof(short));
    waveOutPrepareHeader(out, &header, sizeof(header));
    waveOutWrite(out, &header, sizeof(header));
    std::printf("playing\n");
    std::fflush(stdout);
    const DWORD limit = static_cast<DWORD>(milliseconds) + 5000;
    const DWORD start = GetTickCount();
    while ((header.dwFlags & WHDR_DONE) == 0 && GetTickCount() - start < limit) {
        Sleep(50);
    }
    waveOutReset(out);
    waveOutUnprepareHeader(out, &header, sizeof(header));
    waveOutClose(out);
    return 0;
}

int run_sessions() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioSessionManager2* manager = nullptr;
    IAudioSessionEnumerator* sessions = nullptr;
    HRESULT hr =
        CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                         __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices));
    if (SUCCEEDED(hr)) {
        hr = devices->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    }
    if (SUCCEEDED(hr)) {
        hr = device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&manager));
    }
    if (SUCCEEDED(hr)) {
        hr = manager->GetSessionEnumerator(&sessions);
    }
    int count = 0;
    if (SUCCEEDED(hr)) {
        sessions->GetCount(&count);
    }
    std::printf("enumerator %08lx %d\n", static_cast<unsigned long>(hr), count);
    for (int i = 0; i < count; ++i) {
        IAudioSessionControl* control = nullptr;
        IAudioSessionControl2* control2 = nullptr;
        ISimpleAudioVolume* volume = nullptr;
        DWORD pid = 0;
        float level = -1;
        if (SUCCEEDED(sessions->GetSession(i, &control))) {
            if (SUCCEEDED(control->QueryInterface(__uuidof(IAudioSessionControl2),
                                                  reinterpret_cast<void**>(&control2)))) {
                control2->GetProcessId(&pid);
                control2->Release();
            }
            if (SUCCEEDED(control->QueryInterface(__uuidof(ISimpleAudioVolume),
                                                  reinterpret_cast<void**>(&volume)))) {
                volume->GetMasterVolume(&level);
                volume->Release();
            }
            control->Release();
        }
        std::printf("session %lu %.4f\n", static_cast<unsigned long>(pid), level);
    }
    std::printf("self %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    return 0;
}

// --- the microphone

int run_record(int milliseconds) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 16000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 32000;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HWAVEIN in = nullptr;
    MMRESULT r =
        waveInOpen(&in, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
    if (r != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "waveInOpen failed (%u)\n", r);
        return 1;
    }
    std::vector<short> samples(static_cast<std::size_t>(16 * milliseconds));
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size() * sizeof(short));
    waveInPrepareHeader(in, &header, sizeof(header));
    waveInAddBuffer(in, &header, sizeof(header));
    waveInStart(in);
    std::printf("recording\n");
    std::fflush(stdout);
    // The buffer is full after `milliseconds`; a driver that delivers nothing is cut off.
    const DWORD limit = static_cast<DWORD>(milliseconds) + 5000;
    const DWORD start = GetTickCount();
    while ((header.dwFlags & WHDR_DONE) == 0 && GetTickCount() - start < limit) {
        WaitForSingleObject(done, 200);
    }
    const bool full = (header.dwFlags & WHDR_DONE) != 0;
    waveInReset(in);
    waveInUnprepareHeader(in, &header, sizeof(header));
    waveInClose(in);
    CloseHandle(done);
    const std::size_t got = header.dwBytesRecorded / sizeof(short);
    int peak = 0;
    double squares = 0;
    for (std::size_t i = 0; i < got; ++i) {
        const int v = samples[i] < 0 ? -samples[i] : samples[i];
        peak = v > peak ? v : peak;
        squares += static_cast<double>(samples[i]) * samples[i];
    }
    const double rms = got ? std::sqrt(squares / static_cast<double>(got)) : 0;
    std::printf("level %d %.1f %zu%s\n", peak, rms, got, full ? "" : " (cut off)");
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: vocarra-wine-tool.exe edit STATE_FILE [CLASS TITLE [deaf]] | clip-set "
                 "TEXT | clip-get | image | play MILLISECONDS | sessions | record "
                 "MILLISECONDS\n");
    return 2;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        return usage();
    }
    const std::wstring command = argv[1];
    if (command == L"edit" && argc == 3) {
        return run_edit(argv[2], L"VocarraTestEdit", L"vocarra edit window", false);
    }
    if (command == L"edit" && (argc == 5 || (argc == 6 && std::wstring(argv[5]) == L"deaf"))) {
        return run_edit(argv[2], argv[3], argv[4], argc == 6);
    }
    if (command == L"clip-set" && argc == 3) {
        return run_clip_set(argv[2]);
    }
    if (command == L"clip-get" && argc == 2) {
        return run_clip_get();
    }
    if (command == L"image" && argc == 2) {
        std::printf("%s\n", test_image_line().c_str());
        return 0;
    }
    if (command == L"play" && argc == 3) {
        return run_play(_wtoi(argv[2]));
    }
    if (command == L"sessions" && argc == 2) {
        return run_sessions();
    }
    if (command == L"record" && argc == 3) {
        return run_record(_wtoi(argv[2]));
    }
    return usage();
}
