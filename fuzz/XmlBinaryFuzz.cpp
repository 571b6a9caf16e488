// libFuzzer entry for the binary XML reader. Each input is what follows the
// 14-byte marker: the target puts the marker in front, so that every input
// reaches the binary reader, loads it from a string and from a stream, and
// writes the tree it gets back out in both forms.
//
// Besides what the sanitizers report (a read past the input, and, with
// -malloc_limit_mb, an allocation that a lying length asks for), an input
// fails when it breaks one of the reader's promises:
//  - every failure is an xml::Exception (anything else escapes and aborts);
//  - the same bytes give the same tree, or the same error and the same
//    partial tree, from a string and from a stream;
//  - no tree read nests elements deeper than MaxXmlNestingDepth;
//  - whatever tree a load leaves, also a partial one, writes out in the
//    binary form, and that form reads back to a tree that writes the very
//    same bytes and the same XML text;
//  - with option bit 0 (UTF-16 strings) the same holds once the names and
//    character data have passed through the code page once.

#include "xml/KsXml.h"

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

const std::string Marker = "< binary-xml >";

[[noreturn]] void promiseBroken(const char* what) {
    std::fprintf(stderr, "==xml_binary_fuzz== %s\n", what);
    std::abort();
}

// A document with a table of its own; a binary load replaces it anyway.
Ref<IXmlDocument> newDocument() {
    return CreateXmlDocument("", "1.0", "windows-1251", CreateNameTable(16).get());
}

// What a load leaves behind: whether it raised, with what message, and the
// tree in both written forms.
struct Outcome {
    bool Loaded = false;
    std::string Message;
    std::string Binary;
    std::string Xml;

    bool operator==(const Outcome&) const = default;
};

template <class Load> Outcome loadWith(IXmlDocument& doc, Load&& load) {
    Outcome outcome;
    try {
        load();
        outcome.Loaded = true;
    } catch (const Exception& error) {
        outcome.Message = error.what();
    }
    outcome.Binary = doc.BinaryXml();
    outcome.Xml = doc.Xml();
    return outcome;
}

Outcome loadString(IXmlDocument& doc, const std::string& image) {
    return loadWith(doc, [&] { doc.LoadXml(image); });
}

Outcome loadStream(IXmlDocument& doc, const std::string& image) {
    TStringStream stream(image);
    return loadWith(doc, [&] { doc.LoadFromStream(stream); });
}

// The deepest level of elements below the document, found without recursion
// so that the target itself has no depth limit; every node's text and
// attributes are read on the way.
int deepestElement(IXmlDocument& doc) {
    std::vector<std::pair<Ref<IXmlNode>, int>> pending{{Ref<IXmlNode>(&doc), 0}};
    int deepest = 0;
    while (!pending.empty()) {
        auto [node, depth] = std::move(pending.back());
        pending.pop_back();
        deepest = std::max(deepest, depth);
        node->NodeName();
        node->Text();
        for (std::int32_t i = 0; i < node->AttrCount(); ++i)
            node->AttrText(node->AttrNameId(i), "");
        Ref<IXmlNodeList> children = node->ChildNodes();
        for (std::int32_t i = 0; i < children->Count(); ++i) {
            Ref<IXmlNode> child = children->Item(i);
            pending.emplace_back(child, depth + (child->NodeType() == NODE_ELEMENT));
        }
    }
    return deepest;
}

std::string savedWithUtf16(IXmlDocument& doc) {
    TStringStream stream;
    doc.SaveBinaryToStream(stream, 1);
    return stream.DataString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string image = Marker + std::string(reinterpret_cast<const char*>(data), size);

    Ref<IXmlDocument> doc = newDocument();
    const Outcome fromString = loadString(*doc, image);
    const Outcome fromStream = loadStream(*newDocument(), image);
    if (!(fromString == fromStream)) {
        std::fprintf(stderr, "string: %s\nstream: %s\n", fromString.Message.c_str(),
                     fromStream.Message.c_str());
        promiseBroken("LoadXml and LoadFromStream disagree on the same bytes");
    }

    // The tree as it is written reads back whole.
    Ref<IXmlDocument> again = newDocument();
    const Outcome reread = loadString(*again, fromString.Binary);
    if (!reread.Loaded || reread.Binary != fromString.Binary || reread.Xml != fromString.Xml) {
        std::fprintf(stderr, "reread: %s\n", reread.Message.c_str());
        promiseBroken("the binary form of a loaded tree does not read back to the same tree");
    }

    // Walking the tree makes the child lists of leaves that hold their text
    // as a value; the written forms must not change for it.
    if (deepestElement(*doc) > MaxXmlNestingDepth)
        promiseBroken("a tree nesting deeper than MaxXmlNestingDepth was read");
    if (doc->Xml() != fromString.Xml)
        promiseBroken("reading the tree changed its XML");

    // UTF-16 strings: after one pass through the code page, a fixed point.
    Ref<IXmlDocument> wide = newDocument();
    const Outcome firstPass = loadString(*wide, savedWithUtf16(*doc));
    const std::string secondImage = savedWithUtf16(*wide);
    Ref<IXmlDocument> wideAgain = newDocument();
    const Outcome secondPass = loadString(*wideAgain, secondImage);
    if (!firstPass.Loaded || !secondPass.Loaded || savedWithUtf16(*wideAgain) != secondImage)
        promiseBroken("the UTF-16 binary form does not settle after one pass");
    return 0;
}
