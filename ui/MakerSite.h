#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// The host of the maker's web site, as the build was told it; the links'
// tooltips show it.
extern const char* const MakerHost;

// What each link adds to the site's address, before the link's number.
inline constexpr const char* CorvaneLinkQuery = "?LinkID=FromKestrel_";
inline constexpr const char* GotoSiteLinkQuery = "?product=ks&LinkID=FromKestrel_";
inline constexpr const char* CheckerMissingQuery = "?LinkID=FromKestrelNo_";

// The number every link ends with, which tells the site where a visit came from.
inline constexpr int LinkNumber = 1;

// "http://", the host, "/", then the query and the link's number.
std::string makerSiteAddress(std::string_view query);

// Opens the site's address with the query in the desktop's web browser; the
// outcome is not examined.
void openMakerSite(std::string_view query);

} // namespace kestrel
