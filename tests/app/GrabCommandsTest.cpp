/*
 * Runs fetch and grab against the grab pages GrabCommandsBase serves on nginx, plus an address
 * that gives no connect. fetch prints a page's body on standard output and its status on standard
 * error. grab writes one outcome line per page on standard error and prints the entries found on
 * standard output. The tests cover redirects and TLS, reply and time limits, choosing sites and
 * pages, and result files. They also cover an unwritable or damaged settings store and, through a
 * parameterised suite, each real proxy case.
 */
#include "GrabCommandsBase.h"

#include "grab/GrabMessages.h"
#include "grab/Settings.h"
#include "support/RealProxies.h"
#include "support/StoredProxy.h"
#include "support/UnwritableStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using test::cli;
using test::CliRun;
using test::GrabCommandsBase;

// Counts newline characters, so a text without a final newline counts one line short.
std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// GrabCommandsBase::SetUp is not virtual, so this override forwards to it for gtest to call.
class GrabCommandsTest : public GrabCommandsBase, public ::testing::Test {
protected:
    void SetUp() override { GrabCommandsBase::SetUp(); }
};

TEST_F(GrabCommandsTest, FetchWritesTheBodyAndSaysTheStatus) {
    CliRun page = cli({"fetch", nginx.address() + "/lists/list.txt"});
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.out, test::plainListPage());
    EXPECT_EQ(page.err, "status: 200\n");

    CliRun missing = cli({"fetch", nginx.address() + "/missing.htm"});
    // A 404 is still a fetched page: status 0, the status on standard error, and the server's
    // error page as the body.
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.err, "status: 404\n");
    EXPECT_NE(missing.out.find("404 Not Found"), std::string::npos);

    CliRun silentHost = cli({"fetch", silent.text() + "/"});
    // A page that cannot be reached fails fetch with status 1 and nothing on standard output.
    EXPECT_EQ(silentHost.status, 1);
    EXPECT_EQ(silentHost.out, "");
    EXPECT_NE(silentHost.err.find("no connect"), std::string::npos);
}

