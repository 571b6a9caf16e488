/*
 * Runs the fetch and grab commands. fetch downloads one address through FetchPageReply, putting
 * its status on err and its body on out. grab parses its options, reads the store at most once for
 * the list path and proxy, loads the catalogue and ticks only the chosen pages. It hands those
 * pages to RunGrab with a ReportingObserver, which tells each page's outcome and records which
 * entries it added. After the run, the record yields the optional JSON entry list, the result
 * files and the report file, in that order.
 */
#include "GrabCommands.h"

#include "CliSupport.h"
#include "FetchOptions.h"
#include "RunReport.h"

#include "grab/GrabMessages.h"
#include "grab/GrabRun.h"
#include "grab/PageFetcher.h"
#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"
#include "platform/Codepage.h"
#include "platform/ReplaceWhole.h"

#include <chrono>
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
    std::optional<std::string> Report;
    std::optional<std::string> Format;

    bool json() const { return Format == "json"; }
};

// Where the value of an option that takes one goes; null for any other argument.
std::optional<std::string>* valueOf(const std::string& option, GrabOptions& options) {
    if (option == "--sitelist")
        return &options.SiteList;
    if (option == "--report")
        return &options.Report;
    if (option == "--format")
        return &options.Format;
    // --site and --page get null here, because they fill sets rather than hold one value.
    return options.Files.forOption(option);
}

// What is wrong with the options as a whole.
std::optional<std::string> checkGrab(const GrabOptions& options) {
    bool named = !options.Sites.empty() || !options.Pages.empty();
    // Refuses both --all with names and neither, the two cases in which the flag and the presence
    // of names agree.
    if (options.All == named)
        return std::string("grab needs either --all or the pages to grab (--site, --page)");
    if (options.Format && *options.Format != "text" && *options.Format != "json")
        return "--format takes text or json, not '" + *options.Format + "'";
    return std::nullopt;
}

std::optional<std::string> parseGrab(const std::vector<std::string>& arguments,
                                     GrabOptions& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--all") {
            options.All = true;
            continue;
        }
        // Fetch options are checked first, and take moves i past their values itself.
        if (FetchOptions::names(argument)) {
            if (std::optional<std::string> problem = options.Fetch.take(arguments, i))
                return problem;
            continue;
        }
        std::optional<std::string>* value = valueOf(argument, options);
        if (argument != "--site" && argument != "--page" && value == nullptr)
            return "unknown argument '" + argument + "'";
        if (i + 1 == arguments.size())
            return argument + " needs a value";
        // A single-valued option given twice keeps its last value; --site and --page may repeat,
        // and each name is added to its set in windows-1251, as the catalogue spells it.
        if (value != nullptr)
            *value = arguments[++i];
        else
            (argument == "--site" ? options.Sites : options.Pages)
                .insert(platform::utf8ToAnsi(arguments[++i]));
    }
    return checkGrab(options);
}

