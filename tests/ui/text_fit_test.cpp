// Every text of the window and of the agreement reads in full at the default size and at
// the minimum size, on a real X display with the fonts the bootstrap installs. The
// screenshots ("fit_*.png") stay in the build folder.
#include <QAbstractItemView>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <mutex>
#include <string>

#include "tests/ui/app_fixture.h"
#include "tests/ui/screenshot.h"
#include "tests/ui/text_fit.h"

namespace vocarra::test {
namespace {

struct WindowSize {
    int width;
    int height;
};
constexpr WindowSize SIZES[] = {{900, 600}, {760, 500}};

QString size_tag(WindowSize s) {
    return QStringLiteral("%1x%2").arg(s.width).arg(s.height);
}

template <typename T>
T* child(QWidget* top, const char* name) {
    T* w = top->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no widget named " << name;
    return w;
}

void expect_reads_in_full(QWidget* top) {
    const TextReport report = read_every_text(top);
    EXPECT_GT(report.checked, 2) << "hardly any text found";
    for (const std::string& p : report.problems) {
        ADD_FAILURE() << p;
    }
}

void resize_window(QWidget* window, WindowSize s) {
    window->resize(s.width, s.height);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == QSize(s.width, s.height); }, 2000))
        << "the window did not take the size " << size_tag(s).toStdString();
    QTest::qWait(150);
}

class TextFitTest : public AppTest {
  protected:
    void SetUp() override {
        if (!have_display()) {
            GTEST_SKIP() << "needs an X display (scripts/with-rigs.sh)";
        }
        AppTest::SetUp();
    }

    // An app whose pages all have something to show.
    App& make_full_app() {
        write_settings({{"vocab", Json::array({"Marisol Quenby", "quenbylantern.com"})},
                        {"replacements", Json::array({Json::array({"marisol", "Marisol"})})}});
        Json list = Json::array();
        for (int i = 0; i < 12; ++i) {
            list.push_back(entry("2026-03-05T09:4" + std::to_string(i % 10) + ":00",
                                 "Dictation number " + std::to_string(i) +
                                     " with a sentence long enough to need the preview cut."));
            if (i >= 10) {
                // The longest heading: a busy machine's quick cleanup said after the mode.
                list.back()["quick_cleanup"] = "last part";
            }
        }
        write_history(list);
        mics.default_host_api = 0;
        mics.devices = {{0, "Built-in microphone (USB Audio Device)", 2, 0}};
        App& a = make_app();
        a.main_window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
        return a;
    }
};

// The pages, each opened by its navigation button.
constexpr const char* PAGES[] = {"home", "history", "words", "settings"};

TEST_F(TextFitTest, EveryPageReadsInFullAtTheDefaultAndTheMinimumSize) {
    App& a = make_full_app();
    QWidget* window = a.main_window();
    for (const WindowSize size : SIZES) {
        resize_window(window, size);
        for (const char* page : PAGES) {
            SCOPED_TRACE(std::string(page) + " at " + size_tag(size).toStdString());
            auto* nav = child<QPushButton>(window, (std::string("nav_") + page).c_str());
            ASSERT_NE(nav, nullptr);
            nav->click();
            if (std::string(page) == "history") {
                // An entry shown in the detail card, with its heading.
                auto* list = child<QAbstractItemView>(window, "list_frame");
                ASSERT_NE(list, nullptr);
                list->setCurrentIndex(list->model()->index(1, 0));
            }
            QTest::qWait(200);
            shoot(window, QStringLiteral("fit_%1_%2.png").arg(page, size_tag(size)));
            expect_reads_in_full(window);
        }
    }
}

// On a Wayland desktop without the shortcut portal the Home page says how to bind the
// desktop's shortcut; that hint reads in full too, and the idle line naming why the
// hotkey is unavailable there.
TEST_F(TextFitTest, TheHomePagesWaylandHintReadsInFull) {
    const QByteArray before = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "no-such-wayland-display");
    App& a = make_full_app();
    QWidget* window = a.main_window();
    ui_queue->put(
        StateMessage{EngineState::Idle,
                     "Idle - hotkey CTRL+ALT unavailable (Wayland shows no program the "
                     "keys of others - bind vocarra --toggle in the desktop) - use Talk"});
    a.poll();
    for (const WindowSize size : SIZES) {
        resize_window(window, size);
        SCOPED_TRACE("home at " + size_tag(size).toStdString());
        ASSERT_EQ(child<QLabel>(window, "hint_var")->text(),
                  "Bind  vocarra --toggle  to a key in your desktop's settings.");
        shoot(window, QStringLiteral("fit_home_wayland_%1.png").arg(size_tag(size)));
        expect_reads_in_full(window);
    }
    if (before.isEmpty()) {
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("WAYLAND_DISPLAY", before);
    }
}

