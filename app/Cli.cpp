#include "Cli.h"

#include "CatalogueJson.h"

#include "grab/SiteList.h"
#include "platform/FileVersion.h"
#include "platform/MessageBox.h"

#include <exception>

namespace kestrel {
namespace {

constexpr const char* Usage =
    "Usage: kestrel-cli [--help] [--version] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  sites [FILE]   print the site list as Kestrel reads it, as JSON;\n"
    "                 FILE defaults to the list that Kestrel loads at start-up\n"
    "\n"
    "Exit status: 0 on success, 1 on an error (said on standard error), 2 on a\n"
    "command line that cannot be understood.\n";

int usageError(std::ostream& err, const std::string& problem) {
    err << "kestrel-cli: " << problem << "\nTry 'kestrel-cli --help'.\n";
    return 2;
}

int sites(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() > 1)
        return usageError(err, "sites takes at most one file");
    std::string path;
    if (arguments.empty()) {
        ProgramSettings settings;
        LoadSettings(settings);
        path = SiteListPath(settings);
    } else {
        path = arguments.front();
    }
    platform::StreamMessageBox messages(err);
    platform::Replaceable<platform::MessageBox>::Override useStandardError(messages);
    SiteCatalogue catalogue;
    TDateTime updateDate = 0;
    LoadSiteList(path, catalogue, updateDate);
    out << catalogueJson(catalogue, updateDate).dump(2) << '\n';
    return 0;
}

} // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty())
        return usageError(err, "no command given");
    const std::string& command = arguments.front();
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h") {
        out << Usage;
        return 0;
    }
    if (command == "--version") {
        std::optional<platform::FileVersion> version = platform::executableVersion();
        out << "kestrel-cli " << (version ? version->text() : std::string("(no version)")) << '\n';
        return 0;
    }
    try {
        if (command == "sites")
            return sites(rest, out, err);
    } catch (const std::exception& error) {
        err << "kestrel-cli: " << error.what() << '\n';
        return 1;
    }
    return usageError(err, "unknown command '" + command + "'");
}

} // namespace kestrel
