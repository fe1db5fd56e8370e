// The service manager's notifications, on a real socket of our own as NOTIFY_SOCKET.
#include "ServiceNotification.h"
#include "Recorder.h"
#include "RecorderOutput.h"
#include "UniqueFd.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using namespace std::chrono_literals;

class ServiceNotificationTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QByteArray path = folder.filePath(QStringLiteral("notify")).toLocal8Bit();
        socket.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(socket.Valid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ASSERT_EQ(::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::setenv("NOTIFY_SOCKET", path.constData(), 1);
    }
    void TearDown() override { ::unsetenv("NOTIFY_SOCKET"); }

    // The next message the manager would read, waiting for it at most a few seconds.
    QByteArray next() const {
        pollfd ready{socket.Get(), POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(socket.Get(), buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

    QTemporaryDir folder;
    UniqueFd socket;
};

TEST_F(ServiceNotificationTest, TheManagerHearsReadyTheStatusTheWatchdogAndTheStop) {
    ServiceNotification notification(QStringLiteral("salon : "));
    RecorderOutput& output = notification;
    output.Recording(QStringLiteral("/var/lib/korvanel/salon.txt"));
    EXPECT_EQ(next(), "READY=1\nSTATUS=salon : Enregistrement dans /var/lib/korvanel/salon.txt");
    output.Said(QStringLiteral("carte débranchée"));
    EXPECT_EQ(next(), "STATUS=salon : carte débranchée");
    output.Alive({}, true);
    EXPECT_EQ(next(), "WATCHDOG=1");
    output.Stopping();
    EXPECT_EQ(next(), "STOPPING=1");
}

// A manager that never reads its socket: the sender ends up blocked in the send, and the owner
// still gets its thread back within the bound.
TEST_F(ServiceNotificationTest, ASenderHeldByAManagerThatNeverReadsIsJoinedWithinTheBound) {
    std::optional<ServiceNotification> notification(std::in_place);
    bool blocked = false;
    // The socket's queue holds a few datagrams (net.unix.max_dgram_qlen), then sends wait.
    for (int i = 0; i < 100000 && !blocked; ++i) {
        notification->Said(QStringLiteral("ligne %1").arg(i));
        blocked = !notification->Flush(200ms);
    }
    ASSERT_TRUE(blocked);
    const auto before = std::chrono::steady_clock::now();
    notification.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

} // namespace
