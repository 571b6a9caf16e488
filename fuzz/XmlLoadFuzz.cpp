// libFuzzer entry for the XML reader. Each input is loaded as a document, the
// way the program loads its site lists, and the tree a load produces is read
// back through the interfaces the rest of the program uses, then written out.
//
// Besides what the sanitizers report, an input fails when it breaks one of
// the reader's promises:
//  - every failure is an xml::Exception (anything else escapes and aborts);
//  - the same bytes give the same tree, or the same error and the same
//    partial tree, from a string and from a stream, also when they straddle
//    the stream source's 64 KiB window;
//  - no tree read nests elements deeper than MaxXmlNestingDepth, not even
//    what a load that raised keeps;
//  - reading a tree does not change the XML it writes.
//
// Every input gets a name table of its own: the unit's default table lives
// as long as the process and keeps every name it has seen, which over
// millions of inputs would only measure that growth.

#include "xml/KsXml.h"
#include "xml/XmlSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrel::xml;

// What a load leaves behind: whether it raised, with what message, and the
// tree as the writer puts it (a failed load keeps what it read before).
struct Outcome {
    bool Loaded = false;
    std::string Message;
    std::string Xml;
};

void printClipped(const char* label, std::string_view text) {
    constexpr std::size_t Shown = 2000;
    std::fprintf(stderr, "%s (%zu bytes): %.*s%s\n", label, text.size(),
                 static_cast<int>(std::min(text.size(), Shown)), text.data(),
                 text.size() > Shown ? " [...]" : "");
}

[[noreturn]] void promiseBroken(const char* what) {
    std::fprintf(stderr, "==xml_load_fuzz== %s\n", what);
    std::abort();
}

Outcome loadFromString(IXmlDocument& doc, std::string_view text) {
    Outcome outcome;
    try {
        doc.LoadXml(text);
        outcome.Loaded = true;
    } catch (const Exception& error) {
        outcome.Message = error.what();
    }
    outcome.Xml = doc.Xml();
    return outcome;
}

Outcome loadFromStream(IXmlDocument& doc, std::string_view text) {
    Outcome outcome;
    TStringStream stream{std::string(text)};
    try {
        doc.LoadFromStream(stream);
        outcome.Loaded = true;
    } catch (const Exception& error) {
        outcome.Message = error.what();
    }
    outcome.Xml = doc.Xml();
    return outcome;
}

// XML_LOAD_FUZZ_DISAGREEMENTS=<folder>: while a known disagreement between
// the string and the stream loads waits for its fix, each input that shows
// one is saved there (up to MaxSaved) and fuzzing goes on; everything else
// still stops the run.
const char* disagreementFolder() {
    static const char* folder = std::getenv("XML_LOAD_FUZZ_DISAGREEMENTS");
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

void saveDisagreement(const char* folder, std::string_view input, std::uint32_t hash) {
    constexpr int MaxSaved = 500;
    static int saved = 0;
    static int seen = 0;
    ++seen;
    if (seen == 1 || seen % 1000 == 0)
        std::fprintf(stderr, "==xml_load_fuzz== %d disagreement(s) so far, saved in %s\n", seen,
                     folder);
    if (saved >= MaxSaved)
        return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/disagreement-%08x", folder, hash);
    if (std::FILE* file = std::fopen(path, "wb")) {
        std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
        ++saved;
    }
}

// The XML around where two outputs part: the start of a padded document is
// all blanks and tells nothing.
void printAround(const char* label, const std::string& xml, std::size_t offset) {
    const std::size_t from = offset > 200 ? offset - 200 : 0;
    printClipped(label, std::string_view(xml).substr(std::min(from, xml.size()), 800));
}

void expectSame(const Outcome& fromString, const Outcome& fromStream, bool sameMessage,
                std::string_view input, std::uint32_t hash, const char* what) {
    if (fromString.Loaded == fromStream.Loaded && fromString.Xml == fromStream.Xml &&
        (!sameMessage || fromString.Message == fromStream.Message))
        return;
    if (const char* folder = disagreementFolder()) {
        saveDisagreement(folder, input, hash);
        return;
    }
    std::fprintf(stderr, "string: %s, stream: %s\n", fromString.Loaded ? "loaded" : "raised",
                 fromStream.Loaded ? "loaded" : "raised");
    printClipped("string message", fromString.Message);
    printClipped("stream message", fromStream.Message);
    const auto parts = std::mismatch(fromString.Xml.begin(), fromString.Xml.end(),
                                     fromStream.Xml.begin(), fromStream.Xml.end());
    const auto parted = static_cast<std::size_t>(parts.first - fromString.Xml.begin());
    std::fprintf(stderr, "the XML (%zu and %zu bytes) parts at offset %zu; from 200 before:\n",
                 fromString.Xml.size(), fromStream.Xml.size(), parted);
    printAround("string XML", fromString.Xml, parted);
    printAround("stream XML", fromStream.Xml, parted);
    promiseBroken(what);
}

// The typed readings a caller makes of an attribute; a text that is not such
// a value raises, as it should.
void readAttributeAsValues(IXmlNode& node, const std::string& name) {
    try {
        node.AttrInt(name, 0);
    } catch (const Exception&) {
    }
    try {
        node.AttrBool(name, false);
    } catch (const Exception&) {
    }
    try {
        node.AttrFloat(name, 0);
    } catch (const Exception&) {
    }
    try {
        node.AttrHex(name, 0);
    } catch (const Exception&) {
    }
}

// The site list's own reading of the root: its sites, their attributes and
// their marker children.
void readSiteList(IXmlElement& root) {
    try {
        root.AttrInt("compatible", 0);
    } catch (const Exception&) {
    }
    root.AttrText("update", "");
    Ref<IXmlNodeList> sites = root.SelectElements("proxysite");
    for (std::int32_t i = 0; i < sites->Count(); ++i) {
        Ref<IXmlNode> site = sites->Item(i);
        site->AttrText("name", "");
        site->AttrText("host", "");
        try {
            site->AttrChoice("processing", {"std", "none"}, 0);
        } catch (const Exception&) {
        }
        site->ChildText("HostBegin", "");
        site->ChildText("HostEnd", "");
        Ref<IXmlNodeList> pages = site->SelectElements("page");
        for (std::int32_t j = 0; j < pages->Count(); ++j) {
            Ref<IXmlNode> page = pages->Item(j);
            page->AttrText("name", "");
            page->AttrText("url", "");
        }
    }
}

// Visits every node below the document (without recursion, so the harness
// itself has no depth limit) and gives the deepest element level seen.
int walkTree(IXmlDocument& doc) {
    struct Pending {
        Ref<IXmlNode> Node;
        int Depth;
    };
    std::vector<Pending> pending;
    pending.push_back({Ref<IXmlNode>(&doc), 0});
    int deepest = 0;
    while (!pending.empty()) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        IXmlNode& node = *item.Node;
        deepest = std::max(deepest, item.Depth);
        if (node.NodeType() == NODE_ELEMENT) {
            node.NodeName();
            node.Text();
            node.ValueType();
            for (std::int32_t i = 0; i < node.AttrCount(); ++i) {
                std::string name = node.AttrName(i);
                node.AttrText(name, "");
                readAttributeAsValues(node, name);
            }
            try {
                node.AsElement()->TextAsBytes();
            } catch (const Exception&) {
            }
        }
        Ref<IXmlNodeList> children = node.ChildNodes();
        for (std::int32_t i = 0; i < children->Count(); ++i) {
            Ref<IXmlNode> child = children->Item(i);
            if (child->NodeType() == NODE_ELEMENT) {
                pending.push_back({child, item.Depth + 1});
            } else {
                child->NodeName();
                child->Text();
                child->Value();
                for (std::int32_t j = 0; j < child->AttrCount(); ++j)
                    child->AttrText(child->AttrName(j), "");
            }
        }
    }
    return deepest;
}

