/*
 * Gives an element its text and value in two forms: a pending value in m_value, with
 * m_valueStandsFor telling whether it becomes a CDATA or a text node, and real child nodes.
 * Reading text joins the child texts when there are children, and otherwise converts the pending
 * value. Anything that walks children through children() first turns a non-empty pending value
 * into a real node. The Base64 and CDATA setters drop existing text and CDATA children before
 * appending new ones.
 */
#include "XmlBase64.h"
#include "XmlNodes.h"

#include "net/Base64.h"
#include "platform/Blanks.h"

namespace kestrel::xml {

namespace {

// The texts of the element, text and CDATA children, each non-empty one
// joined to the ones before by a blank. A CDATA section gives its data as it
// stands: it is where an author writes text verbatim, blanks included.
std::string joinedChildTexts(TXmlNodeList& children) {
    std::string text;
    for (std::int32_t i = 0; i < children.count(); ++i) {
        TXmlNode& child = children.at(i);
        std::string part;
        if (child.m_nodeType == NODE_CDATA_SECTION)
            part = static_cast<TXmlCDATASection&>(child).data();
        else if (child.m_nodeType == NODE_ELEMENT || child.m_nodeType == NODE_TEXT)
            part = child.intf().Text();
        else
            continue;
        if (part.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

} // namespace

std::string childTexts(TXmlNode& node) {
    return node.hasChildren() ? joinedChildTexts(*node.existingChildren()) : std::string();
}

// With children, the pending value is not read and the children's joined texts are the text.
// Without children, an empty value gives an empty string and any other value goes through
// ValueToXmlText.
std::string TXmlElement::Text() {
    if (hasChildren())
        return childTexts(*this);
    return m_value.isEmpty() ? std::string() : ValueToXmlText(m_value);
}

std::int32_t TXmlElement::ValueType() {
    return hasChildren() || m_value.isEmpty() ? varString : m_value.kind();
}

Variant TXmlElement::Value() {
    return hasChildren() ? Variant(Text()) : m_value;
}

// Clears every child, not only text ones, and marks the value as the element's own so
// RemoveAllChildren keeps it.
void TXmlElement::SetValue(const Variant& value) {
    if (m_childList)
        m_childList->clear();
    m_value = value;
    m_valueStandsFor = ValueStandsFor::Value;
}

// A value that stands for a child goes with the children, while the element's own value stays.
void TXmlElement::RemoveAllChildren() {
    if (m_childList)
        m_childList->clear();
    if (m_valueStandsFor != ValueStandsFor::Value) {
        m_value = Variant();
        m_valueStandsFor = ValueStandsFor::Value;
    }
}

void TXmlElement::setChildValue(Variant value, ValueStandsFor child) {
    m_value = std::move(value);
    m_valueStandsFor = child;
}

// Null or empty values make no node. Any kind but CDataChild, Value included, becomes a text node
// at the end of the list, and the value is then cleared so a second call makes nothing.
void TXmlElement::materialiseValue() {
    if (m_value.isEmpty() || m_value.isNull())
        return;
    if (!m_childList)
        m_childList = new TXmlNodeList(this);
    TXmlNode* child;
    if (m_valueStandsFor == ValueStandsFor::CDataChild)
        child = new TXmlCDATASection(m_value.stringValue(), *m_nameTable);
    else
        child = new TXmlText(std::move(m_value), *m_nameTable);
    m_childList->insert(-1, *child);
    m_value = Variant();
    m_valueStandsFor = ValueStandsFor::Value;
}

void TXmlElement::removeTextChildren() {
    TXmlNodeList& list = children();
    for (std::int32_t i = list.count() - 1; i >= 0; --i) {
        std::uint8_t type = list.at(i).m_nodeType;
        if (type == NODE_TEXT || type == NODE_CDATA_SECTION)
            list.remove(i);
    }
}

void TXmlElement::SetTextAsCData(std::string_view text) {
    removeTextChildren();
    // No section may hold "]]>": cut after its first "]" and go on with the rest.
    for (std::size_t end = text.find("]]>"); end != std::string_view::npos;
         end = text.find("]]>")) {
        // For "a]]>b", end is 1, so "a]" is appended and "]>b" is left, which has no further match
        // and becomes the final section.
        AppendCDataSection(text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    AppendCDataSection(text);
}

// A negative size encodes nothing.
void TXmlElement::SetTextAsBase64(const void* data, std::int32_t size, std::int32_t lineLength) {
    removeTextChildren();
    std::string_view bytes(static_cast<const char*>(data),
                           static_cast<std::size_t>(size > 0 ? size : 0));
    AppendText(breakBase64Lines(Base64Encode(bytes), lineLength));
}

std::string TXmlElement::TextAsBytes() {
    return base64DecodeText(Text());
}

std::string TXmlCharacterData::Text() {
    if (keepsWhiteSpace())
        return m_data;
    return std::string(platform::trimBlanks(m_data));
}

} // namespace kestrel::xml
