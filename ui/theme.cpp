#include "ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace vocarra {

QFont ui_font(int pixels, bool bold) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"),
                   QStringLiteral("Sans Serif")});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* make_label(const QString& text, QWidget* parent, int pixels, bool bold,
                   const char* colour) {
    auto* l = new QLabel(text, parent);
    l->setFont(ui_font(pixels, bold));
    l->setStyleSheet(label_style(colour));
    return l;
}

QFrame* make_card(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(
        QStringLiteral("QFrame#card { background: %1; border-radius: 16px; }").arg(CARD));
    return card;
}

QPushButton* make_button(const QString& text, QWidget* parent, const char* name, int width,
                         int height, const char* bg, const char* hover, const char* fg) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    size_button(b, width, height);
    b->setStyleSheet(button_style(bg, hover, fg, height / 2));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void size_button(QPushButton* button, int width, int height) {
    // A fixed policy keeps the button at its text's width, and the minimum width at
    // least `width`: the larger of the two wins.
    button->setMinimumWidth(width);
    button->setFixedHeight(height);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString breakable(QString text) {
    static const QString separators = QStringLiteral("/\\");
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        out += c;
        if (separators.contains(c)) {
            out += QChar(0x200B);
        }
    }
    return out;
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
    // The widget set's default font: the window's family at 13 pixels.
    QApplication::setFont(ui_font(13));
}

}  // namespace vocarra
