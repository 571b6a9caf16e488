/*
 * Exercises the XML object model through its public interfaces: name tables that map names to
 * integer ids, documents and their nodes, child lists, attributes, choice attributes, one-step
 * paths, and CDATA and Base64 text. Each test builds a tree with the support helpers or
 * CreateXmlDocument and drives it through the interfaces. It then checks the structure through
 * dumped children, object identity through sameObject, and raised messages through messageOf
 * against the builders from the messages header. By-name calls intern their names as a side
 * effect, even lookups that fail, so tests that check ids make a private table and count from 5,
 * the first id after the reserved names. Parent links are checked after removals and after
 * references are dropped, which shows that child lists own their nodes while parent and
 * owner-document links do not.
 */
#include "XmlTestSupport.h"

#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kestrel::xml {
namespace {

using test::dumpChildren;
using test::dumpNode;
using test::messageOf;
using test::newDocument;
using test::parse;
using test::sameObject;
using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Name tables

TEST(XmlNameTable, NewTableHoldsTheReservedNames) {
    // The five reserved names take ids 0 to 4 in this order on a new table; the loop checks both
    // directions of the mapping for each one.
    Ref<IXmlNameTable> table = CreateNameTable(4096);
    const char* reserved[] = {"#text", "#cdata-section", "#comment", "#document", "xml"};
    for (std::int32_t id = 0; id < 5; ++id) {
        SCOPED_TRACE(reserved[id]);
        EXPECT_EQ(table->NameToId(reserved[id]), id);
        EXPECT_EQ(table->IdToName(id), reserved[id]);
    }
    // The empty name maps to -1, and ids below zero map back to the empty string, so neither side
    // of the mapping raises for a missing entry.
    EXPECT_EQ(table->NameToId(""), -1);
    EXPECT_EQ(table->IdToName(-1), "");
    EXPECT_EQ(table->IdToName(-100), "");
    // The empty name took no id.
    EXPECT_EQ(table->NameToId("first"), 5);
}

// Ids are handed out one at a time from 5, and a repeated name gets its old id back without using
// a new one: "a" after "b" is 6, and the second "b" leaves 7 for "B".
TEST(XmlNameTable, InternsNamesInOrderOfFirstUse) {
    Ref<IXmlNameTable> table = CreateNameTable(16);
    EXPECT_EQ(table->NameToId("b"), 5);
    EXPECT_EQ(table->NameToId("a"), 6);
    EXPECT_EQ(table->NameToId("b"), 5);
    EXPECT_EQ(table->NameToId("B"), 7); // names differ in letter case
    // Bytes above 127 make distinct names as well, and "XML" is not the reserved "xml", so it
    // takes a fresh id, 10.
    EXPECT_EQ(table->NameToId("\xC0\xE1"), 8);
    EXPECT_EQ(table->NameToId("\xE0\xE1"), 9);
    EXPECT_EQ(table->NameToId("XML"), 10);
    EXPECT_EQ(table->IdToName(7), "B");
    EXPECT_EQ(table->IdToName(8), "\xC0\xE1");
}

TEST(XmlNameTable, KeepsEveryNameApartWhateverTheBucketCount) {
    // Builds 2000 plain names, 256 names made of bytes above 127 and 256 names of one hash, 2512
    // in all, and expects each one to get its index plus 5 as its id.
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back("n" + std::to_string(i));
    // Bytes above 127 take part in the hash as unsigned values.
    for (int b = 0x80; b <= 0xFF; ++b) {
        names.push_back(std::string(1, static_cast<char>(b)));
        names.push_back("\xFF\xFE" + std::string(3, static_cast<char>(b)));
    }
    // Names of one hash ("Ab" and "BA" add up alike), which fill one bucket
    // whatever the count: past a few, the table finds them by an index.
    for (int i = 0; i < 256; ++i) {
        // Each bit of i picks one of the two pairs for each of eight positions, so the 256 values
        // of i give 256 distinct 16-byte names.
        std::string name;
        for (int bit = 0; bit < 8; ++bit)
            name += (i >> bit & 1) != 0 ? "BA" : "Ab";
        names.push_back(name);
    }
    // A single bucket forces every name into one chain and 7 gives long chains, while 4096 spreads
    // them out; each count must give the same ids.
    for (std::int32_t buckets : {1, 7, 4096}) {
        SCOPED_TRACE(buckets);
        Ref<IXmlNameTable> table = CreateNameTable(buckets);
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(table->NameToId(names[i]), static_cast<std::int32_t>(i + 5)) << names[i];
        // A second pass looks every name up again after all of them are in, so an entry that a
        // later insert disturbed would show as a changed id or a wrong reverse name.
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(table->NameToId(names[i]), static_cast<std::int32_t>(i + 5)) << names[i];
            ASSERT_EQ(table->IdToName(static_cast<std::int32_t>(i + 5)), names[i]);
        }
    }
}

// Passing nullptr as the table gives both documents the one default table, so a name interned
// through one document is seen through the other.
TEST(XmlNameTable, DocumentsWithoutATableShareTheDefaultOne) {
    Ref<IXmlDocument> first = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    Ref<IXmlDocument> second = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    EXPECT_TRUE(sameObject(first->NameTable().get(), second->NameTable().get()));
    Ref<IXmlElement> e = first->AppendElement("shared-between-documents");
    EXPECT_EQ(second->NameTable()->NameToId("shared-between-documents"), e->NodeNameId());
    // In the shared default table, "#document" keeps the reserved id 3, the same as in a fresh
    // table.
    EXPECT_EQ(first->NameTable()->NameToId("#document"), 3);
}

TEST(XmlNameTable, DocumentAndItsNodesUseTheTableTheyAreGiven) {
    Ref<IXmlNameTable> table = CreateNameTable(16);
    // A document given its own table uses it for itself and passes it on to the nodes it creates,
    // so "first" takes the first non-reserved id, 5.
    Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", table.get());
    EXPECT_TRUE(sameObject(doc->NameTable().get(), table.get()));
    EXPECT_EQ(doc->NodeNameId(), 3);
    EXPECT_EQ(doc->NodeName(), "#document");
    Ref<IXmlElement> e = doc->AppendElement("first");
    EXPECT_EQ(e->NodeNameId(), 5);
    EXPECT_TRUE(sameObject(e->NameTable().get(), table.get()));
    Ref<IXmlNode> text = e->AppendText("t");
    EXPECT_TRUE(sameObject(text->NameTable().get(), table.get()));
}

TEST(XmlNameTable, ByNameOperationsInternTheirNamesEvenWhenTheyRaise) {
    Ref<IXmlNameTable> table = CreateNameTable(16);
    Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", table.get());
    Ref<IXmlElement> e = doc->AppendElement("e");
    // HasAttr on a missing attribute, and RequiredAttr even though it raises, both intern the
    // names they look up; ids 6, 7 and then 8 for "fresh" show that nothing else was interned in
    // between.
    EXPECT_FALSE(e->HasAttr("looked-up"));
    EXPECT_THROW(e->RequiredAttr("required"), Exception);
    EXPECT_EQ(table->NameToId("e"), 5);
    EXPECT_EQ(table->NameToId("looked-up"), 6);
    EXPECT_EQ(table->NameToId("required"), 7);
    EXPECT_EQ(table->NameToId("fresh"), 8);
}

// ---------------------------------------------------------------------------
// Node kinds

