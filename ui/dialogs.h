#pragma once

#include <QString>
#include <memory>

class QWidget;

namespace vocarra {

// The message boxes and the save-file dialog, all titled with APP_NAME. Tests answer
// them through a scripted implementation.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void info(QWidget* parent, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& text) = 0;
    // The chosen path, or an empty string when the user cancelled.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& suggested,
                              const QString& filter, const QString& default_suffix) = 0;
};

std::unique_ptr<Dialogs> make_qt_dialogs();

}  // namespace vocarra
