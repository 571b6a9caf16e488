/*
 * Hands the result list to the companion checker: a unique temporary file is made to reserve a
 * name, the list is written as text under that name with ".txt", and the checker is started with a
 * command line naming that file and the list switch.
 */
#include "CompanionChecker.h"

#include "grab/ResultFile.h"
#include "platform/Codepage.h"
#include "platform/CommandLine.h"
#include "platform/FileMessages.h"
#include "platform/FileNames.h"
#include "platform/TempFiles.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace kestrel {
namespace {

// The name of a new hand-over file: a unique temporary file's, made now, with
// ".txt" for its extension.
std::string newHandOverFile() {
    platform::TemporaryFile made =
        platform::createTemporaryFile(platform::temporaryFolder(), HandOverPrefix);
    // A nonzero Error means no file was made, so nothing is written and the checker is not
    // started.
    if (made.Error != 0)
        throw std::runtime_error(platform::fileErrorMessage(platform::FileCreateAction, made.Name,
                                                            std::strerror(made.Error)));
    return std::filesystem::path(made.Name).replace_extension(".txt").string();
}

} // namespace

std::string checkerCommandLine(const std::string& checkerFolder, const std::string& handOverFile) {
    // No separator is added before the executable, so the folder must already end in one.
    return std::string(checkerFolder)
        .append(platform::CheckerExecutable)
        .append(" ")
        .append(platform::quoteArgument(platform::utf8ToAnsi(handOverFile)))
        .append(" ")
        .append(CheckerListSwitch);
}

void handOverToChecker(const ResultList& results, const std::string& checkerFolder) {
    const std::string handOverFile = newHandOverFile();
    SaveResultListText(results, handOverFile);
    // The hand-over file is left in place for the checker to read later.
    platform::runCommandLine(checkerCommandLine(checkerFolder, handOverFile),
                             platform::SW_SHOWNORMAL);
}

} // namespace kestrel
