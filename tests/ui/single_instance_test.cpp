#include "ui/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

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

// The later start runs on a thread of its own, as a second process would, while this
// thread serves the first copy's socket.
TEST(SingleInstance, ALaterStartAsksTheFirstToShowItsWindow) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    SingleInstance first(name);
    ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    int shown = 0;
    first.on_show_request([&shown] { ++shown; });

    std::atomic<int> role{-1};
    std::thread later([&] {
        SingleInstance second(name);
        role = static_cast<int>(second.claim(std::chrono::seconds(10)));
    });
    const QDeadlineTimer deadline(test::WAIT_LIMIT);
    while (role.load() < 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    later.join();
    ASSERT_GE(role.load(), 0) << "timed out waiting for the later start's answer";
    EXPECT_EQ(role.load(), static_cast<int>(SingleInstance::Role::Other));
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, ACopyThatDoesNotAnswerIsSaidSo) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    SingleInstance first(name);
    ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    // No events are served here: the first copy holds the lock but never answers.
    SingleInstance second(name);
    EXPECT_EQ(second.claim(std::chrono::milliseconds(300)), SingleInstance::Role::Unanswered);
}

TEST(SingleInstance, TheLockIsFreeAgainOnceTheFirstCopyEnds) {
    TempDir dir;
    const QString name = instance_name("test-user", dir.path());
    {
        SingleInstance first(name);
        ASSERT_EQ(first.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
    }
    SingleInstance next(name);
    EXPECT_EQ(next.claim(std::chrono::milliseconds(100)), SingleInstance::Role::First);
}

}  // namespace
}  // namespace vocarra
