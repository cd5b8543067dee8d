#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "core/paths.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/history_model.h"
#include "ui/history_page.h"
#include "ui/indicator.h"

namespace vocarra::test {

// Counts the window's calls into the engine; the recording flag is set by the test.
struct FakeEngineState {
    std::atomic<bool> recording{false};
    std::atomic<int> toggles{0};
    std::atomic<int> hotkey_downs{0};
    std::atomic<int> hotkey_ups{0};
    std::atomic<int> loads{0};
    std::atomic<int> ensure_cleaner{0};
    std::atomic<int> cancels{0};
    mutable std::mutex level_mutex;
    MicLevel level;  // under level_mutex
    // The Settings meter, under level_mutex: whether a monitor runs, the devices it was
    // started on, its level, and the error its start throws (none when empty).
    bool monitoring = false;
    std::vector<std::optional<int>> monitored;
    float monitor_level = 0.0f;
    std::string monitor_error;
    std::atomic<int> uses_of_cancelled{0};
    std::atomic<int> installs{0};        // the start-up's included
    std::atomic<int> start_installs{0};  // the start-up's alone
    std::string install_error;           // non-empty: install_hotkey throws this
};

class FakeEngine final : public EngineControl {
  public:
    explicit FakeEngine(std::shared_ptr<FakeEngineState> s) : s_(std::move(s)) {}
    bool recording() const override { return s_->recording; }
    void toggle() override { ++s_->toggles; }
    void hotkey_down() override { ++s_->hotkey_downs; }
    void hotkey_up() override { ++s_->hotkey_ups; }
    void cancel() override { ++s_->cancels; }
    void use_cancelled() override { ++s_->uses_of_cancelled; }
    MicLevel mic_level() const override {
        std::lock_guard lock(s_->level_mutex);
        return s_->level;
    }
    void start_monitor(std::optional<int> device) override {
        std::lock_guard lock(s_->level_mutex);
        if (!s_->monitor_error.empty()) {
            throw std::runtime_error(s_->monitor_error);
        }
        s_->monitoring = true;
        s_->monitored.push_back(device);
    }
    void stop_monitor() override {
        std::lock_guard lock(s_->level_mutex);
        s_->monitoring = false;
    }
    float monitor_level() const override {
        std::lock_guard lock(s_->level_mutex);
        return s_->monitor_level;
    }
    void load_models() override { ++s_->loads; }
    void ensure_cleaner() override { ++s_->ensure_cleaner; }
    void install_hotkey() override {
        ++s_->installs;
        if (!s_->install_error.empty()) {
            throw std::runtime_error(s_->install_error);
        }
    }
    void start_hotkey() override {
        ++s_->installs;
        ++s_->start_installs;
    }

  private:
    std::shared_ptr<FakeEngineState> s_;
};

// Answers the message boxes and the save-file dialog as the test says, and keeps what
// was asked.
struct DialogLog {
    std::vector<std::string> infos, errors, questions;
    std::deque<bool> answers;  // yes/no answers in order; "no" when none is left
    QString save_path;         // empty: the user cancels
    QString save_suggested, save_title, save_filter;
    int save_dialogs = 0;
};

class ScriptedDialogs final : public Dialogs {
  public:
    explicit ScriptedDialogs(std::shared_ptr<DialogLog> log) : log_(std::move(log)) {}
    void info(QWidget*, const QString& text) override { log_->infos.push_back(text.toStdString()); }
    void error(QWidget*, const QString& text) override {
        log_->errors.push_back(text.toStdString());
    }
    bool ask_yes_no(QWidget*, const QString& text) override {
        log_->questions.push_back(text.toStdString());
        if (log_->answers.empty()) {
            return false;
        }
        const bool a = log_->answers.front();
        log_->answers.pop_front();
        return a;
    }
    QString save_file(QWidget*, const QString& title, const QString& suggested,
                      const QString& filter, const QString&) override {
        ++log_->save_dialogs;
        log_->save_title = title;
        log_->save_suggested = suggested;
        log_->save_filter = filter;
        return log_->save_path;
    }