// Ticks the pages the options choose, and only those.
void tickChosenPages(SiteCatalogue& catalogue, const GrabOptions& options) {
    // Names are struck off as they are met, so whatever is left at the end names nothing in the
    // list.
    std::set<std::string> sitesLeft = options.Sites;
    std::set<std::string> pagesLeft = options.Pages;
    for (int i = 0; i < catalogue.count(); ++i) {
        tProxySite& site = catalogue.site(i);
        // An empty site set means every site, so --page alone picks the pages of that name in any
        // site.
        bool siteChosen =
            options.All || options.Sites.empty() || options.Sites.count(site.Name) != 0;
        sitesLeft.erase(site.Name);
        for (tProxyPage& page : site.Pages) {
            bool pageChosen =
                options.All || options.Pages.empty() || options.Pages.count(page.Name) != 0;
            // Every page's tick is set here, chosen or not, so only the chosen pages stay ticked.
            page.Ticked = siteChosen && pageChosen;
            // A page name counts as found only on a ticked page: with --site A --page P where only
            // site B has P, P stays left and the run is refused.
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

// Tells each page's outcome on standard error as it comes, and notes what
// the page gave for the report. Unless the entries are to go out as one JSON
// document at the end, it prints the entries the page added at once: a later
// page that goes wrong costs none of them.
class ReportingObserver final : public GrabObserver {
public:
    ReportingObserver(const ResultList& results, bool printEntries, std::ostream& out,
                      std::ostream& err)
        : m_results(results), m_printEntries(printEntries), m_out(out), m_err(err) {}

    bool siteStarted(const tProxySite&) override { return false; }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string& address) override {
        m_address = address;
        // The count before the page marks where its new entries begin; pageFinished takes the
        // count again to close the range.
        m_entriesBefore = m_results.count();
        return false;
    }
    void pageFinished(const tProxySite& site, const tProxyPage& page) override {
        // The range from m_entriesBefore to the count now is what printEntries and the report
        // treat as this page's new entries.
        m_pages.push_back({site.Name, page.Name, m_address, page.Status, !page.RedirectedTo.empty(),
                           page.Report, m_entriesBefore, m_results.count()});
        tellOutcome(site, page);
        if (m_printEntries)
            printEntries(m_pages.back());
    }
    void entriesFound(std::size_t) override {}

    std::vector<GrabbedPage> takePages() { return std::move(m_pages); }

private:
    void tellOutcome(const tProxySite& site, const tProxyPage& page) {
        m_err << platform::ansiToUtf8(site.Name) << " / " << platform::ansiToUtf8(page.Name) << " ("
              << platform::ansiToUtf8(m_address);
        if (!page.RedirectedTo.empty())
            m_err << " -> " << platform::ansiToUtf8(page.RedirectedTo);
        // Flushed so that each outcome appears as its page finishes, not when the buffer fills.
        m_err << "): " << page.Status << '\n' << std::flush;
    }
    void printEntries(const GrabbedPage& page) {
        for (std::size_t i = page.FirstEntry; i < page.EndEntry; ++i)
            m_out << platform::ansiToUtf8(m_results.at(i)) << '\n';
        m_out << std::flush;
    }

    const ResultList& m_results;
    const bool m_printEntries;
    std::ostream& m_out;
    std::ostream& m_err;
    std::string m_address;
    std::size_t m_entriesBefore = 0;
    std::vector<GrabbedPage> m_pages;
};

// The run, timed, with what each page gave.
GrabRunRecord runRecorded(SiteCatalogue& catalogue, ResultList& results, const GrabOptions& options,
                          const ProgramSettings* stored, std::ostream& out, std::ostream& err) {
    GrabRunRecord run;
    // The job count is settled before the run, so the record holds the number actually used.
    run.Jobs = options.Fetch.jobs(stored);
    ReportingObserver observer(results, !options.json(), out, err);
    // The limits are resolved once here and shared by every fetch of the run.
    const PageFetch fetch = FetchingPages(options.Fetch.limits(stored), options.Fetch.Proxy);
    const auto start = std::chrono::steady_clock::now();
    RunGrab(catalogue, results, fetch, observer, run.Jobs);
    run.Took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    run.Pages = observer.takePages();
    return run;
}

} // namespace

int fetchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    FetchOptions options;
    std::vector<std::string> addresses;
    // Every argument that is no fetch option counts as an address, so a mistyped option becomes an
    // extra address and the count check refuses it.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!FetchOptions::names(arguments[i]))
            addresses.push_back(arguments[i]);
        else if (std::optional<std::string> problem = options.take(arguments, i))
            return usageError(err, *problem);
    }
    if (addresses.size() != 1)
        return usageError(err, "fetch takes one address");
    // The store is consulted here only to refuse a damaged proxy; with --proxy it is not read at
    // this point.
    if (!options.Proxy)
        requireStoredProxy(loadStoredSettings(err));
    // The sockets library stays open for the fetch below and closes when the command returns.
    SocketsScope sockets;
    PageReply reply = FetchPageReply(addresses.front(), options.limits(), options.Proxy);
    if (reply.Redirects > 0)
        err << "redirected to: " << platform::ansiToUtf8(reply.Address) << '\n';
    // Getting no reply at all is an error with status 1, and nothing goes to out.
    if (!reply.Received) {
        err << "kestrel-cli: no connect ("
            << (reply.Failure.empty() ? "no connection, or nothing received" : reply.Failure)
            << ")\n";
        return 1;
    }
    err << "status: " << reply.Status << '\n';
    // A cut reply is still written out and ends with status 0; the reason goes to err after the
    // status.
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
    // The store is read once, for the list or the proxy or both, and then
    // gives the run whatever else the options leave to it.
    std::optional<ProgramSettings> stored;
    // When both the list and the proxy are given, the store is not read here and stored stays
    // empty.
    if (!options.SiteList || !options.Fetch.Proxy)
        stored = loadStoredSettings(err);
    // The run's workers all go through the proxy the store holds now,
    // rather than each reading the store for every page.
    if (!options.Fetch.Proxy) {
        requireStoredProxy(*stored);
        options.Fetch.Proxy = stored->Proxy;
    }
    TDateTime updateDate = 0;
    SiteCatalogue catalogue = loadCatalogue(
        options.SiteList ? *options.SiteList : SiteListPath(*stored), updateDate, err);
    tickChosenPages(catalogue, options);
    // Opened only once the catalogue is ready, so a refused list or an unknown name never opens
    // the sockets library.
    SocketsScope sockets;
    ResultList results;
    const GrabRunRecord run =
        runRecorded(catalogue, results, options, stored ? &*stored : nullptr, out, err);
    // The JSON document goes out only after every page is done.
    if (options.json())
        out << foundEntriesJson(run, results).dump(2) << '\n' << std::flush;
    // The result files and the report are written after the entries are printed, so a failure in
    // either still leaves the entries on out.
    writeResultFiles(results, options.Files);
    if (options.Report)
        platform::saveWhole(*options.Report, runReportJson(run).dump(2) + '\n');
    return 0;
}

} // namespace kestrel
