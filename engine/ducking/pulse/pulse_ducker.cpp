// Ducking through libpulse's threaded main loop. Lock order: the main loop's lock, then
// State::mutex (the callbacks run under the main loop's lock and take the mutex); the
// public calls never take the main loop's lock while holding the mutex.
#include "engine/ducking/pulse/pulse_ducker.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <pulse/pulseaudio.h>

#include "core/log.h"
#include "engine/ducking/lowered_record.h"

namespace vocarra {

namespace {

// The longest wait for the sound server's answer to one request.
constexpr auto SERVER_WAIT = std::chrono::seconds(2);

// The lowered volume is kept beside the earlier one because the record needs both: a later run
// compares the first with what plays then and puts back the second only on a match.
struct Lowered {
    pa_cvolume original{};
    pa_cvolume lowered{};
    std::string pid;  // the stream's process id, as the server reports it
};

std::string pid_of(const pa_sink_input_info* info) {
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // A client need not give its process id, and a std::string must not be built from null. The
    // empty text never equals own_pid, so such a stream counts as another program's.
    return pid ? pid : "";
}

StreamVolume volume_values(const pa_cvolume& v) {
    // Just the first `channels` values of the fixed array are in use.
    return StreamVolume(v.values, v.values + v.channels);
}

// A volume of the record, when it is one PulseAudio can take.
bool cvolume_of(const StreamVolume& values, pa_cvolume& out) {
    // The record allows 64 channels, more than this array has, so the size is checked here again
    // before it is narrowed and used as a bound.
    if (values.empty() || values.size() > PA_CHANNELS_MAX) {
        return false;
    }
    pa_cvolume_init(&out);
    out.channels = static_cast<std::uint8_t>(values.size());
    for (std::size_t c = 0; c < values.size(); ++c) {
        // PulseAudio's volumes are whole numbers, so an entry with 0.5 is refused instead of being
        // cut to 0. Negative values were refused when the record was read.
        if (values[c] != std::floor(values[c]) || values[c] > PA_VOLUME_MAX) {
            return false;
        }
        out.values[c] = static_cast<pa_volume_t>(values[c]);
    }
    return pa_cvolume_valid(&out) != 0;
}

}  // namespace

// What the calling threads and the main loop's thread share. Requests are matched with their
// answers by counting: a caller reads `answers` under the main loop's lock, adds what its requests
// will bring, sends them, unlocks and waits for that number. `streams` holds what is lowered now,
// and the kept file is rewritten when it changes.
struct PulseDucker::State {
    std::filesystem::path keep_file;
    pa_volume_t factor = PA_VOLUME_NORM;
    // Written as text because the server reports process ids that way.
    std::string own_pid = std::to_string(::getpid());

    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    bool ducked = false;                                        // under mutex
    std::map<std::uint32_t, Lowered> streams;                   // by sink input index; under mutex
    int answers = 0;                                            // requests answered; under mutex
    pa_context_state_t context_state = PA_CONTEXT_UNCONNECTED;  // under mutex

    // Kept streams read from the file at start, still to be put back; under mutex.
    std::vector<LoweredStream> leftover;

    bool connect();
    void disconnect();
    // Waits (without the main loop's lock) until `answers` reaches `target`.
    bool wait_answers(int target);
    void answered();
    void save_locked() noexcept;
    void lower(const pa_sink_input_info* info);
    void put_back_leftover(const pa_sink_input_info* info);

