/*
 * Tests how IXmlDocument reads XML through LoadXml on a string, LoadFromStream, LoadFromFile,
 * LoadFromResource and LoadFileTellingWhere. Most checks turn the loaded tree into a compact
 * string with dumpNode and compare it with an expected dump. The inputs that must parse are read
 * both from a string and from a TStringStream, so the two paths have to agree byte for byte. Error
 * cases compare the exact message constants, and several tests also check what the document still
 * holds after a failed load. Stream tests move constructs across the 64 KiB read window, cut
 * streams short and seek before loading.
 */
#include "XmlTestSupport.h"
#include "support/Files.h"

#include "xml/ErrorPlace.h"
#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrel::xml {
namespace {

using test::dumpNode;
using test::FailingStream;
using test::messageOf;
using test::newDocument;
using test::parse;
using namespace std::string_literals;

// Goes through test::parse, the string path, and dumps the whole document, so top-level text,
// comments and instructions show up next to the document element.
std::string dumpAfterLoadXml(const std::string& text, bool keepWhiteSpace) {
    return dumpNode(parse(text, keepWhiteSpace).get());
}

// Same as above, but the bytes reach the reader through LoadFromStream, which reads them in
// windows rather than from one string.
std::string dumpAfterLoadFromStream(const std::string& text, bool keepWhiteSpace) {
    Ref<IXmlDocument> doc = newDocument(keepWhiteSpace);
    TStringStream stream(text);
    doc->LoadFromStream(stream);
    return dumpNode(doc.get());
}

// Yields the text of the exception raised while parsing, as captured by messageOf, so it can be
// compared with the message constants word for word.
std::string errorOfLoadXml(const std::string& text) {
    return messageOf([&] { parse(text); });
}

// The document is created inside the lambda, so each call starts from a fresh document with the
// default white-space setting.
std::string errorOfLoadFromStream(const std::string& text) {
    return messageOf([&] {
        Ref<IXmlDocument> doc = newDocument();
        TStringStream stream(text);
        doc->LoadFromStream(stream);
    });
}

// One input and the dump it must give; an empty tree string means the load left the document with
// no child nodes at all.
struct ParseCase {
    std::string text;
    std::string tree;
};

// Each text is read both from a string and from a stream; the two must agree.
void expectTrees(const std::vector<ParseCase>& cases, bool keepWhiteSpace) {
    for (const ParseCase& c : cases) {
        // The trace prints the failing input, since one loop runs many cases under a single test
        // name.
        SCOPED_TRACE("input: " + c.text);
        EXPECT_EQ(dumpAfterLoadXml(c.text, keepWhiteSpace), c.tree);
        EXPECT_EQ(dumpAfterLoadFromStream(c.text, keepWhiteSpace), c.tree);
    }
}

// In the dumps, name(attr=value,...){children} is an element, a quoted string is a text node, and
// top-level nodes are separated by spaces. With white space not kept, a run made only of blanks is
// dropped, and control bytes such as \x01 count as blanks. A run with any other byte is kept
// whole, blanks included, as with " x ". Text may also stand outside any element, and a NUL byte
// inside text is kept.
TEST(XmlReader, ReadsElementsAttributesAndText) {
    expectTrees(
        {
            {"", ""},
            {"<a/>", "a{}"},
            {"<a></a>", "a{}"},
            {"<a><b><c/></b></a>", "a{b{c{}}}"},
            {"<a/><b/>", "a{} b{}"},
            {"<a> x </a>", "a{\" x \"}"},
            {"<a>1 > 0</a>", "a{\"1 > 0\"}"},
            {"<root>\r\n  <x>1</x>\r\n</root>", "root{x{\"1\"}}"},
            {"<a> x <b/> y </a>", "a{\" x \" b{} \" y \"}"},
            {"hi<a/>there", "\"hi\" a{} \"there\""},
            {"   ", ""},
            {"<a>\t\r\n\x01 </a>", "a{}"},
            // 0xA0 is a character of its own, not a blank.
            {"<a>\xA0</a>", "a{\"\xA0\"}"},
            {"<a>x\0y</a>"s, "a{\"x\0y\"}"s},
            {"<a></a  >", "a{}"},
            {"<a></a\r\n>", "a{}"},
            {"<a\n\tb='1'\n/>", "a(b=1){}"},
            {"<_a-b.c:d_1/>", "_a-b.c:d_1{}"},
            {"<a1 b2='x'/>", "a1(b2=x){}"},
        },
        false);
}

// Values come back exactly as quoted, with CR, LF and tab kept and no normalising. A '>' is
// allowed inside a value, no blank is needed between attributes, and references are decoded. When
// a name is repeated, the later value wins: "<a b='1' b='2'/>" keeps one b with value 2.
TEST(XmlReader, ReadsQuotedAttributeValuesAsTheyStand) {
    expectTrees(
        {
            {"<a b='1' c=\"2\"/>", "a(b=1,c=2){}"},
            {"<a b='say \"hi\"' c=\"it's\"/>", "a(b=say \"hi\",c=it's){}"},
            {"<a b='1'c='2'/>", "a(b=1,c=2){}"},
            {"<a b='1' b='2'/>", "a(b=2){}"},
            {"<a  b = '1'\r\n\tc\t=\"2\" />", "a(b=1,c=2){}"},
            {"<a b=\"x\r\n\ty\"/>", "a(b=x\r\n\ty){}"},
            {"<a b='1 > 0'/>", "a(b=1 > 0){}"},
            {"<a b=''/>", "a(b=){}"},
            {"<a b='&lt;&#x41;&amp;&quot;&apos;&gt;'/>", "a(b=<A&\"'>){}"},
            {"<a b='x'></a>", "a(b=x){}"},
        },
        false);
}

// Past the few attributes told apart by a scan alone, a name read again still
// overwrites the first one's value in its place, and an error after them all
// still leaves every one with the element.
TEST(XmlReader, AnElementOfManyAttributesHoldsEachNameOnce) {
    // Each case builds the start tag from c.listed(), in order and with repeats, and c.tree()
    // gives the dump of the element once every repeat has overwritten its name.
    for (const test::ManyAttributes& c : test::ManyAttributesCases) {
        SCOPED_TRACE(std::to_string(c.distinct) + " names, repeated " + std::to_string(c.repeated));
        std::string text = "<r";
        for (const auto& [name, value] : c.listed())
            text += " " + name + "='" + value + "'";
        expectTrees({{text + "/>", c.tree()}}, false);
        Ref<IXmlDocument> doc = newDocument();
        // An unquoted value added after all the listed attributes makes the load fail with
        // StringConstantExpected, after every listed attribute has already been read.
        EXPECT_EQ(messageOf([&] { doc->LoadXml(text + " cut=short/>"); }), StringConstantExpected);
        // The element built before the failure must still carry every attribute with its final
        // value, exactly as the successful load gave it.
        EXPECT_EQ(dumpNode(doc.get()), c.tree());
    }
}

// Decimal and lowercase-x hex references both work, with hex digits in either case. A number above
// 255 keeps only its low byte: 1041 is 4 * 256 + 17, which gives byte 0x11, and 321 is 256 + 65,
// which gives 'A'.
TEST(XmlReader, DecodesReferencesToSingleBytes) {
    expectTrees(
        {
            {"<a>&lt;&#65;&#x42;&amp;</a>", "a{\"<AB&\"}"},
            {"<a>&quot;&apos;&gt;</a>", "a{\"\"'>\"}"},
            {"<a>&#x4a;&#x4A;</a>", "a{\"JJ\"}"},
            // Only the low byte of a large number is kept, and nothing is converted.
            {"<a>x&#1041;y</a>", "a{\"x\x11y\"}"},
            // That byte alone is a blank run.
            {"<a>&#1041;</a>", "a{}"},
            {"<a>&#321;</a>", "a{\"A\"}"},
            {"<a>&#192;&#xFF;</a>", "a{\"\xC0\xFF\"}"},
            {"<a>x&#0;y</a>", "a{\"x\0y\"}"s},
            // A run that is blank once decoded is dropped like any blank run.
            {"<a>&#32;&#10;</a>", "a{}"},
            {"<a>x &amp; y</a>", "a{\"x & y\"}"},
        },
        false);
}

// A CDATA section ends at the first "]]>", so in "x]]]]>" the text is "x]]". A comment may hold
// "--", and "<!--a--->" keeps one '-'. An instruction keeps everything between its target name and
// "?>", leading blank included. The "?\?" in one input only stops the C++ compiler from reading a
// trigraph.
TEST(XmlReader, ReadsCDataCommentsAndInstructions) {
    expectTrees(
        {
            {"<![CDATA[a]]b]]>", "cdata\"a]]b\""},
            {"<![CDATA[x]]]]>", "cdata\"x]]\""},
            {"<![CDATA[a]]]>", "cdata\"a]\""},
            {"<![CDATA[<b>&amp;</b>]]>", "cdata\"<b>&amp;</b>\""},
            {"<![CDATA[]]>", "cdata\"\""},
            {"<a>x<b>y</b><![CDATA[z]]><!--c--></a>", "a{\"x\" b{\"y\"} cdata\"z\" comment\"c\"}"},
            {"<!--c-->", "comment\"c\""},
            {"<!--a -- b-->", "comment\"a -- b\""},
            {"<!--a--->", "comment\"a-\""},
            {"<!---->", "comment\"\""},
            {"<?pi data here?>", "?pi\" data here\""},
            {"<?pi?>", "?pi\"\""},
            {"<?pi a?\?>", "?pi\" a?\""},
            {"<?pi a?b?>", "?pi\" a?b\""},
            {"<?xml-stylesheet href='s.xsl'?><r/>", "?xml-stylesheet\" href='s.xsl'\" r{}"},
        },
        false);
}

// A "<?xml ...?>" node becomes a processing instruction named xml. Its pseudo-attributes become
// real attributes and its data stays empty. It is accepted at the top, after the root element,
// twice in a row and inside an element.
TEST(XmlReader, ReadsTheDeclarationAsAttributesWhereverItStands) {
    expectTrees(
        {
            {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>",
             "?xml(version=1.0,encoding=windows-1251)\"\" r{}"},
            {"<?xml version='1.0' standalone='yes'?>\r\n<r/>",
             "?xml(version=1.0,standalone=yes)\"\" r{}"},
            {"<r/><?xml version='1.0'?><?xml a='b'?>", "r{} ?xml(version=1.0)\"\" ?xml(a=b)\"\""},
            {"<r><?xml  v = '1' ?></r>", "r{?xml(v=1)\"\"}"},
            {"<?xml?><r/>", "?xml\"\" r{}"},
        },
        false);

    // The declaration is the first child, and DocumentElement still finds r behind it.
    Ref<IXmlDocument> doc = parse("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>");
    Ref<IXmlNode> declaration = doc->ChildNodes()->Item(0);
    EXPECT_EQ(declaration->NodeType(), NODE_PROCESSING_INSTRUCTION);
    EXPECT_EQ(declaration->NodeNameId(), 4); // "xml" is interned by every name table
    EXPECT_EQ(declaration->AttrText("encoding", ""), "windows-1251");
    ASSERT_TRUE(doc->DocumentElement());
    EXPECT_EQ(doc->DocumentElement()->NodeName(), "r");
}

// A DOCTYPE is skipped up to its first '>'. An end tag at top level stops reading without an
// error, so "<r/></x><s/>" never reaches s. A bare "<" or "<!" at the very end yields no node.
TEST(XmlReader, SkipsDocumentTypeAndStopsAtATopLevelEndTag) {
    expectTrees(
        {
            {"<!DOCTYPE r><r/>", "r{}"},
            {"<!DOCTYPE r SYSTEM \"r.dtd\">\r\n<r/>", "r{}"},
            // An internal subset ends at its first ">": the rest is read as content.
            {"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", "\"]>\" r{}"},
            {"<r/></x><s/>", "r{}"},
            {"<a></a></a><b/>", "a{}"},
            {"text</x>", "\"text\""},
            {"</x>", ""},
            {"</", ""},
            // A "<" or "<!" at the very end is dropped.
            {"<", ""},
            {"x<", "\"x\""},
            {"<a>x</a><", "a{\"x\"}"},
            {"<a/><!", "a{}"},
        },
        false);
}

// Bytes above 0x7F are taken as they stand in element names, attribute names, values and text.
// Even a declared utf-8 encoding changes nothing, so the bytes come back unconverted.
TEST(XmlReader, TakesWindows1251BytesAsTheyAre) {
    expectTrees(
        {
            {"<\xF1\xE0\xE9\xF2 \xE8\xEC\xFF='\xC0\xE1'>\xC2\xE3</\xF1\xE0\xE9\xF2>",
             "\xF1\xE0\xE9\xF2(\xE8\xEC\xFF=\xC0\xE1){\"\xC2\xE3\"}"},
            {"<\xA8\xB8/>", "\xA8\xB8{}"},
            {"<a\xC0\xFF/>", "a\xC0\xFF{}"},
            {"<_\xDF\x31-\xE0/>", "_\xDF\x31-\xE0{}"},
            {"<?xml version='1.0' encoding='utf-8'?><a>\xD0\x96</a>",
             "?xml(version=1.0,encoding=utf-8)\"\" a{\"\xD0\x96\"}"},
            // A byte-order mark is only text before the element.
            {"\xEF\xBB\xBF<r/>", "\"\xEF\xBB\xBF\" r{}"},
        },
        false);

    // The byte-order mark becomes a text node in front of r, yet DocumentElement still returns r.
    Ref<IXmlDocument> doc = parse("\xEF\xBB\xBF<r/>");
    ASSERT_TRUE(doc->DocumentElement());
    EXPECT_EQ(doc->DocumentElement()->NodeName(), "r");
}

// When white space is kept, every run between two pieces of markup becomes a text node, even an
// empty one. "<a></a>" therefore dumps as an empty run before a and an empty run inside it, and a
// run that decodes to one space is kept too.
TEST(XmlReader, KeepsEveryTextRunWhenTheDocumentKeepsWhiteSpace) {
    expectTrees(
        {
            {"<a/>", "\"\" a{}"},
            {"<a></a>", "\"\" a{\"\"}"},
            {"<root>\r\n  <x>1</x>\r\n</root>", "\"\" root{\"\r\n  \" x{\"1\"} \"\r\n\"}"},
            {"<a/> <b/>", "\"\" a{} \" \" b{}"},
            {"<a>&#32;</a>", "\"\" a{\" \"}"},
            {"<a><!--c--></a>", "\"\" a{\"\" comment\"c\" \"\"}"},
            // Kept white space also leaves CDATA and comments untrimmed.
            {"<![CDATA[ x ]]><!-- y -->", "\"\" cdata\" x \" \"\" comment\" y \""},
            {"  ", "\"  \""},
        },
        true);
}

TEST(XmlReader, DropsBlankRunsButKeepsTextWithBlanksWhenWhiteSpaceIsNotKept) {
    // Without kept white space only the element remains at top level. Root's only child is x, so
    // root's Text is x's "1".
    Ref<IXmlDocument> doc = parse("<root>\r\n  <x>1</x>\r\n</root>");
    EXPECT_EQ(doc->ChildNodes()->Count(), 1);
    Ref<IXmlElement> root = doc->DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->ChildNodes()->Count(), 1);
    EXPECT_EQ(root->Text(), "1");

