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
#include <QPlainTextEdit>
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
#include "ui/indicator.h"
#include "ui/theme.h"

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

App::App(AppOptions opts) : options(std::move(opts)) {
    fill_defaults(options);
    // 1. The settings record and the history list.
    settings.replace(load_json(paths().SETTINGS_FILE, DEFAULT_SETTINGS()));
    const Json stored = load_json(paths().HISTORY_FILE, Json::array());
    for (const Json& record : stored) {
        history.push_back(HistoryItem{next_history_id_++, record});
    }
    // 2-3. The UI queue exists as a member; the engine starts its worker here.
    engine = options.engine_factory(settings, ui_queue);
    // 4-5. The window with its four pages, and the recording indicator.
    _build_window();
    indicator = std::make_unique<RecordingIndicator>([this] { return engine->mic_level(); });
    // 6. The message pump.
    poll_timer_ = new QTimer(root.get());
    poll_timer_->setSingleShot(true);
    QObject::connect(poll_timer_, &QTimer::timeout, root.get(), [this] { _poll(); });
    poll_timer_->start(100);
    // 7. The agreement, or the start-up sequence at once.
    if (!settings.disclaimer_accepted()) {
        QTimer::singleShot(150, root.get(), [this] { _show_disclaimer(); });
    } else {
        options.run_in_background([this] { _startup(); });
    }
}

App::~App() = default;

int App::run() {
    start_tray();
    QApplication::setQuitOnLastWindowClosed(false);
    root->show();
    return QApplication::exec();
}

void App::_startup() {
    engine->load_models();
    // A hotkey that cannot be set is said on the state line; the window and the tray
    // keep working.
    engine->start_hotkey();
}

