// The main window, its message pump, the Home page, the tray and the first-run agreement.
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTextEdit>

#include "core/constants.h"
#include "core/history.h"
#include "tests/ui/app_fixture.h"
#include "ui/disclaimer_text.h"
#include "ui/home_page.h"
#include "ui/indicator.h"
#include "ui/theme.h"
#include "ui/tray.h"

namespace vocarra::test {
namespace {

const QString TALK = QString(QChar(0x25CF)) + "  Talk";
const QString STOP = QString(QChar(0x25A0)) + "  Stop";

HistoryEntry dictation(const std::string& clean) {
    return HistoryEntry{"2026-03-05T09:41:07", "raw " + clean, clean, 1.2, CleanupMode::Fast};
}

TEST_F(AppTest, WindowFrameSidebarAndHomeAtStart) {
    write_settings({});
    App& a = make_app();
    EXPECT_EQ(a.main_window()->windowTitle(), "Vocarra");
    EXPECT_EQ(a.main_window()->size(), QSize(900, 600));
    EXPECT_EQ(a.main_window()->minimumSize(), QSize(760, 500));
    EXPECT_EQ(state_text(), "Starting up...");
    EXPECT_EQ(dot_colour(), MUTED);
    EXPECT_EQ(widget<QLabel>("model_var")->text(), "");
    EXPECT_EQ(widget<QStackedWidget>("page_area")->currentWidget(), widget("page_home"));
    EXPECT_EQ(a.main_window()->findChildren<QPushButton*>(QRegularExpression("^nav_")).size(), 4);
    EXPECT_EQ(widget<QPushButton>("nav_words")->text(), "  Words it knows");
    EXPECT_TRUE(widget<QPushButton>("nav_home")->styleSheet().contains(GOLD));
    EXPECT_FALSE(widget<QPushButton>("nav_settings")->styleSheet().contains(GOLD));
    EXPECT_EQ(widget<QPushButton>("talk_btn")->text(), TALK);
    EXPECT_EQ(widget<QLabel>("hint_var")->text(), "Tap  CTRL + ALT  to start, tap again to stop.");
    EXPECT_EQ(widget<QLabel>("state_var")->font().family(), "Segoe UI");

    widget<QPushButton>("nav_settings")->click();
    EXPECT_EQ(widget<QStackedWidget>("page_area")->currentWidget(), widget("page_settings"));
    EXPECT_TRUE(widget<QPushButton>("nav_settings")->styleSheet().contains(GOLD));
    EXPECT_FALSE(widget<QPushButton>("nav_home")->styleSheet().contains(GOLD));

    // With the agreement accepted the start-up sequence ran at construction.
    EXPECT_EQ(background_jobs, 1);
    EXPECT_EQ(engine->loads, 1);
    EXPECT_EQ(engine->installs, 1);
    EXPECT_EQ(engine->start_installs, 1) << "the start-up's install that reports its failure";
}

TEST_F(AppTest, SidebarKeepsItsWidthAtTheMinimumSize) {
    write_settings({});
    App& a = make_app();
    a.main_window()->show();
    a.main_window()->resize(500, 300);
    QApplication::processEvents();
    EXPECT_GE(a.main_window()->width(), 760);
    EXPECT_GE(a.main_window()->height(), 500);
    EXPECT_EQ(a.main_window()->findChild<QWidget*>("sidebar")->width(), 210);
}

TEST_F(AppTest, PumpHandlesEarlyMessagesInOrderInOneRun) {
    write_settings({});
    make_app();
    ui_queue->put(StateMessage{EngineState::Working, "Loading speech model..."});
    ui_queue->put(ModelMessage{"Loading cleanup model..."});
    ui_queue->put(StateMessage{EngineState::Idle, "Idle - tap CTRL+ALT to talk"});
    // The first run comes 100 ms after construction, from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui_queue->size() == 0; }, 1000));
    EXPECT_EQ(state_text(), "Idle - tap CTRL+ALT to talk");
    EXPECT_EQ(widget<QLabel>("model_var")->text(), "Cleanup model: Loading cleanup model...");
    EXPECT_EQ(dot_colour(), GOLD);
    // It keeps running.
    ui_queue->put(StateMessage{EngineState::Working, "Transcribing..."});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui_queue->size() == 0; }, 1000));
    EXPECT_EQ(state_text(), "Transcribing...");
}

