#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli update-sites: brings the site list the window loads up to date
// from the address the settings name, as the window's "Update site list" does.
int updateSitesCommand(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err);

} // namespace kestrel
