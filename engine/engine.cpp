// The façade: building the parts, wiring them together, and the calls that go through.
#include "engine/engine.h"

#include <utility>

#include "core/thread_budget.h"
#include "engine/live_words.h"

namespace vocarra {

namespace {

// The parts with their documented defaults filled in.
EngineParts with_defaults(EngineParts parts) {
    // The other parts are handed the clock as *parts_.clock with no null check, so an empty one
    // has to be filled here, before any of them is built. A clock the caller supplied is kept.
    if (!parts.clock) {
        parts.clock = std::make_unique<SystemClock>();
    }
    // The default looks at the shared thread budget again on each call, so the answer follows the
    // load of the moment rather than that at construction.
    if (!parts.machine_busy) {
        parts.machine_busy = [] { return thread_budget().crowded(); };
    }
    return parts;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// settings_, messages_ and parts_ must be declared ahead of the members built from them: those
// take raw pointers and references into parts_, which stays the owner. The lambdas capture this,
// so the engine must stay at one address while the parts can call back.
Engine::Engine(Settings& settings, UiQueue& ui_queue, EngineParts parts)
    : settings_(settings),
      messages_(ui_queue),
      parts_(with_defaults(std::move(parts))),
      speech_(parts_.recogniser_loader.get()),
      cleanup_(settings,
               parts_.make_cleaner
                   ? parts_.make_cleaner([this](const std::string& text) { model_status(text); })
                   : nullptr,
               *parts_.clock, parts_.machine_busy,
               [this](ModelPass pass) {
                   // Kept has to leave before the test below, whose else branch takes whatever is
                   // not Ended as the beginning of a pass.
                   if (pass == ModelPass::Kept) {
                       return;  // no pass: the one before has ended
                   }
                   if (pass == ModelPass::Ended) {
                       speech_.model_pass_ended();
                   } else {
                       speech_.model_pass_begins();
                   }
               }),
      chunks_([this](std::span<const float> audio,
                     const Language& language) { return _transcribe(audio, language); },
              [this](std::span<const float> audio, const std::vector<Language>& among) {
                  return speech_.language_odds(audio, among);
              },
              [this](Recording& rec, const std::string& text) { cleanup_.piece_later(rec, text); },
              [this](Recording& rec) { show_live_words(settings_, messages_, rec); }),
      finisher_(
          settings, messages_, *parts_.clock,
          [this](std::span<const float> audio, const Language& language) {
              return _transcribe(audio, language);
          },
          chunks_, cleanup_, parts_.typist.get()),
      recorder_(settings, messages_, parts_.audio_in.get(), parts_.audio_out.get(),
                parts_.ducker.get(), *parts_.clock,
                Recorder::Hooks{
                    .ready =
                        [this] {
                            // Asked before the recogniser is loaded, this answers false and also
                            // shows the reason as a status, so the caller need not report it.
                            if (!speech_.loaded()) {
                                status(EngineState::Working, "Still loading - one sec...");
                                return false;
                            }
                            return true;
                        },
                    .started =
                        [this](Recording& rec) {
                            thread_budget().note();  // the tail's threads need no sampling
                            cleanup_.begin(rec);
                        },
                    .chunk =
                        [this](std::shared_ptr<Recording> rec, std::vector<float> samples) {
                            chunks_.add(std::move(rec), std::move(samples));
                        },
                    .stopped =
                        [this](std::vector<float> rest, std::shared_ptr<Recording> rec) {
                            finisher_.start(std::move(rest), std::move(rec));
                        },
                    .retire =
                        [this](std::unique_ptr<PieceCleaner> pieces) {
                            // Ownership of the piece cleaner moves to the finisher, so ending it
                            // is no longer the recorder's concern.
                            finisher_.retire(std::move(pieces));
                        },
                }),
      hotkey_(parts_.keyboard.get(), HotkeyBinding::Handlers{
                                         .pressed = [this] { recorder_.hotkey_pressed(); },
                                         .released = [this] { recorder_.hotkey_released(); },
                                         .cancel = [this] { cancel(); },
                                     }) {
    if (parts_.typist) {
        // The typist outlives no engine: it is one of the parts, destroyed with them.
        parts_.typist->on_paste_not_landed(
            [this] { status(EngineState::Error, PASTE_LEFT_ON_CLIPBOARD); });
    }
}

// The order matters: the sources of new work go first, then the work under way is waited for. The
// finisher works with chunks_ and cleanup_, so chunks_ is stopped only once the finisher is idle.
Engine::~Engine() {
    hotkey_.remove();  // no key callback may reach this engine any more
    recorder_.stop_streams();
    finisher_.wait_idle();
    chunks_.stop();
    // A recording still going on: its pieces stop before the cleaner goes.
    recorder_.release_pieces().reset();
}

void Engine::status(EngineState state, std::string text) noexcept {
    messages_.state(state, std::move(text));
}

// The cleaner gets a callback to this while the constructor is still running, so messages_ must
// already be built by then.
void Engine::model_status(std::string text) noexcept {
    messages_.model(std::move(text));
}

void Engine::toggle() {
    recorder_.toggle();
}

void Engine::cancel() {
    recorder_.cancel();
}

void Engine::use_cancelled() {
    recorder_.use_cancelled();
}

void Engine::start_monitor(std::optional<int> device) {
    recorder_.start_monitor(device);
}

void Engine::stop_monitor() noexcept {
    recorder_.stop_monitor();
}

void Engine::wait_idle() {
    finisher_.wait_idle();
}

bool Engine::wait_idle_for(std::chrono::milliseconds timeout) {
    return finisher_.wait_idle_for(timeout);
}

// Both the chunks and the finisher transcribe through here, so all pieces of a recording get their
// vocabulary hint the same way. The vocabulary is read from the settings at each call, so a change
// to it counts from the next piece on.
std::string Engine::_transcribe(std::span<const float> audio, const Language& language) {
    return speech_.transcribe(audio, vocabulary_hint(settings_.vocab()), language);
}

}  // namespace vocarra
