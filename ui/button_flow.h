#pragma once

#include <QWidget>
#include <vector>

namespace vocarra {

// Buttons side by side, left to right, that go on to a new line where the next one does
// not fit: a narrow card keeps every button at the width its text needs.
class ButtonFlow final : public QWidget {
  public:
    ButtonFlow(int spacing, QWidget* parent);
    // Takes `w` as a child, after those added before.
    void add(QWidget* w);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Places the buttons in `width` (moves them when `apply`); the height they take.
    int place(int width, bool apply) const;

    int spacing_;
    std::vector<QWidget*> items_;
};

}  // namespace vocarra
