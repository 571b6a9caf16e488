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

// One parent's children as a reader makes them. They wait on the reader's
// stack and go to the parent's list in one block of their exact number when
// the parent is done, or when an error passes, so that a failed load keeps
// all it read. Made after its children, each list also lies in memory after
// them, in the order the tree is later walked and freed.
class PendingChildren {
public:
    PendingChildren(std::vector<TXmlNode*>& stack, TXmlNode& parent)
        : m_stack(stack), m_parent(parent), m_start(stack.size()) {}
    ~PendingChildren() { attach(); }
    PendingChildren(const PendingChildren&) = delete;
    PendingChildren& operator=(const PendingChildren&) = delete;

    void add(TXmlNode& node) { m_stack.push_back(&node); }
    void attach();

private:
    std::vector<TXmlNode*>& m_stack;
    TXmlNode& m_parent;
    std::size_t m_start;
};

// Raises unless a reader may open nesting level `depth` (0 at the top). Each
// level costs the reader, the writer and the freeing of the tree some stack;
// a fixed limit keeps a hostile document from exhausting it.
void checkNestingDepth(int depth);

} // namespace kestrel::xml
