#include "ui/settings_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/constants.h"
#include "core/model_files.h"
#include "core/paths.h"
#include "core/platform/autostart.h"
#include "core/platform/system.h"
#include "core/settings.h"
#include "core/speech_languages.h"
#include "ui/dialogs.h"
#include "ui/engine_link.h"
#include "ui/languages_dialog.h"
#include "ui/level_bar.h"
#include "ui/page_host.h"
#include "ui/switch.h"
#include "ui/theme.h"

namespace vocarra {

namespace {

QString combo_style() {
    return QStringLiteral(
               "QComboBox { background: %1; color: %2; border: none; border-radius: 6px;"
               " padding: 4px 8px; }"
               "QComboBox::drop-down { background: %1; border: none; width: 22px; }"
               "QComboBox QAbstractItemView { background: %1; color: %2;"
               " selection-background-color: %3; selection-color: %4; }")
        .arg(CARD2, TEXT, GOLD, NAVY);
}

// A combo box `width` wide where its column has the room, narrower where it has not.
void fit_width(QComboBox* box, int width) {
    box->setMaximumWidth(width);
    box->setMinimumWidth(std::min(width, 140));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The text of a radio button, shown beside it so that a narrow window wraps it instead of
// cutting it (a radio button's own text never wraps). A click on it picks the button.
class RadioText final : public QLabel {
  public:
    RadioText(QRadioButton* radio, QWidget* parent) : QLabel(radio->text(), parent), radio_(radio) {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

  protected:
    // A wrapped text needs more lines as it narrows: ask the layout for their height.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int needed = heightForWidth(width());
        if (needed > 0 && needed != minimumHeight()) {
            setMinimumHeight(needed);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            radio_->click();
        }
    }

  private:
    QRadioButton* radio_;
};

// The radio button with its text beside it in a wrapping label; the button itself keeps
// the text as its accessible name (what screen readers read) and draws only its indicator.
QWidget* with_wrapping_text(QRadioButton* radio, const QString& style, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto* text = new RadioText(radio, row);
    text->setStyleSheet(label_style(TEXT));
    radio->setAccessibleName(radio->text());
    radio->setText(QString());
    radio->setStyleSheet(style);
    radio->setParent(row);
    l->addWidget(radio, 0, Qt::AlignTop);
    l->addWidget(text, 1);
    return row;
}

// The microphone test's button, before and while it runs.
constexpr const char* MIC_TEST_START = "Test microphone";
constexpr const char* MIC_TEST_STOP = "Stop test";
// The height of the test's button: the choice's beside it.
constexpr int MIC_TEST_HEIGHT = 26;
// How often the level is read while testing.
constexpr int MIC_LEVEL_TICK_MS = 50;

const char* const HOTKEY_CHOICES[] = {"ctrl+alt",       "ctrl+shift", "alt+shift", "ctrl+space",
                                      "ctrl+alt+space", "f8",         "f9",        "scroll lock"};

// The first microphone choice names the system's own default input.
QString default_mic_name() {
    return QSysInfo::productType() == QStringLiteral("windows") ? QStringLiteral("Windows default")
                                                                : QStringLiteral("System default");
}

// Above each setting's name and control (kept small: the minimum window has no room to spare).
constexpr int ROW_GAP = 6;

// The card's two columns: each setting's name, with a line under it, on the left and its
// control on the right. Each setting takes two rows.
class SettingsGrid {
  public:
    SettingsGrid(QGridLayout* grid, QWidget* card) : grid_(grid), card_(card) {}

    // The name at the next free row, the sub-label under it; returns the name's row.
    int add_label(const QString& name, const QString& sub) {
        auto* n = make_label(name, card_, 13, true, TEXT);
        n->setContentsMargins(0, ROW_GAP, 0, 0);
        grid_->addWidget(n, row_, 0, Qt::AlignTop | Qt::AlignLeft);
        if (!sub.isEmpty()) {
            auto* s = make_label(sub, card_, 11, false, MUTED);
            s->setWordWrap(true);  // a narrow window wraps it rather than cutting it
            grid_->addWidget(s, row_ + 1, 0, Qt::AlignTop | Qt::AlignLeft);
        }
        const int r = row_;
        row_ += 2;
        return r;
    }

    // A setting with its control at the top of the right column.
    void add(QWidget* control, const QString& name, const QString& sub = QString()) {
        const int r = add_label(name, sub);
        auto* holder = new QWidget(card_);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, ROW_GAP, 0, 0);
        l->addWidget(control);
        grid_->addWidget(holder, r, 1, Qt::AlignTop);
    }

    // A setting whose control fills the right column of both its rows.
    void add_spanning(QWidget* control, const QString& name, const QString& sub) {
        const int r = add_label(name, sub);
        control->setContentsMargins(0, ROW_GAP, 0, 0);
        grid_->addWidget(control, r, 1, 2, 1);
    }

    // `w` in the left column under the last setting's name (which has no sub-label).
    void add_under_name(QWidget* w, Qt::Alignment alignment) {
        grid_->addWidget(w, row_ - 1, 0, alignment);
    }

  private:
    QGridLayout* grid_;
    QWidget* card_;
    int row_ = 0;
};

}  // namespace

SettingsPage::SettingsPage(PageHost& host, const std::function<MicDevices()>& list_mics,
                           QWidget* parent)
    : QWidget(parent), host_(host) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(make_label(QStringLiteral("Settings"), this, 22, true, CREAM));
    auto* card = make_card(this);
    col->addWidget(card, 1);
    auto* inner = new QVBoxLayout(card);
    // Tight enough that three switches keep their height at the smallest window, with the
    // microphone test's meter under its button (the first setting's own 10 clear above
    // stands under the top edge).
    inner->setContentsMargins(22, 10, 22, 10);
    inner->setSpacing(0);
    auto* layout = new QGridLayout();
    layout->setHorizontalSpacing(24);
    layout->setVerticalSpacing(0);
    layout->setColumnStretch(1, 1);
    inner->addLayout(layout);