TEST_F(AppTest, StateMessagesRestyleDotAndButtonFromTheStateAndTheRecordingFlag) {
    write_settings({});
    App& a = make_app();
    using S = EngineState;
    struct Case {
        S state;
        const char* text;
        bool recording;
        const char* dot;
        const QString& button;
    };
    const Case cases[] = {
        {S::Idle, "Idle - tap CTRL+ALT to talk", false, GOLD, TALK},
        {S::Idle, "Idle - hotkey CTRL+BLORP unavailable (no key) - use Talk", false, GOLD, TALK},
        {S::Done, "Done in 0.4s - tap CTRL+ALT to talk again", false, GOLD, TALK},
        {S::Working, "Loading speech model...", false, MUTED, TALK},
        {S::Error, "Speech model failed: no such file", false, MUTED, TALK},
        {S::Working, "Still loading - one sec...", false, MUTED, TALK},
        {S::Error, "Microphone error: device unavailable", false, MUTED, TALK},
        {S::Working, "Transcribing...", false, MUTED, TALK},
        {S::Error, "Didn't catch anything - try again", false, MUTED, TALK},
        {S::Working, "Cleaning up...", false, MUTED, TALK},
        {S::Working, "Typing...", false, MUTED, TALK},
        {S::Error, "Couldn't paste - the text is in History (no window)", false, MUTED, TALK},
        {S::Listening, "Listening... tap again when done", true, PINK, STOP},
        // The previous dictation's text arrives after a new recording began.
        {S::Done, "Done in 1.2s - tap CTRL+ALT to talk again", true, PINK, STOP},
        // The colour follows the state, never the words.
        {S::Idle, "Ready when you are", false, GOLD, TALK},
        {S::Error, "Idle words on a failure", false, MUTED, TALK},
        {S::Working, "Done words while busy", false, MUTED, TALK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        engine->recording = c.recording;
        ui_queue->put(StateMessage{c.state, c.text});
        a.poll();
        EXPECT_EQ(state_text(), c.text);
        EXPECT_EQ(dot_colour(), c.dot);
        EXPECT_EQ(widget<QPushButton>("talk_btn")->text(), c.button);
        EXPECT_TRUE(
            widget<QPushButton>("talk_btn")->styleSheet().contains(c.recording ? PINK : GOLD));
        EXPECT_TRUE(
            widget<QPushButton>("talk_btn")->styleSheet().contains(GOLD_DIM));  // hover stays
    }
}

TEST_F(AppTest, TalkButtonTogglesTheEngineAndWaitsForThePump) {
    write_settings({});
    make_app();
    widget<QPushButton>("talk_btn")->click();
    EXPECT_EQ(engine->toggles, 1);
    EXPECT_EQ(widget<QPushButton>("talk_btn")->text(),
              TALK);  // the look follows the state message only
}

TEST_F(AppTest, HistoryMessageAppendsCutsTo300SavesAndShowsTheText) {
    write_settings({});
    Json stored = Json::array();
    for (int i = 0; i < 305; ++i) {  // a file longer than the limit loads whole
        stored.push_back(entry("2026-01-01T10:00:00", "old " + std::to_string(i)));
    }
    write_history(stored);
    App& a = make_app();
    EXPECT_EQ(a.history().size(), 305u);
    EXPECT_EQ(widget<QPlainTextEdit>("last_box")->toPlainText(), "old 304");

    ui_queue->put(HistoryMessage{dictation("brand new")});
    a.poll();
    ASSERT_EQ(a.history().size(), 300u);
    EXPECT_EQ(a.history().front().record["clean"], "old 6");
    EXPECT_EQ(a.history().back().record["clean"], "brand new");
    const Json file = stored_history();
    ASSERT_EQ(file.size(), 300u);
    EXPECT_EQ(file.back(), history_entry_to_json(dictation("brand new")));
    EXPECT_EQ(widget<QPlainTextEdit>("last_box")->toPlainText(), "brand new");

    // The 301st of a full list drops exactly the oldest.
    ui_queue->put(HistoryMessage{dictation("newer")});
    a.poll();
    EXPECT_EQ(stored_history().size(), 300u);
    EXPECT_EQ(a.history().front().record["clean"], "old 7");
}

TEST_F(AppTest, FailedHistorySaveIsShownAndTheEntryKept) {
    write_settings({});
    App& a = make_app();
    // A folder where the file should be: the rename over it fails.
    std::filesystem::create_directory(paths().HISTORY_FILE);
    ui_queue->put(HistoryMessage{dictation("kept in memory")});
    ui_queue->put(ModelMessage{"Ready"});
    a.poll();
    ASSERT_EQ(a.history().size(), 1u);
    EXPECT_EQ(widget<QPlainTextEdit>("last_box")->toPlainText(), "kept in memory");
    EXPECT_TRUE(state_text().startsWith("Couldn't save history: ")) << state_text().toStdString();
    EXPECT_EQ(widget<QLabel>("model_var")->text(),
              "Cleanup model: Ready");  // later messages still handled

    // The next successful save writes it.
    std::filesystem::remove(paths().HISTORY_FILE);
    ui_queue->put(HistoryMessage{dictation("second")});
    a.poll();
    EXPECT_EQ(stored_history().size(), 2u);
}

TEST_F(AppTest, UnreadableHistoryIsNeverSavedOverAndTheWindowSaysSo) {
    write_settings({});
    // A folder in the file's place: it exists and cannot be read.
    std::filesystem::create_directory(paths().HISTORY_FILE);
    App& a = make_app();
    EXPECT_EQ(state_text(), "Can't read history.json - not saving over it");
    for (const char* text : {"first", "second"}) {
        ui_queue->put(HistoryMessage{dictation(text)});
        a.poll();
        EXPECT_EQ(state_text(), "Can't read history.json - not saving over it");
    }
    EXPECT_EQ(a.history().size(), 2u) << "the entries are kept in memory";
    EXPECT_EQ(widget<QPlainTextEdit>("last_box")->toPlainText(), "second");
    EXPECT_TRUE(std::filesystem::is_directory(paths().HISTORY_FILE));
    EXPECT_TRUE(std::filesystem::is_empty(paths().DATA_DIR / "history.json"));
    EXPECT_FALSE(std::filesystem::exists(paths().HISTORY_FILE.string() + ".tmp"));
}

TEST_F(AppTest, UnreadableSettingsWorkOnInMemoryFromTheAgreementOn) {
    std::filesystem::create_directory(paths().SETTINGS_FILE);
    make_app();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() != nullptr; }, 1000));
    auto* accept = widget<QPushButton>("accept_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, 10000))
        << "the button was not armed within 10 s";
    accept->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() == nullptr; }, 1000))
        << "the agreement did not close";
    EXPECT_EQ(engine->loads, 1);
    EXPECT_TRUE(settings->disclaimer_accepted());
    EXPECT_EQ(state_text(), "Can't read settings.json - not saving over it");

    // A change on the Settings page takes effect but does not claim to be saved.
    const int installs = engine->installs;
    widget<QComboBox>("hotkey_var")->setEditText("f9");
    click("settings_save_btn");
    EXPECT_EQ(settings->hotkey(), "f9");
    EXPECT_EQ(engine->installs, installs + 1);
    EXPECT_EQ(state_text(), "Can't read settings.json - not saving over it");
    EXPECT_TRUE(std::filesystem::is_directory(paths().SETTINGS_FILE));
    EXPECT_TRUE(std::filesystem::is_empty(paths().SETTINGS_FILE));
}