// The microphone's row before the test, during it (the other button text and the meter)
// and with the error of a device that cannot open on the state line.
TEST_F(TextFitTest, TheSettingsPageReadsInFullBeforeDuringAndAfterTheMicrophoneTest) {
    App& a = make_full_app();
    QWidget* window = a.main_window();
    auto* settings_nav = child<QPushButton>(window, "nav_settings");
    auto* test = child<QPushButton>(window, "mic_test_btn");
    ASSERT_NE(settings_nav, nullptr);
    ASSERT_NE(test, nullptr);
    settings_nav->click();
    for (const WindowSize size : SIZES) {
        resize_window(window, size);
        const QString tag = size_tag(size);
        {
            SCOPED_TRACE("before the test at " + tag.toStdString());
            ASSERT_EQ(test->text(), "Test microphone");
            shoot(window, QStringLiteral("fit_mic_before_%1.png").arg(tag));
            expect_reads_in_full(window);
        }
        {
            SCOPED_TRACE("during the test at " + tag.toStdString());
            {
                std::lock_guard lock(engine->level_mutex);
                engine->monitor_level = 0.3f;
            }
            test->click();
            ASSERT_EQ(test->text(), "Stop test");
            QTest::qWait(200);
            shoot(window, QStringLiteral("fit_mic_during_%1.png").arg(tag));
            expect_reads_in_full(window);
            test->click();
        }
        {
            SCOPED_TRACE("after a failed open at " + tag.toStdString());
            {
                std::lock_guard lock(engine->level_mutex);
                engine->monitor_error =
                    "Error opening InputStream: Invalid number of channels [PaErrorCode -9998]";
            }
            test->click();
            QTest::qWait(200);
            shoot(window, QStringLiteral("fit_mic_error_%1.png").arg(tag));
            expect_reads_in_full(window);
            std::lock_guard lock(engine->level_mutex);
            engine->monitor_error.clear();
        }
    }
}

TEST_F(TextFitTest, HomeWithACancelledRecordingOnOfferReadsInFull) {
    App& a = make_full_app();
    QWidget* window = a.main_window();
    ui_queue->put(StateMessage{EngineState::Idle, "Cancelled - tap CTRL+ALT to talk"});
    ui_queue->put(CancelledMessage{true});
    a.poll();
    auto* use = child<QPushButton>(window, "use_cancelled_btn");
    ASSERT_NE(use, nullptr);
    for (const WindowSize size : SIZES) {
        SCOPED_TRACE(size_tag(size).toStdString());
        resize_window(window, size);
        QTest::qWait(200);
        ASSERT_TRUE(use->isVisible());
        shoot(window, QStringLiteral("fit_home_cancelled_%1.png").arg(size_tag(size)));
        expect_reads_in_full(window);
    }
}

// The Settings page with languages chosen, and the dialog that chooses them: filtered,
// and with a long choice.
TEST_F(TextFitTest, TheLanguagesAndTheirDialogReadInFull) {
    write_settings({{"disclaimer_accepted", true},
                    {"languages", Json::array({"en", "de", "fr", "pt", "ht"})},
                    {"whisper_model", "medium.en"}});
    App& a = make_app();
    QWidget* window = a.main_window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (const WindowSize size : SIZES) {
        SCOPED_TRACE(size_tag(size).toStdString());
        resize_window(window, size);
        child<QPushButton>(window, "nav_settings")->click();
        QTest::qWait(150);
        shoot(window, QStringLiteral("fit_settings_languages_%1.png").arg(size_tag(size)));
        expect_reads_in_full(window);

        child<QPushButton>(window, "languages_btn")->click();
        QDialog* d = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                d = window->findChild<QDialog*>(QStringLiteral("languages_dialog"));
                return d != nullptr && d->isVisible();
            },
            2000))
            << "the languages dialog did not show";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        QTest::qWait(100);
        shoot(d, QStringLiteral("fit_languages_dialog_%1.png").arg(size_tag(size)));
        expect_reads_in_full(d);
        child<QLineEdit>(d, "languages_filter")->setText(QStringLiteral("ha"));
        QTest::qWait(100);
        shoot(d, QStringLiteral("fit_languages_filtered_%1.png").arg(size_tag(size)));
        expect_reads_in_full(d);
        child<QPushButton>(d, "languages_cancel")->click();
        QTest::qWait(100);
    }
}

