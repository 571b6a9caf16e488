/*
 * Dispatches kestrel-cli's commands: runCli takes the command from the first argument, hands the
 * rest to it and turns its outcome into the exit status. The sites and extract commands live here,
 * and both load the catalogue through loadCatalogue, taking the list path from the stored settings
 * unless a file is named. extract parses its options into ExtractOptions, finds the site and
 * optional page by their windows-1251 names, and reads each saved page whole. Each page goes to
 * ExtractAddresses, which adds to one ResultList that putResults then prints and saves. Failures
 * travel as exceptions up to runCli, which turns them into a message and status 1.
 */
#include "Cli.h"

#include "CatalogueJson.h"
#include "CliSupport.h"
#include "ConvertCommand.h"
#include "GrabCommands.h"
#include "UpdateCommand.h"

#include "grab/AddressExtractor.h"
#include "grab/PageFetcher.h"
#include "platform/Codepage.h"
#include "platform/FileVersion.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* Usage =
    "Usage: kestrel-cli [--help] [--version] COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  sites [FILE]   print the site list as Kestrel reads it, as JSON;\n"
    "                 FILE defaults to the list that Kestrel loads at start-up\n"
    "  extract [--sitelist FILE] --site NAME [--page NAME] [RESULTS] PAGEFILE...\n"
    "                 apply that site's rules (or the page's own) to saved pages\n"
    "                 and print the entries they yield, each once, one a line\n"
    "  fetch [FETCHING] ADDRESS\n"
    "                 download one page (host and path, with http://, https://\n"
    "                 or no scheme) as Kestrel does: the reply's status on\n"
    "                 standard error, its body on standard output\n"
    "  grab [--sitelist FILE] [FETCHING] [RESULTS] [--format text|json]\n"
    "       [--report FILE] (--all | [--site NAME]... [--page NAME]...)\n"
    "                 grab the pages chosen (--site: every page of that site;\n"
    "                 --page: the pages of that name, in the sites chosen or in\n"
    "                 any) and print the entries found, each once: with\n"
    "                 --format text (the default) one a line, each page's as\n"
    "                 soon as it is done; with --format json one JSON document\n"
    "                 at the end, [{\"entry\", \"site\", \"page\"}, ...], each entry\n"
    "                 with the site and page that first gave it; each page's\n"
    "                 outcome goes to standard error as it comes; --report FILE\n"
    "                 writes a JSON account of the run to FILE: each page's\n"
    "                 address, where it was fetched from, status, entries, new\n"
    "                 entries and fetch time, and the totals\n"
    "                 FETCHING: fetch, grab and update-sites go through the\n"
    "                 proxy of the settings, or through --proxy URL for this\n"
    "                 run: socks4://, socks4a://, socks5:// or http://, then\n"
    "                 [user:password@]host:port, or none for a direct\n"
    "                 connection; --max-reply MIB and --page-time SECONDS set\n"
    "                 the most a reply may hold and the longest a page may\n"
    "                 take, in place of the settings' (64 MiB and 60 s unless\n"
    "                 changed there); --jobs N (1 to 64) sets how many pages a\n"
    "                 grab fetches at a time, in place of the settings' (8\n"
    "                 unless changed there); fetch and update-sites take it\n"
    "                 too, but fetch one page, so it changes nothing there\n"
    "                 RESULTS: --output FILE also writes the entries to a text\n"
    "                 file, --xlsx FILE to a spreadsheet workbook, as the\n"
    "                 window saves them\n"
    "  update-sites [FETCHING]\n"
    "                 download the newest site list from the address the\n"
    "                 settings name (SiteListUrl) and put it in place of the\n"
    "                 list Kestrel loads when it is newer, keeping the old one\n"
    "                 as kestrel.xml.bak; the outcome in one line\n"
    "  convert --binary|--text IN OUT\n"
    "                 write the XML document IN (text or binary) to OUT in the\n"
    "                 binary form or as compact text\n"
    "\n"
    "Exit status: 0 on success, 1 on an error (said on standard error), 2 on a\n"
    "command line that cannot be understood.\n";

int sites(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.size() > 1)
        return usageError(err, "sites takes at most one file");
    std::optional<std::string> file;
    if (!arguments.empty())
        file = arguments.front();
    TDateTime updateDate = 0;
    // With no argument the list path comes from the stored settings, so reading the store may put
    // a warning on err before the JSON appears.
    SiteCatalogue catalogue = loadCatalogue(siteListPath(file, err), updateDate, err);
    // Indented by two spaces; updateDate starts at 0, which catalogueJson writes as null should
    // the load leave it unset.
    out << catalogueJson(catalogue, updateDate).dump(2) << '\n';
    return 0;
}

// Filled by parseExtract; each optional stays empty until its option appears, and a repeated
// option keeps its last value.
struct ExtractOptions {
    std::optional<std::string> SiteList;
    std::optional<std::string> Site;
    std::optional<std::string> Page;
    std::vector<std::string> PageFiles;
    ResultFiles Files;
};