TEST(HintText, HotkeysUpperCasedWithSpacedPlus) {
    EXPECT_EQ(hint_text("ctrl+alt"), "Tap  CTRL + ALT  to start, tap again to stop.");
    EXPECT_EQ(hint_text("ctrl+alt+space"), "Tap  CTRL + ALT + SPACE  to start, tap again to stop.");
    EXPECT_EQ(hint_text("scroll lock"), "Tap  SCROLL LOCK  to start, tap again to stop.");
    EXPECT_EQ(hint_text("f8"), "Tap  F8  to start, tap again to stop.");
}

TEST_F(AppTest, HintFollowsTheStoredHotkey) {
    write_settings({{"hotkey", "ctrl+shift"}});
    make_app();
    EXPECT_EQ(widget<QLabel>("hint_var")->text(),
              "Tap  CTRL + SHIFT  to start, tap again to stop.");
}

// On a Wayland desktop no program sees the keys of others: the hint says how to bind the
// desktop's shortcut instead of naming a hotkey that cannot work there.
TEST_F(AppTest, OnAWaylandDesktopTheHintSaysHowToBindTheShortcut) {
    write_settings({{"hotkey", "ctrl+shift"}});
    const QByteArray before = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    make_app();
    const QString hint = widget<QLabel>("hint_var")->text();
    if (before.isEmpty()) {
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("WAYLAND_DISPLAY", before);
    }
    EXPECT_EQ(hint, "Bind  vocarra --toggle  to a key in your desktop's settings.");
}

// --- Tray and quitting

