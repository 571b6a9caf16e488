/*
 * Keeps an ordered array of node pointers that is grown by grownCapacity and freed through the
 * small allocator at its m_capacity size. Each slot holds one reference: adopt takes it and drop
 * gives it back. When the list has an owner, adopt also sets the node's parent to the owner and
 * drop clears it. insert, append and replace go through adopt, while clear, both remove overloads
 * and replace go through drop.
 */
#include "XmlNodeList.h"

#include "XmlNodes.h"
#include "XmlWriter.h"

#include <algorithm>
#include <cstring>

namespace kestrel::xml {

// For example, 0 grows to 4, 8 to 12, 9 to 25, 64 to 80 and 80 to 100.
std::int32_t grownCapacity(std::int32_t capacity) {
    if (capacity > 64)
        return capacity + capacity / 4;
    return capacity + (capacity > 8 ? 16 : 4);
}

TXmlNodeList::~TXmlNodeList() {
    clear();
    // The byte size passed here matches the one reallocate allocated with.
    freeSmall(m_items, static_cast<std::size_t>(m_capacity) * sizeof(TXmlNode*));
}

void TXmlNodeList::Release() noexcept {
    if (--m_refCount == 0)
        delete this;
}

Ref<IXmlNode> TXmlNodeList::Item(std::int32_t index) {
    return &m_items[index]->intf();
}

std::string TXmlNodeList::Xml() {
    return xmlOf(*this);
}

void TXmlNodeList::adopt(TXmlNode& node) {
    node.AddRef();
    if (m_owner != nullptr)
        node.m_parent = m_owner;
}

void TXmlNodeList::drop(TXmlNode& node) {
    if (m_owner != nullptr)
        node.m_parent = nullptr;
    node.Release();
}

void TXmlNodeList::clear() {
    // Emptied before the nodes go, so that a node freed here never sees itself listed.
    TXmlNode** items = m_items;
    std::int32_t count = m_count;
    m_count = 0;
    for (std::int32_t i = 0; i < count; ++i)
        drop(*items[i]);
}

void TXmlNodeList::remove(std::int32_t index) {
    // The node is taken before the memmove shifts the following pointers over its slot.
    TXmlNode& node = *m_items[index];
    std::memmove(m_items + index, m_items + index + 1,
                 static_cast<std::size_t>(m_count - index - 1) * sizeof(TXmlNode*));
    --m_count;
    drop(node);
}

void TXmlNodeList::insert(std::int32_t index, TXmlNode& node) {
    // Growth comes before the index check, and any index outside 0..count appends, so on a count
    // of 3, -1 becomes 3.
    if (m_count == m_capacity)
        reallocate(grownCapacity(m_capacity));
    if (index < 0 || index > m_count)
        index = m_count;
    std::memmove(m_items + index + 1, m_items + index,
                 static_cast<std::size_t>(m_count - index) * sizeof(TXmlNode*));
    m_items[index] = &node;
    ++m_count;
    adopt(node);
}

void TXmlNodeList::reallocate(std::int32_t capacity) {
    std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(TXmlNode*);
    auto** items = capacity > 0 ? static_cast<TXmlNode**>(allocateSmall(bytes)) : nullptr;
    if (m_count > 0)
        std::memcpy(items, m_items, static_cast<std::size_t>(m_count) * sizeof(TXmlNode*));
    freeSmall(m_items, static_cast<std::size_t>(m_capacity) * sizeof(TXmlNode*));
    m_items = items;
    m_capacity = capacity;
}

void TXmlNodeList::append(TXmlNode* const* nodes, std::int32_t count) {
    if (m_count + count > m_capacity)
        reallocate(m_count == 0 ? count : std::max(m_count + count, grownCapacity(m_capacity)));
    for (std::int32_t i = 0; i < count; ++i) {
        m_items[m_count++] = nodes[i];
        adopt(*nodes[i]);
    }
}

std::int32_t TXmlNodeList::indexOf(const TXmlNode& node) const {
    for (std::int32_t i = 0; i < m_count; ++i)
        if (m_items[i] == &node)
            return i;
    return -1;
}

std::int32_t TXmlNodeList::remove(TXmlNode& node) {
    std::int32_t index = indexOf(node);
    if (index >= 0)
        remove(index);
    return index;
}

void TXmlNodeList::replace(std::int32_t index, TXmlNode& node) {
    TXmlNode& old = *m_items[index];
    // Adopting before dropping keeps the count above zero when a node replaces itself.
    adopt(node);
    m_items[index] = &node;
    drop(old);
}

void TXmlNodeList::detachOwner() {
    if (m_owner == nullptr)
        return;
    for (std::int32_t i = 0; i < m_count; ++i)
        if (m_items[i]->m_parent == m_owner)
            m_items[i]->m_parent = nullptr;
    m_owner = nullptr;
}

} // namespace kestrel::xml