  private:
    std::shared_ptr<DialogLog> log_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline Json entry(const std::string& time, const std::string& clean, const std::string& raw = "",
                  std::optional<double> seconds = 1.5, std::optional<std::string> mode = "fast") {
    Json j = Json::object();
    j["time"] = time;
    j["raw"] = raw.empty() ? clean : raw;
    j["clean"] = clean;
    if (seconds) {
        j["seconds"] = *seconds;
    }
    if (mode) {
        j["mode"] = *mode;
    }
    return j;
}

// The widget of type T named `name` under `top`; throws (and so fails the test) when
// there is none. Object names are how the tests know the window's widgets.
template <typename T = QWidget>
T* find_widget(const QWidget* top, const std::string& name) {
    if (top == nullptr) {
        throw std::runtime_error("no window to find " + name + " in");
    }
    T* w = top->findChild<T*>(QString::fromStdString(name));
    if (w == nullptr) {
        throw std::runtime_error("no widget named " + name + " of the type asked for");
    }
    return w;
}

// The History list's rows.
inline const HistoryListModel& history_rows(const App& a) {
    auto* model = dynamic_cast<const HistoryListModel*>(
        find_widget<QListView>(a.main_window(), "list_frame")->model());
    if (model == nullptr) {
        throw std::runtime_error("the History list has no rows model");
    }
    return *model;
}

// A data folder of its own, files written before the App is made, and fakes for the
// engine, the dialogs, the microphone list, the exit and the background threads.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_paths(locate_paths(dir.path().string(), dir.path()));
        prepare_data_folder(paths());
    }
    void TearDown() override {
        app.reset();
        set_paths(Paths{});
    }

    void write_settings(Json overrides) {
        Json s = Json::object();
        s["disclaimer_accepted"] = true;
        for (auto& [k, v] : overrides.items()) {
            s[k] = v;
        }
        save_json(paths().SETTINGS_FILE, s);
    }
    void write_history(const Json& list) { save_json(paths().HISTORY_FILE, list); }

    App& make_app() {
        AppOptions o;
        auto state = engine;
        o.engine_factory = [this, state](Settings& s,
                                         UiQueue& q) -> std::unique_ptr<EngineControl> {
            settings = &s;
            ui_queue = &q;
            if (engine_factory) {
                return engine_factory(s, q);
            }
            return std::make_unique<FakeEngine>(state);
        };
        o.dialogs = std::make_unique<ScriptedDialogs>(dialogs);
        o.list_mics = [this] { return mics; };
        o.exit_process = [this](int code) { exit_codes.push_back(code); };
        o.run_in_background = [this](std::function<void()> job) {
            ++background_jobs;
            job();
        };
        o.force_tray = force_tray;
        o.start_hidden = start_hidden;
        app = std::make_unique<App>(std::move(o));
        return *app;
    }

    // The app's widgets by object name.
    template <typename T = QWidget>
    T* widget(const std::string& name) const {
        return find_widget<T>(app ? app->main_window() : nullptr, name);
    }
    void click(const std::string& button) { widget<QAbstractButton>(button)->click(); }
    QString state_text() const { return widget<QLabel>("state_var")->text(); }
    // The state dot's colour, as its style sheet gives it.
    std::string dot_colour() const {
        const auto match = QRegularExpression(QStringLiteral("color: (#[0-9a-f]{6})"))
                               .match(widget<QLabel>("state_dot")->styleSheet());
        return match.captured(1).toStdString();
    }
    // Shows the entry in the History page's card, as a click on its row does.
    void select(std::uint64_t id) { widget<HistoryPage>("page_history")->select_entry(id); }
    // The tray icon; null without one.
    QSystemTrayIcon* tray() const { return app->main_window()->findChild<QSystemTrayIcon*>(); }
    // The first-run agreement while it is open; null before and after.
    QDialog* disclaimer() const {
        return app->main_window() ? app->main_window()->findChild<QDialog*>("disclaimer") : nullptr;
    }
    // The recording indicator, a window of its own.
    static RecordingIndicator& indicator() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* pill = dynamic_cast<RecordingIndicator*>(w)) {
                return *pill;
            }
        }
        throw std::runtime_error("no recording indicator");
    }

    Json stored_history() { return load_json(paths().HISTORY_FILE, Json::array()); }
    Json stored_settings() { return load_json(paths().SETTINGS_FILE, Json::object()); }

    TempDir dir;
    std::shared_ptr<FakeEngineState> engine = std::make_shared<FakeEngineState>();
    // When set, makes the engine instead of the fake above (a real one with fake parts).
    EngineFactory engine_factory;
    std::shared_ptr<DialogLog> dialogs = std::make_shared<DialogLog>();
    MicDevices mics;
    std::vector<int> exit_codes;
    int background_jobs = 0;
    bool force_tray = false;
    bool start_hidden = false;
    std::unique_ptr<App> app;
    // What the engine was given: the queue it posts to and the settings it reads.
    UiQueue* ui_queue = nullptr;
    Settings* settings = nullptr;
};

}  // namespace vocarra::test
