#include "ui/clipboard/qt_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <exception>
#include <stdexcept>
#include <utility>

namespace vocarra {

namespace {

// Runs `f` on the GUI thread and gives back its result or its exception.
template <class F>
auto on_gui_thread(F f) -> decltype(f()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        throw std::runtime_error("no application, so no clipboard");
    }
    if (QThread::currentThread() == app->thread()) {
        return f();
    }
    decltype(f()) result{};
    std::exception_ptr error;
    bool delivered = QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                result = f();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!delivered) {
        throw std::runtime_error("the clipboard could not be reached");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return result;
}

QClipboard& system_clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        throw std::runtime_error("no clipboard");
    }
    return *clipboard;
}

}  // namespace

std::optional<std::string> QtClipboard::read() {
    return on_gui_thread(
        [] { return std::optional<std::string>(system_clipboard().text().toStdString()); });
}

void QtClipboard::write(const std::string& text) {
    on_gui_thread([&] {
        QString wanted = QString::fromStdString(text);
        QClipboard& clipboard = system_clipboard();
        clipboard.setText(wanted);
        if (clipboard.text() != wanted) {
            throw std::runtime_error("the clipboard did not take the text");
        }
        return true;
    });
}

}  // namespace vocarra
