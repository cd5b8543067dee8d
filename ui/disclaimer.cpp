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

void App::show_disclaimer() {
    auto* d = new AgreementDialog(root_.get());
    disclaimer_ = d;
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
    QTimer::singleShot(80, d, [this] { claim_focus(); });

    auto* col = new QVBoxLayout(d);
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(0);
    col->addWidget(make_label(
        QStringLiteral("Welcome to ") + QString::fromUtf8(APP_NAME.data(), APP_NAME.size()), d, 18,
        true, CREAM));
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
        refuse, &QPushButton::clicked, d, [this] { quit(); }, Qt::QueuedConnection);
    accept_btn_ = new QPushButton(QStringLiteral("Please read above first..."), d);
    accept_btn_->setObjectName(QStringLiteral("accept_btn"));
    size_button(accept_btn_, 170, 38);
    accept_btn_->setFont(ui_font(13, true));
    accept_btn_->setStyleSheet(button_style(CARD2, CARD2, MUTED, 19) +
                               QStringLiteral("QPushButton:disabled { color: %1; }").arg(MUTED));
    accept_btn_->setEnabled(false);
    accept_btn_->setAutoDefault(false);
    QObject::connect(
        accept_btn_, &QPushButton::clicked, d, [this] { agree(); }, Qt::QueuedConnection);
    row->addWidget(refuse);
    row->addStretch(1);
    row->addWidget(accept_btn_);
    col->addLayout(row);

    QTimer::singleShot(1200, d, [this] { arm(); });
    d->show();
}

void App::claim_focus() {
    QDialog* d = disclaimer_;
    if (d == nullptr) {
        return;
    }
    d->raise();
    d->activateWindow();
    d->setFocus(Qt::OtherFocusReason);
    if (!d->isVisible() || !d->isActiveWindow()) {
        // Not shown or not yet given the focus by the window manager: try again.
        QTimer::singleShot(150, d, [this] { claim_focus(); });
    }
}

void App::arm() {
    if (accept_btn_ == nullptr) {
        return;
    }
    accept_btn_->setEnabled(true);
    accept_btn_->setText(QStringLiteral("I agree - let's go"));
    accept_btn_->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 19));
}

void App::agree() {
    settings_.edit([](Settings::Edit& e) { e.disclaimer_accepted(true); });
    if (save_settings_file() == SaveResult::Failed) {
        return;  // the dialog stays; another click tries again
    }
    if (QDialog* d = disclaimer_) {
        d->hide();
        d->deleteLater();
    }
    disclaimer_.clear();
    accept_btn_ = nullptr;
    options_.run_in_background([this] { startup(); });
}

}  // namespace vocarra
