/*
 * Checks convert, which turns a site list between its binary and text forms. Each form is judged
 * by loading it with LoadSiteList and comparing the catalogueJson of the results, so equal JSON
 * means both load to the same catalogue. The tests also pin the usage errors and the one-line read
 * and write errors. They check that a failed write leaves an existing output untouched, and that a
 * FIFO output is written in place.
 */
#include "CliRun.h"

#include "app/CatalogueJson.h"

#include "grab/SiteList.h"
#include "platform/FileMessages.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "xml/KsXml.h"
#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

using platform::FileCreateAction;
using platform::fileErrorMessage;
using test::cli;
using test::CliRun;

// Loads a list and renders it as ordered JSON. A load that is not Loaded is recorded as a test
// failure, but JSON is still returned, so the test goes on to its comparisons.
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
    // A successful conversion prints nothing on either stream.
    EXPECT_EQ(toBinary.out + toBinary.err, "");
    EXPECT_TRUE(xml::IsBinaryXml(test::fileBytes(binary)));
    EXPECT_EQ(catalogueOf(binary), shipped);

    const fs::path text = test::tempPath("kestrel-text.xml");
    CliRun toText = cli({"convert", "--text", binary.string(), text.string()});
    EXPECT_EQ(toText.status, 0) << toText.err;
    // The text form must start with an XML declaration naming windows-1251, followed at once by a
    // comment.
    EXPECT_EQ(
        test::fileBytes(text).rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?><!--", 0),
        0u);
    EXPECT_EQ(catalogueOf(text), shipped);

    // Nothing was lost on the way: the text gives the same binary form again.
    const fs::path again = test::tempPath("kestrel-again.bin");
    EXPECT_EQ(cli({"convert", "--binary", text.string(), again.string()}).status, 0);
    // Converting the text back must give the same bytes as the first binary, not merely the same
    // catalogue.
    EXPECT_EQ(test::fileBytes(again), test::fileBytes(binary));
}

TEST(ConvertCommand, RefusesACommandLineItCannotUnderstand) {
    // Each line is wrong in a different way: no form, no files, one file, an unknown form, the
    // form after the files, and a third file.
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
    // The length 16 is passed so the two trailing NUL bytes stay in the string: fourteen header
    // characters, then two NULs.
    test::writeFile(cut, std::string("< binary-xml >\0\0", 16)); // options cut short
    const fs::path good = test::tempPath("good.xml");
    test::writeFile(good, "<r/>");
    struct Case {
        std::string in;
        std::string out;
        std::string error;
    };
    // A missing input, a binary input cut short, and an output whose folder does not exist. The
    // message must name the file, or carry the read error for the cut input.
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

// Files of the folder whose names start with `prefix`.
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    // Lists only the folder's direct entries, not those of its subfolders.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    return found;
}

// A write that fails part-way, in either form, leaves the old OUT whole and
// no half-written file beside it.
TEST(ConvertCommand, AWriteThatFailsPartWayLeavesTheOldOutputWhole) {
    const fs::path out = test::writeTempFile("existing.out", "the old output, whole\n");
    for (const char* form : {"--binary", "--text"}) {
        SCOPED_TRACE(form);
        CliRun run;
        {
            // The limit lasts only for the inner block, so it covers the conversion but not the
            // reads that check the result afterwards.
            test::FileSizeLimit limit(1024);
            run = cli({"convert", form, KESTREL_SHIPPED_SITE_LIST, out.string()});
        }
        EXPECT_EQ(run.status, 1);
        // The expected line is the create-file message with the EFBIG error text, the error a
        // write past the size limit gets.
        EXPECT_EQ(run.err,
                  "kestrel-cli: " +
                      fileErrorMessage(FileCreateAction, out.string(), std::strerror(EFBIG)) +
                      "\n");
        EXPECT_EQ(test::fileBytes(out), "the old output, whole\n");
        // No file whose name starts with existing.out. may be left beside the output.
        EXPECT_EQ(filesStartingWith(out.parent_path(), "existing.out."), std::vector<fs::path>());
    }
}

// A FIFO cannot be replaced whole, and a file renamed over it would take its
// name: it is written in place and stays a FIFO.
TEST(ConvertCommand, WritesAFifoInPlace) {
    const fs::path fifo = test::tempPath("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader starts first because opening a FIFO for writing blocks until a reader opens it.
    // Without the thread, the conversion would wait for ever.
    std::thread reader([&] { received = test::fileBytes(fifo); });
    CliRun run = cli({"convert", "--text", KESTREL_SHIPPED_SITE_LIST, fifo.string()});
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", 0), 0u);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(filesStartingWith(fifo.parent_path(), "out.fifo."), std::vector<fs::path>());
}

} // namespace
} // namespace kestrel