    SettingsGrid grid(layout, card);
    grid.add(build_hotkey(card), QStringLiteral("Hotkey"),
             QStringLiteral("Tap to start, tap to stop"));
    grid.add(build_microphone(card, list_mics), QStringLiteral("Microphone"));
    // The whole width of its column, so that the texts wrap there.
    grid.add_spanning(build_modes(card), QStringLiteral("Cleanup"),
                      QStringLiteral("How your words get tidied"));
    languages_ = host_.settings().languages();
    // The model and, beside its sub-label, the languages it is to hear: the page has no
    // room for another row at the smallest window.
    auto* speech = new QWidget(card);
    auto* speech_col = new QVBoxLayout(speech);
    speech_col->setContentsMargins(0, 0, 0, 0);
    speech_col->setSpacing(6);
    speech_col->addWidget(build_speech_model(card));
    speech_col->addWidget(build_languages(card));
    grid.add_spanning(speech, QStringLiteral("Speech accuracy"),
                      QString::fromUtf8("base = fast & good \u00B7 small = sharper"));
    // The switches take both rows, the button stands under their name: four switches keep
    // their height at the smallest window.
    grid.add_spanning(build_switches(card), QStringLiteral("Options"), QString());

    auto* save_btn = make_button(QStringLiteral("Save settings"), card, "settings_save_btn", 150,
                                 40, GOLD, GOLD_DIM, NAVY);
    save_btn->setFont(ui_font(13, true));
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });
    auto* save_holder = new QWidget(card);
    auto* shl = new QVBoxLayout(save_holder);
    shl->setContentsMargins(0, 8, 0, 2);
    shl->addWidget(save_btn);
    grid.add_under_name(save_holder, Qt::AlignLeft | Qt::AlignBottom);

    inner->addStretch(1);
    inner->addSpacing(4);
    auto* promise = make_label(QStringLiteral("Everything runs on this computer. Your voice and "
                                              "your words never leave it."),
                               card, 11, false, MUTED);
    promise->setWordWrap(true);
    inner->addWidget(promise);
    const QString version =
        QString::fromUtf8(APP_VERSION.data(), static_cast<int>(APP_VERSION.size()));
    auto* folder = make_label(QStringLiteral("Version ") + version +
                                  QString::fromUtf8("   \u00B7   Data folder: ") +
                                  QString::fromStdString(paths().DATA_DIR.string()),
                              card, 10, false, MUTED);
    folder->setObjectName(QStringLiteral("settings_folder"));
    folder->setWordWrap(true);  // a narrow window puts the path on a line of its own
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(folder);
}