TEST(XmlNode, EachKindHasItsTypeNameAndInterface) {
    Ref<IXmlDocument> doc = newDocument();
    // Each case pairs a node with the NodeType and NodeName its kind must report: an instruction
    // is named after its target, and the other non-element kinds after reserved names.
    struct Case {
        const char* what;
        Ref<IXmlNode> node;
        std::int32_t type;
        std::string name;
    };
    const Case cases[] = {
        {"element", doc->CreateElement("el"), NODE_ELEMENT, "el"},
        {"text", doc->CreateText("t"), NODE_TEXT, "#text"},
        {"cdata", doc->CreateCDataSection("c"), NODE_CDATA_SECTION, "#cdata-section"},
        {"comment", doc->CreateComment("m"), NODE_COMMENT, "#comment"},
        {"instruction", doc->CreateInstruction("target", "d"), NODE_PROCESSING_INSTRUCTION,
         "target"},
        {"document", doc, NODE_DOCUMENT, "#document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IXmlNode* node = c.node.get();
        EXPECT_EQ(node->NodeType(), c.type);
        EXPECT_EQ(node->NodeName(), c.name);
        // NodeNameId must agree with the node's own table, which for these nodes is the document's
        // table.
        EXPECT_EQ(node->NodeNameId(), node->NameTable()->NameToId(c.name));
        struct As {
            std::int32_t type;
            Ref<IXmlNode> result;
        };
        // Each As... view returns the node itself when the kind matches and an empty reference
        // otherwise; the document matches none of the five views, so every view of it must be
        // empty.
        const As views[] = {
            {NODE_ELEMENT, node->AsElement()},
            {NODE_TEXT, node->AsText()},
            {NODE_CDATA_SECTION, node->AsCDataSection()},
            {NODE_COMMENT, node->AsComment()},
            {NODE_PROCESSING_INSTRUCTION, node->AsInstruction()},
        };
        for (const As& view : views) {
            SCOPED_TRACE(view.type);
            if (view.type == c.type)
                EXPECT_TRUE(sameObject(view.result.get(), node));
            else
                EXPECT_FALSE(view.result);
        }
    }
}

TEST(XmlNode, CreatedNodesStayOutsideTheTree) {
    // CreateXmlDocument with a root name already holds a declaration and the root, so before
    // records that count rather than zero.
    Ref<IXmlDocument> doc = CreateXmlDocument("root", "1.0", "windows-1251", nullptr);
    const std::int32_t before = doc->ChildNodes()->Count();
    const std::int32_t targetId = doc->NameTable()->NameToId("by-id-target");
    // The Create calls build nodes from names or ids but attach none of them; the by-id forms
    // resolve their ids through the document's table.
    const Ref<IXmlNode> created[] = {
        doc->CreateElement("x"),
        doc->CreateElement(doc->NameTable()->NameToId("y")),
        doc->CreateText("t"),
        doc->CreateCDataSection("c"),
        doc->CreateComment("m"),
        doc->CreateInstruction("p", "d"),
        doc->CreateInstruction(targetId, "d2"),
    };
    for (const Ref<IXmlNode>& node : created) {
        SCOPED_TRACE(node->NodeName());
        // A created node has neither a parent nor an owner document; the next test shows that the
        // owner is reached through the parent chain.
        EXPECT_FALSE(node->ParentNode());
        EXPECT_FALSE(node->OwnerDocument());
    }
    // Neither the document's child list nor the root's child list grows.
    EXPECT_EQ(doc->ChildNodes()->Count(), before);
    EXPECT_EQ(doc->DocumentElement()->ChildNodes()->Count(), 0);
    EXPECT_EQ(created[1]->NodeName(), "y");
    EXPECT_EQ(created[6]->NodeName(), "by-id-target");
    EXPECT_EQ(created[6]->Text(), "d2");
}

TEST(XmlNode, OwnerDocumentIsTheNearestDocument) {
    Ref<IXmlDocument> doc = newDocument();
    // A document is its own owner document.
    EXPECT_TRUE(sameObject(doc->OwnerDocument().get(), doc.get()));
    Ref<IXmlElement> a = doc->AppendElement("a");
    Ref<IXmlElement> b = a->AppendElement("b");
    Ref<IXmlNode> text = b->AppendText("t");
    EXPECT_TRUE(sameObject(b->OwnerDocument().get(), doc.get()));
    EXPECT_TRUE(sameObject(text->OwnerDocument().get(), doc.get()));
    EXPECT_TRUE(sameObject(b->ParentNode().get(), a.get()));
    EXPECT_TRUE(sameObject(a->ParentNode().get(), doc.get()));
    EXPECT_FALSE(doc->ParentNode());

    // Removing a from the document cuts the chain, so a and the text under it lose their owner
    // document; the links inside the detached subtree stay, so text still points to b.
    doc->RemoveChild(a.get());
    EXPECT_FALSE(a->OwnerDocument());
    EXPECT_FALSE(text->OwnerDocument());
    EXPECT_TRUE(sameObject(text->ParentNode().get(), b.get()));
}

// ---------------------------------------------------------------------------
// Texts and values

TEST(XmlElementText, JoinsTheTextsOfElementTextAndCDataChildren) {
    struct Case {
        const char* xml;
        std::string text;
    };
    // Element Text walks the text, CDATA and element descendants in order, joins their non-empty
    // texts with one space, and skips comments and instructions.
    const Case cases[] = {
        {"<a>x<b>y</b><![CDATA[z]]><!--c--></a>", "x y z"},
        {"<a><b>x<c>y</c></b>z</a>", "x y z"},
        {"<a>x<?p d?>y</a>", "x y"},
        // Empty parts add no space.
        {"<a><b/>b<c/>c<d></d></a>", "b c"},
        {"<a> x <b/> y </a>", " x   y "},
        // A CDATA child counts with its data as it stands.
        {"<a><![CDATA[ y ]]>x</a>", " y  x"},
        {"<a><![CDATA[]]>x<![CDATA[\t]]></a>", "x \t"},
        {"<a/>", ""},
        {"<a><!--only--></a>", ""},
    };
    // For "<a> x <b/> y </a>", the empty b adds nothing, and the blank-edged parts " x " and " y "
    // are joined with one space into " x   y ".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(parse(c.xml)->DocumentElement()->Text(), c.text);
    }
}

TEST(XmlElementText, CDataAndCommentTrimTheirOwnTextUnlessTheDocumentKeepsWhiteSpace) {
    // The data mixes leading tab, CR, LF and blanks with a trailing control byte \x01; trimming
    // strips all of them, while a byte above 127 such as \xA0 is not trimmed.
    const std::string data = " \t\r\n x y \x01";
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    Ref<IXmlNode> cdata = e->AppendCDataSection(data);
    Ref<IXmlNode> comment = e->AppendComment(data);
    Ref<IXmlNode> highBytes = e->AppendCDataSection("\xA0x\xA0");
    EXPECT_EQ(cdata->Text(), "x y");
    EXPECT_EQ(cdata->Value().stringValue(), "x y");
    EXPECT_EQ(comment->Text(), "x y");
    EXPECT_EQ(highBytes->Text(), "\xA0x\xA0");
    // The element's own Text takes each CDATA child untrimmed and skips the comment, giving the
    // raw data, one space and then the high-byte section.
    EXPECT_EQ(e->Text(), data + " \xA0x\xA0");

    // Once keep-white-space is on, the same nodes return their data unchanged, so the setting is
    // read at each Text call and not when the node was made.
    doc->SetKeepWhiteSpace(true);
    EXPECT_EQ(cdata->Text(), data);
    EXPECT_EQ(comment->Text(), data);
    cdata->SetText("  q ");
    EXPECT_EQ(cdata->Text(), "  q ");

    // Outside any document the unit-wide default, which trims, applies.
    Ref<IXmlNode> loose = doc->CreateCDataSection("  loose ");
    EXPECT_EQ(loose->Text(), "loose");
    Ref<IXmlNode> looseComment = doc->CreateComment("  note ");
    EXPECT_EQ(looseComment->Text(), "note");
}

TEST(XmlElementText, SetTextReplacesChildrenWithAStringValue) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    Ref<IXmlElement> child = e->AppendElement("child");
    Ref<IXmlNode> text = e->AppendText("old");
    // SetText detaches every existing child, elements and texts alike, and stores the string as
    // the element's value.
    e->SetText("new \xC0");
    EXPECT_FALSE(child->ParentNode());
    EXPECT_FALSE(text->ParentNode());
    EXPECT_EQ(e->ValueType(), varString);
    EXPECT_EQ(e->Text(), "new \xC0");
    EXPECT_EQ(e->Value().stringValue(), "new \xC0");
}

TEST(XmlValue, ElementHoldsEitherChildrenOrAValue) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // A new element has no children and no value: its kind is varString, its text is empty and its
    // Variant is empty.
    EXPECT_EQ(e->ValueType(), varString);
    EXPECT_EQ(e->Text(), "");
    EXPECT_TRUE(e->Value().isEmpty());

    // SetValue keeps the Variant's kind, and Text gives its string form, so 5 becomes "5".
    e->SetValue(Variant(5));
    EXPECT_EQ(e->ValueType(), varInteger);
    EXPECT_EQ(e->Text(), "5");
    EXPECT_EQ(e->Value().kind(), varInteger);
    EXPECT_EQ(e->Value().integerValue(), 5);

    // Adding a child turns the value into the first text child.
    Ref<IXmlElement> c = e->AppendElement("c");
    // The dump shows that the integer became a text child "5" placed ahead of the appended
    // element; the element's value is now read from its children as a string.
    EXPECT_EQ(dumpChildren(e.get()), "\"5\" c{}");
    EXPECT_EQ(e->ValueType(), varString);
    EXPECT_EQ(e->Text(), "5");
    EXPECT_EQ(e->Value().kind(), varString);
    EXPECT_EQ(e->Value().stringValue(), "5");

    // Setting a value drops the children again.
    e->SetValue(Variant(2.5));
    // Setting a value detaches c, so the element once again holds only a value, here 2.5 of kind
    // varDouble.
    EXPECT_FALSE(c->ParentNode());
    EXPECT_EQ(e->ValueType(), varDouble);
    EXPECT_EQ(e->Text(), "2.5");
    // Asking for the child list turns the value into a text child.
    EXPECT_EQ(e->ChildNodes()->Count(), 1);
    EXPECT_EQ(e->ChildNodes()->Item(0)->NodeType(), NODE_TEXT);
    EXPECT_EQ(e->ChildNodes()->Item(0)->Text(), "2.5");
    // After that conversion the reported kind is varString, while the text is unchanged.
    EXPECT_EQ(e->ValueType(), varString);
    EXPECT_EQ(e->Text(), "2.5");

    // A null value stays a value.
    e->SetValue(Variant::null());
    // A null Variant is not turned into a text child by ChildNodes: the list stays empty and the
    // kind stays varNull, and its Text is the marker "{{null}}".
    EXPECT_EQ(e->ValueType(), varNull);
    EXPECT_EQ(e->Text(), "{{null}}");
    EXPECT_EQ(e->ChildNodes()->Count(), 0);
    EXPECT_EQ(e->ValueType(), varNull);

    // An empty Variant puts the element back in the state of a new element.
    e->SetValue(Variant());
    EXPECT_EQ(e->ValueType(), varString);
    EXPECT_EQ(e->Text(), "");
    EXPECT_EQ(e->ChildNodes()->Count(), 0);
}

