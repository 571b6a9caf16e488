#include "MakerSite.h"

#include "platform/Shell.h"

namespace kestrel {

const char* const MakerHost = KESTREL_MAKER_HOST;

std::string makerSiteAddress(std::string_view query) {
    return std::string("http://").append(MakerHost).append("/").append(query).append(
        std::to_string(LinkNumber));
}

void openMakerSite(std::string_view query) {
    platform::shellExecute({"open", makerSiteAddress(query), "", "", platform::SW_SHOW});
}

} // namespace kestrel
