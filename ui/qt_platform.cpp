/*
 * Steers Qt's platform choice through the environment before the application object exists; later
 * queries read the environment or ask Qt.
 */
#include "ui/qt_platform.h"

#include <QGuiApplication>

#include "core/log.h"

namespace vocarra {

void choose_qt_platform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return;
    }
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
}

void log_qt_platform() {
    log("Window system:", QGuiApplication::platformName().toStdString());
}

bool wayland_session() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool on_wayland() {
    // The prefix also matches "wayland-egl"; with Qt on XWayland this is false though
    // wayland_session() is true.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace vocarra
