// Loading a large site list from memory: our XML unit against pugixml and
// libxml2 on the same bytes in the same run, and the size of each tree
// against the size of the file. The same run writes the document as text and
// in the binary form and loads the binary form, which is to load at least
// twice as fast as the text. Apart from the site list, one element of many
// attributes is loaded at three sizes, with names numbered and with names
// that share one hash; its cost per byte is to stay the same.
//
//   xml_load_bench [--site_list_mb=50] [--write_site_list=FILE] [--glibc_malloc_defaults]
//                  [benchmark flags]
//
// By default the run pins glibc's malloc: no mmap for large blocks and no
// giving memory back to the system, so every loader works on memory the
// process already has, whatever ran before it. Left to its defaults, glibc
// moves its mmap and trim thresholds as blocks are freed, which makes a
// loader's figure depend on which benchmark ran first, and a loader whose
// blocks land above the thresholds pays page faults on every load.
// --glibc_malloc_defaults keeps glibc's own behaviour instead.

#include "BenchSupport.h"
#include "Growth.h"
#include "SiteListGenerator.h"

#include "xml/KsXml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr int Libxml2Options = XML_PARSE_NOBLANKS | XML_PARSE_NONET;

// The one document every benchmark loads, made in main before any of them runs.
std::string g_siteList;

// The same document in the binary form, and as a tree to write, made in main
// when our unit is built in.
std::string g_siteListBinary;

const char* SiteListLabel = "site list";

// ---------------------------------------------------------------------------
// The loads

kestrel::xml::Ref<kestrel::xml::IXmlDocument> newKsDocument() {
    return kestrel::xml::CreateXmlDocument("", "1.0", "windows-1251", nullptr);
}

// The warm case: one document loaded again and again, its memory reused.
void loadWarm(benchmark::State& state, const std::string& document) {
    auto doc = newKsDocument();
    for (auto _ : state) {
        try {
            doc->LoadXml(document);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        benchmark::ClobberMemory();
    }
}

void BM_KsXml_Load(benchmark::State& state) {
    loadWarm(state, g_siteList);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(g_siteList.size()));
    state.SetLabel(SiteListLabel);
}

// A new document for every load, made by `make` and freed at the end of the iteration.
template <typename Make>
void loadFresh(benchmark::State& state, const std::string& document, Make make) {
    for (auto _ : state) {
        try {
            auto doc = make();
            doc->LoadXml(document);
            benchmark::DoNotOptimize(doc.get());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(document.size()));
}

void BM_KsXml_LoadFresh(benchmark::State& state) {
    loadFresh(state, g_siteList, newKsDocument);
    state.SetLabel(SiteListLabel);
}

kestrel::xml::Ref<kestrel::xml::IXmlDocument> g_siteListTree;

// Rates of our binary loads and writes are in bytes of the text document, so
// that each compares with the text load of the same document directly.
void setTextBytesProcessed(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(g_siteList.size()));
    state.SetLabel("site list, rate in its text's bytes");
}

void BM_KsXml_LoadBinary(benchmark::State& state) {
    loadWarm(state, g_siteListBinary);
    setTextBytesProcessed(state);
}

// The indented form, which a document that drops blank runs writes.
void BM_KsXml_WriteText(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = g_siteListTree->Xml();
        benchmark::DoNotOptimize(text.data());
    }
    setTextBytesProcessed(state);
}

void BM_KsXml_WriteBinary(benchmark::State& state) {
    for (auto _ : state) {
        std::string binary = g_siteListTree->BinaryXml();
        benchmark::DoNotOptimize(binary.data());
    }
    setTextBytesProcessed(state);
}

