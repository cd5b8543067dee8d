#include "ui/portal/portal_request.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>

#include "core/log.h"

namespace vocarra {

bool portal_offers(const char* interface) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(PORTAL_SERVICE)).value()) {
        return false;
    }
    // The portal may run without this interface: ask for its version.
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(PORTAL_SERVICE), QString::fromLatin1(PORTAL_PATH),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(interface), QStringLiteral("version")});
    return bus.call(get, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

PortalRequests::PortalRequests(QDBusConnection bus, QString interface, QString what)
    : bus_(std::move(bus)), interface_(std::move(interface)), what_(std::move(what)) {}

void PortalRequests::request(const QString& method, QList<QVariant> args, QVariantMap options,
                             Done done) {
    const QString token = QStringLiteral("vocarra%1").arg(++tokens_);
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus_.connect(QString::fromLatin1(PORTAL_SERVICE), path,
                 QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                 SLOT(response(QDBusMessage)));
    pending_[path] = std::move(done);
    options.insert(QStringLiteral("handle_token"), token);
    if (method == QLatin1String("CreateSession")) {
        options.insert(QStringLiteral("session_handle_token"), token);
    }
    args.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(PORTAL_SERVICE), QString::fromLatin1(PORTAL_PATH), interface_, method);
    call.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, path, method](QDBusPendingCallWatcher* w) {
                if (w->isError()) {
                    log("The desktop's " + what_.toStdString() + " portal failed:",
                        method.toStdString(), w->error().message().toStdString());
                    pending_.erase(path);
                }
                w->deleteLater();
            });
}

void PortalRequests::response(const QDBusMessage& m) {
    const QList<QVariant> args = m.arguments();
    const auto found = pending_.find(m.path());
    if (found == pending_.end() || args.size() < 2) {
        return;
    }
    Done done = std::move(found->second);
    pending_.erase(found);
    const uint code = args[0].toUInt();
    if (code != 0) {
        log("The desktop's " + what_.toStdString() + " portal refused (answer", code, ")");
        return;
    }
    done(qdbus_cast<QVariantMap>(args[1]));
}

}  // namespace vocarra
