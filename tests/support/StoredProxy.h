#pragma once

#include "grab/Settings.h"

#include <gtest/gtest.h>

namespace kestrel::test {

// Stores the proxy settings as the Settings tab would, the rest at their defaults.
inline void storeProxy(const ProxySettings& proxy) {
    ProgramSettings settings;
    settings.Proxy = proxy;
    EXPECT_EQ(SaveSettings(settings), StoreOutcome::Stored);
}

} // namespace kestrel::test
