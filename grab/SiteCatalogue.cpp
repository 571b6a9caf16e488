/*
 * Owns its sites through unique_ptrs; clear destroys each site in list order, then empties the
 * vector.
 */
#include "SiteCatalogue.h"

namespace kestrel {

tProxySite& SiteCatalogue::append(std::unique_ptr<tProxySite> site) {
    return *m_sites.emplace_back(std::move(site));
}

void SiteCatalogue::clear() {
    for (std::unique_ptr<tProxySite>& site : m_sites)
        site.reset();
    m_sites.clear();
}

} // namespace kestrel
