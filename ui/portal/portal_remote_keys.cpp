#include "ui/portal/portal_remote_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <QDBusObjectPath>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/log.h"
#include "engine/platform/key_names.h"
#include "ui/portal/portal_request.h"

namespace vocarra {

namespace {

constexpr const char* INTERFACE = "org.freedesktop.portal.RemoteDesktop";
constexpr unsigned KEYBOARD = 1;    // the device types' keyboard bit
constexpr unsigned PERSISTENT = 2;  // persist_mode: until the user revokes it
constexpr int CALL_WAIT_MS = 3000;

// The key symbol a canonical key name stands for.
std::optional<unsigned> keysym_of(const std::string& name) {
    const std::pair<const char*, unsigned> named[] = {
        {"ctrl", XKB_KEY_Control_L},  {"shift", XKB_KEY_Shift_L}, {"alt", XKB_KEY_Alt_L},
        {"windows", XKB_KEY_Super_L}, {"enter", XKB_KEY_Return},  {"esc", XKB_KEY_Escape},
        {"space", XKB_KEY_space},     {"insert", XKB_KEY_Insert},
    };
    for (const auto& [n, sym] : named) {
        if (name == n) {
            return sym;
        }
    }
    const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (sym == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    return xkb_keysym_to_lower(sym);
}

class RemoteKeys final : public KeyboardHook {
  public:
    RemoteKeys(std::shared_ptr<KeyboardHook> inner, std::filesystem::path token_file)
        : inner_(std::move(inner)), token_file_(std::move(token_file)) {
        requests_ =
            new PortalRequests(QDBusConnection::sessionBus(), QString::fromLatin1(INTERFACE),
                               QStringLiteral("remote desktop"));
        start();
    }
    ~RemoteKeys() override { requests_->deleteLater(); }

    Handle hook(std::function<void(const KeyEvent&)> callback) override {
        return inner_->hook(std::move(callback));
    }
    void unhook(Handle h) override { inner_->unhook(h); }
    Handle add_hotkey(const std::string& text, std::function<void()> callback) override {
        return inner_->add_hotkey(text, std::move(callback));
    }
    void remove_hotkey(Handle h) override { inner_->remove_hotkey(h); }
    bool is_pressed(const std::string& name) override { return inner_->is_pressed(name); }
    std::vector<std::string> focused_window_classes() override {
        return inner_->focused_window_classes();
    }

    void send(const std::string& chord) override {
        std::vector<unsigned> modifiers;
        std::optional<unsigned> key;
        for (const ComboKey& k : parse_chord(chord).keys) {
            const std::optional<unsigned> sym = keysym_of(k.name);
            if (!sym) {
                throw KeyboardError("No key for '" + k.typed + "' on this keyboard");
            }
            if (k.modifier) {
                modifiers.push_back(*sym);
            } else {
                key = sym;
            }
        }
        if (!key) {
            throw KeyboardError("The key combination '" + chord + "' has no key to press");
        }
        QString session;
        {
            std::lock_guard guard(mutex_);
            session = session_;
        }
        if (session.isEmpty()) {
            throw KeyboardError("The desktop has not allowed Vocarra to type (remote desktop)");
        }
        std::vector<std::pair<unsigned, unsigned>> presses;
        for (unsigned m : modifiers) {
            presses.emplace_back(m, 1);
        }
        presses.emplace_back(*key, 1);
        presses.emplace_back(*key, 0);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
            presses.emplace_back(*m, 0);
        }
        for (const auto& [sym, state] : presses) {
            notify(session, sym, state);
        }
    }

  private:
    // Asks for a session with the keyboard, handing back the kept grant; keeps the new one.
    void start() {
        requests_->request(
            QStringLiteral("CreateSession"), {}, {}, [this](const QVariantMap& results) {
                const QString session = results.value(QStringLiteral("session_handle")).toString();
                if (session.isEmpty()) {
                    log("The desktop's remote desktop portal gave no session");
                    return;
                }
                QVariantMap devices;
                devices.insert(QStringLiteral("types"), KEYBOARD);
                devices.insert(QStringLiteral("persist_mode"), PERSISTENT);
                const QString token = read_token();
                if (!token.isEmpty()) {
                    devices.insert(QStringLiteral("restore_token"), token);
                }
                const QVariant path = QVariant::fromValue(QDBusObjectPath(session));
                requests_->request(
                    QStringLiteral("SelectDevices"), {path}, devices,
                    [this, session, path](const QVariantMap&) {
                        requests_->request(
                            QStringLiteral("Start"), {path, QString()}, {},
                            [this, session](const QVariantMap& started) {
                                keep_token(
                                    started.value(QStringLiteral("restore_token")).toString());
                                std::lock_guard guard(mutex_);
                                session_ = session;
                                log("Typing through the desktop's remote desktop portal");
                            });
                    });
            });
    }

    void notify(const QString& session, unsigned keysym, unsigned state) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QString::fromLatin1(PORTAL_SERVICE), QString::fromLatin1(PORTAL_PATH),
            QString::fromLatin1(INTERFACE), QStringLiteral("NotifyKeyboardKeysym"));
        call.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariantMap(),
                           static_cast<int>(keysym), state});
        const QDBusMessage answer =
            QDBusConnection::sessionBus().call(call, QDBus::Block, CALL_WAIT_MS);
        if (answer.type() != QDBusMessage::ReplyMessage) {
            throw KeyboardError("The desktop did not take the keys: " +
                                answer.errorMessage().toStdString());
        }
    }

    QString read_token() const {
        QFile f(QString::fromStdString(token_file_.string()));
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.read(4096)).trimmed();
    }

    void keep_token(const QString& token) const {
        if (token.isEmpty() || token == read_token()) {
            return;
        }
        QSaveFile f(QString::fromStdString(token_file_.string()));
        if (!f.open(QIODevice::WriteOnly) || f.write(token.toUtf8()) < 0 || !f.commit()) {
            log("Couldn't keep the desktop's typing grant:", token_file_.string());
            return;
        }
        QFile::setPermissions(QString::fromStdString(token_file_.string()),
                              QFile::ReadOwner | QFile::WriteOwner);
    }

    std::shared_ptr<KeyboardHook> inner_;
    std::filesystem::path token_file_;
    PortalRequests* requests_ = nullptr;
    std::mutex mutex_;
    QString session_;  // once started; under mutex_
};

}  // namespace

std::shared_ptr<KeyboardHook> portal_remote_keys(std::shared_ptr<KeyboardHook> inner,
                                                 std::filesystem::path token_file) {
    if (!portal_offers(INTERFACE)) {
        return nullptr;
    }
    return std::make_shared<RemoteKeys>(std::move(inner), std::move(token_file));
}

}  // namespace vocarra
