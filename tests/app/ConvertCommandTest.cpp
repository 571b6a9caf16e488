#include "CliRun.h"

#include "app/CatalogueJson.h"

#include "grab/SiteList.h"
#include "support/Files.h"
#include "xml/KsXml.h"
#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using test::cli;
using test::CliRun;

nlohmann::ordered_json catalogueOf(const fs::path& path) {
    SiteCatalogue catalogue;
    TDateTime updateDate = 0;
    EXPECT_EQ(LoadSiteList(path.string(), catalogue, updateDate), SiteListLoad::Loaded);
    return catalogueJson(catalogue, updateDate);
}

TEST(ConvertCommand, TheShippedSiteListLoadsAlikeInBothForms) {
    const nlohmann::ordered_json shipped = catalogueOf(KESTREL_SHIPPED_SITE_LIST);
    ASSERT_GT(shipped["sites"].size(), 1u);

    const fs::path binary = test::tempPath("kestrel.bin");
    CliRun toBinary = cli({"convert", "--binary", KESTREL_SHIPPED_SITE_LIST, binary.string()});
    EXPECT_EQ(toBinary.status, 0) << toBinary.err;
    EXPECT_EQ(toBinary.out + toBinary.err, "");
    EXPECT_TRUE(xml::IsBinaryXml(test::fileBytes(binary)));
    EXPECT_EQ(catalogueOf(binary), shipped);

    const fs::path text = test::tempPath("kestrel-text.xml");
    CliRun toText = cli({"convert", "--text", binary.string(), text.string()});
    EXPECT_EQ(toText.status, 0) << toText.err;
    EXPECT_EQ(
        test::fileBytes(text).rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?><!--", 0),
        0u);
    EXPECT_EQ(catalogueOf(text), shipped);

    // Nothing was lost on the way: the text gives the same binary form again.
    const fs::path again = test::tempPath("kestrel-again.bin");
    EXPECT_EQ(cli({"convert", "--binary", text.string(), again.string()}).status, 0);
    EXPECT_EQ(test::fileBytes(again), test::fileBytes(binary));
}

TEST(ConvertCommand, RefusesACommandLineItCannotUnderstand) {
    const std::vector<std::vector<std::string>> lines = {
        {"convert"},
        {"convert", "--binary"},
        {"convert", "--binary", "in.xml"},
        {"convert", "--xml", "in.xml", "out.xml"},
        {"convert", "in.xml", "out.xml", "--text"},
        {"convert", "--text", "in.xml", "out.xml", "more.xml"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        CliRun run = cli(line);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--binary or --text"), std::string::npos) << run.err;
    }
    EXPECT_NE(cli({"--help"}).out.find("convert --binary|--text IN OUT"), std::string::npos);
}

TEST(ConvertCommand, ReportsWhatItCannotReadOrWrite) {
    const fs::path cut = test::tempPath("cut.bin");
    test::writeFile(cut, std::string("< binary-xml >\0\0", 16)); // options cut short
    const fs::path good = test::tempPath("good.xml");
    test::writeFile(good, "<r/>");
    struct Case {
        std::string in;
        std::string out;
        std::string error;
    };
    const Case cases[] = {
        {test::tempPath("missing.xml").string(), test::tempPath("out.xml").string(), "missing.xml"},
        {cut.string(), test::tempPath("out.xml").string(), xml::DataReadError},
        {good.string(), (test::tempPath("no-folder") / "out.xml").string(), "out.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        CliRun run = cli({"convert", "--binary", c.in, c.out});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("kestrel-cli: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace kestrel
