#pragma once

// Does every text the user can see fit its widget? The font's advance width and line
// height are measured against the rectangle the widget draws its text in, and that
// rectangle must be on the screen: not cut by a parent, a sibling or the window's edge.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <string>
#include <vector>

namespace vocarra::test {

// The text as the user reads it: without the invisible break points that let a long
// path wrap.
inline QString visible_text(QString text) {
    return text.remove(QChar(0x200B));
}

// "clipped: 'Save fix (teaches' needs 130x17, has 120x17" and the like.
inline std::string describe(const QWidget* w, const QString& text, const char* why, QSize need,
                            QSize has) {
    return std::string(why) + ": '" + visible_text(text).left(60).toStdString() + "' (" +
           w->objectName().toStdString() + ") needs " + std::to_string(need.width()) + "x" +
           std::to_string(need.height()) + ", has " + std::to_string(has.width()) + "x" +
           std::to_string(has.height());
}

// Whether all of `r` (in the widget's coordinates) is on the screen.
inline bool fully_visible(QWidget* w, const QRect& r) {
    return (QRegion(r) - w->visibleRegion()).isEmpty();
}

// The problems of one widget's text, empty when it reads in full.
inline std::vector<std::string> text_problems(QWidget* w) {
    std::vector<std::string> out;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText) {
            return out;
        }
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        // The horizontal alignment alone: a centred line's box would be rounded a pixel
        // taller than the line.
        const int flags = static_cast<int>(label->alignment() & Qt::AlignHorizontal_Mask) |
                          (label->wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0);
        const QRect need =
            label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, text);
        if (need.width() > room.width() || need.height() > room.height()) {
            out.push_back(describe(w, text, "too small", need.size(), room.size()));
        }
        const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                need.size().boundedTo(room.size()), room);
        if (!fully_visible(w, drawn)) {
            out.push_back(describe(w, text, "clipped", need.size(),
                                   w->visibleRegion().boundingRect().size()));
        }
        return out;
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        const QString text = button->text();
        if (text.isEmpty()) {
            return out;
        }
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = text;
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
        const QFontMetrics fm = button->fontMetrics();
        const QSize need(fm.horizontalAdvance(text), fm.height());
        if (need.width() > room.width() || need.height() > room.height()) {
            out.push_back(describe(w, text, "too small", need, room.size()));
        }
        if (!fully_visible(w, w->rect())) {
            out.push_back(
                describe(w, text, "clipped", w->size(), w->visibleRegion().boundingRect().size()));
        }
        return out;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Radio buttons, check boxes and switches: their own size hint is what their
        // indicator and text need.
        const QString text = button->text().isEmpty() ? button->accessibleName() : button->text();
        if (text.isEmpty()) {
            return out;
        }
        if (!button->text().isEmpty() && (button->sizeHint().width() > w->width() ||
                                          button->sizeHint().height() > w->height())) {
            out.push_back(describe(w, text, "too small", button->sizeHint(), w->size()));
        }
        if (!fully_visible(w, w->rect())) {
            out.push_back(
                describe(w, text, "clipped", w->size(), w->visibleRegion().boundingRect().size()));
        }
        return out;
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (!fully_visible(w, w->rect())) {
            out.push_back(describe(w, combo->currentText(), "clipped", w->size(),
                                   w->visibleRegion().boundingRect().size()));
        }
        return out;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (!fully_visible(w, w->rect())) {
            out.push_back(describe(w, edit->placeholderText(), "clipped", w->size(),
                                   w->visibleRegion().boundingRect().size()));
        }
    }
    return out;
}

// The problems of every shown text under `top` (itself included), and how many texts
// were looked at.
struct TextReport {
    std::vector<std::string> problems;
    int checked = 0;
};

inline TextReport read_every_text(QWidget* top) {
    TextReport report;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
        if (!w->isVisible()) {
            continue;
        }
        const bool has_text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                              qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
        if (!has_text) {
            continue;
        }
        ++report.checked;
        for (std::string& p : text_problems(w)) {
            report.problems.push_back(std::move(p));
        }
    }
    return report;
}

}  // namespace vocarra::test
