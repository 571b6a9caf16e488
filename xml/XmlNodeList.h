#pragma once

#include "XmlNameTable.h"

#include <cstdint>

namespace kestrel::xml {

class TXmlNode;

// The capacity an array of attributes or list items grows to when full: by 4
// while below 9, by 16 up to 64, by a quarter beyond.
std::int32_t grownCapacity(std::int32_t capacity);

// An ordered list of counted nodes. A list that belongs to a node makes that
// node the parent of what it receives and clears the parent of what it drops;
// a list made by a selection has no owner and leaves parents alone.
class TXmlNodeList final : public IXmlNodeList, public TXmlBase {
public:
    explicit TXmlNodeList(TXmlNode* owner) : m_owner(owner) {}
    ~TXmlNodeList() override;
    TXmlNodeList(const TXmlNodeList&) = delete;
    TXmlNodeList& operator=(const TXmlNodeList&) = delete;

    void AddRef() noexcept override { ++m_refCount; }
    void Release() noexcept override;
    TXmlBase* GetObject() noexcept override { return this; }
    std::int32_t Count() override { return m_count; }
    Ref<IXmlNode> Item(std::int32_t index) override;
    std::string Xml() override;

    std::int32_t count() const { return m_count; }
    std::int32_t capacity() const { return m_capacity; }
    TXmlNode& at(std::int32_t index) const { return *m_items[index]; }
    void clear();
    void remove(std::int32_t index);
    // Inserts at index, or at the end for -1.
    void insert(std::int32_t index, TXmlNode& node);
    std::int32_t indexOf(const TXmlNode& node) const;
    // The node's former index, or -1 when it was not in the list.
    std::int32_t remove(TXmlNode& node);
    void replace(std::int32_t index, TXmlNode& node);
    // Room for at least `capacity` items.
    void reserve(std::int32_t capacity) {
        if (capacity > m_capacity)
            reallocate(capacity);
    }
    // Appends the nodes, in exactly the room they need when the list is new.
    void append(TXmlNode* const* nodes, std::int32_t count);
    // The owner is going: its children keep their places here but lose their parent.
    void detachOwner();

private:
    void reallocate(std::int32_t capacity);
    void adopt(TXmlNode& node);
    void drop(TXmlNode& node);

    TXmlNode* m_owner;
    TXmlNode** m_items = nullptr;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
};

} // namespace kestrel::xml
