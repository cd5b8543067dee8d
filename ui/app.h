#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/command_line.h"
#include "core/data_file.h"
#include "core/history_list.h"
#include "core/settings.h"
#include "core/ui_message.h"
#include "ui/dialogs.h"
#include "ui/engine_link.h"
#include "ui/mic_devices.h"
#include "ui/page_host.h"

class QAction;
class QDialog;
class QLabel;
class QMainWindow;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QVBoxLayout;

namespace vocarra {

class HistoryPage;
class HomePage;
class RecordingIndicator;
class SettingsPage;
class WordsPage;

// The collaborators of the window. The engine and the microphone list come from the
// caller (the program's wiring in app/, or the tests' fakes); the others have defaults.
struct AppOptions {
    EngineFactory engine_factory;           // required
    std::unique_ptr<Dialogs> dialogs;       // default: Qt message boxes and file dialog
    std::function<MicDevices()> list_mics;  // required
    // Ends the process at once. Default: flush the output and _Exit.
    std::function<void(int)> exit_process;
    // Runs a job on a new background thread that is never joined.
    std::function<void(std::function<void()>)> run_in_background;
    // Make the tray icon even where the desktop offers no tray (tests).
    bool force_tray = false;
    // Started with the session: hidden in the tray, as with "start_minimized".
    bool start_hidden = false;
};

// The window around the pages: the sidebar with the navigation and the status card, the
// message pump that brings the engine's news to the pages, the tray, the first-run
// agreement, the start-up and quitting. The pages (home_page.h, history_page.h,
// words_page.h, settings_page.h) are widgets of their own; their widgets carry object
// names, by which tests find them. Everything runs on the GUI thread.
class App final : private PageHost {
  public:
    // Throws std::invalid_argument when the engine factory or the microphone list is missing.
    explicit App(AppOptions options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Starts the tray and the main loop; returns only if the loop ends.
    int run();
    // The tray icon with its menu, where the desktop has a tray (or it is forced).
    void start_tray();
    // Brings the window back from the tray (another start of the program asks for it).
    void show_window();
    // Does what another start of the program ordered, as the hotkey or Escape would.
    void obey(Order order);
    // Handles every message the engine has posted; a timer does it every 100 ms.
    void poll();

    // The main window; null once the program has quit.
    QMainWindow* main_window() const { return root_.get(); }
    // The history as the window holds it, oldest first.
    const HistoryList& history() const { return history_; }

  private:
    // PageHost
    Settings& settings() override { return settings_; }
    EngineControl& engine() override { return *engine_; }
    Dialogs& dialogs() override { return *options_.dialogs; }
    QWidget* window() override;
    void set_state_text(const QString& text) override;
    void set_model_text(const QString& text) override;
    SaveResult save_settings_file() override;
    SaveResult save_history() override;
    SaveResult save_file(const DataFile& file, const Json& data, const char* what);
    void run_in_background(std::function<void()> job) override;

    // The frame, in app.cpp.
    void build_window();
    QWidget* build_sidebar(QWidget* parent);
    QWidget* build_status_card(QWidget* parent);
    QWidget* build_page_area(QWidget* parent);
    void show_page(const std::string& key);
    void set_window_icon();
    void set_dot(const char* colour);
    // Offers Cancel in the tray while recording, and "Use the cancelled recording" in the
    // tray and on the Home page while one is kept.
    void update_cancel_offers();
    void startup();

    // The tray and quitting, in tray.cpp.
    void hide_to_tray();
    void quit();

    // The first-run agreement, in disclaimer.cpp.
    void show_disclaimer();
    void claim_focus();
    void arm();
    void agree();

    AppOptions options_;
    DataFile settings_file_;
    DataFile history_file_;
    Settings settings_;
    HistoryList history_;
    UiQueue ui_queue_;
    std::unique_ptr<EngineControl> engine_;
    // After the engine, so it goes first: its timer reads the engine.
    std::unique_ptr<RecordingIndicator> indicator_;
    bool cancelled_kept_ = false;  // the engine keeps a cancelled recording

    std::unique_ptr<QMainWindow> root_;
    QSystemTrayIcon* tray_ = nullptr;
    QAction* tray_cancel_ = nullptr;
    QAction* tray_use_cancelled_ = nullptr;
    QAction* tray_quit_ = nullptr;
    std::map<std::string, QPushButton*> nav_buttons_;
    std::map<std::string, QWidget*> pages_;
    QStackedWidget* page_area_ = nullptr;
    QLabel* dot_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* model_line_ = nullptr;
    HomePage* home_ = nullptr;
    HistoryPage* history_page_ = nullptr;
    WordsPage* words_ = nullptr;
    SettingsPage* settings_page_ = nullptr;
    QTimer* poll_timer_ = nullptr;

    QPointer<QDialog> disclaimer_;
    QPushButton* accept_btn_ = nullptr;
};

}  // namespace vocarra
