#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/history.h"
#include "ui/app.h"
#include "ui/theme.h"

namespace vocarra {

QString hint_text(const std::string& hotkey) {
    QString key = QString::fromStdString(hotkey).toUpper();
    key.replace(QStringLiteral("+"), QStringLiteral(" + "));
    return QStringLiteral("Tap  %1  to start, tap again to stop.").arg(key);
}

void App::_build_home(QWidget* page) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Hero card.
    auto* hero = _card(page);
    auto* hero_col = new QVBoxLayout(hero);
    hero_col->setContentsMargins(26, 24, 26, 26);
    hero_col->setSpacing(0);
    hero_col->addWidget(make_label(QStringLiteral("Talk. It types."), hero, 28, true, CREAM));
    hero_col->addSpacing(2);
    hint_var = make_label(QString(), hero, 14, false, MUTED);
    hint_var->setObjectName(QStringLiteral("hint_var"));
    hero_col->addWidget(hint_var);
    hero_col->addSpacing(18);
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    talk_btn = new QPushButton(hero);
    talk_btn->setObjectName(QStringLiteral("talk_btn"));
    size_button(talk_btn, 150, 46);
    talk_btn->setFont(ui_font(15, true));
    talk_btn->setCursor(Qt::PointingHandCursor);
    _set_talk_look(false);
    QObject::connect(talk_btn, &QPushButton::clicked, talk_btn, [this] { engine->toggle(); });
    row->addWidget(talk_btn);
    talk_aside =
        make_label(QStringLiteral("or tap the hotkey from any app"), hero, 12, false, MUTED);
    row->addWidget(talk_aside);
    // A recording thrown away with Escape can still be had, until the next one starts; the
    // offer takes the aside's place beside the Talk button, so the card keeps its height.
    use_cancelled_btn = new QPushButton(QStringLiteral("Use the cancelled recording"), hero);
    use_cancelled_btn->setObjectName(QStringLiteral("use_cancelled_btn"));
    size_button(use_cancelled_btn, 230, 32);
    use_cancelled_btn->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 16));
    use_cancelled_btn->setCursor(Qt::PointingHandCursor);
    use_cancelled_btn->setVisible(false);
    QObject::connect(use_cancelled_btn, &QPushButton::clicked, use_cancelled_btn,
                     [this] { engine->use_cancelled(); });
    row->addWidget(use_cancelled_btn, 0, Qt::AlignVCenter);
    row->addStretch(1);
    hero_col->addLayout(row);
    _update_hint();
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
        auto* card = _card(page);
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
    auto* last = _card(page);
    auto* l = new QVBoxLayout(last);
    l->setContentsMargins(14, 14, 14, 14);
    l->setSpacing(4);
    auto* heading = make_label(QStringLiteral("Last thing you said"), last, 13, true, MUTED);
    heading->setContentsMargins(4, 0, 0, 0);
    l->addWidget(heading);
    last_box = new QPlainTextEdit(last);
    last_box->setObjectName(QStringLiteral("last_box"));
    last_box->setFont(ui_font(13));
    last_box->setStyleSheet(text_box_style(CARD2, TEXT, 12));
    last_box->setMinimumHeight(90);
    last_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    l->addWidget(last_box, 1);
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (auto e = history_entry_from_json(it->record)) {
            last_box->setPlainText(QString::fromStdString(e->clean));
        }
        break;  // only the newest entry counts
    }
    col->addWidget(last, 1);
}

void App::_update_hint() {
    hint_var->setText(hint_text(settings.hotkey()));
}

}  // namespace vocarra