QWidget* SettingsPage::build_hotkey(QWidget* card) {
    hotkey_ = new QComboBox(card);
    hotkey_->setObjectName(QStringLiteral("hotkey_var"));
    hotkey_->setEditable(true);
    for (const char* c : HOTKEY_CHOICES) {
        hotkey_->addItem(QString::fromLatin1(c));
    }
    hotkey_->setInsertPolicy(QComboBox::NoInsert);
    hotkey_->setEditText(QString::fromStdString(host_.settings().hotkey()));
    fit_width(hotkey_, 220);
    hotkey_->setStyleSheet(combo_style());
    return hotkey_;
}

QWidget* SettingsPage::build_microphone(QWidget* card,
                                        const std::function<MicDevices()>& list_mics) {
    MicChoices choices;
    try {
        choices = build_mic_choices(list_mics(), default_mic_name().toStdString());
    } catch (const std::exception&) {
        choices = build_mic_choices({}, default_mic_name().toStdString());
    }
    mic_names_ = choices.names;
    mic_ids_ = choices.ids;
    mic_ = new QComboBox(card);
    mic_->setObjectName(QStringLiteral("mic_var"));
    for (const std::string& n : mic_names_) {
        mic_->addItem(QString::fromStdString(n));
    }
    const auto stored_mic = host_.settings().mic();
    const auto at = std::find(mic_ids_.begin(), mic_ids_.end(), stored_mic);
    mic_->setCurrentIndex(at == mic_ids_.end() ? 0 : static_cast<int>(at - mic_ids_.begin()));
    // The whole width where the window has it; narrower than the other choices at the
    // smallest window, so that the test's button fits beside it (a long name is elided).
    fit_width(mic_, 420);
    mic_->setMinimumWidth(110);
    mic_->setStyleSheet(combo_style());
    // Beside the choice the test's button, with the live level under it while the test
    // runs. The page opens the microphone only then.
    auto* mic_box = new QWidget(card);
    auto* mic_row = new QHBoxLayout(mic_box);
    mic_row->setContentsMargins(0, 0, 0, 0);
    mic_row->setSpacing(10);
    mic_row->addWidget(mic_, 1, Qt::AlignTop);
    auto* test_col = new QVBoxLayout();
    test_col->setSpacing(2);
    mic_test_ = make_button(QString::fromUtf8(MIC_TEST_START), mic_box, "mic_test_btn", 0,
                            MIC_TEST_HEIGHT, CARD2, GOLD_DIM, TEXT);
    mic_test_->setFont(ui_font(12));
    // Disabled while a recording has the microphone.
    mic_test_->setStyleSheet(mic_test_->styleSheet() +
                             QStringLiteral("QPushButton:disabled { color: %1; }").arg(MUTED));
    // As wide as its longer text, so that it keeps its place when the text changes.
    const QFontMetrics fm(mic_test_->font());
    const int test_width = std::max(fm.horizontalAdvance(QString::fromUtf8(MIC_TEST_START)),
                                    fm.horizontalAdvance(QString::fromUtf8(MIC_TEST_STOP))) +
                           MIC_TEST_HEIGHT;
    mic_test_->setMinimumWidth(test_width);
    test_col->addWidget(mic_test_);
    mic_level_ = new LevelBar(mic_box, test_width - MIC_TEST_HEIGHT, 3);
    mic_level_->setObjectName(QStringLiteral("mic_level"));
    // Shown only while testing; its place is kept so that nothing moves.
    QSizePolicy keep = mic_level_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    mic_level_->setSizePolicy(keep);
    mic_level_->setVisible(false);
    test_col->addWidget(mic_level_, 0, Qt::AlignHCenter);
    mic_row->addLayout(test_col);

    mic_timer_ = new QTimer(this);
    mic_timer_->setInterval(MIC_LEVEL_TICK_MS);
    connect(mic_timer_, &QTimer::timeout, this, [this] {
        if (host_.engine().recording()) {
            stop_mic_monitor();  // the recording has taken the microphone
            return;
        }
        mic_level_->set_level(host_.engine().monitor_level());
    });
    mic_test_end_ = new QTimer(this);
    mic_test_end_->setSingleShot(true);
    connect(mic_test_end_, &QTimer::timeout, this, [this] { stop_mic_monitor(); });
    connect(mic_test_, &QPushButton::clicked, this, [this] {
        if (monitoring_) {
            stop_mic_monitor();
        } else {
            start_mic_test();
        }
    });
    connect(mic_, &QComboBox::currentIndexChanged, this, [this] { restart_mic_test(); });
    return mic_box;
}

