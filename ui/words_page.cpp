#include "ui/words_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "core/settings.h"
#include "ui/page_host.h"
#include "ui/theme.h"
#include "ui/words_text.h"

namespace vocarra {

WordsPage::WordsPage(PageHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->addWidget(make_label(QStringLiteral("Words it knows"), this, 22, true, CREAM));
    top->addStretch(1);
    auto* save_btn =
        make_button(QStringLiteral("Save"), this, "words_save_btn", 90, 32, GOLD, GOLD_DIM, NAVY);
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });
    top->addWidget(save_btn);
    col->addLayout(top);
    col->addSpacing(6);
    auto* intro =
        make_label(QStringLiteral("Teach Vocarra your names, brands, emails and websites so "
                                  "it stops guessing. It also learns on its own: fix a word "
                                  "in History and hit 'Save fix'."),
                   this, 12, false, MUTED);
    intro->setWordWrap(true);
    intro->setMaximumWidth(640);
    col->addWidget(intro);
    col->addSpacing(10);

    auto* cards = new QHBoxLayout();
    cards->setSpacing(16);
    const auto make_box_card = [&](const QString& title, const QString& example, const char* name) {
        auto* card = make_card(this);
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
        auto* box = new QPlainTextEdit(card);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(ui_font(13));
        box->setStyleSheet(text_box_style(CARD2, TEXT, 12));
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* boxrow = new QHBoxLayout();
        boxrow->setContentsMargins(12, 0, 12, 0);
        boxrow->addWidget(box);
        c->addLayout(boxrow, 1);
        cards->addWidget(card, 1);
        return box;
    };
    vocab_ =
        make_box_card(QStringLiteral("Names, emails & websites  (one per line)"),
                      QString::fromUtf8(VOCAB_EXAMPLE.data(), VOCAB_EXAMPLE.size()), "vocab_box");
    corrections_ = make_box_card(
        QStringLiteral("Corrections  (what it hears  =>  what to type)"),
        QString::fromUtf8(CORRECTIONS_EXAMPLE.data(), CORRECTIONS_EXAMPLE.size()), "repl_box");
    col->addLayout(cards, 1);
    col->addSpacing(10);
    auto* tip =
        make_label(QString::fromUtf8(WORDS_TIP.data(), WORDS_TIP.size()), this, 11, false, MUTED);
    tip->setWordWrap(true);
    tip->setMaximumWidth(640);
    col->addWidget(tip);

    refresh_boxes();
}

void WordsPage::refresh_boxes() {
    const Settings& settings = host_.settings();
    vocab_->setPlainText(QString::fromStdString(vocab_box_text(settings.vocab())));
    corrections_->setPlainText(
        QString::fromStdString(corrections_box_text(settings.replacements())));
}

void WordsPage::save() {
    const WordLists lists = parse_word_boxes(vocab_->toPlainText().toStdString(),
                                             corrections_->toPlainText().toStdString());
    host_.settings().edit(
        [&](Settings::Edit& e) { e.vocab(lists.vocab).replacements(lists.replacements); });
    if (host_.save_settings_file() != SaveResult::Written) {
        return;  // a failure or a file kept from being saved over is on the state line
    }
    host_.set_state_text(QStringLiteral("Saved - %1 words, %2 corrections")
                             .arg(lists.vocab.size())
                             .arg(lists.replacements.size()));
}

}  // namespace vocarra
