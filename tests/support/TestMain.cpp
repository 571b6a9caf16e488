// The main of the test programs without a window.
#include "TempEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrel::test::installTempEnvironmentPerTest();
    return RUN_ALL_TESTS();
}
