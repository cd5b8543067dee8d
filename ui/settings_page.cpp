#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/constants.h"
#include "core/paths.h"
#include "core/platform/autostart.h"
#include "core/platform/system.h"
#include "core/speech_models.h"
#include "ui/app.h"
#include "ui/level_bar.h"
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
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(TEXT));
    radio->setAccessibleName(radio->text());
    radio->setText(QString());
    radio->setStyleSheet(style);
    radio->setParent(row);
    l->addWidget(radio, 0, Qt::AlignTop);
    l->addWidget(text, 1);
    return row;
}

}  // namespace

const char* const HOTKEY_CHOICES[] = {"ctrl+alt",       "ctrl+shift", "alt+shift", "ctrl+space",
                                      "ctrl+alt+space", "f8",         "f9",        "scroll lock"};

// The first microphone choice names the system's own default input.
QString default_mic_name() {
    return QSysInfo::productType() == QStringLiteral("windows") ? QStringLiteral("Windows default")
                                                                : QStringLiteral("System default");
}

std::optional<int> App::_chosen_mic() const {
    const std::string mic = mic_var->currentText().toStdString();
    const auto at = std::find(mic_names.begin(), mic_names.end(), mic);
    return at == mic_names.end() ? std::nullopt
                                 : mic_ids[static_cast<std::size_t>(at - mic_names.begin())];
}

void App::_update_mic_monitor(bool restart) {
    if (mic_level == nullptr || !root) {
        return;
    }
    const auto settings_page = pages.find("settings");
    const bool wanted = root->isVisible() && settings_page != pages.end() &&
                        page_area->currentWidget() == settings_page->second && !engine->recording();
    if (monitoring_ && (!wanted || restart)) {
        engine->stop_monitor();
        monitoring_ = false;
        mic_timer_->stop();
        mic_level->set_level(0.0f);
    }
    if (!wanted || monitoring_) {
        return;
    }
    if (mic_timer_ == nullptr) {
        mic_timer_ = new QTimer(root.get());
        mic_timer_->setInterval(50);
        QObject::connect(mic_timer_, &QTimer::timeout, root.get(),
                         [this] { mic_level->set_level(engine->monitor_level()); });
    }
    try {
        engine->start_monitor(_chosen_mic());
        monitoring_ = true;
        mic_error->setVisible(false);
        mic_level->setVisible(true);
        mic_timer_->start();
    } catch (const std::exception& e) {
        mic_error->setText(QStringLiteral("Microphone error: ") + QString::fromUtf8(e.what()));
        mic_error->setVisible(true);
        mic_level->setVisible(false);
    }
}

