// The main of the test programs that need a Qt application: windows are drawn
// off screen, and every test runs with its own temporary folders.
#include "TempEnvironment.h"

#include "platform/ErrorBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kestrel::test::TempEnvironment processEnvironment;
    kestrel::platform::GuardedApplication application(argc, argv);
    kestrel::test::installTempEnvironmentPerTest();
    return RUN_ALL_TESTS();
}