void App::_build_window() {
    root = std::make_unique<QMainWindow>();
    root->setObjectName(QStringLiteral("root"));
    root->setWindowTitle(qs(APP_NAME));
    root->setStyleSheet(QStringLiteral("QMainWindow#root { background: %1; }").arg(NAVY));
    root->resize(900, 600);
    root->setMinimumSize(760, 500);
    _set_window_icon();
    QTimer::singleShot(400, root.get(), [this] { _set_window_icon(); });
    root->installEventFilter(new CloseFilter(root.get(), [this] { hide_to_tray(); }));

    auto* central = new QWidget(root.get());
    central->setObjectName(QStringLiteral("central"));
    central->setStyleSheet(QStringLiteral("QWidget#central { background: %1; }").arg(NAVY));
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    root->setCentralWidget(central);

    // Sidebar.
    auto* sidebar = new QFrame(central);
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
        logo = new QLabel(sidebar);
        logo->setPixmap(logo_image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setFixedSize(40, 40);
        logo->setStyleSheet(label_style(CREAM));
        logo_row->addWidget(logo);
    }
    auto* name = new QLabel(qs(APP_NAME), sidebar);
    name->setFont(ui_font(20, true));
    name->setStyleSheet(label_style(CREAM));
    logo_row->addWidget(name);
    logo_row->addStretch(1);
    side->addLayout(logo_row);

    auto* tagline = new QLabel(QStringLiteral("Private voice typing"), sidebar);
    tagline->setFont(ui_font(12));
    tagline->setStyleSheet(label_style(MUTED));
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
        QObject::connect(b, &QPushButton::clicked, root.get(), [this, k] { show_page(k); });
        auto* row = new QHBoxLayout();
        row->setContentsMargins(12, 3, 12, 3);
        row->addWidget(b);
        side->addLayout(row);
        nav_buttons[key] = b;
    }
    side->addStretch(1);

    auto* status = new QFrame(sidebar);
    status->setObjectName(QStringLiteral("status"));
    status->setStyleSheet(
        QStringLiteral("QFrame#status { background: %1; border-radius: 14px; }").arg(CARD));
    auto* status_row = new QHBoxLayout(status);
    status_row->setContentsMargins(12, 10, 10, 10);
    status_row->setSpacing(6);
    dot = new QLabel(QString(QChar(0x25CF)), status);
    dot->setFont(ui_font(16));
    dot->setAlignment(Qt::AlignTop);
    _set_dot(MUTED);
    state_var = new QLabel(QStringLiteral("Starting up..."), status);
    state_var->setObjectName(QStringLiteral("state_var"));
    state_var->setFont(ui_font(12));
    state_var->setStyleSheet(label_style(TEXT));
    state_var->setWordWrap(true);
    state_var->setFixedWidth(130);
    state_var->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_row->addWidget(dot, 0, Qt::AlignVCenter);
    status_row->addWidget(state_var, 1);
    auto* status_wrap = new QHBoxLayout();
    status_wrap->setContentsMargins(12, 14, 12, 14);
    status_wrap->addWidget(status);
    side->addLayout(status_wrap);
    outer->addWidget(sidebar);

    // Page area with the footer.
    auto* area = new QFrame(central);
    area->setObjectName(QStringLiteral("area"));
    area->setStyleSheet(QStringLiteral("QFrame#area { background: %1; }").arg(NAVY));
    auto* area_col = new QVBoxLayout(area);
    area_col->setContentsMargins(24, 22, 24, 10);
    area_col->setSpacing(0);
    page_area = new QStackedWidget(area);
    page_area->setStyleSheet(QStringLiteral("QStackedWidget { background: transparent; }"));
    area_col->addWidget(page_area, 1);
    area_col->addSpacing(8);
    outer->addWidget(area, 1);

    for (const char* key : {"home", "history", "words", "settings"}) {
        auto* page = new QWidget();
        page->setObjectName(QStringLiteral("page_%1").arg(key));
        page->setAttribute(Qt::WA_TranslucentBackground);
        pages[key] = page;
        page_area->addWidget(page);
    }
    _build_home(pages["home"]);
    _build_history(pages["history"]);
    _build_words(pages["words"]);
    _build_settings(pages["settings"]);

    model_var = new QLabel(QString(), area);
    model_var->setObjectName(QStringLiteral("model_var"));
    model_var->setFont(ui_font(10));
    model_var->setStyleSheet(label_style(MUTED));
    area_col->addWidget(model_var);
    auto* footer = new QLabel(qs(FOOTER), area);
    footer->setFont(ui_font(10));
    footer->setStyleSheet(label_style(MUTED));
    area_col->addWidget(footer);

    show_page("home");

    if (settings.start_minimized() || options.start_hidden) {
        QTimer::singleShot(300, root.get(), [this] {
            // Without a tray nothing could bring a hidden window back, so it stays.
            if (tray != nullptr) {
                hide_to_tray();
            }
        });
    }
}

void App::show_page(const std::string& key) {
    auto it = pages.find(key);
    if (it == pages.end()) {
        return;
    }
    page_area->setCurrentWidget(it->second);
    for (auto& [k, b] : nav_buttons) {
        const bool on = k == key;
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 10px; text-align: left; padding-left: 8px; }"
                           "QPushButton:hover { background: %3; }")
                .arg(on ? CARD : "transparent", on ? GOLD : TEXT, CARD));
    }
    if (key == "history") {
        refresh_history();
    }
    _update_mic_monitor();
}

QFrame* App::_card(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(
        QStringLiteral("QFrame#card { background: %1; border-radius: 16px; }").arg(CARD));
    return card;
}

