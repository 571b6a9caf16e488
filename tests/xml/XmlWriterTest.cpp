/*
 * Tests for the writer. Each test builds a tree in code or loads it from text, then compares Xml()
 * byte for byte in both forms. With white space dropped, the indented form breaks lines with CR LF
 * and indents one tab a level; with white space kept, the compact form adds nothing. The same
 * document is often rendered twice, with SetKeepWhiteSpace flipped in between, so the flag is read
 * at render time and not when the tree is built. Further tests cover a comma locale, round trips
 * from text, saving to a stream and a file, the message for a file that cannot be created, and the
 * deepest tree the reader accepts.
 */
#include "XmlTestSupport.h"
#include "support/Files.h"

#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace kestrel::xml {
namespace {

// With an empty root name the document starts with no element, and the expected texts below carry
// no XML declaration.
Ref<IXmlDocument> emptyDocument() {
    return CreateXmlDocument("", "1.0", "windows-1251", nullptr);
}

// The indented form puts the declaration, then CR LF, then each element on its own line; a leaf
// holding only text stays on one line.
TEST(XmlWriter, RendersIndentedOrCompactByTheDocumentsWhiteSpaceFlag) {
    Ref<IXmlDocument> doc = CreateXmlDocument("root", "1.0", "windows-1251", nullptr);
    Ref<IXmlElement> a = doc->DocumentElement()->AppendElement("a");
    a->SetAttrInt("x", 1);
    a->SetText("v");
    EXPECT_EQ(doc->Xml(), "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<root>\r\n"
                          "\t<a x=\"1\">v</a>\r\n</root>");
    doc->SetKeepWhiteSpace(true);
    EXPECT_EQ(doc->Xml(),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?><root><a x=\"1\">v</a></root>");
    // Rendering twice gives the same text: the indentation depth does not drift.
    doc->SetKeepWhiteSpace(false);
    EXPECT_EQ(doc->Xml(), doc->Xml());
}

// One tree built in code, as each form renders it.
struct RenderCase {
    // Its alphanumeric characters become the test's name.
    const char* what;
    // Adds nodes to a document made by emptyDocument.
    std::function<void(IXmlDocument&)> build;
    // Expected while white space is dropped, the state before SetKeepWhiteSpace is called.
    std::string indented;
    // Expected after SetKeepWhiteSpace(true).
    std::string compact;
};

// Lets gtest print a failing case by its description instead of the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* out) {
    *out << c.what;
}

class XmlWriterRenders : public testing::TestWithParam<RenderCase> {};

