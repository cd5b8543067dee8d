// The History, Words and Settings pages against a data folder of their own.
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include "core/history.h"
#include "core/model_files.h"
#include "tests/support/engine_fakes.h"
#include "tests/ui/app_fixture.h"
#include "ui/history_model.h"
#include "ui/history_text.h"
#include "ui/languages_dialog.h"
#include "ui/level_bar.h"
#include "ui/settings_page.h"
#include "ui/switch.h"
#include "ui/words_text.h"

namespace vocarra::test {
namespace {

std::vector<std::string> row_texts(const App& a) {
    std::vector<std::string> out;
    for (const auto& r : history_rows(a).rows()) {
        out.push_back(r.text.toStdString());
    }
    return out;
}

bool shows_empty_state(const App& a) {
    return find_widget<QStackedWidget>(a.main_window(), "list_stack")->currentWidget() ==
           find_widget<QLabel>(a.main_window(), "history_empty");
}

// --- Texts of the page

TEST(HistoryText, PreviewCutsAt80CharactersAndJoinsLines) {
    const std::string s80(80, 'a');
    EXPECT_EQ(preview_text(s80), s80);
    EXPECT_EQ(preview_text(s80 + "b"), s80 + "...");
    EXPECT_EQ(preview_text("one\ntwo"), "one two");
    // A line break counts as the one space that replaces it.
    EXPECT_EQ(preview_text(std::string(78, 'a') + "\nb"), std::string(78, 'a') + " b");
    EXPECT_EQ(preview_text(std::string(79, 'a') + "\nb"), std::string(79, 'a') + " ...");
    // Characters, not bytes.
    std::string accented;
    for (int i = 0; i < 80; ++i) {
        accented += "\u00e9";
    }
    EXPECT_EQ(preview_text(accented), accented);
    EXPECT_EQ(preview_text(accented + "\u00e9"), accented + "...");
}

TEST(HistoryText, DatesInEnglishOnTheTwelveHourClock) {
    const LocalTime t = *parse_entry_time("2026-03-05T09:41:07");
    EXPECT_EQ(format_time_english("%b %d \u00B7 %I:%M %p", t), "Mar 05 \u00B7 09:41 AM");
    EXPECT_EQ(format_time_english("%A, %b %d %Y", t), "Thursday, Mar 05 2026");
    EXPECT_EQ(format_time_english("%I:%M %p", *parse_entry_time("2026-12-31T00:05:00")),
              "12:05 AM");
    EXPECT_EQ(format_time_english("%I:%M %p", *parse_entry_time("2024-02-29T12:00:00")),
              "12:00 PM");
    EXPECT_EQ(format_time_english("%a %A", *parse_entry_time("2024-02-29T23:59:59")),
              "Thu Thursday");
    for (const char* bad : {"", "2026-03-05", "2026-02-30T10:00:00", "2026-03-05 09:41:07",
                            "2026-13-01T10:00:00", "2026-03-05T24:00:00", "abcd-ef-ghTij:kl:mn"}) {
        EXPECT_FALSE(parse_entry_time(bad)) << bad;
    }
}

// A stored record as the page reads it.
HistoryEntry read(const Json& record) {
    return history_entry_from_json(record).value();
}

TEST(HistoryText, HeadingWithMissingSecondsAndMode) {
    EXPECT_EQ(history_heading(read(entry("2026-03-05T09:41:00", "x", "", 4.2, "best"))),
              "Thursday, Mar 05 2026 \u00B7 09:41 AM   \u00B7   4.2s   \u00B7   best mode");
    EXPECT_EQ(history_heading(read(entry("2026-03-05T21:41:00", "x", "", 12.0, "fast"))),
              "Thursday, Mar 05 2026 \u00B7 09:41 PM   \u00B7   12.0s   \u00B7   fast mode");
    EXPECT_EQ(
        history_heading(read(entry("2026-03-05T09:41:00", "x", "", std::nullopt, std::nullopt))),
        "Thursday, Mar 05 2026 \u00B7 09:41 AM   \u00B7   ?s   \u00B7    mode");
}

TEST(HistoryText, HeadingSaysWhenABusyMachineGotTheQuickCleanup) {
    HistoryEntry e = read(entry("2026-03-05T09:41:00", "x", "", 4.2, "best"));
    e.quick_cleanup = QuickCleanup::LastPart;
    EXPECT_EQ(history_heading(e),
              "Thursday, Mar 05 2026 \u00B7 09:41 AM   \u00B7   4.2s   \u00B7   best mode   \u00B7 "
              "  Quick cleanup for the last part - the computer was busy");
    e.quick_cleanup = QuickCleanup::All;
    EXPECT_TRUE(
        history_heading(e).ends_with("   Quick cleanup for all of it - the computer was busy"))
        << history_heading(e);
}

TEST(HistoryText, ExportBytesOfTwoEntries) {
    const HistoryEntry older =
        read(entry("2026-03-04T08:05:00", "First one", "raw first", 1.0, "fast"));
    const HistoryEntry newer =
        read(entry("2026-03-05T21:41:00", "Line one\nline two", "raw", 2.5, "best"));
    std::ostringstream out;
    write_history_export(out, {&newer, &older}, *parse_entry_time("2026-03-06T09:07:00"));
    EXPECT_EQ(out.str(), "Vocarra history - saved Mar 06, 2026 09:07 AM\r\n" +
                             std::string(60, '=') +
                             "\r\n"
                             "\r\n"
                             "[Mar 05, 2026  09:41 PM]\r\n"
                             "Line one\r\nline two\r\n"
                             "\r\n"
                             "[Mar 04, 2026  08:05 AM]\r\n"
                             "First one\r\n"
                             "\r\n");
}

// --- History page

class HistoryPageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        write_settings({{"replacements", Json::array({Json::array({"VOS", "old typed"}),
                                                      Json::array({"other", "Other"})})}});
    }
    App& with_entries(const Json& list) {
        write_history(list);
        App& a = make_app();
        click("nav_history");
        return a;
    }
    static Json two_entries() {
        return Json::array({entry("2026-03-04T08:05:00", "Hello World", "hello world"),
                            entry("2026-03-05T09:41:00", "Tidy text", "Raw Only Phrase")});
    }
};

