#pragma once

#include "ProxySite.h"

#include <memory>
#include <vector>

namespace kestrel {

// The ordered list of sites, in the order of the site-list file. It owns the
// sites; a site keeps its address for as long as the catalogue holds it.
class SiteCatalogue {
public:
    // Appends a site at the end and gives it back.
    tProxySite& append(std::unique_ptr<tProxySite> site);
    int count() const { return static_cast<int>(m_sites.size()); }
    tProxySite& site(int index) { return *m_sites.at(static_cast<std::size_t>(index)); }
    const tProxySite& site(int index) const { return *m_sites.at(static_cast<std::size_t>(index)); }
    // Destroys every site, in list order.
    void clear();

private:
    std::vector<std::unique_ptr<tProxySite>> m_sites;
};

} // namespace kestrel