    static void on_state(pa_context* c, void* self);
    static void on_event(pa_context* c, pa_subscription_event_type_t t, std::uint32_t idx,
                         void* self);
    static void on_info(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
    static void on_leftover_info(pa_context* c, const pa_sink_input_info* info, int eol,
                                 void* self);
    static void on_success(pa_context* c, int ok, void* self);
};

// Copies the state to where connect() can wait for it with the mutex and `changed`, without the
// main loop's lock.
void PulseDucker::State::on_state(pa_context* c, void* self) {
    auto* s = static_cast<State*>(self);
    std::lock_guard guard(s->mutex);
    s->context_state = pa_context_get_state(c);
    s->changed.notify_all();
}

// Takes the mutex itself, so a callback must not hold it when calling this.
void PulseDucker::State::answered() {
    std::lock_guard guard(mutex);
    ++answers;
    changed.notify_all();
}

// A refused request counts as well: a stream that has ended in the meantime must not keep
// restore() waiting.
void PulseDucker::State::on_success(pa_context*, int, void* self) {
    static_cast<State*>(self)->answered();
}

void PulseDucker::State::on_info(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* s = static_cast<State*>(self);
    // Set at the end of the list and also on an error; `info` is not to be read then. Either way
    // the one request is counted once.
    if (eol != 0) {
        s->answered();
        return;
    }
    s->lower(info);
}

void PulseDucker::State::on_event(pa_context* c, pa_subscription_event_type_t t, std::uint32_t idx,
                                  void* self) {
    auto* s = static_cast<State*>(self);
    const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
        return;
    }
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        std::lock_guard guard(s->mutex);
        // The index is forgotten along with its stream, so restore() does not ask for a stream
        // that is gone. Streams that were not lowered leave the file untouched.
        if (s->streams.erase(idx) > 0) {
            s->save_locked();
        }
        return;
    }
    // Changes are passed over; the volumes set here cause such events too.
    if (kind != PA_SUBSCRIPTION_EVENT_NEW) {
        return;
    }
    {
        std::lock_guard guard(s->mutex);
        // Spares a request when nothing is lowered. lower() looks again, since restore() may run
        // before the answer comes.
        if (!s->ducked) {
            return;
        }
    }
    // A stream that started while lowered: lowered too.
    if (pa_operation* op = pa_context_get_sink_input_info(
            c, idx,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* me) {
                // The end is not counted, unlike in on_info(): nobody waits for this request, and
                // an extra answer would let another wait end too soon.
                if (eol == 0) {
                    static_cast<State*>(me)->lower(info);
                }
            },
            s)) {
        pa_operation_unref(op);
    }
}