TEST_F(HistoryPageTest, ListNewestFirstAndTheFilter) {
    App& a = with_entries(two_entries());
    EXPECT_EQ(row_texts(a), (std::vector<std::string>{"Mar 05 \u00B7 09:41 AM\nTidy text",
                                                      "Mar 04 \u00B7 08:05 AM\nHello World"}));
    struct Case {
        const char* filter;
        std::vector<std::string> previews;
    };
    const Case cases[] = {
        {"  WORLD ", {"Hello World"}},
        {"only phrase", {"Tidy text"}},  // in the raw text only
        {"T", {"Tidy text"}},            // "hello world" has no t, "Tidy text" has
        {"   ", {"Tidy text", "Hello World"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        widget<QLineEdit>("search_var")
            ->setText(QString::fromUtf8(c.filter));  // every change refreshes
        std::vector<std::string> previews;
        for (const auto& r : row_texts(a)) {
            previews.push_back(r.substr(r.find('\n') + 1));
        }
        EXPECT_EQ(previews, c.previews);
        EXPECT_EQ(shows_empty_state(a), c.previews.empty());
    }
}

TEST_F(HistoryPageTest, EmptyHistoryShowsTheEmptyTextAndHasNothingToExport) {
    App& a = with_entries(Json::array());
    EXPECT_TRUE(shows_empty_state(a));
    EXPECT_EQ(widget<QLabel>("history_empty")->text(),
              "Nothing here yet.\nTap the hotkey and say something.");
    click("export_btn");
    EXPECT_EQ(dialogs->infos, std::vector<std::string>{"Nothing to save yet."});
    EXPECT_EQ(dialogs->save_dialogs, 0);
}

TEST_F(HistoryPageTest, AtMost300RowsAndEntriesWithoutTextsSkipped) {
    Json list = Json::array();
    list.push_back(Json{{"time", "2026-01-01T00:00:00"}});  // no texts: kept, not shown
    for (int i = 0; i < 320; ++i) {
        list.push_back(entry("2026-01-02T10:00:00", "n" + std::to_string(i)));
    }
    App& a = with_entries(list);
    ASSERT_EQ(history_rows(a).rowCount(), 300);
    EXPECT_EQ(history_rows(a).rows().front().text.toStdString(), "Jan 02 \u00B7 10:00 AM\nn319");
    // The record without texts survives a save.
    ui_queue->put(
        HistoryMessage{HistoryEntry{"2026-01-03T10:00:00", "r", "c", 1.0, CleanupMode::Fast}});
    a.poll();
    EXPECT_EQ(stored_history().size(), 300u);
}

TEST_F(HistoryPageTest, SelectShowsTheEntryAndClickReplacesUnsavedEdits) {
    Json list = two_entries();
    list[0].erase("seconds");
    App& a = with_entries(list);
    select(a.history()[0].id);
    EXPECT_EQ(widget<QLabel>("detail_when")->text().toStdString(),
              "Wednesday, Mar 04 2026 \u00B7 08:05 AM   \u00B7   ?s   \u00B7   fast mode");
    EXPECT_EQ(widget<QPlainTextEdit>("detail_box")->toPlainText(), "Hello World");
    EXPECT_EQ(widget<QPlainTextEdit>("raw_box")->toPlainText(), "hello world");
    EXPECT_EQ(widget<QListView>("list_frame")->currentIndex().row(), 1);
    widget<QPlainTextEdit>("detail_box")->setPlainText("edited but not saved");
    select(a.history()[0].id);
    EXPECT_EQ(widget<QPlainTextEdit>("detail_box")->toPlainText(), "Hello World");
}

TEST_F(HistoryPageTest, CopyTakesTheStoredTextNotTheBox) {
    App& a = with_entries(two_entries());
    click("copy_btn");  // nothing selected: nothing happens
    EXPECT_EQ(state_text(), "Starting up...");
    select(a.history()[1].id);
    widget<QPlainTextEdit>("detail_box")->setPlainText("unsaved edit");
    click("copy_btn");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Tidy text");
    EXPECT_EQ(state_text(), "Copied to clipboard");
}

TEST_F(HistoryPageTest, SaveFixNothingChanged) {
    App& a = with_entries(two_entries());
    select(a.history()[1].id);
    for (const char* text : {"", "   ", "  Tidy text \n"}) {
        widget<QPlainTextEdit>("detail_box")->setPlainText(QString::fromUtf8(text));
        click("fix_btn");
        EXPECT_EQ(state_text(), "Nothing changed");
        EXPECT_EQ(a.history()[1].record["clean"], "Tidy text");
    }
}

TEST_F(HistoryPageTest, SaveFixOnAnUntouchedEntryWhoseCharactersTheBoxChanges) {
    // The box gives U+00A0 back as a space and U+2028 / U+2029 as line breaks.
    const std::vector<std::string> texts = {
        "100\u00A0km to go",
        "first line\u2028second line",
        "one paragraph\u2029another",
        "\u00A0all three\u2028at\u00A0once\u2029",
    };
    Json list = Json::array();
    for (const auto& t : texts) {
        list.push_back(entry("2026-03-05T09:41:00", t));
    }
    App& a = with_entries(list);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        select(a.history()[i].id);
        click("fix_btn");
        EXPECT_EQ(state_text(), "Nothing changed");
        EXPECT_EQ(a.history()[i].record["clean"], texts[i]);
    }
    EXPECT_EQ(stored_history(), list);

    // A real edit is still one, and what is learned is the edit alone.
    select(a.history()[0].id);
    widget<QPlainTextEdit>("detail_box")
        ->setPlainText(widget<QPlainTextEdit>("detail_box")->toPlainText().replace("go", "gone"));
    click("fix_btn");
    EXPECT_EQ(state_text(), "Learned: 'go' -> 'gone'");
    EXPECT_EQ(stored_history()[0]["clean"], "100 km to gone");
}

TEST_F(HistoryPageTest, TheHighlightedRowIsShownAndActedOnByMouseAndKeys) {
    App& a = with_entries(Json::array({entry("2026-03-04T08:00:00", "Oldest words"),
                                       entry("2026-03-05T08:00:00", "Middle words"),
                                       entry("2026-03-06T08:00:00", "Newest words")}));
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    auto* list = a.main_window()->findChild<QListView*>("list_frame");
    auto* box = a.main_window()->findChild<QPlainTextEdit*>("detail_box");
    ASSERT_TRUE(list && box);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(history_rows(a).index(0)).center());
    EXPECT_EQ(box->toPlainText(), "Newest words");

    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(list->selectionModel()->selectedIndexes(), QModelIndexList{history_rows(a).index(1)});
    EXPECT_EQ(box->toPlainText(), "Middle words");
    click("copy_btn");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Middle words");

    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(stored_history(), Json::array({entry("2026-03-04T08:00:00", "Oldest words"),
                                             entry("2026-03-06T08:00:00", "Newest words")}));
    EXPECT_EQ(box->toPlainText(), "");
    EXPECT_EQ(widget<QLabel>("detail_when")->text(), "Pick an entry on the left");
    QTest::keyClick(list, Qt::Key_Delete);  // nothing highlighted: nothing goes
    EXPECT_EQ(a.history().size(), 2u);

    // Nothing highlighted: Down highlights the first row and shows it; then a click.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(box->toPlainText(), "Newest words");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(history_rows(a).index(1)).center());
    EXPECT_EQ(box->toPlainText(), "Oldest words");
    box->setPlainText("Oldest words, fixed");
    click("fix_btn");
    EXPECT_EQ(stored_history()[0]["clean"], "Oldest words, fixed");
}

