#include "ui/level_bar.h"

#include <algorithm>
#include <cmath>

#include "ui/theme.h"

namespace vocarra {

LevelBar::LevelBar(QWidget* parent, int width, int height) : QWidget(parent) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_StyledBackground);
    const int radius = height / 2;
    setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                      .arg(QLatin1String(NAVY2))
                      .arg(radius));
    fill_ = new QWidget(this);
    fill_->setAttribute(Qt::WA_StyledBackground);
    fill_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(QLatin1String(GOLD))
                             .arg(radius));
    fill_->setGeometry(0, 0, 0, height);
}

void LevelBar::set_level(float level) {
    const float shown = std::sqrt(std::clamp(level, 0.0f, 1.0f));
    fill_->resize(static_cast<int>(std::lround(shown * static_cast<float>(width()))), height());
}

int LevelBar::filled() const {
    return fill_->width();
}

}  // namespace vocarra
