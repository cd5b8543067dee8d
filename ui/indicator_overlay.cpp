#include "ui/indicator_overlay.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>

#include "core/log.h"
#include "ui/platform/layer_overlay.h"
#include "ui/qt_platform.h"

namespace vocarra {

namespace {

// How often the picture is drawn again while shown; only a changed one goes to the
// compositor. Faster than the level's own ticks (50 ms).
constexpr int REDRAW_MS = 40;

}  // namespace

std::unique_ptr<IndicatorOverlay> IndicatorOverlay::attach(QWidget* indicator, int bottom_gap) {
    if (!on_wayland()) {
        return nullptr;
    }
    std::unique_ptr<LayerOverlay> layer = LayerOverlay::connect();
    if (!layer) {
        log("The compositor offers no layer shell: the recording indicator is not shown");
        return nullptr;
    }
    log("The recording indicator is shown on the compositor's layer shell");
    return std::unique_ptr<IndicatorOverlay>(
        new IndicatorOverlay(indicator, std::move(layer), bottom_gap));
}

IndicatorOverlay::IndicatorOverlay(QWidget* indicator, std::unique_ptr<LayerOverlay> layer,
                                   int bottom_gap)
    : indicator_(indicator), layer_(std::move(layer)), bottom_gap_(bottom_gap) {
    indicator_->setAttribute(Qt::WA_DontShowOnScreen);
    indicator_->installEventFilter(this);
    events_ = new QSocketNotifier(layer_->fd(), QSocketNotifier::Read, this);
    connect(events_, &QSocketNotifier::activated, this, [this] {
        if (!layer_->dispatch()) {
            // The compositor is gone: its socket would wake this again and again.
            events_->setEnabled(false);
            log("The connection for the recording indicator broke");
        }
    });
    redraw_.setInterval(REDRAW_MS);
    connect(&redraw_, &QTimer::timeout, this, [this] { _draw(); });
}

IndicatorOverlay::~IndicatorOverlay() {
    indicator_->removeEventFilter(this);
    _hide();
}

bool IndicatorOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == indicator_) {
        if (event->type() == QEvent::Show) {
            redraw_.start();
            _draw();
        } else if (event->type() == QEvent::Hide) {
            _hide();
        }
    }
    return QObject::eventFilter(watched, event);
}

void IndicatorOverlay::_draw() {
    const QSize size = indicator_->size();
    if (size.isEmpty()) {
        return;
    }
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // Without the window's own background: the card's rounded corners stay see-through.
    indicator_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    if (picture == shown_) {
        return;
    }
    if (layer_->show(picture.constBits(), picture.width(), picture.height(),
                     static_cast<int>(picture.bytesPerLine()), bottom_gap_)) {
        shown_ = picture;
    }
}

void IndicatorOverlay::_hide() {
    redraw_.stop();
    layer_->hide();
    shown_ = QImage();
}

}  // namespace vocarra
