/*
 * Runs update-sites. It parses the fetch options, loads the stored settings, and finds the local
 * site list. It then asks UpdateSiteList for a newer list, passing the current list's date. It
 * prints a description of the outcome and exits with 1 only when the update failed.
 */
#include "UpdateCommand.h"

#include "CliSupport.h"
#include "FetchOptions.h"

#include "grab/SiteList.h"
#include "grab/SiteListUpdate.h"
#include "net/SocketsLibrary.h"

namespace kestrel {
namespace {

// The current list's date; a list that cannot be read is older than any.
TDateTime currentDate(const std::string& path) {
    SiteCatalogue catalogue;
    TDateTime date = 0;
    // Any exception while reading is swallowed and treated as date 0, so a broken list is fetched
    // again instead of stopping the command.
    try {
        if (LoadSiteList(path, catalogue, date) == SiteListLoad::Loaded)
            return date;
    } catch (const std::exception&) {
    }
    return 0;
}

} // namespace

int updateSitesCommand(const std::vector<std::string>& arguments, std::ostream& out,
                       std::ostream& err) {
    FetchOptions options;
    // The first argument that is unknown or that take rejects ends the command with a usage error.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!FetchOptions::names(arguments[i]))
            return usageError(err, "unknown argument '" + arguments[i] + "'");
        if (std::optional<std::string> problem = options.take(arguments, i))
            return usageError(err, *problem);
    }
    const ProgramSettings stored = loadStoredSettings(err);
    // A stored proxy is needed only when the command line gives none.
    if (!options.Proxy)
        requireStoredProxy(stored);
    const std::string list = SiteListPath(stored);
    SocketsScope sockets;
    SiteListUpdate update = UpdateSiteList(stored.SiteListUrl, list, currentDate(list),
                                           FetchingPages(options.limits(), options.Proxy));
    out << DescribeUpdate(update) << '\n';
    // Results other than Failed count as success.
    return update.Result == SiteListUpdateResult::Failed ? 1 : 0;
}

} // namespace kestrel
