// Ducking on Windows: the audio sessions of other processes on the default playback
// device (IAudioSessionManager2), each session's own volume (ISimpleAudioVolume), never
// the device's. This process's sessions (its beeps) and the system sounds are left alone.
//
// Sessions that start while ducked are lowered too: the session manager tells of each new
// session (IAudioSessionNotification, registered as the manager is opened and kept until
// the ducker goes or another device becomes the default), and the COM thread lowers it as
// it lowers the others. Notifications rather than a re-scan on a
// timer: Windows sends them as a session is made, before it plays, so nothing plays loud
// for the length of a period, and an idle ducker costs nothing. Windows starts sending them
// only once the manager has handed out a session enumerator, which each duck does.
//
// While sessions are lowered the record of lowered_record.h is kept (each session's
// instance identifier, process, session identifier and levels), so that the next start
// puts back what a killed run left lowered. Windows remembers a program's session level
// and gives it to the program's next session: a session of the same program found at
// exactly the lowered level is put back too.
//
// The COM calls run on a thread of the ducker's own, in the multi-threaded apartment;
// the notifications arrive on a thread of the audio service and are handed to it.
#include "engine/ducking/make_ducker.h"

#include <windows.h>

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/platform/win/wide_text.h"
#include "engine/ducking/lowered_record.h"

namespace vocarra {

namespace {

// The longest a duck() or restore() waits for the COM thread.
constexpr auto COM_WAIT = std::chrono::seconds(4);

// A COM interface pointer, released when it goes.
template <class T>
class Com {
  public:
    Com() = default;
    explicit Com(T* p) : p_(p) {}
    ~Com() { reset(); }
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    T** out() {
        reset();
        return &p_;
    }
    void** out_void() { return reinterpret_cast<void**>(out()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) {
            p_->Release();
            p_ = nullptr;
        }
    }

  private:
    T* p_ = nullptr;
};

// A text the session hands out (CoTaskMemAlloc'ed) as UTF-8; empty when it has none.
std::string taken_text(LPWSTR text) {
    if (!text) {
        return {};
    }
    std::string out = utf8_of(text, static_cast<int>(wcslen(text)));
    CoTaskMemFree(text);
    return out;
}

// One session of another process, with what the record keeps of it.
struct Session {
    std::string instance;  // unique to this session
    std::string program;   // the same for the program's later sessions
    std::string pid;
    Com<ISimpleAudioVolume> volume;
};

// The session behind `control`, or nullopt for one that is left alone: this process's,
// the system sounds, a session shared by several processes, one without a volume.
std::optional<Session> session_of(IAudioSessionControl* control, DWORD own) {
    Com<IAudioSessionControl2> control2;
    DWORD pid = 0;
    if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2), control2.out_void())) ||
        control2->GetProcessId(&pid) != S_OK || pid == 0 || pid == own ||
        control2->IsSystemSoundsSession() == S_OK) {
        return std::nullopt;
    }
    Session s;
    LPWSTR text = nullptr;
    if (FAILED(control2->GetSessionInstanceIdentifier(&text))) {
        return std::nullopt;
    }
    s.instance = taken_text(text);
    text = nullptr;
    if (SUCCEEDED(control2->GetSessionIdentifier(&text))) {
        s.program = taken_text(text);
    }
    s.pid = std::to_string(pid);
    if (s.instance.empty() ||
        FAILED(control->QueryInterface(__uuidof(ISimpleAudioVolume), s.volume.out_void()))) {
        return std::nullopt;
    }
    return s;
}

// What the COM thread is asked to do.
struct Job {
    enum class Kind { duck, restore, created };
    Kind kind = Kind::duck;
    Com<IAudioSessionControl> session;  // created: the new session
    unsigned long ticket = 0;           // duck, restore: answered when done
};

// Between the callers, the notifications and the COM thread; shared with the
// notification object, which may outlive the ducker by a late call.
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    unsigned long asked = 0;
    unsigned long done = 0;
    bool closed = false;  // no more jobs: the COM thread is ending

    void put(Job job) {
        {
            std::lock_guard guard(mutex);
            if (closed) {
                return;
            }
            jobs.push_back(std::move(job));
        }
        changed.notify_all();
    }
};

