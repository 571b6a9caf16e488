#pragma once

#include "XmlNodes.h"
#include "XmlSource.h"

namespace kestrel::xml {

// Reads XML text from the source into the node's child list: elements with
// attributes, text with the five entities and character references, CDATA
// sections, comments, processing instructions and the declaration; a
// document type declaration is passed over. Nodes join the tree as soon as
// they are read, so a load that raises keeps what it read before the error.
void ParseNodes(TXmlNode& parent, TXmlSource& source, bool keepWhiteSpace);

} // namespace kestrel::xml
