#include "ProxySite.h"

namespace kestrel {

tProxyPage& tProxySite::addPage(std::string name, std::string url) {
    return Pages.emplace_back(std::move(name), std::move(url));
}

void tProxySite::addNumberedPages(const std::function<std::string(std::int32_t)>& urlFor) {
    if (MinPage >= MaxPage)
        return;
    // Counted in 64 bits so that a range ending at the largest 32-bit number ends.
    for (std::int64_t n = MinPage; n <= MaxPage; ++n) {
        auto number = static_cast<std::int32_t>(n);
        addPage(std::to_string(number), urlFor(number));
    }
}

const tMarkerRules& tProxySite::rulesFor(const tProxyPage& page) const {
    return page.Unique ? static_cast<const tMarkerRules&>(page) : *this;
}

} // namespace kestrel