// A text node keeps the Variant kind it is given, unlike CDATA, comment and instruction nodes;
// booleans print as "1" and byte arrays as Base64.
TEST(XmlValue, TextNodeKeepsTheKindOfItsValue) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlNode> t = doc->AppendElement("e")->AppendText("abc");
    EXPECT_EQ(t->ValueType(), varString);
    EXPECT_EQ(t->Text(), "abc");
    t->SetValue(Variant(7));
    EXPECT_EQ(t->ValueType(), varInteger);
    EXPECT_EQ(t->Text(), "7");
    EXPECT_EQ(t->Value().integerValue(), 7);
    t->SetValue(Variant(true));
    EXPECT_EQ(t->ValueType(), varBoolean);
    EXPECT_EQ(t->Text(), "1");
    // "Man" is the bytes 0x4D 0x61 0x6E; their 24 bits split into the 6-bit groups 19, 22, 5 and
    // 46, which the Base64 alphabet writes as T, W, F and u.
    t->SetValue(Variant::bytes("Man"));
    EXPECT_EQ(t->Text(), "TWFu");
    // SetText turns the value back into a string and keeps its blanks.
    t->SetText(" x ");
    EXPECT_EQ(t->ValueType(), varString);
    EXPECT_EQ(t->Value().stringValue(), " x ");
}

TEST(XmlValue, OtherNodesHoldTheirTextAsValue) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    const Ref<IXmlNode> nodes[] = {
        e->AppendCDataSection("c"),
        e->AppendComment("m"),
        e->AppendInstruction("p", "d"),
    };
    for (const Ref<IXmlNode>& node : nodes) {
        SCOPED_TRACE(node->NodeName());
        EXPECT_EQ(node->ValueType(), varString);
        // SetValue on these kinds stores only the text form, so 42 reads back as the string "42"
        // and the kind stays varString.
        node->SetValue(Variant(42));
        EXPECT_EQ(node->Text(), "42");
        EXPECT_EQ(node->ValueType(), varString);
        EXPECT_EQ(node->Value().kind(), varString);
        EXPECT_EQ(node->Value().stringValue(), "42");
        node->SetText("changed");
        EXPECT_EQ(node->Text(), "changed");
    }
    Ref<IXmlNode> instruction = nodes[2];
    // An instruction's data comes back exactly as set, blanks included; the trimming that CDATA
    // and comments get does not apply to it.
    instruction->SetText(" spaced data ");
    EXPECT_EQ(instruction->Text(), " spaced data ");
}

TEST(XmlDocument, TextJoinsChildrenAndSetTextLeavesOneTextNode) {
    // Document Text joins its children the same way element Text does, and the declaration
    // instruction adds nothing.
    Ref<IXmlDocument> doc = parse("<?xml version='1.0'?><a>x</a><b>y</b>");
    EXPECT_EQ(doc->Text(), "x y");
    EXPECT_EQ(doc->ValueType(), varString);
    EXPECT_EQ(doc->Value().stringValue(), "x y");

    Ref<IXmlElement> a = doc->DocumentElement();
    // SetText on the document detaches every child, the root included, and leaves a single text
    // node, so no document element remains.
    doc->SetText("plain");
    EXPECT_FALSE(a->ParentNode());
    EXPECT_EQ(dumpNode(doc.get()), "\"plain\"");
    EXPECT_FALSE(doc->DocumentElement());
    EXPECT_EQ(doc->Text(), "plain");

    // SetValue on the document also ends as one text node, holding the string form of 42.
    doc->SetValue(Variant(42));
    EXPECT_EQ(dumpNode(doc.get()), "\"42\"");
}

TEST(XmlDocument, DocumentElementIsTheFirstElementChild) {
    Ref<IXmlDocument> doc = newDocument();
    EXPECT_FALSE(doc->DocumentElement());
    // Instructions, comments and text that come first are skipped, and the first element child
    // wins even when another element follows it.
    doc->AppendInstruction("xml", "version=\"1.0\"");
    doc->AppendComment("c");
    doc->AppendText("t");
    EXPECT_FALSE(doc->DocumentElement());
    Ref<IXmlElement> a = doc->AppendElement("a");
    doc->AppendElement("b");
    EXPECT_TRUE(sameObject(doc->DocumentElement().get(), a.get()));
}

TEST(XmlDocument, NewDocumentStartsOverWithDeclarationAndRoot) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> old = doc->AppendElement("old");
    // NewDocument drops the existing children and rebuilds the document as a declaration
    // instruction followed by a new root element, which it returns.
    Ref<IXmlElement> root = doc->NewDocument("1.0", "windows-1251", "root");
    EXPECT_FALSE(old->ParentNode());
    ASSERT_EQ(doc->ChildNodes()->Count(), 2);
    Ref<IXmlNode> declaration = doc->ChildNodes()->Item(0);
    EXPECT_EQ(declaration->NodeType(), NODE_PROCESSING_INSTRUCTION);
    EXPECT_EQ(declaration->NodeName(), "xml");
    // The declaration's data is written from the version and encoding arguments, each in double
    // quotes.
    EXPECT_EQ(declaration->Text(), "version=\"1.0\" encoding=\"windows-1251\"");
    EXPECT_TRUE(sameObject(doc->ChildNodes()->Item(1).get(), root.get()));
    EXPECT_TRUE(sameObject(root->ParentNode().get(), doc.get()));
    EXPECT_EQ(root->NodeName(), "root");

    // The by-id overload works the same way, and calling NewDocument again replaces the previous
    // root, leaving two children again.
    Ref<IXmlElement> top = doc->NewDocument("1.1", "utf-8", doc->NameTable()->NameToId("top"));
    EXPECT_FALSE(root->ParentNode());
    ASSERT_EQ(doc->ChildNodes()->Count(), 2);
    EXPECT_EQ(doc->ChildNodes()->Item(0)->Text(), "version=\"1.1\" encoding=\"utf-8\"");
    EXPECT_EQ(top->NodeName(), "top");
    EXPECT_TRUE(sameObject(doc->DocumentElement().get(), top.get()));
}

TEST(XmlDocument, CreateXmlDocumentAppliesNewDocumentForARootName) {
    // A root name makes CreateXmlDocument build the declaration and the root, while an empty root
    // name leaves the document empty; in both cases keep-white-space starts off.
    Ref<IXmlDocument> doc = CreateXmlDocument("sites", "1.0", "windows-1251", nullptr);
    EXPECT_FALSE(doc->KeepWhiteSpace());
    ASSERT_EQ(doc->ChildNodes()->Count(), 2);
    EXPECT_EQ(doc->ChildNodes()->Item(0)->Text(), "version=\"1.0\" encoding=\"windows-1251\"");
    ASSERT_TRUE(doc->DocumentElement());
    EXPECT_EQ(doc->DocumentElement()->NodeName(), "sites");

    Ref<IXmlDocument> empty = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    EXPECT_EQ(empty->ChildNodes()->Count(), 0);
    EXPECT_FALSE(empty->KeepWhiteSpace());
    empty->SetKeepWhiteSpace(true);
    EXPECT_TRUE(empty->KeepWhiteSpace());
}

// The marker alone, 14 bytes, holds no document and is read as text.
TEST(IsBinaryXml, RecognisesOnlyTheExactMarkerWithMoreAfterIt) {
    struct Case {
        std::string text;
        bool binary;
    };
    // Only the exact 14-byte marker followed by at least one more byte of any value counts; a
    // shorter prefix, other spacing, upper case or a leading blank all fail.
    const Case cases[] = {
        {"< binary-xml >", false},
        {"< binary-xml >\0"s, true},
        {"< binary-xml >\x01\x02rest"s, true},
        {"", false},
        {"< binary-xml", false},
        {"<binary-xml>", false},
        {"< BINARY-XML >", false},
        {" < binary-xml >", false},
        {"<?xml version='1.0'?>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsBinaryXml(c.text), c.binary);
    }
}

// ---------------------------------------------------------------------------
// Children

TEST(XmlChildren, AppendOperationsAddNodesInOrder) {
    // The seven Append calls cover every child node kind and both the by-name and the by-id forms,
    // and each returns the node it added.
    Ref<IXmlDocument> doc = newDocument(true);
    Ref<IXmlElement> e = doc->AppendElement("e");
    const std::int32_t bId = doc->NameTable()->NameToId("b");
    const std::int32_t qId = doc->NameTable()->NameToId("q");
    const Ref<IXmlNode> added[] = {
        e->AppendElement("a"),          e->AppendElement(bId), e->AppendText("t"),
        e->AppendCDataSection("c"),     e->AppendComment("m"), e->AppendInstruction("p", "d"),
        e->AppendInstruction(qId, "e"),
    };
    // As the expected string shows, the dump writes elements as name{children}, text in quotes,
    // and CDATA, comments and instructions with a prefix, all in list order.
    EXPECT_EQ(dumpChildren(e.get()), "a{} b{} \"t\" cdata\"c\" comment\"m\" ?p\"d\" ?q\"e\"");
    Ref<IXmlNodeList> children = e->ChildNodes();
    ASSERT_EQ(children->Count(), 7);
    for (std::int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameObject(children->Item(i).get(), added[i].get()));
        EXPECT_TRUE(sameObject(added[i]->ParentNode().get(), e.get()));
    }
    // A text added with AppendText starts with kind varString.
    EXPECT_EQ(added[2]->ValueType(), varString);
}