TEST_F(HistoryPageTest, SaveFixLearnsAPairReplacingAnOlderOneInAnotherCase) {
    App& a = with_entries(Json::array({entry("2026-03-05T09:41:00", "I met mira vos today")}));
    widget<QPlainTextEdit>("vocab_box")->setPlainText("unsaved words");
    select(a.history()[0].id);
    widget<QPlainTextEdit>("detail_box")->setPlainText("I met Mira Voss today  ");
    click("fix_btn");
    EXPECT_EQ(state_text(), "Learned: 'vos' -> 'Voss'");
    EXPECT_EQ(a.history()[0].record["clean"], "I met Mira Voss today");
    EXPECT_EQ(stored_history()[0]["clean"], "I met Mira Voss today");
    EXPECT_EQ(stored_history()[0]["raw"], "I met mira vos today");
    const Json repl = stored_settings()["replacements"];
    EXPECT_EQ(repl, Json::parse(R"([["other","Other"],["vos","Voss"]])"));
    EXPECT_EQ(widget<QPlainTextEdit>("repl_box")->toPlainText(), "other => Other\nvos => Voss");
    EXPECT_EQ(widget<QPlainTextEdit>("vocab_box")->toPlainText(),
              "");  // refilled from the settings
    // The selection and the box as typed stay.
    EXPECT_EQ(widget<QPlainTextEdit>("detail_box")->toPlainText(), "I met Mira Voss today  ");
    EXPECT_EQ(widget<QListView>("list_frame")->currentIndex().row(), 0);
}

TEST_F(HistoryPageTest, SaveFixWithoutAPairStoresTheText) {
    App& a = with_entries(two_entries());
    select(a.history()[0].id);
    widget<QPlainTextEdit>("detail_box")
        ->setPlainText("Something else entirely, said in a very different way.");
    click("fix_btn");
    EXPECT_EQ(state_text(), "Fix saved");
    EXPECT_EQ(stored_history()[0]["clean"],
              "Something else entirely, said in a very different way.");
    EXPECT_EQ(stored_settings()["replacements"].size(), 2u);
}

TEST_F(HistoryPageTest, DeleteAsksNothingAndClearAllAsks) {
    App& a = with_entries(two_entries());
    select(a.history()[1].id);
    click("delete_btn");
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_EQ(a.history().size(), 1u);
    EXPECT_EQ(stored_history().size(), 1u);
    EXPECT_EQ(widget<QLabel>("detail_when")->text(), "Pick an entry on the left");
    EXPECT_EQ(widget<QPlainTextEdit>("detail_box")->toPlainText(), "");
    EXPECT_EQ(widget<QPlainTextEdit>("raw_box")->toPlainText(), "");
    click("delete_btn");  // no selection: nothing
    EXPECT_EQ(a.history().size(), 1u);

    dialogs->answers = {false};
    click("clear_btn");
    EXPECT_EQ(dialogs->questions,
              std::vector<std::string>{"Delete all history? This can't be undone."});
    EXPECT_EQ(a.history().size(), 1u);
    dialogs->answers = {true};
    select(a.history()[0].id);
    click("clear_btn");
    EXPECT_TRUE(a.history().empty());
    EXPECT_EQ(stored_history(), Json::array());
    EXPECT_TRUE(shows_empty_state(a));
    EXPECT_EQ(widget<QLabel>("detail_when")->text(), "Pick an entry on the left");
}