// An https:// address is fetched over TLS; a failed check is said with its
// reason, and a redirect followed with where it led.
TEST_F(GrabCommandsTest, FetchTakesSecureAddressesAndSaysWhereARedirectLed) {
    CliRun secure = cli({"fetch", "https://" + nginx.address() + "/lists/list.txt"});
    EXPECT_EQ(secure.status, 0);
    EXPECT_EQ(secure.err, "status: 200\n");
    EXPECT_EQ(secure.out, test::plainListPage());

    CliRun moved = cli({"fetch", nginx.address() + "/moved"});
    EXPECT_EQ(moved.status, 0);
    // The redirect line comes before the status, and the status and body are those of the page it
    // led to.
    EXPECT_EQ(moved.err,
              "redirected to: https://" + nginx.address() + "/lists/list.txt\nstatus: 200\n");
    EXPECT_EQ(moved.out, test::plainListPage());

    // A second server with an expired certificate. The refusal gives the TLS reason in brackets
    // after "no connect".
    test::NginxServer expired(
        {.Tls = test::testCertificates().forAddress({}, test::Validity::Expired)});
    CliRun refused = cli({"fetch", "https://" + expired.address() + "/"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kestrel-cli: no connect (TLS: certificate has expired)\n");
    EXPECT_EQ(refused.out, "");
}

TEST_F(GrabCommandsTest, GrabSaysWhereARedirectLed) {
    test::writeFile(folder / "moved.xml", R"(<proxysites update="2026-12-13">
  <proxysite name="Moved" host=")" + nginx.address() +
                                              R"(" processing="txt">
    <page name="list">/moved</page>
  </proxysite>
</proxysites>)");
    CliRun run = cli({"grab", "--sitelist", (folder / "moved.xml").string(), "--all"});
    EXPECT_EQ(run.status, 0);
    // grab shows a redirect inside the page's brackets as the asked path, an arrow, and the
    // address it led to.
    EXPECT_EQ(run.err, "Moved / list (" + nginx.address() + "/moved -> https://" + nginx.address() +
                           "/lists/list.txt): ok\n");
    EXPECT_EQ(run.out, test::plainListPage());
}

// Each page's entries go out as soon as the page is done, before the next
// page's outcome: a later page that goes wrong costs none of them.
TEST_F(GrabCommandsTest, GrabPrintsEachPagesEntriesAsSoonAsItIsDone) {
    std::ostringstream both;
    // Standard output and error go to one stream, so positions in it show the order in which the
    // two were written.
    ASSERT_EQ(runCli({"grab", "--sitelist", (folder / "kestrel.xml").string(), "--site", "Table",
                      "--site", "Plain"},
                     both, both),
              0);
    const std::string text = both.str();
    const std::size_t tableDone = text.find(outcome("Table", "table", "/table.htm", "ok"));
    const std::size_t firstEntry = text.find(test::FirstTableEntry);
    const std::size_t plainDone = text.find(outcome("Plain", "list", "/lists/list.txt", "ok"));
    ASSERT_NE(plainDone, std::string::npos);
    // The Table outcome comes before its first entry, and that entry comes before the Plain
    // outcome. The Plain entry comes after its own outcome.
    EXPECT_LT(tableDone, firstEntry);
    EXPECT_LT(firstEntry, plainDone);
    EXPECT_GT(text.find("192.0.2.1:3128"), plainDone);
}

// The reply cap and the page's time come from the command line when given.
TEST_F(GrabCommandsTest, FetchAndGrabTakeTheLimitsOfAPage) {
    // A 2 MiB body. A 1 MiB cap stops it short and says so after the status, while a 3 MiB cap
    // lets all 2,097,152 bytes through.
    nginx.addPage("/big.txt", std::string(2 * 1024 * 1024, 'x'));
    CliRun capped = cli({"fetch", "--max-reply", "1", nginx.address() + "/big.txt"});
    EXPECT_EQ(capped.status, 0);
    EXPECT_EQ(capped.err, "status: 200\ntoo large: over 1 MiB\n");
    EXPECT_LT(capped.out.size(), 1024u * 1024u);
    EXPECT_EQ(cli({"fetch", "--max-reply", "3", nginx.address() + "/big.txt"}).out.size(),
              2u * 1024u * 1024u);

    struct Case {
        std::vector<std::string> Arguments;
        const char* Problem;
    };
    // 0 and 4097 are one past each end of 1 to 4096, and 1.5 is not a whole number. -1 and 3601
    // fall outside 1 to 3600.
    const Case cases[] = {
        {{"--max-reply", "0"}, "--max-reply takes a number of MiB from 1 to 4096"},
        {{"--max-reply", "4097"}, "--max-reply takes a number of MiB from 1 to 4096"},
        {{"--max-reply", "1.5"}, "--max-reply takes a number of MiB from 1 to 4096"},
        {{"--page-time", "-1"}, "--page-time takes a number of seconds from 1 to 3600"},
        {{"--page-time", "3601"}, "--page-time takes a number of seconds from 1 to 3600"},
        {{"--page-time"}, "--page-time needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Problem);
        // Each bad option is tried on fetch, where it must be a usage error, and on grab, where
        // the same message must appear.
        std::vector<std::string> fetch = {"fetch", nginx.address()};
        fetch.insert(fetch.end(), c.Arguments.begin(), c.Arguments.end());
        CliRun run = cli(fetch);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.Problem), std::string::npos) << run.err;
        std::vector<std::string> grabbing = {"--all"};
        grabbing.insert(grabbing.end(), c.Arguments.begin(), c.Arguments.end());
        EXPECT_NE(grab(grabbing).err.find(c.Problem), std::string::npos);
    }
}

TEST_F(GrabCommandsTest, GrabAllReportsEveryPageAndPrintsEachEntryOnce) {
    CliRun run = grab({"--all"});
    EXPECT_EQ(run.status, 0);
    // Pages are reported in list order, each with its outcome: ok, "no data" for a page with no
    // entries, "Error 404", and "no connect" for the silent site. None of these fails the run.
    EXPECT_EQ(run.err, outcome("Table", "table", "/table.htm", "ok") +
                           outcome("Table", "empty", "/empty.htm", "no data") +
                           outcome("Table", "missing", "/missing.htm", "Error 404") +
                           outcome("Plain", "list", "/lists/list.txt", "ok") +
                           "Silent / nothing (" + silent.text() + "/list.txt): no connect\n");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), test::FirstTableEntry);
    // Each entry is printed once, so the line count equals the number of distinct entries the grab
    // pages hold.
    EXPECT_EQ(lines(run.out), test::GrabbedEntries);
}

