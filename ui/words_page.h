#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace vocarra {

class PageHost;

// The Words page: the names the speech model should know and the corrections list, each
// in a box of its own, saved together.
class WordsPage final : public QWidget {
  public:
    explicit WordsPage(PageHost& host, QWidget* parent = nullptr);

    // Fills both boxes from the settings, replacing what was typed.
    void refresh_boxes();

  private:
    void save();

    PageHost& host_;
    QPlainTextEdit* vocab_ = nullptr;
    QPlainTextEdit* corrections_ = nullptr;
};

}  // namespace vocarra
