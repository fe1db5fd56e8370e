#include "EventLoop.h"

#include <QCoreApplication>
#include <cstdio>
#include <gtest/gtest.h>

// For the tests of the Qt Core layers: no GUI library is linked, so none can creep in unseen.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    if (const long long waited = FixedWaitMs(); waited > 0)
        std::printf("fixed waits: %lld ms\n", waited);
    return status;
}
