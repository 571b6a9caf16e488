#pragma once

#include "support/Files.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kestrel::platform {

// Our own xdg-open, first on PATH, that writes down what it is given to open;
// the folder also holds what else a test puts on PATH.
class FakeXdgOpen : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        m_savedPath = path != nullptr ? path : "";
        setenv("PATH", (m_folder.string() + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

    const std::filesystem::path m_folder = test::tempPath("bin");
    const test::ArgumentRecordingProgram m_xdgOpen{m_folder / "xdg-open"};
    std::string m_savedPath;
};

} // namespace kestrel::platform
