#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>

namespace vocarra {

// The desktop portal's service and object.
inline constexpr const char* PORTAL_SERVICE = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";

// Whether the session bus offers the portal with `interface` (its "version" answers).
bool portal_offers(const char* interface);

// Calls of one portal interface whose answers come as the Response signal of a request
// object: each call names its request by a token of ours, and the signal is subscribed to
// before the call goes out. On the thread the object lives on (the GUI thread).
class PortalRequests final : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void(const QVariantMap& results)>;

    // `what` names the portal in the log ("shortcut", "remote desktop").
    PortalRequests(QDBusConnection bus, QString interface, QString what);

    // Calls `method` with `args` and the options (`handle_token` added, and for
    // CreateSession `session_handle_token`); `done` gets the results of a granted answer.
    // A refusal or a failed call is logged.
    void request(const QString& method, QList<QVariant> args, QVariantMap options, Done done);

    QDBusConnection& bus() { return bus_; }

  public slots:
    void response(const QDBusMessage& m);

  private:
    QDBusConnection bus_;
    QString interface_;
    QString what_;
    int tokens_ = 0;
    std::map<QString, Done> pending_;
};

}  // namespace vocarra