TEST_F(AppTest, CloseBoxHidesToTheTrayAndOpenBringsItBack) {
    write_settings({});
    force_tray = true;
    App& a = make_app();
    a.start_tray();
    ASSERT_NE(tray(), nullptr);
    EXPECT_EQ(tray()->toolTip(), "Vocarra");
    const auto actions = tray()->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Open Vocarra");
    EXPECT_EQ(actions[1]->text(), "Talk / Stop");
    EXPECT_EQ(actions[2]->text(), "Quit");
    EXPECT_EQ(tray()->contextMenu()->defaultAction(), actions[0]);

    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    a.main_window()->close();
    EXPECT_FALSE(a.main_window()->isVisible());
    EXPECT_TRUE(exit_codes.empty());
    // The pump goes on while hidden.
    ui_queue->put(StateMessage{EngineState::Idle, "Idle - tap CTRL+ALT to talk"});
    a.poll();
    EXPECT_EQ(state_text(), "Idle - tap CTRL+ALT to talk");

    actions[1]->trigger();
    EXPECT_EQ(engine->toggles, 1);
    EXPECT_FALSE(a.main_window()->isVisible());
    actions[0]->trigger();
    EXPECT_TRUE(a.main_window()->isVisible());
    actions[2]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exit_codes.empty(); }, 1000));
    EXPECT_EQ(exit_codes, std::vector<int>{0});
    EXPECT_EQ(a.main_window(), nullptr);
}

// The menu's texts, in order.
std::vector<std::string> menu_texts(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
        out.push_back(a->text().toStdString());
    }
    return out;
}

TEST_F(AppTest, CancelAndTheCancelledRecordingAreOfferedOnlyWhileTheyCanAct) {
    write_settings({});
    force_tray = true;
    App& a = make_app();
    a.start_tray();
    ASSERT_NE(tray(), nullptr);
    QMenu* menu = tray()->contextMenu();
    auto* use = a.main_window()->findChild<QPushButton*>(QStringLiteral("use_cancelled_btn"));
    ASSERT_NE(use, nullptr);
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    const auto post = [&](UiMessage m) {
        ui_queue->put(std::move(m));
        a.poll();
    };

    EXPECT_EQ(menu_texts(menu), (std::vector<std::string>{"Open Vocarra", "Talk / Stop", "Quit"}));
    EXPECT_FALSE(use->isVisible());

    engine->recording = true;
    post(StateMessage{EngineState::Listening, "Listening... tap again when done"});
    EXPECT_EQ(menu_texts(menu),
              (std::vector<std::string>{"Open Vocarra", "Talk / Stop", "Cancel", "Quit"}));
    menu->actions()[2]->trigger();
    EXPECT_EQ(engine->cancels, 1);

    engine->recording = false;
    post(StateMessage{EngineState::Idle, "Cancelled - tap CTRL+ALT to talk"});
    post(CancelledMessage{true});
    EXPECT_EQ(menu_texts(menu), (std::vector<std::string>{"Open Vocarra", "Talk / Stop",
                                                          "Use the cancelled recording", "Quit"}));
    EXPECT_TRUE(use->isVisible());
    QTest::mouseClick(use, Qt::LeftButton);
    menu->actions()[2]->trigger();
    EXPECT_EQ(engine->uses_of_cancelled, 2);

    post(CancelledMessage{false});
    EXPECT_EQ(menu_texts(menu), (std::vector<std::string>{"Open Vocarra", "Talk / Stop", "Quit"}));
    EXPECT_FALSE(use->isVisible());
}

TEST_F(AppTest, TheRecordingIndicatorShowsTheLevelWhileListeningAndHidesWhenDone) {
    write_settings({});
    App& a = make_app();
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    RecordingIndicator& pill = indicator();
    const auto post = [&](EngineState state, const char* text) {
        ui_queue->put(StateMessage{state, text});
        a.poll();
    };
    const auto set_level = [&](MicLevel m) {
        std::lock_guard lock(engine->level_mutex);
        engine->level = m;
    };

    post(EngineState::Working, "Loading speech model...");
    EXPECT_FALSE(pill.isVisible()) << "no recording: no indicator";

    set_level({0.0f, 0.1, false});
    post(EngineState::Listening, "Listening... tap again when done");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    EXPECT_EQ(pill.windowTitle(), "Vocarra recording");
    EXPECT_EQ(pill.text(), "Listening");
    // It never takes the focus from the application typed into (seen on a real display by
    // the whole-program test).
    EXPECT_TRUE(pill.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(pill.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(pill.testAttribute(Qt::WA_ShowWithoutActivating));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(pill.geometry().center().x(), screen.center().x(), 2);
    EXPECT_GT(pill.geometry().top(), screen.center().y()) << "near the bottom";

    struct Step {
        MicLevel level;
        int width;
        const char* text;
    };
    const std::vector<Step> steps = {
        {{0.25f, 1.0, true}, 45, "Listening"},  // speech: the bar moves
        {{0.0f, 1.5, true}, 0, "Listening"},    // a pause: it rests
        {{1.0f, 1.7, true}, RecordingIndicator::LEVEL_WIDTH, "Listening"},
    };
    for (const Step& step : steps) {
        set_level(step.level);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pill.level_width() == step.width; }, 2000))
            << "level " << step.level.level << " shows " << pill.level_width();
        EXPECT_EQ(pill.text(), step.text);
    }
    {
        SCOPED_TRACE("only zeros for 2 s");
        post(EngineState::Listening, "Listening... tap again when done");
        set_level({0.0f, 2.1, false});
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return pill.text() == "No sound from the microphone"; }, 2000));
    }

    post(EngineState::Working, "Transcribing...");
    EXPECT_EQ(pill.text(), "Transcribing...");
    post(EngineState::Working, "Cleaning up...");
    EXPECT_EQ(pill.text(), "Cleaning up...");
    EXPECT_TRUE(pill.isVisible());
    post(EngineState::Done, "Done in 0.4s - tap CTRL+ALT to talk again");
    EXPECT_FALSE(pill.isVisible());

    for (auto [state, text] :
         {std::pair{EngineState::Idle, "Cancelled - tap CTRL+ALT to talk"},
          std::pair{EngineState::Error, "Didn't catch anything - try again"}}) {
        SCOPED_TRACE(text);
        post(EngineState::Listening, "Listening... tap again when done");
        EXPECT_TRUE(pill.isVisible());
        post(state, text);
        EXPECT_FALSE(pill.isVisible());
    }
}

