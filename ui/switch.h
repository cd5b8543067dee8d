#pragma once

#include <QAbstractButton>

namespace vocarra {

// An on/off switch with its text to the right: a rounded track (gold when on) and a knob.
class Switch final : public QAbstractButton {
  public:
    explicit Switch(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vocarra
