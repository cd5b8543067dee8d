#include "ui/app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/constants.h"
#include "core/history.h"
#include "core/log.h"
#include "core/paths.h"
#include "ui/history_page.h"
#include "ui/home_page.h"
#include "ui/indicator.h"
#include "ui/settings_page.h"
#include "ui/theme.h"
#include "ui/words_page.h"

namespace vocarra {

namespace {

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

// The state dot: pink while recording (a late text of the previous dictation included),
// gold when ready for a tap, muted while busy or after a failure.
const char* state_dot_colour(EngineState state, bool recording) {
    if (recording) {
        return PINK;
    }
    switch (state) {
        case EngineState::Idle:
        case EngineState::Done:
            return GOLD;
        case EngineState::Listening:
        case EngineState::Working:
        case EngineState::Error:
            return MUTED;
    }
    return MUTED;
}

// Sends the main window's close box to a callback instead of closing.
class CloseFilter final : public QObject {
  public:
    CloseFilter(QObject* parent, std::function<void()> on_close)
        : QObject(parent), on_close_(std::move(on_close)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            on_close_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> on_close_;
};

void fill_defaults(AppOptions& o) {
    if (!o.engine_factory) {
        throw std::invalid_argument("App: no engine factory");
    }
    if (!o.list_mics) {
        throw std::invalid_argument("App: no microphone list");
    }
    if (!o.dialogs) {
        o.dialogs = make_qt_dialogs();
    }
    if (!o.exit_process) {
        o.exit_process = [](int status) {
            std::fflush(nullptr);
            std::_Exit(status);
        };
    }
    if (!o.run_in_background) {
        o.run_in_background = [](std::function<void()> job) {
            std::thread(std::move(job)).detach();
        };
    }
}

}  // namespace

App::App(AppOptions opts)
    : options_(std::move(opts)),
      settings_file_(paths().SETTINGS_FILE),
      history_file_(paths().HISTORY_FILE) {
    fill_defaults(options_);
    // 1. The settings record and the history list.
    settings_.replace(settings_file_.load(DEFAULT_SETTINGS()));
    history_ = HistoryList(history_file_.load(Json::array()));
    // 2-3. The UI queue exists as a member; the engine starts its worker here.
    engine_ = options_.engine_factory(settings_, ui_queue_);
    // 4-5. The window with its four pages, and the recording indicator.
    build_window();
    for (const DataFile* file : {&settings_file_, &history_file_}) {
        if (file->locked()) {
            set_state_text(QString::fromStdString(file->refusal()));
        }
    }
    indicator_ = std::make_unique<RecordingIndicator>([this] { return engine_->mic_level(); });
    // 6. The message pump.
    poll_timer_ = new QTimer(root_.get());
    poll_timer_->setSingleShot(true);
    QObject::connect(poll_timer_, &QTimer::timeout, root_.get(), [this] { poll(); });
    poll_timer_->start(100);
    // 7. The agreement, or the start-up sequence at once.
    if (!settings_.disclaimer_accepted()) {
        QTimer::singleShot(150, root_.get(), [this] { show_disclaimer(); });
    } else {
        options_.run_in_background([this] { startup(); });
    }
}

App::~App() = default;

int App::run() {
    start_tray();
    QApplication::setQuitOnLastWindowClosed(false);
    root_->show();
    return QApplication::exec();
}

void App::startup() {
    engine_->load_models();
    // A hotkey that cannot be set is said on the state line; the window and the tray
    // keep working.
    engine_->start_hotkey();
}

void App::build_window() {
    root_ = std::make_unique<QMainWindow>();
    root_->setObjectName(QStringLiteral("root"));
    root_->setWindowTitle(qs(APP_NAME));
    root_->setStyleSheet(QStringLiteral("QMainWindow#root { background: %1; }").arg(NAVY));
    root_->resize(900, 600);
    root_->setMinimumSize(760, 500);
    set_window_icon();
    QTimer::singleShot(400, root_.get(), [this] { set_window_icon(); });
    root_->installEventFilter(new CloseFilter(root_.get(), [this] { hide_to_tray(); }));

    auto* central = new QWidget(root_.get());
    central->setObjectName(QStringLiteral("central"));
    central->setStyleSheet(QStringLiteral("QWidget#central { background: %1; }").arg(NAVY));
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    root_->setCentralWidget(central);
    outer->addWidget(build_sidebar(central));
    outer->addWidget(build_page_area(central), 1);

    show_page("home");

    if (settings_.start_minimized() || options_.start_hidden) {
        QTimer::singleShot(300, root_.get(), [this] {
            // Without a tray nothing could bring a hidden window back, so it stays.
            if (tray_ != nullptr) {
                hide_to_tray();
            }
        });
    }
}

QWidget* App::build_sidebar(QWidget* parent) {
    auto* sidebar = new QFrame(parent);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(210);
    sidebar->setStyleSheet(QStringLiteral("QFrame#sidebar { background: %1; }").arg(NAVY2));
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);

