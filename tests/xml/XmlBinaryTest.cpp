/*
 * Tests the binary XML form: the exact bytes the writer lays down, compact integers and typed
 * value records, and round trips of trees read from text or built in code. They also cover the
 * UTF-16 option, the errors raised on cut-short, unknown or oversized input, the nesting limit,
 * how a load replaces the tree and name table, buffered streams, and files. Images are written out
 * as hex pairs or built by hand through TStrXmlWriter, so each test controls every byte. The
 * `load` helper runs both the string and the stream load paths and checks that they agree, so most
 * expectations cover both readers at once.
 */
#include "XmlTestSupport.h"
#include "support/Files.h"

#include "xml/XmlBinary.h"
#include "xml/XmlMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace kestrel::xml {
namespace {

using test::dumpNode;
using test::messageOf;
using test::parse;
using testing::StartsWith;
using namespace std::string_literals;

// Bytes from space-separated hexadecimal pairs.
std::string hex(std::string_view pairs) {
    // Reads two hex digits every three characters, so the separating spaces are skipped without
    // being checked; "00 01 00" gives the three bytes 0, 1, 0, and an empty view gives an empty
    // string.
    std::string bytes;
    // The bound `i + 2 <= size` ignores a trailing lone digit instead of reading past the end.
    for (std::size_t i = 0; i + 2 <= pairs.size(); i += 3)
        bytes += static_cast<char>(std::stoi(std::string(pairs.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The marker is 14 characters, so the options word sits at offsets 14 to 17 and a header is 18
// bytes; the UTF-16 test reads the options word at offset 14, and the cut-short test relies on the
// 14-byte marker length.
std::string header(std::int32_t options = 0) {
    unsigned char word[4];
    toLittleEndian(options, word);
    return "< binary-xml >"s + std::string(reinterpret_cast<char*>(word), 4);
}

// No names, one bucket, none filled.
const std::string EmptyTable = hex("00 01 00");

// A document with a small name table of its own, so that its binary form
// holds only its own names.
Ref<IXmlDocument> ownDocument(std::int32_t buckets = 64) {
    // Each call makes a fresh table, so the image holds only this document's names plus the
    // reserved ones, and the bucket count chosen here decides which bucket each name hashes to.
    return CreateXmlDocument("", "1.0", "windows-1251", CreateNameTable(buckets).get());
}

// The outcome of a load that raised `message` and kept the tree `kept`.
std::string failedLoad(std::string_view message, std::string_view kept) {
    // The " | " separator keeps the message and the kept tree apart, so one string comparison
    // checks both.
    return std::string(message).append(" | ").append(kept);
}

// The outcome of loading the bytes, from a string and from a stream, which
// must agree: the tree, or the message followed by what the load kept.
std::string load(const std::string& bytes) {
    // Each path gets its own fresh document, so neither load sees the other's tree or table.
    auto outcome = [&](auto&& loadInto) {
        Ref<IXmlDocument> doc = ownDocument();
        std::string message = messageOf([&] { loadInto(*doc); });
        // messageOf reports success as "<no error raised>"; any other text is the raised message,
        // and the partial tree the failed load left behind is appended to it.
        return message == "<no error raised>" ? dumpNode(doc.get())
                                              : failedLoad(message, dumpNode(doc.get()));
    };
    std::string fromString = outcome([&](IXmlDocument& doc) { doc.LoadXml(bytes); });
    std::string fromStream = outcome([&](IXmlDocument& doc) {
        TStringStream stream(bytes);
        doc.LoadFromStream(stream);
    });
    // Stops on disagreement but still returns the string result, so the caller's expectation
    // reports against that path.
    EXPECT_EQ(fromString, fromStream);
    return fromString;
}

// LoadBinaryXml is called outside messageOf, so any error propagates and fails the calling test.
Ref<IXmlDocument> loadBinary(const std::string& bytes) {
    Ref<IXmlDocument> doc = ownDocument();
    doc->LoadBinaryXml(bytes);
    return doc;
}

// The tree with every value's kind: element name(attr:kind=text,...)<value kind>{children},
// text "text":kind; the other nodes as dumpNode shows them.
std::string typedDump(IXmlNode* node) {
    // Kinds print as numbers, for example "\"t\":256" for a plain text node and "<3>" for an
    // element holding a 32-bit value, as the layout test expects.
    std::string out;
    if (node->NodeType() == NODE_TEXT)
        return "\"" + node->Text() + "\":" + std::to_string(node->ValueType());
    if (node->NodeType() == NODE_ELEMENT) {
        out = node->NodeName() + "(";
        // Attributes are visited by position to keep their order, and then looked up by name id to
        // get their kind and value.
        for (std::int32_t i = 0; i < node->AttrCount(); ++i) {
            std::int32_t id = node->AttrNameId(i);
            out += node->AttrName(i) + ":" + std::to_string(node->AttrType(id)) + "=" +
                   ValueToXmlText(node->AttrVariant(id, Variant())) + ",";
        }
        out += ")<" + std::to_string(node->ValueType()) + ">";
    } else if (node->NodeType() != NODE_DOCUMENT) {
        // Comments, CDATA and instructions have no typed value of their own here, so dumpNode's
        // form is used for them.
        return dumpNode(node);
    }
    out += "{";
    // An element with a value of another kind has no children, and asking
    // for them would make the value one.
    if (node->ValueType() != varString && node->NodeType() == NODE_ELEMENT)
        return out + "}";
    // Reached only for the document and for string-valued elements, so asking for children cannot
    // change a typed value.
    Ref<IXmlNodeList> children = node->ChildNodes();
    for (std::int32_t i = 0; i < children->Count(); ++i)
        out += typedDump(children->Item(i).get()) + " ";
    return out + "}";
}

TEST(XmlBinary, WritesTheLayoutByteForByte) {
    // Two buckets keep the table section short enough to spell out below.
    Ref<IXmlDocument> doc = ownDocument(2);
    Ref<IXmlElement> r = doc->AppendElement("r");
    r->SetAttrInt("a", 300);
    r->AppendElement("e")->SetValue(Variant(5));
    r->AppendText("t");
    r->AppendComment("c");
    // Names hash into the two buckets as h = h * 33 + byte gives: "xml", "a"
    // and "e" to bucket 1, the others to bucket 0.
    const std::string expected =
        header() + hex("08 05") + "#text" + hex("0E") + "#cdata-section" + hex("08") + "#comment" +
        hex("09") + "#document" + hex("03") + "xml" + hex("01") + "r" + hex("01") + "a" +
        hex("01") + "e" +
        hex("02 02"
            " 00 05 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 05 00 00 00"
            " 01 03 04 00 00 00 06 00 00 00 07 00 00 00"
            " 00 01"                         // the document: no attributes, one child
            " 01 05 00 01 06 03 2C 01 00 00" // r, no value of its own, a = 300
            " 03"                            // three children
            " 01 07 03 05 00 00 00 00 00"    // e, value 5, no attributes or children
            " 03 81 00 01") +
        "t" + hex("08 01") + "c";
    // Checks the writer byte for byte against the hand-built image.
    EXPECT_EQ(doc->BinaryXml(), expected);

    // Reading the image back must keep the 32-bit kind of e's value (3) and of attribute a, while
    // r and the text stay plain strings.
    Ref<IXmlDocument> loaded = loadBinary(expected);
    EXPECT_EQ(typedDump(loaded.get()), "{r(a:3=300,)<256>{e()<3>{} \"t\":256 comment\"c\" } }");
    // Text on a typed value gives its text form.
    EXPECT_EQ(loaded->DocumentElement()->SelectElement("e")->Text(), "5");
    // The table comes back as it was, buckets and all.
    EXPECT_EQ(loaded->BinaryXml(), expected);
}

// Taken together, the cases set the rule: 0 to 127 take one byte; 128 to 32511 take two, the first
// being 0x80 plus the high byte, so 300 = 0x12C gives 81 2C; anything else is FF followed by the
// 32-bit little-endian value, so -1 gives FF FF FF FF FF.
TEST(XmlBinary, CompactIntegersTakeOneTwoOrFiveBytes) {
    struct Case {
        std::int32_t value;
        std::string bytes;
    };
    const Case cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "80 80"},
        {300, "81 2C"},
        {32511, "FE FF"},
        {32512, "FF 00 7F 00 00"},
        {-1, "FF FF FF FF FF"},
        {std::numeric_limits<std::int32_t>::max(), "FF FF FF FF 7F"},
        {std::numeric_limits<std::int32_t>::min(), "FF 00 00 00 80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Options 0 make the result begin with header(), which the expectation adds before the
        // case's bytes.
        TStrXmlWriter writer(0);
        writer.writeCompact(c.value);
        writer.Flush();
        EXPECT_EQ(writer.result(), header() + hex(c.bytes));
        TStrXmlReader reader(writer.result());
        EXPECT_EQ(reader.readCompact(), c.value);
        // No bytes may be left over, so the reader consumes exactly the bytes the writer produced.
        EXPECT_EQ(reader.available(), 0u);
    }
    // A reader takes the two-byte form for small values too.
    const std::string twoBytes = header() + hex("80 05");
    // 80 05 is the two-byte form of 5; the reader must accept it even though the writer would have
    // used one byte.
    TStrXmlReader reader(twoBytes);
    EXPECT_EQ(reader.readCompact(), 5);
}

TEST(XmlBinary, WritesAndReadsAValueRecordOfEveryKind) {
    struct Case {
        const char* what;
        Variant value;
        std::string record;
    };
    const Case cases[] = {
        {"empty", Variant(), "00"},
        {"null", Variant::null(), "01"},
        {"16-bit", Variant::smallint(-2), "02 FE FF"},
        {"32-bit", Variant(300), "03 2C 01 00 00"},
        {"single", Variant::single(0.5f), "04 00 00 00 3F"},
        {"double", Variant(-2.5), "05 00 00 00 00 00 00 04 C0"},
        {"currency", Variant::currency(25000), "06 A8 61 00 00 00 00 00 00"},
        {"date", Variant::date(45000.5), "07 00 00 00 00 10 F9 E5 40"},
        {"wide", Variant::wide(u"\u0416a"), "08 02 16 04 61 00"},
        {"true", Variant(true), "0B FF FF"},
        {"false", Variant(false), "0B 00 00"},
        {"signed byte", Variant::shortInt(-1), "10 FF"},
        {"byte", Variant::byte(200), "11 C8"},
        {"unsigned 16-bit", Variant::word(65535), "12 FF FF"},
        {"unsigned 32-bit", Variant::longWord(4000000000u), "13 00 28 6B EE"},
        {"64-bit", Variant::int64(-2), "14 FE FF FF FF FF FF FF FF"},
        {"string", Variant("ab\xC0"), "81 00 03 61 62 C0"},
        {"byte array", Variant::bytes("\x00\xFF"s), "A0 11 02 00 FF"},
    };
    // A one-bucket table and a single element named e mean that the value record is the only thing
    // that changes between images.
    auto imageWith = [](const Variant& value) {
        Ref<IXmlDocument> doc = ownDocument(1);
        doc->AppendElement("e")->SetAttrVariant("v", value);
        return doc->BinaryXml();
    };
    // Everything up to the attribute's record, which a null value's ends
    // with; the element's child count follows it.
    const std::string nullImage = imageWith(Variant::null());
    // The null record is one byte and the child count of zero is one more, so dropping the last
    // two bytes leaves the prefix that every case shares.
    const std::string before = nullImage.substr(0, nullImage.size() - 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = imageWith(c.value);
        ASSERT_EQ(image.substr(0, before.size()), before);
        // Each image must be exactly the shared prefix, then the case's record, then the child
        // count 00.
        EXPECT_EQ(image.substr(before.size()), hex(c.record) + hex("00"));

        Ref<IXmlElement> e = loadBinary(image)->DocumentElement();
        // Kind, text, wide and 8-bit forms are all compared, so a record read back with a
        // different width or code page would fail even if the text looked the same.
        EXPECT_EQ(e->AttrType("v"), c.value.kind());
        // The "absent" default would surface if the attribute were missing after the load.
        Variant read = e->AttrVariant("v", Variant("absent"));
        EXPECT_EQ(ValueToXmlText(read), ValueToXmlText(c.value));
        EXPECT_EQ(read.wideValue(), c.value.wideValue());
        EXPECT_EQ(read.stringValue(), c.value.stringValue());
    }
    // A string longer than 127 bytes has a two-byte length.
    const std::string long200(200, 'x');
    // 200 = 0xC8 goes over 127, so the length takes the two-byte compact form 80 C8.
    EXPECT_EQ(imageWith(Variant(long200)).substr(before.size()),
              hex("81 00 80 C8") + long200 + hex("00"));
}

TEST(XmlBinary, AnElementWithChildrenIsWrittenWithAnEmptyValue) {
    Ref<IXmlDocument> doc = ownDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    e->SetValue(Variant(7));
    const std::string leaf = doc->BinaryXml();
    // As a leaf, e's value is stored as a 32-bit record of 7, followed by the zero attribute and
    // child counts.
    EXPECT_EQ(leaf.substr(leaf.size() - 7), hex("03 07 00 00 00 00 00"));
    e->AppendElement("c"); // the value becomes a text child first
    const std::string parent = doc->BinaryXml();
    Ref<IXmlElement> loaded = loadBinary(parent)->DocumentElement();
    // After the load, the 7 survives as a text child that still has the 32-bit kind 3, while e
    // itself is a plain string element.
    EXPECT_EQ(typedDump(loaded.get()), "e()<256>{\"7\":3 c()<256>{} }");
    // The element record now carries an empty value, and its children start with the typed text.
    EXPECT_NE(parent.find(hex("01 05 00 00 02 03 03 07 00 00 00")), std::string::npos);
}

// Covers a declaration, a comment, CDATA with a "]]>" split over two sections, entity references,
// an instruction, mixed content, CRLF line ends, and 8-bit names and values in the declared code
// page.
const char* const SiteList =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<!-- sites -->\r\n"
    "<proxysites compatible=\"1\" update=\"2024-05-01\">\r\n"
    "  <proxysite name=\"\xD1\xE0\xE9\xF2\" host=\"example.com\" processing=\"std\">\r\n"
    "    <hostbegin><![CDATA[<tr><td>]]></hostbegin>\r\n"
    "    <hostend>&lt;/td&gt; </hostend>\r\n"
    "    <portend><![CDATA[a]]]]><![CDATA[>b]]></portend>\r\n"
    "    <page name=\"one\" url=\"/a?b=1&amp;c=2\"/>\r\n"
    "    <?php echo 1 ?>\r\n"
    "    <mixed>a<b>c</b>d<!--x--></mixed>\r\n"
    "    <\xC8\xEC\xFF \xE0=\"\xE1\"/>\r\n"
    "  </proxysite>\r\n"
    "</proxysites>\r\n";

TEST(XmlBinary, ATreeReadFromTextComesBackWhole) {
    // Whitespace handling changes which text nodes exist, so both settings must survive the binary
    // trip.
    for (bool keepWhiteSpace : {false, true}) {
        SCOPED_TRACE(keepWhiteSpace);
        Ref<IXmlDocument> text = parse(SiteList, keepWhiteSpace);
        Ref<IXmlDocument> binary = ownDocument();
        binary->SetKeepWhiteSpace(keepWhiteSpace);
        // LoadXml is handed binary bytes and has to recognise the marker by itself.
        binary->LoadXml(text->BinaryXml());
        EXPECT_EQ(typedDump(binary.get()), typedDump(text.get()));
        // Besides the typed tree, the serialised text must match, including declaration and CDATA
        // forms.
        EXPECT_EQ(binary->Xml(), text->Xml());
    }
}

TEST(XmlBinary, ATreeBuiltInCodeKeepsNamesAttributeOrderAndKinds) {
    Ref<IXmlDocument> doc = ownDocument();
    // Attributes are set out of alphabetical order (z, a, m, w) so that a writer or reader that
    // sorted them would fail.
    Ref<IXmlElement> root = doc->NewDocument("1.0", "windows-1251", "root");
    root->SetAttrVariant("z", Variant::date(45000.25));
    root->SetAttrBool("a", true);
    root->SetAttrFloat("m", 0.1);
    root->SetAttrVariant("w", Variant::wide(u"\u0416"));
    Ref<IXmlElement> leaf = root->AppendElement("leaf");
    leaf->SetValue(Variant::int64(-5));
    root->AppendText("plain");
    // An empty text node given a byte value checks that a text node's own kind survives the trip
    // (17 in the dump).
    root->AppendText("")->SetValue(Variant::byte(9));
    root->AppendCDataSection(" spaced ");
    Ref<IXmlElement> nested = root->AppendElement("nested");
    nested->AppendInstruction("pi", "")->SetAttrInt("k", 1);
    // The dump expects two CDATA sections, "x]" and "]>y", so the binary form must keep both
    // nodes.
    nested->SetTextAsCData("x]]>y");
    nested->AppendElement("empty")->SetValue(Variant::null());

    // Compares the whole loaded tree with the one built in code, and then checks that tree against
    // a literal so that a fault shared by writer and reader cannot hide.
    Ref<IXmlDocument> loaded = loadBinary(doc->BinaryXml());
    EXPECT_EQ(typedDump(loaded.get()), typedDump(doc.get()));
    EXPECT_EQ(typedDump(loaded->DocumentElement().get()),
              "root(z:7=" + ValueToXmlText(Variant::date(45000.25)) +
                  ",a:11=1,m:5=0.1,w:8=\xC6,)<256>{leaf()<20>{} \"plain\":256 \"9\":17 "
                  "cdata\"spaced\" nested()<256>{?pi(k=1)\"\" cdata\"x]\" cdata\"]>y\" "
                  "empty()<1>{} } }");
    EXPECT_EQ(loaded->Xml(), doc->Xml());
}

TEST(XmlBinary, OptionBitZeroStoresNamesAndCharacterDataInUtf16) {
    Ref<IXmlDocument> doc = ownDocument();
    Ref<IXmlElement> e = doc->AppendElement("\xC8\xEC\xFF"); // Имя
    e->SetAttrText("k", "\xE1");                             // values stay 8-bit
    e->AppendCDataSection("\xC0");
    e->AppendComment("\xC1");
    e->AppendInstruction("p", "\xC2");

    TStringStream utf16;
    // Options word 1 selects UTF-16 for names and character data.
    doc->SaveBinaryToStream(utf16, 1);
    const std::string& wide = utf16.DataString();
    // The options word is written little-endian straight after the 14-byte marker.
    EXPECT_EQ(wide.substr(14, 4), hex("01 00 00 00"));
    EXPECT_NE(wide.find(hex("03 18 04 3C 04 4F 04")), std::string::npos);
    // The 8-bit spelling of the element name must not appear anywhere once names are wide.
    EXPECT_EQ(wide.find("\xC8\xEC\xFF"), std::string::npos);
    // The attribute value keeps its 8-bit string record even in the UTF-16 image.
    EXPECT_NE(wide.find(hex("81 00 01 E1")), std::string::npos);
    for (const char* data : {"04 01 10 04", "08 01 11 04", "01 12 04"}) {
        SCOPED_TRACE(data);
        EXPECT_NE(wide.find(hex(data)), std::string::npos);
    }

    TStringStream bytes;
    doc->SaveBinaryToStream(bytes, 0);
    // Saving to a stream with options 0 gives the same bytes as BinaryXml.
    EXPECT_EQ(bytes.DataString(), doc->BinaryXml());
    EXPECT_NE(bytes.DataString().find(hex("03") + "\xC8\xEC\xFF"), std::string::npos);

    const std::string tree = dumpNode(doc.get());
    // Both the wide and the 8-bit image must load, through both load paths, into the same tree.
    EXPECT_EQ(load(wide), tree);
    EXPECT_EQ(load(bytes.DataString()), tree);
}

TEST(XmlBinary, EveryCutShortImageRaisesTheReadError) {
    Ref<IXmlDocument> doc = parse(SiteList);
    const std::string image = doc->BinaryXml();
    // Tries every proper prefix, from empty up to one byte short of the image.
    for (std::size_t size = 0; size < image.size(); ++size) {
        SCOPED_TRACE(size);
        const std::string cut = image.substr(0, size);
        // LoadBinaryXml never falls back to text, so even a prefix of the marker is a read error.
        EXPECT_EQ(messageOf([&] { ownDocument()->LoadBinaryXml(cut); }), DataReadError);
        // Fourteen bytes or fewer are text to the other loads.
        if (size > 14) {
            // From 15 bytes up the marker is complete, so the sniffing loads take the binary path
            // and must fail the same way.
            EXPECT_THAT(load(cut), StartsWith(DataReadError));
        }
    }
}

TEST(XmlBinary, ReportsAnUnknownNodeTypeOrValueKind) {
    // The header, an empty table, and a document with no attributes and one child, so each case
    // starts at the first child's node type.
    const std::string start = header() + EmptyTable + hex("00 01");
    struct Case {
        std::string afterStart;
        std::string outcome;
    };
    const Case cases[] = {
        {hex("00"), failedLoad(BinaryReadNodeTypeError, "")},
        {hex("02"), failedLoad(BinaryReadNodeTypeError, "")},
        {hex("09 00 00"), failedLoad(BinaryReadNodeTypeError, "")},
        {hex("FF"), failedLoad(BinaryReadNodeTypeError, "")},
        {hex("01 00 09"), failedLoad(ValueReadKindError, "{}")},
        {hex("01 00 0C"), failedLoad(ValueReadKindError, "{}")},
        {hex("01 00 15"), failedLoad(ValueReadKindError, "{}")},
        {hex("01 00 81 01"), failedLoad(ValueReadKindError, "{}")},
        {hex("01 00 A0 12"), failedLoad(ValueReadKindError, "{}")},
        {hex("01 00 FF FF FF FF FF"), failedLoad(ValueReadKindError, "{}")},
        {hex("01 00 00 01 00 0E"), failedLoad(ValueReadKindError, "{}")},
        {hex("03 0D"), failedLoad(ValueReadKindError, "\"\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        EXPECT_EQ(load(start + c.afterStart), c.outcome);
    }
}

// Counts and lengths come from the file: none may make the reader allocate
// what the file cannot hold, or index what the table does not have.
TEST(XmlBinary, RefusesCountsAndLengthsThatTheBytesCannotHold) {
    // `huge` is the largest 32-bit value in the FF long form, and `negative` is a negative value
    // in the same form.
    const std::string huge = hex("FF FF FF FF 7F");
    const std::string negative = hex("FF FE FF FF FF");
    struct Case {
        const char* what;
        std::int32_t options;
        std::string afterHeader;
    };
    const Case cases[] = {
        {"names", 0, huge},
        {"negative names", 0, negative},
        {"a name's length", 0, hex("01") + huge},
        {"a name's length in UTF-16 units", 1, hex("01 FF 00 00 00 40")},
        {"no buckets", 0, hex("00 00 00")},
        {"negative buckets", 0, hex("00") + negative + hex("00")},
        {"1M + 1 buckets", 0, hex("00 FF 01 00 10 00 00")},
        {"filled buckets", 0, hex("00 01") + huge},
        {"a bucket index beyond the buckets", 0, hex("00 01 01 01 01 00 00 00 00")},
        {"an id beyond the names", 0, hex("00 01 01 00 01 00 00 00 00")},
        {"a negative id", 0, hex("01 01 61 01 01 00 01 FF FF FF FF")},
        {"ids in a bucket", 0, hex("01 01 61 01 01 00") + huge},
        {"attributes", 0, EmptyTable + huge + hex("00 00")},
        {"negative attributes", 0, EmptyTable + negative},
        {"children", 0, EmptyTable + hex("00") + huge + hex("03 81 00 00")},
        {"negative children", 0, EmptyTable + hex("00") + negative},
        {"a string value", 0, EmptyTable + hex("00 01 03 81 00") + huge},
        {"a wide value", 0, EmptyTable + hex("00 01 03 08") + huge},
        {"a byte array", 0, EmptyTable + hex("00 01 03 A0 11") + negative},
        {"CDATA", 0, EmptyTable + hex("00 01 04") + huge},
        {"CDATA in UTF-16 units", 1, EmptyTable + hex("00 01 04 FF 00 00 00 40")},
    };
    // Each case must fail with the read error rather than allocating, indexing out of range or
    // reading past the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(load(header(c.options) + c.afterHeader), StartsWith(DataReadError));
    }
}

// The image of one element "r" holding the attributes listed, as strings. The
// table holds the reserved names, "r" (id 5) and each distinct name in turn.
std::string imageOf(const test::ManyAttributes& element) {
    // Builds the image by hand because a document would fold repeated names into one attribute
    // before writing.
    TStrXmlWriter writer(0);
    auto string = [&](std::string_view text) {
        writer.writeCompact(static_cast<std::int32_t>(text.size()));
        writer.Write(text.data(), text.size());
    };
    // The table holds six names fixed by this layout, then the distinct ones.
    writer.writeCompact(6 + element.distinct);
    for (std::string_view name : {"#text", "#cdata-section", "#comment", "#document", "xml", "r"})
        string(name);
    for (int i = 0; i < element.distinct; ++i)
        string(test::ManyAttributes::name(i));
    // Empty buckets are enough because the reader is given ids directly and never looks names up
    // here.
    writer.writeCompact(1); // one bucket, left empty
    writer.writeCompact(0);
    writer.writeCompact(0); // the document: no attributes, one child
    writer.writeCompact(1);
    writer.writeByte(NODE_ELEMENT);
    writer.writeCompact(5);
    writer.writeCompact(varEmpty);
    const auto listed = element.listed();
    writer.writeCompact(static_cast<std::int32_t>(listed.size()));
    for (const auto& [name, value] : listed) {
        // An attribute's id is 6 plus the number after the name's first character, which is where
        // imageOf put that name in the table.
        writer.writeCompact(6 + std::stoi(name.substr(1)));
        writer.writeCompact(varString);
        string(value);
    }
    // The element has no children.
    writer.writeCompact(0);
    writer.Flush();
    return writer.result();
}

// As the text reader: a name read again overwrites in place, however many
// names came before it, and a value cut short keeps all read before it.
TEST(XmlBinary, AnElementOfManyAttributesHoldsEachNameOnce) {
    for (const test::ManyAttributes& c : test::ManyAttributesCases) {
        SCOPED_TRACE(std::to_string(c.distinct) + " names, repeated " + std::to_string(c.repeated));
        const std::string image = imageOf(c);
        // The whole image must give the tree the text reader gives for the same attributes.
        EXPECT_EQ(load(image), c.tree());
        const test::ManyAttributes beforeTheLast{c.repeated >= 0 ? c.distinct : c.distinct - 1, -1};
        // Cutting the last two bytes removes the child count and the end of the last value, so
        // that attribute is lost and the tree shrinks to the names read before it.
        EXPECT_EQ(load(image.substr(0, image.size() - 2)),
                  failedLoad(DataReadError, beforeTheLast.tree()));
    }
}

// A binary form files ids in buckets as it will. A name is found only in its
// own bucket, the first filed there, as a scan finds it, also once that
// bucket is long enough to be found through an index.
TEST(XmlBinary, ANameIsFoundOnlyWhereItsOwnBucketFilesIt) {
    std::vector<std::string> names = {"#text", "#cdata-section", "#comment", "#document", "xml"};
    // Forty extra names make bucket zero long enough to be searched through its index rather than
    // by a scan.
    for (int i = 0; i < 40; ++i)
        names.push_back(test::ManyAttributes::name(i));
    auto bucketOf = [](const std::string& name) { return TXmlNameTable::hash(name) % 2; };
    const auto inBucketZero = std::find_if(names.begin() + 5, names.end(),
                                           [&](const std::string& n) { return bucketOf(n) == 0; });
    // Needs at least one non-reserved name that hashes to bucket zero to serve as the duplicate.
    ASSERT_NE(inBucketZero, names.end());
    const std::string twice = *inBucketZero;
    const auto firstId = static_cast<std::int32_t>(inBucketZero - names.begin());
    // The duplicate's id is the last one, and it is filed first in its bucket.
    names.push_back(twice);
    TStrXmlWriter writer(0);
    writer.writeCompact(static_cast<std::int32_t>(names.size()));
    for (const std::string& name : names) {
        writer.writeCompact(static_cast<std::int32_t>(name.size()));
        writer.Write(name.data(), name.size());
    }
    // Two buckets; every id filed in the first, the last first.
    writer.writeCompact(2);
    writer.writeCompact(1);
    writer.writeCompact(0);
    writer.writeCompact(static_cast<std::int32_t>(names.size()));
    // `id-- > 0` counts down from size minus 1 to 0, so bucket zero lists the last id first.
    for (auto id = static_cast<std::int32_t>(names.size()); id-- > 0;)
        writer.writeRaw(id);
    writer.writeCompact(0); // the document: no attributes, no children
    writer.writeCompact(0);
    writer.Flush();
    Ref<IXmlNameTable> table = loadBinary(writer.result())->NameTable();

    const auto lastId = static_cast<std::int32_t>(names.size() - 1);
    // The duplicate resolves to the id filed first in its bucket, not to its earlier id.
    EXPECT_EQ(table->NameToId(twice), lastId);
    auto newId = lastId + 1;
    for (std::int32_t id = 5; id < lastId; ++id) {
        SCOPED_TRACE(names[static_cast<std::size_t>(id)]);
        // A name that hashes to bucket 1 is not found where it was filed, so NameToId adds it
        // again and hands out new ids in loop order, starting one past the last id.
        const std::int32_t expected = id == firstId ? lastId
                                      : bucketOf(names[static_cast<std::size_t>(id)]) == 0
                                          ? id
                                          : newId++;
        EXPECT_EQ(table->NameToId(names[static_cast<std::size_t>(id)]), expected);
    }
}

// One element inside another, `levels` deep.
std::string nestedImage(int levels, std::string_view element = "01 00 00") {
    // Each level is an element with name id 0, an empty value, no attributes and one child; the
    // innermost has no children.
    std::string image = header() + EmptyTable + hex("00 01");
    for (int i = 1; i < levels; ++i)
        image += hex(element) + hex("00 01");
    return image + hex(element) + hex("00 00");
}

TEST(XmlBinary, NestsAsDeepAsTheTextReaderAndNoDeeper) {
    Ref<IXmlDocument> doc = ownDocument();
    doc->LoadBinaryXml(nestedImage(MaxXmlNestingDepth));
    // At the limit the load succeeds and writes back the same bytes.
    EXPECT_EQ(doc->BinaryXml(), nestedImage(MaxXmlNestingDepth));
    // One level more raises the nesting error even though the bytes are otherwise valid.
    EXPECT_EQ(messageOf([&] { doc->LoadBinaryXml(nestedImage(MaxXmlNestingDepth + 1)); }),
              nestingTooDeepMessage(1000));
    // Instructions have bodies too, and count as levels.
    EXPECT_EQ(
        messageOf([&] { doc->LoadBinaryXml(nestedImage(MaxXmlNestingDepth + 1, "07 00 00")); }),
        nestingTooDeepMessage(1000));
}

TEST(XmlBinary, LoadingTwiceReplacesTheTreeAndTheNameTable) {
    Ref<IXmlDocument> first = ownDocument();
    first->AppendElement("first")->SetAttrInt("x", 1);
    Ref<IXmlDocument> second = ownDocument();
    second->AppendElement("second");

    // Uses the shared test document so that its starting table can be compared by identity.
    Ref<IXmlDocument> doc = test::newDocument();
    Ref<IXmlNameTable> before = doc->NameTable();
    doc->LoadXml(first->BinaryXml());
    Ref<IXmlNameTable> afterFirst = doc->NameTable();
    // A binary load installs a new table object instead of adding names to the old one.
    EXPECT_NE(afterFirst.get(), before.get());
    EXPECT_EQ(dumpNode(doc.get()), "first(x=1){}");
    // Id 6 is "x" because "first" takes id 5, right after the reserved names.
    EXPECT_EQ(afterFirst->IdToName(6), "x");

    TStringStream stream(second->BinaryXml());
    doc->LoadFromStream(stream);
    EXPECT_NE(doc->NameTable().get(), afterFirst.get());
    EXPECT_EQ(dumpNode(doc.get()), "second{}");
    EXPECT_EQ(doc->NameTable()->IdToName(5), "second");
    // The second table holds no leftover names from the first, so id 6 is empty.
    EXPECT_EQ(doc->NameTable()->IdToName(6), "");
    EXPECT_EQ(doc->BinaryXml(), second->BinaryXml());
}

TEST(XmlBinary, AFailedLoadKeepsWhatItReadAndTheNewTable) {
    Ref<IXmlDocument> source = ownDocument();
    Ref<IXmlElement> r = source->AppendElement("r");
    r->AppendElement("kept")->SetAttrInt("n", 1);
    r->AppendElement("lost")->SetText("some text that is cut");
    const std::string image = source->BinaryXml();
    // Cutting five bytes ends the image inside lost's text, after kept and its attribute have been
    // read.
    const std::string cut = image.substr(0, image.size() - 5);

    Ref<IXmlDocument> doc = parse("<old/>");
    EXPECT_EQ(messageOf([&] { doc->LoadXml(cut); }), DataReadError);
    // The old tree is gone; the nodes read before the failure stay, and lost is kept without its
    // text.
    EXPECT_EQ(dumpNode(doc.get()), "r{kept(n=1){} lost{}}");
    EXPECT_EQ(doc->NameTable()->IdToName(5), "r");

    // Cut in the options word, from a string and from a stream alike.
    const std::string optionsCut = image.substr(0, 16);
    for (bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream);
        Ref<IXmlDocument> loaded = parse("<old/>");
        Ref<IXmlNameTable> before = loaded->NameTable();
        TStringStream stream(optionsCut);
        EXPECT_EQ(messageOf([&] {
                      if (fromStream)
                          loaded->LoadFromStream(stream);
                      else
                          loaded->LoadXml(optionsCut);
                  }),
                  DataReadError);
        // The tree is cleared and the table already replaced before the options word fails, for
        // the string and stream paths alike.
        EXPECT_EQ(dumpNode(loaded.get()), "");
        EXPECT_NE(loaded->NameTable().get(), before.get());
        EXPECT_EQ(loaded->NameTable()->IdToName(5), "");
    }
}

TEST(XmlBinary, ADocumentOnTheDefaultTableCarriesEveryNameInIt) {
    Ref<IXmlDocument> other = test::newDocument();
    other->AppendElement("onlyInAnotherDocument");
    // The id comes from the table that `other` and doc share through test::newDocument, so doc's
    // image carries it too.
    const std::int32_t id = other->NameTable()->NameToId("onlyInAnotherDocument");
    Ref<IXmlDocument> doc = test::newDocument();
    doc->AppendElement("mine");
    EXPECT_EQ(loadBinary(doc->BinaryXml())->NameTable()->IdToName(id), "onlyInAnotherDocument");
}

TEST(XmlBinary, AWriterRefusesADocumentAmongTheChildren) {
    Ref<IXmlDocument> doc = ownDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // Appending one document under an element makes the writer meet a document node where only
    // child nodes belong.
    e->AppendChild(ownDocument().get());
    EXPECT_EQ(messageOf([&] { doc->BinaryXml(); }), BinaryWriteNodeTypeError);
    TStringStream stream;
    EXPECT_EQ(messageOf([&] { doc->SaveBinaryToStream(stream, 0); }), BinaryWriteNodeTypeError);
}

TEST(XmlBinary, AStreamThatTakesNoBytesFailsTheSave) {
    Ref<IXmlDocument> doc = parse(SiteList);
    // A stream that accepts no bytes makes the save's first write fail.
    test::FailingStream stream("", 0);
    EXPECT_EQ(messageOf([&] { doc->SaveBinaryToStream(stream, 0); }), StreamWriteError);
}

// More than one 64 KiB buffer, with values that straddle its ends and one
// longer than a whole buffer.
std::string largeImage() {
    Ref<IXmlDocument> doc = ownDocument();
    Ref<IXmlElement> root = doc->AppendElement("r");
    // Texts of 0 to 96 repeated letters move record boundaries across the buffer edges, and the
    // 200000-byte text is longer than a whole buffer.
    for (int i = 0; i < 3000; ++i) {
        Ref<IXmlElement> item = root->AppendElement("item");
        item->SetAttrInt("n", i);
        item->SetText(
            std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26)));
    }
    root->AppendElement("big")->SetText(std::string(200000, 'b'));
    root->AppendElement("after")->SetAttrVariant("w", Variant::wide(u"\u0416\u0417"));
    return doc->BinaryXml();
}

TEST(XmlBinary, StreamsReadAndWriteAcrossTheirBuffers) {
    const std::string image = largeImage();
    // More than three buffers of image ensure several refills on reading.
    ASSERT_GT(image.size(), 3 * TStmXmlReader::BufferSize);
    Ref<IXmlDocument> fromString = loadBinary(image);
    EXPECT_EQ(fromString->BinaryXml(), image);

    // A stream read from a position: whatever comes before is not looked at.
    TStringStream stream("JUNK" + image);
    stream.Seek(4, TStream::Origin::Beginning);
    Ref<IXmlDocument> fromStream = ownDocument();
    fromStream->LoadFromStream(stream);
    TStringStream written;
    fromStream->SaveBinaryToStream(written, 0);
    EXPECT_EQ(written.DataString(), image);
    EXPECT_EQ(typedDump(fromStream.get()), typedDump(fromString.get()));
    EXPECT_EQ(load(image), dumpNode(fromString.get()));

    // A stream that stops delivering raises its own error.
    for (std::size_t failAfter : {std::size_t{20}, std::size_t{65536}, image.size() - 1}) {
        SCOPED_TRACE(failAfter);
        test::FailingStream failing(image, failAfter);
        EXPECT_EQ(messageOf([&] { ownDocument()->LoadFromStream(failing); }), StreamReadError);
    }
}

TEST(XmlBinary, SavesAndLoadsFiles) {
    Ref<IXmlDocument> doc = parse(SiteList);
    const std::string file = kestrel::test::tempPath("binary.xml").string();
    for (std::int32_t options : {0, 1}) {
        SCOPED_TRACE(options);
        // Saves with both option words and checks that LoadFromFile recognises each as binary.
        doc->SaveBinaryToFile(file, options);
        Ref<IXmlDocument> loaded = ownDocument();
        loaded->LoadFromFile(file);
        EXPECT_EQ(typedDump(loaded.get()), typedDump(doc.get()));
    }
}

TEST(XmlBinary, TheMarkerAloneIsText) {
    const std::string marker = "< binary-xml >";
    // Without an options word the marker is ordinary text, which fails where a name should start,
    // keeping nothing.
    EXPECT_EQ(load(marker), failedLoad(NameStartExpected, ""));
    // Asked for binary, it has no options word.
    EXPECT_EQ(messageOf([&] { ownDocument()->LoadBinaryXml(marker); }), DataReadError);
    // The header, an empty table and a document with no attributes and no children load into an
    // empty tree.
    EXPECT_EQ(load(header() + EmptyTable + hex("00 00")), "");
}

} // namespace
} // namespace kestrel::xml