void App::_build_settings(QWidget* page) {
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(make_label(QStringLiteral("Settings"), page, 22, true, CREAM));
    auto* card = _card(page);
    col->addWidget(card, 1);
    auto* inner = new QVBoxLayout(card);
    // Tight enough that three switches keep their height at the smallest window.
    inner->setContentsMargins(22, 14, 22, 10);
    inner->setSpacing(0);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);
    inner->addLayout(grid);

    int row = 0;
    // The name at the current row, the sub-label under it; each setting takes two rows.
    const auto add_label = [&](const QString& name, const QString& sub) {
        auto* n = make_label(name, card, 13, true, TEXT);
        n->setContentsMargins(0, 10, 0, 0);
        grid->addWidget(n, row, 0, Qt::AlignTop | Qt::AlignLeft);
        if (!sub.isEmpty()) {
            auto* s = make_label(sub, card, 11, false, MUTED);
            s->setWordWrap(true);  // a narrow window wraps it rather than cutting it
            grid->addWidget(s, row + 1, 0, Qt::AlignTop | Qt::AlignLeft);
        }
        const int r = row;
        row += 2;
        return r;
    };
    const auto place = [&](QWidget* w, int r) {
        auto* holder = new QWidget(card);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 10, 0, 0);
        l->addWidget(w);
        grid->addWidget(holder, r, 1, Qt::AlignTop);
    };

    hotkey_var = new QComboBox(card);
    hotkey_var->setObjectName(QStringLiteral("hotkey_var"));
    hotkey_var->setEditable(true);
    for (const char* c : HOTKEY_CHOICES) {
        hotkey_var->addItem(QString::fromLatin1(c));
    }
    hotkey_var->setInsertPolicy(QComboBox::NoInsert);
    hotkey_var->setEditText(QString::fromStdString(settings.hotkey()));
    fit_width(hotkey_var, 220);
    hotkey_var->setStyleSheet(combo_style());
    place(hotkey_var,
          add_label(QStringLiteral("Hotkey"), QStringLiteral("Tap to start, tap to stop")));

    MicChoices choices;
    try {
        choices = build_mic_choices(options.list_mics(), default_mic_name().toStdString());
    } catch (const std::exception&) {
        choices = build_mic_choices({}, default_mic_name().toStdString());
    }
    mic_names = choices.names;
    mic_ids = choices.ids;
    mic_var = new QComboBox(card);
    mic_var->setObjectName(QStringLiteral("mic_var"));
    for (const std::string& n : mic_names) {
        mic_var->addItem(QString::fromStdString(n));
    }
    const auto stored_mic = settings.mic();
    const auto at = std::find(mic_ids.begin(), mic_ids.end(), stored_mic);
    mic_var->setCurrentIndex(at == mic_ids.end() ? 0 : static_cast<int>(at - mic_ids.begin()));
    fit_width(mic_var, 420);
    mic_var->setStyleSheet(combo_style());
    // The chosen microphone's live level beside it, or why it cannot be opened below it.
    auto* mic_box = new QWidget(card);
    auto* mic_col = new QVBoxLayout(mic_box);
    mic_col->setContentsMargins(0, 0, 0, 0);
    mic_col->setSpacing(4);
    auto* mic_row = new QHBoxLayout();
    mic_row->setSpacing(10);
    mic_row->addWidget(mic_var, 1);
    mic_level = new LevelBar(mic_box, 60, 4);
    mic_level->setObjectName(QStringLiteral("mic_level"));
    mic_row->addWidget(mic_level, 0, Qt::AlignVCenter);
    mic_col->addLayout(mic_row);
    mic_error = make_label(QString(), mic_box, 11, false, PINK);
    mic_error->setObjectName(QStringLiteral("mic_error"));
    mic_error->setWordWrap(true);
    mic_error->setVisible(false);
    mic_col->addWidget(mic_error);
    place(mic_box, add_label(QStringLiteral("Microphone"), QString()));
    QObject::connect(mic_var, &QComboBox::currentIndexChanged, mic_var,
                     [this] { _update_mic_monitor(true); });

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
    mode_best = new QRadioButton(
        QStringLiteral(
            "Best quality  -  local AI model, runs on this PC (~1 GB one-time download)"),
        radios);
    mode_best->setObjectName(QStringLiteral("mode_best"));
    mode_fast =
        new QRadioButton(QStringLiteral("Fastest  -  instant tidy-up, no download"), radios);
    mode_fast->setObjectName(QStringLiteral("mode_fast"));
    // Each button sits in a row of its own with its text, so the group keeps them exclusive.
    auto* modes = new QButtonGroup(radios);
    for (auto* r : {mode_best, mode_fast}) {
        modes->addButton(r);
        rl->addWidget(with_wrapping_text(r, radio_style, radios));
    }
    (settings.cleanup_mode() == CleanupMode::Fast ? mode_fast : mode_best)->setChecked(true);
    {
        // The whole width of its column, so that the texts wrap there.
        const int r =
            add_label(QStringLiteral("Cleanup"), QStringLiteral("How your words get tidied"));
        radios->setContentsMargins(0, 10, 0, 0);
        grid->addWidget(radios, r, 1, 2, 1);
    }

    whisper_var = new QComboBox(card);
    whisper_var->setObjectName(QStringLiteral("whisper_var"));
    for (const SpeechModel& m : speech_models()) {
        whisper_var->addItem(
            QString::fromLatin1(m.name.data(), static_cast<qsizetype>(m.name.size())));
    }
    const QString model = QString::fromStdString(settings.whisper_model());
    if (whisper_var->findText(model) < 0) {
        whisper_var->addItem(model);  // a hand-set name stays what it is until changed
    }
    whisper_var->setCurrentText(model);
    fit_width(whisper_var, 160);
    whisper_var->setStyleSheet(combo_style());
    place(whisper_var,
          add_label(
              QStringLiteral("Speech accuracy"),
              QString::fromUtf8("base.en = fast & good \u00B7 small.en = sharper, a bit slower")));

    auto* switches = new QWidget(card);
    auto* sl = new QVBoxLayout(switches);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(6);
    sounds_var = new Switch(QStringLiteral("Beep when listening starts / stops"), switches);
    sounds_var->setObjectName(QStringLiteral("sounds_var"));
    sounds_var->setChecked(settings.sounds());
    minimized_var = new Switch(QStringLiteral("Start hidden in the tray (by the clock)"), switches);
    minimized_var->setObjectName(QStringLiteral("minimized_var"));
    minimized_var->setChecked(settings.start_minimized());
    // Not a setting: the switch shows whether the desktop's start-up entry is there, and
    // writes or removes it at once.
    autostart_var = new Switch(QStringLiteral("Start Vocarra when I log in"), switches);
    autostart_var->setObjectName(QStringLiteral("autostart_var"));
    autostart_var->setChecked(starts_with_session());
    QObject::connect(autostart_var, &Switch::toggled, switches, [this](bool on) {
        try {
            set_starts_with_session(on, executable_path());
        } catch (const std::exception& e) {
            options.dialogs->error(root.get(), QString::fromUtf8(e.what()));
            const QSignalBlocker quiet(autostart_var);
            autostart_var->setChecked(starts_with_session());
        }
    });
    sl->addWidget(sounds_var);
    sl->addWidget(minimized_var);
    sl->addWidget(autostart_var);
    place(switches, add_label(QStringLiteral("Options"), QString()));

    auto* save = new QPushButton(QStringLiteral("Save settings"), card);
    save->setObjectName(QStringLiteral("settings_save_btn"));
    size_button(save, 150, 40);
    save->setFont(ui_font(13, true));
    save->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 20));
    save->setCursor(Qt::PointingHandCursor);
    QObject::connect(save, &QPushButton::clicked, card, [this] { save_settings(); });
    auto* save_holder = new QWidget(card);
    auto* shl = new QVBoxLayout(save_holder);
    shl->setContentsMargins(0, 8, 0, 2);
    shl->addWidget(save);
    grid->addWidget(save_holder, row, 1, Qt::AlignLeft | Qt::AlignTop);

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

