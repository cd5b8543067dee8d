#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace vocarra {

class LayerOverlay;

// The recording indicator on a Wayland compositor with a layer shell. A window there would
// be placed and given the focus by the compositor (xdg-shell has no "do not focus"), taking
// it from the window the dictation is for; so the indicator widget is never shown as a
// window (Qt::WA_DontShowOnScreen), and while Qt counts it as shown, its picture is drawn
// offscreen (QWidget::render) and shown on a layer surface that takes no keyboard focus and
// no pointer input (platform/layer_overlay.h), redrawn whenever it changes (the level bar's
// ticks, a new text). The widget itself stays as it is.
class IndicatorOverlay final : public QObject {
  public:
    // Takes `indicator` (a top-level widget) off the screen and shows it through a layer
    // surface `bottom_gap` pixels above the bottom of the free area; null, changing nothing,
    // where Qt's windows are not Wayland surfaces or the compositor offers no layer shell.
    static std::unique_ptr<IndicatorOverlay> attach(QWidget* indicator, int bottom_gap);
    ~IndicatorOverlay() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    IndicatorOverlay(QWidget* indicator, std::unique_ptr<LayerOverlay> layer, int bottom_gap);
    void _draw();
    void _hide();

    QWidget* indicator_;
    std::unique_ptr<LayerOverlay> layer_;
    int bottom_gap_;
    QSocketNotifier* events_ = nullptr;
    QTimer redraw_;
    QImage shown_;  // what the surface shows; null while hidden
};

}  // namespace vocarra