TEST_F(HistoryPageTest, SelectionStaysOnItsEntryWhenTheOldestLeaves) {
    Json list = Json::array();
    for (int i = 0; i < 300; ++i) {
        list.push_back(entry("2026-01-02T10:00:00", "entry " + std::to_string(i)));
    }
    App& a = with_entries(list);
    select(a.history()[150].id);
    const auto oldest = a.history()[0].id;
    ui_queue->put(
        HistoryMessage{HistoryEntry{"2026-01-03T10:00:00", "new", "new", 1.0, CleanupMode::Fast}});
    a.poll();
    ASSERT_EQ(a.history().size(), 300u);
    click("copy_btn");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "entry 150");
    EXPECT_EQ(widget<QPlainTextEdit>("detail_box")->toPlainText(),
              "entry 150");  // the pane is left alone
    EXPECT_EQ(
        history_rows(a)
            .rows()[static_cast<std::size_t>(widget<QListView>("list_frame")->currentIndex().row())]
            .text.toStdString(),
        "Jan 02 \u00B7 10:00 AM\nentry 150");
    widget<QPlainTextEdit>("detail_box")->setPlainText("entry 150 fixed");
    click("fix_btn");
    EXPECT_EQ(a.history()[149].record["clean"], "entry 150 fixed");

    // The selected entry itself drops out: the actions no longer act on anything.
    select(a.history()[0].id);
    ui_queue->put(
        HistoryMessage{HistoryEntry{"2026-01-03T10:00:01", "n2", "n2", 1.0, CleanupMode::Fast}});
    a.poll();
    EXPECT_NE(a.history()[0].id, oldest);
    click("delete_btn");
    EXPECT_EQ(a.history().size(), 300u);
}

TEST_F(HistoryPageTest, ExportWritesTheFileAndReportsFailures) {
    with_entries(two_entries());
    const auto target = dir.path() / "out.txt";
    dialogs->save_path = QString::fromStdString(target.string());
    click("export_btn");
    EXPECT_EQ(dialogs->save_title, "Save history as");
    EXPECT_TRUE(dialogs->save_suggested.endsWith(".txt"));
    EXPECT_TRUE(dialogs->save_suggested.contains("Documents/Vocarra history 20"));
    EXPECT_EQ(dialogs->save_filter, "Text file (*.txt)");
    EXPECT_EQ(state_text(), "History saved");
    const std::string text = read_file(target);
    const std::string body = std::string(60, '=') +
                             "\r\n\r\n[Mar 05, 2026  09:41 AM]\r\nTidy text\r\n\r\n"
                             "[Mar 04, 2026  08:05 AM]\r\nHello World\r\n\r\n";
    EXPECT_EQ(text.rfind("Vocarra history - saved ", 0), 0u);
    ASSERT_GE(text.size(), body.size());
    EXPECT_EQ(text.substr(text.size() - body.size()), body);

    // Cancelled: nothing happens.
    widget<QLabel>("state_var")->setText("before");
    dialogs->save_path.clear();
    click("export_btn");
    EXPECT_EQ(state_text(), "before");
    // A folder that does not exist: the error box, the state line unchanged.
    dialogs->save_path = QString::fromStdString((dir.path() / "missing" / "x.txt").string());
    click("export_btn");
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(dialogs->errors[0].rfind("Couldn't save: ", 0), 0u);
    EXPECT_EQ(state_text(), "before");
}

TEST_F(HistoryPageTest, ExportStopsAtAnUnreadableTimeKeepingWhatWasWritten) {
    Json list = two_entries();
    list[0]["time"] = "yesterday";
    with_entries(list);
    const auto target = dir.path() / "out.txt";
    dialogs->save_path = QString::fromStdString(target.string());
    click("export_btn");
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_NE(read_file(target).find("Tidy text\r\n\r\n"), std::string::npos);
    EXPECT_EQ(read_file(target).find("Hello World"), std::string::npos);
}

// --- Words page

TEST(WordsText, BoxesReadBack) {
    const WordLists w = parse_word_boxes("  Marisol Quenby \n\n   \nquenby.com\nquenby.com",
                                         "marisol => Marisol\n"
                                         "no arrow here\n"
                                         " => nothing heard\n"
                                         "blank =>\n"
                                         "a => b => c\n"
                                         "tight=>Tight\n"
                                         "  spaced   =>   Spaced  ");
    EXPECT_EQ(w.vocab, (std::vector<std::string>{"Marisol Quenby", "quenby.com", "quenby.com"}));
    EXPECT_EQ(w.replacements, (std::vector<Replacement>{{"marisol", "Marisol"},
                                                        {"blank", ""},
                                                        {"a", "b => c"},
                                                        {"tight", "Tight"},
                                                        {"spaced", "Spaced"}}));
    EXPECT_EQ(corrections_box_text(w.replacements),
              "marisol => Marisol\nblank => \na => b => c\ntight => Tight\nspaced => Spaced");
    EXPECT_EQ(vocab_box_text(w.vocab), "Marisol Quenby\nquenby.com\nquenby.com");
}

