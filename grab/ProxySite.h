#pragma once

#include "MarkerRules.h"
#include "ProxyPage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// How a site's pages are read.
inline constexpr std::int32_t ProcessingNone = 0;
inline constexpr std::int32_t ProcessingStd = 1; // by the marker rules
inline constexpr std::int32_t ProcessingTxt = 2; // one address per line

// A web site that publishes proxy lists, with its pages and the marker rules
// for reading them. The pages never change once the site list is loaded, so
// a page is named by its index in Pages for as long as the site lives.
class tProxySite : public tMarkerRules {
public:
    std::string Name;
    std::string Host; // every page address starts with it
    std::int32_t Processing = ProcessingNone;
    bool AutoNum = false; // the pages come from a numbered address pattern
    std::int32_t MinPage = 0;
    std::int32_t MaxPage = 0;
    std::string UrlPattern;
    std::vector<tProxyPage> Pages;

    // Appends a page and gives it back for its rules to be filled in.
    tProxyPage& addPage(std::string name, std::string url);

    // Appends one page for each number from MinPage to MaxPage in rising
    // order, named by the number, with the address urlFor gives; a range whose
    // first number is not below its last gives no pages.
    void addNumberedPages(const std::function<std::string(std::int32_t)>& urlFor);

    int pageCount() const { return static_cast<int>(Pages.size()); }

    // The rules a page is read with: its own when it has them, else the site's.
    const tMarkerRules& rulesFor(const tProxyPage& page) const;

    // The page's full address: Host followed directly by the page's Url.
    std::string pageAddress(const tProxyPage& page) const { return Host + page.Url; }
};

} // namespace kestrel