TEST(XmlChildren, InsertBeforeReplaceAndRemoveKeepTheListInOrder) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> parent = doc->AppendElement("p");
    Ref<IXmlElement> a = parent->AppendElement("a");
    Ref<IXmlElement> b = parent->AppendElement("b");
    Ref<IXmlElement> c = parent->AppendElement("c");
    Ref<IXmlElement> stranger = doc->CreateElement("stranger");

    Ref<IXmlElement> x = doc->CreateElement("x");
    // InsertBefore puts the new node directly before the reference child and sets its parent.
    parent->InsertBefore(x.get(), b.get());
    EXPECT_EQ(dumpChildren(parent.get()), "a{} x{} b{} c{}");
    EXPECT_TRUE(sameObject(x->ParentNode().get(), parent.get()));

    // A null reference, or a reference that is not a child such as stranger, appends the node at
    // the end instead.
    parent->InsertBefore(doc->CreateElement("y").get(), nullptr);
    parent->InsertBefore(doc->CreateElement("z").get(), stranger.get());
    EXPECT_EQ(dumpChildren(parent.get()), "a{} x{} b{} c{} y{} z{}");

    Ref<IXmlElement> r = doc->CreateElement("r");
    // ReplaceChild puts r at b's index and detaches b.
    parent->ReplaceChild(r.get(), b.get());
    EXPECT_EQ(dumpChildren(parent.get()), "a{} x{} r{} c{} y{} z{}");
    EXPECT_FALSE(b->ParentNode());
    EXPECT_TRUE(sameObject(r->ParentNode().get(), parent.get()));

    // Nothing happens for an old node that is no child, or that is the new node.
    Ref<IXmlElement> q = doc->CreateElement("q");
    parent->ReplaceChild(q.get(), stranger.get());
    parent->ReplaceChild(c.get(), c.get());
    EXPECT_EQ(dumpChildren(parent.get()), "a{} x{} r{} c{} y{} z{}");
    EXPECT_FALSE(q->ParentNode());
    EXPECT_TRUE(sameObject(c->ParentNode().get(), parent.get()));

    // RemoveChild returns the index the node had, 1 for x, and -1 when the node is not a child,
    // including a node that was already removed.
    EXPECT_EQ(parent->RemoveChild(x.get()), 1);
    EXPECT_FALSE(x->ParentNode());
    EXPECT_EQ(parent->RemoveChild(x.get()), -1);
    EXPECT_EQ(parent->RemoveChild(stranger.get()), -1);
    // a was the first child, so its index is 0.
    EXPECT_EQ(parent->RemoveChild(a.get()), 0);
    EXPECT_EQ(dumpChildren(parent.get()), "r{} c{} y{} z{}");
}

TEST(XmlChildren, NoNodeIsAnInvalidCastAndLeavesTheListAlone) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> parent = doc->AppendElement("p");
    parent->AppendElement("a");
    // Passing no node raises with the InvalidTypecast message for both AppendChild and
    // InsertBefore, and the list is left as it was.
    EXPECT_EQ(messageOf([&] { parent->AppendChild(nullptr); }), InvalidTypecast);
    EXPECT_EQ(messageOf([&] { parent->InsertBefore(nullptr, nullptr); }), InvalidTypecast);
    EXPECT_EQ(dumpChildren(parent.get()), "a{}");
}

TEST(XmlChildren, ManyChildrenKeepOrderAndLookup) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> parent = doc->AppendElement("p");
    const int count = 300;
    // Each child nN holds the text N, so a lookup by name can be checked against its number.
    for (int i = 0; i < count; ++i)
        parent->AppendElement("n" + std::to_string(i))->SetText(std::to_string(i));
    Ref<IXmlNodeList> children = parent->ChildNodes();
    ASSERT_EQ(children->Count(), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(children->Item(i)->NodeName(), "n" + std::to_string(i));
    EXPECT_TRUE(sameObject(parent->SelectElement("n150").get(), children->Item(150).get()));
    // ChildText finds n299, the last child, and returns its text.
    EXPECT_EQ(parent->ChildText("n299", ""), "299");

    // Put 100 new children in front, each before the current first one.
    for (int i = 0; i < 100; ++i)
        parent->InsertBefore(doc->CreateElement("f" + std::to_string(i)).get(),
                             children->Item(0).get());
    // children is the same list object fetched before the inserts, and it shows them: 400 entries,
    // with f99 down to f0 at 0 to 99, then n0 at 100 and n299 at 399.
    ASSERT_EQ(children->Count(), count + 100);
    EXPECT_EQ(children->Item(0)->NodeName(), "f99");
    EXPECT_EQ(children->Item(99)->NodeName(), "f0");
    EXPECT_EQ(children->Item(100)->NodeName(), "n0");
    EXPECT_EQ(children->Item(count + 99)->NodeName(), "n299");

    // Index 250 holds n150, that is 250 minus the 100 f entries; removing it returns 250, and n151
    // moves into that index.
    Ref<IXmlNode> middle = children->Item(250);
    EXPECT_EQ(parent->RemoveChild(middle.get()), 250);
    EXPECT_EQ(children->Count(), count + 99);
    EXPECT_EQ(children->Item(250)->NodeName(), "n151");
}

TEST(XmlChildren, ChildTextLooksAtEveryChildSelectElementOnlyAtElements) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    e->AppendInstruction("p", "instruction data");
    e->AppendElement("p")->SetText("element");
    e->AppendElement("p")->SetText("second");
    const std::int32_t pId = doc->NameTable()->NameToId("p");

    // ChildText matches a child of any kind by name, so the instruction with target p, listed
    // first, wins over the two p elements; SelectElement considers elements only.
    EXPECT_EQ(e->ChildText("p", "dflt"), "instruction data");
    EXPECT_EQ(e->ChildText(pId, "dflt"), "instruction data");
    EXPECT_EQ(e->SelectElement("p")->Text(), "element");
    EXPECT_EQ(e->ChildText("none", "dflt"), "dflt");
    EXPECT_EQ(e->ChildText(doc->NameTable()->NameToId("none"), "dflt"), "dflt");

    // SetChildText changes the same first match, the instruction, so the first p element keeps its
    // text.
    e->SetChildText("p", "changed");
    EXPECT_EQ(e->ChildText("p", ""), "changed");
    EXPECT_EQ(e->SelectElement("p")->Text(), "element");
}

TEST(XmlChildren, SetChildTextAppendsTheChildWhenMissing) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // A missing child is appended as an element that holds the text; a second call by id updates
    // that element instead of adding another.
    e->SetChildText("q", "v");
    EXPECT_EQ(dumpChildren(e.get()), "q{\"v\"}");
    e->SetChildText(doc->NameTable()->NameToId("q"), "w");
    EXPECT_EQ(dumpChildren(e.get()), "q{\"w\"}");
    e->SetChildText(doc->NameTable()->NameToId("r"), "x");
    EXPECT_EQ(dumpChildren(e.get()), "q{\"w\"} r{\"x\"}");
    EXPECT_EQ(e->ChildText("r", ""), "x");
}

TEST(XmlChildren, RemoveAllChildrenClearsTheListAndTheParents) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    Ref<IXmlElement> a = e->AppendElement("a");
    Ref<IXmlNode> t = e->AppendText("t");
    // RemoveAllChildren empties the list and clears the parent of each former child, and the nodes
    // remain usable.
    e->RemoveAllChildren();
    EXPECT_EQ(e->ChildNodes()->Count(), 0);
    EXPECT_FALSE(a->ParentNode());
    EXPECT_FALSE(t->ParentNode());
    EXPECT_EQ(a->NodeName(), "a");

    // A node whose child list was never made has nothing to clear.
    Ref<IXmlElement> fresh = doc->CreateElement("fresh");
    fresh->RemoveAllChildren();
    EXPECT_EQ(fresh->ChildNodes()->Count(), 0);
}

// ---------------------------------------------------------------------------
// Ownership

TEST(XmlOwnership, AppendingANodeWithAnotherParentLeavesItThere) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> first = doc->AppendElement("first");
    Ref<IXmlElement> second = doc->AppendElement("second");
    Ref<IXmlElement> x = first->AppendElement("x");

    // AppendChild does not detach x from first: both lists show it, and its parent link now points
    // to second.
    second->AppendChild(x.get());
    EXPECT_EQ(dumpChildren(first.get()), "x{}");
    EXPECT_EQ(dumpChildren(second.get()), "x{}");
    EXPECT_TRUE(sameObject(x->ParentNode().get(), second.get()));

    // Clearing the first list drops the node there, which clears its parent.
    first->RemoveAllChildren();
    EXPECT_FALSE(x->ParentNode());
    // second still lists x even though x now has no parent, so a list entry and the parent link
    // can disagree.
    EXPECT_EQ(dumpChildren(second.get()), "x{}");
    EXPECT_TRUE(sameObject(second->ChildNodes()->Item(0).get(), x.get()));
}