// pugixml with the document reused; encoding_utf8 leaves the windows-1251
// bytes as they are, as our unit does.
void BM_Pugixml_Load(benchmark::State& state) {
    pugi::xml_document doc;
    for (auto _ : state) {
        const pugi::xml_parse_result result = doc.load_buffer(
            g_siteList.data(), g_siteList.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!result) {
            state.SkipWithError(result.description());
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(g_siteList.size()));
    state.SetLabel(SiteListLabel);
}

// libxml2 builds a new tree every time (and transcodes windows-1251 to UTF-8
// as the declaration tells it to).
void BM_Libxml2_Load(benchmark::State& state) {
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(g_siteList.data(), static_cast<int>(g_siteList.size()),
                                      nullptr, nullptr, Libxml2Options);
        if (doc == nullptr) {
            state.SkipWithError("libxml2 could not read the site list");
            break;
        }
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(g_siteList.size()));
    state.SetLabel(SiteListLabel);
}

// Names n0, n1, ...: each new, as in a large document.
std::string numberedName(std::size_t number) {
    return std::string("n").append(std::to_string(number));
}

// Names of 20 pieces, "Ab" or "BA" by the bits of their number: each new, and
// all with one hash in the name table's buckets, as a hostile document may choose.
std::string collidingName(std::size_t number) {
    std::string name;
    for (int bit = 0; bit < 20; ++bit)
        name += (number >> bit & 1) != 0 ? "BA" : "Ab";
    return name;
}

// One element of many attributes, as a hostile file may hold; every load has
// a name table of its own, as a file loaded once has.
void BM_KsXml_LoadManyAttributes(benchmark::State& state, std::string (*nameOf)(std::size_t)) {
    std::string document = "<r";
    for (std::size_t i = 0; document.size() < static_cast<std::size_t>(state.range(0)); ++i)
        document.append(" ").append(nameOf(i)).append("=\"v\"");
    document.append("/>");
    loadFresh(state, document, [] {
        return kestrel::xml::CreateXmlDocument(
            "", "1.0", "windows-1251",
            kestrel::xml::CreateNameTable(kestrel::xml::DefaultNameTableSize).get());
    });
}

constexpr std::int64_t ManyAttributesSmallest = 1 << 20;
constexpr std::int64_t ManyAttributesLargest = 10 << 20;

// Rates are per second of the thread's CPU time (page faults included), which
// holds up better than wall time on a two-core machine that is busy building.
BENCHMARK(BM_KsXml_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsXml_LoadFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsXml_LoadBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsXml_WriteText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KsXml_WriteBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_Load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2_Load)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KsXml_LoadManyAttributes, numbered, numberedName)
    ->Unit(benchmark::kMillisecond)
    ->Arg(ManyAttributesSmallest)
    ->Arg(3 << 20)
    ->Arg(ManyAttributesLargest);
BENCHMARK_CAPTURE(BM_KsXml_LoadManyAttributes, colliding, collidingName)
    ->Unit(benchmark::kMillisecond)
    ->Arg(ManyAttributesSmallest)
    ->Arg(3 << 20)
    ->Arg(ManyAttributesLargest);

// ---------------------------------------------------------------------------
// Throughput ratios

constexpr double MiB = 1024.0 * 1024.0;

std::string throughputVerdict(double ratio) {
    if (ratio >= 0.5)
        return "goal met (at least 1/2 of pugixml)";
    if (ratio >= 1.0 / 3.0)
        return "below the goal of 1/2, above the floor of 1/3";
    return "BELOW THE FLOOR of 1/3";
}

std::string binaryVerdict(double ratio) {
    return ratio >= 2.0 ? "goal met (at least 2x the text load)" : "BELOW THE GOAL of 2x";
}

