#include "support/Files.h"
#include "support/Recorders.h"

#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

// An xdg-open of our own on PATH that writes down each target it is given.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = test::tempPath("bin");
        m_log = m_folder / "opened.txt";
        fs::path script =
            test::writeFile(m_folder / "xdg-open",
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_log.string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_savedPath = path != nullptr ? path : "";
        setenv("PATH", (m_folder.string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

    std::string waitForLog() const {
        for (int i = 0; i < 500; ++i) {
            std::string text = fs::exists(m_log) ? test::fileBytes(m_log) : "";
            if (!text.empty())
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    fs::path m_folder;
    fs::path m_log;
    std::string m_savedPath;
};

TEST_F(FakeXdgOpen, OpensTheAddressInUtf8WithoutWaitingOrLeavingAZombie) {
    XdgShell shell;
    shell.execute({"print", "http://ignored.example/", "", "", SW_SHOW});
    shell.execute({"open", "http://example.test/\xF1\xEF\xE8\xF1\xEE\xEA", "", "", SW_SHOW});

    EXPECT_EQ(waitForLog(), "http://example.test/список\n");
    // The intermediate child has been reaped and the opener is not our child.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeXdgOpen, IsQuietWhenNoOpenerIsInstalled) {
    setenv("PATH", (m_folder / "none").c_str(), 1);
    XdgShell shell;
    shell.execute({"open", "http://example.test/", "", "", SW_SHOW});
    EXPECT_FALSE(fs::exists(m_log));
}

TEST(Shell, RequestsGoToTheShellInForce) {
    test::RecordingShell recorder;
    shellExecute({"open", "http://a.example/b", "", "", SW_SHOW});
    ASSERT_EQ(recorder.Requests.size(), 1u);
    EXPECT_EQ(recorder.Requests[0].File, "http://a.example/b");
}

} // namespace
} // namespace kestrel::platform
