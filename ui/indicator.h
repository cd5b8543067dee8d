#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/ui_message.h"

class QLabel;
class QTimer;

namespace vocarra {

class IndicatorOverlay;
class LevelBar;

// The small pill near the bottom of the screen that holds the pointer: while the user
// types into another application it says that the microphone is open ("Listening" with
// the input level, or "No sound from the microphone" when only zeros came in for 2 s) and
// shows the words transcribed so far on one line, then what the finishing run does, and
// it hides when that is over. It never takes the keyboard focus and lets every click
// through, so the paste still reaches that application (on Wayland it is shown through
// the compositor's layer shell, where there is one, indicator_overlay.h, and not at all
// elsewhere).
class RecordingIndicator final : public QWidget {
  public:
    using LevelSource = std::function<MicLevel()>;
    static constexpr double SILENCE_SECONDS = 2.0;
    static constexpr int LEVEL_WIDTH = 90;
    // The words' line, narrower when the screen is.
    static constexpr int WORDS_WIDTH = 440;

    explicit RecordingIndicator(LevelSource level);
    ~RecordingIndicator() override;

    // Follows the recording: shown with the level while `recording` (the engine's flag
    // as the message is handled) or on Listening, then with what the finishing run does
    // until the text is typed, the recording is cancelled or nothing was heard. While a
    // recording runs, the texts of the previous dictation's finishing run ("Cleaning
    // up...", "Done", "Couldn't paste") change nothing here: the microphone is open.
    void follow(EngineState state, const QString& text, bool recording);
    // The running recording's words so far (engine's WordsMessage), on one line beside
    // "Listening": the newest on the right, whole, and older ones left out at the left
    // behind an ellipsis. Nothing while not listening; a new recording starts empty.
    void show_words(const QString& words);

    // The level bar's filled width, 0..LEVEL_WIDTH (for tests).
    int level_width() const;
    QString text() const;
    // The words' line as shown, "" while it is hidden (for tests).
    QString words() const;

  private:
    void _listen();
    void _tick();
    void _place();
    void _clear_words();
    void _fit_words();

    LevelSource level_;
    QLabel* dot_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* words_ = nullptr;
    LevelBar* bar_ = nullptr;
    QTimer* timer_ = nullptr;
    bool listening_ = false;
    QString all_words_;  // what the line shows the end of
    // On Wayland, what shows it (a layer surface); null elsewhere and where there is none.
    std::unique_ptr<IndicatorOverlay> overlay_;
};

}  // namespace vocarra