    // With white space kept, the same input gives root three children: the CRLF and blanks run, x,
    // and the closing CRLF run.
    Ref<IXmlDocument> kept = parse("<root>\r\n  <x>1</x>\r\n</root>", true);
    EXPECT_EQ(kept->DocumentElement()->ChildNodes()->Count(), 3);

    // Both empty forms of an element end with no children and an empty Text.
    for (const char* text : {"<a/>", "<a></a>"}) {
        SCOPED_TRACE(text);
        Ref<IXmlDocument> d = parse(text);
        EXPECT_EQ(d->DocumentElement()->Text(), "");
        EXPECT_EQ(d->DocumentElement()->ChildNodes()->Count(), 0);
    }
}

// Each message names what the reader wanted at the first byte that went wrong. After "<ab></" the
// 'a' matches and '>' stands where 'b' belongs, so the message asks for "b". A keyword reports its
// rest from the first mismatch: "<![CDAT" asks for "A[", and "<![cdata[" asks for the whole
// "CDATA[". End-tag names are compared case for case, and a hex reference needs a lowercase x.
TEST(XmlReader, ReportsEachErrorWordForWord) {
    struct ErrorCase {
        std::string text;
        std::string message;
    };
    const ErrorCase cases[] = {
        {"<a", UnfinishedElement},
        {"<a><b", UnfinishedElement},
        {"<a!", BadCharAfterElementName},
        {"<a=1/>", BadCharAfterElementName},
        {"<a\xA0/>", BadCharAfterElementName},
        {"<a\xAB/>", BadCharAfterElementName},
        {"<1a/>", NameStartExpected},
        {"< a/>", NameStartExpected},
        {"<\xAB/>", NameStartExpected},
        {"<-a/>", NameStartExpected},
        {"<?1?>", NameStartExpected},
        {"<?", NameStartExpected},
        {"<a>&1;</a>", NameStartExpected},
        {"<a>&;</a>", NameStartExpected},
        {"<a b='&1;'/>", NameStartExpected},
        {"<a></b>", expectedMessage("a")},
        {"<a></A>", expectedMessage("a")},
        {"<ab></a>", expectedMessage("b")},
        {"<a></ab>", expectedMessage(">")},
        {"<a></a", expectedMessage(">")},
        {"<a>", expectedMessage("/")},
        {"<a><b></b>", expectedMessage("/")},
        {"<a/ >", expectedMessage(">")},
        {"<a ", expectedMessage(">")},
        {"<a b='1'", expectedMessage(">")},
        // An attribute name that cannot start a name ends the attribute list.
        {"<a 1b='x'/>", expectedMessage(">")},
        {"<a b>", expectedMessage("=")},
        {"<a b", expectedMessage("=")},
        {"<a b='1' c/>", expectedMessage("=")},
        {"<a b=", AttrValueExpected},
        {"<a b= \r\n", AttrValueExpected},
        {"<a b=1/>", StringConstantExpected},
        {"<a b=`1`/>", StringConstantExpected},
        {"<a b='<'/>", LessThanInAttrValue},
        {"<a b=\"x<y\"/>", LessThanInAttrValue},
        {"<a b='x", expectedMessage("'")},
        {"<a b=\"x'/>", expectedMessage("\"")},
        {"<a>&", ReferenceExpected},
        {"<a b='&", ReferenceExpected},
        {"<a>&#", NumberExpected},
        {"<a>&#;</a>", NumberExpected},
        {"<a>&#X42;</a>", NumberExpected},
        {"<a>&#-1;</a>", NumberExpected},
        {"<a>&#x;</a>", HexNumberExpected},
        {"<a>&#xG;</a>", HexNumberExpected},
        {"<a>&#x", HexNumberExpected},
        {"<a>&#65</a>", expectedMessage(";")},
        {"<a>&#x41 </a>", expectedMessage(";")},
        {"<a>&amp</a>", expectedMessage(";")},
        {"<a>&nbsp;</a>", UnknownReferenceName},
        {"<a>&AMP;</a>", UnknownReferenceName},
        {"<a b='&copy;'/>", UnknownReferenceName},
        {"<!-x-->", expectedMessage("-")},
        {"<!--abc", expectedMessage("-->")},
        {"<!--abc--", expectedMessage("-->")},
        {"<![CDAT", expectedMessage("A[")},
        {"<![cdata[x]]>", expectedMessage("CDATA[")},
        {"<![CDATA[abc]]", expectedMessage("]]>")},
        {"<!ENTITY x>", expectedMessage("DOCTYPE")},
        {"<!doctype r>", expectedMessage("DOCTYPE")},
        {"<!DOCTYPX r>", expectedMessage("E")},
        {"<!DOCTYPE r", expectedMessage(">")},
        {"<?pi x", expectedMessage("?>")},
        {"<?pi x?", expectedMessage("?>")},
        {"<?xml version='1.0'>", expectedMessage("?>")},
        {"<?xml version='1.0'?", expectedMessage(">")},
        // Names inside a message are turned from windows-1251 into the message's UTF-8.
        {"<\xC0\xC1></\xC0\xC2>", expectedMessage("Б")},
    };
    // Every error must come out the same from the string path and the stream path.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE("input: " + c.text);
        EXPECT_EQ(errorOfLoadXml(c.text), c.message);
        EXPECT_EQ(errorOfLoadFromStream(c.text), c.message);
    }
}

