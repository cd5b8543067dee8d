#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vocarra {

class Dialogs;
class EngineControl;
class Settings;

// How a save ended. KeptInMemory: the file could not be read at start, so it is not
// saved over; the change holds for this run and the state line says why it is not
// stored. The page goes on as after a save but does not claim one.
enum class SaveResult { Written, KeptInMemory, Failed };

// What a page asks of the window around it. The pages never reach one another: what one
// changes and another shows goes through the window, which connects their signals.
class PageHost {
  public:
    virtual Settings& settings() = 0;
    virtual EngineControl& engine() = 0;
    virtual Dialogs& dialogs() = 0;
    // The main window, the parent of the message boxes.
    virtual QWidget* window() = 0;
    // The state line, written without changing the dot or the Talk button.
    virtual void set_state_text(const QString& text) = 0;
    // The cleanup model's line under the pages.
    virtual void set_model_text(const QString& text) = 0;
    // Writes the settings file. Failed and KeptInMemory are logged and on the state line.
    virtual SaveResult save_settings_file() = 0;
    // Writes the history file. Failed and KeptInMemory are logged and on the state line.
    virtual SaveResult save_history() = 0;
    // Runs a job on a background thread.
    virtual void run_in_background(std::function<void()> job) = 0;

  protected:
    ~PageHost() = default;
};

}  // namespace vocarra
