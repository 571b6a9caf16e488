#include "XmlWriter.h"

#include "XmlNodes.h"

namespace kestrel::xml {

namespace {

// Elements nest one tab deeper per level in the indented form. The depth is
// the unit's, as its rendering runs on one thread at a time.
int g_depth = 0;

class DeeperScope {
public:
    explicit DeeperScope(bool deeper) : m_deeper(deeper) { g_depth += m_deeper; }
    ~DeeperScope() { g_depth -= m_deeper; }
    DeeperScope(const DeeperScope&) = delete;
    DeeperScope& operator=(const DeeperScope&) = delete;

private:
    int m_deeper;
};

std::string indent() { return std::string(static_cast<std::size_t>(g_depth), '\t'); }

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

bool endsWithLineBreak(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

} // namespace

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
        case '"': escaped += "&quot;"; break;
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string TXmlElement::Xml() {
    const bool indented = !keepsWhiteSpace();
    std::string inner;
    if (hasChildren()) {
        DeeperScope deeper(indented);
        inner = m_childList->Xml();
    } else if (m_valueStandsFor == ValueStandsFor::CDataChild) {
        inner = cdataXml(m_value.stringValue());
    } else if (!m_value.isEmpty()) {
        inner = XmlEscape(ValueToXmlText(m_value));
    }
    const std::string& name = m_nameTable->name(m_nameId);
    std::string xml = indented ? "\r\n" + indent() : std::string();
    xml += '<' + name + attributeList(*this);
    if (inner.empty())
        return xml + "/>";
    xml += '>' + inner;
    if (indented && inner.find_first_of("\r\n") != std::string::npos)
        xml += endsWithLineBreak(inner) ? indent() : "\r\n" + indent();
    return xml + "</" + name + '>';
}

std::string TXmlText::Xml() { return XmlEscape(ValueToXmlText(m_value)); }

std::string TXmlCDATASection::Xml() { return cdataXml(data()); }

std::string cdataXml(std::string_view data) {
    std::string xml;
    std::string_view rest = data;
    for (std::size_t end = rest.find("]]>"); end != std::string_view::npos; end = rest.find("]]>")) {
        xml += "<![CDATA[" + std::string(rest.substr(0, end + 1)) + "]]>";
        rest.remove_prefix(end + 1);
    }
    return xml + "<![CDATA[" + std::string(rest) + "]]>";
}

std::string TXmlComment::Xml() { return "<!--" + data() + "-->"; }

std::string TXmlProcessingInstruction::Xml() {
    const std::string& target = m_nameTable->name(m_nameId);
    if (!m_data.empty())
        return "<?" + target + ' ' + m_data + "?>";
    return "<?" + target + attributeList(*this) + "?>";
}

std::string TXmlDocument::Xml() { return m_childList ? m_childList->Xml() : std::string(); }

} // namespace kestrel::xml
