#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "core/constants.h"

namespace vocarra {

namespace {

QString title() {
    return QString::fromUtf8(APP_NAME.data(), static_cast<int>(APP_NAME.size()));
}

class QtDialogs final : public Dialogs {
  public:
    void info(QWidget* parent, const QString& text) override {
        QMessageBox::information(parent, title(), text);
    }
    void error(QWidget* parent, const QString& text) override {
        QMessageBox::critical(parent, title(), text);
    }
    bool ask_yes_no(QWidget* parent, const QString& text) override {
        return QMessageBox::question(parent, title(), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }
    QString save_file(QWidget* parent, const QString& caption, const QString& suggested,
                      const QString& filter, const QString& default_suffix) override {
        QFileDialog dialog(parent, caption, suggested, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(default_suffix);
        dialog.selectFile(suggested);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().front();
    }
};

}  // namespace

std::unique_ptr<Dialogs> make_qt_dialogs() {
    return std::make_unique<QtDialogs>();
}

}  // namespace vocarra