// Hands each new session to the COM thread. A COM object ends through Release() alone,
// never a delete through its interface, whose destructor is not virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SessionNotice final : public IAudioSessionNotification {
  public:
    explicit SessionNotice(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioSessionNotification)) {
            *out = static_cast<IAudioSessionNotification*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override {
        if (session) {
            session->AddRef();
            Job job;
            job.kind = Job::Kind::created;
            job.session = Com<IAudioSessionControl>(session);
            try {
                inbox_->put(std::move(job));
            } catch (...) {
                // No memory: that session keeps its level.
            }
        }
        return S_OK;
    }

  private:
    ~SessionNotice() = default;  // through Release() only

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<Inbox> inbox_;
};
#pragma GCC diagnostic pop

// The COM thread's own state.
class Sessions {
  public:
    Sessions(std::filesystem::path keep_file, std::shared_ptr<Inbox> inbox)
        : keep_file_(std::move(keep_file)), inbox_(std::move(inbox)) {}

    ~Sessions() {
        restore();
        _close();
    }

    // What an earlier run left lowered and still plays as it was left goes back.
    void put_back_leftovers() {
        std::error_code ec;
        if (!std::filesystem::exists(keep_file_, ec)) {
            return;
        }
        const std::vector<LoweredStream> kept = read_lowered(keep_file_);
        Com<IAudioSessionEnumerator> sessions;
        if (!kept.empty() && _open() && SUCCEEDED(manager_->GetSessionEnumerator(sessions.out()))) {
            _each(sessions.get(), [&](Session& s) {
                float level = 0;
                if (FAILED(s.volume->GetMasterVolume(&level))) {
                    return;
                }
                const std::optional<StreamVolume> back =
                    volume_to_put_back(kept, s.instance, s.pid, s.program, {level});
                if (back && back->size() == 1 &&
                    SUCCEEDED(
                        s.volume->SetMasterVolume(static_cast<float>(back->front()), nullptr))) {
                    log("Sound: put back the volume of a program left lowered by an earlier run");
                }
            });
        }
        forget_lowered(keep_file_);
    }

    void duck() {
        if (ducked_) {
            return;
        }
        ducked_ = true;
        Com<IAudioSessionEnumerator> sessions;
        if (!_open() || FAILED(manager_->GetSessionEnumerator(sessions.out()))) {
            log("Sound: the audio sessions could not be listed; other sound is not turned down");
            return;
        }
        _each(sessions.get(), [&](Session& s) { _lower(std::move(s)); });
        _keep();
    }

    void created(IAudioSessionControl* control) {
        if (!ducked_) {
            return;
        }
        if (std::optional<Session> s = session_of(control, own_)) {
            _lower(std::move(*s));
            _keep();
        }
    }

    void restore() {
        ducked_ = false;
        if (lowered_.empty()) {
            return;
        }
        for (auto& [instance, l] : lowered_) {
            // A session that ended meanwhile has nothing to put back.
            l.session.volume->SetMasterVolume(l.original, nullptr);
        }
        lowered_.clear();
        _keep();
    }

  private:
    struct Lowered {
        Session session;
        float original = 1.0f;
        float lowered = 1.0f;
    };

