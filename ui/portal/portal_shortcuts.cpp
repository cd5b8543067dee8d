#include "ui/portal/portal_shortcuts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <utility>

#include "core/log.h"
#include "engine/platform/key_names.h"
#include "ui/portal/portal_request.h"

namespace vocarra {

namespace {

constexpr const char* SERVICE = PORTAL_SERVICE;
constexpr const char* PATH = PORTAL_PATH;
constexpr const char* INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* SHORTCUT_ID = "talk";

// One shortcut as the portal takes and gives it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

}  // namespace

}  // namespace vocarra

Q_DECLARE_METATYPE(vocarra::PortalShortcut)

namespace vocarra {

std::string portal_trigger(const std::string& hotkey) {
    std::string out;
    for (const ComboKey& key : parse_key_combo(hotkey).keys) {
        std::string part;
        if (key.name == "ctrl") {
            part = "CTRL";
        } else if (key.name == "alt") {
            part = "ALT";
        } else if (key.name == "shift") {
            part = "SHIFT";
        } else if (key.name == "windows") {
            part = "LOGO";
        } else if (key.name == "enter") {
            part = "Return";
        } else if (key.name == "esc") {
            part = "Escape";
        } else if (key.name.size() == 1) {
            part = key.name;
        } else if (key.name.size() <= 3 && key.name[0] == 'f' &&
                   std::isdigit(static_cast<unsigned char>(key.name[1]))) {
            part = "F" + key.name.substr(1);
        } else {
            // XKB's names: words capitalised and joined by "_" ("scroll lock": Scroll_Lock).
            bool start = true;
            for (char c : key.name) {
                if (c == ' ') {
                    part += '_';
                    start = true;
                    continue;
                }
                part += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                start = false;
            }
            if (part == "Space") {
                part = "space";
            }
        }
        out += (out.empty() ? "" : "+") + part;
    }
    return out;
}

namespace {

// The portal's side of the keyboard, on the GUI thread: the session, the binding and the
// signals.
class PortalPeer final : public QObject {
    Q_OBJECT
  public:
    PortalPeer(QDBusConnection bus, std::function<void(bool)> on_shortcut)
        : bus_(bus),
          requests_(
              new PortalRequests(bus, QString::fromLatin1(INTERFACE), QStringLiteral("shortcut"))),
          on_shortcut_(std::move(on_shortcut)) {
        requests_->setParent(this);
    }

    // Makes a new session and binds the shortcut with `trigger` proposed.
    void bind(const QString& trigger) {
        trigger_ = trigger;
        if (session_.isEmpty()) {
            requests_->request(
                QStringLiteral("CreateSession"), {}, {}, [this](const QVariantMap& results) {
                    session_ = results.value(QStringLiteral("session_handle")).toString();
                    if (session_.isEmpty()) {
                        log("The desktop's shortcut portal gave no session");
                        return;
                    }
                    listen();
                    bind_shortcut();
                });
            return;
        }
        bind_shortcut();
    }

  public slots:
    void activated(const QDBusMessage& m) { shortcut_signal(m, true); }
    void deactivated(const QDBusMessage& m) { shortcut_signal(m, false); }

  private:
    void listen() {
        bus_.connect(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                     QString::fromLatin1(INTERFACE), QStringLiteral("Activated"), this,
                     SLOT(activated(QDBusMessage)));
        bus_.connect(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                     QString::fromLatin1(INTERFACE), QStringLiteral("Deactivated"), this,
                     SLOT(deactivated(QDBusMessage)));
    }

    void bind_shortcut() {
        PortalShortcut s;
        s.id = QString::fromLatin1(SHORTCUT_ID);
        s.properties.insert(QStringLiteral("description"),
                            QStringLiteral("Talk: tap to start and stop, or hold while you speak"));
        s.properties.insert(QStringLiteral("preferred_trigger"), trigger_);
        QList<PortalShortcut> list{s};
        requests_->request(
            QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString()},
            {}, [](const QVariantMap& results) {
                QString given;
                const QDBusArgument shortcuts =
                    results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
                for (const PortalShortcut& bound : qdbus_cast<QList<PortalShortcut>>(shortcuts)) {
                    given =
                        bound.properties.value(QStringLiteral("trigger_description")).toString();
                }
                log("Desktop shortcut bound through the portal:",
                    given.isEmpty() ? std::string("(the desktop's choice)") : given.toStdString());
            });
    }