TEST(XmlOwnership, SameNodeAppendedTwiceIsListedTwice) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    Ref<IXmlElement> x = doc->CreateElement("x");
    // The same node can be appended twice, and it then takes two positions in the list.
    e->AppendChild(x.get());
    e->AppendChild(x.get());
    ASSERT_EQ(e->ChildNodes()->Count(), 2);
    EXPECT_TRUE(sameObject(e->ChildNodes()->Item(0).get(), x.get()));
    EXPECT_TRUE(sameObject(e->ChildNodes()->Item(1).get(), x.get()));
}

TEST(XmlOwnership, ChildrenOutliveTheirParentWithoutAParent) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> root = doc->AppendElement("root");
    Ref<IXmlElement> x = root->AppendElement("x");
    Ref<IXmlNode> deep = x->AppendElement("deep")->AppendText("t");
    // Dropping the last outside references destroys root and the document while x is still held; x
    // then reports no parent and no owner, so a parent link does not keep its parent alive. The
    // deep text keeps its parent, because x's list still holds the deep element.
    root = nullptr;
    doc = nullptr;
    EXPECT_FALSE(x->ParentNode());
    EXPECT_FALSE(x->OwnerDocument());
    EXPECT_TRUE(deep->ParentNode());
    // The detached x can still take children and read them.
    x->SetChildText("more", "still usable");
    EXPECT_EQ(x->ChildText("more", ""), "still usable");
}

TEST(XmlOwnership, TheTreeKeepsNodesThatNobodyElseHolds) {
    Ref<IXmlDocument> doc = newDocument();
    {
        // The inner scope drops every outside reference to root and its children; after it ends,
        // they are reached only through the child lists, which keep them alive.
        Ref<IXmlElement> root = doc->AppendElement("root");
        for (int i = 0; i < 10; ++i)
            root->AppendElement("c" + std::to_string(i))->SetAttrInt("i", i);
    }
    Ref<IXmlElement> root = doc->DocumentElement();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->ChildNodes()->Count(), 10);
    // The last child still has its attribute and its parent link to root.
    EXPECT_EQ(root->ChildNodes()->Item(9)->AttrInt("i", -1), 9);
    EXPECT_TRUE(sameObject(root->ChildNodes()->Item(9)->ParentNode().get(), root.get()));
}

TEST(XmlOwnership, RemovedNodesCanMoveToAnotherParent) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> from = doc->AppendElement("from");
    Ref<IXmlElement> to = doc->AppendElement("to");
    Ref<IXmlElement> x = from->AppendElement("x");
    // Removing the node first and then appending it moves it cleanly, unlike appending it while it
    // still has a parent.
    from->RemoveChild(x.get());
    to->AppendChild(x.get());
    EXPECT_EQ(from->ChildNodes()->Count(), 0);
    EXPECT_TRUE(sameObject(x->ParentNode().get(), to.get()));
    EXPECT_EQ(dumpChildren(to.get()), "x{}");
}

// ---------------------------------------------------------------------------
// Selection

TEST(XmlSelect, SelectElementsFindsDirectChildElementsByExactName) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // Only direct element children named exactly page count; the text and the comment with that
    // data, the differently cased Page and the page nested under pages are all skipped.
    Ref<IXmlElement> first = e->AppendElement("page");
    e->AppendText("page");
    e->AppendComment("page");
    e->AppendElement("Page");
    e->AppendElement("pages")->AppendElement("page");
    Ref<IXmlElement> second = e->AppendElement("page");

    Ref<IXmlNodeList> pages = e->SelectElements("page");
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->Count(), 2);
    EXPECT_TRUE(sameObject(pages->Item(0).get(), first.get()));
    EXPECT_TRUE(sameObject(pages->Item(1).get(), second.get()));
    EXPECT_TRUE(sameObject(e->SelectElement("page").get(), first.get()));
    EXPECT_EQ(e->SelectElements("Page")->Count(), 1);

    // A name with no match gives an empty list rather than no list, and SelectElement gives an
    // empty reference.
    Ref<IXmlNodeList> none = e->SelectElements("absent");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->Count(), 0);
    EXPECT_FALSE(e->SelectElement("absent"));

    // A node with no children at all gives an empty list too.
    Ref<IXmlElement> leaf = doc->CreateElement("leaf");
    ASSERT_TRUE(leaf->SelectElements("page"));
    EXPECT_EQ(leaf->SelectElements("page")->Count(), 0);
    EXPECT_FALSE(leaf->SelectElement("page"));
}

TEST(XmlSelect, SelectionListsLeaveParentsAlone) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    Ref<IXmlElement> c = e->AppendElement("c");
    {
        // Releasing a selection list does not clear the parents of the nodes it held, unlike
        // clearing a child list.
        Ref<IXmlNodeList> selected = e->SelectElements("c");
        EXPECT_TRUE(sameObject(selected->Item(0)->ParentNode().get(), e.get()));
    }
    EXPECT_TRUE(sameObject(c->ParentNode().get(), e.get()));
    EXPECT_EQ(e->ChildNodes()->Count(), 1);
}

TEST(XmlSelect, AcceptsPlainNamesOnly) {
    // Accepted names start with a letter or an underscore and go on with letters, digits, '-', '.'
    // and ':'; the high-byte names show that some bytes above 127 count as letters.
    const std::string accepted[] = {
        "a",         "_",
        "_a",        "A1",
        "a-b",       "a.b",
        "a:b",       "a_b-c.d:e9",
        "\xC0\xE1",  "\xF1\xE0\xE9\xF2",
        "a\xA8\xB8", "\xE0\xFF\x39",
    };
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    for (const std::string& name : accepted)
        e->AppendElement(name);
    for (const std::string& name : accepted) {
        SCOPED_TRACE(name);
        // Each accepted name matches exactly the one child that was appended with it.
        EXPECT_EQ(e->SelectElements(name)->Count(), 1);
        ASSERT_TRUE(e->SelectElement(name));
        EXPECT_EQ(e->SelectElement(name)->NodeName(), name);
    }

    // The rejected inputs include the empty string, path and predicate syntax, wildcards, names
    // that start with a digit or punctuation, embedded blanks, and a byte above 127 that is not
    // taken as a letter, whether alone or after a letter.
    const std::string rejected[] = {
        "",     "a/b", "@x",  "*",    "1a",    "-a", ".a", ":a",  "a b",
        "a[1]", "//a", "a|b", "\xAB", "a\xAB", "..", "a/", "a\t", "./a",
    };
    for (const std::string& expression : rejected) {
        SCOPED_TRACE(expression);
        // Both selection calls raise with the UnsupportedExpression message rather than returning
        // an empty result.
        EXPECT_EQ(messageOf([&] { e->SelectElements(expression); }), UnsupportedExpression);
        EXPECT_EQ(messageOf([&] { e->SelectElement(expression); }), UnsupportedExpression);
    }
}

TEST(XmlSelect, FindElementComparesAttributeValuesLoosely) {
    // The children in order are: page with id x, page with no id, page with id 2 named first, item
    // with id 2, page with id 2 named second, and page with id 3.5.
    Ref<IXmlDocument> doc = parse("<e><page id='x'/><page/><page id='2' n='first'/><item id='2'/>"
                                  "<page id='2' n='second'/><page id='3.5'/></e>");
    Ref<IXmlElement> e = doc->DocumentElement();

    // "x" does not convert to a number: that comparison counts as unequal.
    Ref<IXmlElement> found = e->FindElement("page", "id", Variant(2));
    // The search for integer 2 passes the page with id x and the page without id, then stops at
    // the first page whose id reads as 2; the string "2" finds the same page, and the element name
    // limits the match, so item is found only when item is asked for.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->AttrText("n", ""), "first");
    found = e->FindElement("page", "id", Variant("2"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->AttrText("n", ""), "first");
    found = e->FindElement("item", "id", Variant(2));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->NodeName(), "item");
    // The string "x" compares equal as text to the first page.
    found = e->FindElement("page", "id", Variant("x"));
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->HasAttr("n"));

    // No child has id 9, no page has an attribute named none, and no element is named absent, so
    // each search gives an empty reference.
    EXPECT_FALSE(e->FindElement("page", "id", Variant(9)));
    EXPECT_FALSE(e->FindElement("page", "none", Variant(2)));
    EXPECT_FALSE(e->FindElement("absent", "id", Variant(2)));
}

// ---------------------------------------------------------------------------
// Attributes

TEST(XmlAttributes, KeepInsertionOrderAndOverwriteInPlace) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // Setting an existing name overwrites it where it stands, so a keeps index 0, and b keeps
    // index 1 even though it changed from text to integer.
    e->SetAttrText("a", "1");
    e->SetAttrText("b", "2");
    e->SetAttrText("c", "3");
    e->SetAttrInt("b", 5);
    e->SetAttrText("a", "again");
    ASSERT_EQ(e->AttrCount(), 3);
    const char* names[] = {"a", "b", "c"};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(e->AttrName(i), names[i]);
        EXPECT_EQ(e->AttrNameId(i), doc->NameTable()->NameToId(names[i]));
    }
    EXPECT_EQ(e->AttrType("b"), varInteger);
    EXPECT_EQ(e->AttrText("a", ""), "again");
    EXPECT_EQ(test::dumpAttributes(e.get()), "(a=again,b=5,c=3)");
}

