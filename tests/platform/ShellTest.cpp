/*
 * Tests for XdgShell and shellExecute. The FakeXdgOpen fixture's nextRun returns the arguments of
 * the next run of the xdg-open it puts on PATH, or nothing if no run comes within the wait.
 * shellExecute sends each request to the shell currently in force, which a RecordingShell becomes
 * while it exists.
 */
#include "FakeXdgOpen.h"

#include "support/Recorders.h"

#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kestrel::platform {
namespace {

TEST_F(FakeXdgOpen, OpensTheAddressInUtf8WithoutWaitingOrLeavingAZombie) {
    XdgShell shell;
    // A "print" request must not start the opener, so the first recorded run is the "open"
    // request.
    shell.execute({"print", "http://ignored.example/", "", "", SW_SHOW});
    shell.execute({"open", "http://example.test/\xF1\xEF\xE8\xF1\xEE\xEA", "", "", SW_SHOW});

    // The single-byte address bytes reach the opener as this UTF-8 text.
    EXPECT_EQ(m_xdgOpen.nextRun(), std::vector<std::string>{"http://example.test/список"});
    // The intermediate child has been reaped and the opener is not our child.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeXdgOpen, IsQuietWhenNoOpenerIsInstalled) {
    // PATH names a folder that does not exist, so no opener can be found. execute must neither
    // throw nor start a run within 500 ms.
    setenv("PATH", (m_folder / "none").c_str(), 1);
    XdgShell shell;
    shell.execute({"open", "http://example.test/", "", "", SW_SHOW});
    EXPECT_EQ(m_xdgOpen.nextRun(std::chrono::milliseconds(500)), std::nullopt);
}

TEST(Shell, RequestsGoToTheShellInForce) {
    test::RecordingShell recorder;
    shellExecute({"open", "http://a.example/b", "", "", SW_SHOW});
    ASSERT_EQ(recorder.Requests.size(), 1u);
    EXPECT_EQ(recorder.Requests[0].File, "http://a.example/b");
}

} // namespace
} // namespace kestrel::platform