QWidget* SettingsPage::build_modes(QWidget* card) {
    auto* radios = new QWidget(card);
    auto* rl = new QVBoxLayout(radios);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(4);
    const QString radio_style =
        QStringLiteral(
            "QRadioButton { color: %1; background: transparent; }"
            "QRadioButton::indicator:checked { background: %2; border: 2px solid %2;"
            " border-radius: 8px; width: 12px; height: 12px; }"
            "QRadioButton::indicator:unchecked { background: %3; border: 2px solid %4;"
            " border-radius: 8px; width: 12px; height: 12px; }"
            "QRadioButton::indicator:hover { border-color: %5; }")
            .arg(TEXT, GOLD, CARD2, MUTED, GOLD_DIM);
    mode_best_ = new QRadioButton(
        QStringLiteral(
            "Best quality  -  local AI model, runs on this PC (~1 GB one-time download)"),
        radios);
    mode_best_->setObjectName(QStringLiteral("mode_best"));
    mode_fast_ =
        new QRadioButton(QStringLiteral("Fastest  -  instant tidy-up, no download"), radios);
    mode_fast_->setObjectName(QStringLiteral("mode_fast"));
    // Each button sits in a row of its own with its text, so the group keeps them exclusive.
    auto* modes = new QButtonGroup(radios);
    for (auto* r : {mode_best_, mode_fast_}) {
        modes->addButton(r);
        rl->addWidget(with_wrapping_text(r, radio_style, radios));
    }
    const bool fast = host_.settings().cleanup_mode() == CleanupMode::Fast;
    (fast ? mode_fast_ : mode_best_)->setChecked(true);
    return radios;
}

QWidget* SettingsPage::build_speech_model(QWidget* card) {
    speech_model_ = new QComboBox(card);
    speech_model_->setObjectName(QStringLiteral("whisper_var"));
    fill_speech_models(QString::fromStdString(host_.settings().whisper_model()));
    fit_width(speech_model_, 160);
    speech_model_->setStyleSheet(combo_style());
    return speech_model_;
}

