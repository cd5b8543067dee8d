#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/mic_devices.h"

class QComboBox;
class QLabel;
class QRadioButton;
class QTimer;

namespace vocarra {

class LevelBar;
class PageHost;
class Switch;

// The Settings page: hotkey, microphone with its live level, cleanup mode, speech model,
// the options and the start with the session, saved together (the last at once).
class SettingsPage final : public QWidget {
    Q_OBJECT

  public:
    SettingsPage(PageHost& host, const std::function<MicDevices()>& list_mics,
                 QWidget* parent = nullptr);

    // Runs the level meter while the page is shown and no recording runs (`restart`: on
    // another device).
    void update_mic_monitor(bool restart = false);
    // Stops the meter, whatever is shown (quitting).
    void stop_mic_monitor();

  signals:
    // The settings were saved: the hotkey may be another.
    void saved();

  private:
    // The controls of each setting, made in the card (the constructor lays them out).
    QWidget* build_hotkey(QWidget* card);
    QWidget* build_microphone(QWidget* card, const std::function<MicDevices()>& list_mics);
    QWidget* build_modes(QWidget* card);
    QWidget* build_speech_model(QWidget* card);
    QWidget* build_switches(QWidget* card);

    void save();
    // The device the microphone choice names (nullopt: the system's default).
    std::optional<int> chosen_mic() const;

    PageHost& host_;
    QComboBox* hotkey_ = nullptr;
    QComboBox* mic_ = nullptr;
    LevelBar* mic_level_ = nullptr;
    QLabel* mic_error_ = nullptr;
    QTimer* mic_timer_ = nullptr;
    bool monitoring_ = false;
    QRadioButton* mode_best_ = nullptr;
    QRadioButton* mode_fast_ = nullptr;
    QComboBox* speech_model_ = nullptr;
    Switch* sounds_ = nullptr;
    Switch* minimized_ = nullptr;
    Switch* autostart_ = nullptr;
    std::vector<std::string> mic_names_;
    std::vector<std::optional<int>> mic_ids_;
};

}  // namespace vocarra
