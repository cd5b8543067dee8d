#include "ui/theme.h"

#include <QApplication>
#include <QPalette>

namespace vocarra {

QFont ui_font(int size, bool bold) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Sans Serif")});
    f.setPointSize(size);
    f.setBold(bold);
    return f;
}

QString button_style(const char* bg, const char* hover, const char* fg, int radius) {
    return QStringLiteral(
               "QPushButton { background: %1; color: %3; border: none; border-radius: %4px;"
               " padding: 0 2px; }"
               "QPushButton:hover { background: %2; }")
        .arg(bg, hover, fg)
        .arg(radius);
}

QString text_box_style(const char* bg, const char* fg, int radius) {
    return QStringLiteral(
               "background: %1; color: %2; border: none; border-radius: %3px; padding: 6px;")
        .arg(bg, fg)
        .arg(radius);
}

QString label_style(const char* fg) {
    return QStringLiteral("color: %1; background: transparent;").arg(fg);
}

void apply_dark_theme() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(NAVY));
    p.setColor(QPalette::WindowText, QColor(TEXT));
    p.setColor(QPalette::Base, QColor(CARD2));
    p.setColor(QPalette::AlternateBase, QColor(CARD));
    p.setColor(QPalette::Text, QColor(TEXT));
    p.setColor(QPalette::Button, QColor(CARD2));
    p.setColor(QPalette::ButtonText, QColor(TEXT));
    p.setColor(QPalette::Highlight, QColor(GOLD));
    p.setColor(QPalette::HighlightedText, QColor(NAVY));
    p.setColor(QPalette::ToolTipBase, QColor(CARD));
    p.setColor(QPalette::ToolTipText, QColor(TEXT));
    p.setColor(QPalette::PlaceholderText, QColor(MUTED));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(MUTED));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(MUTED));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(p);
}

}  // namespace vocarra