TEST_F(AppTest, SaveWordsReplacesBothListsAndKeepsTheBoxes) {
    write_settings({{"vocab", Json::array({"old"})},
                    {"replacements", Json::array({Json::array({"a", "b"})})}});
    make_app();
    EXPECT_EQ(widget<QPlainTextEdit>("vocab_box")->toPlainText(), "old");
    EXPECT_EQ(widget<QPlainTextEdit>("repl_box")->toPlainText(), "a => b");
    widget<QPlainTextEdit>("vocab_box")->setPlainText(" One \n\nTwo");
    widget<QPlainTextEdit>("repl_box")->setPlainText("x=>y\nignored");
    click("words_save_btn");
    EXPECT_EQ(state_text(), "Saved - 2 words, 1 corrections");
    EXPECT_EQ(stored_settings()["vocab"], Json::parse(R"(["One","Two"])"));
    EXPECT_EQ(stored_settings()["replacements"], Json::parse(R"([["x","y"]])"));
    EXPECT_EQ(settings->vocab(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(widget<QPlainTextEdit>("vocab_box")->toPlainText(), " One \n\nTwo");
    EXPECT_EQ(widget<QPlainTextEdit>("repl_box")->toPlainText(), "x=>y\nignored");

    widget<QPlainTextEdit>("vocab_box")->clear();
    widget<QPlainTextEdit>("repl_box")->clear();
    click("words_save_btn");
    EXPECT_EQ(state_text(), "Saved - 0 words, 0 corrections");
    EXPECT_EQ(stored_settings()["vocab"], Json::array());
    EXPECT_EQ(stored_settings()["replacements"], Json::array());
    EXPECT_EQ(stored_settings()["disclaimer_accepted"], true);
}

TEST_F(AppTest, FailedWordsSaveIsShownAndTheRecordKeepsTheLists) {
    write_settings({});
    make_app();
    std::filesystem::create_directory(paths().SETTINGS_FILE.string() + ".tmp");
    widget<QPlainTextEdit>("vocab_box")->setPlainText("kept");
    click("words_save_btn");
    EXPECT_TRUE(state_text().startsWith("Couldn't save settings: "));
    EXPECT_EQ(settings->vocab(), std::vector<std::string>{"kept"});
}

// --- Settings page

class SettingsPageTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        mics.default_host_api = 1;
        mics.devices = {{0, "Line in", 2, 0},   // another host API
                        {1, "USB mic", 1, 1},   //
                        {2, "Speakers", 0, 1},  // no input channels
                        {3, "USB mic", 2, 1},   // the same name again
                        {4, "Headset", 1, 1}};
    }
    std::vector<std::string> mic_items() {
        auto* mic = widget<QComboBox>("mic_var");
        std::vector<std::string> out;
        for (int i = 0; i < mic->count(); ++i) {
            out.push_back(mic->itemText(i).toStdString());
        }
        return out;
    }
};

TEST_F(SettingsPageTest, ControlsShowTheStoredValues) {
    write_settings({{"hotkey", "f9"},
                    {"mic", 4},
                    {"cleanup_mode", "fast"},
                    {"whisper_model", "small.en"},
                    {"sounds", false},
                    {"start_minimized", true}});
    App& a = make_app();
    EXPECT_EQ(mic_items(),
              (std::vector<std::string>{"System default", "USB mic", "USB mic", "Headset"}));
    EXPECT_EQ(widget<QComboBox>("mic_var")->currentText(), "Headset");
    EXPECT_EQ(widget<QComboBox>("hotkey_var")->currentText(), "f9");
    EXPECT_EQ(widget<QComboBox>("hotkey_var")->count(), 8);
    EXPECT_TRUE(widget<QRadioButton>("mode_fast")->isChecked());
    EXPECT_EQ(widget<QComboBox>("whisper_var")->currentText(), "small.en");
    EXPECT_FALSE(widget<Switch>("sounds_var")->isChecked());
    EXPECT_TRUE(widget<Switch>("minimized_var")->isChecked());
    auto* folder = a.main_window()->findChild<QLabel*>("settings_folder");
    EXPECT_EQ(folder->text().toStdString(),
              "Version 2.3   \u00B7   Data folder: " + paths().DATA_DIR.string());
}

TEST_F(SettingsPageTest, SpeechModelChoicesAreTheModelTableAndAHandSetName) {
    write_settings({{"whisper_model", "large-v3"}});
    make_app();
    std::vector<std::string> want;
    for (const ModelFile& m : speech_models(SpeechFamily::english)) {
        want.emplace_back(m.name);
    }
    want.emplace_back("large-v3");
    std::vector<std::string> items;
    for (int i = 0; i < widget<QComboBox>("whisper_var")->count(); ++i) {
        items.push_back(widget<QComboBox>("whisper_var")->itemText(i).toStdString());
    }
    EXPECT_EQ(items, want);
    EXPECT_EQ(widget<QComboBox>("whisper_var")->currentText(), "large-v3");
}

