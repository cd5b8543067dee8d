#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/limited_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"
#include "ui/platform/posix/private_folder.h"

namespace vocarra {
namespace {

TEST(InstanceName, SameForOneUserAndFolderHoweverWritten) {
    TempDir dir;
    const auto base = instance_name("ann", dir.path() / "Vocarra");
    EXPECT_EQ(instance_name("ann", dir.path() / "Vocarra/"), base);
    EXPECT_EQ(instance_name("ann", dir.path() / "x" / ".." / "Vocarra"), base);
    EXPECT_NE(instance_name("bob", dir.path() / "Vocarra"), base);
    EXPECT_NE(instance_name("ann", dir.path() / "Other"), base);
    // A socket name must stay short (a Unix socket path holds about 100 bytes).
    EXPECT_LE(base.size(), 40);
}

namespace fs = std::filesystem;

// The account that plays another user (nobody).
constexpr uid_t OTHER_UID = 65534;

// The lock and the socket in `folder`, as instance_place() puts them there.
InstancePlace place_in(const fs::path& folder, const QString& name) {
    return {folder, QString::fromStdString((folder / (name.toStdString() + ".socket")).string())};
}

void make_folder(const fs::path& p, fs::perms mode) {
    fs::create_directories(p);
    fs::permissions(p, mode);
}

// The runtime folder is used only when it is this user's alone; a folder another user
// made first under the expected name is never used, whatever its mode.
TEST(InstanceFolder, OnlyAFolderOfThisUserAloneIsUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "playing another user's folders needs root (to hand them over)";
    }
    const auto owner_only = fs::perms::owner_all;
    struct Case {
        const char* name;
        bool runtime_set, runtime_ok;  // $XDG_RUNTIME_DIR given; private
        bool own_taken;                // another user made "vocarra-{uid}" in the temp folder
        const char* chosen;            // "runtime", "own" or "data"
    };
    const Case cases[] = {
        {"the runtime folder", true, true, false, "runtime"},
        {"no runtime folder", false, false, false, "own"},
        {"a runtime folder others can enter", true, false, false, "own"},
        {"the own folder taken by another user", false, false, true, "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path runtime = dir.path() / "run";
        const fs::path temp = dir.path() / "tmp";
        const fs::path data = dir.path() / "data";
        make_folder(runtime, c.runtime_ok ? owner_only : fs::perms::all);
        make_folder(temp, fs::perms::all | fs::perms::sticky_bit);
        make_folder(data, owner_only);
        const fs::path own = temp / ("vocarra-" + std::to_string(::geteuid()));
        if (c.own_taken) {
            make_folder(own, owner_only);
            ASSERT_EQ(::chown(own.c_str(), OTHER_UID, OTHER_UID), 0);
        }
        const fs::path chosen = choose_instance_folder(
            c.runtime_set ? std::optional<fs::path>(runtime) : std::nullopt, temp, data);
        const std::string want = c.chosen;
        EXPECT_EQ(chosen, want == "runtime" ? runtime : want == "own" ? own : data);
        if (want == "own") {
            EXPECT_TRUE(is_private_folder(own));
        }
    }
}

TEST(InstanceFolder, ARuntimeFolderOfAnotherUserOrALinkIsNotUsed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "playing another user's folders needs root (to hand them over)";
    }
    TempDir dir;
    const fs::path theirs = dir.path() / "theirs";
    make_folder(theirs, fs::perms::owner_all);
    ASSERT_EQ(::chown(theirs.c_str(), OTHER_UID, OTHER_UID), 0);
    const fs::path mine = dir.path() / "mine";
    make_folder(mine, fs::perms::owner_all);
    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(mine, link);
    make_folder(dir.path() / "tmp", fs::perms::all | fs::perms::sticky_bit);
    for (const auto& runtime : {theirs, link}) {
        SCOPED_TRACE(runtime);
        EXPECT_NE(choose_instance_folder(runtime, dir.path() / "tmp", dir.path() / "data"),
                  runtime);
    }
}

// Another account's lock file under this user's name does not keep this user's copy out,
// however alive the process it names.
TEST(SingleInstance, ALockFileOfAnotherUserDoesNotBlockAStart) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "playing another user's lock file needs root (to hand it over)";
    }
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    const InstancePlace place = place_in(dir.path(), name);
    // A lock held by a running process (this one), then handed to the other account.
    QLockFile theirs(
        QString::fromStdString((dir.path() / (name.toStdString() + ".lock")).string()));
    theirs.setStaleLockTime(0);
    ASSERT_TRUE(theirs.tryLock(0));
    const std::string lock_file = theirs.fileName().toStdString();
    ASSERT_EQ(::chown(lock_file.c_str(), OTHER_UID, OTHER_UID), 0);
    {
        SingleInstance mine(name, place);
        EXPECT_EQ(mine.claim(std::chrono::milliseconds(300)), SingleInstance::Role::First);
        struct stat st {};
        ASSERT_EQ(::stat(lock_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());  // the lock is this copy's now
    }
}

