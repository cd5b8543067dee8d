#include "ui/button_flow.h"

#include <algorithm>

namespace vocarra {

namespace {

QSize item_size(const QWidget* w) {
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}

}  // namespace

ButtonFlow::ButtonFlow(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ButtonFlow::add(QWidget* w) {
    w->setParent(this);
    items_.push_back(w);
    updateGeometry();
}

QSize ButtonFlow::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QWidget* w : items_) {
        const QSize s = item_size(w);
        width += (width > 0 ? spacing_ : 0) + s.width();
        height = std::max(height, s.height());
    }
    return {width, height};
}

QSize ButtonFlow::minimumSizeHint() const {
    int width = 0;
    for (const QWidget* w : items_) {
        width = std::max(width, item_size(w).width());
    }
    return {width, heightForWidth(width)};
}

int ButtonFlow::heightForWidth(int width) const {
    return place(width, false);
}

void ButtonFlow::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

int ButtonFlow::place(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int line = 0;
    for (QWidget* w : items_) {
        const QSize s = item_size(w);
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += line + spacing_;
            line = 0;
        }
        if (apply) {
            w->setGeometry(x, y, s.width(), s.height());
        }
        x += s.width() + spacing_;
        line = std::max(line, s.height());
    }
    return y + line;
}

}  // namespace vocarra
