// Draws the program's icon: a gold microphone on a navy rounded square.
// Build and run once; the PNG and ICO files it writes are kept in the repository:
//   g++ -std=c++20 -fPIC make_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_icons
//   QT_QPA_PLATFORM=offscreen /tmp/make_icons .
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

static QImage draw(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#14141f"));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 56, 56);
    const QColor gold("#d4aa4f");
    // Capsule of the microphone.
    p.setBrush(gold);
    p.drawRoundedRect(QRectF(98, 42, 60, 108), 30, 30);
    // Holder arc, stem and foot.
    QPen pen(gold, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(74, 68, 108, 108), 200 * 16, 140 * 16);
    p.drawLine(QPointF(128, 176), QPointF(128, 204));
    p.drawLine(QPointF(98, 208), QPointF(158, 208));
    // Two small sound waves.
    QPen wave(QColor("#f2b8bf"), 9, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.drawArc(QRectF(34, 70, 60, 80), 120 * 16, 120 * 16);
    p.drawArc(QRectF(162, 70, 60, 80), -60 * 16, 120 * 16);
    return img;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    draw(256).save(dir + "/icon.png", "PNG");
    QImageWriter ico(dir + "/icon.ico", "ico");
    return ico.write(draw(64)) ? 0 : 1;
}