void printThroughput(const kestrel::bench::MedianReporter& reporter) {
    std::printf("\nThroughput (MiB/s of the text document, median of the runs):\n");
    kestrel::bench::printMedians(reporter,
                                 {"BM_KsXml_Load", "BM_KsXml_LoadFresh", "BM_KsXml_LoadBinary",
                                  "BM_KsXml_WriteText", "BM_KsXml_WriteBinary", "BM_Pugixml_Load",
                                  "BM_Libxml2_Load"},
                                 20, 9, MiB);
    if (const auto binary = reporter.median("BM_KsXml_LoadBinary"))
        std::printf("  BM_KsXml_LoadBinary  %9.1f MiB/s of the binary form itself (%.1f MiB)\n",
                    *binary * static_cast<double>(g_siteListBinary.size()) /
                        static_cast<double>(g_siteList.size()) / MiB,
                    static_cast<double>(g_siteListBinary.size()) / MiB);

    kestrel::bench::RatioLines ratios(reporter, 20, 16, 6);
    ratios.line("BM_KsXml_Load", "BM_Pugixml_Load", throughputVerdict);
    ratios.line("BM_KsXml_Load", "BM_Libxml2_Load");
    ratios.line("BM_KsXml_LoadFresh", "BM_Pugixml_Load");
    ratios.line("BM_KsXml_LoadFresh", "BM_Libxml2_Load");
    ratios.line("BM_KsXml_LoadBinary", "BM_KsXml_Load", binaryVerdict);
    ratios.finish("our loader or the anchors did not run");

    std::printf("\nGrowth with the input (median of the runs):\n");
    for (const char* names :
         {"BM_KsXml_LoadManyAttributes/numbered", "BM_KsXml_LoadManyAttributes/colliding"})
        kestrel::bench::printGrowth(reporter, names, ManyAttributesSmallest, ManyAttributesLargest);
}

// ---------------------------------------------------------------------------
// Tree sizes, from glibc's own count of the bytes in use

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Blocks glibc hands out with mmap (a large buffer, say) are counted apart.
    return info.uordblks + info.hblkhd;
}

struct TreeSize {
    bool measured = false; // false when the loader is not built in
    std::string error;     // why the load failed, when it did
    std::size_t bytes = 0; // heap in use with the tree loaded
    std::size_t kept = 0;  // heap still in use once the tree is freed
    std::size_t siteCount = 0;
};

struct TreeSizes {
    TreeSize ksXml;
    TreeSize pugixml;
    TreeSize libxml2;
};

// Measured before any benchmark runs: our unit keeps freed nodes in a pool of
// its own, so after a load the next one would seem to cost nothing.
TreeSize ksTreeSize() {
    TreeSize size;
    size.measured = true;
    const std::size_t before = heapInUse();
    try {
        auto doc = newKsDocument();
        doc->LoadXml(g_siteList);
        size.bytes = heapInUse() - before;
        size.siteCount =
            static_cast<std::size_t>(doc->DocumentElement()->SelectElements("proxysite")->Count());
    } catch (const std::exception& e) {
        size.error = e.what();
    }
    const std::size_t after = heapInUse();
    size.kept = after > before ? after - before : 0;
    return size;
}

TreeSize pugixmlTreeSize() {
    TreeSize size;
    size.measured = true;
    const std::size_t before = heapInUse();
    {
        pugi::xml_document doc;
        const pugi::xml_parse_result result = doc.load_buffer(
            g_siteList.data(), g_siteList.size(), pugi::parse_default, pugi::encoding_utf8);
        size.bytes = heapInUse() - before;
        if (result) {
            for (pugi::xml_node site : doc.document_element().children("proxysite")) {
                (void)site;
                ++size.siteCount;
            }
        } else {
            size.error = result.description();
        }
    }
    const std::size_t after = heapInUse();
    size.kept = after > before ? after - before : 0;
    return size;
}

TreeSize libxml2TreeSize() {
    TreeSize size;
    size.measured = true;
    const std::size_t before = heapInUse();
    xmlDocPtr doc = xmlReadMemory(g_siteList.data(), static_cast<int>(g_siteList.size()), nullptr,
                                  nullptr, Libxml2Options);
    size.bytes = heapInUse() - before;
    if (doc != nullptr) {
        for (xmlNodePtr node = xmlDocGetRootElement(doc)->children; node != nullptr;
             node = node->next) {
            if (node->type == XML_ELEMENT_NODE &&
                std::strcmp(reinterpret_cast<const char*>(node->name), "proxysite") == 0)
                ++size.siteCount;
        }
        xmlFreeDoc(doc);
    } else {
        size.error = "libxml2 could not read the site list";
    }
    const std::size_t after = heapInUse();
    size.kept = after > before ? after - before : 0;
    return size;
}

