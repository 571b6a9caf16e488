#include "GrabCommandsBase.h"

#include "app/RunReport.h"
#include "grab/Settings.h"
#include "peers/SilentPeer.h"
#include "platform/FileMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using test::cli;
using test::CliRun;
using Json = nlohmann::ordered_json;

// The grab sites with one more after them, whose page is sent on to the plain
// list over HTTPS: every entry it offers was found before.
class RunReportTest : public test::GrabCommandsBase, public ::testing::Test {
protected:
    void SetUp() override {
        GrabCommandsBase::SetUp();
        std::string list = test::grabSiteList(nginx.address(), silent.text());
        list.insert(list.rfind("</proxysites>"),
                    "  <proxysite name=\"Moved\" host=\"" + nginx.address() +
                        "\" processing=\"txt\">\n    <page name=\"list\">/moved</page>\n"
                        "  </proxysite>\n");
        test::writeFile(folder / "kestrel.xml", list);
    }

    // A grab of every page with a report; the run and the report.
    std::pair<CliRun, Json> reportedGrab(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--all", "--report", reportFile.string()});
        CliRun run = grab(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        return {run, Json::parse(test::fileBytes(reportFile))};
    }

    Json page(const std::string& site, const std::string& name, const std::string& address,
              const std::string& fetched, bool redirected, const std::string& status,
              std::size_t entries, std::size_t added) {
        return Json{{"site", site},
                    {"page", name},
                    {"address", address},
                    {"fetched", fetched},
                    {"redirected", redirected},
                    {"status", status},
                    {"entries", entries},
                    {"new", added}};
    }

    fs::path reportFile = test::tempPath("report.json");
};

// Times differ from run to run: each is checked to be a count of
// milliseconds, no page's longer than the run's, and then taken out.
Json withoutTimes(Json report) {
    const Json& runTime = report["totals"]["milliseconds"];
    EXPECT_TRUE(runTime.is_number_unsigned()) << runTime;
    for (Json& page : report["pages"]) {
        EXPECT_TRUE(page["milliseconds"].is_number_unsigned()) << page;
        EXPECT_LE(page["milliseconds"], runTime) << page;
        page.erase("milliseconds");
    }
    report["totals"].erase("milliseconds");
    return report;
}

TEST_F(RunReportTest, TellsEachPageInTheOrderFetchedAndTheTotals) {
    auto [run, report] = reportedGrab({});
    const std::string host = nginx.address();
    const Json pages = {
        page("Table", "table", host + "/table.htm", "http://" + host + "/table.htm", false, "ok",
             test::TableEntries, test::TableEntries),
        page("Table", "empty", host + "/empty.htm", "http://" + host + "/empty.htm", false,
             "no data", 0, 0),
        page("Table", "missing", host + "/missing.htm", "http://" + host + "/missing.htm", false,
             "Error 404", 0, 0),
        page("Plain", "list", host + "/lists/list.txt", "http://" + host + "/lists/list.txt", false,
             "ok", test::PlainListEntries, test::PlainListEntries),
        page("Silent", "nothing", silent.text() + "/list.txt",
             "http://" + silent.text() + "/list.txt", false, "no connect", 0, 0),
        page("Moved", "list", host + "/moved", "https://" + host + "/lists/list.txt", true, "ok",
             test::PlainListEntries, 0),
    };
    const Json totals = {{"pages", 6},
                         {"ok", 3},
                         {"noData", 1},
                         {"failed", 2},
                         {"entries", test::GrabbedEntries + test::PlainListEntries},
                         {"new", test::GrabbedEntries},
                         {"jobs", DefaultGrabConnections}};
    EXPECT_EQ(withoutTimes(report), (Json{{"pages", pages}, {"totals", totals}}));
    // The report is written besides the entries, not in place of them.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), test::FirstTableEntry);
}

// Texts are kept in windows-1251 and reported in UTF-8.
TEST(RunReport, ReportsTextsInUtf8) {
    GrabbedPage grabbed;
    grabbed.Site = "\xCF\xF0\xEE\xEA\xF1\xE8"; // "Прокси"
    grabbed.Page = "\xE2\xF1\xE5";             // "все"
    grabbed.Address = "lists.example/\xE2\xF1\xE5";
    grabbed.Status = "ok";
    grabbed.Report = {true, "http://lists.example/\xE2\xF1\xE5", 1, 1,
                      std::chrono::milliseconds(12)};
    grabbed.EndEntry = 1;
    ResultList results;
    results.AddResult("\xEF\xF0\xEE\xEA\xF1\xE8.example:80"); // "прокси.example:80"
    const GrabRunRecord run{{grabbed}, std::chrono::milliseconds(20), 4};

    const Json report = runReportJson(run);
    EXPECT_EQ(report["pages"][0]["site"], "Прокси");
    EXPECT_EQ(report["pages"][0]["page"], "все");
    EXPECT_EQ(report["pages"][0]["address"], "lists.example/все");
    EXPECT_EQ(report["pages"][0]["fetched"], "http://lists.example/все");
    EXPECT_EQ(report["pages"][0]["milliseconds"], 12);
    EXPECT_EQ(report["totals"]["milliseconds"], 20);
    EXPECT_EQ(report["totals"]["jobs"], 4);
    EXPECT_EQ(foundEntriesJson(run, results),
              Json::parse(R"([{"entry": "прокси.example:80", "site": "Прокси", "page": "все"}])"));
}

// Each entry once, in the order found, with the site and page that first
// gave it: the plain list's entries stay its own, though the moved page
// gives them again.
TEST_F(RunReportTest, FormatJsonGivesEachEntryWithItsFirstSiteAndPage) {
    CliRun text = grab({"--all"});
    CliRun json = grab({"--all", "--format", "json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, text.err);
    const Json entries = Json::parse(json.out);
    ASSERT_EQ(entries.size(), test::GrabbedEntries);
    std::string listed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].dump());
        const bool fromTable = i < test::TableEntries;
        EXPECT_EQ(entries[i].size(), 3u);
        EXPECT_EQ(entries[i]["site"], fromTable ? "Table" : "Plain");
        EXPECT_EQ(entries[i]["page"], fromTable ? "table" : "list");
        listed += entries[i]["entry"].get<std::string>() + "\n";
    }
    EXPECT_EQ(listed, text.out);
    EXPECT_EQ(entries[0], Json::parse(R"({"entry": "198.51.100.1:8080", "site": "Table",
                                          "page": "table"})"));
    EXPECT_EQ(CliRun(grab({"--all", "--format", "text"})).out, text.out);
}

