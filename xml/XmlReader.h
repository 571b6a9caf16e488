#pragma once

#include "XmlNodes.h"
#include "XmlSource.h"

#include <vector>

namespace kestrel::xml {

// Reads XML text from the source into the node's child list: elements with
// attributes, text with the five entities and character references, CDATA
// sections, comments, processing instructions and the declaration; a
// document type declaration is passed over. Nodes join the tree as soon as
// they are read, so a load that raises keeps what it read before the error.
void ParseNodes(TXmlNode& parent, TXmlSource& source, bool keepWhiteSpace);

// Adds an attribute to those read for a node, which go to the node in one
// block once all are read; a name read again overwrites the earlier value.
void gatherAttribute(std::vector<TXmlAttrData>& gathered, std::int32_t nameId, Variant value);

// Raises unless a reader may open nesting level `depth` (0 at the top). Each
// level costs the reader, the writer and the freeing of the tree some stack;
// a fixed limit keeps a hostile document from exhausting it.
void checkNestingDepth(int depth);

} // namespace kestrel::xml