TEST_F(TextFitTest, TheAgreementReadsInFullWaitingAndArmed) {
    App& a = make_app();  // the agreement not yet accepted
    a.main_window()->show();
    QDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            d = a.main_window()->findChild<QDialog*>(QStringLiteral("disclaimer"));
            return d != nullptr && d->isVisible();
        },
        2000))
        << "the agreement did not show";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    for (const WindowSize size : SIZES) {
        SCOPED_TRACE(size_tag(size).toStdString());
        resize_window(a.main_window(), size);
        QTest::qWait(100);
        auto* accept = child<QPushButton>(d, "accept_btn");
        ASSERT_NE(accept, nullptr);
        if (!accept->isEnabled()) {
            shoot(d, QStringLiteral("fit_agreement_waiting_%1.png").arg(size_tag(size)));
            expect_reads_in_full(d);
            ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, 3000))
                << "the agreement's button was not armed";
            QTest::qWait(150);
        }
        shoot(d, QStringLiteral("fit_agreement_armed_%1.png").arg(size_tag(size)));
        expect_reads_in_full(d);
    }
}

// The longest texts the engine posts: failures carrying a library's message or a path,
// and the download progress.
const char* const LONG_STATES[] = {
    "Speech model failed: cannot reach the model hub (Failed to connect to huggingface.co "
    "port 443 after 3021 ms: Couldn't connect to server) - check the internet connection or "
    "proxy settings",
    "Speech model failed: the model hub sent the download to an address that is not allowed "
    "(Protocol \"http\" not supported or disabled in libcurl) - model files are fetched over "
    "HTTPS only",
    "Speech model failed: cannot write to "
    "/home/marisol.quenby/.local/share/Vocarra/models/whisper-downloads - is the disk full?",
    "Idle - hotkey CTRL+ALT+SPACE unavailable (another program has already taken this key "
    "combination) - use Talk",
    "Couldn't paste - the text is in History (the focused application did not read the "
    "clipboard within two seconds)",
    "Downloading speech model... 100% (1082 of 1082 MB)",
    "Done in 12.3s - Quick cleanup for the last part - the computer was busy",
};
const char* const LONG_MODEL_LINES[] = {
    "Cleanup model unavailable - using Fastest mode",
    "downloading 100% (986 of 986 MB)",
};

TEST_F(TextFitTest, TheStatusCardShowsTheLongestStateTextsInFull) {
    App& a = make_full_app();
    QWidget* window = a.main_window();
    auto* state = child<QLabel>(window, "state_var");
    auto* model = child<QLabel>(window, "model_var");
    ASSERT_NE(state, nullptr);
    ASSERT_NE(model, nullptr);
    for (const WindowSize size : SIZES) {
        resize_window(window, size);
        for (const char* line : LONG_MODEL_LINES) {
            ui_queue->put(ModelMessage{line});
            const QString want = QStringLiteral("Cleanup model: ") + QString::fromUtf8(line);
            EXPECT_TRUE(QTest::qWaitFor([&] { return visible_text(model->text()) == want; }, 2000))
                << "the model line never read " << line;
            QTest::qWait(100);
            expect_reads_in_full(window);
        }
        for (const char* text : LONG_STATES) {
            SCOPED_TRACE(std::string(text).substr(0, 40) + " at " + size_tag(size).toStdString());
            ui_queue->put(StateMessage{EngineState::Error, text});
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return visible_text(state->text()) == QString::fromUtf8(text); }, 2000))
                << "the state line never read the whole text";
            QTest::qWait(100);
            expect_reads_in_full(window);
        }
        shoot(window, QStringLiteral("fit_status_%1.png").arg(size_tag(size)));
    }
}

}  // namespace
}  // namespace vocarra::test
