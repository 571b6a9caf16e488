#pragma once

#include "DateTime.h"
#include "Settings.h"
#include "SiteCatalogue.h"

#include <string>

namespace kestrel {

// The site list's file name, in the program folder.
inline constexpr const char* SiteListName = "kestrel.xml";

// Where start-up reads the site list: the program folder followed directly by
// the name, or the bare name (the current folder) while the folder is empty.
// The result is a path for the file system, in UTF-8.
std::string SiteListPath(const ProgramSettings& settings);

// Fills the empty catalogue from the site-list file and gives the list's date.
// A list made for a newer program is refused with a message box and leaves
// the catalogue empty and the date zero. Every other problem is raised: sites
// read before it stay in the catalogue.
void LoadSiteList(const std::string& path, SiteCatalogue& catalogue, TDateTime& updateDate);

// The largest number of pages a numbered site may ask for.
inline constexpr std::int64_t MaxNumberedPages = 100'000;

} // namespace kestrel
