#include "ui/indicator.h"

#include "ui/qt_platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "ui/indicator_overlay.h"
#include "ui/level_bar.h"
#include "ui/theme.h"

namespace vocarra {

namespace {

// How often the level is read while listening.
constexpr int LEVEL_TICK_MS = 50;
constexpr const char* LISTENING_TEXT = "Listening";
// Distance from the bottom of the screen's free area.
constexpr int BOTTOM_GAP = 56;

}  // namespace

RecordingIndicator::RecordingIndicator(LevelSource level)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput |
                           Qt::X11BypassWindowManagerHint),
      level_(std::move(level)) {
    setObjectName(QStringLiteral("recording_indicator"));
    setWindowTitle(QStringLiteral("Vocarra recording"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("#recording_indicator { background: %1; border: 1px solid %2;"
                                 " border-radius: 18px; }")
                      .arg(QLatin1String(CARD), QLatin1String(CARD2)));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 18, 8);
    row->setSpacing(10);
    dot_ = make_label(QString(QChar(0x25CF)), this, 16, false, PINK);
    row->addWidget(dot_);
    text_ = make_label(QString(), this, 14, true, TEXT);
    text_->setObjectName(QStringLiteral("indicator_text"));
    row->addWidget(text_);
    bar_ = new LevelBar(this, LEVEL_WIDTH);
    bar_->setObjectName(QStringLiteral("indicator_level"));
    row->addWidget(bar_, 0, Qt::AlignVCenter);

    timer_ = new QTimer(this);
    timer_->setInterval(LEVEL_TICK_MS);
    QObject::connect(timer_, &QTimer::timeout, this, [this] { _tick(); });
    overlay_ = IndicatorOverlay::attach(this, BOTTOM_GAP);
}

RecordingIndicator::~RecordingIndicator() = default;

void RecordingIndicator::follow(EngineState state, const QString& text, bool recording) {
    if (recording) {
        _listen();
        return;
    }
    switch (state) {
        case EngineState::Listening:
            _listen();
            return;
        case EngineState::Working:
            if (!isVisible()) {
                return;  // loading a model, say: nothing to do with a recording
            }
            listening_ = false;
            timer_->stop();
            dot_->setVisible(false);
            bar_->setVisible(false);
            text_->setText(text);
            adjustSize();
            _place();
            return;
        case EngineState::Idle:
        case EngineState::Done:
        case EngineState::Error:
            listening_ = false;
            timer_->stop();
            hide();
            return;
    }
}

void RecordingIndicator::_listen() {
    if (on_wayland() && !overlay_) {
        // A Wayland desktop places and focuses each new window itself: the indicator would
        // take the focus from the window the dictation is for. Without a layer shell to show
        // it on, it stays hidden; the beeps and the state line tell the same.
        return;
    }
    if (listening_ && isVisible()) {
        return;  // already showing this recording: the level goes on as it is
    }
    listening_ = true;
    text_->setText(QString::fromLatin1(LISTENING_TEXT));
    dot_->setVisible(true);
    bar_->setVisible(true);
    bar_->set_level(0.0f);
    timer_->start();
    _place();
    show();
    raise();
}

void RecordingIndicator::_tick() {
    if (!listening_) {
        return;
    }
    const MicLevel m = level_();
    if (m.seconds >= SILENCE_SECONDS && !m.any_sound) {
        // A muted or wrong input, or a headset that gives zeros: the recording goes on.
        text_->setText(QStringLiteral("No sound from the microphone"));
    } else {
        text_->setText(QString::fromLatin1(LISTENING_TEXT));
    }
    bar_->set_level(m.level);
    adjustSize();
}

void RecordingIndicator::_place() {
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    move(area.center().x() - width() / 2, area.bottom() - height() - BOTTOM_GAP);
}

int RecordingIndicator::level_width() const {
    return bar_->filled();
}

QString RecordingIndicator::text() const {
    return text_->text();
}

}  // namespace vocarra