TEST(XmlReader, KeepsWhatWasReadBeforeAnError) {
    // The old child must go when loading starts, not only when it succeeds.
    Ref<IXmlDocument> doc = newDocument();
    doc->AppendElement("old");
    // The c element has its unquoted attribute, so the load stops there. b, with its attribute, is
    // kept, and so is c without the attribute that failed.
    EXPECT_EQ(messageOf([&] { doc->LoadXml("<a><b x='1'/><c d=1/></a>"); }),
              StringConstantExpected);
    EXPECT_EQ(dumpNode(doc.get()), "a{b(x=1){} c{}}");

    // A second failing load again replaces the tree first, and the text and the b reached before
    // the unknown reference stay.
    EXPECT_EQ(messageOf([&] { doc->LoadXml("<a>text<b>&bad;</b></a>"); }), UnknownReferenceName);
    EXPECT_EQ(dumpNode(doc.get()), "a{\"text\" b{}}");
}

TEST(XmlReader, LoadingReplacesTheDocumentsChildrenAndAttributes) {
    // Loading clears the document's own attributes as well as its children.
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> old = doc->AppendElement("old");
    doc->SetAttrText("stale", "1");
    doc->LoadXml("<new/>");
    EXPECT_EQ(dumpNode(doc.get()), "new{}");
    EXPECT_EQ(doc->AttrCount(), 0);
    // The replaced child is detached, so a Ref kept from before the load no longer has a parent.
    EXPECT_FALSE(old->ParentNode());

    doc->SetAttrText("stale", "1");
    TStringStream stream("<newer/>");
    doc->LoadFromStream(stream);
    EXPECT_EQ(dumpNode(doc.get()), "newer{}");
    EXPECT_EQ(doc->AttrCount(), 0);

    // Even a load that fails at once starts from an empty document.
    EXPECT_EQ(messageOf([&] { doc->LoadXml("<1/>"); }), NameStartExpected);
    EXPECT_EQ(doc->ChildNodes()->Count(), 0);
}