TEST_F(RunReportTest, OneJobAndEightGiveTheSameEntriesAndReport) {
    for (const char* format : {"text", "json"}) {
        SCOPED_TRACE(format);
        auto [one, oneReport] = reportedGrab({"--format", format, "--jobs", "1"});
        auto [eight, eightReport] = reportedGrab({"--format", format, "--jobs", "8"});
        EXPECT_EQ(one.out, eight.out);
        EXPECT_EQ(one.err, eight.err);
        EXPECT_EQ(oneReport["totals"]["jobs"], 1);
        EXPECT_EQ(eightReport["totals"]["jobs"], 8);
        oneReport["totals"].erase("jobs");
        eightReport["totals"].erase("jobs");
        EXPECT_EQ(withoutTimes(oneReport), withoutTimes(eightReport));
    }
}

// Without --jobs, the stored setting, kept within 1 and 64.
TEST_F(RunReportTest, JobsComeFromTheSettingsUnlessGiven) {
    const std::pair<std::int32_t, int> cases[] = {{3, 3}, {0, 1}, {-5, 1}, {64, 64}, {500, 64}};
    for (auto [stored, used] : cases) {
        SCOPED_TRACE(stored);
        ProgramSettings settings;
        settings.GrabConnections = stored;
        ASSERT_EQ(SaveSettings(settings), StoreOutcome::Stored);
        EXPECT_EQ(reportedGrab({}).second["totals"]["jobs"], used);
        EXPECT_EQ(reportedGrab({"--jobs", "2"}).second["totals"]["jobs"], 2);
    }
}

// A site of `pages` pages on the host.
std::string siteListOn(const std::string& host, int pages) {
    std::string list = "<proxysites update=\"2026-12-12\"><proxysite name=\"Silent\" host=\"" +
                       host + "\" processing=\"txt\">";
    for (int i = 0; i < pages; ++i)
        list += "<page name=\"p" + std::to_string(i) + "\">/" + std::to_string(i) + "</page>";
    return list + "</proxysite></proxysites>";
}

