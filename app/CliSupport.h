#pragma once

#include "grab/DateTime.h"
#include "grab/SiteCatalogue.h"

#include <optional>
#include <ostream>
#include <string>

namespace kestrel {

// Says what is wrong with the command line; the exit status for it.
int usageError(std::ostream& err, const std::string& problem);

// The list the window would load, unless a file is named.
std::string siteListPath(const std::optional<std::string>& file);

// Loads a site list, with its messages going to `err` instead of a window.
SiteCatalogue loadCatalogue(const std::string& path, TDateTime& updateDate, std::ostream& err);

} // namespace kestrel
