#include "ui/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include "core/log.h"

namespace vocarra {

namespace {

constexpr char REQUEST[] = "show\n";
constexpr char ANSWER[] = "shown\n";
// An order is its word on a line of its own; the running copy answers this once it obeyed.
constexpr char OBEYED[] = "done\n";

// Sends `request` to the copy listening at `server` and reads its one-line answer; tries
// again until `wait` has passed (a copy may be between taking the lock and listening).
bool exchange(const QString& server, const QByteArray& request, const QByteArray& expected,
              std::chrono::milliseconds wait) {
    const QDeadlineTimer deadline(wait);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(request);
            if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                continue;
            }
            QByteArray answer;
            while (!answer.contains('\n') &&
                   socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                answer += socket.readAll();
            }
            if (answer == expected) {
                return true;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace

QString instance_name(const std::string& user, const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::weakly_canonical(data_dir, ec);
    if (ec) {
        folder = std::filesystem::absolute(data_dir, ec).lexically_normal();
    }
    // A folder named with a slash at its end is the same folder.
    std::string text = folder.string();
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) {
        text.pop_back();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(user));
    hash.addData(QByteArrayView("\n"));
    hash.addData(QByteArray::fromStdString(text));
    return QStringLiteral("vocarra-") + QString::fromLatin1(hash.result().toHex().left(24));
}

QString instance_name(const std::filesystem::path& data_dir) {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        user = qEnvironmentVariable("USERNAME");
    }
    if (user.isEmpty()) {
        user = QDir::homePath();
    }
    return instance_name(user.toStdString(), data_dir);
}

SingleInstance::SingleInstance(const QString& name, InstancePlace place)
    : name_(name),
      place_(std::move(place)),
      lock_(QString::fromStdString((place_.folder / (name.toStdString() + ".lock")).string())) {
    // A lock is stale only when its holder no longer runs, never by its age: a copy may
    // run for weeks.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds wait) {
    const std::filesystem::path lock_file = lock_.fileName().toStdString();
    if (owned_by_another_user(lock_file)) {
        // Not a copy of this user's: whoever made it cannot keep this user's copy out.
        log("A lock file of another user was removed:", lock_file.string());
        QFile::remove(lock_.fileName());
    }
    if (lock_.tryLock(0)) {
        listen();
        return Role::First;
    }
    if (lock_.error() != QLockFile::LockFailedError) {
        // No lock can be made here (the folder is gone or read-only): run, as before this
        // check.
        log("Couldn't make the lock that keeps one copy running:", lock_.fileName().toStdString());
        return Role::First;
    }
    return ask_to_show(wait) ? Role::Other : Role::Unanswered;
}

bool SingleInstance::ask_to_show(std::chrono::milliseconds wait) {
    return exchange(place_.server_name, REQUEST, ANSWER, wait);
}

bool SingleInstance::send_order(const InstancePlace& place, Order order,
                                std::chrono::milliseconds wait) {
    const QByteArray request = QByteArray(order_word(order)) + '\n';
    return exchange(place.server_name, request, OBEYED, wait);
}

void SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a killed copy would refuse the name; this copy holds the lock,
    // so any socket of that name is such a leftover.
    QLocalServer::removeServer(place_.server_name);
    if (!server_->listen(place_.server_name)) {
        log("Couldn't open the socket that keeps one copy running:",
            server_->errorString().toStdString());
        server_.reset();
        return;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                     [this] { serve(); });
}

void SingleInstance::serve() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray line = socket->readLine();
            if (answer(line)) {
                socket->write(line == REQUEST ? ANSWER : OBEYED);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::answer(const QByteArray& line) {
    if (line == REQUEST) {
        log("Another start of Vocarra: the window is shown");
        if (show_) {
            show_();
        }
        return true;
    }
    if (!line.endsWith('\n')) {
        return false;
    }
    const std::optional<Order> order = order_from_word(line.chopped(1).toStdString());
    if (!order) {
        return false;
    }
    log("An order from another start of Vocarra:", order_word(*order));
    if (obey_) {
        obey_(*order);
    }
    return true;
}

void SingleInstance::on_show_request(std::function<void()> show) {
    show_ = std::move(show);
}

void SingleInstance::on_order(std::function<void(Order)> obey) {
    obey_ = std::move(obey);
}

}  // namespace vocarra