TEST(XmlReader, InternsNamesInTheDocumentsTable) {
    // Names go into the table the document was created with. The first name this table has not
    // seen gets 5, the next new one 6, and so on. The second page reuses page's id.
    Ref<IXmlNameTable> table = CreateNameTable(64);
    Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", table.get());
    doc->LoadXml("<site name='x'><page/><page/></site>");
    EXPECT_EQ(table->NameToId("site"), 5);
    EXPECT_EQ(table->NameToId("name"), 6);
    EXPECT_EQ(table->NameToId("page"), 7);
    Ref<IXmlElement> site = doc->DocumentElement();
    EXPECT_EQ(site->NodeNameId(), 5);
    EXPECT_EQ(site->AttrNameId(0), 6);
    EXPECT_EQ(site->SelectElements("page")->Count(), 2);
}

// The site-list loader's path through the unit, as it walks a real catalogue.
TEST(XmlReader, ServesTheSiteListLoader) {
    // The walk a site-list reader would make: numeric and text attributes with defaults, an
    // attribute looked up by a windows-1251 name, and repeated child elements. A CDATA child keeps
    // markup-like text as the element's Text, and an absent element comes back as an empty Ref.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        "<sites version=\"3\" updated=\"2024-05-01\">\r\n"
        "  <site host=\"example.org\" \xE8\xEC\xFF=\"\xCF\xF0\xEE\xEA\xF1\xE8\">\r\n"
        "    <page>/list.html</page>\r\n"
        "    <page>/list-2.html</page>\r\n"
        "    <HostBegin><![CDATA[<td>]]></HostBegin>\r\n"
        "  </site>\r\n"
        "  <site host=\"other.net\"/>\r\n"
        "</sites>\r\n";
    Ref<IXmlDocument> doc = newDocument();
    doc->LoadXml(text);
    Ref<IXmlElement> sites = doc->DocumentElement();
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->AttrInt("version", 0), 3);
    EXPECT_EQ(sites->AttrInt("missing", 0), 0);
    EXPECT_EQ(sites->AttrText("updated", ""), "2024-05-01");
    Ref<IXmlNodeList> list = sites->SelectElements("site");
    ASSERT_EQ(list->Count(), 2);
    Ref<IXmlNode> first = list->Item(0);
    EXPECT_EQ(first->AttrText("host", ""), "example.org");
    EXPECT_EQ(first->AttrText("\xE8\xEC\xFF", ""), "\xCF\xF0\xEE\xEA\xF1\xE8");
    EXPECT_EQ(first->SelectElements("page")->Count(), 2);
    EXPECT_EQ(first->SelectElements("page")->Item(1)->Text(), "/list-2.html");
    Ref<IXmlNode> marker = first->SelectElement("HostBegin");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->Text(), "<td>");
    EXPECT_FALSE(first->SelectElement("HostEnd"));
    EXPECT_EQ(list->Item(1)->SelectElements("page")->Count(), 0);
}

