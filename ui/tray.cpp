#include "ui/tray.h"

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
#include "ui/home_page.h"
#include "ui/settings_page.h"
#include "ui/theme.h"

namespace vocarra {

QImage tray_image() {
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
    if (!options_.force_tray && !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;  // no tray: the close box quits instead
    }
    const QString name = QString::fromUtf8(APP_NAME.data(), static_cast<int>(APP_NAME.size()));
    auto* menu = new QMenu(root_.get());
    menu->setObjectName(QStringLiteral("tray_menu"));
    QAction* open = menu->addAction(QStringLiteral("Open ") + name);
    QAction* talk = menu->addAction(QStringLiteral("Talk / Stop"));
    QAction* quit_action = menu->addAction(QStringLiteral("Quit"));
    // In the menu only while they can act, above Quit: Cancel while recording, the
    // cancelled recording while one is kept (see update_cancel_offers).
    tray_cancel_ = new QAction(QStringLiteral("Cancel"), menu);
    tray_use_cancelled_ = new QAction(QString::fromLatin1(USE_CANCELLED_TEXT), menu);
    tray_quit_ = quit_action;
    menu->setDefaultAction(open);
    // Qt keeps the tray on the GUI thread, so the actions run there directly.
    QObject::connect(open, &QAction::triggered, root_.get(), [this] { show_window(); });
    QObject::connect(talk, &QAction::triggered, root_.get(), [this] { engine_->toggle(); });
    QObject::connect(tray_cancel_, &QAction::triggered, root_.get(), [this] { engine_->cancel(); });
    QObject::connect(tray_use_cancelled_, &QAction::triggered, root_.get(),
                     [this] { engine_->use_cancelled(); });
    // Quitting destroys the menu, so it runs after the menu's signal has returned.
    QObject::connect(
        quit_action, &QAction::triggered, root_.get(), [this] { quit(); }, Qt::QueuedConnection);

    tray_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(tray_image())), root_.get());
    tray_->setToolTip(name);
    tray_->setContextMenu(menu);
    QObject::connect(
        tray_, &QSystemTrayIcon::activated, root_.get(),
        [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                show_window();
            }
        });
    tray_->show();
    update_cancel_offers();
}

void App::hide_to_tray() {
    if (tray_ == nullptr) {
        // Nothing could bring the window back or end the program: closing quits.
        quit();
        return;
    }
    root_->hide();
    settings_page_->update_mic_monitor();
}

void App::show_window() {
    root_->showNormal();
    root_->raise();
    root_->activateWindow();
    settings_page_->update_mic_monitor();
}

void App::quit() {
    if (tray_ != nullptr) {
        tray_->hide();
    }
    try {
        if (root_) {  // the pages go with the window
            settings_page_->stop_mic_monitor();
        }
        disclaimer_.clear();
        tray_ = nullptr;
        root_.reset();
    } catch (...) {
        // The process ends all the same.
    }
    options_.exit_process(0);
}

}  // namespace vocarra
