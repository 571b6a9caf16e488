/*
 * Turns a site catalogue into the ordered JSON tree that scripts read, site by site and page by
 * page. One shared helper writes the marker rules for both sites and pages. Text fields pass
 * through utf8, while flags and numbers go in unchanged. Because the tree is an ordered_json, its
 * keys keep the order in which they are set here.
 */
#include "CatalogueJson.h"

#include "platform/Codepage.h"

#include <cstdio>

namespace kestrel {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const std::string& ansi) {
    return platform::ansiToUtf8(ansi);
}

// Pages and sites share these rule fields, so both kinds of object get the same keys; SkipChars
// and PortInHost are written without any code page conversion.
void addRules(Json& object, const tMarkerRules& rules) {
    object["HostListBegin"] = utf8(rules.HostListBegin);
    object["HostListEnd"] = utf8(rules.HostListEnd);
    object["HostBegin"] = utf8(rules.HostBegin);
    object["HostEnd"] = utf8(rules.HostEnd);
    object["HostSkip"] = utf8(rules.HostSkip);
    object["PortBegin"] = utf8(rules.PortBegin);
    object["PortEnd"] = utf8(rules.PortEnd);
    object["SkipChars"] = rules.SkipChars;
    object["PortInHost"] = rules.PortInHost;
}

Json pageJson(const tProxyPage& page) {
    Json object{{"Name", utf8(page.Name)}, {"Url", utf8(page.Url)}, {"Unique", page.Unique}};
    addRules(object, page);
    return object;
}

Json siteJson(const tProxySite& site) {
    Json object{
        {"Name", utf8(site.Name)}, {"Host", utf8(site.Host)}, {"Processing", site.Processing}};
    addRules(object, site);
    object["AutoNum"] = site.AutoNum;
    object["MinPage"] = site.MinPage;
    object["MaxPage"] = site.MaxPage;
    object["UrlPattern"] = utf8(site.UrlPattern);
    Json pages = Json::array();
    for (const tProxyPage& page : site.Pages)
        pages.push_back(pageJson(page));
    object["Pages"] = std::move(pages);
    return object;
}

Json dateJson(TDateTime date) {
    // A zero date means no date is known, and it is written as JSON null rather than as a date.
    if (date == 0)
        return nullptr;
    return IsoDate(date);
}

} // namespace

Json catalogueJson(const SiteCatalogue& catalogue, TDateTime updateDate) {
    Json sites = Json::array();
    for (int i = 0; i < catalogue.count(); ++i)
        sites.push_back(siteJson(catalogue.site(i)));
    return Json{{"update", dateJson(updateDate)}, {"sites", std::move(sites)}};
}

} // namespace kestrel