void App::save_settings() {
    const std::string old_model = settings.whisper_model();
    const CleanupMode old_mode = settings.cleanup_mode();

    Json record = *settings.snapshot();
    std::string hotkey = hotkey_var->currentText().trimmed().toLower().toStdString();
    record["hotkey"] = hotkey.empty() ? std::string("ctrl+alt") : hotkey;
    const std::optional<int> id = _chosen_mic();
    record["mic"] = id ? Json(*id) : Json(nullptr);
    record["cleanup_mode"] =
        cleanup_mode_text(mode_fast->isChecked() ? CleanupMode::Fast : CleanupMode::Best);
    record["whisper_model"] = whisper_var->currentText().toStdString();
    record["sounds"] = sounds_var->isChecked();
    record["start_minimized"] = minimized_var->isChecked();
    settings.replace(std::move(record));

    if (!_save_settings_file()) {
        return;
    }
    try {
        engine->install_hotkey();
    } catch (const std::exception& e) {
        options.dialogs->error(
            root.get(), QStringLiteral("That hotkey didn't work: ") + QString::fromUtf8(e.what()));
    }
    if (settings.whisper_model() != old_model) {
        options.run_in_background([this] { engine->load_models(); });
    } else if (settings.cleanup_mode() != old_mode) {
        engine->ensure_cleaner();
        if (settings.cleanup_mode() == CleanupMode::Fast) {
            model_var->setText(QStringLiteral("Fastest mode (instant tidy-up)"));
        }
    }
    _update_hint();
    set_state_text(QStringLiteral("Settings saved"));
}

}  // namespace vocarra
