#pragma once

// Helpers shared by the XML tests: a compact picture of a tree, loading from
// text, and catching the unit's error messages.

#include "xml/KsXml.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::xml::test {

// The tree under a node in one line, so that a table row can hold it:
//   element      name(attr=value,...){children}
//   text         "text"
//   CDATA        cdata"text"
//   comment      comment"text"
//   instruction  ?target(attr=value,...)"data"
//   document     its children
// Children are separated by one space. Texts are the nodes' Text, so CDATA and
// comments show trimmed unless the document keeps white space.
inline std::string dumpNode(IXmlNode* node);

inline std::string dumpAttributes(IXmlNode* node) {
    if (node->AttrCount() == 0)
        return {};
    std::string out = "(";
    for (std::int32_t i = 0; i < node->AttrCount(); ++i) {
        if (i > 0)
            out += ',';
        out += node->AttrName(i);
        out += '=';
        out += node->AttrText(node->AttrNameId(i), "");
    }
    return out + ")";
}

inline std::string dumpChildren(IXmlNode* node) {
    Ref<IXmlNodeList> children = node->ChildNodes();
    std::string out;
    for (std::int32_t i = 0; i < children->Count(); ++i) {
        if (i > 0)
            out += ' ';
        out += dumpNode(children->Item(i).get());
    }
    return out;
}

inline std::string dumpNode(IXmlNode* node) {
    switch (node->NodeType()) {
    case NODE_ELEMENT:
        return node->NodeName() + dumpAttributes(node) + "{" + dumpChildren(node) + "}";
    case NODE_TEXT:
        return "\"" + node->Text() + "\"";
    case NODE_CDATA_SECTION:
        return "cdata\"" + node->Text() + "\"";
    case NODE_COMMENT:
        return "comment\"" + node->Text() + "\"";
    case NODE_PROCESSING_INSTRUCTION:
        return "?" + node->NodeName() + dumpAttributes(node) + "\"" + node->Text() + "\"";
    case NODE_DOCUMENT:
        return dumpChildren(node);
    default:
        return "unknown node type " + std::to_string(node->NodeType());
    }
}

// A new document on the default name table, white space dropped unless asked.
inline Ref<IXmlDocument> newDocument(bool keepWhiteSpace = false) {
    Ref<IXmlDocument> doc = CreateXmlDocument("", "1.0", "windows-1251", nullptr);
    doc->SetKeepWhiteSpace(keepWhiteSpace);
    return doc;
}

inline Ref<IXmlDocument> parse(std::string_view text, bool keepWhiteSpace = false) {
    Ref<IXmlDocument> doc = newDocument(keepWhiteSpace);
    doc->LoadXml(text);
    return doc;
}

// The message of the xml::Exception that an action raises; a marker text when
// it raises nothing, so that a table row shows what went wrong.
template <class Action> std::string messageOf(Action&& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no error raised>";
}

// The same object behind two interfaces.
inline bool sameObject(IXmlBase* a, IXmlBase* b) {
    return a != nullptr && b != nullptr && a->GetObject() == b->GetObject();
}

} // namespace kestrel::xml::test
