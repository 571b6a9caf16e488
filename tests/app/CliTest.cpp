#include "app/Cli.h"

#include "grab/Settings.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun cli(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    int status = runCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

fs::path writeList(const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    fs::path path = folder / "kestrel.xml";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

fs::path temporary() { return std::getenv("TMPDIR"); }

TEST(Cli, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    CliRun help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("sites [FILE]"), std::string::npos);
    CliRun version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kestrel-cli ", 0), 0u);
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"sites", "a.xml", "b.xml"}}) {
        CliRun run = cli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("kestrel-cli --help"), std::string::npos);
    }
}

TEST(Cli, PrintsTheCatalogueAsJson) {
    fs::path list = writeList(
        temporary() / "list",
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
    EXPECT_EQ(json["update"], "2024-05-01");
    ASSERT_EQ(json["sites"].size(), 2u);
    const auto& site = json["sites"][0];
    EXPECT_EQ(site["Name"], "Список");
    EXPECT_EQ(site["Processing"], 1);
    EXPECT_EQ(site["HostBegin"], "<td>");
    EXPECT_EQ(site["SkipChars"], 2);
    EXPECT_EQ(site["PortInHost"], true);
    EXPECT_EQ(site["AutoNum"], false);
    ASSERT_EQ(site["Pages"].size(), 2u);
    EXPECT_EQ(site["Pages"][1]["Url"], "/own.htm");
    EXPECT_EQ(site["Pages"][1]["Unique"], true);
    EXPECT_EQ(site["Pages"][1]["HostEnd"], "x");
    const auto& numbered = json["sites"][1];
    EXPECT_EQ(numbered["AutoNum"], true);
    EXPECT_EQ(numbered["UrlPattern"], "/%d");
    EXPECT_EQ(numbered["Pages"][1]["Name"], "2");
    const char* keys[] = {"Name",     "Host",     "Processing", "HostListBegin", "HostListEnd",
                          "HostBegin", "HostEnd",  "HostSkip",   "PortBegin",     "PortEnd",
                          "SkipChars", "PortInHost", "AutoNum",  "MinPage",       "MaxPage",
                          "UrlPattern", "Pages"};
    std::vector<std::string> order;
    auto ordered = nlohmann::ordered_json::parse(run.out);
    for (const auto& item : ordered["sites"][0].items())
        order.push_back(item.key());
    EXPECT_EQ(order, std::vector<std::string>(std::begin(keys), std::end(keys)));
}

TEST(Cli, ANewerListPrintsAnEmptyCatalogueAndSaysWhy) {
    fs::path list = writeList(temporary() / "newer", "<r compatible='2'><proxysite/></r>");
    CliRun run = cli({"sites", list.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json::parse(R"({"update":null,"sites":[]})"));
    EXPECT_NE(run.err.find("New site list is now available"), std::string::npos);
}

TEST(Cli, ABrokenListIsOneLineOnStandardError) {
    fs::path list = writeList(temporary() / "broken", "<r update='2024-05-01'><a></b></r>");
    CliRun run = cli({"sites", list.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kestrel-cli: Ожидается \"a\"\n");
    CliRun missing = cli({"sites", (temporary() / "none.xml").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Cannot open file"), std::string::npos);
}

TEST(Cli, WithoutAFileItReadsTheListTheWindowWould) {
    fs::path folder = temporary() / "installed";
    writeList(folder, "<r update='2020-01-31'><proxysite name='Installed'/></r>");
    platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, ProgramKey)
        ->writeString("ProgramPath", folder.string() + "/");
    CliRun run = cli({"sites"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["update"], "2020-01-31");
    EXPECT_EQ(json["sites"][0]["Name"], "Installed");
}

} // namespace
} // namespace kestrel
