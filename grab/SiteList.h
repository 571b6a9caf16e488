#pragma once

#include "DateTime.h"
#include "Settings.h"
#include "SiteCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// The site list's file name, in the program folder.
inline constexpr const char* SiteListName = "kestrel.xml";

// Where start-up reads the site list: the program folder followed directly by
// the name, or, while the folder is empty, the name in the executable's own
// folder. The result is a path for the file system, in UTF-8.
std::string SiteListPath(const ProgramSettings& settings);

// How a site-list file was taken.
enum class SiteListLoad {
    Loaded,
    // Made for a newer program: refused, the catalogue left empty and the
    // date zero. The caller tells the user NewerSiteListMessage.
    ForNewerProgram,
};

// Fills the empty catalogue from the site-list file and gives the list's date.
// Every problem but a list for a newer program is raised: sites read before
// it stay in the catalogue.
[[nodiscard]] SiteListLoad LoadSiteList(const std::string& path, SiteCatalogue& catalogue,
                                        TDateTime& updateDate);

// The largest number of pages a numbered site may ask for, and all the
// numbered sites of a list together.
inline constexpr std::int64_t MaxNumberedPages = 100'000;

// The most bytes the addresses of a list's numbered pages may come to, all its
// sites together. A hundred thousand addresses as long as real ones (about 110
// bytes) fit; a pattern thousands of bytes long, numbered that many times,
// does not.
inline constexpr std::size_t MaxNumberedAddressBytes = 16 * 1024 * 1024;

} // namespace kestrel
