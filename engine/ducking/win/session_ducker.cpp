// Ducking on Windows: the audio sessions of other processes on the default playback
// device (IAudioSessionManager2), each session's own volume (ISimpleAudioVolume), never
// the device's. This process's sessions (its beeps) are left alone. Sessions that start
// while ducked are lowered at the next duck only (no session notification is registered).
// The COM calls run on a thread of the ducker's own, in the multi-threaded apartment.
#include "engine/ducking/make_ducker.h"

#include <windows.h>

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"

namespace vocarra {

namespace {

// How far other sessions are turned down: this factor of their volume.
constexpr float DUCK_FACTOR = 0.3f;

template <class T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

struct LoweredSession {
    ISimpleAudioVolume* volume = nullptr;
    float original = 1.0f;
};

// Lowers each other process's active session; what it lowered is appended to `out`.
void lower_sessions(std::vector<LoweredSession>& out) {
    IMMDeviceEnumerator* devices = nullptr;
    IMMDevice* device = nullptr;
    IAudioSessionManager2* manager = nullptr;
    IAudioSessionEnumerator* sessions = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&devices))) ||
        FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device)) ||
        FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&manager))) ||
        FAILED(manager->GetSessionEnumerator(&sessions))) {
        log("Sound: the audio sessions could not be listed; other sound is not turned down");
    } else {
        int count = 0;
        sessions->GetCount(&count);
        const DWORD own = GetCurrentProcessId();
        for (int i = 0; i < count; ++i) {
            IAudioSessionControl* control = nullptr;
            IAudioSessionControl2* control2 = nullptr;
            ISimpleAudioVolume* volume = nullptr;
            DWORD pid = 0;
            float level = 1.0f;
            if (SUCCEEDED(sessions->GetSession(i, &control)) &&
                SUCCEEDED(control->QueryInterface(__uuidof(IAudioSessionControl2),
                                                  reinterpret_cast<void**>(&control2))) &&
                SUCCEEDED(control2->GetProcessId(&pid)) && pid != own && pid != 0 &&
                SUCCEEDED(control->QueryInterface(__uuidof(ISimpleAudioVolume),
                                                  reinterpret_cast<void**>(&volume))) &&
                SUCCEEDED(volume->GetMasterVolume(&level)) &&
                SUCCEEDED(volume->SetMasterVolume(level * DUCK_FACTOR, nullptr))) {
                out.push_back({volume, level});
                volume = nullptr;  // kept
            }
            release(volume);
            release(control2);
            release(control);
        }
    }
    release(sessions);
    release(manager);
    release(device);
    release(devices);
}

class SessionDucker : public SoundDucker {
  public:
    SessionDucker() : thread_([this] { _run(); }) {}
    ~SessionDucker() override {
        restore();
        {
            std::lock_guard guard(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    void duck() noexcept override { _call(true); }
    void restore() noexcept override { _call(false); }

  private:
    // Hands the work to the COM thread and waits for it.
    void _call(bool duck) noexcept {
        std::unique_lock lock(mutex_);
        const unsigned long ticket = ++asked_;
        jobs_.push_back(duck);
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_ >= ticket || quit_; });
    }

    void _run() {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::vector<LoweredSession> lowered;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                break;
            }
            const bool duck = jobs_.front();
            jobs_.erase(jobs_.begin());
            lock.unlock();
            if (duck && lowered.empty()) {
                lower_sessions(lowered);
            } else if (!duck) {
                for (LoweredSession& s : lowered) {
                    s.volume->SetMasterVolume(s.original, nullptr);
                    release(s.volume);
                }
                lowered.clear();
            }
            lock.lock();
            ++done_;
            changed_.notify_all();
        }
        lock.unlock();
        for (LoweredSession& s : lowered) {
            s.volume->SetMasterVolume(s.original, nullptr);
            release(s.volume);
        }
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> jobs_;   // true: duck; under mutex_
    unsigned long asked_ = 0;  // under mutex_
    unsigned long done_ = 0;   // under mutex_
    bool quit_ = false;        // under mutex_
    std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundDucker> make_sound_ducker(const std::filesystem::path&) {
    try {
        return std::make_unique<SessionDucker>();
    } catch (...) {
        return nullptr;  // no thread: no ducking
    }
}

}  // namespace vocarra
