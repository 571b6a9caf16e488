#include "CliSupport.h"

#include "grab/Settings.h"
#include "grab/SiteList.h"
#include "platform/MessageBox.h"

namespace kestrel {

int usageError(std::ostream& err, const std::string& problem) {
    err << "kestrel-cli: " << problem << "\nTry 'kestrel-cli --help'.\n";
    return 2;
}

std::string siteListPath(const std::optional<std::string>& file) {
    if (file)
        return *file;
    ProgramSettings settings;
    LoadSettings(settings);
    return SiteListPath(settings);
}

SiteCatalogue loadCatalogue(const std::string& path, TDateTime& updateDate, std::ostream& err) {
    platform::StreamMessageBox messages(err);
    platform::Replaceable<platform::MessageBox>::Override useStream(messages);
    SiteCatalogue catalogue;
    LoadSiteList(path, catalogue, updateDate);
    return catalogue;
}

} // namespace kestrel
