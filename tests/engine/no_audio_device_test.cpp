// A machine without any audio device: run with no reachable sound server (the test
// registration points PULSE_SERVER at nothing), so PortAudio finds no input or output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/portaudio/portaudio_audio.h"
#include "tests/support/engine_fakes.h"

namespace vocarra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Counts what is handed to the real output.
class CountingOutput final : public AudioOutput {
  public:
    explicit CountingOutput(std::shared_ptr<std::atomic<int>> plays) : plays_(std::move(plays)) {}
    void play(std::vector<float> samples, int rate) override {
        ++*plays_;
        real_.play(std::move(samples), rate);
    }

  private:
    std::shared_ptr<std::atomic<int>> plays_;
    PortAudioOutput real_;
};

TEST(NoAudioDevice, MicrophoneErrorNoToneAndTheNextTapTriesAgain) {
    for (const auto& d : list_audio_devices()) {
        if (d.max_input_channels > 0) {
            GTEST_SKIP() << "this machine has an input device: " << d.name;
        }
    }
    Settings settings;
    UiQueue ui;
    auto time = std::make_shared<std::atomic<double>>(1000.0);
    auto loader = std::make_shared<LoaderScript>();
    auto plays = std::make_shared<std::atomic<int>>(0);
    EngineParts parts;
    parts.audio_in = std::make_unique<PortAudioInput>();
    parts.audio_out = std::make_unique<CountingOutput>(plays);
    parts.recogniser_loader = std::make_unique<FakeLoader>(loader);
    parts.clock = std::make_unique<ManualClock>(time);
    Engine engine(settings, ui, std::move(parts));
    engine.load_models();
    while (ui.try_take()) {
    }

    for (int tap = 0; tap < 2; ++tap) {
        engine.toggle();
        EXPECT_FALSE(engine.recording());
        auto m = ui.try_take();
        ASSERT_TRUE(m.has_value());
        EXPECT_THAT(std::get<StateMessage>(*m).text, StartsWith("Microphone error: "));
        EXPECT_FALSE(ui.try_take().has_value());
        time->store(time->load() + 0.8);
    }
    EXPECT_EQ(*plays, 0);

    // A stored device index that does not exist.
    settings.set("mic", 57);
    engine.toggle();
    auto m = ui.try_take();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(std::get<StateMessage>(*m).text, "Microphone error: Invalid device");
    EXPECT_EQ(*plays, 0);
}

}  // namespace
}  // namespace vocarra::test