void PulseDucker::State::lower(const pa_sink_input_info* info) {
    if (pid_of(info) == own_pid || !info->has_volume || !info->volume_writable) {
        return;  // our own beeps and microphone, and streams whose volume is fixed
    }
    pa_cvolume down = info->volume;
    // Scaling each channel by the same factor keeps the balance between them.
    for (std::uint8_t ch = 0; ch < down.channels; ++ch) {
        down.values[ch] = pa_sw_volume_multiply(info->volume.values[ch], factor);
    }
    {
        std::lock_guard guard(mutex);
        // A stream can arrive twice, from the list and from its own start event. Lowered again,
        // 65536 would have become 43872 and that would be stored as the volume to go back to.
        // `ducked` may also have turned false since the request was sent.
        if (!ducked || streams.count(info->index) > 0) {
            return;
        }
        streams[info->index] = Lowered{info->volume, down, pid_of(info)};
        // Recorded before the request goes out: a run that ends in between leaves an entry that
        // does not match the stream's volume and is passed over at the next start. The other order
        // could leave a lowered stream with no entry.
        save_locked();
    }
    if (pa_operation* op =
            pa_context_set_sink_input_volume(context, info->index, &down, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
}

void PulseDucker::State::on_leftover_info(pa_context*, const pa_sink_input_info* info, int eol,
                                          void* self) {
    auto* s = static_cast<State*>(self);
    if (eol != 0) {
        s->answered();
        return;
    }
    s->put_back_leftover(info);
}

// Runs on the main loop's thread for each stream of the list. The program is given as empty, so a
// stream is known here by its index and process id alone.
void PulseDucker::State::put_back_leftover(const pa_sink_input_info* info) {
    pa_cvolume original{};
    {
        std::lock_guard guard(mutex);
        const std::optional<StreamVolume> back = volume_to_put_back(
            leftover, std::to_string(info->index), pid_of(info), "", volume_values(info->volume));
        // cvolume_of() also fills `original`. A volume with another number of channels than the
        // stream has now is not sent.
        if (!back || !cvolume_of(*back, original) || original.channels != info->volume.channels) {
            return;
        }
    }
    if (pa_operation* op =
            pa_context_set_sink_input_volume(context, info->index, &original, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    log("Sound: put back the volume of a stream left lowered by an earlier run");
}

bool PulseDucker::State::wait_answers(int target) {
    std::unique_lock lock(mutex);
    // At least, not exactly, since the count may have passed the target before the wait begins.
    // False means that the time ran out.
    return changed.wait_for(lock, SERVER_WAIT, [&] { return answers >= target; });
}

// The caller holds the mutex. It is also reached from callbacks that libpulse, a C library, calls,
// so the exceptions from building the list are caught here. With no streams left, keep_lowered()
// removes the file.
void PulseDucker::State::save_locked() noexcept {
    try {
        std::vector<LoweredStream> record;
        for (const auto& [index, s] : streams) {
            // The index as decimal text is the form put_back_leftover() compares with.
            record.push_back(LoweredStream{std::to_string(index), s.pid, "",
                                           volume_values(s.original), volume_values(s.lowered)});
        }
        keep_lowered(keep_file, record);
    } catch (const std::exception& e) {
        log("Sound: could not keep the lowered volumes:", e.what());
    }
}

// Keeps a connection that is ready. Any other is torn down and built anew, because a context that
// has failed, for instance after the server restarted, cannot be connected again. It takes the
// mutex itself, so it must be called without it.
bool PulseDucker::State::connect() {
    if (context) {
        std::lock_guard guard(mutex);
        if (context_state == PA_CONTEXT_READY) {
            return true;
        }
    }
    // Does nothing on the first call, when there is neither a loop nor a context.
    disconnect();
    loop = pa_threaded_mainloop_new();
    if (!loop) {
        return false;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vocarra");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Vocarra", props);
    pa_proplist_free(props);
    if (!context) {
        disconnect();
        return false;
    }
    {
        std::lock_guard guard(mutex);
        // The state left by an earlier connection would otherwise end the wait below at once.
        context_state = PA_CONTEXT_UNCONNECTED;
    }
    // Set before connecting, so that no change of state is missed.
    pa_context_set_state_callback(context, &State::on_state, this);
    pa_context_set_subscribe_callback(context, &State::on_event, this);
    // With no server running, none is started just to turn sound down.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
        log("Sound: no sound server to turn other sound down");
        disconnect();
        return false;
    }
    bool ready = false;
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, SERVER_WAIT, [&] {
            // A failure ends the wait too, instead of using up the whole time.
            return context_state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(context_state);
        });
        ready = context_state == PA_CONTEXT_READY;
    }
    if (!ready) {
        log("Sound: the sound server did not answer; other sound is not turned down");
        disconnect();
        return false;
    }
    // The loop's thread is running by now, so the context may be used only under this lock; the
    // calls before the start needed none.
    pa_threaded_mainloop_lock(loop);
    if (pa_operation* op =
            pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop);
    return true;
}

void PulseDucker::State::disconnect() {
    // Stopping waits for the loop's thread to end, so no callback runs on it afterwards. The
    // caller must hold neither the main loop's lock nor the mutex, which a callback may be waiting
    // for.
    if (loop) {
        pa_threaded_mainloop_stop(loop);
    }
    if (context) {
        // Disconnecting changes the state, which would call on_state() once more.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    if (loop) {
        // Freed last, as the context works through this loop's interface.
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
}

PulseDucker::PulseDucker(std::filesystem::path keep_file, double factor)
    : s_(std::make_unique<State>()) {
    s_->keep_file = std::move(keep_file);
    // PulseAudio's scale is cubic, not linear: a factor of 0.3 becomes about 43872 of 65536, the
    // cube root of 0.3, and a stream at full volume goes to that value.
    s_->factor = pa_sw_volume_from_linear(factor);
    // A run that ended while other sound was lowered: put back what still plays.
    s_->leftover = read_lowered(s_->keep_file);
    if (!s_->leftover.empty() && s_->connect()) {
        int target = 0;
        pa_threaded_mainloop_lock(s_->loop);
        {
            std::lock_guard guard(s_->mutex);
            // The whole list brings one answer, at its end, however many streams it has. The
            // number is read under the main loop's lock, so no answer can slip in between this and
            // the request.
            target = s_->answers + 1;
        }
        if (pa_operation* op = pa_context_get_sink_input_info_list(
                s_->context, &State::on_leftover_info, s_.get())) {
            pa_operation_unref(op);
        }
        // Unlocked before the wait, since the callbacks need this lock to run.
        pa_threaded_mainloop_unlock(s_->loop);
        // The list's end comes after the volume requests it sent: a round trip more
        // makes sure they were carried out before the file goes.
        if (s_->wait_answers(target)) {
            pa_threaded_mainloop_lock(s_->loop);
            if (pa_operation* op = pa_context_drain(s_->context, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
            pa_threaded_mainloop_unlock(s_->loop);
        }
    }
    std::error_code ec;
    // Asks for the file, not for entries: one in which nothing could be read is removed as well.
    const bool recorded = std::filesystem::exists(s_->keep_file, ec);
    std::lock_guard guard(s_->mutex);
    // Under the mutex, because the loop's thread may still be reading the list after a wait that
    // ran out.
    s_->leftover.clear();
    if (recorded) {
        forget_lowered(s_->keep_file);
    }
}

PulseDucker::~PulseDucker() {
    // Needs the connection, so it comes before disconnect().
    restore();
    s_->disconnect();
}

// Turns other programs' sound down and waits until the streams playing now have been gone through.
// A second call while lowered does nothing; if there is no connection, `ducked` stays false and
// the next call tries again.
void PulseDucker::duck() noexcept {
    {
        std::lock_guard guard(s_->mutex);
        if (s_->ducked) {
            return;
        }
    }
    // Called with the mutex released: connect() takes it, and may stop a thread whose callbacks
    // want it.
    if (!s_->connect()) {
        return;
    }
    int target = 0;
    pa_threaded_mainloop_lock(s_->loop);
    {
        std::lock_guard guard(s_->mutex);
        // Set before the list is asked for, because lower() refuses streams while it is false. A
        // stream that starts after the list was made comes in through its start event.
        s_->ducked = true;
        target = s_->answers + 1;
    }
    if (pa_operation* op =
            pa_context_get_sink_input_info_list(s_->context, &State::on_info, s_.get())) {
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(s_->loop);
    // Just logged: `ducked` stays true, and streams listed late are still lowered.
    if (!s_->wait_answers(target)) {
        log("Sound: the sound server did not list its streams in time");
    }
}

void PulseDucker::restore() noexcept {
    std::map<std::uint32_t, Lowered> streams;
    {
        std::lock_guard guard(s_->mutex);
        // Cleared first, so that no stream is lowered after the copy below was made.
        s_->ducked = false;
        // A copy, so the mutex can be released before the main loop's lock is taken, as the lock
        // order asks.
        streams = s_->streams;
        if (streams.empty() || !s_->context) {
            return;
        }
    }
    // Also waits out a lower() that has stored its stream but not yet sent its request, so the
    // volume put back is sent after the lowered one.
    pa_threaded_mainloop_lock(s_->loop);
    int target = 0;
    {
        std::lock_guard guard(s_->mutex);
        // With 7 answers so far and three requests sent, the wait is for 10.
        target = s_->answers;
    }
    for (const auto& [index, l] : streams) {
        if (pa_operation* op = pa_context_set_sink_input_volume(s_->context, index, &l.original,
                                                                &State::on_success, s_.get())) {
            // A request that could not be made will bring no answer, so it is not counted.
            ++target;
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(s_->loop);
    if (!s_->wait_answers(target)) {
        log("Sound: the sound server did not confirm the volumes put back");
        // `streams` stays filled too, so a later restore() tries them again.
        return;  // the kept file stays for the next start
    }
    std::lock_guard guard(s_->mutex);
    s_->streams.clear();
    // With the map empty this removes the kept file, now that the server has answered for all the
    // requests sent.
    s_->save_locked();
}

}  // namespace vocarra