// A new recording started while the previous dictation is still being finished: the
// earlier run's last texts come in while the microphone is open again.
TEST_F(AppTest, TheRecordingIndicatorFollowsANewRecordingNotTheLastDictationsFinish) {
    write_settings({});
    App& a = make_app();
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    RecordingIndicator& pill = indicator();
    const auto post = [&](std::vector<StateMessage> batch) {
        for (StateMessage& m : batch) {
            ui_queue->put(std::move(m));
        }
        a.poll();
    };
    const auto expect_level_shown = [&](float level, int width) {
        {
            std::lock_guard lock(engine->level_mutex);
            engine->level = {level, 1.0, true};
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return pill.level_width() == width; }, 2000))
            << "level " << level << " shows " << pill.level_width();
    };
    const StateMessage listening{EngineState::Listening, "Listening... tap again when done"};
    const StateMessage transcribing{EngineState::Working, "Transcribing..."};
    const StateMessage cleaning{EngineState::Working, "Cleaning up..."};
    const StateMessage typing{EngineState::Working, "Typing..."};
    const StateMessage done{EngineState::Done, "Done in 0.4s - tap CTRL+ALT to talk again"};
    const StateMessage no_paste{EngineState::Error,
                                "Couldn't paste - the text is in History (no target)"};
    const StateMessage nothing{EngineState::Error, "Didn't catch anything - try again"};

    struct Case {
        const char* what;
        std::vector<StateMessage> before;  // the first recording ends; its run goes on
        std::vector<StateMessage> after;   // handled while the second recording runs
    };
    const std::vector<Case> cases = {
        {"the first run finishes after the second started",
         {listening, transcribing},
         {listening, cleaning, typing, done}},
        {"its paste fails", {listening, transcribing}, {listening, cleaning, no_paste}},
        {"it heard nothing", {listening, transcribing}, {listening, nothing}},
        {"all in one batch, the second start first", {listening}, {transcribing, listening, done}},
        {"all in one batch, the second start last",
         {listening},
         {transcribing, cleaning, done, listening}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->recording = true;
        post({c.before.front()});
        engine->recording = false;
        post({c.before.begin() + 1, c.before.end()});
        engine->recording = true;  // the second recording has started
        post(c.after);
        EXPECT_TRUE(pill.isVisible());
        EXPECT_EQ(pill.text(), "Listening");
        expect_level_shown(0.25f, 45);
        expect_level_shown(1.0f, RecordingIndicator::LEVEL_WIDTH);

        // The second recording ends: the pill follows its own run to the end.
        engine->recording = false;
        post({transcribing});
        EXPECT_EQ(pill.text(), "Transcribing...");
        post({done});
        EXPECT_FALSE(pill.isVisible());
    }
}

