#pragma once

#include <QWidget>

namespace vocarra {

// A thin bar showing a microphone level: gold on the window's dark track, filled as the
// square root of the level (speech peaks lie far below full scale).
class LevelBar final : public QWidget {
  public:
    LevelBar(QWidget* parent, int width, int height = 6);
    // `level` 0..1 (values outside are clamped).
    void set_level(float level);
    // The filled width in pixels.
    int filled() const;

  private:
    QWidget* fill_;
};

}  // namespace vocarra