TreeSizes measureTreeSizes() {
    TreeSizes sizes;
    sizes.ksXml = ksTreeSize();
    sizes.pugixml = pugixmlTreeSize();
    sizes.libxml2 = libxml2TreeSize();
    return sizes;
}

std::size_t countSites(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("<proxysite "); at != std::string_view::npos;
         at = text.find("<proxysite ", at + 1))
        ++count;
    return count;
}

void printTreeSizes(const TreeSizes& sizes) {
    const double fileBytes = static_cast<double>(g_siteList.size());
    const std::size_t expectedSites = countSites(g_siteList);
    std::printf("\nTree size against the file (%.1f MiB, %zu sites): heap in use after the "
                "first load into a new document, and what stays in use once it is freed:\n",
                fileBytes / MiB, expectedSites);

    auto line = [&](const char* name, const TreeSize& size, bool verdict) {
        if (!size.measured) {
            std::printf("  %-8s not built (the xml target was missing at configure time)\n", name);
            return;
        }
        if (!size.error.empty()) {
            std::printf("  %-8s could not load the site list: %s\n", name, size.error.c_str());
            return;
        }
        const double ratio = static_cast<double>(size.bytes) / fileBytes;
        std::printf("  %-8s %8.1f MiB   tree/file %5.2f   kept after free %6.1f MiB", name,
                    static_cast<double>(size.bytes) / MiB, ratio,
                    static_cast<double>(size.kept) / MiB);
        if (verdict)
            std::printf("   %s", ratio <= 3.0 ? "goal met (at most 3x)" : "ABOVE THE GOAL of 3x");
        if (size.siteCount != expectedSites)
            std::printf("   (found %zu sites, expected %zu)", size.siteCount, expectedSites);
        std::printf("\n");
    };
    line("KsXml", sizes.ksXml, true);
    line("pugixml", sizes.pugixml, false);
    line("libxml2", sizes.libxml2, false);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t siteListMiB = 50;
    std::string writeTo;
    const auto mallocMode = kestrel::bench::initialize(
        argc, argv,
        {{"--site_list_mb=",
          [&](std::string_view value) { siteListMiB = kestrel::bench::sizeValue(value); }},
         {"--write_site_list=", [&](std::string_view value) { writeTo = value; }}});
    if (!mallocMode)
        return 1;
    if (siteListMiB == 0) {
        std::fprintf(stderr, "--site_list_mb must be a positive number\n");
        return 1;
    }

    xmlInitParser();
    g_siteList = kestrel::bench::generateSiteList(siteListMiB * 1024 * 1024);
    std::printf("Site list: %zu bytes, %zu sites; malloc: %s\n", g_siteList.size(),
                countSites(g_siteList), kestrel::bench::describe(*mallocMode));
    if (!writeTo.empty()) {
        std::ofstream(writeTo, std::ios::binary) << g_siteList;
        std::printf("Site list written to %s\n", writeTo.c_str());
    }

    // First, while no loader has run yet; printed at the end with the rest.
    const TreeSizes treeSizes = measureTreeSizes();

    g_siteListTree = newKsDocument();
    g_siteListTree->LoadXml(g_siteList);
    g_siteListBinary = g_siteListTree->BinaryXml();
    std::printf("Binary form: %zu bytes\n", g_siteListBinary.size());

    kestrel::bench::MedianReporter reporter("bytes_per_second");
    kestrel::bench::runBenchmarks(reporter);

    printThroughput(reporter);
    printTreeSizes(treeSizes);

    g_siteListTree = nullptr;
    benchmark::Shutdown();
    xmlCleanupParser();
    return 0;
}
