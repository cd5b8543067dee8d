#include "ui/indicator.h"

#include "ui/qt_platform.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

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
// Space kept free on each side of the pill when the screen is narrow.
constexpr int SIDE_GAP = 24;
// The narrowest words' line, on the narrowest screen.
constexpr int MIN_WORDS_WIDTH = 120;
// Only the end of a long dictation is measured: more than any line holds.
constexpr qsizetype MEASURED_CHARS = 600;

// The end of `text` that fits in `width` pixels of `metrics`: the whole text when it
// fits, else the newest whole words behind an ellipsis; a last word too long for the line
// on its own keeps its end (Qt cuts it between characters, never inside one).
QString newest_words(QString text, const QFontMetrics& metrics, int width) {
    if (text.isEmpty()) {
        return text;
    }
    bool cut = false;
    if (text.size() > MEASURED_CHARS) {
        qsizetype from = text.size() - MEASURED_CHARS;
        if (text.at(from).isLowSurrogate()) {
            ++from;
        }
        text = text.mid(from);
        cut = true;
    }
    if (!cut && metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString ellipsis(QChar(0x2026));
    QString best;
    // Word starts from the newest back; the first word of a cut text is only a part.
    qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    while (space >= 0) {
        const QString candidate = ellipsis + text.mid(space + 1);
        if (metrics.horizontalAdvance(candidate) > width) {
            break;
        }
        best = candidate;
        if (space == 0) {
            break;
        }
        space = text.lastIndexOf(QLatin1Char(' '), space - 1);
    }
    if (!best.isEmpty()) {
        return best;
    }
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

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
    words_ = make_label(QString(), this, 14, false, TEXT);
    words_->setObjectName(QStringLiteral("indicator_words"));
    words_->setTextFormat(Qt::PlainText);  // heard words, never markup
    words_->setWordWrap(false);
    words_->setVisible(false);
    words_->setAccessibleDescription(QStringLiteral("The words heard so far"));
    row->addWidget(words_);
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
    if (state == EngineState::Listening) {
        // A recording starts: any words still shown are the last one's.
        _clear_words();
    }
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
            _clear_words();
            text_->setText(text);
            adjustSize();
            _place();
            return;
        case EngineState::Idle:
        case EngineState::Done:
        case EngineState::Error:
            listening_ = false;
            timer_->stop();
            _clear_words();
            hide();
            return;
    }
}

void RecordingIndicator::show_words(const QString& words) {
    if (!listening_) {
        return;  // the words of a recording that has ended, or one not shown here
    }
    all_words_ = words.simplified();  // one line: line breaks and runs of space as one
    _fit_words();
}

void RecordingIndicator::_clear_words() {
    all_words_.clear();
    words_->clear();
    words_->setVisible(false);
}

void RecordingIndicator::_fit_words() {
    if (all_words_.isEmpty()) {
        _clear_words();
        return;
    }
    int width = WORDS_WIDTH;
    if (words_->isHidden()) {
        // The first words: the line's width for this recording, as the screen allows.
        if (QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr) {
            const int others = sizeHint().width() + layout()->spacing();
            width = std::clamp(screen->availableGeometry().width() - 2 * SIDE_GAP - others,
                               MIN_WORDS_WIDTH, WORDS_WIDTH);
        }
        words_->setFixedWidth(width);
        words_->setVisible(true);
    }
    words_->setText(
        newest_words(all_words_, words_->fontMetrics(), words_->contentsRect().width()));
    adjustSize();
    _place();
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
    _clear_words();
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

QString RecordingIndicator::words() const {
    return words_->isHidden() ? QString() : words_->text();
}

}  // namespace vocarra
