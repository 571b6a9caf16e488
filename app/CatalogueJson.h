#pragma once

#include "grab/DateTime.h"
#include "grab/SiteCatalogue.h"

#include <nlohmann/json.hpp>

namespace kestrel {

// The catalogue as scripts read it: {"update": "yyyy-mm-dd" or null, "sites":
// [...]}, each site and page an object keyed by its field names, texts in UTF-8.
nlohmann::ordered_json catalogueJson(const SiteCatalogue& catalogue, TDateTime updateDate);

} // namespace kestrel