TEST(XmlAttributes, ManyAttributesKeepOrderAndLookup) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    const int count = 200;
    // Makes 200 attributes, each holding its own index as an integer.
    for (int i = 0; i < count; ++i)
        e->SetAttrInt("a" + std::to_string(i), i);
    ASSERT_EQ(e->AttrCount(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(e->AttrName(i), "a" + std::to_string(i));
        ASSERT_EQ(e->AttrInt("a" + std::to_string(i), -1), i);
    }

    // Overwriting a100 keeps it at index 100 and the count at 200.
    e->SetAttrInt("a100", -100);
    EXPECT_EQ(e->AttrName(100), "a100");
    EXPECT_EQ(e->AttrCount(), count);

    // Removal by name and by id works the same way, and removing an attribute that was never set
    // changes nothing; later attributes shift down by one, so a1 moves to index 0 and a198 ends at
    // 197.
    e->RemoveAttr("a0");
    e->RemoveAttr(doc->NameTable()->NameToId("a199"));
    e->RemoveAttr("never-set");
    ASSERT_EQ(e->AttrCount(), count - 2);
    EXPECT_EQ(e->AttrName(0), "a1");
    EXPECT_EQ(e->AttrName(count - 3), "a198");
    EXPECT_FALSE(e->HasAttr("a0"));
    EXPECT_FALSE(e->HasAttr("a199"));
    EXPECT_EQ(e->AttrInt("a100", 0), -100);
    for (int i = 1; i < count - 1; ++i)
        ASSERT_EQ(e->AttrName(i - 1), "a" + std::to_string(i));

    // After RemoveAllAttrs, a new attribute starts the list again at index 0, and none of the old
    // names come back.
    e->RemoveAllAttrs();
    EXPECT_EQ(e->AttrCount(), 0);
    EXPECT_FALSE(e->HasAttr("a5"));
    EXPECT_EQ(e->AttrText("a5", "gone"), "gone");
    e->SetAttrText("z", "new");
    ASSERT_EQ(e->AttrCount(), 1);
    EXPECT_EQ(e->AttrName(0), "z");
    EXPECT_FALSE(e->HasAttr("a1"));
}

TEST(XmlAttributes, AbsentAttributesGiveTheDefault) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // An absent attribute reports kind varString, each typed reader returns its default untouched,
    // and none of these reads adds an attribute.
    EXPECT_FALSE(e->HasAttr("x"));
    EXPECT_EQ(e->AttrType("x"), varString);
    EXPECT_EQ(e->AttrText("name", "default"), "default");
    EXPECT_EQ(e->AttrInt("min", 0), 0);
    EXPECT_EQ(e->AttrInt("min", 7), 7);
    EXPECT_TRUE(e->AttrBool("b", true));
    EXPECT_FALSE(e->AttrBool("b", false));
    EXPECT_EQ(e->AttrFloat("f", 1.5), 1.5);
    EXPECT_EQ(e->AttrHex("h", -3), -3);
    EXPECT_EQ(e->AttrVariant("v", Variant::word(9)).kind(), varWord);
    EXPECT_EQ(e->AttrVariant("v", Variant::word(9)).integerValue(), 9);
    // AttrChoice returns the default for an absent attribute, even when that default is not a
    // valid index into the choices.
    EXPECT_EQ(e->AttrChoice("kind", {"std", "txt"}, 2), 2);
    EXPECT_EQ(e->AttrCount(), 0);
}

TEST(XmlAttributes, TypedSettersStoreTheirKinds) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    struct Case {
        const char* what;
        std::function<void()> set;
        std::int32_t kind;
        std::string text;
    };
    // Each case overwrites the same attribute v, so the count stays 1; an empty expected text
    // skips the text check for the bool and byte-array kinds, and SetAttrHex stores a string, so
    // its kind is varString.
    const Case cases[] = {
        {"text", [&] { e->SetAttrText("v", "\xC0 x"); }, varString, "\xC0 x"},
        {"int", [&] { e->SetAttrInt("v", -5); }, varInteger, "-5"},
        {"float", [&] { e->SetAttrFloat("v", 2.5); }, varDouble, "2.5"},
        {"hex", [&] { e->SetAttrHex("v", 255, 4); }, varString, "00FF"},
        {"bool", [&] { e->SetAttrBool("v", true); }, varBoolean, ""},
        {"int64", [&] { e->SetAttrVariant("v", Variant::int64(-7)); }, varInt64, "-7"},
        {"bytes", [&] { e->SetAttrVariant("v", Variant::bytes("ab")); }, varByteArray, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(e->AttrCount(), 1);
        EXPECT_EQ(e->AttrType("v"), c.kind);
        EXPECT_EQ(e->AttrVariant("v", Variant()).kind(), c.kind);
        if (!c.text.empty()) {
            EXPECT_EQ(e->AttrText("v", ""), c.text);
        }
    }
}

TEST(XmlAttributes, WrittenValuesReadBack) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // Each boolean is read back with the opposite default, so an attribute that was not stored
    // would fail the check.
    for (bool value : {false, true}) {
        e->SetAttrBool("b", value);
        EXPECT_EQ(e->AttrBool("b", !value), value);
    }
    // Integers from the 32-bit minimum up to the maximum come back exactly, and their text is the
    // decimal form.
    for (std::int32_t value : {0, -1, 12, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(value);
        e->SetAttrInt("i", value);
        EXPECT_EQ(e->AttrInt("i", 99), value);
        EXPECT_EQ(e->AttrText("i", ""), std::to_string(value));
    }
    // Floats survive both as the stored double and after a trip through their text form, so the
    // text carries enough digits for an exact read.
    for (double value : {2.5, -0.125, 1.0 / 3.0, 1e-300, 6.02e23}) {
        SCOPED_TRACE(value);
        e->SetAttrFloat("f", value);
        EXPECT_EQ(e->AttrFloat("f", 0), value);
        // The text form reads back the same way after a round through a string.
        e->SetAttrText("g", e->AttrText("f", ""));
        EXPECT_EQ(e->AttrFloat("g", 0), value);
    }
    // 2.5 is written with no extra digits.
    e->SetAttrFloat("f", 2.5);
    EXPECT_EQ(e->AttrText("f", ""), "2.5");

    struct HexCase {
        std::int32_t value;
        std::int32_t digits;
        const char* text;
    };
    // digits is a minimum width, so 255 with 4 gives 00FF while 0xABC with 1 still gives all three
    // digits; negative values are written as their 32-bit pattern, so -1 gives FFFFFFFF and the
    // minimum gives 80000000, and AttrHex returns the same signed value.
    const HexCase hexCases[] = {
        {255, 4, "00FF"},
        {0xABC, 1, "ABC"},
        {0x7FFFFFFF, 8, "7FFFFFFF"},
        {0, 4, "0000"},
        {-1, 2, "FFFFFFFF"},
        {0x1A2B, 2, "1A2B"},
        {std::numeric_limits<std::int32_t>::min(), 1, "80000000"},
    };
    for (const HexCase& c : hexCases) {
        SCOPED_TRACE(c.text);
        e->SetAttrHex("h", c.value, c.digits);
        EXPECT_EQ(e->AttrText("h", ""), c.text);
        EXPECT_EQ(e->AttrHex("h", 0), c.value);
    }
}

TEST(XmlAttributes, ReadsTextValuesAsTheirKinds) {
    // Parsed attributes are strings and convert only when read: c='2,5' reads as 2.5 just like
    // d='2.5', so a comma also works as the decimal separator, and h='ff' reads as 255.
    Ref<IXmlDocument> doc =
        parse("<e i='12' n='-7' t='1' f='0' c='2,5' d='2.5' h='ff' H='7FFFFFFF'/>");
    Ref<IXmlElement> e = doc->DocumentElement();
    EXPECT_EQ(e->AttrInt("i", 0), 12);
    EXPECT_EQ(e->AttrInt("n", 0), -7);
    EXPECT_TRUE(e->AttrBool("t", false));
    EXPECT_FALSE(e->AttrBool("f", true));
    EXPECT_EQ(e->AttrFloat("c", 0), 2.5);
    EXPECT_EQ(e->AttrFloat("d", 0), 2.5);
    EXPECT_EQ(e->AttrFloat("i", 0), 12.0);
    EXPECT_EQ(e->AttrHex("h", 0), 255);
    EXPECT_EQ(e->AttrHex("H", 0), 0x7FFFFFFF);
    // AttrHex reads i='12' as hexadecimal, giving 0x12, which is 18.
    EXPECT_EQ(e->AttrHex("i", 0), 0x12);
    EXPECT_EQ(e->RequiredAttr("i"), "12");
    EXPECT_EQ(e->AttrType("i"), varString);

    // An attribute of integer kind converts to a double when read as a float.
    e->SetAttrInt("k", 7);
    EXPECT_EQ(e->AttrFloat("k", 0), 7.0);
}