// The words transcribed so far, on one line in the indicator while listening.
TEST_F(AppTest, TheRecordingIndicatorShowsTheNewestWordsOnOneLine) {
    write_settings({});
    App& a = make_app();
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    RecordingIndicator& pill = indicator();
    auto* line = find_widget<QLabel>(&pill, "indicator_words");
    auto* status = find_widget<QLabel>(&pill, "indicator_text");
    auto* level = find_widget<QWidget>(&pill, "indicator_level");
    const auto post = [&](std::vector<UiMessage> batch) {
        for (UiMessage& m : batch) {
            ui_queue->put(std::move(m));
        }
        a.poll();
    };
    const StateMessage listening{EngineState::Listening, "Listening... tap again when done"};
    const QString ellipsis(QChar(0x2026));
    // The line as a person sees it: whole, on one line, inside the pill, beside the level.
    const auto expect_one_whole_line = [&] {
        ASSERT_TRUE(line->isVisible());
        EXPECT_FALSE(line->wordWrap());
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_FALSE(line->text().contains(QLatin1Char('\n')));
        const QFontMetrics fm(line->font());
        EXPECT_LE(fm.horizontalAdvance(line->text()), line->contentsRect().width())
            << "cut at the right: " << line->text().toStdString();
        EXPECT_LT(line->height(), 2 * fm.lineSpacing()) << "one line high";
        EXPECT_TRUE(pill.rect().contains(line->geometry())) << "inside the indicator";
        EXPECT_TRUE(
            QGuiApplication::primaryScreen()->availableGeometry().contains(pill.geometry()));
        EXPECT_TRUE(level->isVisible()) << "the level bar stays";
        EXPECT_LE(line->geometry().right(), level->geometry().left())
            << "the words, then the level";
        EXPECT_EQ(status->text(), "Listening");
    };

    engine->recording = true;
    post({listening});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pill));
    EXPECT_EQ(pill.words(), "");
    EXPECT_FALSE(line->isVisible()) << "no words yet: the pill as ever";
    const int bare_width = pill.width();

    post({WordsMessage{"So the report."}});
    EXPECT_EQ(pill.words(), "So the report.");
    expect_one_whole_line();
    EXPECT_EQ(line->width(), RecordingIndicator::WORDS_WIDTH);
    EXPECT_GT(pill.width(), bare_width);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(pill.geometry().center().x(), screen.center().x(), 2) << "centred again";
    const QRect with_words = pill.geometry();

    // A long dictation: the newest words whole at the right, older ones behind the
    // ellipsis, cut only between words; the pill keeps its size and place.
    QString long_text;
    for (int i = 1; i <= 80; ++i) {
        long_text += QStringLiteral("word%1 ").arg(i);
    }
    long_text += QStringLiteral("the newest words.");
    post({WordsMessage{long_text.toStdString()}});
    const QString shown = pill.words();
    EXPECT_TRUE(shown.startsWith(ellipsis + QStringLiteral("word"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" the newest words."))) << shown.toStdString();
    EXPECT_TRUE(long_text.endsWith(QLatin1Char(' ') + shown.mid(1))) << "whole words only";
    expect_one_whole_line();
    EXPECT_EQ(pill.geometry(), with_words);
    {
        // As many words as fit: one more would not.
        const QFontMetrics fm(line->font());
        const qsizetype kept = long_text.size() - (shown.size() - 1);
        const qsizetype one_more = long_text.lastIndexOf(QLatin1Char(' '), kept - 2) + 1;
        EXPECT_GT(fm.horizontalAdvance(ellipsis + long_text.mid(one_more)),
                  line->contentsRect().width());
    }

    struct Case {
        const char* what;
        std::string words;
        QString shown_end;  // what the line must end with
    };
    const std::vector<Case> cases = {
        {"markup is shown as typed", "<b>bold</b> &amp; more",
         QStringLiteral("<b>bold</b> &amp; more")},
        {"line breaks and runs of space as one space", "one\ntwo\t\tthree   four",
         QStringLiteral("one two three four")},
        {"one word longer than the line keeps its end", std::string(400, 'x') + "yz",
         QStringLiteral("xxyz")},
        {"letters outside ASCII and signs made of several characters",
         "na\xc3\xafve caf\xc3\xa9 " + std::string(300, 'a') + " \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
         QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        post({WordsMessage{c.words}});
        EXPECT_TRUE(pill.words().endsWith(c.shown_end)) << pill.words().toStdString();
        expect_one_whole_line();
    }

    // The recording ends: the finishing run's text alone; words that come late are not shown.
    engine->recording = false;
    post({StateMessage{EngineState::Working, "Transcribing..."}});
    EXPECT_FALSE(line->isVisible());
    post({WordsMessage{"late words"}});
    EXPECT_EQ(pill.words(), "");
    EXPECT_EQ(pill.text(), "Transcribing...");

    // A new recording starts with an empty line, after a finish, a cancel, or when it
    // starts while the last one is still being finished.
    struct Start {
        const char* what;
        std::vector<UiMessage> before;  // the first recording ends
    };
    std::vector<Start> starts;
    starts.push_back(
        {"after a finished dictation",
         {StateMessage{EngineState::Done, "Done in 0.4s - tap CTRL+ALT to talk again"}}});
    starts.push_back(
        {"after a cancel", {StateMessage{EngineState::Idle, "Cancelled - tap CTRL+ALT to talk"}}});
    starts.push_back({"while the last one is finished", {}});
    for (Start& s : starts) {
        SCOPED_TRACE(s.what);
        engine->recording = true;
        post({listening, WordsMessage{"words of the first recording"}});
        ASSERT_EQ(pill.words(), "words of the first recording");
        engine->recording = false;
        post(std::move(s.before));
        engine->recording = true;
        // The first run's texts and the second start in one batch.
        post({StateMessage{EngineState::Working, "Transcribing..."}, listening});
        EXPECT_TRUE(pill.isVisible());
        EXPECT_EQ(pill.words(), "");
        EXPECT_FALSE(line->isVisible());
        post({WordsMessage{"second"}});
        EXPECT_EQ(pill.words(), "second");
        engine->recording = false;
        post({StateMessage{EngineState::Idle, "Cancelled - tap CTRL+ALT to talk"}});
    }
    // Still never takes the focus.
    EXPECT_TRUE(pill.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(pill.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(AppTest, WithoutATrayTheCloseBoxQuits) {
    write_settings({});
    App& a = make_app();
    a.start_tray();
    if (tray() != nullptr) {
        GTEST_SKIP() << "this desktop has a tray";
    }
    a.main_window()->show();
    a.main_window()->close();
    EXPECT_EQ(exit_codes, std::vector<int>{0});
}

TEST_F(AppTest, StartMinimizedHidesTheWindowAfterItIsBuilt) {
    write_settings({{"start_minimized", true}});
    force_tray = true;
    App& a = make_app();
    a.start_tray();
    a.main_window()->show();
    EXPECT_TRUE(a.main_window()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.main_window()->isVisible(); }, 1000));
    EXPECT_TRUE(exit_codes.empty());
}

// A start with the session hides the window like "start_minimized", and only where a
// tray can bring it back.
TEST_F(AppTest, AStartWithTheSessionHidesTheWindowWhenThereIsATray) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "with a tray" : "without a tray");
        start_hidden = true;
        force_tray = tray;
        App& a = make_app();
        if (tray) {
            a.start_tray();
        }
        a.main_window()->show();
        if (tray) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !a.main_window()->isVisible(); }, 1000));
        } else {
            QTest::qWait(500);
            EXPECT_TRUE(a.main_window()->isVisible());
        }
        EXPECT_TRUE(exit_codes.empty());
        app.reset();
    }
}