void SettingsPage::fill_speech_models(const QString& current) {
    const SpeechFamily family = speech_family(languages_);
    const QString model = QString::fromStdString(speech_model_name(current.toStdString(), family));
    const QSignalBlocker quiet(speech_model_);
    speech_model_->clear();
    for (const ModelFile& m : speech_models(family)) {
        speech_model_->addItem(
            QString::fromLatin1(m.name.data(), static_cast<qsizetype>(m.name.size())));
    }
    if (speech_model_->findText(model) < 0) {
        speech_model_->addItem(model);  // a hand-set name stays what it is until changed
    }
    speech_model_->setCurrentText(model);
}

QWidget* SettingsPage::build_languages(QWidget* card) {
    auto* box = new QWidget(card);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* choose = make_button(QStringLiteral("Choose..."), box, "languages_btn", 96,
                               MIC_TEST_HEIGHT, CARD2, GOLD_DIM, TEXT);
    choose->setFont(ui_font(12));
    row->addWidget(choose, 0, Qt::AlignTop);
    languages_text_ = make_label(QStringLiteral("Languages: ") + languages_summary(languages_), box,
                                 13, false, TEXT);
    languages_text_->setObjectName(QStringLiteral("languages_var"));
    languages_text_->setWordWrap(true);
    row->addWidget(languages_text_, 1);
    connect(choose, &QPushButton::clicked, this, [this] { choose_languages(); });
    return box;
}

void SettingsPage::choose_languages() {
    auto* dialog = new LanguagesDialog(languages_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        languages_ = dialog->chosen();
        languages_text_->setText(QStringLiteral("Languages: ") + languages_summary(languages_));
        fill_speech_models(speech_model_->currentText());
    });
    dialog->open();
}

QWidget* SettingsPage::build_switches(QWidget* card) {
    const Settings& settings = host_.settings();
    auto* switches = new QWidget(card);
    auto* sl = new QVBoxLayout(switches);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(2);
    sounds_ = new Switch(QStringLiteral("Beep when listening starts / stops"), switches);
    sounds_->setObjectName(QStringLiteral("sounds_var"));
    sounds_->setChecked(settings.sounds());
    duck_ = new Switch(QStringLiteral("Turn down other sound while I talk"), switches);
    duck_->setObjectName(QStringLiteral("duck_audio_var"));
    duck_->setChecked(settings.duck_audio());
    minimized_ = new Switch(QStringLiteral("Start hidden in the tray (by the clock)"), switches);
    minimized_->setObjectName(QStringLiteral("minimized_var"));
    minimized_->setChecked(settings.start_minimized());
    enter_after_paste_ = new Switch(QStringLiteral("Press Enter after pasting"), switches);
    enter_after_paste_->setObjectName(QStringLiteral("enter_after_paste_var"));
    enter_after_paste_->setChecked(settings.enter_after_paste());
    // Not a setting: the switch shows whether the desktop's start-up entry is there, and
    // writes or removes it at once.
    autostart_ = new Switch(QStringLiteral("Start Vocarra when I log in"), switches);
    autostart_->setObjectName(QStringLiteral("autostart_var"));
    autostart_->setChecked(starts_with_session());
    connect(autostart_, &Switch::toggled, this, [this](bool on) {
        try {
            set_starts_with_session(on, executable_path());
        } catch (const std::exception& e) {
            host_.dialogs().error(host_.window(), QString::fromUtf8(e.what()));
            const QSignalBlocker quiet(autostart_);
            autostart_->setChecked(starts_with_session());
        }
    });
    sl->addWidget(sounds_);
    sl->addWidget(duck_);
    sl->addWidget(minimized_);
    sl->addWidget(enter_after_paste_);
    sl->addWidget(autostart_);
    return switches;
}

std::optional<int> SettingsPage::chosen_mic() const {
    const std::string mic = mic_->currentText().toStdString();
    const auto at = std::find(mic_names_.begin(), mic_names_.end(), mic);
    return at == mic_names_.end() ? std::nullopt
                                  : mic_ids_[static_cast<std::size_t>(at - mic_names_.begin())];
}

