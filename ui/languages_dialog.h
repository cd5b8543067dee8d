#pragma once

#include <QDialog>
#include <vector>

#include "core/language.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vocarra {

// "Languages you speak": whisper's languages as a checklist, by name, with a filter box
// above it. At least one stays chosen (OK waits for one).
class LanguagesDialog final : public QDialog {
    Q_OBJECT

  public:
    LanguagesDialog(const std::vector<Language>& chosen, QWidget* parent);
    // The checked languages in whisper's order (English first).
    std::vector<Language> chosen() const;

  private:
    void apply_filter(const QString& text);
    void update_ok();

    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// "English", "English and German", "English, German and French",
// "English, German and 3 more": the choice in a line the Settings page has room for.
QString languages_summary(const std::vector<Language>& languages);

}  // namespace vocarra