// FNV-1a: a stable, cheap choice derived from the input itself.
std::uint32_t hashOf(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Ref<IXmlNameTable> names = CreateNameTable(256);

    // From a string, then read back and written out; a load that raised is
    // read too, as its caller may still look at what it kept.
    Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", names.get());
    const Outcome fromString = loadFromString(*doc, text);
    if (Ref<IXmlElement> root = doc->DocumentElement())
        readSiteList(*root);
    if (walkTree(*doc) > MaxXmlNestingDepth)
        promiseBroken("a tree nesting deeper than MaxXmlNestingDepth was read");
    if (doc->Xml() != fromString.Xml) {
        printClipped("XML after the load", fromString.Xml);
        printClipped("XML after the reading", doc->Xml());
        promiseBroken("reading the tree changed its XML");
    }

    // The same bytes from a stream, into the document just used, which the
    // load must clear first; binary XML included, as both take the marker
    // only with more after it.
    const Outcome fromStream = loadFromStream(*doc, text);
    const std::uint32_t hash = hashOf(text);
    expectSame(fromString, fromStream, true, text, hash,
               "LoadXml and LoadFromStream disagree on the same bytes");

    // The stream source reads 64 KiB at a time into one buffer, and a token
    // cut by the end of a window takes its own path. Leading blanks (white
    // space at document level) shift the input so that a window ends at an
    // offset chosen by the input's hash; trailing blanks make the next window
    // a full one, so that anything still pointing into the previous window
    // reads overwritten bytes and shows. The string load of the same padded
    // bytes is the reference. Going byte by byte through 128 KiB of blanks
    // under the sanitizers and the fuzzer's comparison hooks costs some 30
    // times a small input's own loads, so only one input in 8 (by its hash)
    // takes this path; an input that reaches new code here is kept and bred
    // like any other.
    if (((hash >> 24) & 7) != 0)
        return 0;
    const std::size_t window = TXmlStmSource::BufferSize;
    const std::size_t cut = hash % (std::min(size, window) + 1);
    std::string padded(window - cut, ' ');
    padded.append(text);
    padded.append(window, ' ');
    Ref<IXmlDocument> shifted = CreateXmlDocument("", "1.0", "windows-1251", names.get());
    shifted->SetKeepWhiteSpace((hash >> 31) != 0);
    const Outcome shiftedString = loadFromString(*shifted, padded);
    const Outcome shiftedStream = loadFromStream(*shifted, padded);
    if (!disagreementFolder() &&
        (shiftedString.Loaded != shiftedStream.Loaded || shiftedString.Xml != shiftedStream.Xml ||
         shiftedString.Message != shiftedStream.Message))
        std::fprintf(stderr, "a stream window ends before input byte %zu; white space %s\n", cut,
                     shifted->KeepWhiteSpace() ? "kept" : "dropped");
    expectSame(shiftedString, shiftedStream, true, text, hash,
               "LoadXml and LoadFromStream disagree across a stream window's end");
    return 0;
}
