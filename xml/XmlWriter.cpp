/*
 * Writes nodes back as XML into one growing string. writeNode dispatches on the node type. An
 * element that does not keep white space is indented: its start tag goes on a new "\r\n" line with
 * one tab per level in g_depth, which DeeperScope raises around its children. An element whose
 * content is held as its value writes that text or CDATA directly, and an element with empty
 * content collapses to "<a/>". Each writer reports whether it wrote a line break, and the parent
 * uses that to decide whether its end tag goes on its own indented line.
 */
#include "XmlWriter.h"

#include "XmlNodes.h"

namespace kestrel::xml {

namespace {

// Elements nest one tab deeper per level in the indented form. The depth is
// the unit's, as its rendering runs on one thread at a time.
int g_depth = 0;

class DeeperScope {
public:
    // The bool adds 0 or 1, so an element that keeps white space does not deepen its children's
    // indentation.
    explicit DeeperScope(bool deeper) : m_deeper(deeper) { g_depth += m_deeper; }
    ~DeeperScope() { g_depth -= m_deeper; }
    DeeperScope(const DeeperScope&) = delete;
    DeeperScope& operator=(const DeeperScope&) = delete;

private:
    int m_deeper;
};

std::string attributeList(const TXmlNode& node) {
    std::string list;
    for (std::int32_t i = 0; i < node.m_attrCount; ++i) {
        const TXmlAttrData& attr = node.attrs()[i];
        list += ' ';
        list += node.m_nameTable->name(attr.NameId);
        list += "=\"";
        list += XmlEscape(ValueToXmlText(attr.Value));
        list += '"';
    }
    return list;
}

} // namespace

// A first pass sizes the result: 6 bytes for '"', 5 for '&' and 4 for '<' or '>'. Text needing no
// entity is returned as a copy, and otherwise the exact size is reserved: "a<b" sizes to 6 and
// becomes "a&lt;b".
std::string XmlEscape(std::string_view text) {
    std::size_t length = 0;
    for (char c : text)
        length += c == '"' ? 6 : c == '&' ? 5 : c == '<' || c == '>' ? 4 : 1;
    if (length == text.size())
        return std::string(text);
    std::string escaped;
    escaped.reserve(length);
    for (char c : text) {
        switch (c) {
        case '"':
            escaped += "&quot;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

namespace {

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

bool endsWithLineBreak(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

bool writeNode(TXmlNode& node, std::string& out);

// Appends the element; true when what it wrote holds a line break, which
// decides where its parent puts the end tag.
bool writeElement(TXmlElement& element, std::string& out) {
    const bool indented = !element.keepsWhiteSpace();
    const std::string& name = element.m_nameTable->name(element.m_nameId);
    if (indented) {
        out += "\r\n";
        out.append(static_cast<std::size_t>(g_depth), '\t');
    }
    out += '<';
    out += name;
    out += attributeList(element);
    out += '>';
    const std::size_t innerStart = out.size();
    bool innerBreaks = false;
    if (element.hasChildren()) {
        DeeperScope deeper(indented);
        TXmlNodeList& children = *element.existingChildren();
        for (std::int32_t i = 0; i < children.count(); ++i)
            innerBreaks = writeNode(children.at(i), out) || innerBreaks;
    } else if (element.m_valueStandsFor == ValueStandsFor::CDataChild) {
        std::string_view data = element.value().stringValue();
        out += cdataXml(data);
        innerBreaks = hasLineBreak(data);
    } else if (!element.value().isEmpty()) {
        std::string text = XmlEscape(ValueToXmlText(element.value()));
        out += text;
        innerBreaks = hasLineBreak(text);
    }
    // When nothing was written inside, the '>' becomes "/>": "<a x=\"1\">" becomes "<a x=\"1\"/>".
    if (out.size() == innerStart) {
        out.back() = '/';
        out += '>';
        return indented;
    }
    // The end tag gets its own indented line only if the content broke lines. "<a><b/></a>"
    // indented puts "</a>" on a new line after b, while "<a>hi</a>" stays on one line.
    if (indented && innerBreaks) {
        if (!endsWithLineBreak(out))
            out += "\r\n";
        out.append(static_cast<std::size_t>(g_depth), '\t');
    }
    out += "</";
    out += name;
    out += '>';
    // An indented element always began with a line break, so it reports one.
    return indented || innerBreaks;
}

void writeChildren(TXmlNode& node, std::string& out) {
    if (TXmlNodeList* children = node.existingChildren())
        for (std::int32_t i = 0; i < children->count(); ++i)
            writeNode(children->at(i), out);
}

// Appends the node's XML to one growing text, so that a deep tree is written
// in time linear in what is written.
bool writeNode(TXmlNode& node, std::string& out) {
    switch (node.m_nodeType) {
    case NODE_ELEMENT:
        return writeElement(static_cast<TXmlElement&>(node), out);
    case NODE_TEXT: {
        std::string text = XmlEscape(ValueToXmlText(static_cast<TXmlText&>(node).value()));
        out += text;
        return hasLineBreak(text);
    }
    case NODE_CDATA_SECTION: {
        const std::string& data = static_cast<TXmlCDATASection&>(node).data();
        out += cdataXml(data);
        return hasLineBreak(data);
    }
    case NODE_COMMENT: {
        const std::string& data = static_cast<TXmlComment&>(node).data();
        out += "<!--" + data + "-->";
        return hasLineBreak(data);
    }
    case NODE_PROCESSING_INSTRUCTION: {
        auto& instruction = static_cast<TXmlProcessingInstruction&>(node);
        const std::string& target = node.m_nameTable->name(node.m_nameId);
        const std::size_t start = out.size();
        if (!instruction.data().empty())
            out += "<?" + target + ' ' + instruction.data() + "?>";
        else
            out += "<?" + target + attributeList(node) + "?>";
        // Without data it shows its attributes, whose values may hold line breaks.
        return hasLineBreak(std::string_view(out).substr(start));
    }
    // Other node types write only their children and report no break.
    default:
        writeChildren(node, out);
        return false;
    }
}

} // namespace

// Each "]]>" is split after its first ']', so no section holds it. "a]]>b" gives
// "<![CDATA[a]]]><![CDATA[]>b]]>", and empty data gives one empty section.
std::string cdataXml(std::string_view data) {
    std::string xml;
    std::string_view rest = data;
    for (std::size_t end = rest.find("]]>"); end != std::string_view::npos;
         end = rest.find("]]>")) {
        xml += "<![CDATA[" + std::string(rest.substr(0, end + 1)) + "]]>";
        rest.remove_prefix(end + 1);
    }
    return xml + "<![CDATA[" + std::string(rest) + "]]>";
}

std::string xmlOf(TXmlNode& node) {
    std::string out;
    writeNode(node, out);
    return out;
}

std::string xmlOf(TXmlNodeList& list) {
    std::string out;
    for (std::int32_t i = 0; i < list.count(); ++i)
        writeNode(list.at(i), out);
    return out;
}

} // namespace kestrel::xml