// The page shows the mode the engine uses: the stored text without regard to case, any
// other value as best. Saving unchanged is no mode change.
TEST_F(SettingsPageTest, ModeShownIsTheStoredValueReadAsTheEngineReadsIt) {
    struct Case {
        Json stored;
        bool fast;
    };
    const std::vector<Case> cases = {
        {"fast", true},  {"FAST", true},   {"Fast", true},   {"best", false},
        {"Best", false}, {"turbo", false}, {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        write_settings({{"cleanup_mode", c.stored}});
        make_app();
        EXPECT_EQ(widget<QRadioButton>("mode_fast")->isChecked(), c.fast);
        EXPECT_EQ(widget<QRadioButton>("mode_best")->isChecked(), !c.fast);
        EXPECT_EQ(settings->cleanup_mode(), c.fast ? CleanupMode::Fast : CleanupMode::Best);
        const int ensured = engine->ensure_cleaner;
        click("settings_save_btn");
        EXPECT_EQ(engine->ensure_cleaner, ensured);
        EXPECT_EQ(stored_settings()["cleanup_mode"], c.fast ? "fast" : "best");
        app.reset();
    }
}

TEST_F(SettingsPageTest, HotkeyTextIsTrimmedLowerCasedOrDefaulted) {
    write_settings({});
    make_app();
    for (const auto& [typed, stored] :
         std::vector<std::pair<std::string, std::string>>{{"", "ctrl+alt"},
                                                          {"   ", "ctrl+alt"},
                                                          {"  Ctrl+Shift  ", "ctrl+shift"},
                                                          {"F8", "f8"}}) {
        SCOPED_TRACE(typed);
        widget<QComboBox>("hotkey_var")->setEditText(QString::fromStdString(typed));
        click("settings_save_btn");
        EXPECT_EQ(stored_settings()["hotkey"], stored);
        EXPECT_EQ(state_text(), "Settings saved");
    }
    EXPECT_EQ(widget<QLabel>("hint_var")->text(), "Tap  F8  to start, tap again to stop.");
    EXPECT_EQ(engine->installs, 1 + 4);  // start-up, then every save
    EXPECT_EQ(engine->loads, 1);         // nothing reloaded
    EXPECT_EQ(engine->ensure_cleaner, 0);
}

TEST_F(SettingsPageTest, RejectedHotkeyStillSaves) {
    write_settings({});
    make_app();
    engine->install_error = "unknown key 'bogus'";
    widget<QComboBox>("hotkey_var")->setEditText("bogus");
    click("settings_save_btn");
    EXPECT_EQ(dialogs->errors,
              std::vector<std::string>{"That hotkey didn't work: unknown key 'bogus'"});
    EXPECT_EQ(stored_settings()["hotkey"], "bogus");
    EXPECT_EQ(widget<QLabel>("hint_var")->text(), "Tap  BOGUS  to start, tap again to stop.");
    EXPECT_EQ(state_text(), "Settings saved");
}

TEST_F(SettingsPageTest, VanishedMicShowsTheDefaultAndSavesNull) {
    write_settings({{"mic", 9}});
    make_app();
    EXPECT_EQ(widget<QComboBox>("mic_var")->currentIndex(), 0);
    click("settings_save_btn");
    EXPECT_TRUE(stored_settings()["mic"].is_null());
}

TEST_F(SettingsPageTest, SameNameStoresTheFirstIndex) {
    write_settings({{"mic", 3}});
    make_app();
    EXPECT_EQ(widget<QComboBox>("mic_var")->currentIndex(), 2);
    click("settings_save_btn");
    EXPECT_EQ(stored_settings()["mic"], 1);
}

TEST_F(SettingsPageTest, ModelAndModeChangedTogetherStartOnlyTheReload) {
    write_settings({});
    make_app();
    const int jobs = background_jobs;
    widget<QComboBox>("whisper_var")->setCurrentText("small.en");
    widget<QRadioButton>("mode_fast")->setChecked(true);
    click("settings_save_btn");
    EXPECT_EQ(background_jobs, jobs + 1);
    EXPECT_EQ(engine->loads, 2);
    EXPECT_EQ(engine->ensure_cleaner, 0);
    EXPECT_EQ(widget<QLabel>("model_var")->text(), "");
    EXPECT_EQ(stored_settings()["whisper_model"], "small.en");
    EXPECT_EQ(stored_settings()["cleanup_mode"], "fast");
}

// The languages are chosen by name in their dialog (found with its filter) and stored as
// codes after the other keys; any language besides English loads the multilingual model of
// the size chosen, English alone the English one again.
TEST_F(SettingsPageTest, ChosenLanguagesAreStoredAndSwitchTheModel) {
    write_settings({{"whisper_model", "small.en"}});
    make_app();
    click("settings_save_btn");
    EXPECT_FALSE(stored_settings().contains("languages")) << "English alone is not written";
    EXPECT_EQ(widget<QLabel>("languages_var")->text(), "Languages: English");

    const auto choose = [&](const std::string& filter, const std::string& name, bool on) {
        click("languages_btn");
        auto* dialog = widget<LanguagesDialog>("languages_dialog");
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("languages_filter"))
            ->setText(QString::fromStdString(filter));
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("languages_list"));
        std::vector<std::string> shown;
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isHidden()) {
                shown.push_back(list->item(i)->text().toStdString());
                item = list->item(i);
            }
        }
        ASSERT_EQ(shown, std::vector<std::string>{name});
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        dialog->findChild<QPushButton*>(QStringLiteral("languages_ok"))->click();
        QTest::qWait(50);  // the dialog closes and goes
    };

    choose("GERM", "German", true);
    EXPECT_EQ(widget<QLabel>("languages_var")->text(), "Languages: English and German");
    EXPECT_EQ(widget<QComboBox>("whisper_var")->currentText(), "small") << "the size stays";
    EXPECT_EQ(engine->loads, 1) << "nothing changes before the save";
    click("settings_save_btn");
    EXPECT_EQ(stored_settings()["languages"], Json::array({"en", "de"}));
    EXPECT_EQ(stored_settings()["whisper_model"], "small");
    EXPECT_EQ(std::prev(stored_settings().end()).key(), "languages");
    EXPECT_EQ(engine->loads, 2);
    click("settings_save_btn");
    EXPECT_EQ(engine->loads, 2) << "the same model is not loaded again";

    choose("de", "German", false);  // a code finds its language too
    EXPECT_EQ(widget<QLabel>("languages_var")->text(), "Languages: English");
    EXPECT_EQ(widget<QComboBox>("whisper_var")->currentText(), "small.en");
    click("settings_save_btn");
    EXPECT_EQ(stored_settings()["languages"], Json::array({"en"}));
    EXPECT_EQ(engine->loads, 3);
}

TEST(LanguagesSummary, NamesAFewAndCountsTheRest) {
    const auto langs = [](std::vector<std::string> codes) {
        std::vector<Language> out;
        for (auto& c : codes) {
            out.push_back(Language{c});
        }
        return languages_summary(out).toStdString();
    };
    EXPECT_EQ(langs({}), "English");
    EXPECT_EQ(langs({"de"}), "German");
    EXPECT_EQ(langs({"en", "de"}), "English and German");
    EXPECT_EQ(langs({"en", "de", "fr"}), "English, German and French");
    EXPECT_EQ(langs({"en", "de", "fr", "it", "ja"}), "English, German and 3 more");
}

