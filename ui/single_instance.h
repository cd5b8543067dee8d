#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/command_line.h"
#include "ui/platform/instance_place.h"

namespace vocarra {

// The name that the copies of one user on one data folder share: the same user and
// folder (however the folder is written) always give the same name, another user or
// folder another one.
QString instance_name(const std::string& user, const std::filesystem::path& data_dir);
// instance_name() for the user running this process.
QString instance_name(const std::filesystem::path& data_dir);

// One copy of the program at a time. The first copy holds a lock file and listens on a
// local socket of the shared name, both in a place only this user can enter
// (instance_place()); a later start finds the lock held and asks that copy, through the
// socket, to show its window. A lock or socket left behind by a copy that was killed is
// taken over: the lock names its holder's process, which no longer runs. A lock file that
// belongs to another user is no copy of this user's: it is removed, never obeyed.
// A later start may instead hand the running copy an order (send_order()): the socket
// lies in that place of this user's, so only this user's programs reach it.
class SingleInstance {
  public:
    enum class Role {
        First,       // no other copy runs: this one goes on and listens
        Other,       // another copy runs and was asked to show its window
        Unanswered,  // another copy holds the lock but did not answer in time
    };

    // `name` from instance_name(); `place` from instance_place().
    SingleInstance(const QString& name, InstancePlace place);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Decides this copy's role; an Other or Unanswered copy waits at most `wait` for the
    // running one to answer. A First copy listens from here on (a socket it cannot open
    // is logged, and the program runs without it).
    Role claim(std::chrono::milliseconds wait);

    // What a later start's request does (on the GUI thread): show the window.
    void on_show_request(std::function<void()> show);
    // What a later start's order does (on the GUI thread).
    void on_order(std::function<void(Order)> obey);

    // Hands `order` to the copy listening at `place`; false when no copy took it within
    // `wait` (none runs, or it did not answer). Neither takes the lock nor listens.
    static bool send_order(const InstancePlace& place, Order order, std::chrono::milliseconds wait);

  private:
    bool ask_to_show(std::chrono::milliseconds wait);
    // Answers one request line; false when the line is none of the known ones.
    bool answer(const QByteArray& line);
    void listen();
    void serve();

    QString name_;
    InstancePlace place_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> show_;
    std::function<void(Order)> obey_;
};

}  // namespace vocarra