// Builds depth nested e elements around innermost, so nested(2, "x") is "<e><e>x</e></e>".
std::string nested(int depth, const std::string& innermost = "") {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += innermost;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// Counts levels from the document element down through the first e child at each step, until
// SelectElement finds none.
int depthOf(IXmlDocument* doc) {
    int depth = 0;
    for (Ref<IXmlNode> node = doc->DocumentElement(); node; node = node->SelectElement("e"))
        ++depth;
    return depth;
}

TEST(XmlReader, LoadsNestingUpToTheLimit) {
    // Pinned so the depths used below and the 1000 in the error message stay in step.
    ASSERT_EQ(MaxXmlNestingDepth, 1000);
    Ref<IXmlDocument> doc = parse(nested(MaxXmlNestingDepth));
    EXPECT_EQ(depthOf(doc.get()), MaxXmlNestingDepth);

    // A self-closing element counts as a level too: 999 open elements plus "<e/>" is also 1000
    // deep.
    doc = parse(nested(MaxXmlNestingDepth - 1, "<e/>"));
    EXPECT_EQ(depthOf(doc.get()), MaxXmlNestingDepth);

    Ref<IXmlDocument> streamed = newDocument();
    TStringStream stream(nested(MaxXmlNestingDepth, "x"));
    streamed->LoadFromStream(stream);
    EXPECT_EQ(depthOf(streamed.get()), MaxXmlNestingDepth);
    EXPECT_EQ(streamed->DocumentElement()->Text(), "x");
}

// All four inputs go past 1000 levels, so the depth check fires before the end of input. That is
// why the never-closed input reports nesting rather than an unfinished element.
TEST(XmlReader, RefusesNestingBeyondTheLimit) {
    std::string unclosed;
    for (int i = 0; i < 100000; ++i)
        unclosed += "<e a='1'>";
    const std::string texts[] = {
        nested(MaxXmlNestingDepth + 1),
        nested(MaxXmlNestingDepth, "<e/>"),
        nested(100000),
        unclosed,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        for (bool fromStream : {false, true}) {
            SCOPED_TRACE(fromStream ? "stream" : "string");
            std::string message = fromStream ? errorOfLoadFromStream(text) : errorOfLoadXml(text);
            EXPECT_EQ(message, nestingTooDeepMessage(1000));
        }
    }
}

TEST(XmlReader, CountsDepthNotElements) {
    // After a refused load the same document loads a deep one again.
    Ref<IXmlDocument> doc = newDocument();
    // A refused load must not leave a depth count behind that would block the next load.
    EXPECT_THROW(doc->LoadXml(nested(MaxXmlNestingDepth + 1)), Exception);
    doc->LoadXml(nested(MaxXmlNestingDepth));
    EXPECT_EQ(depthOf(doc.get()), MaxXmlNestingDepth);

    // 3000 siblings, each only two levels deep, must load, because the limit counts depth and not
    // elements.
    std::string wide = "<r>";
    for (int i = 0; i < 3000; ++i)
        wide += "<a><b/></a>";
    wide += "</r>";
    doc->LoadXml(wide);
    EXPECT_EQ(doc->DocumentElement()->ChildNodes()->Count(), 3000);

    std::string flat;
    for (int i = 0; i < 50000; ++i)
        flat += "<t/>";
    doc->LoadXml(flat);
    EXPECT_EQ(doc->ChildNodes()->Count(), 50000);
}

// Items are added until the text reaches atLeast bytes, so the result, with its closing tag, is a
// little longer than asked.
std::string bigDocument(std::size_t atLeast) {
    std::string text = "<r>";
    for (int i = 0; text.size() < atLeast; ++i)
        text += "<item n='" + std::to_string(i) + "'>text " + std::to_string(i) + "</item>";
    return text + "</r>";
}

TEST(XmlReader, ShortStreamReadRaisesAndLeavesAUsableDocument) {
    const std::string text = bigDocument(100000);
    // The cut points sit at the start, around the 14-byte short-stream size, around the 65536-byte
    // window and one byte before the end. Each must raise StreamReadError, and the same document
    // must then load again.
    for (std::size_t failAfter :
         {std::size_t{0}, std::size_t{5}, std::size_t{13}, std::size_t{14}, std::size_t{20},
          std::size_t{65535}, std::size_t{65536}, std::size_t{65550}, text.size() - 1}) {
        SCOPED_TRACE(failAfter);
        Ref<IXmlDocument> doc = newDocument();
        FailingStream stream(text, failAfter);
        EXPECT_EQ(messageOf([&] { doc->LoadFromStream(stream); }), StreamReadError);
        doc->LoadXml("<ok/>");
        EXPECT_EQ(dumpNode(doc.get()), "ok{}");
    }

    // A cut at the full size never triggers, and the load must match the string path's element
    // count.
    Ref<IXmlDocument> doc = newDocument();
    FailingStream whole(text, text.size());
    doc->LoadFromStream(whole);
    EXPECT_EQ(doc->DocumentElement()->ChildNodes()->Count(),
              parse(text)->DocumentElement()->ChildNodes()->Count());
}

TEST(XmlReader, ReadsStreamsAcrossTheBufferBoundary) {
    struct Fragment {
        std::string text;
        std::string tree;
    };
    const Fragment fragments[] = {
        {"<abcdefghij k='vwxyz'/>", "abcdefghij(k=vwxyz){}"},
        {"plain text&amp;more&#x41;&#66;", "\"plain text&moreAB\""},
        {"<![CDATA[0123]]]456789]]>", "cdata\"0123]]]456789\""},
        {"<!--0123--456789-->", "comment\"0123--456789\""},
        {"<?target some data?>", "?target\" some data\""},
        {"<e></e    >", "e{}"},
        {"<?xml version='1.0'?>", "?xml(version=1.0)\"\""},
    };
    // Worked numbers: head and padEnd take 10 bytes, so with before 0 the pad is 65526 and the
    // fragment starts exactly at byte 65536. Larger values of before move it back until it ends
    // right on the boundary.
    const std::size_t boundary = 65536;
    const std::string head = "<r><p>";
    const std::string padEnd = "</p>";
    for (const Fragment& f : fragments) {
        for (std::size_t before = 0; before <= f.text.size(); ++before) {
            // The fragment starts `before` bytes ahead of the boundary.
            std::size_t pad = boundary - before - head.size() - padEnd.size();
            std::string text = head + std::string(pad, 'x') + padEnd + f.text + "</r>";
            SCOPED_TRACE(f.text + " starting " + std::to_string(before) +
                         " bytes before the boundary");
            Ref<IXmlDocument> doc = newDocument();
            TStringStream stream(text);
            doc->LoadFromStream(stream);
            Ref<IXmlElement> r = doc->DocumentElement();
            ASSERT_TRUE(r);
            // r must hold only p and the fragment's node, so no fragment may be split into two
            // nodes or run into the next tag.
            ASSERT_EQ(r->ChildNodes()->Count(), 2);
            EXPECT_EQ(r->ChildNodes()->Item(0)->Text().size(), pad);
            EXPECT_EQ(dumpNode(r->ChildNodes()->Item(1).get()), f.tree);
        }
    }
}

TEST(XmlReader, ReadsTextRunsOfEveryLengthAroundTheBufferSize) {
    for (std::size_t total : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                              std::size_t{131072}, std::size_t{131073}, std::size_t{200000}}) {
        SCOPED_TRACE(total);
        // "<r>" and "</r>" add 7 bytes, so the whole text is exactly total bytes long. The 0xC0 in
        // the middle must come through unchanged.
        std::string run(total - 7, 'y');
        run[run.size() / 2] = '\xC0';
        std::string text = "<r>" + run + "</r>";
        ASSERT_EQ(text.size(), total);
        Ref<IXmlDocument> doc = newDocument();
        TStringStream stream(text);
        doc->LoadFromStream(stream);
        ASSERT_TRUE(doc->DocumentElement());
        EXPECT_EQ(doc->DocumentElement()->Text(), run);
    }

    // A document of several windows must dump the same from a stream as from a string.
    const std::string big = bigDocument(300000);
    Ref<IXmlDocument> streamed = newDocument();
    TStringStream stream(big);
    streamed->LoadFromStream(stream);
    EXPECT_EQ(dumpNode(streamed.get()), dumpNode(parse(big).get()));
}