// Writes the icon files beside the test program for one test, and removes them after.
class TrayImageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        res = app_dir() / "resources";
        std::filesystem::remove_all(res);
    }
    void TearDown() override {
        std::filesystem::remove_all(res);
        AppTest::TearDown();
    }
    void write_image(const std::string& name, const char* format, QColor colour) {
        std::filesystem::create_directories(res);
        QImage img(32, 32, QImage::Format_ARGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(QString::fromStdString((res / name).string()), format));
    }
    std::filesystem::path res;
};

TEST_F(TrayImageTest, FallsBackFromPngToIcoToAGoldCircle) {
    write_settings({});
    make_app();
    // Neither file: a gold circle on a transparent 64 x 64 square.
    QImage circle = tray_image();
    EXPECT_EQ(circle.size(), QSize(64, 64));
    EXPECT_EQ(circle.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(circle.pixelColor(2, 32).alpha(), 0);
    EXPECT_EQ(circle.pixelColor(32, 32), QColor(GOLD));
    EXPECT_EQ(circle.pixelColor(32, 6), QColor(GOLD));

    // Only the ICO: scaled to 128 x 128.
    write_image("icon.ico", "ICO", Qt::blue);
    QImage ico = tray_image();
    EXPECT_EQ(ico.size(), QSize(128, 128));
    EXPECT_EQ(ico.pixelColor(64, 64), QColor(Qt::blue));

    // A PNG that cannot be decoded: the ICO all the same.
    {
        std::ofstream bad(res / "icon.png", std::ios::binary);
        bad << "not a png";
    }
    EXPECT_EQ(tray_image().pixelColor(64, 64), QColor(Qt::blue));

    // A good PNG wins.
    write_image("icon.png", "PNG", Qt::red);
    QImage png = tray_image();
    EXPECT_EQ(png.size(), QSize(128, 128));
    EXPECT_EQ(png.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(png.pixelColor(64, 64), QColor(Qt::red));
}

// --- First-run agreement

TEST_F(AppTest, AgreementWaitsThenAcceptSavesAndStartsTheSequence) {
    QElapsedTimer since_before;  // started before the dialog exists, so a lower bound
    since_before.start();        // on the time from the dialog to its arming
    make_app();                  // no settings file: a first start
    EXPECT_EQ(engine->loads, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() != nullptr; }, 1000));
    QDialog* d = disclaimer();
    EXPECT_EQ(d->windowTitle(), "Before you start");
    EXPECT_EQ(d->size(), QSize(560, 460));
    EXPECT_EQ(d->findChild<QTextEdit*>("disclaimer_text")->toPlainText().toStdString(),
              disclaimer_text());
    EXPECT_TRUE(d->findChild<QTextEdit*>("disclaimer_text")->isReadOnly());
    EXPECT_FALSE(widget<QPushButton>("accept_btn")->isEnabled());
    EXPECT_EQ(widget<QPushButton>("accept_btn")->text(), "Please read above first...");

    // The close box, Alt+F4 and Escape leave it open.
    d->close();
    QTest::keyClick(d, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(d->isVisible());

    // A click while it waits does nothing.
    QTest::mouseClick(widget<QPushButton>("accept_btn"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(paths().SETTINGS_FILE));

    EXPECT_FALSE(widget<QPushButton>("accept_btn")->isEnabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return widget<QPushButton>("accept_btn")->isEnabled(); }, 10000))
        << "the button was not armed within 10 s";
    EXPECT_GE(since_before.elapsed(), 1200) << "armed before its 1200 ms were up";
    EXPECT_EQ(widget<QPushButton>("accept_btn")->text(), "I agree - let's go");
    EXPECT_TRUE(widget<QPushButton>("accept_btn")->styleSheet().contains(GOLD));

    widget<QPushButton>("accept_btn")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() == nullptr; }, 1000));
    EXPECT_EQ(stored_settings()["disclaimer_accepted"], true);
    EXPECT_EQ(stored_settings().size(), 9u);
    EXPECT_EQ(engine->loads, 1);
    EXPECT_EQ(engine->installs, 1);
    EXPECT_TRUE(exit_codes.empty());
}

