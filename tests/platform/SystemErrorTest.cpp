/*
 * Checks how system error codes are sorted and worded, who closes a file descriptor, and how
 * termination signals reach Qt code. The tests use the real system: descriptors are opened on
 * /dev/null and probed with fcntl, and signals are raised in the test process itself. Each test
 * stands alone and shares no state with the others.
 */
#include "SystemError.h"
#include "TerminationSignals.h"
#include "UniqueFd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(SystemErrorTest, EachCodeHasOneKind) {
    const struct {
        int error;
        SystemErrorKind kind;
    } cases[] = {
        {ENOENT, SystemErrorKind::NotFound},  {ENXIO, SystemErrorKind::NotFound},
        {ENODEV, SystemErrorKind::NotFound},  {EACCES, SystemErrorKind::Permission},
        {EPERM, SystemErrorKind::Permission}, {EROFS, SystemErrorKind::Permission},
        {EBUSY, SystemErrorKind::Busy},       {EWOULDBLOCK, SystemErrorKind::Busy},
        {ENOSPC, SystemErrorKind::Resource},  {EDQUOT, SystemErrorKind::Resource},
        {EFBIG, SystemErrorKind::Resource},   {EMFILE, SystemErrorKind::Resource},
        {ENOLCK, SystemErrorKind::Resource},  {EIO, SystemErrorKind::Other},
        {EXFULL, SystemErrorKind::Other},     {0, SystemErrorKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifySystemError(c.error), c.kind) << c.error;
}

TEST(SystemErrorTest, ReasonIsASentenceOrTheNumber) {
    EXPECT_EQ(SystemErrorReason(ENOSPC), QStringLiteral("Il n'y a plus de place sur le disque."));
    // ENOLCK is of the Resource kind just like ENOSPC, yet has no sentence of its own: the kind
    // alone does not settle the text.
    EXPECT_EQ(SystemErrorReason(ENOLCK), QStringLiteral("Erreur système n° %1.").arg(ENOLCK));
}

TEST(UniqueFdTest, ClosesOnceAndHandsOver) {
    UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(first.Valid());
    const int number = first.Get();
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), number);
    second = UniqueFd();
    // F_GETFD fails on a closed descriptor. Nothing may be opened between the assignment and this
    // check, since the system could hand out the same number again.
    EXPECT_EQ(::fcntl(number, F_GETFD), -1) << "left open";
    UniqueFd third(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int released = third.Release();
    EXPECT_FALSE(third.Valid());
    // After Release the descriptor is the caller's, so the test has to close it itself.
    EXPECT_NE(::fcntl(released, F_GETFD), -1) << "closed although released";
    ::close(released);
}

// Each signal arrives as Received through the event loop. (Quitting the application is seen
// in a child process, in the port's tests: once quit, a process runs no event loop again.)
TEST(TerminationSignalsTest, SignalsReachTheEventLoop) {
    // Must exist before the first raise, as the default action of these three signals ends the
    // process.
    TerminationSignals endings;
    std::vector<int> received;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        QEventLoop loop;
        // With the loop as context, the connection ends with its round; otherwise a later signal
        // would also call the lambda of a destroyed loop.
        QObject::connect(&endings, &TerminationSignals::Received, &loop, [&](int got) {
            received.push_back(got);
            loop.exit(0);
        });
        // Raised from a timer so that exec is already running when exit is called on the loop.
        QTimer::singleShot(0, &loop, [number] { ::raise(number); });
        // A deadline so that a lost signal fails the test instead of hanging it.
        QTimer::singleShot(5000, &loop, [&loop] { loop.exit(1); });
        EXPECT_EQ(loop.exec(), 0) << number;
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

} // namespace
