// Screenshots of the window and the agreement on a real X display (scripts/with-rigs.sh).
// The PNG files stay in the build folder for a person to look at.
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <cstdlib>
#include <string>

#include "tests/ui/app_fixture.h"
#include "tests/ui/screenshot.h"
#include "ui/indicator.h"
#include "ui/theme.h"

namespace vocarra::test {
namespace {

void expect_colour(const QImage& img, QPoint at, const char* colour) {
    const QColor got = img.pixelColor(at);
    const QColor want(colour);
    EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                  std::abs(got.blue() - want.blue()),
              6)
        << "at " << at.x() << "," << at.y() << " got " << got.name().toStdString() << " want "
        << colour;
}

// The shot shows the whole window and something on it: its size is the window's, and a
// window with text drawn on it has many colours (anti-aliased glyph edges), while a shot
// of nothing, or of one flat fill, has one or two.
void expect_window_shot(const QImage& img, const QWidget* w) {
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), w->size());
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2) {
        for (int x = 0; x < img.width(); x += 2) {
            colours.insert(img.pixel(x, y));
        }
    }
    EXPECT_GE(colours.size(), 40) << "a blank or flat shot";
}

// No text on the page is cut: every shown label and button has at least the room its
// text asks for (a label that wraps: the height its text needs at its width), and lies
// inside the window.
void expect_nothing_cut(QWidget* page, const QWidget* window) {
    const QRect inside(QPoint(0, 0), window->size());
    int checked = 0;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        if ((!label && !button) || !w->isVisible()) {
            continue;
        }
        const QString text = label ? label->text() : button->text();
        if (text.isEmpty()) {
            continue;
        }
        ++checked;
        const std::string what = text.left(40).toStdString();
        if (label && label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what;
        } else {
            EXPECT_LE(w->sizeHint().width(), w->width()) << what;
            EXPECT_LE(w->sizeHint().height(), w->height()) << what;
        }
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(at)) << what << " lies outside the window";
    }
    EXPECT_GT(checked, 0) << "no text on the page";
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
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    QTest::qWait(400);
    const QImage img = shoot(a.main_window(), "window.png");
    ASSERT_FALSE(img.isNull());
    expect_colour(img, QPoint(100, 330), NAVY2);  // sidebar, below the navigation
    expect_colour(img, QPoint(230, 590), NAVY);   // page area, bottom left
    const QPoint talk = widget<QPushButton>("talk_btn")->mapTo(a.main_window(), QPoint(75, 6));
    expect_colour(img, talk, GOLD);

    // While recording the button turns pink.
    engine->recording = true;
    ui_queue->put(StateMessage{EngineState::Listening, "Listening... tap again when done"});
    a.poll();
    QTest::qWait(200);
    const QImage rec = shoot(a.main_window(), "window_recording.png");
    expect_colour(rec, talk, PINK);

    // The indicator over the other applications, with a level.
    {
        std::lock_guard lock(engine->level_mutex);
        engine->level = MicLevel{0.2f, 1.0, true};
    }
    QTest::qWait(300);
    RecordingIndicator* pill = &indicator();
    ASSERT_TRUE(pill->isVisible());
    const QImage shot = shoot(pill, "indicator_listening.png");
    expect_colour(shot, QPoint(shot.width() / 2, 2), CARD);  // the window's card colour
}

// The words while speaking, on the real display: a short line, then a long one whose
// older words are left out at the left.
TEST_F(ScreenTest, TheIndicatorShowsTheWordsOnOneLine) {
    write_settings({});
    App& a = make_app();
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    engine->recording = true;
    {
        std::lock_guard lock(engine->level_mutex);
        engine->level = MicLevel{0.2f, 1.0, true};
    }
    const auto post = [&](UiMessage m) {
        ui_queue->put(std::move(m));
        a.poll();
        QTest::qWait(300);
    };
    post(StateMessage{EngineState::Listening, "Listening... tap again when done"});
    RecordingIndicator* pill = &indicator();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pill));

    const std::vector<std::pair<std::string, QString>> lines = {
        {"So the report is ready.", QStringLiteral("indicator_words_short.png")},
        {"Good morning everyone. This is a longer dictation for the whole program test. We are "
         "going to talk for a while so that the recording is cut into several pieces while it "
         "is still running. Please send the report to the team before lunch.",
         QStringLiteral("indicator_words_long.png")},
    };
    for (const auto& [words, file] : lines) {
        SCOPED_TRACE(words);
        post(WordsMessage{words});
        const QImage shot = shoot(pill, file);
        expect_window_shot(shot, pill);
        expect_nothing_cut(pill, pill);
        EXPECT_TRUE(pill->words().endsWith(QStringLiteral("lunch.")) ||
                    pill->words() == QString::fromStdString(words));
        expect_colour(shot, QPoint(shot.width() / 2, 2), CARD);
    }
    EXPECT_TRUE(pill->words().startsWith(QChar(0x2026)));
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
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    click("nav_history");
    select(a.history()[10].id);
    QTest::qWait(200);
    const QImage history = shoot(a.main_window(), "page_history.png");
    expect_colour(history, widget<QListView>("list_frame")->mapTo(a.main_window(), QPoint(2, 200)),
                  NAVY2);
    expect_window_shot(history, a.main_window());
    expect_nothing_cut(widget("page_history"), a.main_window());
    for (const char* page : {"words", "settings"}) {
        SCOPED_TRACE(page);
        click(std::string("nav_") + page);
        QTest::qWait(200);
        const QImage img = shoot(a.main_window(), (std::string("page_") + page + ".png").c_str());
        expect_window_shot(img, a.main_window());
        expect_nothing_cut(widget(std::string("page_") + page), a.main_window());
    }
}

TEST_F(ScreenTest, AgreementDialogArmsItsGoldButton) {
    App& a = make_app();
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() != nullptr; }, 1000));
    QDialog* d = disclaimer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(d->x(), (screen.width() - 560) / 2);
    EXPECT_EQ(d->y(), (screen.height() - 460) / 2);
    QTest::qWait(200);
    const QImage waiting = shoot(d, "agreement_waiting.png");
    const QPoint button = widget<QPushButton>("accept_btn")->mapTo(d, QPoint(85, 4));
    expect_colour(waiting, QPoint(8, 8), NAVY2);
    expect_colour(waiting, button, CARD2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widget<QPushButton>("accept_btn")->isEnabled(); }, 2000));
    QTest::qWait(200);
    const QImage armed = shoot(d, "agreement_armed.png");
    expect_colour(armed, button, GOLD);
}

}  // namespace
}  // namespace vocarra::test
