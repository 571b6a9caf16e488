#include "GrabCommands.h"

#include "CliSupport.h"
#include "FetchOptions.h"

#include "grab/GrabMessages.h"
#include "grab/GrabRun.h"
#include "grab/PageFetcher.h"
#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"
#include "platform/Codepage.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace kestrel {
namespace {

struct GrabOptions {
    std::optional<std::string> SiteList;
    FetchOptions Fetch;
    bool All = false;
    // Names as the catalogue spells them (windows-1251).
    std::set<std::string> Sites;
    std::set<std::string> Pages;
    ResultFiles Files;
};

std::optional<std::string> parseGrab(const std::vector<std::string>& arguments,
                                     GrabOptions& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--all") {
            options.All = true;
            continue;
        }
        if (FetchOptions::names(argument)) {
            if (std::optional<std::string> problem = options.Fetch.take(arguments, i))
                return problem;
            continue;
        }
        std::optional<std::string>* file = options.Files.forOption(argument);
        if (argument != "--sitelist" && argument != "--site" && argument != "--page" &&
            file == nullptr)
            return "unknown argument '" + argument + "'";
        if (i + 1 == arguments.size())
            return argument + " needs a value";
        const std::string& value = arguments[++i];
        if (file != nullptr)
            *file = value;
        else if (argument == "--sitelist")
            options.SiteList = value;
        else
            (argument == "--site" ? options.Sites : options.Pages)
                .insert(platform::utf8ToAnsi(value));
    }
    bool named = !options.Sites.empty() || !options.Pages.empty();
    if (options.All == named)
        return std::string("grab needs either --all or the pages to grab (--site, --page)");
    return std::nullopt;
}

// Ticks the pages the options choose, and only those.
void tickChosenPages(SiteCatalogue& catalogue, const GrabOptions& options) {
    std::set<std::string> sitesLeft = options.Sites;
    std::set<std::string> pagesLeft = options.Pages;
    for (int i = 0; i < catalogue.count(); ++i) {
        tProxySite& site = catalogue.site(i);
        bool siteChosen =
            options.All || options.Sites.empty() || options.Sites.count(site.Name) != 0;
        sitesLeft.erase(site.Name);
        for (tProxyPage& page : site.Pages) {
            bool pageChosen =
                options.All || options.Pages.empty() || options.Pages.count(page.Name) != 0;
            page.Ticked = siteChosen && pageChosen;
            if (page.Ticked)
                pagesLeft.erase(page.Name);
        }
    }
    if (!sitesLeft.empty())
        throw std::runtime_error("no site named \"" + platform::ansiToUtf8(*sitesLeft.begin()) +
                                 "\" in the site list");
    if (!pagesLeft.empty())
        throw std::runtime_error("no page named \"" + platform::ansiToUtf8(*pagesLeft.begin()) +
                                 "\" in the sites chosen");
}

// Tells each page's outcome on standard error as it comes, and prints the
// entries it added at once: a later page that goes wrong costs none of them.
class ReportingObserver final : public GrabObserver {
public:
    ReportingObserver(const ResultList& results, std::ostream& out, std::ostream& err)
        : m_results(results), m_out(out), m_err(err) {}

    bool siteStarted(const tProxySite&) override { return false; }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string& address) override {
        m_address = address;
        return false;
    }
    void pageFinished(const tProxySite& site, const tProxyPage& page) override {
        m_err << platform::ansiToUtf8(site.Name) << " / " << platform::ansiToUtf8(page.Name) << " ("
              << platform::ansiToUtf8(m_address);
        if (!page.RedirectedTo.empty())
            m_err << " -> " << platform::ansiToUtf8(page.RedirectedTo);
        m_err << "): " << page.Status << '\n' << std::flush;
        for (; m_printed < m_results.count(); ++m_printed)
            m_out << platform::ansiToUtf8(m_results.at(m_printed)) << '\n';
        m_out << std::flush;
    }
    void entriesFound(std::size_t) override {}

private:
    const ResultList& m_results;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_address;
    std::size_t m_printed = 0;
};

} // namespace

int fetchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    FetchOptions options;
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!FetchOptions::names(arguments[i]))
            addresses.push_back(arguments[i]);
        else if (std::optional<std::string> problem = options.take(arguments, i))
            return usageError(err, *problem);
    }
    if (addresses.size() != 1)
        return usageError(err, "fetch takes one address");
    if (!options.Proxy)
        requireStoredProxy(loadStoredSettings(err));
    SocketsScope sockets;
    PageReply reply = FetchPageReply(addresses.front(), options.limits(), options.Proxy);
    if (reply.Redirects > 0)
        err << "redirected to: " << platform::ansiToUtf8(reply.Address) << '\n';
    if (!reply.Received) {
        err << "kestrel-cli: no connect ("
            << (reply.Failure.empty() ? "no connection, or nothing received" : reply.Failure)
            << ")\n";
        return 1;
    }
    err << "status: " << reply.Status << '\n';
    if (reply.Cut != ReplyCut::None)
        err << (reply.Cut == ReplyCut::Short ? StatusCutShort : StatusTooLarge) << ": "
            << reply.CutDetail << '\n';
    out.write(reply.Body.data(), static_cast<std::streamsize>(reply.Body.size()));
    return 0;
}

int grabCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    GrabOptions options;
    if (std::optional<std::string> problem = parseGrab(arguments, options))
        return usageError(err, *problem);
    // The store is read once, for the list or the proxy or both.
    std::optional<ProgramSettings> stored;
    if (!options.SiteList || !options.Fetch.Proxy)
        stored = loadStoredSettings(err);
    if (!options.Fetch.Proxy)
        requireStoredProxy(*stored);
    TDateTime updateDate = 0;
    SiteCatalogue catalogue = loadCatalogue(
        options.SiteList ? *options.SiteList : SiteListPath(*stored), updateDate, err);
    tickChosenPages(catalogue, options);
    SocketsScope sockets;
    ResultList results;
    ReportingObserver observer(results, out, err);
    RunGrab(catalogue, results, FetchingPages(options.Fetch.limits(), options.Fetch.Proxy),
            observer);
    writeResultFiles(results, options.Files);
    return 0;
}

} // namespace kestrel