TEST(XmlAttributes, RaisesWhenAValueDoesNotConvert) {
    // Each failed read raises with invalidValueMessage built from the stored text and the kind
    // name; '12abc' fails as a whole rather than reading as 12.
    Ref<IXmlDocument> doc = parse("<e s='abc' x='12abc' h='xyz' c='\xE0\xE1'/>");
    Ref<IXmlElement> e = doc->DocumentElement();
    e->SetAttrInt("n", 16);
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string message;
    };
    // For the hex read, the expected message carries the text with a leading '$' under the integer
    // kind name.
    const Case cases[] = {
        {"int", [&] { e->AttrInt("s", 0); }, invalidValueMessage("abc", IntegerKindName)},
        {"int with a tail", [&] { e->AttrInt("x", 0); },
         invalidValueMessage("12abc", IntegerKindName)},
        {"bool", [&] { e->AttrBool("s", false); }, invalidValueMessage("abc", BooleanKindName)},
        {"float", [&] { e->AttrFloat("s", 0); }, invalidValueMessage("abc", FloatKindName)},
        {"hex", [&] { e->AttrHex("h", 0); }, invalidValueMessage("$xyz", IntegerKindName)},
        // Only strings read as hexadecimal.
        {"hex of an int", [&] { e->AttrHex("n", 0); },
         invalidValueMessage("16", HexadecimalKindName)},
        // The value reaches the message as UTF-8.
        {"Cyrillic", [&] { e->AttrInt("c", 0); }, invalidValueMessage("аб", IntegerKindName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messageOf(c.read), c.message);
    }
}

TEST(XmlAttributes, ByIdAndByNameFormsReachTheSameAttribute) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    Ref<IXmlNameTable> names = doc->NameTable();
    // id is interned before any attribute exists, and each by-id call below then reaches the same
    // attribute as the by-name call, whichever of the two wrote it.
    const std::int32_t id = names->NameToId("n");

    e->SetAttrText(id, "by id");
    EXPECT_EQ(e->AttrText("n", ""), "by id");
    EXPECT_EQ(e->RequiredAttr("n"), "by id");
    e->SetAttrText("n", "by name");
    EXPECT_EQ(e->AttrText(id, ""), "by name");
    EXPECT_EQ(e->RequiredAttr(id), "by name");
    EXPECT_TRUE(e->HasAttr(id));
    EXPECT_TRUE(e->HasAttr("n"));

    e->SetAttrInt(id, 5);
    EXPECT_EQ(e->AttrInt("n", 0), 5);
    e->SetAttrInt("n", 6);
    EXPECT_EQ(e->AttrInt(id, 0), 6);
    EXPECT_EQ(e->AttrType(id), varInteger);
    EXPECT_EQ(e->AttrType("n"), varInteger);

    e->SetAttrBool(id, true);
    EXPECT_TRUE(e->AttrBool("n", false));
    e->SetAttrBool("n", false);
    EXPECT_FALSE(e->AttrBool(id, true));

    e->SetAttrFloat(id, 1.25);
    EXPECT_EQ(e->AttrFloat("n", 0), 1.25);
    e->SetAttrFloat("n", -1.5);
    EXPECT_EQ(e->AttrFloat(id, 0), -1.5);

    e->SetAttrHex(id, 0xBEEF, 6);
    EXPECT_EQ(e->AttrText("n", ""), "00BEEF");
    EXPECT_EQ(e->AttrHex("n", 0), 0xBEEF);
    e->SetAttrHex("n", 0xCAFE, 2);
    EXPECT_EQ(e->AttrHex(id, 0), 0xCAFE);

    e->SetAttrVariant(id, Variant::word(7));
    EXPECT_EQ(e->AttrVariant("n", Variant()).kind(), varWord);
    e->SetAttrVariant("n", Variant::byte(8));
    EXPECT_EQ(e->AttrVariant(id, Variant()).kind(), varByte);

    // AttrChoice compares ignoring letter case, so TXT matches txt at index 1, and RequiredChoice
    // does the same with a single choice.
    e->SetAttrText(id, "TXT");
    EXPECT_EQ(e->AttrChoice("n", {"std", "txt"}, 0), 1);
    EXPECT_EQ(e->AttrChoice(id, {"std", "txt"}, 0), 1);
    EXPECT_EQ(e->RequiredChoice("n", {"txt"}), 0);
    EXPECT_EQ(e->RequiredChoice(id, {"txt"}), 0);

    // Every setter above overwrote the single attribute n.
    EXPECT_EQ(e->AttrCount(), 1);
    e->RemoveAttr(id);
    EXPECT_FALSE(e->HasAttr("n"));
    e->SetAttrText("n", "x");
    e->RemoveAttr("n");
    EXPECT_FALSE(e->HasAttr(id));
}

TEST(XmlAttributes, RequiredAttrGivesTheTextOrNamesTheMissingAttribute) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // RequiredAttr returns the text form of whatever kind is stored, so integer 5 gives "5"; a
    // missing name raises attrNotSetMessage with that name, for the by-id form too.
    e->SetAttrInt("n", 5);
    EXPECT_EQ(e->RequiredAttr("n"), "5");
    EXPECT_EQ(messageOf([&] { e->RequiredAttr("min"); }), attrNotSetMessage("min"));
    EXPECT_EQ(messageOf([&] { e->RequiredAttr(doc->NameTable()->NameToId("max")); }),
              attrNotSetMessage("max"));
    // The name reaches the message as UTF-8.
    EXPECT_EQ(messageOf([&] { e->RequiredAttr("\xE8\xEC\xFF"); }), attrNotSetMessage("имя"));
}

TEST(XmlAttributes, InstructionsAndDocumentsHoldAttributesToo) {
    Ref<IXmlDocument> doc = newDocument();
    // An instruction and a document take attributes just as an element does, in insertion order.
    Ref<IXmlNode> pi = doc->AppendInstruction("xml", "");
    pi->SetAttrText("version", "1.0");
    pi->SetAttrText("encoding", "windows-1251");
    EXPECT_EQ(test::dumpAttributes(pi.get()), "(version=1.0,encoding=windows-1251)");
    doc->SetAttrInt("d", 1);
    EXPECT_EQ(doc->AttrInt("d", 0), 1);
}

// ---------------------------------------------------------------------------
// Choice attributes

TEST(XmlChoice, FindsTheFirstChoiceEqualApartFromLetterCase) {
    struct Case {
        const char* value;
        std::vector<std::string> choices;
        std::int32_t index;
    };
    // The result is the index of the first choice equal to the value apart from letter case, so
    // value A with choices a and A gives 0, because a comes first; the high-byte cases show case
    // folding for bytes above 127 too.
    const Case cases[] = {
        {"TXT", {"std", "txt"}, 1},
        {"std", {"std", "txt"}, 0},
        {"Std", {"std", "txt"}, 0},
        {"A", {"a", "A"}, 0},
        {"\xD2\xC5\xCA\xD1\xD2", {"std", "\xF2\xE5\xEA\xF1\xF2"}, 1},
        {"\xA8", {"\xB8"}, 0},
    };
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        e->SetAttrText("kind", c.value);
        // AttrChoice and RequiredChoice give the same index whenever the attribute is present.
        EXPECT_EQ(e->AttrChoice("kind", c.choices, -1), c.index);
        EXPECT_EQ(e->RequiredChoice("kind", c.choices), c.index);
    }
}

TEST(XmlChoice, AbsentAttributeGivesTheDefaultOrRaises) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("file");
    // A missing attribute gives the default for AttrChoice, but RequiredChoice raises
    // attrNotFoundMessage, a different message from the attrNotSetMessage that RequiredAttr
    // raises.
    EXPECT_EQ(e->AttrChoice("kind", {"std", "txt"}, 1), 1);
    EXPECT_EQ(e->AttrChoice(doc->NameTable()->NameToId("kind"), {"std"}, 5), 5);
    EXPECT_EQ(messageOf([&] {
                  e->RequiredChoice("kind", {"std", "txt"});
              }),
              attrNotFoundMessage("kind"));
    EXPECT_EQ(messageOf([&] { e->RequiredChoice(doc->NameTable()->NameToId("mode"), {"a"}); }),
              attrNotFoundMessage("mode"));
}

TEST(XmlChoice, ValueOutsideTheChoicesNamesAttributeElementAndChoices) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("file");
    // A present value outside the choices raises even in AttrChoice, because the default covers
    // only absence; the message names the attribute, the element and the choices, and an empty
    // choice list raises the same way.
    e->SetAttrText("kind", "xml");
    const std::string message = invalidChoiceMessage("kind", "file", {"std", "txt"});
    EXPECT_EQ(messageOf([&] { e->AttrChoice("kind", {"std", "txt"}, 0); }), message);
    EXPECT_EQ(messageOf([&] { e->RequiredChoice("kind", {"std", "txt"}); }), message);
    EXPECT_EQ(messageOf([&] {
                  e->AttrChoice(doc->NameTable()->NameToId("kind"), {"std", "txt"}, 0);
              }),
              message);
    EXPECT_EQ(messageOf([&] { e->AttrChoice("kind", {}, 0); }),
              invalidChoiceMessage("kind", "file", {}));

    // Element names, attribute names and choices with high bytes all reach the message converted
    // to UTF-8.
    Ref<IXmlElement> cyrillic = doc->AppendElement("\xF4\xE0\xE9\xEB");
    cyrillic->SetAttrText("\xE2\xE8\xE4", "x");
    EXPECT_EQ(messageOf([&] {
                  cyrillic->RequiredChoice("\xE2\xE8\xE4", {"\xE0", "\xE1"});
              }),
              invalidChoiceMessage("вид", "файл", {"а", "б"}));
}

