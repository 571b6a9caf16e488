/*
 * Opens the help file with the help viewer. The file's path is built from the executable's folder,
 * converted from UTF-8 to the ANSI code page, quoted, and appended to the viewer's program name.
 */
#include "HelpCommand.h"

#include "platform/Codepage.h"
#include "platform/CommandLine.h"
#include "platform/ExecutableFolder.h"
#include "platform/FileNames.h"

namespace kestrel {

std::string helpCommandLine(const std::string& folder) {
    return std::string(platform::HelpViewerProgram)
        .append(" ")
        .append(platform::quoteArgument(platform::utf8ToAnsi(folder + platform::HelpFileName)));
}

void showHelp() {
    platform::runCommandLine(helpCommandLine(platform::executableFolder()),
                             platform::SW_SHOWNORMAL);
}

} // namespace kestrel
