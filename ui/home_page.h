#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vocarra {

class HistoryList;
class PageHost;

// The offer of a recording thrown away with Escape: the Home page's button, and the
// tray's menu item.
inline constexpr const char* USE_CANCELLED_TEXT = "Use the cancelled recording";

// The Home page: the Talk button with the hotkey's hint, the three steps and the last
// thing said.
class HomePage final : public QWidget {
  public:
    HomePage(PageHost& host, const HistoryList& history, QWidget* parent = nullptr);

    // The hint for the stored hotkey.
    void update_hint();
    // The Talk button's text and colour: Stop in pink while recording.
    void set_recording(bool recording);
    // Offers the cancelled recording beside the Talk button, in the aside's place.
    void offer_cancelled(bool offered);
    void set_last_text(const QString& text);

  private:
    PageHost& host_;
    QLabel* hint_ = nullptr;
    QPushButton* talk_ = nullptr;
    QPushButton* use_cancelled_ = nullptr;
    QLabel* aside_ = nullptr;  // "or tap the hotkey from any app"
    QPlainTextEdit* last_ = nullptr;
};

// The Home page's hint for a hotkey text: "Tap  CTRL + ALT  to start, tap again to stop."
QString hint_text(const std::string& hotkey);

}  // namespace vocarra