TEST_F(AppTest, AcceptedBeforeMeansNoDialog) {
    write_settings({});
    make_app();
    QTest::qWait(300);
    EXPECT_EQ(disclaimer(), nullptr);
    EXPECT_EQ(engine->loads, 1);
}

TEST_F(AppTest, DeclineQuitsWithStatusZeroAndWritesNothing) {
    make_app();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() != nullptr; }, 1000));
    disclaimer()->findChild<QPushButton*>("decline_btn")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exit_codes.empty(); }, 1000));
    EXPECT_EQ(exit_codes, std::vector<int>{0});
    EXPECT_FALSE(std::filesystem::exists(paths().SETTINGS_FILE));
    EXPECT_EQ(engine->loads, 0);
}

TEST_F(AppTest, FailedAcceptSaveKeepsTheDialogOpen) {
    // A folder in the place of the temporary file: the save cannot write.
    const auto tmp = std::filesystem::path(paths().SETTINGS_FILE.string() + ".tmp");
    std::filesystem::create_directory(tmp);
    make_app();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() != nullptr; }, 1000));
    auto* accept = widget<QPushButton>("accept_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled(); }, 10000))
        << "the button was not armed within 10 s";
    accept->click();
    QApplication::processEvents();  // the click is handled after it returns
    EXPECT_NE(disclaimer(), nullptr);
    EXPECT_TRUE(disclaimer()->isVisible());
    EXPECT_EQ(engine->loads, 0);
    EXPECT_TRUE(state_text().startsWith("Couldn't save settings: "));

    // Once the folder is writable again, a further click saves and goes on.
    std::filesystem::remove(tmp);
    accept->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return disclaimer() == nullptr; }, 1000))
        << "the agreement did not close";
    EXPECT_EQ(engine->loads, 1);
    EXPECT_EQ(stored_settings()["disclaimer_accepted"], true);
}

TEST(DisclaimerText, ExactParagraphsAndCharacters) {
    const std::string t = disclaimer_text();
    EXPECT_EQ(t.rfind("Vocarra is provided \u201Cas is,\u201D with no warranties", 0), 0u);
    EXPECT_NE(t.find("locally on this computer \u2014 nothing is sent to Zentaro"),
              std::string::npos);
    EXPECT_NE(t.find("fully offline.)\n\n\n\nQuestions? " + std::string(SUPPORT_EMAIL)),
              std::string::npos);
    EXPECT_EQ(t.back(), std::string(SUPPORT_EMAIL).back());
    EXPECT_NE(t.find("you're actively"), std::string::npos);
}

}  // namespace
}  // namespace vocarra::test