TEST_F(SettingsPageTest, ModeChangesAloneReadyTheCleanerSide) {
    write_settings({});
    make_app();
    widget<QRadioButton>("mode_fast")->setChecked(true);
    click("settings_save_btn");
    EXPECT_EQ(engine->ensure_cleaner, 1);
    EXPECT_EQ(widget<QLabel>("model_var")->text(), "Fastest mode (instant tidy-up)");
    widget<QLabel>("model_var")->setText("Cleanup model: Ready");
    widget<QRadioButton>("mode_best")->setChecked(true);
    widget<Switch>("sounds_var")->setChecked(false);
    click("settings_save_btn");
    EXPECT_EQ(engine->ensure_cleaner, 2);
    EXPECT_EQ(widget<QLabel>("model_var")->text(), "Cleanup model: Ready");
    EXPECT_EQ(stored_settings()["sounds"], false);
    EXPECT_EQ(engine->loads, 1);
}

// The switch is on by default; the key reaches the file (after the others) only once the
// user changes it, and stays there.
TEST_F(SettingsPageTest, DuckAudioIsStoredOnlyOnceChanged) {
    write_settings({});
    make_app();
    EXPECT_TRUE(widget<Switch>("duck_audio_var")->isChecked());
    click("settings_save_btn");
    EXPECT_FALSE(stored_settings().contains("duck_audio"));
    widget<Switch>("duck_audio_var")->setChecked(false);
    click("settings_save_btn");
    EXPECT_EQ(stored_settings()["duck_audio"], false);
    EXPECT_EQ(std::prev(stored_settings().end()).key(), "duck_audio");
    EXPECT_FALSE(settings->duck_audio());
    widget<Switch>("duck_audio_var")->setChecked(true);
    click("settings_save_btn");
    EXPECT_EQ(stored_settings()["duck_audio"], true);
}

TEST_F(SettingsPageTest, FailedSaveStopsBeforeTheHotkey) {
    write_settings({});
    make_app();
    std::filesystem::create_directory(paths().SETTINGS_FILE.string() + ".tmp");
    widget<QComboBox>("hotkey_var")->setEditText("f8");
    click("settings_save_btn");
    EXPECT_TRUE(state_text().startsWith("Couldn't save settings: "));
    EXPECT_EQ(engine->installs, 1);  // only the start-up's
    EXPECT_EQ(settings->hotkey(), "f8");
}

// The Settings page opens the microphone only while "Test microphone" runs.
class MicTestTest : public SettingsPageTest {
  protected:
    void SetUp() override {
        SettingsPageTest::SetUp();
        write_settings({{"mic", 4}});
        App& a = make_app();
        a.main_window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
        page = widget<SettingsPage>("page_settings");
        button = widget<QPushButton>("mic_test_btn");
        bar = widget<LevelBar>("mic_level");
        // Long enough not to end by itself in a test that does not wait for it.
        page->set_mic_test_limit(std::chrono::minutes(5));
    }
    bool monitoring() const {
        std::lock_guard lock(engine->level_mutex);
        return engine->monitoring;
    }
    std::vector<std::optional<int>> monitored() const {
        std::lock_guard lock(engine->level_mutex);
        return engine->monitored;
    }
    void post(EngineState state, const char* text) {
        ui_queue->put(StateMessage{state, text});
        app->poll();
    }
    // Not testing: the microphone closed, the button offers the test, no meter.
    void expect_idle() {
        EXPECT_FALSE(monitoring());
        EXPECT_FALSE(page->mic_testing());
        EXPECT_EQ(button->text(), "Test microphone");
        EXPECT_FALSE(bar->isVisible());
    }

    SettingsPage* page = nullptr;
    QPushButton* button = nullptr;
    LevelBar* bar = nullptr;
};

TEST_F(MicTestTest, ShowingThePageOpensNothingAPressTestsUntilPressedAgain) {
    click("nav_settings");
    ASSERT_TRUE(page->isVisible());
    expect_idle();
    widget<QComboBox>("mic_var")->setCurrentText(QStringLiteral("USB mic"));
    EXPECT_TRUE(monitored().empty()) << "choosing a microphone opens nothing";
    widget<QComboBox>("mic_var")->setCurrentText(QStringLiteral("Headset"));

    click("mic_test_btn");
    EXPECT_TRUE(monitoring());
    EXPECT_EQ(monitored(), (std::vector<std::optional<int>>{4}));
    EXPECT_EQ(button->text(), "Stop test");
    EXPECT_TRUE(bar->isVisible());
    {
        std::lock_guard lock(engine->level_mutex);
        engine->monitor_level = 0.25f;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->filled() == bar->width() / 2; }, 2000))
        << "the bar shows " << bar->filled() << " of " << bar->width();

    // Another choice while testing: the test goes on with it, before anything is saved.
    widget<QComboBox>("mic_var")->setCurrentText(QStringLiteral("USB mic"));
    EXPECT_TRUE(monitoring());
    EXPECT_EQ(monitored(), (std::vector<std::optional<int>>{4, 1}));

    click("mic_test_btn");
    expect_idle();
    EXPECT_EQ(bar->filled(), 0);
}

TEST_F(MicTestTest, TheTestEndsByItselfAfterItsLimit) {
    EXPECT_EQ(SettingsPage::MIC_TEST_LIMIT, std::chrono::seconds(10));
    page->set_mic_test_limit(std::chrono::milliseconds(300));
    click("nav_settings");
    click("mic_test_btn");
    ASSERT_TRUE(monitoring());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitoring(); }, 5000))
        << "the test was still running 5 s after its 0.3 s limit";
    expect_idle();

    // A new press gets a whole limit again.
    click("mic_test_btn");
    EXPECT_TRUE(monitoring());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitoring(); }, 5000));

    // Another choice during the test keeps the end the press set.
    page->set_mic_test_limit(std::chrono::milliseconds(600));
    click("mic_test_btn");
    QElapsedTimer since_press;
    since_press.start();
    QTest::qWait(300);
    widget<QComboBox>("mic_var")->setCurrentText(QStringLiteral("USB mic"));
    ASSERT_TRUE(monitoring());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitoring(); }, 5000));
    EXPECT_LT(since_press.elapsed(), 850) << "the new choice started the limit again";
}

