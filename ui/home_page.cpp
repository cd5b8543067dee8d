#include "ui/home_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/history.h"
#include "core/history_list.h"
#include "core/settings.h"
#include "ui/engine_link.h"
#include "ui/page_host.h"
#include "ui/theme.h"

namespace vocarra {

QString hint_text(const std::string& hotkey) {
    QString key = QString::fromStdString(hotkey).toUpper();
    key.replace(QStringLiteral("+"), QStringLiteral(" + "));
    return QStringLiteral("Tap  %1  to start, tap again to stop.").arg(key);
}

HomePage::HomePage(PageHost& host, const HistoryList& history, QWidget* parent)
    : QWidget(parent), host_(host) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Hero card.
    auto* hero = make_card(this);
    auto* hero_col = new QVBoxLayout(hero);
    hero_col->setContentsMargins(26, 24, 26, 26);
    hero_col->setSpacing(0);
    hero_col->addWidget(make_label(QStringLiteral("Talk. It types."), hero, 28, true, CREAM));
    hero_col->addSpacing(2);
    hint_ = make_label(QString(), hero, 14, false, MUTED);
    hint_->setObjectName(QStringLiteral("hint_var"));
    hero_col->addWidget(hint_);
    hero_col->addSpacing(18);
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    talk_ = make_button(QString(), hero, "talk_btn", 150, 46, GOLD, GOLD_DIM, NAVY);
    talk_->setFont(ui_font(15, true));
    set_recording(false);
    connect(talk_, &QPushButton::clicked, this, [this] { host_.engine().toggle(); });
    row->addWidget(talk_);
    aside_ = make_label(QStringLiteral("or tap the hotkey from any app"), hero, 12, false, MUTED);
    row->addWidget(aside_);
    // A recording thrown away with Escape can still be had, until the next one starts; the
    // offer takes the aside's place beside the Talk button, so the card keeps its height.
    use_cancelled_ = make_button(QString::fromLatin1(USE_CANCELLED_TEXT), hero, "use_cancelled_btn",
                                 230, 32, GOLD, GOLD_DIM, NAVY);
    use_cancelled_->setVisible(false);
    connect(use_cancelled_, &QPushButton::clicked, this,
            [this] { host_.engine().use_cancelled(); });
    row->addWidget(use_cancelled_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    hero_col->addLayout(row);
    update_hint();
    col->addWidget(hero);
    col->addSpacing(16);

    // Three steps.
    auto* steps = new QHBoxLayout();
    steps->setSpacing(8);
    const std::pair<const char*, const char*> texts[] = {
        {"1  Click where you want text", "Any app: Claude, ChatGPT, Notion, email, docs."},
        {"2  Tap the hotkey and talk", "You'll hear a beep. Say it however it comes out."},
        {"3  Tap again", "Ums removed, punctuation fixed, typed right in."}};
    for (const auto& [title, body] : texts) {
        auto* card = make_card(this);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(18, 16, 18, 16);
        c->setSpacing(2);
        auto* t = make_label(QString::fromUtf8(title), card, 14, true, GOLD);
        t->setWordWrap(true);  // a narrow window wraps the title rather than cutting it
        c->addWidget(t);
        auto* b = make_label(QString::fromUtf8(body), card, 12, false, MUTED);
        b->setWordWrap(true);
        b->setMaximumWidth(190);
        b->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        c->addWidget(b);
        c->addStretch(1);
        steps->addWidget(card, 1);
    }
    col->addLayout(steps);
    col->addSpacing(16);

    // Last thing you said.
    auto* last = make_card(this);
    auto* l = new QVBoxLayout(last);
    l->setContentsMargins(14, 14, 14, 14);
    l->setSpacing(4);
    auto* heading = make_label(QStringLiteral("Last thing you said"), last, 13, true, MUTED);
    heading->setContentsMargins(4, 0, 0, 0);
    l->addWidget(heading);
    last_ = new QPlainTextEdit(last);
    last_->setObjectName(QStringLiteral("last_box"));
    last_->setFont(ui_font(13));
    last_->setStyleSheet(text_box_style(CARD2, TEXT, 12));
    last_->setMinimumHeight(90);
    last_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    l->addWidget(last_, 1);
    if (!history.empty()) {  // only the newest entry counts
        if (const auto& e = history.back().entry) {
            last_->setPlainText(QString::fromStdString(e->clean));
        }
    }
    col->addWidget(last, 1);
}

void HomePage::update_hint() {
    hint_->setText(hint_text(host_.settings().hotkey()));
}

void HomePage::set_recording(bool recording) {
    if (recording) {
        talk_->setText(QString(QChar(0x25A0)) + QStringLiteral("  Stop"));
        talk_->setStyleSheet(button_style(PINK, GOLD_DIM, NAVY, 23));
    } else {
        talk_->setText(QString(QChar(0x25CF)) + QStringLiteral("  Talk"));
        talk_->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 23));
    }
    talk_->setProperty("recording", recording);
}

void HomePage::offer_cancelled(bool offered) {
    use_cancelled_->setVisible(offered);
    aside_->setVisible(!offered);
}

void HomePage::set_last_text(const QString& text) {
    last_->setPlainText(text);
}

}  // namespace vocarra
