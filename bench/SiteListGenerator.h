#pragma once

#include <cstddef>
#include <string>

namespace kestrel::bench {

// A site list of about approxBytes bytes, laid out as the program's own
// site-list file is: windows-1251 text, CR LF line breaks, tab indentation,
// one <proxysite> element per site with its marker children and its pages.
// The same size always gives the same bytes.
std::string generateSiteList(std::size_t approxBytes);

} // namespace kestrel::bench