    // The session manager of the default playback device, opened again when the user
    // made another device the default since the last time.
    bool _open() {
        if (!devices_ &&
            FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                    __uuidof(IMMDeviceEnumerator), devices_.out_void()))) {
            devices_.reset();
            return false;
        }
        Com<IMMDevice> device;
        LPWSTR id = nullptr;
        if (FAILED(devices_->GetDefaultAudioEndpoint(eRender, eConsole, device.out())) ||
            FAILED(device->GetId(&id))) {
            return false;
        }
        const std::string device_id = taken_text(id);
        if (manager_ && device_id == device_id_) {
            return true;
        }
        _close();
        if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                    manager_.out_void()))) {
            manager_.reset();
            return false;
        }
        device_id_ = device_id;
        // Before the sessions are listed, so a session that starts in between is told of.
        notice_ = Com<SessionNotice>(new SessionNotice(inbox_));
        if (FAILED(manager_->RegisterSessionNotification(notice_.get()))) {
            log("Sound: no notice of new audio sessions; those started while recording keep "
                "their volume");
            notice_.reset();
        }
        return true;
    }

    void _close() {
        if (manager_ && notice_) {
            manager_->UnregisterSessionNotification(notice_.get());
        }
        notice_.reset();
        manager_.reset();
        device_id_.clear();
    }

    template <class F>
    void _each(IAudioSessionEnumerator* sessions, F&& f) {
        int count = 0;
        if (FAILED(sessions->GetCount(&count))) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            Com<IAudioSessionControl> control;
            if (SUCCEEDED(sessions->GetSession(i, control.out()))) {
                if (std::optional<Session> s = session_of(control.get(), own_)) {
                    f(*s);
                }
            }
        }
    }

    void _lower(Session s) {
        if (lowered_.count(s.instance) > 0) {
            return;
        }
        float level = 0;
        if (FAILED(s.volume->GetMasterVolume(&level)) ||
            FAILED(s.volume->SetMasterVolume(level * static_cast<float>(DUCK_FACTOR), nullptr))) {
            return;
        }
        Lowered l;
        l.original = level;
        // As the session holds it, for the comparison at the next start.
        if (FAILED(s.volume->GetMasterVolume(&l.lowered))) {
            l.lowered = level * static_cast<float>(DUCK_FACTOR);
        }
        std::string instance = s.instance;
        l.session = std::move(s);
        lowered_.emplace(std::move(instance), std::move(l));
    }

    void _keep() {
        try {
            std::vector<LoweredStream> record;
            for (const auto& [instance, l] : lowered_) {
                record.push_back(LoweredStream{
                    instance, l.session.pid, l.session.program, {l.original}, {l.lowered}});
            }
            keep_lowered(keep_file_, record);
        } catch (const std::exception& e) {
            log("Sound: could not keep the lowered volumes:", e.what());
        }
    }

    std::filesystem::path keep_file_;
    std::shared_ptr<Inbox> inbox_;
    const DWORD own_ = GetCurrentProcessId();
    Com<IMMDeviceEnumerator> devices_;
    std::string device_id_;  // the device manager_ is of
    Com<IAudioSessionManager2> manager_;
    Com<SessionNotice> notice_;
    bool ducked_ = false;
    std::map<std::string, Lowered> lowered_;  // by session instance identifier
};

class SessionDucker : public SoundDucker {
  public:
    explicit SessionDucker(std::filesystem::path keep_file)
        : keep_file_(std::move(keep_file)), thread_([this] { _run(); }) {}

    ~SessionDucker() override {
        {
            std::lock_guard guard(inbox_->mutex);
            inbox_->closed = true;
        }
        inbox_->changed.notify_all();
        thread_.join();  // puts back what is still lowered
    }
    SessionDucker(const SessionDucker&) = delete;
    SessionDucker& operator=(const SessionDucker&) = delete;

    void duck() noexcept override { _call(Job::Kind::duck); }
    void restore() noexcept override { _call(Job::Kind::restore); }

  private:
    // Hands the work to the COM thread and waits for it.
    void _call(Job::Kind kind) noexcept {
        try {
            std::unique_lock lock(inbox_->mutex);
            if (inbox_->closed) {
                return;
            }
            Job job;
            job.kind = kind;
            job.ticket = ++inbox_->asked;
            const unsigned long ticket = job.ticket;
            inbox_->jobs.push_back(std::move(job));
            inbox_->changed.notify_all();
            if (!inbox_->changed.wait_for(
                    lock, COM_WAIT, [&] { return inbox_->done >= ticket || inbox_->closed; })) {
                log("Sound: the audio sessions did not answer in time");
            }
        } catch (...) {
            log("Sound: could not ask for other sound to be turned down or back");
        }
    }

    void _run() {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            Sessions sessions(keep_file_, inbox_);
            sessions.put_back_leftovers();
            std::unique_lock lock(inbox_->mutex);
            for (;;) {
                inbox_->changed.wait(lock, [&] { return inbox_->closed || !inbox_->jobs.empty(); });
                if (inbox_->jobs.empty()) {
                    break;
                }
                Job job = std::move(inbox_->jobs.front());
                inbox_->jobs.pop_front();
                lock.unlock();
                switch (job.kind) {
                    case Job::Kind::duck:
                        sessions.duck();
                        break;
                    case Job::Kind::restore:
                        sessions.restore();
                        break;
                    case Job::Kind::created:
                        sessions.created(job.session.get());
                        break;
                }
                job.session.reset();
                lock.lock();
                if (job.ticket != 0) {
                    inbox_->done = job.ticket;
                    inbox_->changed.notify_all();
                }
            }
            inbox_->jobs.clear();  // new sessions told of too late
        }                          // puts back what is still lowered, and stops the notifications
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }

    std::filesystem::path keep_file_;
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundDucker> make_sound_ducker(const std::filesystem::path& keep_file) {
    try {
        return std::make_unique<SessionDucker>(keep_file);
    } catch (...) {
        return nullptr;  // no thread: no ducking
    }
}

}  // namespace vocarra
