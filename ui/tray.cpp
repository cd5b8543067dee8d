#include <QAction>
#include <QFileInfo>
#include <QImageReader>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "core/constants.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/theme.h"

namespace vocarra {

QImage App::_tray_image() const {
    for (const char* name : {"icon.png", "icon.ico"}) {
        const QString file = QString::fromStdString(resource_path(name).string());
        if (!QFileInfo(file).isFile()) {
            continue;
        }
        QImageReader reader(file);
        QImage image = reader.read();
        if (image.isNull()) {
            continue;
        }
        image = image.convertToFormat(QImage::Format_RGBA8888);
        QImage scaled = image.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.isNull()) {
            return scaled;
        }
    }
    QImage circle(64, 64, QImage::Format_RGBA8888);
    circle.fill(Qt::transparent);
    QPainter p(&circle);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(GOLD));
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.end();
    return circle;
}

void App::start_tray() {
    if (!options.force_tray && !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;  // no tray: the close box quits instead
    }
    const QString name = QString::fromUtf8(APP_NAME.data(), static_cast<int>(APP_NAME.size()));
    auto* menu = new QMenu(root.get());
    menu->setObjectName(QStringLiteral("tray_menu"));
    QAction* open = menu->addAction(QStringLiteral("Open ") + name);
    QAction* talk = menu->addAction(QStringLiteral("Talk / Stop"));
    QAction* quit_action = menu->addAction(QStringLiteral("Quit"));
    // In the menu only while they can act, above Quit: Cancel while recording, the
    // cancelled recording while one is kept (see _update_cancel_offers).
    tray_cancel = new QAction(QStringLiteral("Cancel"), menu);
    tray_use_cancelled = new QAction(QStringLiteral("Use the cancelled recording"), menu);
    tray_quit = quit_action;
    menu->setDefaultAction(open);
    // Qt keeps the tray on the GUI thread, so the actions run there directly.
    QObject::connect(open, &QAction::triggered, root.get(), [this] { show_window(); });
    QObject::connect(talk, &QAction::triggered, root.get(), [this] { engine->toggle(); });
    QObject::connect(tray_cancel, &QAction::triggered, root.get(), [this] { engine->cancel(); });
    QObject::connect(tray_use_cancelled, &QAction::triggered, root.get(),
                     [this] { engine->use_cancelled(); });
    // Quitting destroys the menu, so it runs after the menu's signal has returned.
    QObject::connect(
        quit_action, &QAction::triggered, root.get(), [this] { quit(); }, Qt::QueuedConnection);

    tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(_tray_image())), root.get());
    tray->setToolTip(name);
    tray->setContextMenu(menu);
    QObject::connect(
        tray, &QSystemTrayIcon::activated, root.get(),
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                show_window();
            }
        });
    tray->show();
    _update_cancel_offers();
}

void App::hide_to_tray() {
    if (tray == nullptr) {
        // Nothing could bring the window back or end the program: closing quits.
        quit();
        return;
    }
    root->hide();
    _update_mic_monitor();
}

void App::show_window() {
    root->showNormal();
    root->raise();
    root->activateWindow();
    _update_mic_monitor();
}

void App::quit() {
    if (tray != nullptr) {
        tray->hide();
    }
    try {
        if (monitoring_) {
            engine->stop_monitor();
            monitoring_ = false;
        }
        disclaimer.clear();
        tray = nullptr;
        root.reset();
    } catch (...) {
        // The process ends all the same.
    }
    options.exit_process(0);
}

}  // namespace vocarra
