#include "ui/languages_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/speech_languages.h"
#include "ui/theme.h"

namespace vocarra {

namespace {

// The languages named in full in the page's summary; more are counted.
constexpr std::size_t NAMED_IN_SUMMARY = 3;

QString name_of(const Language& l) {
    const std::string_view n = speech_language_name(l);
    return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
}

}  // namespace

QString languages_summary(const std::vector<Language>& languages) {
    if (languages.empty()) {
        return name_of(ENGLISH);
    }
    const std::size_t named =
        languages.size() > NAMED_IN_SUMMARY ? NAMED_IN_SUMMARY - 1 : languages.size();
    QStringList names;
    for (std::size_t i = 0; i < named; ++i) {
        names << name_of(languages[i]);
    }
    if (named < languages.size() && languages.size() > NAMED_IN_SUMMARY) {
        return names.join(QStringLiteral(", ")) +
               QStringLiteral(" and %1 more").arg(languages.size() - named);
    }
    if (names.size() == 1) {
        return names.front();
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

LanguagesDialog::LanguagesDialog(const std::vector<Language>& chosen, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("languages_dialog"));
    setWindowTitle(QStringLiteral("Languages you speak"));
    setStyleSheet(QStringLiteral("QDialog#languages_dialog { background: %1; }").arg(NAVY2));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(8);
    auto* intro = make_label(QStringLiteral("Tick the languages you dictate in. With more than "
                                            "one, each dictation is heard in the likeliest of "
                                            "them, decided on its first words."),
                             this, 12, false, TEXT);
    intro->setObjectName(QStringLiteral("languages_intro"));
    intro->setWordWrap(true);
    col->addWidget(intro);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("languages_filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    filter_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none;"
                                          " border-radius: 6px; padding: 4px 8px; }")
                               .arg(CARD2, TEXT));
    col->addWidget(filter_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("languages_list"));
    list_->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: none;"
                                        " border-radius: 6px; }")
                             .arg(CARD2, TEXT));
    list_->setFont(ui_font(13));
    for (const SpeechLanguage& l : speech_languages()) {
        auto* item = new QListWidgetItem(
            QString::fromUtf8(l.name.data(), static_cast<qsizetype>(l.name.size())), list_);
        const QString code =
            QString::fromUtf8(l.code.data(), static_cast<qsizetype>(l.code.size()));
        item->setData(Qt::UserRole, code);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool on = std::any_of(chosen.begin(), chosen.end(),
                                    [&](const Language& c) { return c.code == l.code; });
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    col->addWidget(list_, 1);

    auto* row = new QHBoxLayout();
    count_ = make_label(QString(), this, 12, false, MUTED);
    count_->setObjectName(QStringLiteral("languages_count"));
    count_->setWordWrap(true);
    row->addWidget(count_, 1);
    auto* cancel = make_button(QStringLiteral("Cancel"), this, "languages_cancel", 90, 32, CARD2,
                               GOLD_DIM, TEXT);
    ok_ = make_button(QStringLiteral("OK"), this, "languages_ok", 90, 32, GOLD, GOLD_DIM, NAVY);
    ok_->setDefault(true);
    ok_->setStyleSheet(
        ok_->styleSheet() +
        QStringLiteral("QPushButton:disabled { background: %1; color: %2; }").arg(CARD2, MUTED));
    row->addWidget(cancel);
    row->addWidget(ok_);
    col->addLayout(row);

    connect(filter_, &QLineEdit::textChanged, this, &LanguagesDialog::apply_filter);
    connect(list_, &QListWidget::itemChanged, this, [this] { update_ok(); });
    connect(list_, &QListWidget::itemActivated, this, [](QListWidgetItem* item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    update_ok();
    resize(380, 420);
}

std::vector<Language> LanguagesDialog::chosen() const {
    std::vector<Language> out;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* item = list_->item(i);
        if (item->checkState() == Qt::Checked) {
            out.push_back(Language{item->data(Qt::UserRole).toString().toStdString()});
        }
    }
    return out;
}

void LanguagesDialog::apply_filter(const QString& text) {
    const QString wanted = text.trimmed();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setHidden(!wanted.isEmpty() && !item->text().contains(wanted, Qt::CaseInsensitive) &&
                        item->data(Qt::UserRole).toString().compare(wanted, Qt::CaseInsensitive));
    }
}

void LanguagesDialog::update_ok() {
    const std::vector<Language> now = chosen();
    ok_->setEnabled(!now.empty());
    count_->setText(now.empty() ? QStringLiteral("Tick at least one")
                                : QStringLiteral("Chosen: ") + languages_summary(now));
}

}  // namespace vocarra
