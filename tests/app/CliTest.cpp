/*
 * Drives the kestrel-cli commands in process through cli, which returns the exit status and the
 * captured standard output and error. Two tests instead start the built executable through a
 * shell. The tests pin the command-line contract: 0 for success, 1 when a command runs but fails,
 * and 2 when the command line itself is wrong, with failures said on standard error. Site lists
 * are written as kestrel.xml by writeList. The tests that name no list rely on the program folder
 * stored under ProgramKey, or on the list shipped beside the build.
 */
#include "CliRun.h"

#include "grab/GrabMessages.h"
#include "grab/Settings.h"
#include "platform/Registry.h"
#include "support/Files.h"
#include "support/SavedPages.h"
#include "support/ShellCommand.h"
#include "support/UnwritableStore.h"
#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using test::cli;
using test::CliRun;

// The file is always named kestrel.xml, the name the commands look for in a program folder. The
// same helper therefore serves both lists passed as FILE and lists found in a folder.
fs::path writeList(const fs::path& folder, const std::string& text) {
    return test::writeFile(folder / "kestrel.xml", text);
}

TEST(Cli, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    CliRun help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help text must name the sites command with its optional FILE.
    EXPECT_NE(help.out.find("sites [FILE]"), std::string::npos);
    CliRun version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind at position 0 is a starts-with test: the version line must begin with the program name
    // and a space.
    EXPECT_EQ(version.out.rfind("kestrel-cli ", 0), 0u);
    // No command, an unknown command and a second FILE for sites are all usage errors: status 2
    // and a pointer to --help.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"sites", "a.xml", "b.xml"}}) {
        CliRun run = cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("kestrel-cli --help"), std::string::npos);
    }
}

