/*
 * Holds the helpers the command files share: the usage-error message and status, and reading the
 * settings store with a warning when it cannot be written. It also resolves the list path and
 * prints and saves the entries found. loadCatalogue and requireStoredProxy raise exceptions, which
 * runCli turns into status 1.
 */
#include "CliSupport.h"

#include "grab/GrabMessages.h"
#include "grab/ResultFile.h"
#include "grab/ResultWorkbook.h"
#include "grab/Settings.h"
#include "grab/SiteList.h"
#include "platform/Codepage.h"
#include "platform/Registry.h"

#include <stdexcept>

namespace kestrel {

int usageError(std::ostream& err, const std::string& problem) {
    err << "kestrel-cli: " << problem << "\nTry 'kestrel-cli --help'.\n";
    return 2;
}

ProgramSettings loadStoredSettings(std::ostream& err) {
    ProgramSettings settings;
    // Only a store that cannot be written is reported; the settings are returned whatever the
    // outcome.
    if (LoadSettings(settings) == StoreOutcome::NotWritable)
        err << "kestrel-cli: the settings cannot be saved in "
            << platform::registryFolder().string() << '\n';
    return settings;
}

void requireStoredProxy(const ProgramSettings& stored) {
    if (!stored.StoreProblem.empty())
        throw std::runtime_error(stored.StoreProblem +
                                 " Give --proxy (none for a direct connection), or save the "
                                 "settings anew in Kestrel's window.");
}

std::string siteListPath(const std::optional<std::string>& file, std::ostream& err) {
    if (file)
        return *file;
    return SiteListPath(loadStoredSettings(err));
}

std::optional<std::string>* ResultFiles::forOption(const std::string& option) {
    // Handing back the member lets the option parsers store a value without knowing which file it
    // names.
    return option == "--output" ? &Text : option == "--xlsx" ? &Workbook : nullptr;
}

void putResults(const ResultList& results, const ResultFiles& files, std::ostream& out) {
    for (const std::string& entry : results.entries())
        out << platform::ansiToUtf8(entry) << '\n';
    writeResultFiles(results, files);
}

void writeResultFiles(const ResultList& results, const ResultFiles& files) {
    if (files.Text)
        SaveResultListText(results, *files.Text);
    // The server takes its file name as the program's other texts, in windows-1251.
    if (files.Workbook)
        SaveResultListToWorkbook(results, platform::utf8ToAnsi(*files.Workbook));
}

SiteCatalogue loadCatalogue(const std::string& path, TDateTime& updateDate, std::ostream& err) {
    SiteCatalogue catalogue;
    if (LoadSiteList(path, catalogue, updateDate) == SiteListLoad::ForNewerProgram) {
        err << NewerSiteListCaption << ": " << NewerSiteListMessage << '\n';
        // Raised after the message so that runCli ends with status 1 and says nothing more.
        throw FailureTold();
    }
    return catalogue;
}

} // namespace kestrel