void App::_set_window_icon() {
    // Two independent attempts; a missing or unreadable file leaves the default icon.
    QIcon ico(qs(resource_path("icon.ico").string()));
    if (!ico.isNull() && !ico.availableSizes().isEmpty()) {
        QApplication::setWindowIcon(ico);
        root->setWindowIcon(ico);
    }
    QPixmap png(qs(resource_path("icon.png").string()));
    if (!png.isNull()) {
        QIcon icon(png);
        root->setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
}

void App::set_state_text(const QString& text) {
    state_var->setText(breakable(text));
}

void App::_set_dot(const char* colour) {
    dot_colour = QString::fromLatin1(colour);
    dot->setStyleSheet(label_style(colour));
}

void App::_set_talk_look(bool recording) {
    if (talk_btn == nullptr) {
        return;
    }
    if (recording) {
        talk_btn->setText(QString(QChar(0x25A0)) + QStringLiteral("  Stop"));
        talk_btn->setStyleSheet(button_style(PINK, GOLD_DIM, NAVY, 23));
    } else {
        talk_btn->setText(QString(QChar(0x25CF)) + QStringLiteral("  Talk"));
        talk_btn->setStyleSheet(button_style(GOLD, GOLD_DIM, NAVY, 23));
    }
    talk_btn->setProperty("recording", recording);
}

void App::_update_cancel_offers() {
    const bool recording = engine->recording();
    if (use_cancelled_btn != nullptr) {
        const bool offered = cancelled_kept_ && !recording;
        use_cancelled_btn->setVisible(offered);
        talk_aside->setVisible(!offered);
    }
    if (tray != nullptr) {
        QMenu* menu = tray->contextMenu();
        const auto offer = [&](QAction* action, bool shown) {
            const bool in_menu = menu->actions().contains(action);
            if (shown && !in_menu) {
                menu->insertAction(tray_quit, action);
            } else if (!shown && in_menu) {
                menu->removeAction(action);
            }
        };
        offer(tray_cancel, recording);
        offer(tray_use_cancelled, cancelled_kept_ && !recording);
    }
}

void App::_poll() {
    while (auto message = ui_queue.try_take()) {
        try {
            if (auto* s = std::get_if<StateMessage>(&*message)) {
                set_state_text(QString::fromStdString(s->text));
                const bool rec = engine->recording();
                _set_talk_look(rec);
                _set_dot(state_dot_colour(s->state, rec));
                _update_cancel_offers();
                indicator->follow(s->state, QString::fromStdString(s->text));
                _update_mic_monitor();
            } else if (auto* c = std::get_if<CancelledMessage>(&*message)) {
                cancelled_kept_ = c->kept;
                _update_cancel_offers();
            } else if (auto* m = std::get_if<ModelMessage>(&*message)) {
                model_var->setText(QStringLiteral("Cleanup model: ") +
                                   QString::fromStdString(m->text));
            } else if (auto* h = std::get_if<HistoryMessage>(&*message)) {
                history.push_back(
                    HistoryItem{next_history_id_++, history_entry_to_json(h->record)});
                if (history.size() > MAX_HISTORY) {
                    history.erase(history.begin(),
                                  history.begin() +
                                      static_cast<std::ptrdiff_t>(history.size() - MAX_HISTORY));
                }
                _save_history();  // a failure is logged and shown; the entry stays
                last_box->setPlainText(QString::fromStdString(h->record.clean));
                refresh_history();
            }
        } catch (const std::exception& e) {
            // One bad message never stops the pump.
            log("Message failed:", e.what());
        }
    }
    poll_timer_->start(100);
}

Json App::_history_json() const {
    Json list = Json::array();
    for (const HistoryItem& item : history) {
        list.push_back(item.record);
    }
    return list;
}

bool App::_save_history() {
    try {
        save_json(paths().HISTORY_FILE, _history_json());
        return true;
    } catch (const std::exception& e) {
        log("Couldn't save history:", e.what());
        set_state_text(QStringLiteral("Couldn't save history: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool App::_save_settings_file() {
    try {
        save_json(paths().SETTINGS_FILE, *settings.snapshot());
        return true;
    } catch (const std::exception& e) {
        log("Couldn't save settings:", e.what());
        set_state_text(QStringLiteral("Couldn't save settings: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace vocarra