void SettingsPage::update_mic_monitor() {
    const bool recording = host_.engine().recording();
    // Shown: the window is and this is its current page.
    if (monitoring_ && (recording || !isVisible())) {
        stop_mic_monitor();
    }
    // The recording has the microphone: nothing to test until it ends.
    mic_test_->setEnabled(!recording);
}

void SettingsPage::hideEvent(QHideEvent* event) {
    stop_mic_monitor();
    QWidget::hideEvent(event);
}

void SettingsPage::start_mic_test() {
    if (monitoring_ || !isVisible() || host_.engine().recording()) {
        return;
    }
    try {
        host_.engine().start_monitor(chosen_mic());
    } catch (const std::exception& e) {
        // On the state line, as a recording's failed open says it: the page has no room
        // for a long error at the smallest window.
        host_.set_state_text(QStringLiteral("Microphone error: ") + QString::fromUtf8(e.what()));
        return;
    }
    monitoring_ = true;
    mic_level_->set_level(0.0f);
    mic_level_->setVisible(true);
    mic_test_->setText(QString::fromUtf8(MIC_TEST_STOP));
    mic_timer_->start();
    mic_test_end_->start(mic_test_limit_);
}

void SettingsPage::restart_mic_test() {
    if (!monitoring_) {
        return;  // choosing opens nothing
    }
    // The test goes on with the new choice until the end the first press set.
    const auto left = std::chrono::milliseconds(mic_test_end_->remainingTime());
    stop_mic_monitor();
    start_mic_test();
    if (monitoring_ && left.count() >= 0) {
        mic_test_end_->start(left);
    }
}

void SettingsPage::stop_mic_monitor() {
    if (!monitoring_) {
        return;
    }
    host_.engine().stop_monitor();
    monitoring_ = false;
    mic_timer_->stop();
    mic_test_end_->stop();
    mic_level_->set_level(0.0f);
    mic_level_->setVisible(false);
    mic_test_->setText(QString::fromUtf8(MIC_TEST_START));
}

void SettingsPage::save() {
    Settings& settings = host_.settings();
    // The model loaded: the size chosen, in the family the languages need.
    const auto loaded_model = [&settings] {
        return speech_model_name(settings.whisper_model(), speech_family(settings.languages()));
    };
    const std::string old_model = loaded_model();
    const CleanupMode old_mode = settings.cleanup_mode();

    settings.edit([this](Settings::Edit& e) {
        e.hotkey(hotkey_->currentText().trimmed().toLower().toStdString())
            .mic(chosen_mic())
            .cleanup_mode(mode_fast_->isChecked() ? CleanupMode::Fast : CleanupMode::Best)
            .whisper_model(speech_model_->currentText().toStdString())
            .sounds(sounds_->isChecked())
            .start_minimized(minimized_->isChecked())
            .enter_after_paste(enter_after_paste_->isChecked())
            .duck_audio(duck_->isChecked())
            .languages(languages_);
    });

    const SaveResult saved_to_file = host_.save_settings_file();
    if (saved_to_file == SaveResult::Failed) {
        return;
    }
    try {
        host_.engine().install_hotkey();
    } catch (const std::exception& e) {
        host_.dialogs().error(host_.window(), QStringLiteral("That hotkey didn't work: ") +
                                                  QString::fromUtf8(e.what()));
    }
    if (loaded_model() != old_model) {
        host_.run_in_background([&engine = host_.engine()] { engine.load_models(); });
    } else if (settings.cleanup_mode() != old_mode) {
        host_.engine().ensure_cleaner();
        if (settings.cleanup_mode() == CleanupMode::Fast) {
            host_.set_model_text(QString::fromUtf8(FAST_MODE_TEXT.data(), FAST_MODE_TEXT.size()));
        }
    }
    emit saved();
    if (saved_to_file == SaveResult::Written) {
        host_.set_state_text(QStringLiteral("Settings saved"));
    }
}

}  // namespace vocarra
