#pragma once

#include "XmlNodes.h"

#include "platform/KeyedIndex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrel::xml {

// The attributes read for one node, which go to it in one block of exactly
// their number once all are read; a name read again overwrites the earlier
// value in its place. A few names are told apart by a scan, which beats any
// hashing for the handful of attributes an element has; past SmallCount an
// index by name takes over, or a hostile element of many attributes would
// cost time quadratic in their number.
class GatheredAttrs {
public:
    // Gathers into `items`, a buffer the reader keeps from node to node.
    explicit GatheredAttrs(std::vector<TXmlAttrData>& items) : m_items(items) { m_items.clear(); }

    void add(std::int32_t nameId, Variant value) {
        if (TXmlAttrData* same = find(nameId)) {
            same->Value = std::move(value);
            return;
        }
        m_items.push_back({nameId, std::move(value)});
        if (!m_places.empty())
            m_places.add(keyOf(nameId), static_cast<std::int32_t>(m_items.size() - 1));
    }

    void giveTo(TXmlNode& node) {
        node.assignAttrs(m_items.data(), static_cast<std::int32_t>(m_items.size()));
    }

private:
    static constexpr std::size_t SmallCount = 16;

    // Ids come from the binary form as it stands, so they are hashed as keys
    // a document chose.
    static std::uint32_t keyOf(std::int32_t nameId) {
        return platform::keyedHash(
            std::string_view(reinterpret_cast<const char*>(&nameId), sizeof nameId));
    }

    TXmlAttrData* find(std::int32_t nameId) {
        if (m_items.size() <= SmallCount) {
            for (TXmlAttrData& item : m_items)
                if (item.NameId == nameId)
                    return &item;
            return nullptr;
        }
        if (m_places.empty())
            for (std::size_t i = 0; i < m_items.size(); ++i)
                m_places.add(keyOf(m_items[i].NameId), static_cast<std::int32_t>(i));
        std::int32_t place = m_places.find(keyOf(nameId), [&](std::int32_t at) {
            return m_items[static_cast<std::size_t>(at)].NameId == nameId;
        });
        return place < 0 ? nullptr : &m_items[static_cast<std::size_t>(place)];
    }

    std::vector<TXmlAttrData>& m_items;
    platform::KeyedIndex m_places; // filled past SmallCount
};

// Reads a node's attributes with `read`, which adds each to the gathering,
// and gives them to the node, also when `read` raises: what was read before
// an error stays with the node, as the rest of the tree does.
template <typename Read>
void gatherAttrs(TXmlNode& node, std::vector<TXmlAttrData>& buffer, Read read) {
    GatheredAttrs gathered(buffer);
    try {
        read(gathered);
    } catch (...) {
        gathered.giveTo(node);
        throw;
    }
    gathered.giveTo(node);
}

} // namespace kestrel::xml