// The pages are fetched as many at a time as --jobs says, or the setting
// without it: a server that never answers holds every fetch open until the
// page time is up, and so sees that many connections at once.
TEST_F(RunReportTest, FetchesAsManyPagesAtATimeAsTheJobsSay) {
    constexpr int Pages = 4;
    ProgramSettings settings;
    settings.GrabConnections = Pages;
    ASSERT_EQ(SaveSettings(settings), StoreOutcome::Stored);
    const std::vector<std::string> choices[] = {{"--jobs", std::to_string(Pages)}, {}};
    for (const std::vector<std::string>& jobs : choices) {
        SCOPED_TRACE(jobs.empty() ? "stored" : "--jobs");
        test::SilentPeer peer;
        const fs::path list =
            test::writeFile(folder / "silent.xml", siteListOn(peer.address(), Pages));
        std::vector<std::string> arguments = {"grab",  "--sitelist",  list.string(),
                                              "--all", "--page-time", "3"};
        arguments.insert(arguments.end(), jobs.begin(), jobs.end());
        std::future<CliRun> run = std::async(std::launch::async, [&] { return cli(arguments); });
        // One page after another would have taken a single connection by now.
        EXPECT_TRUE(peer.waitAccepted(Pages, std::chrono::milliseconds(2500)));
        EXPECT_EQ(run.get().status, 0);
        EXPECT_EQ(peer.accepted(), Pages);
    }
}

// --jobs is a fetching option: every command that fetches checks it, and
// takes a good one, though only a grab has a use for it.
TEST_F(RunReportTest, EveryFetchingCommandChecksJobs) {
    const std::vector<std::string> commands[] = {
        {"fetch", nginx.address() + "/lists/list.txt"},
        {"grab", "--sitelist", (folder / "kestrel.xml").string(), "--all"},
        {"update-sites"},
    };
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--jobs", "0"}, "--jobs takes a number of pages from 1 to 64"},
        {{"--jobs", "65"}, "--jobs takes a number of pages from 1 to 64"},
        {{"--jobs", "x"}, "--jobs takes a number of pages from 1 to 64"},
        {{"--jobs", "4x"}, "--jobs takes a number of pages from 1 to 64"},
        {{"--jobs"}, "--jobs needs a value"},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const auto& [option, problem] : cases) {
            SCOPED_TRACE(command.front() + " " + option.back());
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), option.begin(), option.end());
            CliRun run = cli(arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(problem), std::string::npos) << run.err;
        }
    }
    CliRun fetched = cli({"fetch", "--jobs", "64", nginx.address() + "/lists/list.txt"});
    EXPECT_EQ(fetched.status, 0);
    EXPECT_EQ(fetched.out, test::plainListPage());
}

TEST_F(RunReportTest, RefusesFormatsItDoesNotKnow) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--format", "xml"}, "--format takes text or json, not 'xml'"},
        {{"--format", "JSON"}, "--format takes text or json, not 'JSON'"},
        {{"--format"}, "--format needs a value"},
        {{"--report"}, "--report needs a value"},
    };
    for (const auto& [option, problem] : cases) {
        SCOPED_TRACE(problem);
        std::vector<std::string> arguments = {"--all"};
        arguments.insert(arguments.end(), option.begin(), option.end());
        CliRun run = grab(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(problem), std::string::npos) << run.err;
    }
}

// A report that cannot be written fails the run once its entries are out
// and its result files written, naming the file.
TEST_F(RunReportTest, AReportThatCannotBeWrittenIsAnErrorNamingIt) {
    const fs::path unwritable = folder / "no such folder" / "report.json";
    const fs::path saved = test::tempPath("saved.txt");
    for (const char* format : {"text", "json"}) {
        SCOPED_TRACE(format);
        CliRun expected = grab({"--site", "Plain", "--format", format});
        CliRun run = grab({"--site", "Plain", "--format", format, "--output", saved.string(),
                           "--report", unwritable.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err,
                  expected.err + "kestrel-cli: " +
                      platform::fileErrorMessage(platform::FileCreateAction, unwritable.string(),
                                                 "No such file or directory") +
                      "\n");
        EXPECT_TRUE(fs::exists(saved));
        fs::remove(saved);
    }
    EXPECT_FALSE(fs::exists(unwritable.parent_path()));
}

// The report replaces an older one whole, as the result files do.
TEST_F(RunReportTest, AReportReplacesAnOlderOne) {
    test::writeFile(reportFile, std::string(100000, 'x'));
    auto [run, written] = reportedGrab({});
    EXPECT_EQ(written["totals"]["pages"], 6);
    for (const fs::directory_entry& file : fs::directory_iterator(reportFile.parent_path()))
        EXPECT_EQ(file.path().filename().string().find("report.json.tmp-"), std::string::npos);
}

} // namespace
} // namespace kestrel
