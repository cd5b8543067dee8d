#pragma once

#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/language.h"
#include "ui/mic_devices.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vocarra {

class LevelBar;
class PageHost;
class Switch;

// The Settings page: hotkey, microphone with a test of its level, cleanup mode, speech model,
// the languages spoken, the options and the start with the session, saved together (the last at
// once).
class SettingsPage final : public QWidget {
    Q_OBJECT

  public:
    SettingsPage(PageHost& host, const std::function<MicDevices()>& list_mics,
                 QWidget* parent = nullptr);

    // How long one press of "Test microphone" keeps the microphone open at most.
    static constexpr std::chrono::milliseconds MIC_TEST_LIMIT{10000};

    // The microphone opens here only on request: "Test microphone" runs the level meter
    // until it is pressed again, MIC_TEST_LIMIT is over, a recording starts or the page
    // is no longer shown. The window calls this after each of the last two.
    void update_mic_monitor();
    // Stops the test, whatever is shown (quitting).
    void stop_mic_monitor();
    // Whether the test runs (the microphone is open for the meter).
    bool mic_testing() const { return monitoring_; }
    // Another limit than MIC_TEST_LIMIT, for the next tests (tests).
    void set_mic_test_limit(std::chrono::milliseconds limit) { mic_test_limit_ = limit; }

  signals:
    // The settings were saved: the hotkey may be another.
    void saved();

  protected:
    // Leaving the page, or the window going to the tray, ends the test.
    void hideEvent(QHideEvent* event) override;

  private:
    // The controls of each setting, made in the card (the constructor lays them out).
    QWidget* build_hotkey(QWidget* card);
    QWidget* build_microphone(QWidget* card, const std::function<MicDevices()>& list_mics);
    QWidget* build_modes(QWidget* card);
    QWidget* build_speech_model(QWidget* card);
    QWidget* build_languages(QWidget* card);
    // The speech model choices of the languages shown, keeping the size chosen.
    void fill_speech_models(const QString& current);
    // Opens "Languages you speak"; its OK shows the new choice (saved with the others).
    void choose_languages();
    QWidget* build_switches(QWidget* card);

    // The meter on the chosen microphone: started, stopped, restarted on another choice.
    void start_mic_test();
    void restart_mic_test();

    void save();
    // The device the microphone choice names (nullopt: the system's default).
    std::optional<int> chosen_mic() const;

    PageHost& host_;
    QComboBox* hotkey_ = nullptr;
    QComboBox* mic_ = nullptr;
    LevelBar* mic_level_ = nullptr;
    QPushButton* mic_test_ = nullptr;
    QTimer* mic_timer_ = nullptr;     // reads the level while testing
    QTimer* mic_test_end_ = nullptr;  // ends the test after mic_test_limit_
    std::chrono::milliseconds mic_test_limit_ = MIC_TEST_LIMIT;
    bool monitoring_ = false;
    QRadioButton* mode_best_ = nullptr;
    QRadioButton* mode_fast_ = nullptr;
    QComboBox* speech_model_ = nullptr;
    QLabel* languages_text_ = nullptr;
    std::vector<Language> languages_;  // as shown; saved with the others
    Switch* sounds_ = nullptr;
    Switch* duck_ = nullptr;
    Switch* minimized_ = nullptr;
    Switch* enter_after_paste_ = nullptr;
    Switch* autostart_ = nullptr;
    std::vector<std::string> mic_names_;
    std::vector<std::optional<int>> mic_ids_;
};

}  // namespace vocarra