TEST(XmlReader, ShortStreamsAreAlwaysText) {
    // Fourteen bytes are too few to hold the binary marker and anything after it.
    Ref<IXmlDocument> doc = newDocument();
    // The stream holds nothing but the 14 marker bytes, so it is read as text, and the blank after
    // '<' then gives NameStartExpected.
    TStringStream marker("< binary-xml >");
    EXPECT_EQ(messageOf([&] { doc->LoadFromStream(marker); }), NameStartExpected);

    // Fifteen bytes that do not start with the marker are read as ordinary text.
    TStringStream fifteen("<a>01234567</a>");
    doc->LoadFromStream(fifteen);
    EXPECT_EQ(dumpNode(doc.get()), "a{\"01234567\"}");

    TStringStream fourteen("<a>0123456</a>");
    doc->LoadFromStream(fourteen);
    EXPECT_EQ(dumpNode(doc.get()), "a{\"0123456\"}");
}

// Whether the rest can hold the binary marker and more is a matter of what
// follows the position, not of the stream's whole size.
TEST(XmlReader, ReadsAStreamFromItsCurrentPosition) {
    // Worked numbers: after seeking to 4, the first case has 17 bytes left. The second case is 33
    // bytes in all but has only 8 left after byte 25. Both must still parse as text from the
    // position onward.
    struct Case {
        std::string bytes;
        std::int64_t position;
        std::string tree;
    };
    const Case cases[] = {
        {"JUNK<a>0123456789</a>", 4, "a{\"0123456789\"}"},
        {"0123456789012345678901234<a>x</a>", 25, "a{\"x\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TStringStream stream(c.bytes);
        stream.Seek(c.position, TStream::Origin::Beginning);
        Ref<IXmlDocument> doc = newDocument();
        doc->LoadFromStream(stream);
        EXPECT_EQ(dumpNode(doc.get()), c.tree);
    }
}

TEST(XmlReader, LoadsFiles) {
    // A small file with a declaration, CRLF line ends and high bytes, and then a file far beyond
    // one read window.
    std::filesystem::path small = kestrel::test::writeTempFile(
        "sites.xml", "<?xml version='1.0'?>\r\n<r a='1'>\xC0\xE1</r>\r\n");
    Ref<IXmlDocument> doc = newDocument();
    doc->LoadFromFile(small.string());
    EXPECT_EQ(dumpNode(doc.get()), "?xml(version=1.0)\"\" r(a=1){\"\xC0\xE1\"}");

    const std::string big = bigDocument(150000);
    std::filesystem::path large = kestrel::test::writeTempFile("large.xml", big);
    doc->LoadFromFile(large.string());
    EXPECT_EQ(dumpNode(doc.get()), dumpNode(parse(big).get()));
}

TEST(XmlReader, MissingFileRaisesAndNamesIt) {
    std::string path = (kestrel::test::tempPath("no-such-folder") / "kestrel.xml").string();
    Ref<IXmlDocument> doc = newDocument();
    // The message is built from the open action, the full path and the system text for ENOENT.
    EXPECT_EQ(messageOf([&] { doc->LoadFromFile(path); }),
              fileErrorMessage(FileOpenAction, path, std::strerror(ENOENT)));
}

TEST(XmlReader, LoadsRegisteredResources) {
    // A resource is found by its type and its name together, and an empty text still counts as
    // registered.
    RegisterXmlResource("XML", "SITES-TEST", "<r a='1'><p/></r>");
    RegisterXmlResource("XML", "EMPTY-TEST", "");
    Ref<IXmlDocument> doc = newDocument();
    doc->LoadFromResource("XML", "SITES-TEST");
    EXPECT_EQ(dumpNode(doc.get()), "r(a=1){p{}}");

    // A missing or empty resource leaves the document as it was.
    doc->LoadFromResource("XML", "NOT-REGISTERED");
    EXPECT_EQ(dumpNode(doc.get()), "r(a=1){p{}}");
    doc->LoadFromResource("XML", "EMPTY-TEST");
    EXPECT_EQ(dumpNode(doc.get()), "r(a=1){p{}}");
    // A known name under another type is not found either.
    doc->LoadFromResource("OTHER", "SITES-TEST");
    EXPECT_EQ(dumpNode(doc.get()), "r(a=1){p{}}");
}

} // namespace
} // namespace kestrel::xml

