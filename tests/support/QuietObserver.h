#pragma once

#include "grab/GrabRun.h"

namespace kestrel::test {

// Lets a grab run to its end and tells nobody anything.
struct QuietObserver final : GrabObserver {
    bool siteStarted(const tProxySite&) override { return false; }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string&) override {
        return false;
    }
    void pageFinished(const tProxySite&, const tProxyPage&) override {}
    void entriesFound(std::size_t) override {}
};

} // namespace kestrel::test
