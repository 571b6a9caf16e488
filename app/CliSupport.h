#pragma once

#include "grab/DateTime.h"
#include "grab/ResultList.h"
#include "grab/Settings.h"
#include "grab/SiteCatalogue.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace kestrel {

// Ends a command whose failure was told on standard error already: exit
// status 1, and nothing more said.
class FailureTold : public std::exception {};

// Says what is wrong with the command line; the exit status for it.
int usageError(std::ostream& err, const std::string& problem);

// The stored settings, saying once, on `err`, when the store cannot take the
// defaults it lacks: the command reads the store (perhaps for every fetch)
// and would otherwise go on without a word.
ProgramSettings loadStoredSettings(std::ostream& err);

// For a command about to fetch through the stored proxy: refuses (raising
// the message) while the store's damage may have lost that proxy.
void requireStoredProxy(const ProgramSettings& stored);

// The list the window would load, unless a file is named; reading the store
// for it says on `err` when the store cannot be written, as
// loadStoredSettings does.
std::string siteListPath(const std::optional<std::string>& file, std::ostream& err);

// The files a command that finds entries writes them to as well, as the
// window saves them: --output FILE (the text file) and --xlsx FILE (the
// workbook, made through the spreadsheet server).
struct ResultFiles {
    std::optional<std::string> Text;
    std::optional<std::string> Workbook;

    // The member an option names, or null when it names none.
    std::optional<std::string>* forOption(const std::string& option);
};

// Writes the result files asked for.
void writeResultFiles(const ResultList& results, const ResultFiles& files);

// Prints the entries, one a line, and writes the result files asked for.
void putResults(const ResultList& results, const ResultFiles& files, std::ostream& out);

// Loads a site list. A list made for a newer program is refused as the window
// refuses it: its message goes to `err`, and FailureTold is raised.
SiteCatalogue loadCatalogue(const std::string& path, TDateTime& updateDate, std::ostream& err);

} // namespace kestrel
