// Screenshots of the window and the agreement on a real X display (scripts/with-rigs.sh).
// The PNG files stay in the build folder for a person to look at.
#include <QDialog>
#include <QListView>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "tests/ui/app_fixture.h"
#include "ui/theme.h"

namespace vocarra::test {
namespace {

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d != nullptr && *d != '\0';
}

// What is on the screen where `w` stands.
QImage shoot(QWidget* w, const char* file) {
    QApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect r = w->frameGeometry().isValid() ? w->geometry() : QRect(w->pos(), w->size());
    QImage img = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    img.save(QStringLiteral(VOCARRA_ARTEFACT_DIR "/") + file);
    return img;
}

void expect_colour(const QImage& img, QPoint at, const char* colour) {
    const QColor got = img.pixelColor(at);
    const QColor want(colour);
    EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                  std::abs(got.blue() - want.blue()),
              6)
        << "at " << at.x() << "," << at.y() << " got " << got.name().toStdString() << " want "
        << colour;
}

class ScreenTest : public AppTest {
  protected:
    void SetUp() override {
        if (!have_display()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        AppTest::SetUp();
    }
};

TEST_F(ScreenTest, MainWindowShowsTheSidebarAndTheGoldTalkButton) {
    write_settings({});
    App& a = make_app();
    a.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.root.get()));
    QTest::qWait(400);
    const QImage img = shoot(a.root.get(), "window.png");
    ASSERT_FALSE(img.isNull());
    expect_colour(img, QPoint(100, 330), NAVY2);  // sidebar, below the navigation
    expect_colour(img, QPoint(230, 590), NAVY);   // page area, bottom left
    const QPoint talk = a.talk_btn->mapTo(a.root.get(), QPoint(75, 6));
    expect_colour(img, talk, GOLD);

    // While recording the button turns pink.
    engine->recording = true;
    a.ui_queue.put(StateMessage{EngineState::Listening, "Listening... tap again when done"});
    a._poll();
    QTest::qWait(200);
    const QImage rec = shoot(a.root.get(), "window_recording.png");
    expect_colour(rec, talk, PINK);
}

TEST_F(ScreenTest, PagesWithContent) {
    write_settings({{"vocab", Json::array({"Marisol Quenby", "quenbylantern.com"})},
                    {"replacements", Json::array({Json::array({"marisol", "Marisol"})})}});
    Json list = Json::array();
    for (int i = 0; i < 12; ++i) {
        list.push_back(entry("2026-03-05T09:4" + std::to_string(i % 10) + ":00",
                             "Dictation number " + std::to_string(i) +
                                 " with a sentence long enough to need the preview cut at "
                                 "eighty characters."));
    }
    write_history(list);
    mics.default_host_api = 0;
    mics.devices = {{0, "Built-in microphone", 2, 0}, {1, "Speakers", 0, 0}};
    App& a = make_app();
    a.root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.root.get()));
    a.show_page("history");
    a.select_entry(a.history[10].id);
    QTest::qWait(200);
    const QImage history = shoot(a.root.get(), "page_history.png");
    expect_colour(history, a.list_frame->mapTo(a.root.get(), QPoint(2, 200)), NAVY2);
    a.show_page("words");
    QTest::qWait(200);
    shoot(a.root.get(), "page_words.png");
    a.show_page("settings");
    QTest::qWait(200);
    shoot(a.root.get(), "page_settings.png");
}

TEST_F(ScreenTest, AgreementDialogArmsItsGoldButton) {
    App& a = make_app();
    a.root->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.disclaimer != nullptr; }, 1000));
    QDialog* d = a.disclaimer;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(d->x(), (screen.width() - 560) / 2);
    EXPECT_EQ(d->y(), (screen.height() - 460) / 2);
    QTest::qWait(200);
    const QImage waiting = shoot(d, "agreement_waiting.png");
    const QPoint button = a.accept_btn->mapTo(d, QPoint(85, 4));
    expect_colour(waiting, QPoint(8, 8), NAVY2);
    expect_colour(waiting, button, CARD2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.accept_btn->isEnabled(); }, 2000));
    QTest::qWait(200);
    const QImage armed = shoot(d, "agreement_armed.png");
    expect_colour(armed, button, GOLD);
}

}  // namespace
}  // namespace vocarra::test
