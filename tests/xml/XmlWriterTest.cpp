#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestrel::xml {
namespace {

Ref<IXmlDocument> emptyDocument() {
    return CreateXmlDocument("", "1.0", "windows-1251", nullptr);
}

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

TEST(XmlWriter, EscapesValuesAndSplitsCDataAroundItsTerminator) {
    Ref<IXmlDocument> doc = emptyDocument();
    doc->SetKeepWhiteSpace(true);
    Ref<IXmlElement> e = doc->AppendElement("e");
    e->SetAttrText("v", "a<b & \"c\" 'd'");
    e->SetAttrBool("b", true);
    e->SetAttrFloat("f", 0.5);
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
    EXPECT_EQ(stream.DataString(), doc->Xml());

    std::string file = (std::filesystem::path(std::getenv("TMPDIR")) / "saved.xml").string();
    doc->SaveToFile(file);
    Ref<IXmlDocument> reread = emptyDocument();
    reread->LoadFromFile(file);
    EXPECT_EQ(test::dumpNode(reread.get()), test::dumpNode(doc.get()));
    EXPECT_EQ(reread->Xml(), doc->Xml());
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
    EXPECT_EQ(indented.substr(0, 8), "\r\n<e>\r\n\t");
    EXPECT_EQ(indented.substr(indented.size() - 11), "\t</e>\r\n</e>");
}

} // namespace
} // namespace kestrel::xml
