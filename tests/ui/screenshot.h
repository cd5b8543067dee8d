#pragma once

// Screenshots of real windows on the X display, kept in the build folder for a person
// to look at.

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cstdlib>

namespace vocarra::test {

inline bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

// What is on the screen where `w` stands, also saved as `file` in the build folder.
inline QImage shoot(QWidget* w, const QString& file) {
    QApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = w->frameGeometry().isValid() ? w->geometry() : QRect(w->pos(), w->size());
    QImage img = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    img.save(QStringLiteral(VOCARRA_ARTEFACT_DIR "/") + file);
    return img;
}

}  // namespace vocarra::test