TEST_F(GrabCommandsTest, GrabTakesSitesAndPagesByName) {
    CliRun plain = grab({"--site", "Plain"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, outcome("Plain", "list", "/lists/list.txt", "ok"));
    EXPECT_EQ(plain.out, test::plainListPage());

    // Repeating --page picks several pages of one site. Pages with no entries print nothing.
    CliRun pages = grab({"--site", "Table", "--page", "empty", "--page", "missing"});
    EXPECT_EQ(pages.err, outcome("Table", "empty", "/empty.htm", "no data") +
                             outcome("Table", "missing", "/missing.htm", "Error 404"));
    EXPECT_EQ(pages.out, "");

    // --page without --site looks across the sites; here it grabs only Plain's page.
    CliRun anySite = grab({"--page", "list"});
    EXPECT_EQ(anySite.err, outcome("Plain", "list", "/lists/list.txt", "ok"));
}

// The entries printed are the entries saved, CR LF ended, as the window saves them.
TEST_F(GrabCommandsTest, GrabWritesTheResultFilesAsked) {
    const fs::path text = test::tempPath("grabbed.txt");
    const fs::path workbook = test::tempPath("grabbed.xlsx");
    CliRun run = grab({"--site", "Plain", "--output", text.string(), "--xlsx", workbook.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string crlf;
    // The text file must be standard output with each LF turned into CR LF.
    for (char c : run.out)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(test::fileBytes(text), crlf);
    EXPECT_EQ(test::fileBytes(workbook).substr(0, 4), "PK\x03\x04");
}

TEST_F(GrabCommandsTest, GrabRefusesChoicesItCannotMake) {
    struct Case {
        std::vector<std::string> Arguments;
        int Status;
        const char* Message;
    };
    // Status 2 is for a command line grab cannot parse, or one that asks for all and also names
    // sites. Status 1 is for names that do not match the list. No case prints an entry.
    const Case cases[] = {
        {{}, 2, "grab needs either --all or the pages to grab"},
        {{"--all", "--site", "Plain"}, 2, "grab needs either --all or the pages to grab"},
        {{"--site"}, 2, "--site needs a value"},
        {{"--everything"}, 2, "unknown argument '--everything'"},
        {{"--site", "Nowhere"}, 1, "no site named \"Nowhere\" in the site list"},
        {{"--site", "Plain", "--page", "table"}, 1, "no page named \"table\" in the sites chosen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        CliRun run = grab(c.Arguments);
        EXPECT_EQ(run.status, c.Status);
        EXPECT_NE(run.err.find(c.Message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(GrabCommandsTest, GrabReadsTheListTheWindowReads) {
    ProgramSettings settings;
    // The program folder is stored with its trailing slash. grab without --sitelist then reads
    // kestrel.xml from that folder.
    settings.ProgramFolder = folder.string() + "/";
    ASSERT_EQ(SaveSettings(settings), StoreOutcome::Stored);
    CliRun run = cli({"grab", "--site", "Plain"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, outcome("Plain", "list", "/lists/list.txt", "ok"));
}

// Each fetch reads the store afresh; that it cannot be written is one line, and
// only for a run that reads it.
TEST_F(GrabCommandsTest, AStoreThatCannotBeWrittenIsSaidOncePerRun) {
    const std::string said = "kestrel-cli: the settings cannot be saved in " +
                             test::makeStoreUnwritable().string() + "\n";
    // Four pages are fetched, yet the store line appears once, before the first outcome.
    CliRun run = grab({"--site", "Table", "--site", "Plain"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, said + outcome("Table", "table", "/table.htm", "ok") +
                           outcome("Table", "empty", "/empty.htm", "no data") +
                           outcome("Table", "missing", "/missing.htm", "Error 404") +
                           outcome("Plain", "list", "/lists/list.txt", "ok"));

    CliRun page = cli({"fetch", nginx.address() + "/lists/list.txt"});
    EXPECT_EQ(page.err, said + "status: 200\n");
    EXPECT_EQ(page.out, test::plainListPage());

    // With --proxy none the store line is not said, by either grab or fetch.
    EXPECT_EQ(grab({"--proxy", "none", "--site", "Plain"}).err,
              outcome("Plain", "list", "/lists/list.txt", "ok"));
    EXPECT_EQ(cli({"fetch", "--proxy", "none", nginx.address() + "/lists/list.txt"}).err,
              "status: 200\n");
}

// A damaged store may have lost the proxy: nothing is fetched through "none"
// without the user's word, given on the command line.
TEST_F(GrabCommandsTest, ADamagedStoreStopsFetchesUntilAProxyIsGiven) {
    const fs::path store = std::getenv("KESTREL_REGISTRY_DIR");
    fs::create_directories(store);
    // The hive file's header is followed by bytes that cannot be parsed, which makes the store
    // count as damaged.
    test::writeFile(store / "HKEY_CURRENT_USER.reg",
                    "Windows Registry Editor Version 5.00\n\n\x01\x02\xFF garbage\n");
    // fetch, grab and update-sites all refuse with status 1, print nothing, and ask for --proxy
    // instead of going direct.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"fetch", nginx.address() + "/lists/list.txt"},
          {"grab", "--sitelist", (folder / "kestrel.xml").string(), "--site", "Plain"},
          {"update-sites"}}) {
        SCOPED_TRACE(command.front());
        CliRun refused = cli(command);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find(StoreDamagedText), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("Give --proxy (none for a direct connection)"),
                  std::string::npos);
    }
    // Giving --proxy none lets both commands run again while the store stays damaged.
    EXPECT_EQ(grab({"--proxy", "none", "--site", "Plain"}).out, test::plainListPage());
    EXPECT_EQ(cli({"fetch", "--proxy", "none", nginx.address() + "/lists/list.txt"}).status, 0);
}

TEST_F(GrabCommandsTest, TakesOnlyProxiesItUnderstands) {
    // An ftp scheme, a socks5 address and an address with no scheme are all refused as usage
    // errors by both commands.
    for (const char* url : {"ftp://127.0.0.1:21", "socks5://127.0.0.1", "127.0.0.1:1080"}) {
        SCOPED_TRACE(url);
        CliRun run = grab({"--proxy", url, "--all"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is no proxy"), std::string::npos);
        EXPECT_EQ(cli({"fetch", "--proxy", url, nginx.address()}).status, 2);
    }
}

// Each kind of proxy gives the entries a direct grab gives, whether named for
// the run or stored in the settings; --proxy none goes direct past a stored one.
class GrabThroughProxyTest : public GrabCommandsBase,
                             public ::testing::TestWithParam<test::ProxyCase> {
protected:
    void SetUp() override { GrabCommandsBase::SetUp(); }
};

TEST_P(GrabThroughProxyTest, GivesTheEntriesOfADirectGrab) {
    // The direct grab is the reference: the same output and the same outcome lines are expected
    // through the proxy.
    CliRun direct = grab({"--site", "Table", "--site", "Plain"});
    ASSERT_EQ(direct.status, 0);
    ASSERT_EQ(lines(direct.out), test::GrabbedEntries);

    std::unique_ptr<test::ProxyServer> server = GetParam().Start();
    CliRun named = grab(
        {"--proxy", test::proxyUrlFor(GetParam(), *server), "--site", "Table", "--site", "Plain"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, direct.out);
    EXPECT_EQ(named.err, direct.err);

    // The same sites over HTTPS, straight and through the proxy.
    const fs::path secureList = folder / "secure.xml";
    test::writeFile(secureList, test::grabSiteList("https://" + nginx.address(), silent.text()));
    const std::vector<std::string> secureSites = {
        "grab", "--sitelist", secureList.string(), "--site", "Table", "--site", "Plain"};
    CliRun secureDirect = cli(secureSites);
    EXPECT_EQ(secureDirect.out, direct.out);
    std::vector<std::string> throughProxy = secureSites;
    throughProxy.insert(throughProxy.end(), {"--proxy", test::proxyUrlFor(GetParam(), *server)});
    CliRun secureNamed = cli(throughProxy);
    EXPECT_EQ(secureNamed.out, direct.out);
    EXPECT_EQ(secureNamed.err, secureDirect.err);

    // Once the proxy is stored in the settings, a grab or fetch without --proxy goes through it.
    test::storeProxy(test::settingsFor(GetParam(), *server));
    CliRun stored = grab({"--site", "Plain"});
    EXPECT_EQ(stored.err, outcome("Plain", "list", "/lists/list.txt", "ok"));
    CliRun fetched = cli({"fetch", nginx.address() + "/lists/list.txt"});
    EXPECT_EQ(fetched.out, test::plainListPage());

    // After the proxy is stopped, --proxy none must still reach the pages, going past the stored
    // proxy.
    server.reset();
    EXPECT_EQ(grab({"--proxy", "none", "--site", "Plain"}).err,
              outcome("Plain", "list", "/lists/list.txt", "ok"));
    if (GetParam().WithLogin) {
        server = GetParam().Start();
        // A wrong password turns the page into a "no connect" outcome, not a failed run: status 0
        // and no entries.
        CliRun wrong =
            grab({"--proxy", test::proxyUrlFor(GetParam(), *server, "wrong"), "--site", "Plain"});
        EXPECT_EQ(wrong.status, 0);
        EXPECT_EQ(wrong.err, outcome("Plain", "list", "/lists/list.txt", "no connect"));
        EXPECT_EQ(wrong.out, "");
    }
}

// One instance per entry of RealProxies, named by proxyCaseName.
INSTANTIATE_TEST_SUITE_P(RealProxies, GrabThroughProxyTest, ::testing::ValuesIn(test::RealProxies),
                         test::proxyCaseName);

} // namespace
} // namespace kestrel