TEST(Cli, PrintsTheCatalogueAsJson) {
    // The first site has list-wide begin markers, escaped markup in hostbegin, and a page with its
    // own hostend and URL marked unique. The second site numbers its pages from 1 to 2 with the
    // pattern /%d.
    fs::path list = writeList(
        test::tempPath("list"),
        "<proxysites compatible='1' update='2024-05-01'>"
        "<proxysite name='\xD1\xEF\xE8\xF1\xEE\xEA' host='a.example' processing='std'>"
        "<hostbegin skipchars='2' portinhost='1'>&lt;td&gt;</hostbegin>"
        "<page name='one'>/1.htm</page><page name='own' unique='1'><hostend>x</hostend>"
        "<url>/own.htm</url></page></proxysite>"
        "<proxysite name='N' host='n.example'><page autonum='1' min='1' max='2'>/%d</page>"
        "</proxysite></proxysites>");
    CliRun run = cli({"sites", list.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    // The list's update attribute comes out at the top level beside the sites array.
    EXPECT_EQ(json["update"], "2024-05-01");
    ASSERT_EQ(json["sites"].size(), 2u);
    const auto& site = json["sites"][0];
    EXPECT_EQ(site["Name"], "Список");
    EXPECT_EQ(site["Processing"], 1);
    // The escaped &lt;td&gt; comes out as literal <td>. skipchars and portinhost come out as a
    // number and a boolean.
    EXPECT_EQ(site["HostBegin"], "<td>");
    EXPECT_EQ(site["SkipChars"], 2);
    EXPECT_EQ(site["PortInHost"], true);
    EXPECT_EQ(site["AutoNum"], false);
    ASSERT_EQ(site["Pages"].size(), 2u);
    EXPECT_EQ(site["Pages"][1]["Url"], "/own.htm");
    EXPECT_EQ(site["Pages"][1]["Unique"], true);
    EXPECT_EQ(site["Pages"][1]["HostEnd"], "x");
    const auto& numbered = json["sites"][1];
    // An autonum site keeps its pattern and gets one page per number, named by that number, so
    // with max='2' the second page is named "2".
    EXPECT_EQ(numbered["AutoNum"], true);
    EXPECT_EQ(numbered["UrlPattern"], "/%d");
    EXPECT_EQ(numbered["Pages"][1]["Name"], "2");
    const char* keys[] = {"Name",       "Host",       "Processing", "HostListBegin", "HostListEnd",
                          "HostBegin",  "HostEnd",    "HostSkip",   "PortBegin",     "PortEnd",
                          "SkipChars",  "PortInHost", "AutoNum",    "MinPage",       "MaxPage",
                          "UrlPattern", "Pages"};
    std::vector<std::string> order;
    // The plain json type keeps its keys sorted, so the output is parsed again as ordered_json,
    // which keeps the printed order. Each site object must carry all seventeen keys in exactly
    // this order, even the ones the list leaves unset.
    auto ordered = nlohmann::ordered_json::parse(run.out);
    for (const auto& item : ordered["sites"][0].items())
        order.push_back(item.key());
    EXPECT_EQ(order, std::vector<std::string>(std::begin(keys), std::end(keys)));
}

// A list for a newer program is refused, with the window's message, by
// every command that reads one; refused is a failure.
TEST(Cli, ANewerListIsRefusedWithTheWindowsMessage) {
    // compatible='2' marks the list as made for a newer program. Each of the three commands that
    // read a list must stop before printing anything, with status 1 and the caption and message
    // joined by ": ".
    fs::path list = writeList(test::tempPath("newer"), "<r compatible='2'><proxysite/></r>");
    const std::vector<std::vector<std::string>> commands = {
        {"sites", list.string()},
        {"extract", "--sitelist", list.string(), "--site", "Any", list.string()},
        {"grab", "--sitelist", list.string(), "--all"},
    };
    for (const std::vector<std::string>& command : commands) {
        // Names the command, so a failure shows which of the three went wrong.
        SCOPED_TRACE(command.front());
        CliRun run = cli(command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(NewerSiteListCaption) + ": " + NewerSiteListMessage + "\n");
    }
}

// The reader's own message, after the file and the line and column where it
// stopped.
TEST(Cli, ABrokenListIsOneLineOnStandardError) {
    fs::path list =
        writeList(test::tempPath("broken"), "<r update='2024-05-01'>\n  <a>\n  </b></r>");
    CliRun run = cli({"sites", list.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kestrel-cli: \"" + list.string() +
                           "\", line 3, column 5: " + xml::expectedMessage("a") + "\n");
    // convert reads its input through the same reader, so its error line must be byte for byte the
    // one sites gave.
    CliRun converting = cli({"convert", "--text", list.string(), test::tempPath("out").string()});
    EXPECT_EQ(converting.err, run.err);
    // A list that does not exist still gives status 1, with the file-open message instead of a
    // position.
    CliRun missing = cli({"sites", test::tempPath("none.xml").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Cannot open file"), std::string::npos);
}

TEST(Cli, AStoreThatCannotBeWrittenIsSaidOnceByACommandThatReadsIt) {
    // makeStoreUnwritable returns the store's location, which the expected line names.
    const std::string said = "kestrel-cli: the settings cannot be saved in " +
                             test::makeStoreUnwritable().string() + "\n";
    fs::path list = writeList(test::tempPath("given"), "<r update='2024-05-01'/>");
    fs::path page = test::writeTempFile("page.txt", "1.2.3.4:80\n");
    // ReadsTheStore is true only for the cases that give neither --sitelist nor a FILE, where the
    // list comes from the stored program folder.
    struct Case {
        std::vector<std::string> Line;
        bool ReadsTheStore;
    };
    const Case cases[] = {
        {{"sites"}, true},
        {{"sites", list.string()}, false},
        {{"extract", "--site", "S", page.string()}, true},
        {{"extract", "--sitelist", list.string(), "--site", "S", page.string()}, false},
    };
    for (const Case& c : cases) {
        // The argument count tells apart the two sites cases and the two extract cases, which
        // share a first word.
        SCOPED_TRACE(c.Line.front() + " " + std::to_string(c.Line.size()));
        std::string err = cli(c.Line).err;
        // The line must lead standard error exactly when the store is read, and must not appear
        // again from position 1 on, so it is said at most once and only first.
        EXPECT_EQ(err.rfind(said, 0) == 0, c.ReadsTheStore) << err;
        EXPECT_EQ(err.find(said, 1), std::string::npos) << err;
    }
}

// The built kestrel-cli, started in `folder`: its exit status and standard output.
test::CommandOutcome runBuiltCli(const fs::path& folder, const std::string& arguments) {
    // The folder is created so that cd cannot fail. Standard error is thrown away, so the
    // outcome's output holds standard output alone.
    fs::create_directories(folder);
    return test::runShellCommand("cd '" + folder.string() + "' && '" KESTREL_CLI_EXECUTABLE "' " +
                                 arguments + " 2>/dev/null");
}

// A build that is not installed reads the list the build put beside the
// program, whatever folder it is started from and whatever that folder holds;
// an installed program folder still wins.
TEST(Cli, WithoutAProgramFolderTheListBesideTheProgramIsRead) {
    fs::path elsewhere = test::tempPath("elsewhere");
    writeList(elsewhere, "<r update='2020-01-31'><proxysite name='Here'/></r>");
    // The starting folder holds its own kestrel.xml naming Here. Even so, the output must equal
    // what the shipped list gives, so a list in the starting folder is not read.
    test::CommandOutcome beside = runBuiltCli(elsewhere, "sites");
    ASSERT_EQ(beside.exitCode, 0);
    EXPECT_EQ(beside.output, cli({"sites", KESTREL_SHIPPED_SITE_LIST}).out);

    fs::path folder = test::tempPath("installed");
    writeList(folder, "<r update='2020-01-31'><proxysite name='Installed'/></r>");
    // Stores ProgramPath, with its trailing slash, under the current user's ProgramKey. The same
    // run from the same folder then reads the installed folder's list instead.
    platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, ProgramKey)
        ->writeString("ProgramPath", folder.string() + "/");
    test::CommandOutcome installed = runBuiltCli(elsewhere, "sites");
    ASSERT_EQ(installed.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(installed.output)["sites"][0]["Name"], "Installed");
}

TEST(Cli, WithoutAFileItReadsTheListTheWindowWould) {
    fs::path folder = test::tempPath("installed");
    writeList(folder, "<r update='2020-01-31'><proxysite name='Installed'/></r>");
    platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, ProgramKey)
        ->writeString("ProgramPath", folder.string() + "/");
    // With no FILE, the in-process run takes its list from the stored program folder. Both the
    // update date and the site name must therefore come from there.
    CliRun run = cli({"sites"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["update"], "2020-01-31");
    EXPECT_EQ(json["sites"][0]["Name"], "Installed");
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

// Site Table sets markers for all its pages: a host between <td> and </td><td>, and a port up to
// </td>. Its page own replaces them with ip=, :, : and ; and has its own URL. The second site is
// processed as plain text.
const char* const TableList =
    "<proxysites update='2024-05-01'>"
    "<proxysite name='Table' processing='std'><hostbegin>&lt;td&gt;</hostbegin>"
    "<hostend>&lt;/td&gt;&lt;td&gt;</hostend><portend>&lt;/td&gt;</portend>"
    "<page name='plain'>/a</page>"
    "<page name='own' unique='1'><hostbegin>ip=</hostbegin><hostend>:</hostend>"
    "<portbegin>:</portbegin><portend>;</portend><url>/b</url></page></proxysite>"
    "<proxysite name='\xD1\xEF\xE8\xF1\xEE\xEA' processing='txt'><page>/c</page></proxysite>"
    "</proxysites>";

TEST(CliExtract, PrintsTheEntriesOfSavedPagesByTheSitesOrThePagesRules) {
    fs::path list = writeList(test::tempPath("rules"), TableList);
    // first holds one table entry and one entry in the own page's form. second holds a new table
    // entry and repeats first's table entry.
    fs::path first = test::writeTempFile("first.html", "<td>1.1.1.1</td><td>80</td>ip=9.9.9.9:99;");
    fs::path second = test::writeTempFile("second.html",
                                          "<td>2.2.2.2</td><td>81</td><td>1.1.1.1</td><td>80</td>");

    CliRun bySite = cli({"extract", "--sitelist", list.string(), "--site", "Table", first.string(),
                         second.string()});
    EXPECT_EQ(bySite.status, 0) << bySite.err;
    EXPECT_EQ(bySite.out, "1.1.1.1:80\n2.2.2.2:81\n");

    CliRun byPage = cli({"extract", "--sitelist", list.string(), "--site", "Table", "--page", "own",
                         first.string()});
    // --page own uses only that page's markers, so only the ip= entry is found.
    EXPECT_EQ(byPage.out, "9.9.9.9:99\n");

    // A text page with CR LF ends and an empty line: the text site gives two entries with LF ends
    // and no blank line.
    fs::path lines = test::writeTempFile("list.txt", "3.3.3.3:3128\r\n\r\n4.4.4.4:8080\n");
    CliRun text = cli({"extract", "--sitelist", list.string(), "--site", "Список", lines.string()});
    EXPECT_EQ(text.out, "3.3.3.3:3128\n4.4.4.4:8080\n");
}

// The files the window saves, from a script: the text file byte for byte, and
// a workbook (its cells are the spreadsheet server's own tests').
TEST(CliExtract, WritesTheTextFileAndTheWorkbookAsked) {
    fs::path list = writeList(test::tempPath("rules"), TableList);
    // Two table entries. Standard output gets them with LF ends, the text file with CR LF ends.
    fs::path page = test::writeTempFile("page.html", "<td>1.1.1.1</td><td>80</td><td>2.2.2.2</td>"
                                                     "<td>81</td>");
    const fs::path text = test::tempPath("found.txt");
    const fs::path workbook = test::tempPath("found.xlsx");
    CliRun run = cli({"extract", "--sitelist", list.string(), "--site", "Table", "--output",
                      text.string(), "--xlsx", workbook.string(), page.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1.1.1.1:80\n2.2.2.2:81\n");
    EXPECT_EQ(test::fileBytes(text), "1.1.1.1:80\r\n2.2.2.2:81\r\n");
    EXPECT_EQ(test::fileBytes(workbook).substr(0, 4), "PK\x03\x04") << "not a zip container";

    // An output path inside a folder that does not exist fails the run with status 1 and the
    // file-creation message.
    CliRun missingFolder =
        cli({"extract", "--sitelist", list.string(), "--site", "Table", "--output",
             (test::tempPath("none") / "x.txt").string(), page.string()});
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_NE(missingFolder.err.find("Cannot create file"), std::string::npos) << missingFolder.err;
    // --output as the last argument has no value, which is a usage error.
    EXPECT_EQ(cli({"extract", "--site", "Table", "--output"}).status, 2);
}

TEST(CliExtract, SaysWhatIsWrongInOneLine) {
    fs::path list = writeList(test::tempPath("rules"), TableList);
    fs::path page = test::writeTempFile("page.html", "");
    // What is no saved page: a folder, a pipe that would never end, a file
    // larger than any reply (sparse: it costs no disk).
    fs::path folder = test::tempPath("pages");
    fs::create_directories(folder);
    fs::path fifo = test::tempPath("pipe.html");
    // mkfifo with mode 0600 makes a named pipe, which exists but is no regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path huge = test::writeTempFile("huge.html", "");
    // 64 << 20 is 67,108,864 bytes, which is 64 MiB; one byte more is the smallest size the
    // command must refuse. resize_file grows the empty file without writing data.
    fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // Status 1 is for a command line that parses but names something that cannot be found or read.
    // Status 2 is for a command line that is incomplete or has an unknown option.
    const Case cases[] = {
        {{"extract", "--sitelist", list.string(), "--site", "Nowhere", page.string()},
         1,
         "kestrel-cli: no site named \"Nowhere\" in the site list\n"},
        {{"extract", "--sitelist", list.string(), "--site", "Table", "--page", "none",
          page.string()},
         1,
         "kestrel-cli: site \"Table\" has no page named \"none\"\n"},
        {{"extract", "--sitelist", list.string(), "--site", "Table", "missing.html"},
         1,
         "kestrel-cli: cannot read \"missing.html\": No such file or directory\n"},
        {{"extract", "--sitelist", list.string(), "--site", "Table", folder.string()},
         1,
         "kestrel-cli: cannot read \"" + folder.string() + "\": it is no regular file\n"},
        {{"extract", "--sitelist", list.string(), "--site", "Table", fifo.string()},
         1,
         "kestrel-cli: cannot read \"" + fifo.string() + "\": it is no regular file\n"},
        {{"extract", "--sitelist", list.string(), "--site", "Table", huge.string()},
         1,
         "kestrel-cli: cannot read \"" + huge.string() +
             "\": it is larger than 64 MiB, which no page may be\n"},
        {{"extract", "--sitelist", list.string(), page.string()},
         2,
         "kestrel-cli: extract needs --site NAME"},
        {{"extract", "--sitelist", list.string(), "--site", "Table"},
         2,
         "kestrel-cli: extract needs at least one saved page"},
        {{"extract", "--site"}, 2, "kestrel-cli: --site needs a value"},
        {{"extract", "--colour", "--site", "Table", page.string()},
         2,
         "kestrel-cli: unknown option '--colour'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CliRun run = cli(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // Only a prefix is compared, so a usage message may be followed by more text.
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    }
}

TEST(CliExtract, ReadsASavedRealPageWithTheShippedList) {
    KESTREL_SAVED_PAGES_OR_SKIP();
    fs::path page = test::SavedPagesFolder / "01-free-proxy-list-net.html";
    CliRun run = cli({"extract", "--sitelist", KESTREL_SHIPPED_SITE_LIST, "--site",
                      "Free Proxy List", page.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The shipped list's rules for that site give 300 entries from this page, and the first one is
    // the address checked next.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 300);
    EXPECT_EQ(run.out.rfind("203.144.144.162:8080\n", 0), 0u);
}

} // namespace
} // namespace kestrel