namespace kestrel::xml {
namespace {

// A value whose closing quote is the last byte of a 64 KiB stream window
// must keep its own bytes when the next window is read.
TEST(XmlReader, AValueEndingAtTheStreamWindowsEdgeKeepsItsText) {
    // Worked numbers: the element is 17 bytes, and the quote is its byte 14, so it lands at 65533
    // + shift. A shift of 2 puts it on byte 65535.
    for (std::size_t shift = 0; shift < 6; ++shift) {
        SCOPED_TRACE(shift);
        std::string text = "<r><!--";
        const std::string element = "<a name=\"value\"/>";
        // The quote after "value" lands at byte 65533 + shift (0-based), so one
        // of the shifts puts it on the first window's last byte.
        text.append(65536 + shift - 2 - text.size() - (element.size() - 2) - 3, '-');
        // A full next window, so that reading it writes over the value's bytes.
        text += "-->" + element + "<!--" + std::string(70000, '-') + "--></r>";
        Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
        TStringStream stream(text);
        doc->LoadFromStream(stream);
        // The element sits between two comments, so it must be r's only element child named a.
        Ref<IXmlNode> a = doc->DocumentElement()->SelectElement("a");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->AttrText("name", ""), "value");
    }
}

} // namespace
} // namespace kestrel::xml

