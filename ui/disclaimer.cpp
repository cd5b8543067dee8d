#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "ui/app.h"
#include "ui/disclaimer_text.h"
#include "ui/theme.h"

namespace vocarra {

namespace {

// A dialog that only its own buttons can close: the close box, Alt+F4 and Escape do
// nothing.
class AgreementDialog final : public QDialog {
  public:
    using QDialog::QDialog;
    void reject() override {}

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

void App::_show_disclaimer() {
    auto* d = new AgreementDialog(root.get());
    disclaimer = d;
    d->setObjectName(QStringLiteral("disclaimer"));
    d->setWindowTitle(QStringLiteral("Before you start"));
    d->setFixedSize(560, 460);
    d->setStyleSheet(QStringLiteral("QDialog#disclaimer { background: %1; }").arg(NAVY2));
    d->setWindowModality(Qt::WindowModal);  // the main window takes no input meanwhile
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        d->move(g.x() + (g.width() - 560) / 2, g.y() + (g.height() - 460) / 2);
    }
    QIcon icon(QString::fromStdString(resource_path("icon.ico").string()));
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
        d->setWindowIcon(icon);
    }
    QTimer::singleShot(80, d, [this] { _claim_focus(); });

    auto* col = new QVBoxLayout(d);
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(0);
    auto* heading =
        new QLabel(QStringLiteral("Welcome to ") +
                       QString::fromUtf8(APP_NAME.data(), static_cast<int>(APP_NAME.size())),
                   d);
    heading->setFont(ui_font(18, true));
    heading->setStyleSheet(label_style(CREAM));
    col->addWidget(heading);
    col->addSpacing(4 + 6);
    auto* text = new QTextEdit(d);
    text->setObjectName(QStringLiteral("disclaimer_text"));
    text->setFont(ui_font(12));
    text->setStyleSheet(text_box_style(CARD, TEXT, 12));
    text->setWordWrapMode(QTextOption::WordWrap);
    text->setPlainText(QString::fromStdString(disclaimer_text()));
    text->setReadOnly(true);
    col->addWidget(text, 1);
    col->addSpacing(14);

    auto* row = new QHBoxLayout();
    auto* refuse = new QPushButton(QStringLiteral("I don't agree - close"), d);
    refuse->setObjectName(QStringLiteral("decline_btn"));
    size_button(refuse, 150, 38);
    refuse->setStyleSheet(button_style(CARD2, REFUSE_HOVER, TEXT, 19));
    refuse->setAutoDefault(false);
    // Quitting destroys the dialog, so it runs after the click has been handled.
    QObject::connect(
        refuse, &QPushButton::clicked, d, [this] { decline(); }, Qt::QueuedConnection);
    accept_btn = new QPushButton(QStringLiteral("Please read above first..."), d);
    accept_btn->setObjectName(QStringLiteral("accept_btn"));
    size_button(accept_btn, 170, 38);
    accept_btn->setFont(ui_font(13, true));
    accept_btn->setStyleSheet(button_style(CARD2, CARD2, MUTED, 19) +
                              QStringLiteral("QPushButton:disabled { color: %1; }").arg(MUTED));
    accept_btn->setEnabled(false);
    accept_btn->setAutoDefault(false);
    QObject::connect(
        accept_btn, &QPushButton::clicked, d, [this] { agree(); }, Qt::QueuedConnection);
    row->addWidget(refuse);
    row->addStretch(1);
    row->addWidget(accept_btn);
    col->addLayout(row);

    QTimer::singleShot(1200, d, [this] { _arm(); });
    d->show();
}

void App::_claim_focus() {
    QDialog* d = disclaimer;
    if (d == nullptr) {
        return;
    }
    d->raise();
    d->activateWindow();
    d->setFocus(Qt::OtherFocusReason);
    if (!d->isVisible() || !d->isActiveWindow()) {
        // Not shown or not yet given the focus by the window manager: try again.
        QTimer::singleShot(150, d, [this] { _claim_focus(); });
    }
}

void App::_arm() {
    if (accept_btn == nullptr) {
        return;
    }
    accept_btn->setEnabled(true);
    accept_btn->setText(QStringLiteral("I agree - let's go"));
    accept_btn->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 19));
}

void App::agree() {
    Json record = *settings.snapshot();
    record["disclaimer_accepted"] = true;
    settings.replace(std::move(record));
    if (!_save_settings_file()) {
        return;  // the dialog stays; another click tries again
    }
    if (QDialog* d = disclaimer) {
        d->hide();
        d->deleteLater();
    }
    disclaimer.clear();
    accept_btn = nullptr;
    options.run_in_background([this] { _startup(); });
}

void App::decline() {
    quit();
}

}  // namespace vocarra
