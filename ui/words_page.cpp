#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "ui/app.h"
#include "ui/theme.h"
#include "ui/words_text.h"

namespace vocarra {

void App::_build_words(QWidget* page) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->addWidget(make_label(QStringLiteral("Words it knows"), page, 22, true, CREAM));
    top->addStretch(1);
    auto* save = new QPushButton(QStringLiteral("Save"), page);
    save->setObjectName(QStringLiteral("words_save_btn"));
    size_button(save, 90, 32);
    save->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 16));
    save->setCursor(Qt::PointingHandCursor);
    QObject::connect(save, &QPushButton::clicked, page, [this] { save_words(); });
    top->addWidget(save);
    col->addLayout(top);
    col->addSpacing(6);
    auto* intro =
        make_label(QStringLiteral("Teach Vocarra your names, brands, emails and websites so "
                                  "it stops guessing. It also learns on its own: fix a word "
                                  "in History and hit 'Save fix'."),
                   page, 12, false, MUTED);
    intro->setWordWrap(true);
    intro->setMaximumWidth(640);
    col->addWidget(intro);
    col->addSpacing(10);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(16);
    const auto make_card = [&](const QString& title, const QString& example, QPlainTextEdit*& box,
                               const char* name) {
        auto* card = _card(page);
        auto* c = new QVBoxLayout(card);
        c->setContentsMargins(0, 14, 0, 12);
        c->setSpacing(0);
        auto* t = make_label(title, card, 13, true, GOLD);
        t->setContentsMargins(16, 0, 16, 0);
        t->setWordWrap(true);  // a narrow card wraps the title and example, never cuts them
        c->addWidget(t);
        c->addSpacing(2);
        auto* e = make_label(example, card, 11, false, MUTED);
        e->setContentsMargins(16, 0, 16, 0);
        e->setWordWrap(true);
        c->addWidget(e);
        c->addSpacing(6);
        box = new QPlainTextEdit(card);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(ui_font(13));
        box->setStyleSheet(text_box_style(CARD2, TEXT, 12));
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* boxrow = new QHBoxLayout();
        boxrow->setContentsMargins(12, 0, 12, 0);
        boxrow->addWidget(box);
        c->addLayout(boxrow, 1);
        cards->addWidget(card, 1);
    };
    make_card(QStringLiteral("Names, emails & websites  (one per line)"),
              QString::fromUtf8(VOCAB_EXAMPLE.data(), VOCAB_EXAMPLE.size()), vocab_box,
              "vocab_box");
    make_card(QStringLiteral("Corrections  (what it hears  =>  what to type)"),
              QString::fromUtf8(CORRECTIONS_EXAMPLE.data(), CORRECTIONS_EXAMPLE.size()), repl_box,
              "repl_box");
    col->addLayout(cards, 1);
    col->addSpacing(10);
    auto* tip =
        make_label(QString::fromUtf8(WORDS_TIP.data(), WORDS_TIP.size()), page, 11, false, MUTED);
    tip->setWordWrap(true);
    tip->setMaximumWidth(640);
    col->addWidget(tip);

    _refresh_words_boxes();
}

void App::_refresh_words_boxes() {
    vocab_box->setPlainText(QString::fromStdString(vocab_box_text(settings.vocab())));
    repl_box->setPlainText(QString::fromStdString(corrections_box_text(settings.replacements())));
}

void App::save_words() {
    const WordLists lists = parse_word_boxes(vocab_box->toPlainText().toStdString(),
                                             repl_box->toPlainText().toStdString());
    Json record = *settings.snapshot();
    Json vocab = Json::array();
    for (const std::string& v : lists.vocab) {
        vocab.push_back(v);
    }
    record["vocab"] = std::move(vocab);
    record["replacements"] = replacements_to_json(lists.replacements);
    settings.replace(std::move(record));
    if (!_save_settings_file()) {
        return;
    }
    set_state_text(QStringLiteral("Saved - %1 words, %2 corrections")
                       .arg(lists.vocab.size())
                       .arg(lists.replacements.size()));
}

}  // namespace vocarra
