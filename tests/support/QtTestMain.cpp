// The main of the test programs that need a Qt application: windows are drawn
// off screen, and every test runs with its own temporary folders.
#include "TempEnvironment.h"

#include "platform/ErrorBox.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A box nobody is there to close would hang the test: one that a test did not
// ask for fails it instead.
class UnexpectedBoxes final : public kestrel::platform::ErrorReporter,
                              public kestrel::platform::MessageBox {
public:
    void showError(const QString& message) override {
        ADD_FAILURE() << "unexpected error box: " << message.toStdString();
    }
    void show(const std::string& caption, const std::string& text) override {
        ADD_FAILURE() << "unexpected message box: " << caption << ": " << text;
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kestrel::test::TempEnvironment processEnvironment;
    kestrel::platform::GuardedApplication application(argc, argv);
    UnexpectedBoxes unexpected;
    kestrel::platform::Replaceable<kestrel::platform::ErrorReporter>::Override errors(unexpected);
    kestrel::platform::Replaceable<kestrel::platform::MessageBox>::Override messages(unexpected);
    kestrel::test::installTempEnvironmentPerTest();
    return RUN_ALL_TESTS();
}