TEST_F(MicTestTest, ARecordingOrLeavingThePageEndsTheTest) {
    click("nav_settings");
    click("mic_test_btn");
    ASSERT_TRUE(monitoring());
    engine->recording = true;
    post(EngineState::Listening, "Listening... tap again when done");
    expect_idle();
    EXPECT_FALSE(button->isEnabled()) << "the recording has the microphone";
    engine->recording = false;
    post(EngineState::Done, "Done in 0.4s - tap CTRL+ALT to talk again");
    EXPECT_FALSE(monitoring()) << "the test does not come back after the recording";
    EXPECT_TRUE(button->isEnabled());

    // A recording that starts between two messages: the meter's own reading sees it.
    click("mic_test_btn");
    ASSERT_TRUE(monitoring());
    engine->recording = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitoring(); }, 2000));
    engine->recording = false;
    post(EngineState::Idle, "Cancelled - tap CTRL+ALT to talk");

    for (const char* away : {"nav_home", "nav_history", "nav_words"}) {
        SCOPED_TRACE(away);
        click("mic_test_btn");
        ASSERT_TRUE(monitoring());
        click(away);
        expect_idle();
        click("nav_settings");
        EXPECT_FALSE(monitoring()) << "coming back opens nothing";
    }

    click("mic_test_btn");
    ASSERT_TRUE(monitoring());
    app->main_window()->hide();
    EXPECT_FALSE(monitoring()) << "the window went away";
}

TEST_F(MicTestTest, AMicrophoneThatCannotOpenSaysSo) {
    click("nav_settings");
    {
        std::lock_guard lock(engine->level_mutex);
        engine->monitor_error = "Invalid device";
    }
    click("mic_test_btn");
    expect_idle();
    EXPECT_EQ(state_text(), "Microphone error: Invalid device");
    {
        std::lock_guard lock(engine->level_mutex);
        engine->monitor_error.clear();
    }
    click("mic_test_btn");  // the next press tries again
    EXPECT_TRUE(monitoring());
}

// The same with the program's own engine and a microphone that counts its opens.
TEST_F(SettingsPageTest, TheRealEngineOpensTheMicrophoneOnlyForTheTestAndTheRecording) {
    write_settings({{"mic", 4}, {"sounds", false}});
    auto mic = std::make_shared<FakeMic>();
    EngineControl* made = nullptr;
    engine_factory = [mic, &made](Settings& s, UiQueue& q) {
        EngineParts parts;
        parts.audio_in = std::make_unique<FakeAudioInput>(mic);
        parts.audio_out = std::make_unique<FakeAudioOutput>(std::make_shared<FakeSpeaker>());
        parts.recogniser_loader = std::make_unique<FakeLoader>(std::make_shared<LoaderScript>());
        parts.make_cleaner = [c = std::make_shared<CleanerScript>()](CleanerStatusCallback cb) {
            c->status = std::move(cb);
            return std::make_unique<FakeCleaner>(c);
        };
        parts.typist = std::make_unique<FakeTypist>(std::make_shared<TypistScript>());
        parts.clock = std::make_unique<ManualClock>(std::make_shared<std::atomic<double>>(1000.0));
        parts.machine_busy = [] { return false; };
        auto engine = make_engine(s, q, std::move(parts));
        made = engine.get();
        return engine;
    };
    const auto counts = [&] {
        std::lock_guard lock(mic->mutex);
        return std::tuple(mic->opens, mic->closes, mic->running);
    };
    App& a = make_app();
    a.main_window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(a.main_window()));
    a.poll();
    click("nav_settings");
    a.poll();
    EXPECT_EQ(counts(), std::tuple(0, 0, false)) << "showing the page opened the microphone";

    click("mic_test_btn");
    EXPECT_EQ(counts(), std::tuple(1, 0, true));
    {
        std::lock_guard lock(mic->mutex);
        EXPECT_EQ(mic->devices, (std::vector<std::optional<int>>{4}));
    }
    ASSERT_TRUE(mic->feed(std::vector<float>(1024, 0.25f)));
    auto* bar = widget<LevelBar>("mic_level");
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->filled() == bar->width() / 2; }, 2000));
    click("mic_test_btn");
    EXPECT_EQ(counts(), std::tuple(1, 1, false));

    // A recording started during the test takes the microphone over.
    click("mic_test_btn");
    EXPECT_EQ(counts(), std::tuple(2, 1, true));
    widget<QAbstractButton>("nav_home")->click();
    EXPECT_EQ(counts(), std::tuple(2, 2, false)) << "leaving the page";
    click("nav_settings");
    click("mic_test_btn");
    EXPECT_EQ(counts(), std::tuple(3, 2, true));
    made->toggle();  // the hotkey, with the Settings page shown
    EXPECT_EQ(counts(), std::tuple(4, 3, true)) << "the test's stream closed, the recording's open";
    a.poll();
    EXPECT_FALSE(widget<SettingsPage>("page_settings")->mic_testing());
    EXPECT_EQ(widget<QPushButton>("mic_test_btn")->text(), "Test microphone");
    made->cancel();  // no finishing run to wait for
    a.poll();
    EXPECT_EQ(counts(), std::tuple(4, 4, false));
}

}  // namespace
}  // namespace vocarra::test
