#include "ui/clipboard/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <stdexcept>

namespace vocarra {

namespace {

QClipboard& system_clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        throw std::runtime_error("no clipboard");
    }
    return *clipboard;
}

}  // namespace

std::optional<std::string> QtClipboard::read() {
    return call_on_gui_thread(
        [] { return std::optional<std::string>(system_clipboard().text().toStdString()); },
        "clipboard", limits_);
}

void QtClipboard::write(const std::string& text) {
    call_on_gui_thread(
        [text] {
            QString wanted = QString::fromStdString(text);
            QClipboard& clipboard = system_clipboard();
            clipboard.setText(wanted);
            if (clipboard.text() != wanted) {
                throw std::runtime_error("the clipboard did not take the text");
            }
            return true;
        },
        "clipboard", limits_);
}

}  // namespace vocarra