// ---------------------------------------------------------------------------
// Paths

TEST(XmlPaths, EmptyPathIsTheNodeItself) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // The empty path addresses the element itself, so SetValueAt with "" works like SetValue.
    e->SetValueAt("", Variant(5));
    EXPECT_EQ(e->ValueType(), varInteger);
    EXPECT_EQ(e->ValueAt("").kind(), varInteger);
    EXPECT_EQ(e->ValueAt("").integerValue(), 5);
}

TEST(XmlPaths, AtSignNamesAnAttribute) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // Reading a missing attribute through a path gives an empty string Variant and creates
    // nothing.
    Variant absent = e->ValueAt("@id");
    EXPECT_EQ(absent.kind(), varString);
    EXPECT_EQ(absent.stringValue(), "");
    EXPECT_EQ(e->AttrCount(), 0);

    // Writing through @id sets an attribute of kind varInteger and adds no child.
    e->SetValueAt("@id", Variant(7));
    EXPECT_EQ(e->AttrType("id"), varInteger);
    EXPECT_EQ(e->ValueAt("@id").integerValue(), 7);
    EXPECT_EQ(e->ChildNodes()->Count(), 0);
}

TEST(XmlPaths, OtherPathsNameAChildElement) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    // Reading a missing child gives an empty string and creates no child.
    Variant absent = e->ValueAt("child");
    EXPECT_EQ(absent.kind(), varString);
    EXPECT_EQ(absent.stringValue(), "");
    EXPECT_EQ(e->ChildNodes()->Count(), 0);

    // Writing creates the child element once and stores the value in it with its kind; a later
    // write reuses that child.
    e->SetValueAt("child", Variant(5));
    ASSERT_EQ(e->ChildNodes()->Count(), 1);
    Ref<IXmlNode> child = e->SelectElement("child");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->ValueType(), varInteger);
    EXPECT_EQ(e->ValueAt("child").integerValue(), 5);

    e->SetValueAt("child", Variant("x"));
    EXPECT_EQ(e->ChildNodes()->Count(), 1);
    EXPECT_EQ(e->ValueAt("child").stringValue(), "x");

    // Only a single step is supported, so a path with a slash raises UnsupportedExpression both
    // when reading and when writing.
    EXPECT_EQ(messageOf([&] { e->ValueAt("a/b"); }), UnsupportedExpression);
    EXPECT_EQ(messageOf([&] { e->SetValueAt("a/b", Variant(1)); }), UnsupportedExpression);
}

// ---------------------------------------------------------------------------
// CDATA and Base64 texts

std::vector<std::string> childTexts(IXmlNode* node) {
    // Collects the Text of each child in list order, so that split sections can be compared as one
    // vector.
    std::vector<std::string> texts;
    Ref<IXmlNodeList> children = node->ChildNodes();
    for (std::int32_t i = 0; i < children->Count(); ++i)
        texts.push_back(children->Item(i)->Text());
    return texts;
}

TEST(XmlElementCData, SetTextAsCDataSplitsAtEveryTerminator) {
    struct Case {
        std::string text;
        std::vector<std::string> sections;
        std::string elementText;
    };
    // SetTextAsCData splits each "]]>" between its two brackets so that no section holds the
    // terminator: "a]]>b" becomes "a]" and "]>b", and "a]]]>b" splits before the last bracket
    // pair; element Text joins the sections with one space.
    const Case cases[] = {
        {"plain", {"plain"}, "plain"},
        {"a]]>b", {"a]", "]>b"}, "a] ]>b"},
        {"x]]>]]>y", {"x]", "]>]", "]>y"}, "x] ]>] ]>y"},
        {"a]]]>b", {"a]]", "]>b"}, "a]] ]>b"},
        {"]]>", {"]", "]>"}, "] ]>"},
        {" keep  blanks ", {" keep  blanks "}, " keep  blanks "},
    };
    // The blanks in " keep  blanks " come back from the section itself, which needs a document
    // that keeps white space; in a trimming document, CDATA sections would lose them.
    Ref<IXmlDocument> doc = newDocument(true);
    Ref<IXmlElement> e = doc->AppendElement("e");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each call replaces the sections of the previous case, so the child list holds only the
        // current case.
        e->SetTextAsCData(c.text);
        EXPECT_EQ(childTexts(e.get()), c.sections);
        Ref<IXmlNodeList> children = e->ChildNodes();
        for (std::int32_t i = 0; i < children->Count(); ++i)
            EXPECT_EQ(children->Item(i)->NodeType(), NODE_CDATA_SECTION);
        EXPECT_EQ(e->Text(), c.elementText);
    }
}

TEST(XmlElementCData, ReplacesOnlyTextAndCDataChildren) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    e->AppendText("old");
    e->AppendElement("k");
    e->AppendCDataSection("old2");
    e->AppendComment("m");
    // SetTextAsCData removes the text and CDATA children, leaves the element and the comment in
    // place, and appends the new section at the end.
    e->SetTextAsCData("n");
    EXPECT_EQ(dumpChildren(e.get()), "k{} comment\"m\" cdata\"n\"");

    // SetTextAsBase64 replaces the CDATA section in the same way, with a plain text child.
    e->SetTextAsBase64("Man", 3, 0);
    EXPECT_EQ(dumpChildren(e.get()), "k{} comment\"m\" \"TWFu\"");
}

TEST(XmlElementBase64, SetTextAsBase64BreaksLinesAsAsked) {
    struct Case {
        std::int32_t lineLength;
        std::string text;
    };
    // A line length of 0 or below means no breaks; otherwise the first line holds one character
    // fewer than the length and each later line the full length, with CRLF between lines. For 8
    // characters and length 3 that gives 2, 3 and 3; length 9 fits all 8 on the first line, and
    // length 1 starts with a break.
    const Case cases[] = {
        {0, "TWFuIGlz"},
        {-1, "TWFuIGlz"},
        {3, "TW\r\nFuI\r\nGlz"},
        {4, "TWF\r\nuIGl\r\nz"},
        {8, "TWFuIGl\r\nz"},
        {9, "TWFuIGlz"},
        {1, "\r\nT\r\nW\r\nF\r\nu\r\nI\r\nG\r\nl\r\nz"},
    };
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineLength);
        e->SetTextAsBase64("Man is", 6, c.lineLength);
        ASSERT_EQ(e->ChildNodes()->Count(), 1);
        EXPECT_EQ(e->ChildNodes()->Item(0)->NodeType(), NODE_TEXT);
        EXPECT_EQ(e->Text(), c.text);
        // TextAsBytes decodes the text back and skips the inserted line breaks.
        EXPECT_EQ(e->TextAsBytes(), "Man is");
    }
    const unsigned char binary[] = {0x00, 0x01, 0x02, 0xFF};
    e->SetTextAsBase64(binary, 4, 0);
    // Bytes 00 01 02 FF are one full group of three plus one byte left over, which is padded with
    // two '='.
    EXPECT_EQ(e->Text(), "AAEC/w==");
    EXPECT_EQ(e->TextAsBytes(), "\0\x01\x02\xFF"s);
}

TEST(XmlElementBase64, BytesOfEveryLengthComeBack) {
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    std::string data;
    // Lengths 0 to 200 cover every remainder modulo 3, and so every padding case, each with no
    // breaks, the common 76, and a short 5 that breaks often.
    for (int length = 0; length <= 200; ++length) {
        SCOPED_TRACE(length);
        for (std::int32_t lineLength : {0, 76, 5}) {
            e->SetTextAsBase64(data.data(), static_cast<std::int32_t>(data.size()), lineLength);
            ASSERT_EQ(e->TextAsBytes(), data);
        }
        // The next byte comes from a fixed formula, so the data is the same on every run and
        // spreads across byte values.
        data += static_cast<char>((length * 37 + 11) & 0xFF);
    }
}

TEST(XmlElementBase64, TextAsBytesDecodesIgnoringBlanks) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFuTQ==", "ManM"},
        {" T W\r\nF u\t", "Man"},
        {"AAEC/w==", "\0\x01\x02\xFF"s},
        {"+/+/", "\xFB\xFF\xBF"},
        {"TWF", ""},
        {" T\r\nW F ", ""},
        {"", ""},
        // Characters outside the alphabet count as zero.
        {"TW*u", "M`."},
    };
    Ref<IXmlDocument> doc = newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        e->SetText(c.text);
        // Blanks, tabs and CRLF are skipped, and a trailing group of only three characters gives
        // nothing. For TW*u, '*' counts as 0, so the groups 19, 22, 0 and 46 give the bytes 4D 60
        // 2E; in +/+/, the groups 62, 63, 62 and 63 give FB FF BF.
        EXPECT_EQ(e->TextAsBytes(), c.bytes);
    }

    // A length that is no multiple of four still gives the length of whole groups.
    e->SetText("TWFuTQ");
    // Only the size and the first three bytes are checked, so the bytes decoded from the trailing
    // TQ are not fixed by this test.
    std::string partial = e->TextAsBytes();
    EXPECT_EQ(partial.size(), 6u);
    EXPECT_EQ(partial.substr(0, 3), "Man");
}

} // namespace
} // namespace kestrel::xml