    auto* logo_row = new QHBoxLayout();
    logo_row->setContentsMargins(18, 22, 18, 6);
    logo_row->setSpacing(10);
    QPixmap logo_image(qs(resource_path("icon.png").string()));
    if (!logo_image.isNull()) {
        auto* logo = new QLabel(sidebar);
        logo->setPixmap(logo_image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setFixedSize(40, 40);
        logo->setStyleSheet(label_style(CREAM));
        logo_row->addWidget(logo);
    }
    logo_row->addWidget(make_label(qs(APP_NAME), sidebar, 20, true, CREAM));
    logo_row->addStretch(1);
    side->addLayout(logo_row);

    auto* tagline = make_label(QStringLiteral("Private voice typing"), sidebar, 12, false, MUTED);
    tagline->setContentsMargins(20, 0, 0, 0);
    side->addWidget(tagline);
    side->addSpacing(26 - 3);

    const std::pair<const char*, const char*> nav[] = {{"home", "  Home"},
                                                       {"history", "  History"},
                                                       {"words", "  Words it knows"},
                                                       {"settings", "  Settings"}};
    for (const auto& [key, label] : nav) {
        auto* b = new QPushButton(QString::fromUtf8(label), sidebar);
        b->setObjectName(QStringLiteral("nav_%1").arg(key));
        b->setFont(ui_font(14));
        b->setFixedHeight(40);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::TabFocus);
        const std::string k = key;
        QObject::connect(b, &QPushButton::clicked, root_.get(), [this, k] { show_page(k); });
        auto* row = new QHBoxLayout();
        row->setContentsMargins(12, 3, 12, 3);
        row->addWidget(b);
        side->addLayout(row);
        nav_buttons_[key] = b;
    }
    side->addStretch(1);

    auto* status_wrap = new QHBoxLayout();
    status_wrap->setContentsMargins(12, 14, 12, 14);
    status_wrap->addWidget(build_status_card(sidebar));
    side->addLayout(status_wrap);
    return sidebar;
}

QWidget* App::build_status_card(QWidget* parent) {
    auto* status = new QFrame(parent);
    status->setObjectName(QStringLiteral("status"));
    status->setStyleSheet(
        QStringLiteral("QFrame#status { background: %1; border-radius: 14px; }").arg(CARD));
    auto* status_row = new QHBoxLayout(status);
    status_row->setContentsMargins(12, 10, 10, 10);
    status_row->setSpacing(6);
    dot_ = new QLabel(QString(QChar(0x25CF)), status);
    dot_->setObjectName(QStringLiteral("state_dot"));
    dot_->setFont(ui_font(16));
    dot_->setAlignment(Qt::AlignTop);
    set_dot(MUTED);
    state_ = make_label(QStringLiteral("Starting up..."), status, 12, false, TEXT);
    state_->setObjectName(QStringLiteral("state_var"));
    state_->setWordWrap(true);
    state_->setFixedWidth(130);
    state_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_row->addWidget(dot_, 0, Qt::AlignVCenter);
    status_row->addWidget(state_, 1);
    return status;
}

QWidget* App::build_page_area(QWidget* parent) {
    auto* area = new QFrame(parent);
    area->setObjectName(QStringLiteral("area"));
    area->setStyleSheet(QStringLiteral("QFrame#area { background: %1; }").arg(NAVY));
    auto* area_col = new QVBoxLayout(area);
    area_col->setContentsMargins(24, 22, 24, 10);
    area_col->setSpacing(0);
    page_area_ = new QStackedWidget(area);
    page_area_->setObjectName(QStringLiteral("page_area"));
    page_area_->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    area_col->addWidget(page_area_, 1);
    area_col->addSpacing(8);

    home_ = new HomePage(*this, history_);
    history_page_ = new HistoryPage(*this, history_);
    words_ = new WordsPage(*this);
    settings_page_ = new SettingsPage(*this, options_.list_mics);
    const std::pair<const char*, QWidget*> pages[] = {{"home", home_},
                                                      {"history", history_page_},
                                                      {"words", words_},
                                                      {"settings", settings_page_}};
    for (const auto& [key, page] : pages) {
        page->setObjectName(QStringLiteral("page_%1").arg(key));
        page->setAttribute(Qt::WA_TranslucentBackground);
        pages_[key] = page;
        page_area_->addWidget(page);
    }
    // What one page changes and another shows.
    QObject::connect(history_page_, &HistoryPage::corrections_changed, words_,
                     &WordsPage::refresh_boxes);
    QObject::connect(settings_page_, &SettingsPage::saved, home_, &HomePage::update_hint);

    model_line_ = make_label(QString(), area, 10, false, MUTED);
    model_line_->setObjectName(QStringLiteral("model_var"));
    area_col->addWidget(model_line_);
    area_col->addWidget(make_label(qs(FOOTER), area, 10, false, MUTED));
    return area;
}

void App::show_page(const std::string& key) {
    auto it = pages_.find(key);
    if (it == pages_.end()) {
        return;
    }
    page_area_->setCurrentWidget(it->second);
    for (auto& [k, b] : nav_buttons_) {
        const bool on = k == key;
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 10px; text-align: left; padding-left: 8px; }"
                           "QPushButton:hover { background: %3; }")
                .arg(on ? CARD : "transparent", on ? GOLD : TEXT, CARD));
    }
    if (key == "history") {
        history_page_->refresh();
    }
    settings_page_->update_mic_monitor();
}