// The order is fixed: the indented form is checked first, because the flag is switched to compact
// afterwards and never back.
TEST_P(XmlWriterRenders, TheTreeByteForByteInBothForms) {
    const RenderCase& c = GetParam();
    Ref<IXmlDocument> doc = emptyDocument();
    c.build(*doc);
    EXPECT_EQ(doc->Xml(), c.indented);
    doc->SetKeepWhiteSpace(true);
    EXPECT_EQ(doc->Xml(), c.compact);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, XmlWriterRenders,
    testing::Values(
        RenderCase{"an element with attributes and nothing else",
                   [](IXmlDocument& d) {
                       Ref<IXmlElement> e = d.AppendElement("e");
                       e->SetAttrInt("a", 1);
                       e->SetAttrText("b", "x");
                   },
                   "\r\n<e a=\"1\" b=\"x\"/>", "<e a=\"1\" b=\"x\"/>"},
        RenderCase{"an element holding only an empty text",
                   [](IXmlDocument& d) { d.AppendElement("e")->AppendText(""); }, "\r\n<e/>",
                   "<e/>"},
        RenderCase{"nested elements, one tab a level",
                   [](IXmlDocument& d) {
                       // Depth two gets two tabs: the tree renders as root, then "\t<a>", then
                       // "\t\t<b>t</b>".
                       d.AppendElement("root")->AppendElement("a")->AppendElement("b")->SetText(
                           "t");
                   },
                   "\r\n<root>\r\n\t<a>\r\n\t\t<b>t</b>\r\n\t</a>\r\n</root>",
                   "<root><a><b>t</b></a></root>"},
        RenderCase{"a text ending with CR LF as the last child",
                   [](IXmlDocument& d) {
                       // The text already ends with CR LF, so only the tab is written before
                       // "</a>" and no second line break is added.
                       d.AppendElement("root")->AppendElement("a")->AppendText("line\r\n");
                   },
                   "\r\n<root>\r\n\t<a>line\r\n\t</a>\r\n</root>", "<root><a>line\r\n</a></root>"},
        RenderCase{"a text with a line break inside",
                   [](IXmlDocument& d) { d.AppendElement("a")->SetText("l1\nl2"); },
                   "\r\n<a>l1\nl2\r\n</a>", "<a>l1\nl2</a>"},
        RenderCase{"text escaped, the apostrophe left",
                   [](IXmlDocument& d) { d.AppendText("a<b>&\"c\"'"); },
                   "a&lt;b&gt;&amp;&quot;c&quot;'", "a&lt;b&gt;&amp;&quot;c&quot;'"},
        RenderCase{"CDATA cut at each terminator",
                   [](IXmlDocument& d) { d.AppendCDataSection("a]]>]]>b"); },
                   "<![CDATA[a]]]><![CDATA[]>]]]><![CDATA[]>b]]>",
                   "<![CDATA[a]]]><![CDATA[]>]]]><![CDATA[]>b]]>"},
        RenderCase{"comments and instructions stay where they are",
                   [](IXmlDocument& d) {
                       // Comments and instructions at the document level get no line break before
                       // them; only the element does. Their text is written unchanged, including
                       // "--".
                       d.AppendComment(" c -- d ");
                       d.AppendInstruction("p", "data");
                       // With empty data only the attribute is written, as <?q k="v"?>, with no
                       // space before "?>".
                       d.AppendInstruction("q", "")->SetAttrText("k", "v");
                       d.AppendElement("e")->AppendComment("x");
                   },
                   "<!-- c -- d --><?p data?><?q k=\"v\"?>\r\n<e><!--x--></e>",
                   "<!-- c -- d --><?p data?><?q k=\"v\"?><e><!--x--></e>"},
        RenderCase{"an instruction whose attribute holds a line break",
                   [](IXmlDocument& d) {
                       // A line break inside an attribute value is written raw in both forms, not
                       // as a character reference.
                       d.AppendElement("a")->AppendInstruction("p", "")->SetAttrText("k", "1\r\n2");
                   },
                   "\r\n<a><?p k=\"1\r\n2\"?>\r\n</a>", "<a><?p k=\"1\r\n2\"?></a>"},
        RenderCase{"values of every kind as XML text",
                   [](IXmlDocument& d) {
                       // A boolean is written as 1 or 0. Null is written as {{null}}. Currency
                       // -12345 becomes -1.2345, four implied decimals. The single 0.1f is written
                       // as 0.1. The bytes 01 02 03 are written in Base64 as AQID.
                       Ref<IXmlElement> e = d.AppendElement("e");
                       e->SetAttrBool("t", true);
                       e->SetAttrBool("f", false);
                       e->SetAttrVariant("n", Variant::null());
                       e->SetAttrVariant("c", Variant::currency(-12345));
                       e->SetAttrVariant("s", Variant::single(0.1f));
                       e->SetAttrVariant("u", Variant::longWord(4000000000u));
                       e->SetAttrVariant("y", Variant::bytes("\x01\x02\x03"));
                       e->SetValue(Variant(-0.5));
                   },
                   "\r\n<e t=\"1\" f=\"0\" n=\"{{null}}\" c=\"-1.2345\" s=\"0.1\" u=\"4000000000\" "
                   "y=\"AQID\">-0.5</e>",
                   "<e t=\"1\" f=\"0\" n=\"{{null}}\" c=\"-1.2345\" s=\"0.1\" u=\"4000000000\" "
                   "y=\"AQID\">-0.5</e>"}),
    [](const testing::TestParamInfo<RenderCase>& param) {
        // gtest names take only letters, digits and underscores. For example, "nested elements,
        // one tab a level" becomes "nestedelementsonetabalevel".
        std::string name;
        for (const char* p = param.param.what; *p != '\0'; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// Booleans and floats do not follow the locale: a comma would not read back.
TEST(XmlWriter, WritesBooleansAndFloatsWithAPointUnderACommaLocale) {
    // Switches both the C and the C++ locale; its destructor restores them when the test ends,
    // even after a skip.
    test::CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no locale with a comma as decimal separator is installed";
    Ref<IXmlDocument> doc = emptyDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    e->SetAttrBool("b", true);
    e->SetAttrFloat("f", 0.5);
    // 25000 with four implied decimals is 2.5, written with a point.
    e->SetAttrVariant("c", Variant::currency(25000));
    e->AppendElement("v")->SetValue(Variant(-2.25));
    // Text following the element v renders directly after "</v>" on the same line.
    e->AppendText("")->SetValue(Variant::single(1.5f));
    EXPECT_EQ(doc->Xml(), "\r\n<e b=\"1\" f=\"0.5\" c=\"2.5\">\r\n\t<v>-2.25</v>1.5\r\n</e>");
}

// Indented text read without its blank runs, and compact text read with
// them, write back exactly as they were.
TEST(XmlWriter, TextReadBackWritesTheSameText) {
    // Read without its blank runs, this indented text is rebuilt by the writer with the same CR LF
    // and tabs. The comment stays on the declaration's line.
    const std::string indented =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><!-- list -->\r\n<sites n=\"2\">"
        "\r\n\t<site name=\"\xC0 &amp; B\">\r\n\t\t<hostbegin><![CDATA[<td>]]></hostbegin>"
        "\r\n\t\t<hostend>&lt;/td&gt;</hostend>\r\n\t\t<page url=\"/a\"/>\r\n\t</site>"
        "\r\n\t<site name=\"b\"/>\r\n</sites>";
    EXPECT_EQ(test::parse(indented)->Xml(), indented);

    // Here white space is kept, so the newlines, the spaces, the space inside the CDATA section
    // and the trailing newline after "</r>" must all survive.
    const std::string compact = "<?xml version=\"1.0\"?>\r\n<r a=\"1\">\n  <x>&lt;y&gt;</x> "
                                "<![CDATA[ z ]]><!--c-->\n</r>\n";
    EXPECT_EQ(test::parse(compact, true)->Xml(), compact);
}

TEST(XmlWriter, EscapesValuesAndSplitsCDataAroundItsTerminator) {
    Ref<IXmlDocument> doc = emptyDocument();
    doc->SetKeepWhiteSpace(true);
    Ref<IXmlElement> e = doc->AppendElement("e");
    // The apostrophe is left as it is because values are quoted with double quotes.
    e->SetAttrText("v", "a<b & \"c\" 'd'");
    e->SetAttrBool("b", true);
    e->SetAttrFloat("f", 0.5);
    // The terminator is split between its two brackets: one section holds "x]", the next holds
    // "]>y", and neither contains "]]>".
    e->AppendCDataSection("x]]>y");
    EXPECT_EQ(doc->Xml(), "<e v=\"a&lt;b &amp; &quot;c&quot; 'd'\" b=\"1\" f=\"0.5\">"
                          "<![CDATA[x]]]><![CDATA[]>y]]></e>");
}

// A leaf read from text keeps its content as a value until its child list is
// asked for; it must render the same before and after.
TEST(XmlWriter, ALeafReadFromTextRendersAsItWasWritten) {
    const std::string text = "<r><a>x &amp; y</a><b><![CDATA[ <td> ]]></b><c/><d k=\"1\">"
                             "<e>t</e></d></r>";
    Ref<IXmlDocument> doc = emptyDocument();
    doc->SetKeepWhiteSpace(true);
    doc->LoadXml(text);
    // This first render uses the leaf values kept from reading; the second render after dumpNode
    // uses the child lists.
    EXPECT_EQ(doc->Xml(), text);
    test::dumpNode(doc.get()); // makes every child list
    EXPECT_EQ(doc->Xml(), text);
}

TEST(XmlWriter, SavesToStreamsAndFilesThatReadBackTheSameTree) {
    Ref<IXmlDocument> doc = emptyDocument();
    doc->LoadXml("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                 "<sites><site name=\"\xD1\xE0\xE9\xF2\"><HostBegin><![CDATA[<td>]]></HostBegin>"
                 "<HostEnd>&lt;/td&gt;</HostEnd></site></sites>");
    TStringStream stream;
    doc->SaveToStream(stream);
    // A stream receives exactly the bytes that Xml() returns.
    EXPECT_EQ(stream.DataString(), doc->Xml());

    std::string file = kestrel::test::tempPath("saved.xml").string();
    doc->SaveToFile(file);
    Ref<IXmlDocument> reread = emptyDocument();
    reread->LoadFromFile(file);
    // Both the tree and the text are compared, so a difference that one of the two hides still
    // fails the test.
    EXPECT_EQ(test::dumpNode(reread.get()), test::dumpNode(doc.get()));
    EXPECT_EQ(reread->Xml(), doc->Xml());
}

TEST(XmlWriter, AFileThatCannotBeCreatedRaisesAndNamesIt) {
    Ref<IXmlDocument> doc = emptyDocument();
    doc->LoadXml("<r/>");
    // The folder is never created, so creating the file fails with ENOENT, and the expected
    // message names that path.
    const std::string file = (kestrel::test::tempPath("no-such-folder") / "saved.xml").string();
    EXPECT_EQ(test::messageOf([&] { doc->SaveToFile(file); }),
              fileErrorMessage(FileCreateAction, file, std::strerror(ENOENT)));
}

} // namespace
} // namespace kestrel::xml

namespace kestrel::xml {
namespace {

// Each level writes its children into the same text, so a deep tree costs
// what it writes and no more; a thousand levels come back as they went in.
TEST(XmlWriter, WritesTheDeepestTreeTheReaderTakes) {
    std::string text;
    for (int i = 0; i < MaxXmlNestingDepth; ++i)
        text += "<e>";
    text += "x";
    for (int i = 0; i < MaxXmlNestingDepth; ++i)
        text += "</e>";
    Ref<IXmlDocument> doc = emptyDocument();
    doc->SetKeepWhiteSpace(true);
    doc->LoadXml(text);
    EXPECT_EQ(doc->Xml(), text);
    doc->SetKeepWhiteSpace(false);
    std::string indented = doc->Xml();
    // The first eight characters are CR LF, "<e>", CR LF and one tab: the outer element sits at
    // the margin and its child one level in.
    EXPECT_EQ(indented.substr(0, 8), "\r\n<e>\r\n\t");
    // The last eleven characters are a tab, "</e>", CR LF and "</e>", which is the innermost close
    // written at the same depth.
    EXPECT_EQ(indented.substr(indented.size() - 11), "\t</e>\r\n</e>");
}

} // namespace
} // namespace kestrel::xml
