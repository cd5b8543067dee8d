#include "ui/switch.h"

#include <QPainter>

#include "ui/theme.h"

namespace vocarra {

namespace {
constexpr int TRACK_W = 36;
constexpr int TRACK_H = 18;
constexpr int GAP = 10;
}  // namespace

Switch::Switch(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize Switch::sizeHint() const {
    const QFontMetrics fm(font());
    return {TRACK_W + GAP + fm.horizontalAdvance(text()) + 2, std::max(TRACK_H, fm.height()) + 4};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int y = (height() - TRACK_H) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(isChecked() ? GOLD : CARD2));
    p.drawRoundedRect(QRectF(0, y, TRACK_W, TRACK_H), TRACK_H / 2.0, TRACK_H / 2.0);
    p.setBrush(QColor(isChecked() ? NAVY : MUTED));
    const double knob = TRACK_H - 6;
    const double x = isChecked() ? TRACK_W - 3 - knob : 3;
    p.drawEllipse(QRectF(x, y + 3, knob, knob));
    p.setPen(QColor(TEXT));
    p.drawText(QRect(TRACK_W + GAP, 0, width() - TRACK_W - GAP, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace vocarra