// Options and page files, or a usage problem.
std::optional<std::string> parseExtract(const std::vector<std::string>& arguments,
                                        ExtractOptions& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Each option that takes a value yields the member that stores it, so the one branch below
        // handles --sitelist, --site, --page, --output and --xlsx alike; null means the argument
        // takes no value.
        std::optional<std::string>* value = argument == "--sitelist" ? &options.SiteList
                                            : argument == "--site"   ? &options.Site
                                            : argument == "--page"
                                                ? &options.Page
                                                : options.Files.forOption(argument);
        if (value != nullptr) {
            // The option is the last argument, so there is no value left to take.
            if (i + 1 == arguments.size())
                return argument + " needs a value";
            *value = arguments[++i];
        } else if (argument.rfind("--", 0) == 0) {
            // Any other argument starting with -- is refused, while one such as -x or a lone -
            // falls through and becomes a page file name.
            return "unknown option '" + argument + "'";
        } else {
            options.PageFiles.push_back(argument);
        }
    }
    // These checks run after the whole loop, so --site may come after the page files.
    if (!options.Site)
        return std::string("extract needs --site NAME");
    if (options.PageFiles.empty())
        return std::string("extract needs at least one saved page");
    return std::nullopt;
}

// A saved page, read whole: a regular file no larger than a reply may be.
std::string readPage(const std::string& path) {
    // The error-code overloads let a failed lookup give this command's own message rather than
    // raise filesystem_error.
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error)
        throw std::runtime_error("cannot read \"" + path + "\": " + error.message());
    if (!fs::is_regular_file(status))
        throw std::runtime_error("cannot read \"" + path + "\": it is no regular file");
    // A saved page larger than any fetched reply could be is refused before it is read; the shift
    // turns bytes into MiB for the message, so 67108864 bytes reads as 64.
    if (fs::file_size(path, error) > DefaultMaxReplyBytes)
        throw std::runtime_error("cannot read \"" + path + "\": it is larger than " +
                                 std::to_string(DefaultMaxReplyBytes >> 20) +
                                 " MiB, which no page may be");
    // Binary mode keeps the bytes exactly as saved, with no line-ending translation.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read \"" + path + "\"");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int extract(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    ExtractOptions options;
    if (std::optional<std::string> problem = parseExtract(arguments, options))
        return usageError(err, *problem);
    TDateTime updateDate = 0;
    SiteCatalogue catalogue = loadCatalogue(siteListPath(options.SiteList, err), updateDate, err);
    // Names on the command line are UTF-8; the catalogue's are windows-1251.
    const std::string siteName = platform::utf8ToAnsi(*options.Site);
    const tProxySite* site = nullptr;
    // The loop stops at the first site of that name, so a later site with the same name is never
    // used.
    for (int i = 0; i < catalogue.count() && site == nullptr; ++i)
        if (catalogue.site(i).Name == siteName)
            site = &catalogue.site(i);
    if (site == nullptr)
        throw std::runtime_error("no site named \"" + *options.Site + "\" in the site list");
    // Without --page, a page of the site's own rules.
    tProxyPage sitesRules("", "");
    // sitesRules lives until the function returns, so page stays valid through the extraction
    // loop.
    const tProxyPage* page = &sitesRules;
    if (options.Page) {
        const std::string pageName = platform::utf8ToAnsi(*options.Page);
        // Only the chosen site's pages are searched, and again the first match wins.
        auto found = std::find_if(site->Pages.begin(), site->Pages.end(),
                                  [&](const tProxyPage& p) { return p.Name == pageName; });
        if (found == site->Pages.end())
            throw std::runtime_error("site \"" + *options.Site + "\" has no page named \"" +
                                     *options.Page + "\"");
        page = &*found;
    }
    ResultList results;
    // All page files add to one ResultList, in the order given.
    for (const std::string& file : options.PageFiles)
        ExtractAddresses(readPage(file), *site, *page, results);
    // Printing starts only after every file has been read, so a file that fails to read stops the
    // command before any entry is printed.
    putResults(results, options.Files, out);
    return 0;
}

} // namespace

// The command is the first argument and the rest are handed to it; --help, -h and --version are
// recognised only in that first place.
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
    // Only the commands run inside the try; usage errors come back as status 2 without raising.
    try {
        if (command == "sites")
            return sites(rest, out, err);
        if (command == "extract")
            return extract(rest, out, err);
        if (command == "fetch")
            return fetchCommand(rest, out, err);
        if (command == "grab")
            return grabCommand(rest, out, err);
        if (command == "update-sites")
            return updateSitesCommand(rest, out, err);
        if (command == "convert")
            return convertCommand(rest, err);
    } catch (const FailureTold&) {
        // FailureTold is caught before std::exception, from which it derives; in the reverse
        // order, a failure already told would be reported a second time.
        return 1;
    } catch (const std::exception& error) {
        // Any other failure gets one line with the exception's text, and status 1.
        err << "kestrel-cli: " << error.what() << '\n';
        return 1;
    }
    // Reached only when no command matched, since each match returns.
    return usageError(err, "unknown command '" + command + "'");
}

} // namespace kestrel