void App::set_window_icon() {
    // Two independent attempts; a missing or unreadable file leaves the default icon.
    QIcon ico(qs(resource_path("icon.ico").string()));
    if (!ico.isNull() && !ico.availableSizes().isEmpty()) {
        QApplication::setWindowIcon(ico);
        root_->setWindowIcon(ico);
    }
    QPixmap png(qs(resource_path("icon.png").string()));
    if (!png.isNull()) {
        QIcon icon(png);
        root_->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
}

QWidget* App::window() {
    return root_.get();
}

void App::set_state_text(const QString& text) {
    state_->setText(breakable(text));
}

void App::set_model_text(const QString& text) {
    model_line_->setText(text);
}

void App::run_in_background(std::function<void()> job) {
    options_.run_in_background(std::move(job));
}

void App::set_dot(const char* colour) {
    dot_->setStyleSheet(label_style(colour));
}

void App::update_cancel_offers() {
    const bool recording = engine_->recording();
    home_->offer_cancelled(cancelled_kept_ && !recording);
    if (tray_ != nullptr) {
        QMenu* menu = tray_->contextMenu();
        const auto offer = [&](QAction* action, bool shown) {
            const bool in_menu = menu->actions().contains(action);
            if (shown && !in_menu) {
                menu->insertAction(tray_quit_, action);
            } else if (!shown && in_menu) {
                menu->removeAction(action);
            }
        };
        offer(tray_cancel_, recording);
        offer(tray_use_cancelled_, cancelled_kept_ && !recording);
    }
}

void App::poll() {
    while (auto message = ui_queue_.try_take()) {
        try {
            if (auto* s = std::get_if<StateMessage>(&*message)) {
                set_state_text(QString::fromStdString(s->text));
                const bool rec = engine_->recording();
                home_->set_recording(rec);
                set_dot(state_dot_colour(s->state, rec));
                update_cancel_offers();
                indicator_->follow(s->state, QString::fromStdString(s->text), rec);
                settings_page_->update_mic_monitor();
            } else if (auto* w = std::get_if<WordsMessage>(&*message)) {
                indicator_->show_words(QString::fromStdString(w->text));
            } else if (auto* c = std::get_if<CancelledMessage>(&*message)) {
                cancelled_kept_ = c->kept;
                update_cancel_offers();
            } else if (auto* m = std::get_if<ModelMessage>(&*message)) {
                set_model_text(QStringLiteral("Cleanup model: ") + QString::fromStdString(m->text));
            } else if (auto* h = std::get_if<HistoryMessage>(&*message)) {
                history_.add(h->record);
                save_history();  // a failure is logged and shown; the entry stays
                home_->set_last_text(QString::fromStdString(h->record.clean));
                history_page_->refresh();
            }
        } catch (const std::exception& e) {
            // One bad message never stops the pump.
            log("Message failed:", e.what());
        }
    }
    poll_timer_->start(100);
}

SaveResult App::save_history() {
    return save_file(history_file_, history_.to_json(), "history");
}

SaveResult App::save_settings_file() {
    return save_file(settings_file_, *settings_.snapshot(), "settings");
}

SaveResult App::save_file(const DataFile& file, const Json& data, const char* what) {
    try {
        file.save(data);
        return SaveResult::Written;
    } catch (const SaveRefused& e) {
        log(e.what());
        set_state_text(QString::fromUtf8(e.what()));
        return SaveResult::KeptInMemory;
    } catch (const std::exception& e) {
        log(std::string("Couldn't save ") + what + ":", e.what());
        set_state_text(QStringLiteral("Couldn't save %1: ").arg(QLatin1String(what)) +
                       QString::fromUtf8(e.what()));
        return SaveResult::Failed;
    }
}

}  // namespace vocarra
