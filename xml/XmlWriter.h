#pragma once

#include <string>
#include <string_view>

namespace kestrel::xml {

// The text with '"', '&', '<' and '>' written as entities; the apostrophe stays.
std::string XmlEscape(std::string_view text);

// CDATA sections holding the data, cut so that none holds "]]>".
std::string cdataXml(std::string_view data);

class TXmlNode;
class TXmlNodeList;

// A node's XML, and a list's: its items' one after another.
std::string xmlOf(TXmlNode& node);
std::string xmlOf(TXmlNodeList& list);

} // namespace kestrel::xml