// The later start runs on a thread of its own, as a second process would, while this
// thread serves the first copy's socket.
TEST(SingleInstance, ALaterStartAsksTheFirstToShowItsWindow) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    SingleInstance first(name, place_in(dir.path(), name));
    ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    int shown = 0;
    first.on_show_request([&shown] { ++shown; });

    std::atomic<int> role{-1};
    test::LimitedThread later([&] {
        SingleInstance second(name, place_in(dir.path(), name));
        role = static_cast<int>(second.claim(std::chrono::seconds(10)));
    });
    const QDeadlineTimer deadline(test::WAIT_LIMIT);
    while (role.load() < 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    later.join("the later start's claim");
    ASSERT_GE(role.load(), 0) << "timed out waiting for the later start's answer";
    EXPECT_EQ(role.load(), static_cast<int>(SingleInstance::Role::Other));
    EXPECT_EQ(shown, 1);
}

// Each order reaches the running copy's handler once, in the order sent; a start that
// finds no copy listening is told so and leaves no lock or socket behind.
TEST(SingleInstance, OrdersReachTheRunningCopy) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    const InstancePlace place = place_in(dir.path(), name);
    EXPECT_FALSE(SingleInstance::send_order(place, Order::Toggle, std::chrono::milliseconds(200)));
    EXPECT_FALSE(std::filesystem::exists(place.server_name.toStdString()));

    SingleInstance first(name, place);
    ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    std::vector<Order> obeyed;
    int shown = 0;
    first.on_order([&obeyed](Order o) { obeyed.push_back(o); });
    first.on_show_request([&shown] { ++shown; });

    const std::vector<Order> sent = {Order::Toggle, Order::Start, Order::Stop, Order::Cancel};
    std::atomic<int> delivered{-1};
    std::thread later([&] {
        int n = 0;
        for (Order o : sent) {
            n += SingleInstance::send_order(place, o, std::chrono::seconds(10)) ? 1 : 0;
        }
        delivered = n;
    });
    const QDeadlineTimer deadline(test::WAIT_LIMIT);
    while (delivered.load() < 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    later.join();
    ASSERT_GE(delivered.load(), 0) << "timed out waiting for the orders to be answered";
    EXPECT_EQ(delivered.load(), 4);
    EXPECT_EQ(obeyed, sent);
    EXPECT_EQ(shown, 0);  // an order shows no window
}

TEST(SingleInstance, ACopyThatDoesNotAnswerIsSaidSo) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    SingleInstance first(name, place_in(dir.path(), name));
    ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    // No events are served here: the first copy holds the lock but never answers.
    SingleInstance second(name, place_in(dir.path(), name));
    EXPECT_EQ(second.claim(std::chrono::milliseconds(300)), SingleInstance::Role::Unanswered);
}

TEST(SingleInstance, TheLockIsFreeAgainOnceTheFirstCopyEnds) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    {
        SingleInstance first(name, place_in(dir.path(), name));
        ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    }
    SingleInstance next(name, place_in(dir.path(), name));
    EXPECT_EQ(next.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
}

}  // namespace
}  // namespace vocarra
