#include "CliRun.h"

#include "app/CatalogueJson.h"

#include "grab/SiteList.h"
#include "support/FileText.h"
#include "xml/KsXml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using test::cli;
using test::CliRun;

fs::path temporary(const char* name) {
    return fs::path(std::getenv("TMPDIR")) / name;
}

nlohmann::ordered_json catalogueOf(const fs::path& path) {
    SiteCatalogue catalogue;
    TDateTime updateDate = 0;
    LoadSiteList(path.string(), catalogue, updateDate);
    return catalogueJson(catalogue, updateDate);
}

TEST(ConvertCommand, TheShippedSiteListLoadsAlikeInBothForms) {
    const nlohmann::ordered_json shipped = catalogueOf(KESTREL_SHIPPED_SITE_LIST);
    ASSERT_GT(shipped["sites"].size(), 1u);

    const fs::path binary = temporary("kestrel.bin");
    CliRun toBinary = cli({"convert", "--binary", KESTREL_SHIPPED_SITE_LIST, binary.string()});
    EXPECT_EQ(toBinary.status, 0) << toBinary.err;
    EXPECT_EQ(toBinary.out + toBinary.err, "");
    EXPECT_TRUE(xml::IsBinaryXml(test::fileBytes(binary)));
    EXPECT_EQ(catalogueOf(binary), shipped);

    const fs::path text = temporary("kestrel-text.xml");
    CliRun toText = cli({"convert", "--text", binary.string(), text.string()});
    EXPECT_EQ(toText.status, 0) << toText.err;
    EXPECT_EQ(
        test::fileBytes(text).rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?><!--", 0),
        0u);
    EXPECT_EQ(catalogueOf(text), shipped);

    // Nothing was lost on the way: the text gives the same binary form again.
    const fs::path again = temporary("kestrel-again.bin");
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
    const fs::path cut = temporary("cut.bin");
    std::ofstream(cut, std::ios::binary)
        << std::string("< binary-xml >\0\0", 16); // options cut short
    const fs::path good = temporary("good.xml");
    std::ofstream(good, std::ios::binary) << "<r/>";
    struct Case {
        std::string in;
        std::string out;
        std::string error;
    };
    const Case cases[] = {
        {temporary("missing.xml").string(), temporary("out.xml").string(), "missing.xml"},
        {cut.string(), temporary("out.xml").string(), "Ошибка чтения данных."},
        {good.string(), (temporary("no-folder") / "out.xml").string(), "out.xml"},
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
