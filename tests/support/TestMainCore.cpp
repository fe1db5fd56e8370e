#include <QCoreApplication>
#include <gtest/gtest.h>

// For the tests of the Qt Core layers: no GUI library is linked, so none can creep in unseen.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