    void shortcut_signal(const QDBusMessage& m, bool down) {
        const QList<QVariant> args = m.arguments();
        if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session_ ||
            args[1].toString() != QLatin1String(SHORTCUT_ID)) {
            return;
        }
        on_shortcut_(down);
    }

    QDBusConnection bus_;
    PortalRequests* requests_;  // a child
    std::function<void(bool)> on_shortcut_;
    QString session_;
    QString trigger_;
};

// The keyboard: typing through the given keys, the hotkey through the peer.
class PortalKeyboard final : public KeyboardHook {
  public:
    PortalKeyboard(std::shared_ptr<KeyboardHook> keys, std::function<std::string()> hotkey,
                   QDBusConnection bus)
        : keys_(std::move(keys)), hotkey_(std::move(hotkey)) {
        peer_ = new PortalPeer(std::move(bus), [this](bool down) { shortcut(down); });
    }
    ~PortalKeyboard() override {
        if (peer_) {
            peer_->deleteLater();
        }
    }

    Handle hook(std::function<void(const KeyEvent&)> callback) override {
        const std::string text = hotkey_();
        {
            std::lock_guard guard(mutex_);
            raw_ = std::move(callback);
            combo_ = parse_key_combo(text);
        }
        const QString trigger = QString::fromStdString(portal_trigger(text));
        QPointer<PortalPeer> peer = peer_;
        QMetaObject::invokeMethod(
            peer_,
            [peer, trigger] {
                if (peer)
                    peer->bind(trigger);
            },
            Qt::QueuedConnection);
        return RAW;
    }
    void unhook(Handle h) override {
        if (h != RAW) {
            throw KeyboardError("No such keyboard hook");
        }
        std::lock_guard guard(mutex_);
        raw_ = nullptr;
    }
    Handle add_hotkey(const std::string&, std::function<void()> callback) override {
        std::lock_guard guard(mutex_);
        pressed_ = std::move(callback);
        return HOTKEY;
    }
    void remove_hotkey(Handle h) override {
        if (h != HOTKEY) {
            throw KeyboardError("No such hotkey");
        }
        std::lock_guard guard(mutex_);
        pressed_ = nullptr;
    }
    bool is_pressed(const std::string& name) override {
        std::lock_guard guard(mutex_);
        return active_ && std::any_of(combo_.keys.begin(), combo_.keys.end(),
                                      [&](const ComboKey& k) { return k.name == name; });
    }
    void send(const std::string& chord) override { keys_->send(chord); }
    std::vector<std::string> focused_window_classes() override {
        return keys_->focused_window_classes();
    }

  private:
    static constexpr Handle RAW = 1;
    static constexpr Handle HOTKEY = 2;

    // The shortcut went down or came up: as the hotkey's own key events.
    void shortcut(bool down) {
        std::function<void(const KeyEvent&)> raw;
        std::function<void()> pressed;
        std::optional<std::string> name;
        {
            std::lock_guard guard(mutex_);
            active_ = down;
            raw = raw_;
            pressed = pressed_;
            if (!combo_.keys.empty()) {
                name = combo_.keys.back().name;
            }
        }
        if (down && pressed) {
            pressed();  // an ordinary hotkey's press
            return;
        }
        if (raw) {
            // A modifier-only hotkey's press, or any hotkey's release.
            raw(KeyEvent{down ? KeyEvent::Kind::Down : KeyEvent::Kind::Up, name, false});
        }
    }

    std::shared_ptr<KeyboardHook> keys_;
    std::function<std::string()> hotkey_;
    PortalPeer* peer_ = nullptr;
    std::mutex mutex_;
    std::function<void(const KeyEvent&)> raw_;
    std::function<void()> pressed_;
    KeyCombo combo_;
    bool active_ = false;
};

}  // namespace

bool shortcut_portal_available() {
    static const bool available = [] { return portal_offers(INTERFACE); }();
    return available;
}

std::shared_ptr<KeyboardHook> portal_shortcuts(std::shared_ptr<KeyboardHook> keys,
                                               std::function<std::string()> hotkey) {
    if (!shortcut_portal_available()) {
        return nullptr;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    return std::make_shared<PortalKeyboard>(std::move(keys), std::move(hotkey), bus);
}

}  // namespace vocarra

#include "portal_shortcuts.moc"
