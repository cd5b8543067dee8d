#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json_file.h"
#include "core/settings.h"
#include "core/ui_message.h"
#include "ui/dialogs.h"
#include "ui/engine_link.h"
#include "ui/mic_devices.h"

class QAction;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMainWindow;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace vocarra {
class LevelBar;
class RecordingIndicator;
}  // namespace vocarra

namespace vocarra {

class HistoryListModel;
class Switch;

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

// One entry of the history list: the stored record, kept whole (also when it lacks
// fields), and a number that names it for as long as the program runs.
struct HistoryItem {
    std::uint64_t id = 0;
    Json record;
};

// The window and everything the user sees. Owns the main window (`root`); all of it
// runs on the GUI thread.
class App {
  public:
    // Throws std::invalid_argument when the engine factory or the microphone list is missing.
    explicit App(AppOptions options);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Starts the tray and the main loop; returns only if the loop ends.
    int run();

    // --- Frame
    void show_page(const std::string& key);
    QFrame* _card(QWidget* parent);
    void _set_window_icon();
    void _poll();
    // The state line, written by the pages without changing the dot or the button.
    void set_state_text(const QString& text);

    // --- Home page
    void _build_home(QWidget* page);
    void _update_hint();

    // --- History page
    void _build_history(QWidget* page);
    void refresh_history();
    void select_entry(std::uint64_t id);
    // Shows the entry in the detail card and makes it the one acted on; false (nothing
    // selected) when it is no longer in the list. Leaves the rows alone.
    bool _show_entry(std::uint64_t id);
    // Follows the list's current row, moved by mouse or keyboard.
    void _follow_current_row(const QModelIndex& current);
    void copy_selected();
    void save_fix();
    void delete_selected();
    void clear_history();
    void export_history();
    // The selected entry, when it is still in the list.
    HistoryItem* _selected_item();

    // --- Words page
    void _build_words(QWidget* page);
    void save_words();
    void _refresh_words_boxes();

    // --- Settings page
    void _build_settings(QWidget* page);
    void save_settings();

    // --- Tray and quitting
    QImage _tray_image() const;
    void start_tray();
    // Shows the tray's Cancel while recording, and the tray's and the Home page's "Use the
    // cancelled recording" while one is kept.
    void _update_cancel_offers();
    // Runs the Settings page's level meter while that page is shown and no recording runs
    // (`restart`: on another device).
    void _update_mic_monitor(bool restart = false);
    // The device the microphone choice names (nullopt: the system's default).
    std::optional<int> _chosen_mic() const;
    void hide_to_tray();
    void show_window();
    void quit();

    // --- First-run agreement and start-up
    void _show_disclaimer();
    void _claim_focus();
    void _arm();
    void agree();
    void decline();
    void _startup();

    // Writes the history file; false (logged, state line told) on failure.
    bool _save_history();
    // Writes the settings file; false (logged, state line told) on failure.
    bool _save_settings_file();
    Json _history_json() const;

    Settings settings;
    std::vector<HistoryItem> history;  // oldest first
    UiQueue ui_queue;
    std::unique_ptr<EngineControl> engine;
    // After the engine, so it goes first: its timer reads the engine.
    std::unique_ptr<RecordingIndicator> indicator;
    QSystemTrayIcon* tray = nullptr;
    QAction* tray_cancel = nullptr;
    QAction* tray_use_cancelled = nullptr;
    QAction* tray_quit = nullptr;
    bool cancelled_kept_ = false;                 // the engine keeps a cancelled recording
    std::optional<std::uint64_t> selected_entry;  // the History page's selection

    std::unique_ptr<QMainWindow> root;
    std::map<std::string, QPushButton*> nav_buttons;
    std::map<std::string, QWidget*> pages;
    QStackedWidget* page_area = nullptr;
    QLabel* logo = nullptr;
    QLabel* dot = nullptr;
    QString dot_colour;
    QLabel* state_var = nullptr;
    QLabel* model_var = nullptr;

    // Home
    QLabel* hint_var = nullptr;
    QPushButton* talk_btn = nullptr;
    QPushButton* use_cancelled_btn = nullptr;
    QLabel* talk_aside = nullptr;  // "or tap the hotkey from any app"
    QPlainTextEdit* last_box = nullptr;

    // History
    QLineEdit* search_var = nullptr;
    QListView* list_frame = nullptr;
    HistoryListModel* history_model = nullptr;
    QLabel* history_empty = nullptr;
    QStackedWidget* list_stack = nullptr;
    QLabel* detail_when = nullptr;
    QPlainTextEdit* detail_box = nullptr;
    QPlainTextEdit* raw_box = nullptr;

    // Words
    QPlainTextEdit* vocab_box = nullptr;
    QPlainTextEdit* repl_box = nullptr;

    // Settings
    QComboBox* hotkey_var = nullptr;
    QComboBox* mic_var = nullptr;
    LevelBar* mic_level = nullptr;
    QLabel* mic_error = nullptr;
    QTimer* mic_timer_ = nullptr;
    bool monitoring_ = false;
    QRadioButton* mode_best = nullptr;
    QRadioButton* mode_fast = nullptr;
    QComboBox* whisper_var = nullptr;
    Switch* sounds_var = nullptr;
    Switch* minimized_var = nullptr;
    Switch* autostart_var = nullptr;
    std::vector<std::string> mic_names;
    std::vector<std::optional<int>> mic_ids;

    // Agreement
    QPointer<QDialog> disclaimer;
    QPushButton* accept_btn = nullptr;

    AppOptions options;

  private:
    void _build_window();
    void _set_talk_look(bool recording);
    void _set_dot(const char* colour);

    QTimer* poll_timer_ = nullptr;
    std::uint64_t next_history_id_ = 1;
};

// The Home page's hint for a hotkey text: "Tap  CTRL + ALT  to start, tap again to stop."
QString hint_text(const std::string& hotkey);

}  // namespace vocarra