namespace kestrel::xml {
namespace {

// The place of a reader's error, from a string and from a file read in
// windows of 64 KiB: the error below lies in the second window.
TEST(XmlReaderPlace, AnErrorSaysWhereTheReaderStopped) {
    // Worked numbers: before is 70012 bytes, and the reader stops on the 'b' of "</b>", two bytes
    // later, at 0-based offset 70014. That is well inside the second 64 KiB window.
    const std::string before = "<r>\n" + std::string(70000, ' ') + "\n\n  <a>x";
    const std::string text = before + "</b></r>";
    const std::int64_t stopped = static_cast<std::int64_t>(before.size()) + 2;

    Ref<IXmlDocument> fromText = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    try {
        fromText->LoadXml(text);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Offset, stopped);
    }

    const std::filesystem::path file = kestrel::test::writeTempFile("broken.xml", text);
    Ref<IXmlDocument> fromFile = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    try {
        // The file path must report the same offset as the string path, even though it reads in
        // windows.
        LoadFileTellingWhere(*fromFile, file.string());
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Offset, stopped);
        EXPECT_EQ(error.what(),
                  "\"" + file.string() + "\", line 4, column 9: " + expectedMessage("a"));
    }
}

// An error that is no reader's, such as a file that cannot be opened, has no
// place and keeps its message.
TEST(XmlReaderPlace, AnErrorWithoutAPlaceKeepsItsMessage) {
    // Opening fails before any reading, so Offset stays unset and the open message is passed on
    // with its text as it was.
    Ref<IXmlDocument> document = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    try {
        LoadFileTellingWhere(*document, kestrel::test::tempPath("missing.xml").string());
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_FALSE(error.Offset);
        // An rfind starting at 0 only checks that the message begins with that text.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file", 0), 0u) << error.what();
    }
}

} // namespace
} // namespace kestrel::xml
