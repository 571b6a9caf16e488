#pragma once

#include "grab/Settings.h"

namespace kestrel::test {

// Stores the proxy settings as the Settings tab would, the rest at their defaults.
inline void storeProxy(const ProxySettings& proxy) {
    ProgramSettings settings;
    settings.Proxy = proxy;
    SaveSettings(settings);
}

} // namespace kestrel::test
